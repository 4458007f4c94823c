// Terminal processes: module layout per channel and in whole mode, smooth-update crossfades, latency,
// publishing and parameter look-ups, with the fixture modules and with a chain of real DSP modules.
#include "CModMidSide.h"
#include "TerminalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zek::test;

// Fixture shared by the tests below: it owns the loaded definitions, one signal driver and a
// capturing console. The members exist before SetUp runs, so the first drain clears whatever
// loading or an earlier test left in the queue before the console starts to count. TearDown drains
// while the console is still registered and then unregisters it, because the console is a member
// and dies with the fixture. Each TerminalRun is local to a test and therefore goes before the
// driver it refers to.
class Terminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audioConsoleQueue().drain();
        CConsole::registerConsole(&console);
    }
    void TearDown() override
    {
        audioConsoleQueue().drain();
        CConsole::registerConsole(nullptr);
    }
    // Queued lines reach the console only through a drain, so counting without one could miss a
    // line that was already logged.
    int printed(const std::string& line)
    {
        audioConsoleQueue().drain();
        return console.count(line);
    }
    CCaptureConsole console;
    TerminalData data;
    GraphDriver g;
};

TEST_F(Terminal, CrossfadeLengthFollowsTheAttributeAndTheRate)
{
    // The length is seconds times rate, rounded: 0.015 s gives 661.5 samples at 44100 and exactly
    // 720 at 48000.
    struct Case
    {
        const char* def;
        double rate;
        int32_t samples;
    } cases[] = {
        {"gainNoLength", 44100.0, 4}, // 0.0001 s: 4.41
        {"gainTiny", 44100.0, 4},     // below the minimum
        {"gain", 44100.0, 662},       // 661.5, half away from zero
        {"gain", 48000.0, 720},
    };
    for (const Case& c : cases)
    {
        // Each case needs its own driver, with the rate set before the run attaches its process to
        // the graph. The length is read after one block, when the process has seen a layout and
        // its rate.
        GraphDriver driver;
        driver.rate = c.rate;
        TerminalRun run(data.def(c.def), driver);
        run.block(16);
        EXPECT_EQ(run.t()->crossfadeSamples(), c.samples) << c.def << " " << c.rate;
    }
}

// Repeats a test for several block lengths, since a fade must not depend on how the signal is cut
// up. With 1 every sample is a block boundary; 512 is shorter than a 662 sample fade but longer
// than a 44 sample one, so fades both span blocks and end inside them.
class TerminalBlocks : public Terminal, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(TerminalBlocks, SmoothChangeCrossfadesAlongTheRaisedCosine)
{
    const uint32_t n = GetParam();
    TerminalRun run(data.def("gain"), g);
    // 600 is no multiple of 64 or 512, so the last block is cut short (24 or 88 samples) and the
    // change falls at sample 600 for every block length.
    run.run(600, n);
    EXPECT_EQ(run.t()->holderCount(), 2);
    EXPECT_EQ(run.t()->modulesCreated(), 2);
    const int64_t t1 = g.time;
    setAudioParamValue(run.param("gain"), 0, 0, 2.0);
    const int32_t N = run.t()->crossfadeSamples();
    run.run(2000, n);
    for (int c = 0; c < 2; ++c)
    {
        const std::vector<double>& y = run.out(c);
        ASSERT_EQ(int64_t(y.size()), g.time);
        for (int64_t t = 0; t < g.time; ++t)
        {
            const double x = GraphDriver::x(c, t);
            // Outside the fade one instance alone makes the output and doubling a double is exact,
            // so equality is strict. Inside it the old weight is recovered from the output:
            // halfway, y = 0.5x + 0.5 * 2x = 1.5x, and (2x - 1.5x) / x = 0.5. This divides by x,
            // so the driver's signal must not be zero there.
            if (t < t1 || t >= t1 + N)
            {
                ASSERT_EQ(y[size_t(t)], t < t1 ? x : 2.0 * x) << "channel " << c << " t " << t;
                continue;
            }
            // y = w x + (1 - w) 2x: the weight of the old instance is (2x - y) / x.
            ASSERT_NEAR((2.0 * x - y[size_t(t)]) / x, fadeWeight(t - t1, N), 1e-12)
                << "channel " << c << " t " << t;
        }
    }
    // The faded-out instances wait as spares; the next change takes them instead of making new ones.
    EXPECT_EQ(run.t()->fadingCount(), 0);
    EXPECT_EQ(run.t()->spareCount(), 2);
    // Two channels times two instances, old and new. The change to 3 then swaps each pair: the
    // spares become current and the faded-out ones take their place as spares, so both counts stay
    // as they are.
    EXPECT_EQ(run.t()->modulesCreated(), 4);
    setAudioParamValue(run.param("gain"), 0, 0, 3.0);
    run.run(2000, n);
    EXPECT_EQ(run.t()->modulesCreated(), 4);
    EXPECT_EQ(run.t()->spareCount(), 2);
    EXPECT_DOUBLE_EQ(run.out(1).back(), 3.0 * GraphDriver::x(1, g.time - 1));
}

TEST_P(TerminalBlocks, ChangeDuringAFadeRestartsFromTheCurrentInstanceWhenItEnds)
{
    // The fades expected here run one after the other, never three instances at once: 1 to 2, a
    // stretch at 2 until a block begins with the fade done, then 2 to 3.
    const uint32_t n = GetParam();
    TerminalRun run(data.def("gain"), g);
    run.run(512, n);
    const int32_t N = run.t()->crossfadeSamples();
    const int64_t t1 = g.time;
    setAudioParamValue(run.param("gain"), 0, 0, 2.0);
    // This block puts the second instance in place, so its address can serve to detect the
    // restart. The change to 3 then comes 301, 364 or 812 samples after t1 for blocks of 1, 64 and
    // 512. With a fade of 662 samples the first two fall inside it and the last one after its end.
    run.block(n);
    const CAudioModule* second = run.t()->holderAt(0)->current;
    run.run(300, n);
    setAudioParamValue(run.param("gain"), 0, 0, 3.0);
    // The running fade goes on untouched; the restart comes once it is done.
    int64_t restart = -1;
    // Four fades and four blocks leave room for the rest of the first fade, the wait for a block
    // boundary and the complete second fade.
    while (g.time < t1 + 4 * N + 4 * int64_t(n))
    {
        // Kept because block() moves g.time on; an instance that appears during the block has been
        // fading since the block's first sample.
        const int64_t start = g.time;
        run.block(n);
        if (restart < 0 && run.t()->holderAt(0)->current != second)
        {
            restart = start;
            EXPECT_EQ(run.t()->holderAt(0)->previous, second);
        }
    }
    // The restart may not cut the first fade short, and it may lag its end by about two blocks at
    // most, since instances are swapped at block starts.
    ASSERT_GE(restart, t1 + N);
    EXPECT_LE(restart, t1 + N + 2 * int64_t(n) + 1);
    const std::vector<double>& y = run.out(0);
    for (int64_t t = t1; t < g.time; ++t)
    {
        const double x = GraphDriver::x(0, t);
        double expected = 3.0 * x;
        if (t < t1 + N)
            expected = fadeWeight(t - t1, N) * x + (1.0 - fadeWeight(t - t1, N)) * 2.0 * x;
        else if (t < restart)
            expected = 2.0 * x;
        else if (t < restart + N)
            expected = fadeWeight(t - restart, N) * 2.0 * x + (1.0 - fadeWeight(t - restart, N)) * 3.0 * x;
        // The tolerance scales with x, so this check relies on a positive signal.
        ASSERT_NEAR(y[size_t(t)], expected, 1e-12 * x) << t;
    }
    EXPECT_EQ(run.t()->fadingCount(), 0);
    EXPECT_EQ(run.t()->holderAt(0)->previous, nullptr);
}

TEST_P(TerminalBlocks, NewInstanceWithMoreLatencyLetsTheOldOutputPassFirst)
{
    // An instance that starts at t1 and delays by 100 samples has nothing to give back until t1 +
    // 100, where x(t1) comes out. Fading at once would blend in silence, so the old output passes
    // alone for those 100 samples and the fade begins after them.
    const uint32_t n = GetParam();
    TerminalRun run(data.def("delay"), g);
    run.run(700, n);
    const int64_t t1 = g.time;
    const int32_t L = 100;
    setAudioParamValue(run.param("latency"), 0, 0, double(L));
    const int32_t N = run.t()->crossfadeSamples();
    EXPECT_EQ(N, 44);
    run.run(1000, n);
    const std::vector<double>& y = run.out(1);
    for (int64_t t = 0; t < g.time; ++t)
    {
        const double x = GraphDriver::x(1, t);
        // Computed for every t because the tolerance below uses it too; the guard keeps the signal
        // from being asked for a time before zero.
        const double late = t - L >= 0 ? GraphDriver::x(1, t - L) : 0.0;
        double expected = t < t1 + L ? x : late;
        if (t >= t1 + L && t < t1 + L + N)
        {
            const double w = fadeWeight(t - t1 - L, N);
            expected = w * x + (1.0 - w) * late;
        }
        // An error in the weight shows up in proportion to the distance between the two signals;
        // the small constant leaves room for rounding where they nearly meet.
        ASSERT_NEAR(y[size_t(t)], expected, 1e-12 * std::fabs(x - late) + 1e-15) << t;
    }
    EXPECT_EQ(run.sinks[0].latencySeen, L);
}

TEST_P(TerminalBlocks, WholeModeSumsEveryChannelIntoEachOutput)
{
    const uint32_t n = GetParam();
    // Three channels fit the room a module, a port and a link hold within themselves; six take room of their
    // own where the layout arrives.
    for (const int channels : {3, 6})
    {
        GraphDriver driver;
        driver.channels = channels;
        TerminalRun run(data.def("sum"), driver);
        run.run(1100, n);
        ASSERT_EQ(run.t()->holderCount(), 1);
        // In whole mode a single module serves all channels, which the id -1 marks; its output
        // count follows the number of channels.
        EXPECT_EQ(run.t()->holderAt(0)->current->channelId, -1);
        EXPECT_EQ(run.t()->holderAt(0)->current->outputCount, channels);
        ASSERT_EQ(run.sinks[0].channels.size(), size_t(channels));
        for (int c = 0; c < channels; ++c)
        {
            for (int64_t t = 0; t < driver.time; ++t)
            {
                double s = 0.0;
                for (int k = 0; k < channels; ++k)
                    s += GraphDriver::x(k, t);
                // Not an exact comparison, since the order of the additions affects the rounding.
                ASSERT_NEAR(run.out(c)[size_t(t)], s, 1e-12) << channels << " " << c << " " << t;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, TerminalBlocks, ::testing::Values(1u, 64u, 512u));

// Blending needs an old and a new output for each channel. When the change alters the number of
// outputs there is nothing to pair, so the old instance is given up at once and no fade starts.
TEST_F(Terminal, DifferentOutputCountSwitchesAtOnce)
{
    TerminalRun run(data.def("gain"), g);
    run.block(64);
    setAudioParamValue(run.param("drop"), 0, 0, 1.0);
    run.block(64);
    EXPECT_EQ(run.t()->fadingCount(), 0);
    EXPECT_EQ(run.t()->outputListCount(), 0);
    EXPECT_EQ(run.t()->outputChannelCount(), 0);
    // The second position took the instance the first one had just given up.
    EXPECT_EQ(run.t()->spareCount(), 1);
    // Two instances at the start and one more for the first position. That position's old instance
    // goes to the second, whose own old one is left over as the single spare: 2 + 1 = 3.
    EXPECT_EQ(run.t()->modulesCreated(), 3);
    for (int i = 0; i < run.t()->holderCount(); ++i)
        EXPECT_EQ(run.t()->holderAt(i)->previous, nullptr);
    // Outputs come back the same way.
    setAudioParamValue(run.param("drop"), 0, 0, 0.0);
    run.block(64);
    EXPECT_EQ(run.t()->outputChannelCount(), 2);
    run.block(64);
    EXPECT_DOUBLE_EQ(run.out(0).back(), GraphDriver::x(0, g.time - 1));
}

TEST_F(Terminal, ChangesOfAParameterWithoutSmoothApplyInPlace)
{
    TerminalRun run(data.def("gainHard"), g);
    run.block(64);
    const CAudioModule* first = run.t()->holderAt(0)->current;
    // Set between two blocks, the value must hold from the first sample of the next one, with the
    // same instance and no ramp.
    setAudioParamValue(run.param("gain"), 0, 0, 4.0);
    run.block(64);
    EXPECT_EQ(run.t()->holderAt(0)->current, first);
    EXPECT_EQ(run.t()->fadingCount(), 0);
    for (int64_t t = 64; t < 128; ++t)
        ASSERT_DOUBLE_EQ(run.out(0)[size_t(t)], 4.0 * GraphDriver::x(0, t));
}

TEST_F(Terminal, RemovedChannelGoesToTheSparesAndComesBackLast)
{
    TerminalRun run(data.def("gain"), g);
    const std::vector<int> all{0, 1, 2}, outer{0, 2};
    // Channels are laid out and fed by id here, and the process and sink are run directly, because
    // run.block() would have the driver feed its own channels instead.
    layoutIds(g, all);
    feedIds(g, all, 32);
    run.main->process();
    run.sinks[0].process();
    ASSERT_EQ(run.t()->holderCount(), 3);
    const CAudioModule* m0 = run.t()->holderAt(0)->current;
    const CAudioModule* m1 = run.t()->holderAt(1)->current;
    const CAudioModule* m2 = run.t()->holderAt(2)->current;
    layoutIds(g, outer);
    feedIds(g, outer, 32);
    run.main->process();
    run.sinks[0].process();
    ASSERT_EQ(run.t()->holderCount(), 2);
    // The remaining holders close up and keep their instances: channel 2 moves from position 1 to
    // 0 + 1 without a new module, so its processing state is not lost.
    EXPECT_EQ(run.t()->holderAt(0)->current, m0);
    EXPECT_EQ(run.t()->holderAt(1)->current, m2);
    EXPECT_EQ(run.t()->spareCount(), 1);
    layoutIds(g, all);
    feedIds(g, all, 32);
    run.main->process();
    run.sinks[0].process();
    ASSERT_EQ(run.t()->holderCount(), 3);
    // The returning channel is appended, not put back in its old place, and gets the spare that
    // served it before; the creation count of 3 confirms that nothing new was made.
    EXPECT_EQ(run.t()->holderAt(2)->current, m1);
    EXPECT_EQ(run.t()->holderAt(2)->current->channelId, 1);
    EXPECT_EQ(run.t()->spareCount(), 0);
    EXPECT_EQ(run.t()->modulesCreated(), 3);
    // Outputs follow the holders: 0, 2, 1.
    EXPECT_EQ(run.t()->outputLayout()[2].id, 1);
    // The sink's list still reads 0, 1, 2 although the terminal's outputs now stand as 0, 2, 1, so
    // positions in the two must not be equated.
    EXPECT_EQ(run.sinks[0].ids, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Terminal, WholeModeWithoutInputRunsNothing)
{
    // Set before the run is built, so that the terminal's first layout is already empty.
    g.channels = 0;
    TerminalRun run(data.def("sum"), g);
    run.block(64);
    EXPECT_EQ(run.t()->holderCount(), 0);
    EXPECT_EQ(run.t()->runCount(), 0);
    EXPECT_EQ(run.t()->outputChannelCount(), 0);
    EXPECT_TRUE(run.sinks[0].channels.empty());
    // Channels arriving later get the module.
    g.channels = 2;
    g.layout();
    run.block(64);
    EXPECT_EQ(run.t()->holderCount(), 1);
    EXPECT_DOUBLE_EQ(run.out(1).back(), GraphDriver::x(0, g.time - 1) + GraphDriver::x(1, g.time - 1));
}

TEST_F(Terminal, OutputLinksGetOneReferenceEach)
{
    for (int links : {0, 1, 3})
    {
        GraphDriver driver;
        TerminalRun run(data.def("pass"), driver, links);
        run.block(16); // lays out
        // Fed by hand rather than through run.block(), to get hold of the buffer between its
        // publication and its processing.
        driver.feed(16);
        double* in = driver.root->find(0)->buffer;
        // Without this reference the buffer could go back to the pool once the last sink lets go,
        // and the counts below would be read from a buffer no longer in use. With three links the
        // count is 4 after the terminal has run and 1 after the sinks have.
        CAudioBufferPool::addRef(in); // our own view of the buffer
        run.main->process();
        // Passed by reference: each link holds the input buffer once, the terminal none.
        EXPECT_EQ(CAudioBufferPool::refCount(in), 1 + links) << links;
        // The same address on each link shows that the samples were not copied.
        for (int i = 0; i < links; ++i)
            EXPECT_EQ(run.main->outputEnvAt(i)->find(0)->buffer, in);
        for (CTestSink& s : run.sinks)
            s.process();
        EXPECT_EQ(CAudioBufferPool::refCount(in), 1);
        CAudioBufferPool::release(in);
    }
}

// A terminal keeps the look-ups of a steady block (where each output goes, what it mirrors and releases)
// until the graph changes. Links, input layouts, output counts and latencies change between blocks of odd
// lengths, during fades and after a reset: every sink receives exactly what a terminal that looks
// everything up every block sends. With eight links the store fits two outputs' targets, then not (a ninth
// link), then again (one link less), then not (three outputs).
TEST_F(Terminal, StoredLookUpsRenderAsLookingUpEveryBlock)
{
    struct Case
    {
        const char* def;
        const char* param; // a smooth parameter: a value change crossfades (latency: output latency too)
        const char* drop;  // a parameter that removes the outputs, or null
        int links;
    } cases[] = {{"gain", "gain", "drop", 1},
                 {"delay", "latency", nullptr, 1},
                 {"sum", "gain", nullptr, 1},
                 {"gain", "gain", "drop", 8}};
    using Render = std::vector<std::vector<std::vector<double>>>; // sink, channel, samples
    for (const Case& c : cases)
    {
        // Plays one fixed schedule of graph changes over 40 blocks and returns what the sinks
        // recorded. Only the `stored` switch differs between two calls; a fresh driver makes time
        // and signal start alike, so the recordings can be compared bit for bit. usedStore tells
        // whether any block ran on stored look-ups.
        auto render = [&](bool stored, bool& usedStore)
        {
            GraphDriver driver;
            TerminalRun run(data.def(c.def), driver, c.links);
            run.t()->setStoredLookUps(stored);
            // The sink is given a pointer to this name, so the name is declared first and outlives
            // it.
            const CString extraName("plugin.extra");
            CTestSink extra;
            extra.setup(&extraName, nullptr, &driver.context, 0, 0, driver.pool());
            std::vector<int> ids{0, 1};
            usedStore = false;
            for (int b = 0; b < 40; ++b)
            {
                switch (b)
                {
                    case 3:
                        run.main->addOutputLink(&extra, 0, 0);
                        break;
                    case 6:
                        // Block 6 has 23 samples (1 + 222 % 200), so the change at block 7 arrives
                        // 23 samples into the fade.
                        setAudioParamValue(run.param(c.param), 0, 0, 2.0);
                        break;
                    case 7: // a change during the fade
                    case 22:
                        setAudioParamValue(run.param(c.param), 0, 0, 3.0);
                        break;
                    case 9:
                        ids = {0, 2};
                        break;
                    case 12:
                        if (c.drop)
                            setAudioParamValue(run.param(c.drop), 0, 0, 1.0);
                        break;
                    case 14:
                        if (c.drop)
                            setAudioParamValue(run.param(c.drop), 0, 0, 0.0);
                        break;
                    case 16:
                        // The extra sink linked at block 3 stays, so even a run with one link
                        // still has a receiver until this sink returns at block 25.
                        run.main->removeOutputLink(&run.sinks[0], 0, 0);
                        break;
                    case 18:
                        ids = {2, 0, 1};
                        break;
                    case 20:
                        run.main->reset();
                        break;
                    case 25:
                        run.main->addOutputLink(&run.sinks[0], 0, 0);
                        break;
                    default:
                        break;
                }
                // Layouts are sent only when the ids change. Sending one each block would count as
                // a graph change and could keep the store from being used.
                if (b == 9 || b == 18)
                    layoutIds(driver, ids);
                // Lengths from 1 to 200 that do not repeat from block to block: 1, 38, 75, 112 and
                // so on.
                feedIds(driver, ids, uint32_t(1 + (b * 37) % 200));
                run.main->process();
                usedStore = usedStore || run.t()->ranOnStoredLookUps();
                // Eight links: 9 x 2 targets do not fit, 8 x 2 do, 8 x 3 do not.
                if (stored && c.links == 8 && (b == 5 || b == 17 || b == 30))
                {
                    // Targets are links times outputs: 18 at block 5, 16 at block 17, and 27 at
                    // block 30, where the ninth link is back and three channels run. Only the 16
                    // fit.
                    EXPECT_EQ(run.t()->ranOnStoredLookUps(), b == 17) << b;
                }
                for (CTestSink& s : run.sinks)
                    s.process();
                extra.process();
            }
            // The extra sink comes first, so "sink 0" in a failure message means that one and the
            // run's own sinks start at 1.
            Render out{extra.channels};
            for (CTestSink& s : run.sinks)
                out.push_back(s.channels);
            // `extra` is declared after `run` and is destroyed before it. Calling this here
            // handles the links while every linked sink still exists, instead of leaving it to the
            // destructor of `run`.
            run.main->connectLinks();
            return out;
        };
        // Both start at the opposite of the expected result, so the checks below can pass only if
        // render() has written them.
        bool usedLookUps = true, usedStore = false;
        const Render looked = render(false, usedLookUps);
        const Render kept = render(true, usedStore);
        EXPECT_FALSE(usedLookUps) << c.def;
        EXPECT_TRUE(usedStore) << c.def;
        ASSERT_EQ(looked.size(), kept.size());
        for (size_t s = 0; s < looked.size(); ++s)
        {
            ASSERT_EQ(looked[s].size(), kept[s].size()) << c.def << " " << c.links << " sink " << s;
            // Two empty recordings would compare equal, so each sink must have received something.
            ASSERT_FALSE(looked[s].empty()) << c.def << " " << c.links << " sink " << s;
            for (size_t ch = 0; ch < looked[s].size(); ++ch)
                EXPECT_EQ(looked[s][ch], kept[s][ch])
                    << c.def << " " << c.links << " sink " << s << " channel " << ch;
        }
    }
}

TEST_F(Terminal, MissingModuleParameterIsLoggedWithTheProcessName)
{
    TerminalRun run(data.def("pass"), g);
    run.block(8);
    EXPECT_EQ(printed("regModuleParam error 3 // plugin.t"), 2); // one per channel module
}

TEST_F(Terminal, FindLinkChannelsMatchesChannelAndGroup)
{
    // The port is filled by hand, so the look-up is tested without a graph. Results are addresses
    // of slots in channelPtrs, not of the descriptors, which is why both arrays are set up.
    CTestSink node;
    CAudioProcessPort* port = node.findOrCreatePort(1);
    ASSERT_NE(port, nullptr);
    const uint32_t ids[] = {0, 1, 2};
    const int32_t groups[] = {0, 0, 1};
    for (int j = 0; j < 3; ++j)
    {
        port->channels[j] = CAudioChannelDesc{ids[j], groups[j], 0, 0, nullptr, nullptr};
        port->channelPtrs[j] = &port->channels[j];
    }
    port->channelCount = 3;
    CAudioChannelDesc wantedDescs[] = {
        {1, 0, 0, 0, nullptr, nullptr}, // exact: slot 1
        {5, 0, 0, 0, nullptr, nullptr}, // group 0 only: the last of the group (slot 1) for a single request
        {5, 7, 0, 0, nullptr, nullptr}, // nothing
    };
    CAudioChannelDesc* wantedPtrs[] = {&wantedDescs[0], &wantedDescs[1], &wantedDescs[2]};
    CAudioChannelDesc* const* requests[] = {&wantedPtrs[0], &wantedPtrs[1], &wantedPtrs[2]};
    CAudioChannelDesc** out[3];

    struct Case
    {
        int request;
        CAudioChannelDesc** expected;
    } singles[] = {{0, &port->channelPtrs[1]}, {1, &port->channelPtrs[1]}, {2, nullptr}};
    for (const Case& c : singles)
    {
        // Passes a window of one request, the only form in which a group match may stand in for a
        // missing id.
        node.findLinkChannels(out, &requests[c.request], 1, 1);
        EXPECT_EQ(out[0], c.expected) << c.request;
    }
    // Several requests: exact matches only.
    node.findLinkChannels(out, requests, 3, 1);
    // The second request found slot 1 through its group when asked alone; among several it gets
    // null.
    EXPECT_EQ(out[0], &port->channelPtrs[1]);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(out[2], nullptr);
    // No such port: nulls; a count below 1 touches nothing.
    node.findLinkChannels(out, requests, 2, 4);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    // A known non-null value, so that a write by the call with count 0 would show.
    out[0] = &port->channelPtrs[0];
    node.findLinkChannels(out, requests, 0, 1);
    EXPECT_EQ(out[0], &port->channelPtrs[0]);
}

// Polarity, gain and mid/side encoding as the product chains them, from the compiled data set.
TEST_P(TerminalBlocks, RealModulesRunInARealChain)
{
    const uint32_t n = GetParam();
    CAudioProcessDefBase* def = data.def("realChain");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* main = nullptr;
    const CString mainName("plugin.main");
    const CString sinkName("plugin.sink");
    ASSERT_EQ(firstLine(def->instantiate(main, mainName, &g.context, 0, 0, g.pool(), false, false)), "");
    CTestSink sink;
    sink.setup(&sinkName, nullptr, &g.context, 0, 0, g.pool());
    g.attach(main);
    main->addOutputLink(&sink, 0, 0);
    // Looks parameters up without creating them, so a wrong name fails instead of setting a value
    // that nothing reads. A failed ASSERT inside leaves only the lambda, and the test goes on.
    auto set = [&](const char* name, double v)
    {
        CAudioParam* p = g.collector.findParam(CString(name));
        ASSERT_NE(p, nullptr) << name;
        setAudioParamValue(p, 0, 0, v);
    };
    // The container builds its children at its first block; the values then apply from the next one.
    g.feed(n);
    main->process();
    sink.process();
    // Samples before this point were made with the default values and are left out of the
    // comparison.
    const int64_t from = g.time;
    set("plugin.main.P.enable", 1.0);
    set("plugin.main.G.gain", 0.5);
    set("plugin.main.M.mode", 0.0);
    set("plugin.main.M.mix", 0.25);
    // Blocks are never shortened here: with 512 the loop runs three of them, 1536 samples, which
    // is why the check below ends at g.time.
    for (int64_t done = 0; done < 1500; done += n)
    {
        g.feed(n);
        main->process();
        sink.process();
    }
    auto* m = dynamic_cast<CAudioProcessTerminalBase*>(
        static_cast<CAudioProcess*>(main)->findEntry(CString("M"))->process);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->holderCount(), 1);
    // The factors are read from the running module, so the expected values do not repeat its mix
    // law.
    const auto& co = static_cast<const CModMidSideModule*>(m->holderAt(0)->current)->coefficients();
    ASSERT_EQ(sink.channels.size(), 2u);
    for (int64_t t = from; t < g.time; ++t)
    {
        // With inputs 0.4 and 0.2, inverted and halved to -0.2 and -0.1, the mid output is -0.15 *
        // M0 and the side output -0.05 * S0.
        const double a = -GraphDriver::x(0, t) * 0.5;
        const double b = -GraphDriver::x(1, t) * 0.5;
        ASSERT_NEAR(sink.channels[0][size_t(t)], (a + b) / 2 * co.M0, 1e-15) << t;
        ASSERT_NEAR(sink.channels[1][size_t(t)], (a - b) / 2 * co.S0, 1e-15) << t;
    }
    // If M0 were 1, the mid comparison would also pass with the mix value having no effect.
    EXPECT_NE(co.M0, 1.0);
    main->connectLinks();
    delete main;
}

TEST_F(Terminal, RoutingProcessRunsOnTheEngine)
{
    CAudioProcessDefBase* def = data.def("realMono");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* main = nullptr;
    const CString mainName("plugin.main");
    const CString sinkName("plugin.sink");
    ASSERT_EQ(firstLine(def->instantiate(main, mainName, &g.context, 0, 0, g.pool(), false, false)), "");
    CTestSink sink;
    sink.setup(&sinkName, nullptr, &g.context, 0, 0, g.pool());
    g.attach(main);
    main->addOutputLink(&sink, 0, 0);
    for (int b = 0; b < 4; ++b)
    {
        // The gain is set after the first block, when the parameter exists, so the comparison
        // below starts at sample 64.
        if (b == 1)
            setAudioParamValue(g.collector.findParam(CString("plugin.main.G.gain")), 0, 0, 0.5);
        g.feed(64);
        main->process();
        sink.process();
    }
    ASSERT_EQ(sink.channels.size(), 2u);
    for (int c = 0; c < 2; ++c)
    {
        for (int64_t t = 64; t < g.time; ++t)
        {
            // One factor 0.5 averages the two inputs and the other is the gain, and both outputs
            // carry the same result: inputs 0.4 and 0.2 give 0.15 on each.
            const double y = (GraphDriver::x(0, t) * 0.5 + GraphDriver::x(1, t) * 0.5) * 0.5;
            ASSERT_NEAR(sink.channels[size_t(c)][size_t(t)], y, 1e-15) << c << " " << t;
        }
    }
    main->connectLinks();
    delete main;
}

} // namespace
