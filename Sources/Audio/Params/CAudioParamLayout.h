// The layout shared by a storage, a value-change record and a parameter information record: how many
// components an element has, what the values are, and the two flags of the definition that storages and
// changes carry and compare without interpreting.
// Threads: a value copied with its holder; no lock.
#pragma once

#include <cstdint>

namespace zek
{

struct CAudioParamLayout
{
    int32_t elementSize = 0; // components per element, at least 1; exactly 1 for text and raw data
    int32_t dataType = 0;    // CAudioParamDataType: 0 floating point, 1 text items, 2 raw items
    uint8_t singleGroup = 0;
    uint8_t singleElement = 0;

    bool operator==(const CAudioParamLayout&) const noexcept = default;
    bool holdsItems() const noexcept { return dataType != 0; }
};

} // namespace zek
