// The release-notes list over the shared data: headings, marked notes and separators between entries.
#include "ListsFixture.h"

namespace zek::test
{

namespace
{
const char* const kMarker = "[IMG=is.button#DynListCircle:ListItemMarker] ";

std::string loadShared(CObject* shared)
{
    registerListsTestCreators();
    return firstLine(CDataSetLoader::loadXMLData(shared, CString(ZEK_UI_LISTS_SHARED_DATA), false));
}
} // namespace

// The shared data alone: its entries are the root's first children.
class WhatsNewTest : public ObjectFixture
{
};

TEST_F(WhatsNewTest, EntriesFirstGiveHeadingsNotesAndOneSeparatorBetweenThem)
{
    ASSERT_EQ(loadShared(shared), "");
    registerListsTestCreators();
    auto* news = static_cast<CDynListWhatsNew*>(add(root, "news", "ui:dynlist-whats-new"));
    CStringList out;
    out.addChars("stale");
    news->fetchItems(0, out);
    EXPECT_EQ(textsOf(out), (std::vector<std::string>{
                                "[B]Version 2.13, 2024-05-02[/B]",
                                std::string(kMarker) + "Faster meters.",
                                std::string(kMarker) + "Groups copy as one undo step.",
                                "[IMG=is.button#HR:Action]",
                                "[B]Version 2.12, 2023-11-20[/B]",
                                std::string(kMarker) + "First release.",
                            }));
    // Every list id gives the same items; no records, so every item reads as selectable and without id.
    CStringList seven;
    news->fetchItems(7, seven);
    EXPECT_EQ(textsOf(seven), textsOf(out));
    EXPECT_EQ(news->getItemChildListId(0, 0), -1);
    EXPECT_FALSE(news->isItemDisabled(0, 3));
}

class WhatsNewBesideOtherDataTest : public ListsFixture
{
};

TEST_F(WhatsNewBesideOtherDataTest, AnEntryAfterOtherObjectsIsPrecededByASeparator)
{
    // The fixture's shared tree already holds the converters' folder as its first child.
    ASSERT_EQ(loadShared(shared), "");
    CStringList out;
    at<CDynListWhatsNew>(".news")->fetchItems(0, out);
    ASSERT_EQ(out.count(), 7);
    EXPECT_EQ(text(out[0]), "[IMG=is.button#HR:Action]");
    EXPECT_EQ(text(out[1]), "[B]Version 2.13, 2024-05-02[/B]");
    EXPECT_EQ(text(out[4]), "[IMG=is.button#HR:Action]");
}

TEST_F(WhatsNewBesideOtherDataTest, NoEntriesGiveNoItems)
{
    CStringList out;
    at<CDynListWhatsNew>(".news")->fetchItems(0, out);
    EXPECT_TRUE(out.isEmpty());
}

} // namespace zek::test
