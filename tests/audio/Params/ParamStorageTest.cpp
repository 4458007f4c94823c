// Parameter storages: changes (the special group, gaps, cuts, text items), the lookup rule of the audio
// side, range limits, the default-value texts, and the data-set and value-set stream forms byte for byte,
// with their damaged variants.
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

// Drives the parameter value store on its own, without a collector or a live parameter. Each test
// builds a layout and small literal arrays, wraps them in changes, applies these to a storage and
// reads the result back as plain vectors. The order matters: a storage accepts an ordinary change
// only once it has a layout, which it gets from setLayout, from a change to the special group or
// from parsing a default text. Text and raw values are ids of items, so those tests also follow
// how items are copied, released and renumbered. The stream tests compare whole byte sequences, so
// a field added or moved in the format fails them.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The type numbers used here are the ones written to the streams: 0 for floating point, 1 for text
// and 2 for raw, which is why some tests pass the bare number.
CAudioParamLayout layoutOf(int32_t esize, int32_t dtype, bool singleGroup = false)
{
    CAudioParamLayout l;
    l.elementSize = esize;
    l.dataType = dtype;
    l.singleGroup = singleGroup;
    return l;
}

// Builds a change that only borrows its arrays: values and data are stored as pointers, so the
// caller's array and item source must live until the change has been applied or written. The count
// is in elements, so with an element size of 2 a count of 1 covers two doubles.
CAudioParamChange changeOf(const CAudioParamLayout& layout, int32_t group, int32_t first, int32_t count,
                           const double* values, bool toEnd = false, const CAudioParamData* data = nullptr)
{
    CAudioParamChange c;
    c.group = group;
    c.first = first;
    // The count can be 0 with toEnd set and null values; this is how the tests cut a group without
    // writing anything.
    c.count = count;
    c.toEnd = toEnd;
    c.layout = layout;
    c.values = values;
    c.data = data;
    return c;
}

class ParamStorageTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to look up a
    // converter in a tree that failed to load.
    void SetUp() override { ASSERT_EQ(loadParamsTestTree(), ""); }

    // Looks the converter up by its path in the shared object tree. The cast gives null if the
    // path leads to no object or to one of another class.
    const CAudioParamConverter* converter(const char* path)
    {
        return dynamic_cast<CAudioParamConverter*>(CObject::sharedObject()->findObject(CString(path)));
    }

    // A floating-point record with the plain real converter on every component and the range -10..10.
    void makeRealInfo(CAudioParamInfo& info, int32_t esize)
    {
        // The layout goes into the record first; the loop then appends one converter, minimum and
        // maximum per component, so the three lists stay parallel and are indexed by component. As
        // it appends, call it once for a fresh record.
        info.m_layout = layoutOf(esize, kAudioParamFloat);
        for (int c = 0; c < esize; ++c)
        {
            // The lookup returns a const pointer while the list takes a mutable one, hence the
            // cast.
            info.converters.add(const_cast<CAudioParamConverter*>(converter("shared::audio.paramcvt.real0")));
            info.minValues.add(-10.0);
            info.maxValues.add(10.0);
        }
    }
};

// Shows the one change a storage without a layout accepts. The special group brings the layout and
// fills both the default row and group 0 with the same three values, while the ordinary change
// before it leaves no group behind.
TEST_F(ParamStorageTest, FreshStorageIgnoresChangesUntilTheSpecialGroupSetsTheLayout)
{
    const CAudioParamLayout real = layoutOf(1, kAudioParamFloat);
    const double values[] = {1.0, 2.0, 3.0};
    CAudioParamStorage s;
    s.applyChange(changeOf(real, 0, 0, 3, values));
    EXPECT_EQ(s.groupCount(), 0);
    s.applyChange(changeOf(real, CAudioParamChange::kSpecialGroup, 0, 3, values));
    EXPECT_TRUE(s.hasLayout());
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(s.defaultValueCount(), 3);
    EXPECT_EQ(s.defaultValue(2, 0), 3.0);
    // Another layout is ignored; the same one applies.
    s.applyChange(changeOf(layoutOf(1, kAudioParamFloat, true), 0, 0, 1, values));
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({1, 2, 3}));
}

TEST_F(ParamStorageTest, SpecialGroupOfTextDataGivesDefaultsAndValuesTheirOwnItems)
{
    const CAudioParamLayout text = layoutOf(1, kAudioParamText);
    CAudioParamData source;
    // A text value is the id of an item, kept as a double so that it fits the same value arrays as
    // numbers; itemIdOf turns it back into an id.
    const double ids[] = {double(source.addString("x")), double(source.addString("y"))};
    CAudioParamStorage s;
    s.applyChange(changeOf(text, CAudioParamChange::kSpecialGroup, 0, 2, ids, false, &source));
    EXPECT_EQ(textsOf(s, 0), std::vector<std::string>({"x", "y"}));
    EXPECT_EQ(test::text(s.items().findString(itemIdOf(s.defaultValue(1, 0)))), "y");
    // The default row and group 0 must not share an id: overwriting a group value releases its
    // item, which would leave the default naming nothing.
    EXPECT_NE(itemIdOf(s.defaultValue(0, 0)), itemIdOf(s.getValue(0, 0, 0)));
    // Two texts, each copied once for the default row and once for group 0, make four items.
    EXPECT_EQ(s.items().count(), 4);
}

TEST_F(ParamStorageTest, ChangesGrowCutAndFillGroups)
{
    const CAudioParamLayout real = layoutOf(1, kAudioParamFloat);
    const double defaults[] = {10, 11, 12, 13, 14, 15};
    const double one[] = {7.0};
    const double four[] = {1, 2, 3, 4};
    // One run of the table: how many of the six defaults the row gets, the changes in order, and
    // the group to read afterwards with its expected values and the expected number of groups.
    struct Case
    {
        const char* name;
        int32_t defaultCount;
        std::vector<CAudioParamChange> changes;
        int32_t group;
        std::vector<double> expected;
        int32_t groupCount;
    };
    // In the second case the value goes to element 5 of an empty group, so elements 0 to 4 come
    // from the defaults 10 to 14. In the third the row has only 10 and 11, so elements 2 to 4 fall
    // back to its element 0, which is 10. The last case expects no group at all: a dropped change
    // must not create the group it names either. An index near INT32_MAX matters because adding
    // the count to it would overflow.
    const Case cases[] = {
        {"a later group creates the groups before it", 1, {changeOf(real, 2, 0, 1, one)}, 1, {}, 3},
        {"a gap is filled from the default elements",
         6,
         {changeOf(real, 0, 5, 1, one)},
         0,
         {10, 11, 12, 13, 14, 7},
         1},
        {"a short default row fills with its element 0",
         2,
         {changeOf(real, 0, 5, 1, one)},
         0,
         {10, 11, 10, 10, 10, 7},
         1},
        {"without a default row a gap holds zeros", 0, {changeOf(real, 0, 2, 1, one)}, 0, {0, 0, 7}, 1},
        {"to-end cuts the tail",
         1,
         {changeOf(real, 0, 0, 4, four), changeOf(real, 0, 1, 1, one, true)},
         0,
         {1, 7},
         1},
        {"without to-end the tail stays",
         1,
         {changeOf(real, 0, 0, 4, four), changeOf(real, 0, 1, 1, one)},
         0,
         {1, 7, 3, 4},
         1},
        {"to-end with no values empties the group",
         1,
         {changeOf(real, 0, 0, 4, four), changeOf(real, 0, 0, 0, nullptr, true)},
         0,
         {},
         1},
        {"negative and unreachable indexes are dropped",
         1,
         {changeOf(real, 0, -1, 1, one), changeOf(real, -2, 0, 1, one), changeOf(real, 0, INT32_MAX, 1, one),
          changeOf(real, 0, 268435455, 1, one)},
         0,
         {},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamStorage s;
        // The special group also fills group 0, so the next line removes the groups again. The
        // layout and the default row stay, and each case starts with no groups but known defaults.
        // A default count of 0 sets the layout alone.
        s.applyChange(changeOf(real, CAudioParamChange::kSpecialGroup, 0, c.defaultCount, defaults));
        s.setGroupCount(0);
        for (const CAudioParamChange& change : c.changes)
            s.applyChange(change);
        EXPECT_EQ(s.groupCount(), c.groupCount);
        EXPECT_EQ(valuesOf(s, c.group), c.expected);
    }
}

TEST_F(ParamStorageTest, TextGapsCopyTheDefaultItemPerElement)
{
    const CAudioParamLayout text = layoutOf(1, kAudioParamText);
    CAudioParamData source;
    const double def[] = {double(source.addString("d"))};
    const double value[] = {double(source.addString("v"))};
    CAudioParamStorage s;
    s.applyChange(changeOf(text, CAudioParamChange::kSpecialGroup, 0, 1, def, false, &source));
    // Writing at element 3 while group 0 holds one element leaves a gap at 1 and 2. Each gap
    // element gets a copy of "d" under its own id, so releasing one later does not touch the
    // other.
    s.applyChange(changeOf(text, 0, 3, 1, value, false, &source));
    EXPECT_EQ(textsOf(s, 0), std::vector<std::string>({"d", "d", "d", "v"}));
    std::vector<double> ids = valuesOf(s, 0);
    EXPECT_NE(ids[1], ids[2]);
    // Overwriting and cutting releases the items the values named: defaults, element 0 and the new one.
    s.applyChange(changeOf(text, 0, 0, 1, value, true, &source));
    EXPECT_EQ(textsOf(s, 0), std::vector<std::string>({"v"}));
    // Before the cut there are five items: the default, three copies of "d" and "v". The change
    // releases the four named by the group and adds one, which leaves the default and the new "v".
    EXPECT_EQ(s.items().count(), 2);
}

TEST_F(ParamStorageTest, ReadsFallBackToTheDefaultRow)
{
    const CAudioParamLayout xy = layoutOf(2, kAudioParamFloat);
    // With two components per element this row is element 0 = (1, 2) and element 1 = (3, 4).
    // getValue takes the group, the element and the component, in that order.
    const double defaults[] = {1, 2, 3, 4};
    const double group1[] = {9, 8};
    CAudioParamStorage s;
    EXPECT_EQ(s.getValue(0, 0, 0), 0.0); // no layout, no default row
    s.applyChange(changeOf(xy, CAudioParamChange::kSpecialGroup, 0, 2, defaults));
    s.applyChange(changeOf(xy, 1, 0, 1, group1, true));
    EXPECT_EQ(s.getValue(1, 0, 1), 8.0);
    EXPECT_EQ(s.getValue(1, 1, 1), 4.0); // beyond the group: default element 1
    EXPECT_EQ(s.getValue(5, 1, 0), 3.0); // beyond the groups
    EXPECT_EQ(s.getValue(5, 7, 0), 1.0); // beyond the default row: its element 0
    // A negative element is treated like one beyond the row: it reads component 1 of default
    // element 0, which is 2.
    EXPECT_EQ(s.getValue(1, -3, 1), 2.0);
    // A missing component has no fallback and reads as 0, unlike a missing group or element.
    EXPECT_EQ(s.getValue(1, 0, 2), 0.0); // no such component
}

TEST_F(ParamStorageTest, ClampLimitsToTheRangeAndReplacesNaNByTheDefault)
{
    CAudioParamInfo info;
    makeRealInfo(info, 2);
    // The limits of component 1 are given in reverse order, so the clamp has to sort them out:
    // values must end between -10 and 5 whichever of the two is called the minimum.
    info.minValues[1] = 5.0; // a falling range: 5 down to -10... given as min 5, max -10
    info.maxValues[1] = -10.0;
    info.defaultValues.setLayout(info.layout());
    // The storage under test gets only a layout and no default row, so the replacements for NaN
    // must come from the definition passed to clampToRange.
    const double defs[] = {0.5, -0.5, 0.25, -0.25};
    info.defaultValues.applyChange(changeOf(info.layout(), CAudioParamChange::kSpecialGroup, 0, 2, defs));
    CAudioParamStorage s;
    s.setLayout(info.layout());
    const double values[] = {-kInf, kInf, 11.0, std::nan(""), std::nan(""), 6.0};
    s.applyChange(changeOf(info.layout(), 0, 0, 3, values));
    s.clampToRange(info);
    // As pairs, (-inf, inf) becomes (-10, 5). In (11, NaN) the 11 is cut to 10 and the NaN takes
    // component 1 of default element 1, -0.25. In (NaN, 6) the element index 2 lies beyond the two
    // default elements, so the NaN takes component 0 of element 0, 0.5, and 6 is cut to 5. NaN
    // needs its own step because it compares false with both limits.
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({-10, 5, 10, -0.25, 0.5, 5}));
}

TEST_F(ParamStorageTest, DefaultTextsFillGroupsElementsAndComponents)
{
    struct Case
    {
        const char* text;
        int32_t esize;
        std::vector<std::vector<double>> groups;
    };
    // A semicolon starts a group, a comma an element and a blank the next component. So "0 1,2 3"
    // with two components is one group of two elements, not two groups.
    const Case cases[] = {
        {"0.5", 1, {{0.5}}},
        {"0,0,0,0", 1, {{0, 0, 0, 0}}},
        {"1;2", 1, {{1}, {2}}},
        {"0 1,2 3", 2, {{0, 1, 2, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        makeRealInfo(info, c.esize);
        CAudioParamStorage s;
        // The storage is fresh, so the parser must take over the layout from the definition before
        // it stores anything.
        ASSERT_EQ(firstLine(s.parseDefValues(CString(c.text), info)), "");
        ASSERT_EQ(s.groupCount(), int32_t(c.groups.size()));
        for (size_t g = 0; g < c.groups.size(); ++g)
            EXPECT_EQ(valuesOf(s, int32_t(g)), c.groups[g]);
        // The default row comes from the first group alone and is counted in values, not elements:
        // "0 1,2 3" gives 4, and "1;2" gives 1.
        EXPECT_EQ(s.defaultValueCount(), int32_t(c.groups[0].size()));
    }
}

TEST_F(ParamStorageTest, DefaultTextErrorsNameThePosition)
{
    struct Case
    {
        const char* text;
        int32_t esize;
        const char* message;
    };
    // The position is the offset at which a component was found missing: after the 3 characters of
    // "0.5", or at the end of the 5 characters of "0 1,2". A surplus component, as in "0 1 2", is
    // a plain parsing error instead.
    const Case cases[] = {
        {"0.5", 2, "Not enough default elements at pos 3."},
        {"0 1,2", 2, "Not enough default elements at pos 5."},
        {"0 1 2", 2, "Default values parsing error."},
        {"abc", 1, "Default values parsing error."},
        {"", 1, "Default values parsing error."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        makeRealInfo(info, c.esize);
        CAudioParamStorage s;
        EXPECT_EQ(firstLine(s.parseDefValues(CString(c.text), info)), c.message);
    }
}

TEST_F(ParamStorageTest, TextDefaultsKeepBlanksAndTakeTheFirstGroup)
{
    CAudioParamInfo info;
    // Only the layout is set: text defaults are parsed without converters or a range.
    info.m_layout = layoutOf(1, kAudioParamText);
    CAudioParamStorage s;
    ASSERT_EQ(firstLine(s.parseDefValues(CString("a b;c"), info)), "");
    // In a text parameter a blank belongs to the value instead of separating components, so "a b"
    // stays one item, while the semicolon still starts the next group.
    EXPECT_EQ(textsOf(s, 0), std::vector<std::string>({"a b"}));
    EXPECT_EQ(textsOf(s, 1), std::vector<std::string>({"c"}));
    EXPECT_EQ(s.defaultValueCount(), 1);
    EXPECT_EQ(test::text(s.items().findString(itemIdOf(s.defaultValue(0, 0)))), "a b");
    // An empty text is one empty item; raw tokens are not read.
    CAudioParamStorage empty;
    ASSERT_EQ(firstLine(empty.parseDefValues(CString(""), info)), "");
    EXPECT_EQ(textsOf(empty, 0), std::vector<std::string>({""}));
    info.m_layout = layoutOf(1, kAudioParamRaw);
    CAudioParamStorage raw;
    ASSERT_EQ(firstLine(raw.parseDefValues(CString("0,7"), info)), "");
    EXPECT_EQ(raw.elementCount(0), 2);
    EXPECT_EQ(raw.items().count(), 2);
}

TEST_F(ParamStorageTest, DefaultsFromAnArrayAreCutToWholeElementsAndOwnTheirItems)
{
    // Real: copied, the odd value beyond the last whole element dropped.
    CAudioParamStorage real;
    real.setLayout(layoutOf(2, kAudioParamFloat));
    CArray<double> values;
    // Five values at two per element make two whole elements; the 5.0 left over would be half an
    // element and is dropped, so four values remain.
    for (double v : {1.5, -2.0, 3.0, 4.0, 5.0})
        values.add(v);
    ASSERT_TRUE(real.setDefaultValuesFromArray(values, nullptr));
    ASSERT_EQ(real.defaultValueCount(), 4);
    EXPECT_EQ(std::vector<double>(real.defaultValues(), real.defaultValues() + 4),
              std::vector<double>({1.5, -2.0, 3.0, 4.0}));
    // An empty array drops the defaults.
    ASSERT_TRUE(real.setDefaultValuesFromArray(CArray<double>(), nullptr));
    EXPECT_EQ(real.defaultValueCount(), 0);

    // Text: each value names an item of the source, copied into the storage's own items.
    CAudioParamData source;
    CArray<double> ids;
    ids.add(double(source.addString("left")));
    ids.add(double(source.addString("right")));
    CAudioParamStorage text;
    text.setLayout(layoutOf(1, kAudioParamText));
    ASSERT_TRUE(text.setDefaultValuesFromArray(ids, &source));
    ASSERT_EQ(text.defaultValueCount(), 2);
    // The two items are those of the default row alone: unlike the special group, this call fills
    // no group, so there is no second set of copies.
    EXPECT_EQ(text.items().count(), 2);
    EXPECT_EQ(test::text(text.items().findString(itemIdOf(text.defaultValue(0, 0)))), "left");
    EXPECT_EQ(test::text(text.items().findString(itemIdOf(text.defaultValue(1, 0)))), "right");
}

// --- data sets

TEST_F(ParamStorageTest, RealDataSetsAreExactAndRoundTrip)
{
    const CAudioParamLayout xy = layoutOf(2, kAudioParamFloat);
    const double g0[] = {0.5, -1.0};
    CAudioParamStorage s;
    s.setLayout(xy);
    s.applyChange(changeOf(xy, 0, 0, 1, g0));
    // Adds an empty group 1, so the saved form also covers a group with a count of 0 and no values
    // after it.
    s.setGroupCount(2);
    // The header is the version, the element size, the type and the number of groups. Each group
    // then has its element count followed by its values, here one element of two doubles for group
    // 0 and a bare 0 for group 1.
    const std::vector<uint8_t> expected =
        Bytes().i32(1).i32(2).i32(0).i32(2).i32(1).f64(0.5).f64(-1.0).i32(0).data;
    CWriteSeqBuffer out;
    ASSERT_EQ(s.save(out, -1), nullptr);
    EXPECT_EQ(bytesOf(out), expected);
    CWriteSeqBuffer one;
    // Asking for a single group writes a complete data set with a group count of 1, so it can be
    // loaded by itself. Group 2 does not exist, and saving it is an error, not an empty set.
    ASSERT_EQ(s.save(one, 0), nullptr);
    EXPECT_EQ(bytesOf(one), Bytes().i32(1).i32(2).i32(0).i32(1).i32(1).f64(0.5).f64(-1.0).data);
    EXPECT_NE(firstLine(s.save(one, 2)), "");

    CAudioParamStorage back;
    // Loading does not adopt the element size and type from the stream; they are checked against
    // the storage's layout, so this must be set first.
    back.setLayout(xy);
    CMemoryReader in(expected.data(), int32_t(expected.size()));
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(back.groupCount(), 2);
    EXPECT_EQ(valuesOf(back, 0), std::vector<double>({0.5, -1.0}));
    EXPECT_EQ(back.elementCount(1), 0);
}

TEST_F(ParamStorageTest, TextDataSetsRenumberTheReferencedItems)
{
    const CAudioParamLayout text = layoutOf(1, kAudioParamText);
    CAudioParamData src;
    // Adds the texts to the source and returns their ids as values. The vectors are kept in named
    // variables because the changes below only point at them.
    auto ids = [&](std::initializer_list<const char*> texts)
    {
        std::vector<double> v;
        for (const char* t : texts)
            v.push_back(double(src.addString(t)));
        return v;
    };
    CAudioParamStorage s;
    s.setLayout(text);
    // Steps that leave group 0 naming item 7 and group 1 naming item 3.
    std::vector<double> a = ids({"x1", "x2"}), b = ids({"three"}), c = ids({"x4", "x5"}), d = ids({"x6"}),
                        e = ids({"seven"});
    // Ids in the storage are not reused after release. Group 0 goes from {1, 2} to {4, 5}, then
    // {4, 6} and {7, 6}, and the final cut leaves {7}; group 1 keeps the 3 it got in between.
    s.applyChange(changeOf(text, 0, 0, 2, a.data(), false, &src));
    s.applyChange(changeOf(text, 1, 0, 1, b.data(), false, &src));
    s.applyChange(changeOf(text, 0, 0, 2, c.data(), false, &src));
    s.applyChange(changeOf(text, 0, 1, 1, d.data(), true, &src));
    s.applyChange(changeOf(text, 0, 0, 1, e.data(), false, &src));
    s.applyChange(changeOf(text, 0, 1, 0, nullptr, true, &src));
    ASSERT_EQ(valuesOf(s, 0), std::vector<double>({7}));
    ASSERT_EQ(valuesOf(s, 1), std::vector<double>({3}));

    // The group count comes before the item table, and the table before the groups, so a reader
    // knows the items when it meets their ids. Items are numbered from 1 in the order in which the
    // groups name them: 7 is written as 1 and 3 as 2. Ids are stored as 32-bit integers here, not
    // as doubles.
    const std::vector<uint8_t> expected = Bytes()
                                              .i32(1)
                                              .i32(1)
                                              .i32(1)
                                              .i32(2)
                                              .i32(2) // the item table: exactly the two named items
                                              .i32(1)
                                              .i32(1)
                                              .text("seven")
                                              .i32(2)
                                              .i32(1)
                                              .text("three")
                                              .i32(1)
                                              .i32(1)
                                              .i32(1)
                                              .i32(2)
                                              .data;
    CWriteSeqBuffer out;
    ASSERT_EQ(s.save(out, -1), nullptr);
    EXPECT_EQ(bytesOf(out), expected);

    CAudioParamStorage back;
    back.setLayout(text);
    CMemoryReader in(expected.data(), int32_t(expected.size()));
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(textsOf(back, 0), std::vector<std::string>({"seven"}));
    EXPECT_EQ(textsOf(back, 1), std::vector<std::string>({"three"}));
    // Saving the loaded copy must give the same bytes, so the written form does not depend on the
    // ids a storage happened to use.
    CWriteSeqBuffer again;
    ASSERT_EQ(back.save(again, -1), nullptr);
    EXPECT_EQ(bytesOf(again), expected);
}

TEST_F(ParamStorageTest, RawDataSetsRoundTrip)
{
    const CAudioParamLayout raw = layoutOf(1, kAudioParamRaw);
    // The leading part only: version, element size, type, one group, one table entry with id 4,
    // type 2 and a payload of 3 bytes. The payload and the group that names item 4 are appended
    // below.
    const std::vector<uint8_t> expected =
        Bytes().i32(1).i32(1).i32(2).i32(1).i32(1).i32(4).i32(2).i32(3).data;
    std::vector<uint8_t> bytes = expected;
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE}); // payload of item 4: "\xDE\xAD\xBE"
    bytes.insert(bytes.end(), {1, 0, 0, 0, 4, 0, 0, 0});
    CAudioParamStorage s;
    s.setLayout(raw);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(s.load(in)), "");
    ASSERT_EQ(s.elementCount(0), 1);
    const CBuffer<uint8_t>& block = s.items().findRaw(itemIdOf(s.getValue(0, 0, 0)));
    ASSERT_EQ(block.capacity(), 3);
    EXPECT_EQ(block[2], 0xBE);
    CWriteSeqBuffer out;
    ASSERT_EQ(s.save(out, -1), nullptr);
    // The item arrived as 4 and leaves as 1, both in the table and in the group, since saving
    // numbers the items afresh.
    std::vector<uint8_t> renumbered = Bytes().i32(1).i32(1).i32(2).i32(1).i32(1).i32(1).i32(2).i32(3).data;
    renumbered.insert(renumbered.end(), {0xDE, 0xAD, 0xBE, 1, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(bytesOf(out), renumbered);
}

TEST_F(ParamStorageTest, DamagedDataSetsFailWithAMessage)
{
    // A valid header for one floating-point component, so the cases built on it start at the group
    // count and fail there or later.
    const std::vector<uint8_t> realBody = Bytes().i32(1).i32(1).i32(0).data;
    struct Case
    {
        const char* name;
        int32_t dtype;
        std::vector<uint8_t> bytes;
        const char* message; // "" for any stream error
    };
    auto real = [&](Bytes b)
    {
        std::vector<uint8_t> v = realBody;
        v.insert(v.end(), b.data.begin(), b.data.end());
        return v;
    };
    const Case cases[] = {
        {"format", 0, Bytes().i32(1).i32(2).i32(0).i32(0).data,
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"version", 0, Bytes().i32(2).i32(1).i32(0).i32(0).data, "Unsupported data set version 2."},
        {"negative group count", 0, real(Bytes().i32(-1)), "Invalid group count -1."},
        {"too many groups", 0, real(Bytes().i32(257)), "Invalid group count 257."},
        {"negative element count", 0, real(Bytes().i32(1).i32(-5)), "Invalid element count -5."},
        {"a count beyond the bytes", 0, real(Bytes().i32(1).i32(INT32_MAX).f64(1.0)), ""},
        {"cut short", 0, real(Bytes().i32(2).i32(1).f64(1.0)), ""},
        {"an item the table lacks", 1,
         Bytes().i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).i32(1).text("a").i32(2).i32(1).i32(9).data,
         "Data item 9 missing from the data set."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamStorage s;
        s.setLayout(layoutOf(1, c.dtype));
        const double kept[] = {4.0};
        // Loading into a storage that already holds a value also runs the failure path with old
        // contents present.
        if (c.dtype == 0)
            s.applyChange(changeOf(s.layout(), 0, 0, 1, kept));
        CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
        const std::string text = firstLine(s.load(in));
        if (*c.message)
            EXPECT_EQ(text, c.message);
        else
            EXPECT_NE(text, "");
    }
    // A failed version check changes nothing in a floating-point storage.
    CAudioParamStorage s;
    s.setLayout(layoutOf(1, 0));
    const double kept[] = {4.0};
    s.applyChange(changeOf(s.layout(), 0, 0, 1, kept));
    const std::vector<uint8_t> v2 = Bytes().i32(2).i32(1).i32(0).i32(0).data;
    CMemoryReader in(v2.data(), int32_t(v2.size()));
    // The error text does not matter here, but the returned error must still be released by the
    // caller.
    freeError(s.load(in));
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({4.0}));
}

// --- value sets

TEST_F(ParamStorageTest, ValueSetsAreExactForRealTextAndRaw)
{
    const double reals[] = {0.25, -2.0};
    CAudioParamChange real = changeOf(layoutOf(2, 0, true), 3, 1, 1, reals, true);
    CWriteSeqBuffer out;
    ASSERT_EQ(CAudioParamStorage::writeChange(real, out), nullptr);
    // A value set has no version. It starts with the group, the first element, the count and the
    // to-end flag, then the element size, the type and the single-group flag; the values follow at
    // the end of the header.
    const std::vector<uint8_t> realBytes =
        Bytes().i32(3).i32(1).i32(1).i32(1).i32(2).i32(0).i32(1).i32(0).f64(0.25).f64(-2.0).data;
    EXPECT_EQ(bytesOf(out), realBytes);

    CAudioParamData items;
    // This item is named by no value, so it must not appear in the stream. It also moves the ids
    // of "b" and "a" in the source away from the 1 and 2 they are written with.
    items.addString("skip");
    const double ids[] = {double(items.addString("b")), double(items.addString("a"))};
    CAudioParamChange text = changeOf(layoutOf(1, 1), 0, 0, 2, ids, false, &items);
    CWriteSeqBuffer textOut;
    ASSERT_EQ(CAudioParamStorage::writeChange(text, textOut), nullptr);
    // In contrast to a data set, the ids come first and the item table follows them. The table
    // lists "b" before "a" because the order is that of the values, not of the texts.
    const std::vector<uint8_t> textBytes = Bytes()
                                               .i32(0)
                                               .i32(0)
                                               .i32(2)
                                               .i32(0)
                                               .i32(1)
                                               .i32(1)
                                               .i32(0)
                                               .i32(0)
                                               .i32(1)
                                               .i32(2)
                                               .i32(2)
                                               .i32(1)
                                               .i32(1)
                                               .text("b")
                                               .i32(2)
                                               .i32(1)
                                               .text("a")
                                               .data;
    EXPECT_EQ(bytesOf(textOut), textBytes);

    CAudioParamData rawItems;
    const double rawIds[] = {double(rawItems.addEmptyRaw())};
    CWriteSeqBuffer rawOut;
    // Writing does not limit the group index, while reading refuses an index as low as 256. The
    // raw item is empty, so its table entry ends with a length of 0 and no payload.
    ASSERT_EQ(CAudioParamStorage::writeChange(changeOf(layoutOf(1, 2), 9999, 0, 1, rawIds, true, &rawItems),
                                              rawOut),
              nullptr);
    EXPECT_EQ(bytesOf(rawOut), Bytes()
                                   .i32(9999)
                                   .i32(0)
                                   .i32(1)
                                   .i32(1)
                                   .i32(1)
                                   .i32(2)
                                   .i32(0)
                                   .i32(0)
                                   .i32(1)
                                   .i32(1)
                                   .i32(1)
                                   .i32(2)
                                   .i32(0)
                                   .data);

    int marker = 0;
    for (const std::vector<uint8_t>* bytes : {&realBytes, &textBytes})
    {
        // The change itself holds only pointers, so the holder that receives the values read must
        // outlive its use, here until the change has been written again.
        CAudioParamValueHolder holder;
        CAudioParamChange back;
        CMemoryReader in(bytes->data(), int32_t(bytes->size()));
        ASSERT_EQ(CAudioParamStorage::readChange(holder, in, back, &marker), nullptr);
        // The source is not part of the stream. The reader puts the caller's pointer into the
        // change, so the result can be told apart from changes of other origin.
        EXPECT_EQ(back.source, &marker);
        CWriteSeqBuffer again;
        ASSERT_EQ(CAudioParamStorage::writeChange(back, again), nullptr);
        EXPECT_EQ(bytesOf(again), *bytes);
    }
}

TEST_F(ParamStorageTest, DamagedValueSetsFail)
{
    auto head = [](int32_t group, int32_t first, int32_t count, int32_t esize, int32_t dtype)
    { return Bytes().i32(group).i32(first).i32(count).i32(0).i32(esize).i32(dtype).i32(0).i32(0); };
    // In order: a negative count, a negative first element, a group too high and one below 0, an
    // element size of 0, an unknown type, text with two components, a count far beyond the bytes
    // present, and a text id with no item table after it.
    const std::vector<uint8_t> cases[] = {
        head(0, 0, -1, 1, 0).data,         head(0, -4, 1, 1, 0).data,
        head(256, 0, 1, 1, 0).f64(1).data, head(-1, 0, 1, 1, 0).f64(1).data,
        head(0, 0, 1, 0, 0).data,          head(0, 0, 1, 1, 3).data,
        head(0, 0, 1, 2, 1).data,          head(0, 0, 1000000, 1, 0).f64(1).data,
        head(0, 0, 1, 1, 1).i32(1).data, // the item table is missing
    };
    for (const auto& bytes : cases)
    {
        CAudioParamValueHolder holder;
        CAudioParamChange change;
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        EXPECT_NE(firstLine(CAudioParamStorage::readChange(holder, in, change, nullptr)), "");
        // A failed read must leave a change with no elements, so a caller that looks at it anyway
        // finds no values to read.
        EXPECT_EQ(change.count, 0);
        // The set that announces 1000000 values but carries one must not make the holder allocate
        // for them; the count has to be held against the remaining bytes before memory is
        // reserved.
        EXPECT_LE(holder.values.capacity(), 64);
    }
}

TEST_F(ParamStorageTest, AssignDefaultsCopiesTheDefinitionsGroups)
{
    CAudioParamInfo info;
    makeRealInfo(info, 1);
    ASSERT_EQ(firstLine(info.defaultValues.parseDefValues(CString("1,2,3;4"), info)), "");
    CAudioParamStorage s;
    // With -1 for both the group and the element, the definition's groups are copied whole. The
    // default row again takes its three values from the first group.
    s.assignDefaults(info, -1, -1);
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({1, 2, 3}));
    EXPECT_EQ(valuesOf(s, 1), std::vector<double>({4}));
    EXPECT_EQ(s.defaultValueCount(), 3);
    const double v[] = {9, 9, 9};
    s.applyChange(changeOf(info.layout(), 0, 0, 3, v, true));
    s.applyChange(changeOf(info.layout(), 1, 0, 1, v, true));
    // Group 0 goes back to its defaults up to and including element 1, and what lies beyond is
    // cut: {9, 9, 9} becomes {1, 2}. Group 1 is not named and keeps its 9.
    s.assignDefaults(info, 0, 1);
    EXPECT_EQ(valuesOf(s, 0), std::vector<double>({1, 2}));
    EXPECT_EQ(valuesOf(s, 1), std::vector<double>({9}));
}

} // namespace
} // namespace zek::test
