// The value-list dynamic list: items cut at the value list's separator with the number after it as id, its
// notification when the value list changes, and bindList's two ways of binding a control.
#include "ListsFixture.h"

namespace zek::test
{

class DynListValueListTest : public ListsFixture
{
protected:
    static std::vector<int32_t> ids(CDynList* list, int32_t listId, int count)
    {
        std::vector<int32_t> out;
        for (int i = 0; i < count; ++i)
            out.push_back(list->getItemChildListId(listId, i));
        return out;
    }
    // The children of an object named "dynlist-value-list" (an index may follow the name).
    static int adapterChildren(CObject* owner)
    {
        int n = 0;
        for (int i = 0; i < owner->childCount(); ++i)
            n += text(owner->childAt(i)->getShortName()).rfind("dynlist-value-list", 0) == 0 ? 1 : 0;
        return n;
    }
};

TEST_F(DynListValueListTest, ItemsShowTheCutTextsWithTheNumberAfterTheSeparatorAsId)
{
    auto* adapter = at<CDynListValueList>(".adapter");
    CStringList out;
    adapter->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ids(adapter, 0, 3), (std::vector<int32_t>{1, 1, 2}));
    // Every list id gives the same items, and the records stand under each.
    adapter->fetchItems(5, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(adapter->cachedListCount(), 2);
    EXPECT_EQ(adapter->cachedItemInfo(5, 0)->subListId, 1);

    // Without a separator every item is whole and its index is its id.
    auto* whole = at<CDynListValueList>(".adapter-whole");
    whole->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A;1", "B"}));
    EXPECT_EQ(ids(whole, 0, 2), (std::vector<int32_t>{0, 1}));
}

TEST_F(DynListValueListTest, AChangeOfTheValueListEmptiesTheCacheBeforeUsersHearOfIt)
{
    auto* adapter = at<CDynListValueList>(".adapter");
    auto* owner = at<CListOwner>(".owner-dyn");
    probe("probe-adapter");
    ASSERT_EQ(errText(CDynListValueList::bindList(owner, owner->list, CString("item-list"),
                                                  CString("item-list-updated"))),
              "");
    // A dynamic list is bound as it is: no adapter child; the change event ran as the target was found.
    EXPECT_EQ(adapterChildren(owner), 0);
    EXPECT_EQ(owner->list.resolve(), adapter);
    // The adapter finds its value list at its first listing, which counts as a change of list.
    CStringList out;
    adapter->fetchItems(0, out);
    adapter->fetchItems(1, out);
    EXPECT_EQ(adapter->cachedListCount(), 2);
    EXPECT_EQ(probe("probe-adapter"), (std::vector<std::string>{"dynamic-list-updated"}));
    owner->cachedListsSeen.clear();

    CStringList next;
    next.addChars("D;7");
    EXPECT_EQ(errText(at<CValueList>(".ids")->setValues(next)), "");
    EXPECT_EQ(probe("probe-adapter"), (std::vector<std::string>{"dynamic-list-updated"}));
    EXPECT_EQ(owner->cachedListsSeen, (std::vector<int32_t>{0}));
    adapter->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"D"}));
    EXPECT_EQ(adapter->getItemChildListId(0, 0), 7);
}

TEST_F(DynListValueListTest, AValueListIsBoundThroughExactlyOneNewAdapterChild)
{
    auto* owner = at<CListOwner>(".owner-value");
    ASSERT_EQ(errText(CDynListValueList::bindList(owner, owner->list, CString("item-list"),
                                                  CString("item-list-updated"))),
              "");
    EXPECT_EQ(adapterChildren(owner), 1);
    auto* adapter = dynamic_cast<CDynListValueList*>(owner->findChild(CString("dynlist-value-list")));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(owner->list.resolve(), adapter);
    EXPECT_EQ(text(adapter->getAttrString("value-list")), text(at(".ids")->getFullName()));
    CStringList out;
    adapter->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{"A", "B", "C"}));

    // The owner's handler runs when the items change.
    owner->cachedListsSeen.clear();
    EXPECT_EQ(errText(at<CValueList>(".ids")->setValues(CStringList())), "");
    EXPECT_EQ(owner->cachedListsSeen.size(), 1u);
}

TEST_F(DynListValueListTest, AnEmptyChangeEventListensToNothing)
{
    auto* owner = at<CListOwner>(".owner-dyn");
    ASSERT_EQ(errText(CDynListValueList::bindList(owner, owner->list, CString("item-list"), CString())), "");
    EXPECT_EQ(owner->list.resolve(), at<CDynListObject>(".adapter"));
    EXPECT_FALSE(owner->isListening(at(".adapter")->getFullName(), CString("dynamic-list-updated")));
    EXPECT_EQ(errText(at<CDynListValueList>(".adapter")->notifyListUpdated()), "");
    EXPECT_TRUE(owner->cachedListsSeen.empty());

    // A tag that makes no dynamic list is refused with its error, and nothing is bound.
    auto* other = at<CListOwner>(".owner-value");
    freeError(other->setAttrFromText(CString("dynlist-value-list-tag"), CString("core:object"), true));
    CErrorRecord* err =
        CDynListValueList::bindList(other, other->list, CString("item-list"), CString("item-list-updated"));
    const std::string error = errText(err);
    freeError(err);
    EXPECT_NE(error.find("Object of invalid class created (child tag 'core:object', child name "
                         "'dynlist-value-list')"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("Sources/UI/Lists/CDynListValueList.cpp( "), std::string::npos) << error;
    EXPECT_EQ(adapterChildren(other), 0);
    EXPECT_EQ(other->list.resolve(), nullptr);
}

} // namespace zek::test
