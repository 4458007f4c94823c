// Helpers of the preset and undo tests: storages and entries built in memory, stream bytes of records.
#pragma once

#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CAudioPresetEntry.h"
#include "ParamsTestSupport.h"

#include <string>
#include <vector>

namespace zek::test
{

inline CAudioParamLayout layoutOf(int32_t esize, int32_t dtype)
{
    CAudioParamLayout l;
    l.elementSize = esize;
    l.dataType = dtype;
    return l;
}

// Makes the storage hold exactly the given groups (real values, element after element).
inline void setGroups(CAudioParamStorage& s, const CAudioParamLayout& layout,
                      const std::vector<std::vector<double>>& groups)
{
    if (!s.hasLayout() || !(s.layout() == layout))
        s.setLayout(layout);
    s.setGroupCount(int32_t(groups.size()));
    for (size_t g = 0; g < groups.size(); ++g)
    {
        CAudioParamChange c;
        c.group = int32_t(g);
        c.count = int32_t(groups[g].size()) / layout.elementSize;
        c.toEnd = 1;
        c.layout = layout;
        c.values = groups[g].data();
        s.applyChange(c);
    }
}

// Makes a text storage hold one group of these texts.
inline void setTexts(CAudioParamStorage& s, const std::vector<std::string>& texts, int32_t group = 0)
{
    const CAudioParamLayout layout = layoutOf(1, kAudioParamText);
    if (!s.hasLayout() || !(s.layout() == layout))
        s.setLayout(layout);
    if (s.groupCount() <= group)
        s.setGroupCount(group + 1);
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& t : texts)
        ids.push_back(double(items.addString(CString(t.c_str()))));
    CAudioParamChange c;
    c.group = group;
    c.count = int32_t(ids.size());
    c.toEnd = 1;
    c.layout = layout;
    c.values = ids.data();
    c.data = &items;
    s.applyChange(c);
}

inline std::vector<uint8_t> blockBytes(const CBuffer<uint8_t>& b)
{
    return std::vector<uint8_t>(b.data(), b.data() + b.capacity());
}

// The groups of an entry read into a storage of the given layout ("" the error text).
inline std::string readEntry(const CBuffer<uint8_t>& entry, const CAudioParamLayout& layout,
                             CAudioParamStorage& out)
{
    out.setLayout(layout);
    CMemoryReader in(entry.data(), entry.capacity());
    return firstLine(CAudioPresetEntry::read(in, out));
}

// The definition name at the head of an entry.
inline std::string definitionNameOf(const CBuffer<uint8_t>& entry)
{
    CMemoryReader in(entry.data(), entry.capacity());
    CString name;
    freeError(in.readString(name));
    return text(name);
}

template<typename T>
std::vector<uint8_t> savedBytes(const T& record)
{
    CWriteSeqBuffer out;
    freeError(record.save(out));
    return bytesOf(out);
}

} // namespace zek::test
