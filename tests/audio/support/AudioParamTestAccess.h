// How tests put an audio value into a live parameter, as a change arriving on the audio thread does: the
// value at (group, element) of the parameter's audio copy changes and every process bound to the parameter
// that the change concerns is told (the collector's own step for a queued change). The one place where tests
// touch a parameter's insides, so that the tests above it stay the same whichever parameter implementation
// the engine links.
#pragma once

#include <cstdint>

namespace zek
{
class CAudioParam;
}

namespace zek::test
{

// Sets the audio value at (group, element) and raises the update flags of the processes it concerns. A
// parameter without layout (no definition) first takes one plain number per element.
// Growing a parameter's groups or elements may allocate; changing an existing value does not.
void setAudioParamValue(CAudioParam* param, int32_t group, int32_t element, double value);
// The processes bound to the parameter (its allocation records).
int32_t audioParamAllocationCount(const CAudioParam* param);

} // namespace zek::test
