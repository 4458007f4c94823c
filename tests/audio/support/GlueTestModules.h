// The glue test data set's modules, whose output a test computes directly from the exported values:
//
//   test:polarity  output = -input while "invert" (parameter 0, normalized) is at least 0.5, else input
//   test:delay     output = input delayed by round("delay" x kMaxDelay) samples (parameter 0, normalized),
//                  as an effect: the output latency is the input's
#pragma once

#include "AudioModuleDefs.h"
#include "CAudioModule.h"
#include "CAudioProcessTerminal.h"
#include "CDSPModDelay.h"
#include "CRounding.h"

namespace zek::test
{

using namespace zek;

// Negates the signal in blocks where the switch is on: update() turns the parameter into a factor
// and process() applies it, so the sign is constant across a block.
class CGluePolarityModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override { bindParam(0, m_invertSlot); }
    // The threshold belongs to the inverted side: 0.5 gives -1.0 and 0.49 gives 1.0. The fallback
    // of 0.0 leaves the signal as it is.
    void update() noexcept override { m_sign = paramValue(m_invertSlot, 0.0) >= 0.5 ? -1.0 : 1.0; }
    double* process() noexcept override
    {
        for (int32_t k = 0; k < outputCount; ++k)
        {
            const double* in = inputBuffer(k);
            double* out = newOutput(k);
            // A null output skips the loop through its condition, while a null input still writes
            // zeros.
            for (int32_t i = 0; out && i < blockLength; ++i)
                out[i] = in ? in[i] * m_sign : 0.0;
        }
        return firstOutput();
    }

private:
    CAudioModuleParamSlot m_invertSlot;
    double m_sign = 1.0;
};

class CGlueDelayModule : public CAudioModule
{
public:
    // Full scale of the normalized parameter, in samples. init() derives its last argument from it
    // too, so both follow a change here.
    static constexpr int32_t kMaxDelay = 480;

    void regModuleParams() noexcept override { bindParam(0, m_delaySlot); }
    void init() noexcept override { m_delay.init(host, 512, 1, false, kMaxDelay + 512); }
    void reset() noexcept override { m_delay.reset(); }
    void update() noexcept override
    {
        // The clamp comes before the scaling, so the delay stays within 0 to 480: 0.25 gives 120,
        // and 1.5 counts as 1.0 and gives 480.
        m_delay.setDelay(roundToI32(paramValueClamped(m_delaySlot, 0.0, 0.0, 1.0) * kMaxDelay));
        // The delay is left out of the reported latency, since it is meant to be heard as an
        // effect.
        for (int32_t k = 0; k < outputCount; ++k)
            outputs[k].latency = inputLatency;
    }
    double* process() noexcept override
    {
        double* out = outputCount > 0 ? newOutput(0) : nullptr;
        const double* in = inputBuffer(0);
        // Without an input the block is filled with zeros, so the output holds defined samples.
        if (out && in)
            m_delay.process(in, out, blockLength);
        else if (out)
            for (int32_t i = 0; i < blockLength; ++i)
                out[i] = 0.0;
        return firstOutput();
    }

private:
    CAudioModuleParamSlot m_delaySlot;
    CDSPModDelay m_delay;
};

class CGluePolarityTerminal : public CAudioProcessTerminal<CGluePolarityModule>
{
};
class CGlueDelayTerminal : public CAudioProcessTerminal<CGlueDelayModule>
{
};

template<class TProcess>
class CGlueModuleDef : public CAudioModuleProcessDef<TProcess>
{
public:
    static CObject* create() noexcept { return new CGlueModuleDef(); }
};

// kTestModuleCreatorTable uses the tag "test:delay" too, for a module that takes its delay in
// samples and adds it to the latency; the registered table decides which one a data set gets.
inline const CCreatorEntry kGlueTestModuleCreatorTable[] = {
    {"test:polarity", &CGlueModuleDef<CGluePolarityTerminal>::create, &CObject::initClassInfo},
    {"test:delay", &CGlueModuleDef<CGlueDelayTerminal>::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
