// The biquad operations of the filter workspace: the plain filter, the fade on a change, the queue, and the
// guards against poisoned memories and subnormal numbers.
#include "BiquadTestSupport.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace zek::test
{
namespace
{

// Runs the stage over x in uneven blocks, starting at block pattern offset k0.
std::vector<double> run(Stage& stage, std::vector<double> x, size_t k0 = 0)
{
    // Filled with a number outside the input range of -1 to 1, so a sample the kernel failed to
    // write stands out in the comparison.
    std::vector<double> y(x.size(), -7.0);
    size_t done = 0;
    for (size_t k = k0; done < x.size(); ++k)
    {
        // The last block is cut to the samples that remain. The pattern 1, 7, 64, 333, 2, 1024, 5
        // mixes odd, tiny and large blocks, so state must carry over correctly between calls.
        const int n = int(std::min<size_t>(size_t(blockAt(k)), x.size() - done));
        stage.process(y.data() + done, x.data() + done, n);
        done += size_t(n);
    }
    return y;
}

TEST(Biquad, InitThenProcessIsAPlainDirectFormTwo)
{
    CDCDAWContext context;
    for (Shape shape : kShapes)
    {
        SCOPED_TRACE(int(shape));
        const std::vector<double> c = designFor(shape, 1500.0);
        Stage stage(&context, shape);
        stage.init(c, 48000.0);
        // The block pattern adds up to 1436 samples, so 6000 samples run through it more than four
        // times.
        const std::vector<double> x = randomSignal(6000, 1);
        const std::vector<double> y = run(stage, x);
        DirectForm2 ref(shape, c);
        DirectForm2 common(Shape::Common, c); // the same filter with its whole numerator
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double r = ref.step(x[i]);
            // The reference uses the numerator form of the shape, for a low-pass c0 * (w + 2 * w1
            // + w2), in the kernel's order of operations, so the results match bit for bit. The
            // full numerator rounds differently and can only be close.
            ASSERT_EQ(y[i], r) << i;
            ASSERT_NEAR(common.step(x[i]), r, 1e-12) << i;
        }
    }
}

TEST(Biquad, ProcessingInPlaceGivesTheSameOutput)
{
    CDCDAWContext context;
    const std::vector<double> c = designFor(Shape::Notch, 900.0);
    Stage a(&context, Shape::Notch), b(&context, Shape::Notch);
    a.init(c, 48000.0);
    b.init(c, 48000.0);
    std::vector<double> x = randomSignal(2000, 2);
    // Must run before the in-place call, which overwrites x. This stage gets uneven blocks and the
    // other a single block of 2000, so equality also shows that the block division does not
    // matter.
    const std::vector<double> y = run(a, x);
    b.process(x.data(), x.data(), int(x.size()));
    EXPECT_EQ(x, y);
}

TEST(Biquad, AnUpdateFadesFromTheOldFilterToTheNewOne)
{
    CDCDAWContext context;
    for (Shape shape : kShapes)
    {
        SCOPED_TRACE(int(shape));
        const std::vector<double> c1 = designFor(shape, 800.0), c2 = designFor(shape, 5000.0, 2.0);
        Stage stage(&context, shape);
        stage.init(c1, 48000.0);
        FadeModel model(shape, c1, 48000.0);
        // Follows the stage through the warm-up, so that its memories are those of the old filter
        // at the moment of the update.
        DirectForm2 old(shape, c1);
        const std::vector<double> warm = randomSignal(500, 3);
        const std::vector<double> yw = run(stage, warm);
        for (size_t i = 0; i < warm.size(); ++i)
        {
            ASSERT_EQ(yw[i], model.step(warm[i]));
            old.step(warm[i]);
        }

        stage.update(c2);
        model.update(c2);
        const int L = stage.s().fadeLength;
        // 48000 * 0.025 = 1200 samples.
        ASSERT_EQ(L, 1200);
        // Exactly L samples: the fade, bit for bit as modelled, starting on the old response.
        const std::vector<double> x = randomSignal(size_t(L), 4);
        const std::vector<double> y = run(stage, x, 3);
        // The weight starts at 0.5, which gives the old filter 0.5 + 0.5 = 1 and the new one 0.5 -
        // 0.5 = 0, so the first sample is the pure old response.
        EXPECT_EQ(y[0], old.step(x[0]));
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], model.step(x[i])) << i;
        EXPECT_EQ(stage.s().remaining, 0);

        // From sample L on: the new filter running on memory A.
        DirectForm2 next(shape, c2);
        // The memories have to be read before the next run moves them on. During the fade the new
        // filter ran on memory A, so it goes on from there without a jump.
        next.w1 = stage.s().memoryA[0];
        next.w2 = stage.s().memoryA[1];
        const std::vector<double> after = randomSignal(3000, 5);
        const std::vector<double> ya = run(stage, after, 1);
        for (size_t i = 0; i < after.size(); ++i)
        {
            ASSERT_EQ(ya[i], next.step(after[i])) << i;
            ASSERT_EQ(ya[i], model.step(after[i])) << i;
        }
    }
}

TEST(Biquad, AChangeDuringAFadeWaitsAndTheLastOneWins)
{
    CDCDAWContext context;
    const Shape shape = Shape::Common;
    const std::vector<double> c1 = designFor(shape, 300.0), c2 = designFor(shape, 3000.0),
                              c3 = designFor(shape, 7000.0), c4 = designFor(shape, 11000.0, 3.0);
    Stage stage(&context, shape);
    stage.init(c1, 48000.0);
    FadeModel model(shape, c1, 48000.0);
    std::vector<double> x = randomSignal(100, 6);
    std::vector<double> y = run(stage, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], model.step(x[i]));

    stage.update(c2); // starts the fade
    model.update(c2);
    x = randomSignal(100, 7);
    y = run(stage, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], model.step(x[i]));
    stage.update(c3); // queued
    stage.update(c4); // replaces c3 in the queue
    model.update(c3);
    model.update(c4);
    EXPECT_EQ(stage.s().isQueued, 1);
    EXPECT_EQ(stage.s().queued[0], c4[0]);
    // The state keeps a1 and a2 negated, so that the recursion can add its terms; hence the minus
    // sign.
    EXPECT_EQ(stage.s().queued[4], -c4[4]);
    // The running fade still heads for c2: a queued set does not disturb it.
    EXPECT_EQ(stage.s().target[0], c2[0]);

    // The rest of the first fade: then the queued set starts its own at once, from memory A.
    x = randomSignal(1100, 8);
    y = run(stage, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], model.step(x[i])) << i;
    // 100 + 1100 samples complete the first fade exactly, so the second one has been set up but
    // has not used a sample yet.
    EXPECT_EQ(stage.s().remaining, 1200);
    EXPECT_EQ(stage.s().isQueued, 0);
    EXPECT_EQ(stage.s().current[0], c2[0]);
    EXPECT_EQ(stage.s().target[0], c4[0]);
    // Both filters of the new fade start from the same past: the one that was fading in becomes
    // the old one and hands its memory to B.
    EXPECT_EQ(stage.s().memoryB[0], stage.s().memoryA[0]);
    EXPECT_EQ(stage.s().memoryB[1], stage.s().memoryA[1]);
    EXPECT_EQ(stage.s().fade, 0.5);

    // Covers the 1200 samples of the second fade and 1300 of plain filtering after it.
    x = randomSignal(2500, 9);
    y = run(stage, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], model.step(x[i])) << i;
    EXPECT_EQ(stage.s().current[0], c4[0]);
    EXPECT_EQ(stage.s().remaining, 0);
}

TEST(Biquad, ZeroSamplesChangeNothing)
{
    CDCDAWContext context;
    Stage stage(&context, Shape::LowPass);
    stage.init(designFor(Shape::LowPass, 1000.0), 48000.0);
    std::vector<double> x = randomSignal(50, 10), y(50);
    stage.process(y.data(), x.data(), 50);
    stage.update(designFor(Shape::LowPass, 2000.0));
    stage.process(y.data(), x.data(), 10); // inside the fade
    double before[28];
    // The copy is taken ten samples into a fade, while memories, weights and countdown are all
    // moving, so an unwanted step would change it.
    std::memcpy(before, stage.state, sizeof before);
    std::vector<double> out(4, 3.0);
    // Negative counts must behave like zero: neither the state nor the output buffer may be
    // touched.
    for (int n : {0, -1, -100000})
        stage.process(out.data(), x.data(), n);
    EXPECT_EQ(std::memcmp(before, stage.state, sizeof before), 0);
    EXPECT_EQ(out, std::vector<double>(4, 3.0));
}

TEST(Biquad, TheFadeLastsTwentyFiveMilliseconds)
{
    CDCDAWContext context;
    // The length is floor(rate * 0.025 + 0.5): 44100 gives 1102.5, rounded up to 1103, and 20
    // gives 0.5, rounded up to 1. An infinite rate is limited to the largest 32-bit integer.
    const std::pair<double, int> cases[] = {
        {44100.0, 1103},
        {48000.0, 1200},
        {96000.0, 2400},
        {192000.0, 4800},
        {20.0, 1},
        // Rates no host should send still give a fade of at least one sample.
        {0.0, 1},
        {-48000.0, 1},
        {NAN, 1},
        {INFINITY, INT32_MAX},
    };
    for (const auto& [rate, length] : cases)
    {
        Stage stage(&context, Shape::Common);
        stage.init(designFor(Shape::Common, 1000.0), rate);
        EXPECT_EQ(stage.s().fadeLength, length) << rate;
    }
    // A one-sample fade: old response on the first sample, new one from the second.
    Stage stage(&context, Shape::Common);
    // A rate of zero gives the shortest fade, one sample, so the ten samples below hold the whole
    // fade and nine plain samples.
    stage.init(designFor(Shape::Common, 1000.0), 0.0);
    stage.update(designFor(Shape::Common, 2000.0));
    std::vector<double> x = randomSignal(10, 11), y(10);
    stage.process(y.data(), x.data(), 10);
    EXPECT_EQ(stage.s().remaining, 0);
    for (double v : y)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(Biquad, ANonFiniteInputSampleDoesNotSilenceTheStageForGood)
{
    CDCDAWContext context;
    for (double bad : {NAN, INFINITY, -INFINITY})
    {
        for (bool fading : {false, true})
        {
            SCOPED_TRACE(std::to_string(bad) + (fading ? " fading" : ""));
            const std::vector<double> c = designFor(Shape::BandPass, 2000.0);
            Stage stage(&context, Shape::BandPass);
            stage.init(c, 48000.0);
            // Without an update only memory A is in use; a fade brings memory B into play, and
            // both must recover.
            if (fading)
                stage.update(designFor(Shape::BandPass, 3000.0));
            std::vector<double> x = randomSignal(64, 12), y(64);
            x[10] = bad;
            stage.process(y.data(), x.data(), 64);
            // The filter feeds its memories back into the next sample, so one NaN left there would
            // spoil all later output. By the end of the block that held the bad sample they must
            // be zero.
            EXPECT_EQ(stage.s().memoryA[0], 0.0);
            EXPECT_EQ(stage.s().memoryA[1], 0.0);
            EXPECT_EQ(stage.s().memoryB[0], 0.0);
            EXPECT_EQ(stage.s().memoryB[1], 0.0);
            // The next block starts from silence: finite output.
            x = randomSignal(3000, 13);
            y.assign(3000, 0.0);
            // Longer than a 1200-sample fade, so in the fading case the output is checked through
            // the rest of the fade and after it.
            stage.process(y.data(), x.data(), 3000);
            for (double v : y)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
}

TEST(Biquad, AnImpulseThenTenSecondsOfSilenceGivesNoSubnormal)
{
    CDCDAWContext context;
    // Read before any stage runs, for the comparison at the end: a kernel may change this register
    // for its own work but must put it back.
    const unsigned csr = _mm_getcsr();
    for (Shape shape : kShapes)
    {
        for (double f : {30.0, 1000.0, 15000.0})
        {
            SCOPED_TRACE(std::to_string(int(shape)) + " at " + std::to_string(f));
            Stage stage(&context, shape);
            stage.init(designFor(shape, f, 5.0), 48000.0);
            std::vector<double> x(512, 0.0), y(512);
            x[0] = 1.0;
            int subnormals = 0;
            // 480000 / 512 gives 937 whole blocks, just under ten seconds.
            for (int block = 0; block < 48000 * 10 / 512; ++block)
            {
                if (block == 40)
                    stage.update(designFor(shape, f * 1.1, 5.0)); // a fade inside the decay
                stage.process(y.data(), x.data(), 512);
                // The impulse belongs to the first block alone; from here on the input is silence.
                x[0] = 0.0;
                for (double v : y)
                    subnormals += std::fpclassify(v) == FP_SUBNORMAL;
                // The memories are checked as well as the output, since a subnormal there would
                // slow the following samples even if the output looked normal.
                for (double v :
                     {stage.s().memoryA[0], stage.s().memoryA[1], stage.s().memoryB[0], stage.s().memoryB[1]})
                    subnormals += std::fpclassify(v) == FP_SUBNORMAL;
            }
            EXPECT_EQ(subnormals, 0);
            // At 30 Hz with a Q of 5 the ringing has a time constant of about 0.05 s, so ten
            // seconds are roughly 200 of them. Around 708 are needed to fall below 1e-308, so that
            // case has not reached zero by the end; 1000 Hz gets there well within the time.
            if (f >= 1000.0)
            {
                EXPECT_EQ(stage.s().memoryA[0], 0.0); // decayed through the subnormal range to zero
            }
        }
    }
    EXPECT_EQ(_mm_getcsr(), csr); // the caller's floating-point mode is restored
}

} // namespace
} // namespace zek::test
