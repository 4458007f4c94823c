// One pending host event of the plug-in wrapper: a parameter change (or another event) at a sample offset
// of the host block.
// Threads: the audio thread: events are made and applied within the host's process call, in an array whose
// whole room init reserved.
#pragma once

#include <cstdint>

namespace zek
{

struct CAudioWrapperEvent
{
    static constexpr int32_t kMisc = 0;
    static constexpr int32_t kParam = 1;

    int32_t offset; // samples from the start of the host block
    int32_t type;   // kMisc or kParam; other types are skipped
    int32_t index;  // the exported parameter's index (its host id)
    double value;   // normalized, 0..1
};

} // namespace zek
