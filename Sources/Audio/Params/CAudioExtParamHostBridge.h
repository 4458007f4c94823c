// What the host side offers the exported parameters: a normalised value of the exported parameter at a
// host index changed inside the plug-in. The host wrapper implements it; the collector calls it on the main
// thread when the outermost change batch ends, with no lock held.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioExtParamHostBridge
{
public:
    virtual ~CAudioExtParamHostBridge() = default;
    virtual void onExtParamChanged(uint32_t index, double value) noexcept = 0;
};

} // namespace zek
