// zek_presetgen: writes the product's embedded presets from their authored text (Gfx/Presets) with the
// framework's own writers: each entry through the parameter storage and the preset-entry form, the bank
// through its stream form, the container through the compressed-block writer. So the embedded bank and the
// readers that load it come from one code path.
//
//   zek_presetgen <source.presets> <output> [--raw]
//
// --raw writes the container's stream form without its compressed wrapping (the form that messages carry;
// used for the seeds of the preset readers' fuzzer).
#include "CAudioParamData.h"
#include "CAudioParamStorage.h"
#include "CAudioPresetBank.h"
#include "CAudioPresetEntry.h"
#include "CPresetSource.h"
#include "CWriteSeqBuffer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using namespace zek;
using namespace zek::presetgen;

// Passes the length explicitly, so the conversion does not depend on a terminator.
CString fromUtf8(const std::string& text)
{
    CString s;
    s.assignUTF8Bytes(text.data(), int(text.size()));
    return s;
}

// The result is copied while narrow is still alive, so the caller gets a string that does not
// depend on either CString.
std::string errorText(CErrorRecord* err)
{
    CString text;
    CErrorRecord::takeText(err, text, true);
    const CString narrow = text.toNarrow();
    return std::string(narrow.narrowText(), size_t(narrow.length()));
}

// The storage of one entry: element size 1, one group per source group, every group written whole.
bool fillStorage(const CPresetSourceEntry& entry, CAudioParamStorage& storage)
{
    CAudioParamLayout layout;
    layout.elementSize = 1;
    // The parser sets at most one of the two flags; an entry with neither holds numbers.
    layout.dataType = entry.isRaw ? kAudioParamRaw : entry.isText ? kAudioParamText : kAudioParamFloat;
    storage.setLayout(layout);
    if (entry.isRaw)
    {
        // Any count other than the requested one is treated as a failure to build the entry.
        if (storage.setGroupCount(1) != 1)
            return false;
        CAudioParamData items;
        CBuffer<uint8_t> bytes;
        // The room must exist before the copy below, which writes through the bare data pointer.
        if (!bytes.setCapacity(int(entry.rawBytes.size())))
            return false;
        std::copy(entry.rawBytes.begin(), entry.rawBytes.end(), bytes.data());
        // A change carries its values as doubles. For raw and text entries that double is an id
        // handed out by items, so items is passed along with the change and has to live until
        // applyChange returns.
        const double id = double(items.addRawCopy(bytes));
        CAudioParamChange change;
        change.count = 1;
        change.toEnd = 1;
        change.layout = layout;
        change.values = &id;
        change.data = &items;
        storage.applyChange(change);
        // An id of 0 counts as a failed copy, and the element count shows whether the change took
        // effect.
        return id != 0.0 && storage.elementCount(0) == 1;
    }
    // The parser gives both lists the same length, but the one that matches the entry's type is
    // the one read.
    const int32_t groups = int32_t(entry.isText ? entry.textGroups.size() : entry.realGroups.size());
    if (storage.setGroupCount(groups) != groups)
        return false;
    for (int32_t g = 0; g < groups; ++g)
    {
        CAudioParamData items;
        std::vector<double> values;
        if (entry.isText)
        {
            for (const std::string& text : entry.textGroups[size_t(g)])
                values.push_back(double(items.addString(fromUtf8(text))));
        }
        else
        {
            values = entry.realGroups[size_t(g)];
        }
        // An empty group gets no change but still counts: 1 | | 3 makes three groups, and the
        // middle one is left as setGroupCount made it.
        if (values.empty())
            continue;
        CAudioParamChange change;
        change.group = g;
        change.count = int32_t(values.size());
        change.toEnd = 1;
        change.layout = layout;
        change.values = values.data();
        change.data = &items;
        storage.applyChange(change);
        // The stored count is compared with the requested one, so a change that was not fully
        // applied fails the entry instead of producing a shorter one.
        if (storage.elementCount(g) != change.count)
            return false;
    }
    return true;
}

// Fills the bank from the parsed description and returns an empty string on success, otherwise the
// error text. Raw entries must already have their rawBytes, because fillStorage reads them and
// opens no file.
std::string buildBank(const CPresetSource& source, CAudioPresetBank& bank)
{
    bank.name = fromUtf8(source.bankName);
    for (const CPresetSourcePreset& sourcePreset : source.presets)
    {
        CAudioPreset* preset = bank.addPreset();
        if (!preset)
            return "out of memory";
        preset->name = fromUtf8(sourcePreset.name);
        for (const CPresetSourceEntry& entry : sourcePreset.entries)
        {
            // A fresh storage per entry, so no groups or layout carry over from the entry before.
            CAudioParamStorage storage;
            if (!fillStorage(entry, storage))
                return "cannot build the values of " + entry.key;
            // The entry is filed under the bare key, while the definition name saved in it has the
            // prefix in front: prefix "a." and key "k" give entry k with definition name a.k.
            CBuffer<uint8_t>* data = preset->findOrAddEntry(fromUtf8(entry.key));
            if (!data)
                return "out of memory";
            if (CErrorRecord* err = CAudioPresetEntry::save(
                    *data, fromUtf8(source.definitionPrefix + entry.key), storage, -1))
                return errorText(err);
        }
    }
    return std::string();
}

// Works in up to three stages: the chosen stream form goes into raw, is wrapped into file under id
// if compressed, and is then copied to out. An error returns before out is touched.
std::string writeContainer(const CPresetSource& source, const CAudioPresetBank& bank, bool compressed,
                           std::vector<uint8_t>& out)
{
    CWriteSeqBuffer raw;
    CErrorRecord* err = nullptr;
    // Each container kind pairs its stream form with its own id, and this default serves the bank.
    // The id is used only for the compressed form.
    uint32_t id = kBankBlockId;
    switch (source.container)
    {
        case CPresetContainer::bank:
            err = bank.save(raw);
            break;
        case CPresetContainer::list:
        {
            CArray<CAudioPresetBank*> banks;
            // The array holds non-const bank pointers, hence the cast.
            banks.add(const_cast<CAudioPresetBank*>(&bank));
            err = CAudioPresetBank::saveList(raw, banks);
            id = kAppDataTagList;
            break;
        }
        case CPresetContainer::preset:
            // Needed before at(0) below. Further presets in the source are not written in this
            // form.
            if (bank.count() == 0)
                return "a preset container needs a preset";
            err = bank.at(0)->save(raw);
            id = kPresetBlockId;
            break;
        case CPresetContainer::value:
        {
            // Reads the parsed source rather than the bank. The bank has still been built by then,
            // so every entry of the source must be buildable even though just one value is
            // written.
            if (source.presets.empty() || source.presets[0].entries.empty())
                return "a value container needs a preset with an entry";
            const CPresetSourceEntry& entry = source.presets[0].entries[0];
            if (entry.isRaw)
            {
                err = raw.write(entry.rawBytes.data(), int32_t(entry.rawBytes.size()));
                // The bytes go out as loaded, with no parameter storage or entry form around them.
                id = kAppDataTagData;
            }
            else if (entry.isText && !entry.textGroups.empty() && !entry.textGroups[0].empty())
            {
                // The tests before this guard both index accesses. Only the first text of the
                // first group is written, and an entry of numbers falls through to the error
                // below.
                err = raw.writeString(fromUtf8(entry.textGroups[0][0]));
                id = kAppDataTagString;
            }
            else
            {
                return "a value container takes a text or raw entry";
            }
            break;
        }
    }
    CWriteSeqBuffer file;
    // Each step runs only while err is still null, so the single check after this block covers the
    // save, the detach and the compression.
    if (!err && compressed)
    {
        CBuffer<uint8_t> bytes;
        err = raw.detachData(bytes);
        if (!err)
            err = file.writeCompressedData(bytes, id);
    }
    if (err)
        return errorText(err);
    // Has to follow the same choice as the block above: the finished bytes are in file when
    // compressed, otherwise in raw.
    const CWriteSeqBuffer& written = compressed ? file : raw;
    // Sized first because copyTo writes through a bare pointer.
    out.resize(size_t(written.getSize()));
    written.copyTo(out.data());
    return std::string();
}

// Writes beside the target and renames, so that a failed run never leaves a partial file that the build
// would take as up to date.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data)
{
    // Lies in the same folder as the target, so the rename does not have to cross file systems.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        out.close();
        // Tested after close because buffered data may fail to reach the disk only then. A failed
        // open or write also leaves the stream in a failed state, so one test covers all three.
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

// Parses the source, loads the raw files, builds the bank and container in memory, and writes
// last, so an error in any earlier step leaves an existing output file as it was. Returns 2 for
// wrong usage, 1 for an error and 0 on success.
int main(int argc, char** argv)
{
    // A fourth argument other than --raw leaves this false, and the next check then prints the
    // usage.
    const bool raw = argc == 4 && std::string(argv[3]) == "--raw";
    if (argc != 3 && !raw)
    {
        std::cerr << "usage: zek_presetgen <source.presets> <output> [--raw]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << "zek_presetgen: error: " << argv[1] << ": cannot open the file\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CPresetSource source;
    // The path given on the command line serves as the source name, so messages begin with path
    // and line.
    if (auto err = parsePresetSource(text, argv[1], source))
    {
        std::cerr << "zek_presetgen: error: " << *err << "\n";
        return 1;
    }
    // Raw entries take their bytes from files beside the source.
    const std::filesystem::path folder = std::filesystem::path(argv[1]).parent_path();
    // Must run before buildBank. A source Gfx/Presets/a.presets with the raw file "b.bin" reads
    // Gfx/Presets/b.bin; a source named without a folder leaves folder empty, so the name is then
    // relative to the working directory.
    for (CPresetSourcePreset& preset : source.presets)
        for (CPresetSourceEntry& entry : preset.entries)
        {
            if (!entry.isRaw)
                continue;
            const std::filesystem::path file = std::filesystem::path(entry.rawFile).is_absolute()
                                                   ? std::filesystem::path(entry.rawFile)
                                                   : folder / entry.rawFile;
            std::ifstream raw(file, std::ios::binary);
            if (!raw)
            {
                std::cerr << "zek_presetgen: error: " << file.string() << ": cannot open the file\n";
                return 1;
            }
            entry.rawBytes.assign(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>());
        }
    std::vector<uint8_t> bytes;
    std::string err;
    {
        // The bank is needed only until the container is in bytes, so it is destroyed before the
        // file is written.
        CAudioPresetBank bank;
        err = buildBank(source, bank);
        if (err.empty())
            err = writeContainer(source, bank, !raw, bytes);
    }
    if (!err.empty())
    {
        std::cerr << "zek_presetgen: error: " << argv[1] << ": " << err << "\n";
        return 1;
    }
    if (!writeFile(argv[2], bytes))
    {
        std::cerr << "zek_presetgen: error: " << argv[2] << ": cannot write the file\n";
        return 1;
    }
    return 0;
}
