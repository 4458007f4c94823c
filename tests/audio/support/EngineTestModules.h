// The engine's fixture modules: small DSP modules whose output a test can compute directly, their terminal
// processes and definitions, registered under "test:" tags.
//
//   test:pass   output k = input k, by reference; binds parameter 3, which its definitions leave out
//   test:gain   output = input x "gain" (parameter 0, fallback 1); "drop" (parameter 1) leaves no outputs
//   test:delay  output = input delayed by "latency" samples (parameter 0) through a CDSPModDelay; the
//               output latency grows by as much
//   test:sum    whole mode: every output = gain (parameter 0) x the sum of all inputs
#pragma once

#include "AudioModuleDefs.h"
#include "CAudioModule.h"
#include "CAudioProcessTerminal.h"
#include "CDSPModDelay.h"

namespace zek::test
{

using namespace zek;

class CTestPassModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override { bindParam(3, m_probe); }
    double* process() noexcept override
    {
        passAllInputs();
        return firstOutput();
    }

private:
    CAudioModuleParamSlot m_probe;
};

class CTestGainModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override
    {
        bindParam(0, m_gainSlot);
        bindParam(1, m_dropSlot);
    }
    void update() noexcept override
    {
        gain = paramValue(m_gainSlot, 1.0);
        outputCount = paramSwitch(m_dropSlot, false) ? 0 : inputCount;
    }
    double* process() noexcept override
    {
        for (int32_t k = 0; k < outputCount; ++k)
        {
            const double* in = inputBuffer(k);
            double* out = newOutput(k);
            for (int32_t i = 0; out && i < blockLength; ++i)
                out[i] = in ? in[i] * gain : 0.0;
        }
        return firstOutput();
    }
    double gain = 1.0;

private:
    CAudioModuleParamSlot m_gainSlot;
    CAudioModuleParamSlot m_dropSlot;
};

class CTestDelayModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override { bindParam(0, m_latencySlot); }
    void init() noexcept override { m_delay.init(host, 512, 1, false, 0); }
    void reset() noexcept override { m_delay.reset(); }
    void update() noexcept override
    {
        const int32_t latency = paramRounded(m_latencySlot, 0);
        m_delay.setDelay(latency);
        for (int32_t k = 0; k < outputCount; ++k)
            outputs[k].latency = inputLatency + (latency > 0 ? latency : 0);
    }
    double* process() noexcept override
    {
        double* out = outputCount > 0 ? newOutput(0) : nullptr;
        const double* in = inputBuffer(0);
        if (out && in)
            m_delay.process(in, out, blockLength);
        return firstOutput();
    }

private:
    CAudioModuleParamSlot m_latencySlot;
    CDSPModDelay m_delay;
};

class CTestSumModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override { bindParam(0, m_gainSlot); }
    void update() noexcept override { gain = paramValue(m_gainSlot, 1.0); }
    double* process() noexcept override
    {
        for (int32_t k = 0; k < outputCount; ++k)
        {
            double* out = newOutput(k);
            for (int32_t i = 0; out && i < blockLength; ++i)
            {
                double s = 0.0;
                for (int32_t j = 0; j < inputCount; ++j)
                    s += inputBuffer(j) ? inputBuffer(j)[i] : 0.0;
                out[i] = s * gain;
            }
        }
        return firstOutput();
    }
    double gain = 1.0;

private:
    CAudioModuleParamSlot m_gainSlot;
};

class CTestPassTerminal : public CAudioProcessTerminal<CTestPassModule>
{
};
class CTestGainTerminal : public CAudioProcessTerminal<CTestGainModule>
{
};
class CTestDelayTerminal : public CAudioProcessTerminal<CTestDelayModule>
{
};
class CTestSumTerminal : public CAudioProcessTerminal<CTestSumModule>
{
};

template<class TProcess>
class CTestModuleDef : public CAudioModuleProcessDef<TProcess>
{
public:
    static CObject* create() noexcept { return new CTestModuleDef(); }
};

// Rows for creators::registerTable, null-terminated.
inline const CCreatorEntry kTestModuleCreatorTable[] = {
    {"test:pass", &CTestModuleDef<CTestPassTerminal>::create, &CObject::initClassInfo},
    {"test:gain", &CTestModuleDef<CTestGainTerminal>::create, &CObject::initClassInfo},
    {"test:delay", &CTestModuleDef<CTestDelayTerminal>::create, &CObject::initClassInfo},
    {"test:sum", &CTestModuleDef<CTestSumTerminal>::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
