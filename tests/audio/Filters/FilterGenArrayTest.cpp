// Generator arrays: slots by item index, lookups, the errors of items, and the shipped arrays.
#include "FilterTestSupport.h"

#include "CAudioFilterFIRHilbGen.h"
#include "CAudioFilterGenArray.h"
#include "CAudioFilterMagnusGen.h"
#include "CAudioFilterRBJGen.h"
#include "CAudioFilterSerialGen.h"

namespace zek::test
{
namespace
{

// Loads a small data set made for these tests and checks how a generator array maps item indexes
// to slots, then how a single item reports a bad parent or a bad generator name. Expected
// generators are found by path and compared by pointer, so a slot must hold the very object of the
// tree and not an equal one. Further tests feed generators incomplete point sets, and a second
// fixture loads the shipped data to pin the order and types of its arrays.
class FilterTestData : public SharedTreeFixture
{
protected:
    FilterTestData() : SharedTreeFixture(ZEK_FILTER_TEST_DATA) {}

    CAudioFilterGenArray* array(const char* name)
    {
        // The result is null both when the path is missing and when the object there has another
        // type, so callers assert it before use.
        return find<CAudioFilterGenArray>((std::string("shared::arrays.") + name).c_str());
    }
    CAudioFilterGen* gen(const char* name)
    {
        return find<CAudioFilterGen>((std::string("shared::gens.") + name).c_str());
    }
};

TEST_F(FilterTestData, ItemsTakeTheSlotOfTheirIndex)
{
    struct Case
    {
        const char* array;
        int count;
        // A null name means the slot must be empty or out of range. The count is the highest
        // accepted index plus one, not the number of items: indexes 0 and 2 give 3.
        std::vector<std::pair<int, const char*>> slots; // index -> generator name, or null
    };
    const Case cases[] = {
        // Items 0 and 2 only (a plain child between them is skipped).
        {"sparse", 3, {{0, "g0"}, {1, nullptr}, {2, "g2"}, {3, nullptr}, {-1, nullptr}}},
        // Two items with index 1: the later one in child order wins.
        {"duplicate", 2, {{0, nullptr}, {1, "g1"}}},
        // -5 and 4096 are ignored; 4095 is the last index an item may take.
        {"outside", 4096, {{0, nullptr}, {4094, nullptr}, {4095, "g2"}, {4096, nullptr}, {-5, nullptr}}},
        // More than eight items leave the inline storage and keep every slot.
        {"many", 12, {{0, "g0"}, {7, "g1"}, {8, "g2"}, {9, "g0"}, {11, "g2"}, {12, nullptr}}},
        {"empty", 0, {{0, nullptr}, {-1, nullptr}, {1, nullptr}}},
        {"default-index", 1, {{0, "g1"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.array);
        CAudioFilterGenArray* a = array(c.array);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->itemCount(), c.count);
        for (const auto& [index, name] : c.slots)
            EXPECT_EQ(a->getGenerator(index), name ? gen(name) : nullptr) << "index " << index;
    }
    // The extreme indexes must give null just as -1 and the first index past the end do.
    EXPECT_EQ(array("sparse")->getGenerator(INT32_MIN), nullptr);
    EXPECT_EQ(array("sparse")->getGenerator(INT32_MAX), nullptr);
}

TEST_F(FilterTestData, AnIgnoredItemStillResolvesItsGenerator)
{
    // Being left out of the array does not make the item itself fail: it keeps its index of -5 and
    // its generator.
    auto* item = find<CAudioFilterGenArrayItem>("shared::arrays.outside.a");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->index(), -5);
    EXPECT_EQ(item->generator(), gen("g0"));
}

// Items built by hand, one failure each.
TEST_F(FilterTestData, ItemErrorsNameTheCause)
{
    struct Case
    {
        const char* parentTag;
        const char* fltgen; // null: attribute absent
        const char* expected;
    };
    // Each case breaks one thing only. The first names a valid generator, so the wrong parent is
    // the sole cause of its error.
    const Case cases[] = {
        {"core:object", "shared::gens.g0", "CAudioFilterGenArray class parent expected."},
        {"audio:fltgen-array", nullptr, "Object name attribute 'fltgen' cannot be empty at"},
        {"audio:fltgen-array", "shared::gens.none",
         "Name attribute 'fltgen' refers to a non-existent object"},
        {"audio:fltgen-array", "shared::gens.plain", "Name attribute 'fltgen' refers to object"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        CObject* parent = nullptr;
        ASSERT_EQ(takeErrText(shared->addChild(parent, c.parentTag, "handmade", false)), "");
        CObject* child = nullptr;
        // The item is added first and init is called by hand further down, because the attributes
        // have to be in place before init reads them.
        ASSERT_EQ(takeErrText(parent->addChild(child, "audio:fltgen-array-item", "item", false)), "");
        if (c.fltgen)
        {
            // A name that refers to nothing is still accepted here as plain text; it is init that
            // looks it up and reports the error.
            ASSERT_EQ(takeErrText(child->setAttrFromText("fltgen", c.fltgen, true)), "");
        }
        // A valid index other than 0 is set on purpose, so that reading 0 after the failed init
        // shows the attribute was not taken over.
        ASSERT_EQ(takeErrText(child->setAttrFromText("index", "3", true)), "");
        const std::string text = takeErrText(child->init());
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        EXPECT_NE(text.find("Sources/Audio/Filters/CAudioFilterGenArray.cpp"), std::string::npos) << text;
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(child);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->generator(), nullptr);
        EXPECT_EQ(item->index(), 0); // a failed init reads no index
        parent->release();
    }
}

TEST_F(FilterTestData, AMissingPointLeavesTheDescriptionUnchanged)
{
    CAudioFilterFIRHilbGen hilbert;
    CAudioFilterData out;
    // The starting latency is not zero, so a generator that resets it is caught as well as one
    // that adds to it. The same description goes through every call, and a stray section would
    // show up in all later checks.
    out.latency = 7;
    PointSet none;
    PointSet dangling;
    // The names are known but point to index 1000, while the set holds only the two values of gain
    // and bw. A generator has to check the index as well as the name.
    dangling.addDangling("length");
    dangling.addDangling("freq");
    dangling.add("gain", 1.0);
    dangling.add("bw", 1.0);
    PointSet noGain{{"freq", 1000.0}, {"bw", 1.0}};
    PointSet noBw{{"freq", 1000.0}, {"gain", 1.0}};
    CAudioFilterGen* gens[] = {&hilbert, gen("g0"), gen("g2"),
                               find<CAudioFilterGen>("shared::serial.fourth-order")};
    for (CAudioFilterGen* g : gens)
    {
        for (PointSet* p : {&none, &dangling, &noGain, &noBw})
        {
            // The Hilbert generator is given only the empty and the dangling set. The other two
            // differ in the biquad points and have no length either, so they would repeat the
            // empty case.
            if (g == &hilbert && p != &none && p != &dangling)
                continue;
            g->generate(out, p->points(), nullptr, 48000.0);
            EXPECT_EQ(out.sectionCount(), 0);
            EXPECT_EQ(out.latency, 7);
        }
    }
}

// Loads the shipped data instead of the test data, so the names, order and types expected below
// are tied to that file and must change with it.
class ShippedData : public SharedTreeFixture
{
protected:
    ShippedData() : SharedTreeFixture(ZEK_SHARED_DATA_FILE) {}
};

TEST_F(ShippedData, ArraysListTheShippedGenerators)
{
    auto* bandpass = find<CAudioFilterGenArray>("shared::audio.fltarray.bandpass");
    auto* firhilb = find<CAudioFilterGenArray>("shared::audio.fltarray.firhilb");
    ASSERT_NE(bandpass, nullptr);
    ASSERT_NE(firhilb, nullptr);
    EXPECT_EQ(bandpass->itemCount(), 5);
    EXPECT_EQ(firhilb->itemCount(), 1);

    // The position in this list is the expected slot, so reordering the items in the data fails
    // the test even if all the generators are still there.
    const char* bandNames[] = {"bp2_rbj2", "bp2b_rbj2", "bp2_magnusA", "bp2_magnusB", "bp2_magnusB_fixed"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bandpass->getGenerator(i),
                  find<CAudioFilterGen>((std::string("shared::audio.flt.") + bandNames[i]).c_str()))
            << i;
    EXPECT_EQ(bandpass->getGenerator(5), nullptr);

    auto* rbj = dynamic_cast<CAudioFilterRBJGen*>(bandpass->getGenerator(0));
    auto* rbjb = dynamic_cast<CAudioFilterRBJGen*>(bandpass->getGenerator(1));
    auto* magA = dynamic_cast<CAudioFilterMagnusGen*>(bandpass->getGenerator(2));
    auto* magB = dynamic_cast<CAudioFilterMagnusGen*>(bandpass->getGenerator(3));
    auto* fixed = dynamic_cast<CAudioFilterSerialGen*>(bandpass->getGenerator(4));
    // All five casts are checked together before any of the pointers is used below.
    ASSERT_TRUE(rbj && rbjb && magA && magB && fixed);
    EXPECT_EQ(rbj->type(), 2);
    EXPECT_EQ(rbjb->type(), 3);
    EXPECT_EQ(magA->type(), 3);
    EXPECT_EQ(magB->type(), 4);
    ASSERT_EQ(fixed->itemCount(), 1);
    // The serial generator refers to the same object that fills slot 3, not to a copy of it.
    EXPECT_EQ(fixed->item(0)->generator(), magB);

    EXPECT_NE(dynamic_cast<CAudioFilterFIRHilbGen*>(firhilb->getGenerator(0)), nullptr);
    EXPECT_EQ(firhilb->getGenerator(0), find<CAudioFilterGen>("shared::audio.flt.firhilb"));
}

} // namespace
} // namespace zek::test
