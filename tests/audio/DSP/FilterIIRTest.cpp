// The IIR filter module on the engine with the product's generators: generator choice by the rounded
// index, the shipped band filter, glides on point changes, refused generations, reset, pass-through cases,
// console lines, point binding and hostile values.
#include "CAudioParamReader.h"
#include "ConsoleCapture.h"
#include "FilterIIRTestSupport.h"

#include <algorithm>
#include <limits>

namespace zek::test
{
namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class FilterIIR : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(tree.loadError, ""); }

    CAudioFilterGen* bandGen(int i)
    {
        return tree.find<CAudioFilterGenArray>("shared::audio.fltarray.bandpass")->getGenerator(i);
    }

    // Runs one block of the rig and expects it to equal the reference's block, bit for bit.
    void expectBlock(IIRRig& r, ReferenceCascade& ref, int64_t& position, int32_t n, const char* what)
    {
        r.rig.block(n);
        const std::vector<double> y = ref.process(sourceBlock(0, position, n));
        position += n;
        for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(r.rig.sink().samples(0)[i], y[size_t(i)]) << what << " sample " << position - n + i;
    }

    SharedTree tree;
};

TEST_F(FilterIIR, TheRoundedIndexPicksTheGenerator)
{
    struct Case
    {
        double index;
        int expected; // -1: no generator, the band passes through
    } cases[] = {{3.5, 4},   {-0.4, 0},   {-0.5, -1}, {5.0, -1},  {2.49, 2}, {0.5, 1}, {kNaN, 0},
                 {kInf, -1}, {-kInf, -1}, {1e9, -1},  {-1e9, -1}, {4.0, 4},  {4.5, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        IIRRig r(tree.bandDefinition(), 48000.0);
        r.index.set(c.index);
        r.rig.block(64);
        if (c.expected < 0)
        {
            EXPECT_EQ(r.module()->currentGenerator(), nullptr);
            EXPECT_EQ(r.module()->stageCount(), 0);
            EXPECT_TRUE(r.passesThrough());
        }
        else
        {
            EXPECT_EQ(r.module()->currentGenerator(), bandGen(c.expected));
            EXPECT_EQ(r.module()->stageCount(), 1);
            EXPECT_FALSE(r.passesThrough());
        }
    }
}

TEST_F(FilterIIR, TheShippedDefaultsRunTheFixedMagnusBBandPass)
{
    IIRRig r(tree.bandDefinition(), 48000.0, 2);
    ReferenceCascade ref[2];
    for (auto& c : ref)
        c.init(tree.find<CAudioFilterGen>("shared::audio.flt.bp2_magnusB_fixed"), 1000.0, 1.0, 1.0, 48000.0);
    int64_t position = 0;
    for (int32_t n : {256, 1, 3, 4097, 64, 511})
    {
        r.rig.block(n);
        for (int ch = 0; ch < 2; ++ch)
        {
            const std::vector<double> y = ref[ch].process(sourceBlock(ch, position, n));
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(r.rig.sink().samples(ch)[i], y[size_t(i)]) << "channel " << ch << " sample " << i;
        }
        position += n;
    }
    const CModFilterIIRModule& m = *r.module();
    EXPECT_EQ(m.currentIndex(), 4);
    EXPECT_EQ(m.stageCount(), 1);
    EXPECT_EQ(m.stageOps(0).stateSize, kBiquadStateSize);
    ASSERT_EQ(m.pointCount(), 3);
    EXPECT_EQ(m.pointNames().findValue(CString("freq"))->index, 0);
    EXPECT_EQ(m.pointNames().findValue(CString("gain"))->index, 1);
    EXPECT_EQ(m.pointNames().findValue(CString("bw"))->index, 2);
    EXPECT_GE(r.rig.instance.freeBuffers(), 0);
}

// A point change fades each stage to the new response over round(0.025 x rate) samples; a second change
// during that fade waits for it and starts as it ends.
TEST_F(FilterIIR, AFreqChangeGlidesAndTheNextOneWaitsForIt)
{
    const struct
    {
        double rate;
        int32_t length;
    } rates[] = {{44100.0, 1103}, {48000.0, 1200}, {96000.0, 2400}};
    for (const auto& rate : rates)
    {
        SCOPED_TRACE(rate.rate);
        CAudioFilterGen* gen = bandGen(4);
        IIRRig r(tree.bandDefinition(), rate.rate);
        ReferenceCascade ref;
        ref.init(gen, 1000.0, 1.0, 1.0, rate.rate);
        int64_t position = 0;
        constexpr int32_t n = 256;
        for (int b = 0; b < 3; ++b)
            expectBlock(r, ref, position, n, "before");
        EXPECT_EQ(r.stage(0).fadeLength, rate.length);
        EXPECT_EQ(r.stage(0).remaining, 0);

        r.set(r.freq, 1, 2000.0);
        ref.update(gen, 2000.0, 1.0, 1.0);
        expectBlock(r, ref, position, n, "first change");
        EXPECT_EQ(r.stage(0).remaining, rate.length - n);

        r.set(r.freq, 1, 500.0);
        ref.update(gen, 500.0, 1.0, 1.0);
        expectBlock(r, ref, position, n, "second change");
        EXPECT_EQ(r.stage(0).isQueued, 1);
        EXPECT_EQ(r.stage(0).remaining, rate.length - 2 * n);

        // The queued change starts the moment the first fade ends.
        int32_t since = 2 * n;
        while (since + n < 2 * rate.length)
        {
            expectBlock(r, ref, position, n, "fading");
            since += n;
            if (since > rate.length)
            {
                EXPECT_EQ(r.stage(0).isQueued, 0);
                EXPECT_EQ(r.stage(0).remaining, 2 * rate.length - since);
            }
        }
        for (int b = 0; b < 4; ++b)
            expectBlock(r, ref, position, n, "after");
        EXPECT_EQ(r.stage(0).remaining, 0);
        EXPECT_EQ(r.module()->generations(), 3);
    }
}

// A new sample rate lays the module out again: the design and the fade length follow the new rate, from
// cleared stages.
TEST_F(FilterIIR, ARateChangeDesignsAgainAtTheNewRate)
{
    CAudioFilterGen* gen = bandGen(4);
    IIRRig r(tree.bandDefinition(), 48000.0);
    for (int b = 0; b < 3; ++b)
        r.rig.block(256);
    r.rig.source.setChannels({{0, 0, 0}}, 96000.0);
    ReferenceCascade ref;
    ref.init(gen, 1000.0, 1.0, 1.0, 96000.0);
    int64_t position = 3 * 256;
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 256, "at 96 kHz");
    EXPECT_EQ(r.stage(0).fadeLength, 2400);
    EXPECT_EQ(r.stage(0).remaining, 0);
}

// A filter designed ahead of its first block (a spare of a terminal that never ran): the block keeps the
// design while its rate and points hold and designs anew when a point moved, and either way runs as a design
// made from scratch in the block.
TEST_F(FilterIIR, ADesignMadeAheadIsKeptWhileItsInputsHold)
{
    for (const double freq : {1000.0, 1500.0})
    {
        SCOPED_TRACE(freq);
        IIRRig r(tree.bandDefinition(), 48000.0);
        r.rig.build();
        r.rig.terminal()->designAhead(48000.0);
        ASSERT_EQ(r.rig.terminal()->spareCount(), 1);
        r.freq.set(freq);
        ReferenceCascade ref;
        ref.init(bandGen(4), freq, 1.0, 1.0, 48000.0);
        int64_t position = 0;
        for (int b = 0; b < 3; ++b)
            expectBlock(r, ref, position, 256, "designed ahead");
        EXPECT_EQ(r.rig.terminal()->modulesCreated(), 1);
        EXPECT_EQ(r.module()->aheadGenerations(), 1);
        EXPECT_EQ(r.module()->generations(), freq == 1000.0 ? 1 : 2);
    }
}

// With the audio buffer pool exhausted, a block passes its input and a retune is refused; nothing leaks and
// filtering resumes with the pool.
TEST_F(FilterIIR, AnExhaustedPoolPassesTheBlockAndRefusesTheRetune)
{
    IIRRig r(tree.bandDefinition(), 48000.0);
    for (int b = 0; b < 3; ++b)
        r.rig.block(256);
    const int64_t free = r.rig.instance.freeBuffers();
    r.set(r.freq, 1, 2000.0);
    failModuleAllocationsAfter(0); // the source's buffer only
    r.rig.block(256);
    EXPECT_TRUE(r.passesThrough());
    EXPECT_EQ(r.module()->refusedGenerations(), 1);
    EXPECT_EQ(r.module()->stageCount(), 1);
    EXPECT_EQ(r.stage(0).remaining, 0);
    failModuleAllocationsAfter(-1);
    r.rig.block(256);
    EXPECT_FALSE(r.passesThrough());
    r.set(r.freq, 1, 2500.0);
    r.rig.block(256);
    EXPECT_GT(r.stage(0).remaining, 0);
    EXPECT_GE(r.rig.instance.freeBuffers(), free);
    EXPECT_TRUE(r.rig.balancedOver(256));
}

TEST_F(FilterIIR, AFreqAboveHalfTheRateKeepsTheResponse)
{
    CAudioFilterGen* gen = bandGen(0);
    {
        SCOPED_TRACE("first generation");
        IIRRig r(tree.bandDefinition(), 48000.0);
        r.index.set(0.0);
        r.freq.set(30000.0);
        r.rig.block(128);
        EXPECT_EQ(r.module()->stageCount(), 0);
        EXPECT_TRUE(r.passesThrough());
        EXPECT_EQ(r.module()->refusedGenerations(), 1);
    }
    IIRRig r(tree.bandDefinition(), 48000.0);
    r.index.set(0.0);
    ReferenceCascade ref;
    ref.init(gen, 1000.0, 1.0, 1.0, 48000.0);
    int64_t position = 0;
    expectBlock(r, ref, position, 300, "before");
    r.set(r.freq, 1, 30000.0);
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 300, "refused");
    EXPECT_EQ(r.stage(0).remaining, 0);
    EXPECT_EQ(r.module()->refusedGenerations(), 1);
    EXPECT_EQ(r.module()->pointValue(0), 30000.0);
    // The sections kept are the ones the stage runs: a reset loads them again.
    EXPECT_DOUBLE_EQ(r.module()->filterData().section(0)->b[0], r.stage(0).current[0]);

    r.set(r.freq, 1, 2000.0);
    ref.update(gen, 2000.0, 1.0, 1.0);
    expectBlock(r, ref, position, 300, "valid again");
    EXPECT_GT(r.stage(0).remaining, 0);
}

TEST_F(FilterIIR, ResetClearsTheMemoriesAndKeepsTheCoefficients)
{
    CAudioFilterGen* gen = bandGen(4);
    IIRRig r(tree.bandDefinition(), 48000.0);
    int64_t position = 0;
    for (int b = 0; b < 3; ++b, position += 256)
        r.rig.block(256);
    r.set(r.freq, 1, 2000.0);
    r.rig.block(256); // mid-fade
    position += 256;
    ASSERT_GT(r.stage(0).remaining, 0);

    r.rig.process()->reset();
    const CDCDAWBiquadState& s = r.stage(0);
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(s.isQueued, 0);
    for (double w : s.memoryA)
        EXPECT_EQ(w, 0.0);
    ReferenceCascade ref;
    ref.init(gen, 2000.0, 1.0, 1.0, 48000.0);
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 256, "after reset");
}

TEST_F(FilterIIR, AnIndexChangeStartsTheNewDesignFromClearedStages)
{
    IIRRig r(tree.bandDefinition(), 48000.0);
    int64_t position = 0;
    for (int b = 0; b < 3; ++b, position += 200)
        r.rig.block(200);
    r.set(r.index, 0, 2.0);
    ReferenceCascade ref;
    ref.init(bandGen(2), 1000.0, 1.0, 1.0, 48000.0);
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 200, "index 2");
    EXPECT_EQ(r.stage(0).remaining, 0);

    r.set(r.index, 0, 5.0);
    r.rig.block(200);
    EXPECT_TRUE(r.passesThrough());
    EXPECT_EQ(r.module()->stageCount(), 0);
    EXPECT_EQ(r.module()->filterData().sectionCount(), 0);
}

// A serial design whose first item refuses the points returns one section where two stages run: loading it
// would leave the second stage on old coefficients. Both stages keep their response instead.
TEST_F(FilterIIR, FewerSectionsThanRunningStagesIsARefusedGeneration)
{
    CObject* serial = tree.make(tree.root, "audio:fltgen-serial", "twoBands", {});
    tree.make(serial, "audio:fltgen-serial-item", "a", {{"fltgen", "shared::audio.flt.bp2_rbj2"}});
    tree.make(serial, "audio:fltgen-serial-item", "b",
              {{"fltgen", "shared::audio.flt.bp2_magnusB"}, {"adjust", "0.25"}});
    ASSERT_EQ(takeErrText(serial->initChilds()), "");
    CObject* array = tree.make(tree.root, "audio:fltgen-array", "twoBandArray", {});
    tree.make(array, "audio:fltgen-array-item", "i0", {{"index", "0"}, {"fltgen", "shared::twoBands"}});
    ASSERT_EQ(takeErrText(array->initChilds()), "");
    auto* gen = dynamic_cast<CAudioFilterGen*>(serial);

    IIRRig r(tree.definition("shared::twoBandArray", {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}}),
             48000.0);
    r.index.set(0.0);
    r.freq.set(8000.0);
    ReferenceCascade ref;
    ref.init(gen, 8000.0, 1.0, 1.0, 48000.0);
    ASSERT_EQ(ref.sections(), 2u);
    int64_t position = 0;
    expectBlock(r, ref, position, 256, "two sections");
    ASSERT_EQ(r.module()->stageCount(), 2);

    r.set(r.freq, 1, 30000.0); // item a refuses, item b designs at 7500 Hz
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 256, "refused");
    EXPECT_EQ(r.module()->stageCount(), 2);
    EXPECT_EQ(r.module()->filterData().sectionCount(), 2);
    EXPECT_EQ(r.module()->refusedGenerations(), 1);
    EXPECT_EQ(r.stage(0).remaining, 0);
    EXPECT_EQ(r.stage(1).remaining, 0);

    r.set(r.freq, 1, 9000.0);
    ref.update(gen, 9000.0, 1.0, 1.0);
    for (int b = 0; b < 6; ++b)
        expectBlock(r, ref, position, 256, "both retuned");
}

// A serial design whose first item refused at the first generation ran its second item's band-pass section
// in stage 0 on the band-pass kernel; when both items design, stage 0 gets the first item's section, whose
// numerator that kernel cannot compute. The stage starts over on the section's kernel.
TEST_F(FilterIIR, AStageWhoseKernelDoesNotFitItsNewSectionStartsOver)
{
    CObject* serial = tree.make(tree.root, "audio:fltgen-serial", "commonThenBand", {});
    tree.make(serial, "audio:fltgen-serial-item", "a", {{"fltgen", "shared::audio.flt.bp2_magnusB"}});
    tree.make(serial, "audio:fltgen-serial-item", "b",
              {{"fltgen", "shared::audio.flt.bp2_rbj2"}, {"adjust", "0.25"}});
    ASSERT_EQ(takeErrText(serial->initChilds()), "");
    CObject* array = tree.make(tree.root, "audio:fltgen-array", "commonThenBandArray", {});
    tree.make(array, "audio:fltgen-array-item", "i0", {{"index", "0"}, {"fltgen", "shared::commonThenBand"}});
    ASSERT_EQ(takeErrText(array->initChilds()), "");
    auto* gen = dynamic_cast<CAudioFilterGen*>(serial);

    IIRRig r(
        tree.definition("shared::commonThenBandArray", {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}}),
        48000.0);
    r.index.set(0.0);
    r.freq.set(30000.0); // item a refuses, item b designs at 7500 Hz
    r.rig.block(256);
    ASSERT_EQ(r.module()->stageCount(), 1);
    EXPECT_EQ(r.module()->stageOps(0).process, &kOpFltBiqBandPass);

    r.set(r.freq, 1, 8000.0);
    ReferenceCascade ref;
    ref.init(gen, 8000.0, 1.0, 1.0, 48000.0);
    ASSERT_EQ(ref.sections(), 2u);
    int64_t position = 256;
    for (int b = 0; b < 3; ++b)
        expectBlock(r, ref, position, 256, "both items");
    EXPECT_EQ(r.module()->stageOps(0).process, &kOpFltBiqCommon);
}

TEST_F(FilterIIR, ASectionWithoutAnOperationDropsTheCascade)
{
    CObject* noop = tree.make(tree.root, "test:fltgen-noop", "noop", {});
    CObject* array = tree.make(tree.root, "audio:fltgen-array", "mixedArray", {});
    tree.make(array, "audio:fltgen-array-item", "i0",
              {{"index", "0"}, {"fltgen", "shared::audio.flt.bp2_magnusB"}});
    tree.make(array, "audio:fltgen-array-item", "i1", {{"index", "1"}, {"fltgen", "shared::noop"}});
    ASSERT_EQ(takeErrText(array->initChilds()), "");
    ASSERT_NE(noop, nullptr);

    IIRRig r(tree.definition("shared::mixedArray", {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}}),
             48000.0);
    r.index.set(0.0);
    r.rig.block(128);
    EXPECT_EQ(r.module()->stageCount(), 1);
    r.set(r.index, 0, 1.0);
    r.rig.block(128);
    EXPECT_EQ(r.module()->stageCount(), 0);
    EXPECT_TRUE(r.passesThrough());
    r.set(r.index, 0, 0.0);
    r.rig.block(128);
    EXPECT_EQ(r.module()->stageCount(), 1);
    EXPECT_FALSE(r.passesThrough());
}

TEST_F(FilterIIR, WithoutAGeneratorArrayTheConsoleLineComesOnceAndAudioPasses)
{
    struct Case
    {
        const char* genArray;
        const char* processName;
        bool errorLines; // the failed lookup's record comes first
        const char* line;
    } cases[] = {
        {nullptr, "", false, "The 'gen-array' '' not found."},
        {nullptr, "modCorr.lp", false, "The 'gen-array' '' not found. // modCorr.lp"},
        {"shared::audio.fltarray.nothing", "", true,
         "The 'gen-array' 'shared::audio.fltarray.nothing' not found."},
        {"shared::audio.flt.bp2_rbj2", "band", true,
         "The 'gen-array' 'shared::audio.flt.bp2_rbj2' not found. // band"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        ConsoleCapture console;
        IIRRig r(tree.definition(c.genArray, {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}}), 48000.0, 1,
                 c.processName);
        for (int b = 0; b < 4; ++b)
        {
            r.set(r.freq, 1, 1000.0 + b);
            r.rig.block(64);
            EXPECT_TRUE(r.passesThrough());
        }
        r.rig.process()->reset();
        r.rig.block(64);
        const std::vector<std::string>& lines = console.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.line)), 1);
        if (c.errorLines)
        {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_NE(lines.front().find("gen-array"), std::string::npos) << lines.front();
        }
        else
            EXPECT_EQ(lines.size(), 1u);
    }
}

TEST_F(FilterIIR, PointsAreTheDefinitionsOtherAllocationsInIndexOrder)
{
    ConsoleCapture console;
    // Child order differs from index order; "count", "index" and "points" are no points.
    IIRRig r(
        tree.definition("shared::audio.fltarray.bandpass",
                        {{"bw", 5}, {"count", 1}, {"freq", 2}, {"points", 4}, {"index", 0}, {"gain", 3}}),
        48000.0);
    r.rig.block(32);

    CModFilterIIRModule& m = *r.module();
    ASSERT_EQ(m.pointCount(), 3);
    EXPECT_EQ(m.pointNames().findValue(CString("freq"))->index, 0);
    EXPECT_EQ(m.pointNames().findValue(CString("gain"))->index, 1);
    EXPECT_EQ(m.pointNames().findValue(CString("bw"))->index, 2);
    EXPECT_EQ(m.pointNames().findValue(CString("count")), nullptr);
    uint8_t* pointsFlag = m.updateFlagPtr(2);
    ASSERT_NE(pointsFlag, nullptr);
    EXPECT_EQ(m.updateFlagPtr(3), pointsFlag);
    EXPECT_EQ(m.updateFlagPtr(5), pointsFlag);
    EXPECT_NE(m.updateFlagPtr(0), pointsFlag);
    EXPECT_EQ(m.updateFlagPtr(1), nullptr);
    EXPECT_EQ(m.updateFlagPtr(4), nullptr);
    EXPECT_EQ(m.stageCount(), 1);
    EXPECT_TRUE(console.lines().empty());

    // A point whose parameter has no values: no generation, the input passes.
    IIRRig r2(tree.definition("shared::audio.fltarray.bandpass", {{"index", 0}, {"freq", 1}, {"q", 7}}),
              48000.0, 1, "band");
    r2.other.clear();
    r2.rig.block(32);
    EXPECT_EQ(r2.module()->stageCount(), 0);
    EXPECT_TRUE(r2.passesThrough());
}

// A module whose channel vanished waits as a spare; taken again, it designs from cleared stages and keeps
// the bindings and the console silence of its first init.
TEST_F(FilterIIR, ASpareTakenAgainStartsCleanAndBindsNothingTwice)
{
    ConsoleCapture console;
    IIRRig r(tree.definition(nullptr, {{"index", 0}, {"freq", 1}, {"gain", 2}, {"bw", 3}}), 48000.0, 2);
    r.rig.block(64);
    r.rig.source.setChannels({{0, 0, 0}}, 48000.0);
    r.rig.block(64);
    EXPECT_EQ(r.rig.terminal()->spareCount(), 1);
    r.rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000.0);
    r.rig.block(64);
    EXPECT_EQ(r.rig.terminal()->modulesCreated(), 2);
    EXPECT_EQ(console.lines().size(), 2u); // one line per module made, none for the spare taken again

    IIRRig band(tree.bandDefinition(), 48000.0, 2);
    band.rig.block(256);
    band.rig.source.setChannels({{0, 0, 0}}, 48000.0);
    band.rig.block(256);
    band.rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000.0);
    ReferenceCascade ref;
    ref.init(bandGen(4), 1000.0, 1.0, 1.0, 48000.0);
    band.rig.block(256);
    const std::vector<double> y = ref.process(sourceBlock(1, 512, 256));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(band.rig.sink().samples(1)[i], y[size_t(i)]) << i;
    EXPECT_EQ(band.module(1)->pointCount(), 3);
}

// In whole mode the module filters its first channel and passes the others by reference.
TEST_F(FilterIIR, WholeModeFiltersTheFirstChannelOnly)
{
    IIRRig r(tree.bandDefinition(), 48000.0, 2, "", true);
    r.rig.block(128);
    EXPECT_NE(r.rig.sink().received[0], r.rig.source.published[0]);
    EXPECT_EQ(r.rig.sink().received[1], r.rig.source.published[1]);
    EXPECT_TRUE(r.rig.balancedOver(128));
}

TEST_F(FilterIIR, NothingHappensUntilEveryPointHasValues)
{
    IIRRig r(tree.bandDefinition(), 48000.0);
    r.bw.clear();
    r.rig.block(64);
    EXPECT_TRUE(r.passesThrough());
    EXPECT_EQ(r.module()->generations(), 0);
    r.bw.set(1.0);
    r.rig.block(64);
    EXPECT_FALSE(r.passesThrough());
    EXPECT_EQ(r.module()->stageCount(), 1);
}

// Hostile values: each parameter in turn, then all of them, at every generator; the output stays finite,
// bounded and free of subnormals, and the stages' memories stay finite.
TEST_F(FilterIIR, HostileValuesLeaveTheOutputClean)
{
    const double hostile[] = {kNaN, kInf, -kInf, 0.0, -1.0, -1e9, 1e9};
    for (int start = 0; start <= 4; ++start)
        for (int which = 0; which <= 4; ++which)
            for (double v : hostile)
            {
                SCOPED_TRACE(testing::Message() << "index " << start << " param " << which << " = " << v);
                IIRRig r(tree.bandDefinition(), 48000.0, 2);
                r.index.set(start);
                TestParam* storages[] = {&r.index, &r.freq, &r.gain, &r.bw};
                double peak = 0.0;
                auto run = [&](int blocks)
                {
                    for (int b = 0; b < blocks; ++b)
                    {
                        r.rig.block(512);
                        for (int ch = 0; ch < 2; ++ch)
                            for (int i = 0; i < 512; ++i)
                                peak = std::max(peak, std::fabs(r.rig.sink().samples(ch)[i]));
                    }
                };
                run(2);
                for (int p = 0; p < 4; ++p)
                    if (which == p || which == 4)
                        r.set(*storages[p], p, v);
                run(8);
                r.set(r.index, 0, start);
                r.set(r.freq, 1, 1000.0);
                r.set(r.gain, 2, 1.0);
                r.set(r.bw, 3, 1.0);
                run(2);
                EXPECT_EQ(r.rig.sink().nonFinite, 0);
                EXPECT_EQ(r.rig.sink().subnormals, 0);
                EXPECT_LT(peak, 1e3);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < r.module(ch)->stageCount(); ++i)
                        for (double w : r.stage(i, ch).memoryA)
                            EXPECT_TRUE(std::isfinite(w));
                EXPECT_GE(r.rig.instance.freeBuffers(), 0);
            }
}

// Each shipped design rings out an impulse into silence without leaving subnormal numbers in the output.
TEST_F(FilterIIR, AnImpulseThenTenSecondsOfSilence)
{
    for (int index = 0; index <= 4; ++index)
    {
        SCOPED_TRACE(index);
        IIRRig r(tree.bandDefinition(), 48000.0);
        r.index.set(index);
        r.rig.source.signal = [](int32_t, int64_t i) { return i == 0 ? 1.0 : 0.0; };
        for (int64_t done = 0; done < 480000; done += 4096)
            r.rig.block(4096);
        EXPECT_EQ(r.module()->stageCount(), 1);
        EXPECT_EQ(r.rig.sink().subnormals, 0);
        EXPECT_EQ(r.rig.sink().nonFinite, 0);
        EXPECT_EQ(r.rig.sink().samples(0)[4095], 0.0);
    }
}

} // namespace
} // namespace zek::test
