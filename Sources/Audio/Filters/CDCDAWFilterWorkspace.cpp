/*
 * Keeps one set of filter operations per key; a new key starts with an empty set, an existing one
 * is returned as it stands.
 */
#include "CDCDAWFilterWorkspace.h"

namespace zek
{

CDCDAWFilterWorkspace::~CDCDAWFilterWorkspace()
{
    m_sets.clear();
}

CDCDAWFilterOpSet* CDCDAWFilterWorkspace::findOrInsert(int32_t key, bool* inserted) noexcept
{
    bool added = false;
    auto* node = m_sets.findOrInsert(key, &added);
    if (inserted)
        *inserted = added && node;
    if (!node)
        return nullptr;
    if (added)
        node->value = CDCDAWFilterOpSet{nullptr, nullptr, nullptr, 0};
    return &node->value;
}

} // namespace zek
