/*
 * Keeps a table keyed by terminal address, which the test calls fill and read and the seam calls
 * look up. setModuleParamNames must run first, since it alone creates a record; without one, no
 * names are found and raised flags go uncounted. Parameter rows bypass the table and point
 * straight into the storage's values.
 */
#include "FIRTestSeam.h"

#include "CString.h"

#include <map>
#include <memory>

namespace zek
{

namespace
{

struct TerminalRecord
{
    std::map<int32_t, std::unique_ptr<CString>> names;
    int32_t layoutChanges = 0;
};

std::map<const CAudioProcessTerminalBase*, TerminalRecord>& records()
{
    static std::map<const CAudioProcessTerminalBase*, TerminalRecord> r;
    return r;
}

} // namespace

namespace test
{

void setModuleParamNames(const CAudioProcessTerminalBase* terminal,
                         const std::vector<std::pair<int32_t, std::string>>& names)
{
    TerminalRecord& r = records()[terminal];
    // Replaces only the names; the layout count runs on until forgetTerminal. Name pointers handed
    // out earlier die here.
    r.names.clear();
    for (const auto& [index, name] : names)
        r.names[index] = std::make_unique<CString>(name.c_str());
}

void forgetTerminal(const CAudioProcessTerminalBase* terminal)
{
    records().erase(terminal);
}

int32_t layoutChangeRequests(const CAudioProcessTerminalBase* terminal)
{
    auto it = records().find(terminal);
    return it == records().end() ? 0 : it->second.layoutChanges;
}

} // namespace test

int32_t terminalNextModuleParam(const CAudioProcessTerminalBase* terminal, int32_t after,
                                const CString** name) noexcept
{
    auto it = records().find(terminal);
    if (it == records().end())
        return -1;
    // Strictly greater, so feeding back the returned index walks the names: with 0, 2 and 5, after
    // 2 gives 5, then -1 with *name untouched.
    auto n = it->second.names.upper_bound(after);
    if (n == it->second.names.end())
        return -1;
    *name = n->second.get();
    return n->first;
}

void terminalRaiseLayoutChanged(CAudioProcessTerminalBase* terminal) noexcept
{
    auto it = records().find(terminal);
    if (it != records().end())
        ++it->second.layoutChanges;
}

// Harness storages hold one value per element.
CAudioParamRow audioParamGroupRow(const CAudioParamStorage* s, int32_t group) noexcept
{
    CAudioParamRow row;
    if (!s || !s->layoutSet)
        return row;
    row.elementSize = 1;
    // With singleGroup set, every group number, even a negative one, reads values[0].
    const int32_t g = s->singleGroup ? 0 : group;
    if (g >= 0 && size_t(g) < s->values.size() && !s->values[size_t(g)].empty())
    {
        row.values = s->values[size_t(g)].data();
        row.elementCount = int32_t(s->values[size_t(g)].size());
    }
    return row;
}

} // namespace zek
