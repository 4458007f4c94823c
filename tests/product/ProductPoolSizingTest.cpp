// What the set-up makes on the product's instance: made again only when the input layout or the block grows,
// on whatever thread the host sets up (printed only on the main thread), a layout that the blocks bring
// beyond it is logged once, an instance set up renders every sample as one that was not, and the convolver
// spectra its activation made serve every instance at the rate.
#include "CFFTSpectraStore.h"
#include "ConsoleCapture.h"
#include "ProductInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace zek::test
{
namespace
{

// The captured lines that start with prefix.
std::vector<std::string> linesStarting(ConsoleCapture& capture, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : capture.lines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

const std::string kSized = "CAudioWrapper set-up: ";
const std::string kUnsized = "CAudioWrapper: blocks ran with ";

TEST(ProductPoolSizing, MakesAgainOnlyWhenTheLayoutGrows)
{
    startProductApplication();
    ConsoleCapture capture;
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    std::vector<std::string> sized = linesStarting(capture, kSized);
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_NE(sized[0].find("(48000 Hz, 2+0 inputs)"), std::string::npos) << sized[0];

    // The same rate and layout again (setupProcessing, then setActive): nothing to do.
    instance.sizePools();
    EXPECT_EQ(linesStarting(capture, kSized).size(), 1u);

    // A new rate makes its lines' room without a line; a sidechain that may join is made for.
    instance.stopProcessing();
    instance.setSampleRate(96000.0);
    instance.sizePools();
    EXPECT_EQ(linesStarting(capture, kSized).size(), 1u);
    instance.setChannelCounts(4, 2, 2);
    instance.sizePools();
    sized = linesStarting(capture, kSized);
    ASSERT_EQ(sized.size(), 2u);
    EXPECT_NE(sized[1].find("(96000 Hz, 2+2 inputs)"), std::string::npos) << sized[1];
    // Fewer channels again: what was made stays.
    instance.setChannelCounts(2, 0, 2);
    instance.sizePools();
    EXPECT_EQ(linesStarting(capture, kSized).size(), 2u);
    EXPECT_TRUE(linesStarting(capture, kUnsized).empty());
}

TEST(ProductPoolSizing, OffTheMainThreadTheSetUpMakesAllTheSameAndPrintsNothing)
{
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    ConsoleCapture capture;
    instance.stopProcessing();
    instance.setSampleRate(96000.0);
    instance.setChannelCounts(4, 2, 2);
    std::thread([&] { instance.sizePools(); }).join();
    EXPECT_TRUE(capture.lines().empty()) << "nothing is printed from that thread";
    // The sidechain's layout was made for there: the main thread neither logs a miss nor makes it again.
    instance.noteUnsizedLayout();
    instance.sizePools();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(ProductPoolSizing, ALayoutBeyondTheSizingIsLoggedOnce)
{
    startProductApplication();
    struct Case
    {
        int32_t inputs;
        int32_t sidechain;
        bool logged;
    } const cases[] = {
        {1, 0, false}, // fewer channels than sized: within
        {2, 0, false}, // the sized layout
        {4, 2, true},  // a sidechain the sizing did not see
        {3, 0, true},  // more main channels
    };
    for (const Case& c : cases)
    {
        ProductInstance instance;
        ASSERT_TRUE(instance.ready());
        ConsoleCapture capture;
        instance.setChannelCounts(c.inputs, c.sidechain, 2);
        instance.noteUnsizedLayout();
        instance.noteUnsizedLayout();
        const std::vector<std::string> logged = linesStarting(capture, kUnsized);
        ASSERT_EQ(logged.size(), c.logged ? 1u : 0u) << c.inputs << "+" << c.sidechain;
        if (c.logged)
        {
            EXPECT_NE(logged[0].find("set-up's for 2+0"), std::string::npos) << logged[0];
        }
    }
}

// What the set-up makes changes no sample: an instance set up, switched through its paths, renders what one
// that was not renders. Each instance's anti-denormal noise has
// a seed of its own (near 2^-42), so only differences above it count.
TEST(ProductPoolSizing, ASizedInstanceRendersAsAnUnsizedOne)
{
    startProductApplication();
    constexpr int32_t kFrames = 48000;
    constexpr int32_t kStep = 6000;
    Channels input(2, std::vector<double>(kFrames));
    for (int32_t i = 0; i < kFrames; ++i)
    {
        input[0][size_t(i)] = 0.5 * std::sin(0.031 * i);
        input[1][size_t(i)] = 0.4 * std::sin(0.017 * i + 1.0);
    }
    const char* switches[] = {"plugin.modMain.modLMN226.delay-enable", "plugin.modMain.modLMN226.phaseinv",
                              "plugin.modMain.modLMN226.shift-enable", "plugin.modMain.modLMN226.forcemono",
                              "plugin.modMain.modLMN226.monomix",      "plugin.modMain.modLMN226.lrswap",
                              "plugin.modMain.bypass-enable"};
    Channels out[2];
    for (const bool sized : {false, true})
    {
        ProductInstance instance(48000.0, sized);
        ASSERT_TRUE(instance.ready());
        Channels& o = out[sized ? 1 : 0];
        o.assign(2, std::vector<double>(kFrames, 0.0));
        CAudioParam* delay = instance.param("plugin.modMain.modLMN226.delay");
        ASSERT_NE(delay, nullptr);
        delay->setValue(1, nullptr, nullptr, 2.0); // R 2 ms later, so that the delay stage holds signal
        for (int32_t at = 0, k = 0; at < kFrames; at += kStep, ++k)
        {
            if (k > 0)
            {
                CAudioParam* p = instance.param(switches[(k - 1) % int(std::size(switches))]);
                ASSERT_NE(p, nullptr);
                double value = 0.0;
                {
                    CAudioParamLock guard(p, nullptr);
                    value = p->values.getValue(0, 0, 0);
                }
                p->setValue(0, nullptr, nullptr, value != 0.0 ? 0.0 : 1.0);
            }
            instance.render(input, o, at, kStep, 512);
        }
    }
    double peak = 0.0;
    for (const double v : out[0][1])
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1) << "the reference is silent";
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < kFrames; ++i)
            ASSERT_NEAR(out[0][size_t(c)][size_t(i)], out[1][size_t(c)][size_t(i)], 1e-11)
                << "channel " << c << " frame " << i;
}

// The phase rotation's convolver spectra are one copy in the process: a second instance at the rate finds
// what the first one's activation made, an instance keeps what its set-up made while others end, and the
// last instance's release empties the store.
TEST(ProductPoolSizing, ConvolverSpectraAreOneCopyForAllInstancesAndGoWithTheLast)
{
    startProductApplication();
    CFFTSpectraStore* store = CAudioWrapper::appHooks() ? CAudioWrapper::appHooks()->spectraStore() : nullptr;
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->entryCount(), 0);
    const Channels input(2, std::vector<double>(4096, 0.25));
    Channels out(2, std::vector<double>(4096));
    int32_t afterOne = 0;
    {
        auto a = std::make_unique<ProductInstance>();
        ASSERT_TRUE(a->ready());
        a->render(input, out, 0, 4096, 256);
        // Another instance's end collects what nobody uses: what this one's set-up made stays, pinned by it.
        store->collect();
        afterOne = store->entryCount();
        // The design of the Hilbert filter and its two stages (128 x 3 and 512 x 4), both channels on one
        // copy.
        EXPECT_GE(afterOne, 3);
        EXPECT_LE(afterOne, CFFTSpectraPins::kMaxPins);
        auto b = std::make_unique<ProductInstance>();
        ASSERT_TRUE(b->ready());
        b->render(input, out, 0, 4096, 256);
        store->collect();
        EXPECT_EQ(store->entryCount(), afterOne);
        a.reset();
        EXPECT_GE(store->entryCount(), 2) << "the other instance still uses them";
    }
    EXPECT_EQ(store->entryCount(), 0);
}

} // namespace
} // namespace zek::test
