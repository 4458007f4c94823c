// Latency uniformer: the "latencies" table, the row chosen per sample rate with its console lines and
// reported latency, and the module on the engine across rate changes.
#include "CLatencyDef.h"
#include "CModLatencyUniformer.h"
#include "ConsoleCapture.h"
#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zek::test
{
namespace
{

const char* const kShippedUniformer =
    "44100=2114;48000=2289;88200=4099;96000=4450;176400=8069;192000=8771;352800=16009;384000=17413";

std::vector<std::pair<int32_t, int32_t>> pairsOf(const char* text)
{
    CLatencyDef def;
    EXPECT_TRUE(def.parseLatencies(CString(text)));
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t k = 0; k < def.pairCount(); ++k)
        out.emplace_back(def.pair(k).rate, def.pair(k).latency);
    return out;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

TEST(Uniformer, LatenciesText)
{
    EXPECT_EQ(pairsOf("44100=100;;48000=x;96000=200"), (Pairs{{44100, 100}, {96000, 200}}));
    EXPECT_EQ(pairsOf(kShippedUniformer).size(), 8u);
    EXPECT_EQ(pairsOf("0x10=$1F;48000=#a"), (Pairs{{16, 31}, {48000, 10}}));
    // No '=', rate <= 0, negative latency, pieces with empty parts, trailing junk.
    EXPECT_EQ(pairsOf("48000;0=5;-44100=5;48000=-1;=5;48000=;a=b=c;48000=5x"), Pairs{});
    // More than 12 s at its own rate would size a huge ring: skipped like a malformed piece.
    EXPECT_EQ(pairsOf("44100=529200;44100=529201;1=13;2147483647=2147483647"),
              (Pairs{{44100, 529200}, {2147483647, 2147483647}}));
    EXPECT_EQ(pairsOf(""), Pairs{});
    EXPECT_EQ(pairsOf("48000=1=2"), (Pairs{{48000, 1}})); // extra parts are ignored
}

TEST(Uniformer, RowChoice)
{
    CLatencyDef table;
    ASSERT_TRUE(table.parseLatencies(CString(kShippedUniformer)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate;
        int32_t input;
        bool supported, tooHigh;
        int32_t added, reported;
    } cases[] = {
        {48000, 1200, true, false, 1089, 2289}, {44100, 0, true, false, 2114, 2114},
        {50000, 99, true, false, 4000, 4099},   {400000, 7, false, false, 0, 7},
        {44099.6, 0, true, false, 2114, 2114},  {48000, 3000, true, true, 0, 2289},
        {48000, 2289, true, false, 0, 2289},    {384000, 0, true, false, 17413, 17413},
        {1.0, 5, true, false, 2109, 2114},      {nan, 5, false, false, 0, 5},
        {HUGE_VAL, 5, false, false, 0, 5},      {-48000, 5, false, false, 0, 5},
        {0.0, 5, false, false, 0, 5},           {1e12, 5, false, false, 0, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " / " << c.input);
        const auto p = CModLatencyUniformerModule::plan(&table, c.rate, c.input);
        EXPECT_EQ(p.supported, c.supported);
        EXPECT_EQ(p.tooHigh, c.tooHigh);
        EXPECT_EQ(p.addedDelay, c.added);
        EXPECT_EQ(p.outputLatency, c.reported);
    }
    CLatencyDef empty;
    EXPECT_FALSE(CModLatencyUniformerModule::plan(&empty, 48000, 3).supported);
    EXPECT_EQ(CModLatencyUniformerModule::plan(nullptr, 48000, 3).outputLatency, 3);
}

using Uniformer = LatencyUniformerRig;

// On the engine: reported latencies and console lines per layout, the rate changed between blocks.
TEST(Uniformer, ModuleLinesAndLatencies)
{
    ConsoleCapture console;
    Uniformer rig(false, "modLatencyUniformer");
    rig.attr("latencies", kShippedUniformer);
    struct Step
    {
        double rate;
        int32_t input;
        int32_t reported;
        const char* line; // null: none
    } steps[] = {
        {48000, 1200, 2289, nullptr},
        {48000, 3000, 2289,
         "Too high latency 3000 at sample rate 48000.000000 in LatencyUniformer // modLatencyUniformer"},
        {44100, 0, 2114, nullptr},
        {96000, 10, 4450, nullptr},
        {400000, 10, 10, "Unsupported sample rate 400000.000000 in LatencyUniformer // modLatencyUniformer"},
        {48000, 0, 2289, nullptr},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.rate);
        console.texts.clear();
        rig.source.setChannels({{0, 0, s.input}, {1, 0, s.input}}, s.rate);
        rig.source.signal = [](int32_t c, int64_t i) { return 0.1 * (c + 1) + 0.001 * double(i % 7); };
        rig.block(64);
        ASSERT_EQ(rig.sink().channels(), 2);
        EXPECT_EQ(rig.sink().desc(0).latency, s.reported);
        EXPECT_EQ(rig.sink().desc(1).latency, s.reported);
        const auto& lines = console.lines();
        if (s.line)
        {
            ASSERT_EQ(lines.size(), 2u); // one per channel module
            EXPECT_EQ(lines[0], s.line);
        }
        else
            EXPECT_TRUE(lines.empty());
        EXPECT_EQ(rig.module()->currentPlan().outputLatency, s.reported);
    }
    EXPECT_GE(rig.instance.freeBuffers(), 0);
}

// A definition without a table, an unnamed process: the unsupported line without a name.
TEST(Uniformer, NoTable)
{
    ConsoleCapture console;
    Uniformer rig(false, "");
    rig.source.setChannels({{0, 0, 12}}, 48000);
    rig.block(16);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0], "Unsupported sample rate 48000.000000 in LatencyUniformer");
    EXPECT_EQ(rig.sink().desc(0).latency, 12);
}

} // namespace
} // namespace zek::test
