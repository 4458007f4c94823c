// Text views fed by a text source: a value list cut at the separator, one value or all of them; a dynamic
// list with a disabled item and a current item; a shrinking source; an empty source (with and without
// "allow-no-paragraphs"); the sub-list popup request; a list of 100,000 items, of which only the rows shown
// are laid out (counted by the wrapper's wraps).
#include "CDynList.h"
#include "CTextView.h"
#include "CValueList.h"
#include "TextTestSupport.h"
#include "UITextCreators.h"
#include "ViewTreeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace zek::test
{
namespace
{

using AttrList = std::vector<std::pair<const char*, const char*>>;

// A dynamic list of the test's items; items whose index is in disabled are marked disabled, item 1 opens
// the list 7.
class CTestDynList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CTestDynList(); }
    std::vector<std::string> items;
    std::vector<int> disabled;
    int32_t current = -1;
    int32_t getSelectedIndex(int32_t) noexcept override { return current; }
    int32_t getChildListId(int32_t listId, int32_t index) noexcept override
    {
        if (listId == -1)
            return 0;
        return (listId == 0 && index == 1) ? 7 : -1;
    }
    void getListItems(int32_t listId, CStringList& out) noexcept override
    {
        for (size_t i = 0; i < items.size(); ++i)
        {
            out.addChars(items[i].c_str());
            if (CDynListItemInfo* info = writeItemInfo(listId, int32_t(i)))
                info->isDisabled = std::find(disabled.begin(), disabled.end(), int(i)) != disabled.end();
        }
    }
};

const CCreatorEntry kSourceCreators[] = {
    {"test:dynlist", &CTestDynList::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class TextSourceTest : public ViewTreeFixture
{
protected:
    void SetUp() override
    {
        ViewTreeFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(creators::registerTable(kSourceCreators));
                       });
        root = makeRoot("root", 200, 100);
    }
    CTextView* text(const char* name, AttrList attrs)
    {
        AttrList all{{"font-name", "shared::font.fixture"}, {"text-color", "/PanelText"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(root, "ui:textview", name, all, child);
        EXPECT_EQ(errText(err), "") << name;
        return dynamic_cast<CTextView*>(child);
    }
    CValueList* valueList(const char* name, const std::vector<const char*>& values)
    {
        CObject* made = nullptr;
        freeError(root->addChild(made, CString("ui:value-list-manual"), CString(name), false));
        auto* list = dynamic_cast<CValueList*>(made);
        EXPECT_EQ(errText(list->init()), "");
        setValues(list, values);
        return list;
    }
    static void setValues(CValueList* list, const std::vector<const char*>& values)
    {
        CStringList texts;
        for (const char* v : values)
            texts.addChars(v);
        EXPECT_EQ(errText(list->setValues(texts)), "");
    }
    static std::vector<std::string> shown(CTextView* v)
    {
        std::vector<std::string> out;
        v->wrapper()->updateLayout();
        for (int32_t i = 0; i < v->wrapper()->paragraphCount(); ++i)
            out.push_back(test::text(v->wrapper()->paragraph(i).sourceText));
        return out;
    }
    // The popups the window's shared data was asked to open.
    std::vector<std::string> popups()
    {
        std::vector<std::string> out;
        for (const std::string& c : windowData->calls)
            if (c.rfind("open-popup", 0) == 0)
                out.push_back(c);
        return out;
    }
    CView* root = nullptr;
};

TEST_F(TextSourceTest, ValueListCutAtTheSeparator)
{
    CValueList* list = valueList("values", {"A|x", "B|y"});
    const std::string path = test::text(list->getFullName());
    struct Case
    {
        const char* single;
        std::vector<std::string> expected;
    };
    const Case cases[] = {{"-1", {"A", "B"}}, {nullptr, {"A"}}, {"5", {""}}};
    int n = 0;
    for (const Case& c : cases)
    {
        AttrList attrs{{"text-source", path.c_str()}, {"separator-char", "|"}};
        if (c.single)
            attrs.push_back({"text-source-single-value", c.single});
        const std::string name = "v" + std::to_string(n++);
        EXPECT_EQ(shown(text(name.c_str(), attrs)), c.expected) << name;
    }
    // The separator twice keeps everything before the second.
    setValues(list, {"a|b|c"});
    CTextView* v =
        text("twice",
             {{"text-source", path.c_str()}, {"separator-char", "|"}, {"text-source-single-value", "-1"}});
    EXPECT_EQ(shown(v), std::vector<std::string>{"a|b"});
}

TEST_F(TextSourceTest, DynamicListMarksDisabledAndCurrentItems)
{
    CObject* made = nullptr;
    freeError(root->addChild(made, CString("test:dynlist"), CString("dyn"), false));
    auto* list = static_cast<CTestDynList*>(made);
    list->items = {"zero", "one", "two"};
    list->disabled = {1};
    list->current = 2;
    const std::string path = test::text(list->getFullName());
    CTextView* v = text("list", {{"text-source", path.c_str()},
                                 {"dynamic-list-parent-id", "-1"},
                                 {"allow-no-paragraphs", "true"},
                                 {"is-paragraph-selectable", "true"}});
    EXPECT_EQ(shown(v), (std::vector<std::string>{"zero", "[N/A]one", "two"}));
    EXPECT_TRUE(v->wrapper()->paragraph(1).isDisabled);
    EXPECT_EQ(v->wrapper()->activeParagraph(), 2);
    EXPECT_EQ(v->currentListId(), 0);

    // Item 0 opens nothing: the popup is only closed; item 1 opens list 7 beside its paragraph.
    bool opened = true;
    (void)v->wrapper()->setSelectedParagraph(0);
    EXPECT_EQ(errText(v->openSubListPopup(0, opened)), "");
    EXPECT_FALSE(opened);
    EXPECT_TRUE(popups().empty());
    list->disabled.clear();
    EXPECT_EQ(errText(list->notifyListUpdated()), "");
    (void)v->wrapper()->setSelectedParagraph(1);
    EXPECT_EQ(errText(v->openSubListPopup(1, opened)), "");
    EXPECT_TRUE(opened);
    EXPECT_EQ(popups(), std::vector<std::string>{"open-popup ui.root.list ui:window-app-popup-list popup-1"});
    const std::string description = windowData->descriptionText();
    for (const char* entry :
         {"popup-dynamic-list-parent-id=int:0", "popup-dynamic-list-parent-item=int:1",
          "window-alignment=string:right", "window-x=double:-5.0000", "window-y=double:12.0000"})
        EXPECT_NE(description.find(entry), std::string::npos) << entry << " in " << description;
}

TEST_F(TextSourceTest, ShrinkingSourceRemovesOnlyTheTail)
{
    CValueList* list = valueList("values", {"a", "b", "c", "d", "e"});
    CTextView* v = text("t", {{"text-source", test::text(list->getFullName()).c_str()},
                              {"text-source-single-value", "-1"},
                              {"allow-no-paragraphs", "true"}});
    ASSERT_EQ(shown(v).size(), 5u);
    const CTextWrapper::Paragraph* first = &v->wrapper()->paragraph(0);
    const int64_t wraps = v->wrapper()->wrapCount();
    setValues(list, {"a", "b", "c"});
    EXPECT_EQ(shown(v), (std::vector<std::string>{"a", "b", "c"}));
    // The kept paragraphs are the same records and were not laid out again.
    EXPECT_EQ(&v->wrapper()->paragraph(0), first);
    EXPECT_EQ(v->wrapper()->wrapCount(), wraps);
}

TEST_F(TextSourceTest, EmptySourceDisablesAndShowsTheNoItemsTitle)
{
    for (const char* allow : {"true", "false"})
    {
        CValueList* list = valueList(allow[0] == 't' ? "va" : "vb", {"x", "y"});
        const std::string name = std::string("t") + allow;
        CTextView* v = text(name.c_str(), {{"text-source", test::text(list->getFullName()).c_str()},
                                           {"text-source-single-value", "-1"},
                                           {"allow-no-paragraphs", allow},
                                           {"no-items-title", "<no items>"}});
        EXPECT_FALSE(v->isDisabled());
        // Without "allow-no-paragraphs" the trimming stops at one paragraph (it used to loop).
        setValues(list, {});
        EXPECT_TRUE(v->hasNoItems()) << allow;
        EXPECT_EQ(v->getAttrInt("is-disabled"), 1) << allow;
        EXPECT_EQ(shown(v), std::vector<std::string>{"<no items>"}) << allow;
        setValues(list, {"z"});
        EXPECT_EQ(v->getAttrInt("is-disabled"), 0) << allow;
        EXPECT_EQ(shown(v), std::vector<std::string>{"z"}) << allow;
    }
}

// A list of 100,000 items in a scrollable view 240 pixels tall (rows of 12 pixels, twenty a screen; a view
// scrolls at most 10,000 times its height): only the rows shown are laid out, when it opens and as it
// scrolls; the scroll range is the whole list's.
class LongListTest : public TextSourceTest
{
protected:
    static constexpr int32_t kItems = 100000;
    static constexpr double kRow = 12.0;
    static constexpr int32_t kScreen = 20;
    void SetUp() override
    {
        TextSourceTest::SetUp();
        root = makeRoot("tall", 200, 240);
    }
    CTextView* longList(AttrList extra = {})
    {
        values = valueList("values", {});
        CStringList texts;
        for (int32_t i = 0; i < kItems; ++i)
            texts.add(CString(("Preset " + std::to_string(i)).c_str()));
        EXPECT_EQ(errText(values->setValues(texts)), "");
        path = test::text(values->getFullName());
        AttrList attrs{{"text-source", path.c_str()},   {"text-source-single-value", "-1"},
                       {"allow-no-paragraphs", "true"}, {"is-paragraph-selectable", "true"},
                       {"is-scrollable", "true"},       {"placement", "match"},
                       {"placement-match", "^"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CTextView* v = text("list", attrs);
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return v;
    }
    // A frame: the layout, then the paint's preparation; the paragraphs of the lines painted.
    std::vector<int32_t> frame(CTextView* v)
    {
        EXPECT_EQ(errText(root->updateViewArea()), "");
        (void)v->preparePaint();
        std::vector<int32_t> out;
        CTextWrapper* w = v->wrapper();
        for (const CTextLinePaint* record : v->linePaint())
        {
            const CTextWrapper::Line* line = w->lineIndex()[w->lineIndexAt(record->keyY)].line;
            const int32_t p = int32_t(line->paragraphIndex);
            // A painted row is laid out: its glyphs are there.
            EXPECT_FALSE(w->paragraph(p).isPending) << p;
            EXPECT_FALSE(record->glyphs.isEmpty()) << p;
            out.push_back(p);
        }
        return out;
    }
    static std::vector<int32_t> rows(int32_t first, int32_t count)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(first + i);
        return out;
    }
    CValueList* values = nullptr;
    std::string path;
};

TEST_F(LongListTest, OpensWithTheFirstScreenLaidOutAndScrollsInTheRest)
{
    CTextView* v = longList();
    CTextWrapper* w = v->wrapper();
    ASSERT_EQ(w->paragraphCount(), kItems);
    // The first screen: rows 0 .. 19.
    EXPECT_EQ(frame(v), rows(0, kScreen));
    EXPECT_EQ(w->wrapCount(), kScreen);
    EXPECT_EQ(w->pendingCount(), kItems - kScreen);
    // The scroll range is the whole list's.
    EXPECT_DOUBLE_EQ(w->textHeight(), kItems * kRow);
    EXPECT_DOUBLE_EQ(v->area()->totalRect().h, kItems * kRow);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-y"), 240.0 / (kItems * kRow));

    // Scrolled half-way down: the rows there are laid out, nothing else, each in its stand-in's place (no
    // pass over the whole list).
    const int64_t passes = w->verticalPassCount();
    ASSERT_EQ(errText(v->setAttrDouble(CString("offset-y"), 0.5, true)), "");
    const std::vector<int32_t> shownRows = frame(v);
    constexpr int32_t kMiddle = kItems / 2;
    EXPECT_EQ(shownRows, rows(kMiddle, kScreen));
    EXPECT_EQ(w->wrapCount(), 2 * kScreen);
    EXPECT_EQ(w->verticalPassCount(), passes);
    EXPECT_EQ(w->paragraph(kMiddle).startY, kMiddle * kRow);
    // The last screen.
    ASSERT_EQ(errText(v->setAttrDouble(CString("offset-y"), 1.0 - 240.0 / (kItems * kRow), true)), "");
    EXPECT_EQ(frame(v), rows(kItems - kScreen, kScreen));
    EXPECT_EQ(w->wrapCount(), 3 * kScreen);
    // Back at the top: those rows are laid out already.
    ASSERT_EQ(errText(v->setAttrDouble(CString("offset-y"), 0.0, true)), "");
    EXPECT_EQ(frame(v), rows(0, kScreen));
    EXPECT_EQ(w->wrapCount(), 3 * kScreen);
    // A click on a row shown selects it.
    w->selectParagraphAtY(5 * kRow + 3.0);
    EXPECT_EQ(w->selectedParagraph(), 5);
}

TEST_F(LongListTest, AnItemSelectedFarDownIsScrolledToAndLaidOut)
{
    CTextView* v = longList({{"selected-paragraph", "70000"}});
    CTextWrapper* w = v->wrapper();
    EXPECT_EQ(w->selectedParagraph(), 70000);
    const std::vector<int32_t> shownRows = frame(v);
    ASSERT_FALSE(shownRows.empty());
    // In the middle of the view, laid out, with no more than about two screens of rows laid out in all.
    EXPECT_NE(std::find(shownRows.begin(), shownRows.end(), 70000), shownRows.end());
    const int32_t middle = shownRows[shownRows.size() / 2];
    EXPECT_LE(std::abs(middle - 70000), 1);
    EXPECT_LE(w->wrapCount(), 2 * kScreen + 2);
}

TEST_F(LongListTest, TheSourceChangingOrShrinkingStaysBounded)
{
    CTextView* v = longList();
    CTextWrapper* w = v->wrapper();
    (void)frame(v);
    // Another long list: its first screen only.
    CStringList texts;
    for (int32_t i = 0; i < kItems; ++i)
        texts.add(CString(("Other " + std::to_string(i)).c_str()));
    const int64_t before = w->wrapCount();
    ASSERT_EQ(errText(values->setValues(texts)), "");
    EXPECT_EQ(frame(v), rows(0, kScreen));
    EXPECT_EQ(w->wrapCount(), before + kScreen);
    EXPECT_EQ(test::text(w->paragraph(kItems - 1).sourceText), "Other 99999");
    // Down to three items: removed in one go (one vertical pass, not one a removal), the list shown whole.
    CStringList three;
    for (int32_t i = 0; i < 3; ++i)
        three.add(texts[i]);
    const int64_t passes = w->verticalPassCount();
    ASSERT_EQ(errText(values->setValues(three)), "");
    EXPECT_LE(w->verticalPassCount() - passes, 2);
    EXPECT_EQ(shown(v), (std::vector<std::string>{"Other 0", "Other 1", "Other 2"}));
    EXPECT_EQ(w->pendingCount(), 0);
    EXPECT_EQ(frame(v), rows(0, 3));
    EXPECT_DOUBLE_EQ(w->textHeight(), 3 * kRow);
}

// One item deleted from the middle of a long list, then added back: the rows around it are neither made nor
// set again (one row made in all), and the first screen is laid out as before.
TEST_F(LongListTest, OneItemDeletedOrAddedMakesOneRow)
{
    CTextView* v = longList();
    CTextWrapper* w = v->wrapper();
    (void)frame(v);
    CStringList all;
    CStringList less;
    for (int32_t i = 0; i < kItems; ++i)
    {
        all.add(CString(("Preset " + std::to_string(i)).c_str()));
        if (i != kItems / 2)
            less.add(all[i]);
    }
    for (const auto& [texts, made, atMiddle] :
         {std::tuple{&less, 0, "Preset 50001"}, std::tuple{&all, 1, "Preset 50000"}})
    {
        const int64_t before = w->paragraphTextCount();
        ASSERT_EQ(errText(values->setValues(*texts)), "");
        EXPECT_EQ(w->paragraphTextCount() - before, made);
        EXPECT_EQ(w->paragraphCount(), texts->count());
        EXPECT_EQ(test::text(w->paragraph(kItems / 2).sourceText), atMiddle);
        EXPECT_EQ(test::text(w->paragraph(texts->count() - 1).sourceText), "Preset 99999");
        EXPECT_EQ(frame(v), rows(0, kScreen));
    }
}

} // namespace
} // namespace zek::test
