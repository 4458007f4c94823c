// A small test effect built on the VST3 layer: a polarity switch (parameter 0, two states) behind a
// fixed delay that it reports as its latency, on one stereo (or mono) bus in and out. It processes 32-
// and 64-bit samples, applies parameter changes at their sample offsets, and keeps its switch in the
// component state. Used to prove the layer in the in-house test host and in a real host.
//
// The processor's switch (inverted) is its own: process() sets it from the block's parameter changes and
// never touches the controller's Parameter object, which follows the host's setParamNormalized calls.
#pragma once

#include "Vst/SingleComponentEffect.h"

#include <atomic>

namespace zek::test
{

using namespace Steinberg;
using namespace Steinberg::Vst;

class ZekTestEffect : public SingleComponentEffect
{
public:
    static constexpr ParamID kPolarityId = 0;
    static constexpr int32 kLatency = 64;
    static constexpr int32 kMaxChannels = 2;
    static constexpr InterfaceID kClassId = makeInterfaceID(0x5A454B54, 0x45535445, 0x46464543, 0x54303031);

    static FUnknown* createInstance(void* context);

    ZEK_VST3_OBJ_METHODS(ZekTestEffect, SingleComponentEffect)

    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) override;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override { return kLatency; }
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
    tresult PLUGIN_API setActive(TBool state) override;
    tresult PLUGIN_API setProcessing(TBool state) override;
    tresult PLUGIN_API process(ProcessData& data) override;

    // State: the four bytes "ZTE1" and the switch as a little-endian f64 of 0 or 1.
    tresult componentSetState(IBStream* state) override;
    tresult componentGetState(IBStream* state) override;

    // The processor's switch. setInverted is for state loads and tests, never while processing.
    bool isInverted() const { return inverted.load(std::memory_order_relaxed); }
    void setInverted(bool state) { inverted.store(state, std::memory_order_relaxed); }

private:
    template<class Sample>
    void processSamples(ProcessData& data, Sample** in, Sample** out, int32 channels);
    template<class Sample>
    void runSpan(Sample** in, Sample** out, int32 channels, int32 start, int32 end, bool invert);
    void resetDelay();

    std::atomic<bool> inverted{false};
    double delay[kMaxChannels][kLatency] = {};
    int32 delayPosition = 0;
};

} // namespace zek::test
