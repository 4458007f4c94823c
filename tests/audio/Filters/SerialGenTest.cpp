// The serial generator: reshaped points, several items in series, the shipped fixed Magnus band-pass, and
// the data mistakes it refuses.
#include "FilterTestSupport.h"

#include "CAudioFilterGenArray.h"
#include "CAudioFilterMagnusGen.h"
#include "CAudioFilterSerialGen.h"

namespace zek::test
{
namespace
{

// Runs serial generators from a test data tree and checks which points reach each item and which
// sections come out. Many of the items use a recording generator, whose calls() list is shared by
// the whole program: SetUp() empties it, and a test that compares it repeatedly has to empty it
// again each time. Other tests build a generator and an item by hand, in the order add, set
// attributes, init(), to provoke errors, and release them themselves. The last fixture works on
// the shipped data and compares two of its band-pass generators coefficient by coefficient.
class Serial : public SharedTreeFixture
{
protected:
    Serial() : SharedTreeFixture(ZEK_FILTER_TEST_DATA) {}
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        CRecordingGen::calls().clear();
    }
    CAudioFilterSerialGen* serial(const char* name)
    {
        return find<CAudioFilterSerialGen>((std::string("shared::serial.") + name).c_str());
    }
};

TEST_F(Serial, ItemsSeeTheirAdjustedPoints)
{
    struct Case
    {
        const char* generator;
        std::vector<std::vector<double>> seen; // per item call
    };
    // The points are frequency, gain and bandwidth, all given as 1000, 1, 1, so each difference in
    // a row is the work of that generator's adjustment. An empty row list means that no item ran
    // at all.
    const Case cases[] = {
        {"adjust", {{1000.0, 1.0, 0.924825}}},
        {"single", {{2000.0, 1.0, 1.0}}},      // one number scales only the first point
        {"empty-piece", {{1000.0, 0.5, 1.0}}}, // the empty piece is dropped
        {"not-numbers", {{1000.0, 1.0, 3.0}}}, // "x" and "2a" count as 1
        {"pow", {{1000000.0, 3.0, 1.0}}},      // squared, then the factor; exponent 1.0 changes nothing
        {"two-items", {{1000.0, 1.0, 1.0}, {500.0, 1.0, 1.0}}},
        {"no-items", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.generator);
        // The whole list is compared below, so calls left from the case before would fail this
        // one.
        CRecordingGen::calls().clear();
        CAudioFilterSerialGen* gen = serial(c.generator);
        ASSERT_NE(gen, nullptr);
        PointSet p = biquadPoints(1000.0, 1.0, 1.0);
        CAudioFilterData out;
        gen->generate(out, p.points(), nullptr, 48000.0);
        EXPECT_EQ(CRecordingGen::calls(), c.seen);
        // The items' generator appends one section per call, so the count of sections equals the
        // count of calls.
        EXPECT_EQ(out.sectionCount(), int(c.seen.size()));
    }
}

TEST_F(Serial, MoreThanEightPointsUseAPoolBlock)
{
    PointSet p;
    for (int i = 0; i < 12; ++i)
    {
        char name[8];
        std::snprintf(name, sizeof name, "p%d", i); // not string concatenation: g++ 12 warns falsely on it
        p.add(name, 1000.0 + i);
    }
    CAudioFilterData out;
    serial("adjust")->generate(out, p.points(), nullptr, 48000.0);
    // Has to stop the test on failure, because the next line indexes the list.
    ASSERT_EQ(CRecordingGen::calls().size(), 1u);
    const std::vector<double>& seen = CRecordingGen::calls()[0];
    ASSERT_EQ(seen.size(), 12u);
    // Only the third point has a factor other than 1. The product is computed as in the generator,
    // so it must match to the last bit.
    EXPECT_EQ(seen[2], 1002.0 * 0.924825);
    // The last point arrives unchanged, which shows that the points past the eighth are passed on
    // as well.
    EXPECT_EQ(seen[11], 1011.0);
}

TEST_F(Serial, TwoBandPassItemsMakeAFourthOrderCascade)
{
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData out;
    serial("fourth-order")->generate(out, p.points(), nullptr, 48000.0);
    ASSERT_EQ(out.sectionCount(), 2);
    // In item order: the RBJ band-pass (b1 exactly 0), then the Magnus one.
    EXPECT_EQ(out.section(0)->b[1], 0.0);
    // A b1 that is not zero tells the Magnus section from the RBJ one, so a swapped order would
    // fail here.
    EXPECT_NE(out.section(1)->b[1], 0.0);
    EXPECT_NEAR(cascadeMagnitude(out, 1000.0, 48000.0), 1.0, 1e-3);
    // Twice the slope of one section far from the band.
    const double one =
        magnitude(*out.section(0), 100.0, 48000.0) * magnitude(*out.section(1), 100.0, 48000.0);
    // A cascade multiplies the magnitudes of its sections.
    EXPECT_EQ(cascadeMagnitude(out, 100.0, 48000.0), one);
    // For a product under 0.01 the two sections must pass less than 0.1 on (geometric) average.
    EXPECT_LT(one, 0.01);
}

TEST_F(Serial, AnItemThatDesignsNothingLeavesTheOthers)
{
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData out;
    serial("partly")->generate(out, p.points(), nullptr, 48000.0); // 100 kHz: nothing from the first item
    // 100 kHz lies above half the rate, 24 kHz. The item refuses it without ending the run, and
    // the one section comes from the other item.
    EXPECT_EQ(out.sectionCount(), 1);
}

TEST_F(Serial, NestedSerialGeneratorsRunTheirItems)
{
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData out;
    serial("nested")->generate(out, p.points(), nullptr, 48000.0);
    EXPECT_EQ(out.sectionCount(), 2);
}

// A serial generator reachable from its own items would recurse on the audio thread for ever.
TEST_F(Serial, ALoopThroughItemsIsRefused)
{
    CObject* gen = nullptr;
    ASSERT_EQ(takeErrText(shared->addChild(gen, "audio:fltgen-serial", "loop", false)), "");
    CObject* item = nullptr;
    ASSERT_EQ(takeErrText(gen->addChild(item, "audio:fltgen-serial-item", "self", false)), "");
    // The path leads from the item up to its parent, the generator itself, which closes the loop.
    ASSERT_EQ(takeErrText(item->setAttrFromText("fltgen", "^", true)), "");
    ASSERT_EQ(takeErrText(gen->init()), "");
    ASSERT_EQ(takeErrText(item->init()), "");
    // Both init() calls pass, since neither object alone shows the loop; it is found only when the
    // generator initialises its children.
    const std::string text = takeErrText(gen->initChilds());
    EXPECT_NE(text.find("runs itself through its items"), std::string::npos) << text;
    auto* serialGen = dynamic_cast<CAudioFilterSerialGen*>(gen);
    ASSERT_NE(serialGen, nullptr);
    // The refused generator keeps no items, so generate() below returns at once with nothing
    // appended instead of recursing.
    EXPECT_EQ(serialGen->itemCount(), 0);
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData out;
    serialGen->generate(out, p.points(), nullptr, 48000.0);
    EXPECT_EQ(out.sectionCount(), 0);
    gen->release();
}

TEST_F(Serial, ItemErrorsNameTheCause)
{
    // A null path leaves "fltgen" unset, which is the case of the empty name.
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "Object name attribute 'fltgen' cannot be empty at"},
        {"shared::gens.none", "refers to a non-existent object"},
        {"shared::gens.plain", "of incompatible type"},
    };
    for (const auto& [fltgen, expected] : cases)
    {
        CObject* gen = nullptr;
        ASSERT_EQ(takeErrText(shared->addChild(gen, "audio:fltgen-serial", "bad", false)), "");
        CObject* item = nullptr;
        ASSERT_EQ(takeErrText(gen->addChild(item, "audio:fltgen-serial-item", "item", false)), "");
        if (fltgen)
        {
            ASSERT_EQ(takeErrText(item->setAttrFromText("fltgen", fltgen, true)), "");
        }
        // A valid list of two factors, so a factorCount() of 0 below can only mean that init()
        // gave up before reading it.
        ASSERT_EQ(takeErrText(item->setAttrFromText("adjust", "2,3", true)), "");
        const std::string text = takeErrText(item->init());
        EXPECT_NE(text.find(expected), std::string::npos) << text;
        EXPECT_NE(text.find("Sources/Audio/Filters/CAudioFilterSerialGen( 13 )"), std::string::npos) << text;
        auto* serialItem = dynamic_cast<CAudioFilterSerialGenItem*>(item);
        ASSERT_NE(serialItem, nullptr);
        EXPECT_EQ(serialItem->factorCount(), 0); // not read after the failure
        gen->release();
    }
}

// Uses the shipped data set instead of the test tree, and needs no recorded calls.
class ShippedSerial : public SharedTreeFixture
{
protected:
    ShippedSerial() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}
};

TEST_F(ShippedSerial, FixedMagnusBIsMagnusBWithANarrowerBand)
{
    auto* bandpass = find<CAudioFilterGenArray>("shared::audio.fltarray.bandpass");
    ASSERT_NE(bandpass, nullptr);
    // The positions in the shipped array are part of the test: reordering its entries would
    // compare other generators.
    CAudioFilterGen* fixed = bandpass->getGenerator(4);
    CAudioFilterGen* plain = bandpass->getGenerator(3);
    ASSERT_TRUE(fixed && plain);
    for (double f : {100.0, 1000.0, 8000.0})
    {
        for (double bw : {0.3, 1.0, 2.5})
        {
            PointSet p = biquadPoints(f, 1.0, bw);
            // The narrowing is done by hand here, for instance 2.5 to 2.3120625, and must give
            // what the fixed generator does inside.
            PointSet narrowed = biquadPoints(f, 1.0, bw * 0.924825);
            CAudioFilterData a;
            CAudioFilterData b;
            fixed->generate(a, p.points(), nullptr, 48000.0);
            plain->generate(b, narrowed.points(), nullptr, 48000.0);
            ASSERT_EQ(a.sectionCount(), 1);
            ASSERT_EQ(b.sectionCount(), 1);
            // Both paths end in the same design with the same three inputs, so the coefficients
            // must be identical, not just close.
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(a.section(0)->b[i], b.section(0)->b[i]);
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(a.section(0)->a[i], b.section(0)->a[i]);
        }
    }
    // Its band edges come close to 1/sqrt(2).
    PointSet p = biquadPoints(1000.0, 1.0, 1.0);
    CAudioFilterData d;
    fixed->generate(d, p.points(), nullptr, 48000.0);
    // The lower edge of a one-octave band around 1000 Hz is 707.1 Hz, where an ideal band-pass
    // would give 0.7071.
    EXPECT_NEAR(cascadeMagnitude(d, 1000.0 / std::sqrt(2.0), 48000.0), 0.713, 0.001);
}

} // namespace
} // namespace zek::test
