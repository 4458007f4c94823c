/*
 * Checks how CString::split() fills a CStringList and how the list grows, shrinks, copies,
 * searches and joins. Most results are turned into plain strings with textsOf() and compared as a
 * whole, so order and empty items count too. Narrow and wide strings are mixed throughout, since
 * one list can hold both.
 */
#include "CStringList.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zek;
using zek::test::textsOf;

namespace
{

using Items = std::vector<std::string>;

} // namespace

// Each separator makes one more item, so "," gives two empty ones and "a," ends with one. Empty
// text is the exception: it gives no item even when empty ones are kept.
TEST(StringSplit, Table)
{
    struct Case
    {
        const char* text;
        bool skipEmpty;
        Items expected;
    };
    const Case cases[] = {
        {"a,,b", false, {"a", "", "b"}}, {"a,,b", true, {"a", "b"}},
        {"a,", false, {"a", ""}},        {"a,", true, {"a"}},
        {",a", false, {"", "a"}},        {"", false, {}},
        {",", false, {"", ""}},          {",", true, {}},
        {"abc", false, {"abc"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CStringList out;
        CString(c.text).split(out, ',', c.skipEmpty, true);
        EXPECT_EQ(textsOf(out), c.expected) << '"' << c.text << "\" skipEmpty " << c.skipEmpty;
    }

    CStringList out;
    CString("a;b;").split(out, ';', false, true);
    EXPECT_EQ(textsOf(out), (Items{"a", "b", ""}));
    CString("c").split(out, ';', false, false); // appends without clearing
    EXPECT_EQ(textsOf(out), (Items{"a", "b", "", "c"}));
    CString("x;y").split(out, U'\u013B', false, true); // low byte ';' must not split a narrow string
    EXPECT_EQ(textsOf(out), (Items{"x;y"}));

    // The separator is itself a wide character. The one at the end would add an empty third item,
    // which skipping removes.
    CString(U"\u20AC\u2022x\u2022").split(out, U'\u2022', true, true);
    ASSERT_EQ(out.count(), 2);
    EXPECT_TRUE(out[0].isWide());
    EXPECT_EQ(out[0].charAt(0), U'\u20AC');
}

TEST(StringList, GrowthAndSetCount)
{
    CStringList list;
    // A capacity is noted only when it differs from the last one, so the vector holds one entry
    // for each growth step. The 40 items end in room for 62.
    std::vector<int> capacities;
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_NE(list.add(CString::fromInt(i)), nullptr);
        if (capacities.empty() || capacities.back() != list.capacity())
            capacities.push_back(list.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 14, 23, 38, 62}));
    EXPECT_STREQ(list[39].narrowText(), "39");

    ASSERT_TRUE(list.setCount(3));
    EXPECT_EQ(textsOf(list), (Items{"0", "1", "2"}));
    // Growing again adds empty items; the "3" and "4" cut off above do not come back.
    ASSERT_TRUE(list.setCount(5));
    EXPECT_EQ(textsOf(list), (Items{"0", "1", "2", "", ""}));
    list.removeAt(1);
    // An index past the end is ignored, so only the removal at 1 has an effect.
    list.removeAt(17);
    EXPECT_EQ(textsOf(list), (Items{"0", "2", "", ""}));
    ASSERT_TRUE(list.setCount(0));
    EXPECT_EQ(list.count(), 0);
    // A negative count is refused, unlike zero, which empties the list.
    EXPECT_FALSE(list.setCount(-1));
}

TEST(StringList, CopyAssignFindJoin)
{
    CStringList empty;
    CStringList copyOfEmpty(empty); // NOLINT(performance-unnecessary-copy-initialization): tested
    // Copying an empty list reserves nothing.
    EXPECT_EQ(copyOfEmpty.capacity(), 0);
    EXPECT_TRUE(copyOfEmpty.isInline());

    CStringList list;
    list.addChars("alpha");
    list.add(CString(U"\u03B2eta"));
    *list.addEmpty() = "gamma";
    list.insert(0, "first");
    // An insert position beyond the end puts the item last.
    list.insert(99, "last");

    CStringList copy(list);
    // The copy has room for exactly its five items, without the spare space that adding one by one
    // leaves.
    EXPECT_EQ(copy.capacity(), 5);
    EXPECT_EQ(textsOf(copy), textsOf(list));
    EXPECT_NE(&copy[0], &list[0]); // items are copies

    CStringList assigned;
    assigned.addChars("old");
    // The assignment replaces "old" instead of appending to it.
    assigned.assign(list);
    // "\xB2" "eta": split so that the escape does not take the 'e' in; one item, not two.
    EXPECT_EQ(textsOf(assigned), (Items{"first", "alpha",
                                        "\xB2" // NOLINT(bugprone-suspicious-missing-comma)
                                        "eta",
                                        "gamma", "last"}));

    EXPECT_EQ(list.indexOf("gamma"), 3);
    // The search compares characters, so a wide string finds a narrow item. It needs the whole
    // item, which is why "gam" below is not found.
    EXPECT_EQ(list.indexOf(CString(U"gamma")), 3);
    EXPECT_EQ(list.indexOf("gam"), -1);

    CString joined = CStringList::join(list, ", ");
    // One wide item is enough to make the result wide. Narrowing keeps the low byte of a
    // character, so U+03B2 becomes 0xB2 in the comparison below.
    EXPECT_TRUE(joined.isWide());
    EXPECT_EQ(joined.toNarrow().compare("first, alpha, \xB2"
                                        "eta, gamma, last"),
              0);
    EXPECT_TRUE(CStringList::join(empty, ", ").isEmpty());
}
