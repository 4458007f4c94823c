// What a host reads back after it restores a state: every exported parameter and the program answer, through
// the controller, the values the audio then uses, whatever their group; and a state saved right after a block
// holds every change that block applied.
#include "ProductHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::MemoryStream;
using zek::test::vst3::ParameterChanges;

struct Param
{
    ParamID id;
    std::string title;
    int32 steps;
    bool program;
};

std::vector<Param> parameters(ProductHost& host)
{
    std::vector<Param> out;
    for (int32 i = 0; i < host.controller()->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        EXPECT_EQ(host.controller()->getParameterInfo(i, info), kResultOk);
        out.push_back({info.id, narrow(info.title), info.stepCount,
                       (info.flags & ParameterInfo::kIsProgramChange) != 0});
    }
    return out;
}

// One setting of every parameter: the program first (it loads a whole program), then each exported value.
std::vector<double> randomValues(const std::vector<Param>& params, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> out;
    for (size_t i = 0; i < params.size(); ++i)
        out.push_back(unit(random));
    return out;
}

// Sets the values through the controller, as a host's generic editor or a validation suite does (the program
// only where program is true: it loads a whole program, before the other values); with processing, a few
// blocks then carry them through the processor too, as hosts send controller edits.
void setAll(ProductHost& host, const std::vector<Param>& params, const std::vector<double>& values,
            bool program, bool process)
{
    for (size_t i = 0; i < params.size(); ++i)
    {
        if (params[i].program && program)
        {
            ASSERT_EQ(host.controller()->setParamNormalized(params[i].id, values[i]), kResultOk);
        }
    }
    for (size_t i = 0; i < params.size(); ++i)
        if (!params[i].program)
            host.set(params[i].title, values[i]);
    if (process)
        (void)host.render(noise(2, 1500, 7), 48000.0, {512});
}

// What a parameter holds for a value written to it: a switch or list snaps to its nearest step.
double snapped(const Param& p, double value)
{
    return p.steps > 0 ? std::round(value * p.steps) / p.steps : value;
}

std::vector<double> readAll(ProductHost& host, const std::vector<Param>& params)
{
    std::vector<double> out;
    for (const Param& p : params)
        out.push_back(host.controller()->getParamNormalized(p.id));
    return out;
}

std::vector<uint8> save(ProductHost& host)
{
    std::vector<uint8> bytes;
    EXPECT_EQ(host.plugin->getState(bytes), kResultOk);
    return bytes;
}

// As a single-component host restores: the component's state, then the controller's from the same bytes.
void restore(ProductHost& host, const std::vector<uint8>& bytes)
{
    IPtr<MemoryStream> component = owned(new MemoryStream(bytes));
    EXPECT_EQ(host.plugin->component()->setState(component), kResultOk);
    IPtr<MemoryStream> controller = owned(new MemoryStream(bytes));
    EXPECT_EQ(host.controller()->setComponentState(controller), kResultOk);
}

} // namespace

// Save, set other values, restore: each parameter answers what was saved (a switch or list the step it
// snapped to: the value the audio uses). First on a fresh instance as it starts (nothing set before the save:
// the right channel's values are still the left's, a group the state holds empty), then after values were set
// before the save, on a fresh instance and on one that has already been through a round; with and without
// blocks processed between the steps. The state is the current program's values, not its number: the program
// picked before the save is the one after the restore, and the host reads it so.
TEST(ProductRestore, TheHostReadsBackEveryValueItRestored)
{
    for (const bool process : {false, true})
    {
        ProductHost host;
        ASSERT_TRUE(host.ready());
        const std::vector<Param> params = parameters(host);
        ASSERT_EQ(params.size(), 16u);
        std::mt19937 random(process ? 11 : 5);
        for (const char* round : {"as it starts", "set before the save", "warm"})
        {
            SCOPED_TRACE(std::string(round) + (process ? ", with processing" : ", without processing"));
            if (round[0] != 'a')
            {
                const std::vector<double> wanted = randomValues(params, random);
                setAll(host, params, wanted, true, process);
                const std::vector<double> read = readAll(host, params);
                for (size_t i = 0; i < params.size(); ++i)
                    EXPECT_NEAR(read[i], wanted[i], params[i].steps > 0 ? 1.0 / params[i].steps : 1e-12)
                        << params[i].title;
            }
            std::vector<double> saved = readAll(host, params);
            for (size_t i = 0; i < params.size(); ++i)
                saved[i] = snapped(params[i], saved[i]);
            const std::vector<uint8> state = save(host);
            setAll(host, params, randomValues(params, random), false, process);
            restore(host, state);
            if (process)
                (void)host.render(noise(2, 1500, 9), 48000.0, {512});
            const std::vector<double> back = readAll(host, params);
            for (size_t i = 0; i < params.size(); ++i)
                EXPECT_NEAR(back[i], saved[i], 1e-9) << params[i].title;
            // What the host reads is what plays: a second save holds the same bytes.
            EXPECT_EQ(save(host), state);
        }
    }
}

// A host point applied in a block is in the state saved right after that block, for every exported
// parameter.
TEST(ProductRestore, AStateSavedAfterABlockHoldsItsChanges)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    const std::vector<Param> params = parameters(host);
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    ASSERT_EQ(host.plugin->setupProcessing(48000.0, 512, kSample32), kResultOk);
    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
    ASSERT_EQ(host.plugin->setProcessing(true), kResultOk);
    for (const Param& p : params)
    {
        if (p.program)
            continue;
        SCOPED_TRACE(p.title);
        const double before = host.controller()->getParamNormalized(p.id);
        const double value = before < 0.5 ? 1.0 : 0.0;
        IPtr<ParameterChanges> changes = owned(new ParameterChanges());
        changes->add(p.id, 100, value);
        std::vector<zek::test::vst3::BusAudio<float>> ins{zek::test::vst3::BusAudio<float>::make(2, 512),
                                                          zek::test::vst3::BusAudio<float>::make(2, 512)};
        std::vector<zek::test::vst3::BusAudio<float>> outs{zek::test::vst3::BusAudio<float>::make(2, 512)};
        ASSERT_EQ(host.plugin->process32(ins, outs, changes.get(), nullptr, 512), kResultOk);
        const std::vector<uint8> state = save(host);
        // Read back by a second instance: the value is there.
        ProductHost other;
        ASSERT_TRUE(other.ready());
        restore(other, state);
        EXPECT_EQ(other.controller()->getParamNormalized(p.id), value);
    }
    ASSERT_EQ(host.plugin->setProcessing(false), kResultOk);
    ASSERT_EQ(host.plugin->setActive(false), kResultOk);
}

} // namespace zek::test
