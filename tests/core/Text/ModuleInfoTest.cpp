/*
 * Checks small process-wide services: parsed build information, benchmark counters, seed sequences
 * and the module clock. Build text is parsed into a map that is read back node by node, and
 * counters are formatted into lines and reported through the registered console. Counters, console
 * and the module's seed sequence are global, so the counter test resets what it changed before it
 * ends. A local seed sequence is initialised before its first seed is taken and destroyed
 * afterwards.
 */
#include "CBenchCounter.h"
#include "CBuildInfo.h"
#include "CConsole.h"
#include "CModuleClock.h"
#include "CSeedSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zek;

namespace
{

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs come out in the map's own order, so comparing them checks that order together with the
// contents.
Pairs pairsOf(const CBuildInfoMap& map)
{
    Pairs out;
    for (auto node = map.first(); node; node = CBuildInfoMap::next(node))
        out.emplace_back(node->key.narrowText(), node->value.narrowText());
    return out;
}

class CCapturingConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

} // namespace

TEST(BuildInfo, ParseRules)
{
    struct Case
    {
        const char* text;
        Pairs expected;
    };
    // Empty parts are skipped, and a part without '=' becomes a key with an empty value. A value
    // ends at a second '=', so "k=v=w" gives "v". A repeated key keeps its last value, and an
    // empty key is allowed.
    const Case cases[] = {
        {"a=1;;flag;k=v=w", {{"a", "1"}, {"flag", ""}, {"k", "v"}}},
        {"x=1;x=2", {{"x", "2"}}},
        {"=v;e=", {{"", "v"}, {"e", ""}}},
        {";;;", {}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CBuildInfoMap map;
        // The leftover entry shows that parsing replaces the map's contents instead of adding to
        // them; below, even null text empties the map.
        map.findOrInsert("stale");
        EXPECT_TRUE(parseBuildInfo(map, c.text));
        EXPECT_EQ(pairsOf(map), c.expected) << c.text;
    }
    CBuildInfoMap map;
    map.findOrInsert("stale");
    EXPECT_TRUE(parseBuildInfo(map, nullptr));
    EXPECT_EQ(map.root(), nullptr);
}

TEST(BuildInfo, ModuleMapAndAuthor)
{
    EXPECT_STREQ(buildInfoValue("_build-plat").narrowText(), "gcc-linux64");
    EXPECT_STREQ(buildInfoValue("_build-arch-list").narrowText(), "x86_64");
    EXPECT_STREQ(buildInfoValue("_is-release-version").narrowText(), "true");
    EXPECT_STREQ(buildInfoValue("_plugin-format").narrowText(), "VST3");
    EXPECT_FALSE(buildInfoValue("_bundle-id").isEmpty());
    EXPECT_TRUE(buildInfoValue("missing").isEmpty());
    EXPECT_FALSE(authorName().isEmpty());
}

TEST(BenchCounter, LineAndReportOrder)
{
    char line[256];
    // A counter without calls has no average, so the result is false and the line is empty.
    EXPECT_FALSE(formatBenchLine(line, sizeof(line), 0, CBenchCounter{}));
    EXPECT_STREQ(line, "");
    // 7000000 ticks are shown as 2.0 msec, which is 3500000 ticks per millisecond. Two calls share
    // them, giving 1 ms and 3500000 ticks each.
    ASSERT_TRUE(formatBenchLine(line, sizeof(line), 4, CBenchCounter{2, 7000000, 5000000}));
    EXPECT_STREQ(line,
                 "BENCH 4:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 5000000 tk");
    // 35 ticks over three calls are 11.67, shown rounded as 12. In time they are 0.00001 ms, or
    // 0.00000333 ms per call.
    ASSERT_TRUE(formatBenchLine(line, sizeof(line), 0, CBenchCounter{3, 35, 20}));
    EXPECT_STREQ(line, "BENCH 0:    0.0 msec,       3 calls, 0.00000333 ms/call,   12 tk/call, peak   20 tk");

    CCapturingConsole console;
    CConsole::registerConsole(&console);
    initBenchCounters();
    // Slot 2 is filled first but has half the ticks of slot 7 and is expected second. The slots
    // left without calls must not produce a line.
    g_benchCounters[2] = {1, 3500, 3500};
    g_benchCounters[7] = {1, 7000, 7000};
    reportBenchCounters();
    CConsole::registerConsole(nullptr);
    initBenchCounters();
    ASSERT_EQ(console.texts.size(), 2u);
    EXPECT_EQ(console.texts[0].rfind("BENCH 7:", 0), 0u);
    EXPECT_EQ(console.texts[1].rfind("BENCH 2:", 0), 0u);
}

TEST(SeedSequence, SuccessiveSeedsDifferByOne)
{
    CSeedSequence seq;
    initSeedSequence(seq);
    EXPECT_NE(seq.block, nullptr);
    uint64_t a = takeSeed(seq);
    uint64_t b = takeSeed(seq);
    EXPECT_EQ(b, a + 1);
    destroySeedSequence(seq);
    // The module's own sequence is used without an init call here. Its start value is unknown, so
    // only the step between two seeds is checked.
    uint64_t c = takeSeed(g_seedSequence);
    EXPECT_EQ(takeSeed(g_seedSequence), c + 1);
}

TEST(SeedSequence, TwoProcessesStartFromDifferentCounters)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Parent and child each initialise their own sequence after the fork. Memory is not shared
    // between them, so the child sends its counter through the pipe.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        CSeedSequence seq;
        initSeedSequence(seq);
        ssize_t written = write(fds[1], &seq.counter, sizeof(uint64_t));
        // _exit() ends the child at once, without running the exit handlers and remaining tests it
        // inherited from the parent.
        _exit(written == sizeof(uint64_t) ? 0 : 1);
    }
    CSeedSequence seq;
    initSeedSequence(seq);
    uint64_t childCounter = 0;
    ASSERT_EQ(read(fds[0], &childCounter, sizeof(childCounter)), static_cast<ssize_t>(sizeof(childCounter)));
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_NE(childCounter, seq.counter.load());
    destroySeedSequence(seq);
}

TEST(ModuleClock, CountsFromTheStart)
{
    uint64_t start = moduleStartClock();
    EXPECT_GT(start, 0u);
    uint64_t a = monotonicRawNanos();
    uint64_t b = monotonicRawNanos();
    // Two readings in a row may be equal, so only going backwards is an error.
    EXPECT_GE(b, a);
    EXPECT_GE(a, start);
    double seconds = secondsSinceModuleStart();
    EXPECT_GE(seconds, 0.0);
    // The bound is loose on purpose of speed: any run shorter than an hour since the module start
    // passes.
    EXPECT_LT(seconds, 3600.0);
}
