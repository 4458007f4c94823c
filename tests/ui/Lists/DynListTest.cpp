// Dynamic lists: the selectable-text test, the interface's defaults, and the item-info cache's life cycle
// (a fetch replaces only its own list's records, a notification empties all, a list without records is asked
// at every lookup).
#include "ListsFixture.h"

namespace zek::test
{

TEST(DynListTextTest, SeparatorsAndNotAvailableItemsAreNotSelectable)
{
    CString separatorPlusOne(CDynList::separatorText());
    separatorPlusOne.append("x");
    struct Case
    {
        CString text;
        bool selectable;
    };
    const Case cases[] = {
        {CDynList::separatorText(), false},
        {CString("[IMG=is.button#HR:Action]"), false},
        {CString("[N/A]Name"), false},
        {CString("[N/A]"), false},
        {CString(U"[N/A]\u20ac"), false},
        {CString("[N/A"), true},
        {CString(""), true},
        {separatorPlusOne, true},
        {CString("Name[N/A]"), true},
        {CString("[n/a]Name"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSelectableItemText(c.text), c.selectable) << c.text.toNarrow().narrowText();
    EXPECT_EQ(test::text(CDynList::notAvailablePrefix()), "[N/A]");
}

class DynListTest : public ListsFixture
{
};

TEST_F(DynListTest, DefaultsGiveOneFlatListWithNothingCurrentAndNoAttributes)
{
    auto* list = at<CTestDynList>(".dyn-plain");
    for (int32_t index : {-1, 0, 5})
    {
        EXPECT_EQ(list->getChildListId(-1, index), 0);
        EXPECT_EQ(list->getChildListId(0, index), -1);
    }
    for (int32_t id : {-1, 0, 3})
        EXPECT_EQ(list->getSelectedIndex(id), -1);
    CDynListItemAttrs attrs;
    attrs.findOrInsert(CString("left"))->value = CString("over");
    EXPECT_EQ(errText(list->getItemAttributes(0, 0, attrs)), "");
    EXPECT_TRUE(attrs.isEmpty());

    EXPECT_EQ(text(list->getItemText(0, 1)), "B");
    EXPECT_EQ(text(list->getItemText(0, 2)), "");
    EXPECT_EQ(text(list->getItemText(0, -1)), "");
}

TEST_F(DynListTest, AFetchReplacesOnlyItsOwnListsRecords)
{
    auto* list = at<CTestDynList>(".dyn-records");
    CStringList out;
    out.addChars("stale");
    list->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A", "B"}));
    list->fetchItems(3, out);
    ASSERT_NE(list->cachedItemInfo(3, 1), nullptr);
    EXPECT_EQ(list->cachedItemInfo(3, 1)->subListId, 31);

    // List 3 now lists one item: its record of item 1 goes, list 0's stay.
    list->items.removeAt(1);
    list->fetchItems(3, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A"}));
    EXPECT_EQ(list->cachedItemInfo(3, 1), nullptr);
    EXPECT_EQ(list->cachedItemInfo(3, 0)->subListId, 30);
    EXPECT_EQ(list->cachedItemInfo(0, 1)->subListId, 1);
    EXPECT_TRUE(list->cachedItemInfo(0, 1)->isDisabled);

    // Cached lookups read the records without asking again; outside the list they give the defaults.
    const int listings = list->listings;
    EXPECT_EQ(list->getItemChildListId(0, 0), 0);
    EXPECT_EQ(list->getItemChildListId(0, 1), 1);
    EXPECT_TRUE(list->isItemDisabled(0, 1));
    EXPECT_EQ(list->getItemChildListId(0, 2), -1);
    EXPECT_FALSE(list->isItemDisabled(0, -1));
    EXPECT_EQ(list->listings, listings);
}

TEST_F(DynListTest, ANotificationEmptiesEveryListBeforeItGoesOut)
{
    auto* list = at<CTestDynList>(".dyn-records");
    CStringList out;
    list->fetchItems(0, out);
    list->fetchItems(2, out);
    EXPECT_EQ(list->cachedListCount(), 2);
    EXPECT_EQ(errText(list->notifyListUpdated()), "");
    EXPECT_EQ(list->cachedListCount(), 0);

    // A lookup asks the list once and then reads the records it wrote.
    const int listings = list->listings;
    EXPECT_EQ(list->getItemChildListId(2, 1), 21);
    EXPECT_EQ(list->getItemChildListId(2, 0), 20);
    EXPECT_EQ(list->listings, listings + 1);
    EXPECT_TRUE(list->hasCachedList(2));
    EXPECT_FALSE(list->hasCachedList(0));
}

TEST_F(DynListTest, AListThatWritesNoRecordsIsAskedAtEveryLookup)
{
    auto* list = at<CTestDynList>(".dyn-plain");
    const int listings = list->listings;
    EXPECT_FALSE(list->isItemDisabled(0, 0));
    EXPECT_FALSE(list->isItemDisabled(0, 0));
    EXPECT_EQ(list->getItemChildListId(0, 1), -1);
    EXPECT_EQ(list->listings, listings + 3);
    EXPECT_EQ(list->cachedListCount(), 0);

    // A fetch leaves an empty entry: lookups of that list then ask no more.
    CStringList out;
    list->fetchItems(0, out);
    EXPECT_FALSE(list->isItemDisabled(0, 0));
    EXPECT_EQ(list->listings, listings + 4);
}

} // namespace zek::test
