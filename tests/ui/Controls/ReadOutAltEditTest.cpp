// The editable read-out's input, driven through its event handlers with the argument maps the window
// delivers: the 60 % split of a click, words and the undo history by words, the key table with Shift and
// Control ("is-ctrl"), Escape and Return, the tab chain past disabled, nested-disabled and hidden fields,
// the tab group's list, the caret's blink, the on-screen keyboard, typed text kept literally, and a key
// that arrives with neither caret nor selection.
#include "CValueList.h"
#include "ReadOutAltTestSupport.h"

namespace zek::test
{
namespace
{

using R = CReadOutAlt;

class ReadOutAltEditTest : public ReadOutAltEditFixture
{
};

// Glyphs are 10 pixels wide from x 0: a click left of 60 % of a character puts the caret before it.
TEST_F(ReadOutAltEditTest, AClickSplitsACharacterAtSixtyPercent)
{
    CReadOutAlt* r = readOut("r", {{"title", "abcd"}});
    focus(r);
    // Character n covers x 10n to 10n + 10, so 36.1 lies 6.1 into "d" and goes past it, to 4.
    // Clicks outside the text, -3 and 90, go to the nearer end.
    const struct
    {
        double x;
        int32_t caret;
    } cases[] = {{-3, 0}, {5.9, 0}, {6.1, 1}, {15.9, 1}, {16.1, 2}, {36.1, 4}, {90, 4}};
    for (const auto& c : cases)
    {
        press(r, c.x);
        EXPECT_EQ(r->caret(), c.caret) << c.x;
        // Each press is released before the next one, so every case is a click of its own and not
        // part of a drag.
        EXPECT_EQ(errText(r->runEvent(CString("mouse-release"), nullptr)), "");
    }
    press(r, 12, true);
    EXPECT_EQ(r->selStart(), 0) << "a double click selects everything";
    EXPECT_EQ(r->selEnd(), 4);
    // x 12 is 2 pixels into character 1, so the anchor is 1. The move to 31 is 1 pixel into
    // character 3, which gives the selection 1 to 3.
    press(r, 12);
    CAttrMap move;
    mouseArgs(move, 31);
    EXPECT_EQ(errText(r->runEvent(CString("mouse-move"), &move)), "");
    EXPECT_EQ(r->selStart(), 1) << "a drag keeps its anchor";
    EXPECT_EQ(r->selEnd(), 3);
}

// The press that comes with the focus must not undo the select-all. Its release ends that
// exception, so the same press at 12 then puts the caret at 1 and drops the selection.
TEST_F(ReadOutAltEditTest, WithSelectAllOnFocusTheFocusClickKeepsTheSelection)
{
    CReadOutAlt* r = readOut("r", {{"title", "abcd"}, {"is-select-all-on-focus", "true"}});
    focus(r);
    press(r, 12);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), 4);
    EXPECT_EQ(errText(r->runEvent(CString("mouse-release"), nullptr)), "");
    press(r, 12);
    EXPECT_EQ(r->caret(), 1) << "the next click places the caret";
    EXPECT_EQ(r->selEnd(), 1);
}

// The space closes an undo step, so "ab cd" is two steps: "ab " and "cd". The second redo restores
// everything, and the third finds nothing left and must not change the text.
TEST_F(ReadOutAltEditTest, UndoGoesBackByWords)
{
    CReadOutAlt* r = readOut("r", {{"word-break-chars", " "}});
    focus(r);
    type(r, "ab cd");
    const char* steps[][2] = {
        {"undo", "ab "}, {"undo", ""}, {"redo", "ab "}, {"redo", "ab cd"}, {"redo", "ab cd"}};
    for (const auto& [step, expected] : steps)
    {
        key(r, std::string(step) == "undo" ? R::kKeyUndo : R::kKeyRedo);
        EXPECT_EQ(text(r), expected) << step;
    }
}

TEST_F(ReadOutAltEditTest, EscapeRestoresAndSendsNothingReturnCommitsOnce)
{
    // "34 5" contains a break character and so spans two undo steps. Escape has to bring back the
    // text of focus time in one go, not just take back the last word.
    CReadOutAlt* r = readOut("r", {{"title", "12"}, {"word-break-chars", " "}});
    keys->listenObject(r->getFullName(), CString("editbox-text-changed"), CString("heard"));
    focus(r, true);
    type(r, "34 5");
    key(r, R::kKeyEscape);
    EXPECT_EQ(text(r), "12");
    EXPECT_EQ(r->caret(), 2) << "the caret of focus time";
    // take() hands over what was recorded and empties the record, so each check sees only what
    // came after the previous one.
    EXPECT_EQ(keys->take(), (std::vector<std::string>{"focus-lost"}));
    blur(r);
    EXPECT_TRUE(keys->take().empty()) << "an unchanged text is not announced";

    focus(r, true);
    // This focus leaves the whole text selected: the 7 replaces "12" instead of being added to it.
    type(r, "7");
    key(r, R::kKeyReturn);
    // Return only asks for the focus to go. The text is announced by the blur that follows, which
    // is why both keys give the same single entry here.
    EXPECT_EQ(keys->take(), (std::vector<std::string>{"focus-lost"}));
    blur(r);
    EXPECT_EQ(keys->take(), (std::vector<std::string>{"editbox-text-changed 7 0 0"}));
    EXPECT_EQ(test::text(r->getAttrString("title")), "7");
    EXPECT_EQ(r->caret(), -1);
    focus(r);
    blur(r);
    EXPECT_TRUE(keys->take().empty()) << "committed once";
}

// "one two  three": words start at 0, 4 and 9.
TEST_F(ReadOutAltEditTest, ControlLeftAndRightJumpByWords)
{
    CReadOutAlt* r = readOut("r", {{"title", "one two  three"}, {"word-break-chars", " "}});
    // Right goes to the next word start, or to the end at 14 after the last word. Left goes to the
    // start of the current word (6 to 4), and from between the two spaces (8) it crosses the gap
    // to the word before, also 4.
    const struct
    {
        int32_t from;
        int32_t code;
        int32_t to;
    } cases[] = {{0, R::kKeyRight, 4},   {2, R::kKeyRight, 4}, {4, R::kKeyRight, 9}, {9, R::kKeyRight, 14},
                 {14, R::kKeyRight, 14}, {14, R::kKeyLeft, 9}, {9, R::kKeyLeft, 4},  {6, R::kKeyLeft, 4},
                 {8, R::kKeyLeft, 4},    {4, R::kKeyLeft, 0},  {0, R::kKeyLeft, 0}};
    for (const auto& c : cases)
    {
        r->placeCaret(c.from, -1, -1);
        // The argument after the key code is Control, and the one after that is Shift.
        key(r, c.code, true);
        EXPECT_EQ(r->caret(), c.to) << c.from << (c.code == R::kKeyLeft ? " left" : " right");
    }
}

TEST_F(ReadOutAltEditTest, SelectionsGrowWithShiftAndGoWithDeleteKeys)
{
    CReadOutAlt* r = readOut("r", {{"title", "abcdef"}, {"word-break-chars", " "}});
    r->placeCaret(2, -1, -1);
    key(r, R::kKeyRight, false, true);
    key(r, R::kKeyRight, false, true);
    EXPECT_EQ(r->selStart(), 2);
    EXPECT_EQ(r->selEnd(), 4);
    // Without Shift, Left does not step from the caret: the selection 2 to 4 becomes a caret at 2,
    // not at 3 or 1.
    key(r, R::kKeyLeft);
    EXPECT_EQ(r->caret(), 2) << "Left collapses the selection to its start";
    EXPECT_EQ(r->selStart(), -1);
    // Shift+End selects 2 to 6, and Backspace then removes all of "cdef" and not just one
    // character.
    key(r, R::kKeyEnd, false, true);
    key(r, R::kKeyBackspace);
    EXPECT_EQ(text(r), "ab");
    EXPECT_EQ(r->caret(), 2);
    key(r, R::kKeyDelete);
    EXPECT_EQ(text(r), "ab") << "Delete at the end";
    key(r, R::kKeyHome);
    key(r, R::kKeyBackspace);
    EXPECT_EQ(text(r), "ab") << "Backspace at the start";
    key(r, R::kKeySelectAll);
    EXPECT_EQ(r->selStart(), 0);
    EXPECT_EQ(r->selEnd(), 2);
    // Typing replaces the selected "ab". Control+Backspace then removes "two" but keeps the space
    // before it, while Control+Delete from the start takes "one" together with its trailing space.
    type(r, "one two");
    key(r, R::kKeyBackspace, true);
    EXPECT_EQ(text(r), "one ");
    key(r, R::kKeyHome);
    key(r, R::kKeyDelete, true);
    EXPECT_EQ(text(r), "");
}

// "abcdefgh" is 80 wide in a box of 50: typing at either end keeps the caret inside the box.
TEST_F(ReadOutAltEditTest, TypingIntoAnOverflowingTextKeepsTheCaretInSight)
{
    CReadOutAlt* r = readOut("r", {{"title", "abcdefgh"}, {"width", "50"}});
    focus(r);
    // The caret's rectangle begins one pixel left of its character boundary, so -1 is the correct
    // position at the start of the text and counts as in sight.
    auto inSight = [r] { return r->caretRect().x >= -1.0 && r->caretRect().x + r->caretRect().w <= 50.0; };
    for (int i = 0; i < 4; ++i)
    {
        type(r, "x");
        EXPECT_TRUE(inSight()) << i << " at " << r->caretRect().x;
    }
    EXPECT_EQ(r->caretRect().x, 47.0) << "the end sits at the right edge";
    key(r, R::kKeyHome);
    EXPECT_EQ(r->caretRect().x, -1.0) << "the start comes back to the left edge";
    for (int i = 0; i < 4; ++i)
    {
        type(r, "y");
        EXPECT_TRUE(inSight()) << i << " at " << r->caretRect().x;
    }
    EXPECT_EQ(text(r), "yyyyabcdefghxxxx");
    // Four characters of 10 pixels less the one pixel give 39. The view did not scroll, because
    // the caret still fits in the box.
    EXPECT_EQ(r->caretRect().x, 39.0) << "the text before the caret stayed in place";
}

// The focus came without "is-tab" and without select-all: no caret, no selection. A key first puts the caret
// at the end, so no negative position reaches the text.
TEST_F(ReadOutAltEditTest, AKeyWithoutCaretOrSelectionStartsAtTheEnd)
{
    // Starting from the end of "xy", z is appended, Backspace takes the y, Delete has nothing
    // after it to remove, and Left changes only the caret.
    const struct
    {
        int32_t code;
        const char* after;
    } cases[] = {{'z', "xyz"}, {R::kKeyBackspace, "x"}, {R::kKeyDelete, "xy"}, {R::kKeyLeft, "xy"}};
    for (const auto& c : cases)
    {
        CReadOutAlt* r = readOut("r", {{"title", "xy"}});
        focus(r);
        ASSERT_EQ(r->caret(), -1);
        key(r, c.code);
        EXPECT_EQ(text(r), c.after) << c.code;
        EXPECT_GE(r->caret(), 0);
        // The field is removed so that the next case can build a fresh one under the same name,
        // again without a caret.
        r->release();
    }
}

TEST_F(ReadOutAltEditTest, TypedTextIsFilteredCutAndKeptLiterally)
{
    // The filter works before the limit: the rejected "a" uses up none of the 4 characters, so
    // "12.34" is what gets cut, to "12.3".
    CReadOutAlt* r = readOut("r", {{"accept-chars", "0123456789."}, {"max-paragraph-length", "4"}});
    focus(r);
    type(r, "1a2.34");
    EXPECT_EQ(text(r), "12.3");
    CReadOutAlt* braces = readOut("braces", {});
    focus(braces);
    type(braces, "{x}");
    // The blur commits the text to "title", so the braces are checked both in the field and in the
    // stored attribute.
    blur(braces);
    EXPECT_EQ(text(braces), "{x}");
    EXPECT_EQ(test::text(braces->getAttrString("title")), "{x}");
}

// Fields a .. e share the group "g.1#2": b is disabled, c sits in a disabled view, d is hidden.
TEST_F(ReadOutAltEditTest, TabAndShiftTabWrapPastFieldsThatCannotTakeTheFocus)
{
    // The root view has to exist first, since the fields below are built under it by default.
    rootView();
    Attrs group{{"tab-group", "g.1#2"}, {"value-list-manual-tag", "tab-list"}};
    auto field = [&](const char* name, Attrs extra, CObject* parent = nullptr)
    {
        std::vector<std::pair<const char*, const char*>> all(group);
        all.insert(all.end(), extra.begin(), extra.end());
        return dynamic_cast<CReadOutAlt*>(
            buildChecked(parent ? parent : root, "test:readout-alt", name, all));
    };
    CReadOutAlt* a = field("a", {});
    field("b", {{"is-disabled", "true"}});
    // c itself is enabled. Only its parent rules it out, so the search for the next field has to
    // look at the ancestors too.
    CView* off = make(root, "off", {{"is-disabled", "true"}});
    field("c", {}, off);
    field("d", {{"is-hidden", "true"}});
    CReadOutAlt* e = field("e", {});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    // The group name becomes part of an object name, with "." and "#" each replaced by "--". A
    // plain "." would be read as a path separator.
    auto* list = dynamic_cast<CValueList*>(root->findObject(CString(".tab-group-value-list-g--1--2")));
    ASSERT_TRUE(list);
    // The list holds the full name of every field in the group, even those that cannot take the
    // focus. They are passed over when Tab is pressed, not when they join.
    EXPECT_EQ(list->values().count(), 5);
    EXPECT_EQ(test::text(list->values()[2]), "ui.root.off.c");

    // Tab only sends a request and does not move the focus here, so each key is given to the field
    // it should start from. From a, both directions reach e: forward past b, c and d, backward by
    // wrapping.
    key(a, R::kKeyTab);
    key(e, R::kKeyTab);
    key(a, R::kKeyTab, false, true);
    key(e, R::kKeyTab, false, true);
    EXPECT_EQ(keys->take(),
              (std::vector<std::string>{"change-key-focus ui.root.e tab", "change-key-focus ui.root.a tab",
                                        "change-key-focus ui.root.e tab", "change-key-focus ui.root.a tab"}));
    e->release();
    EXPECT_EQ(list->values().count(), 4) << "a field that goes leaves its group";
    key(a, R::kKeyTab);
    EXPECT_TRUE(keys->take().empty()) << "no other field can take the focus";
}

// Three ways to fail: the list's name is taken by an object that is no value list, the template
// makes something else, or there is no such template. In the first case the existing object must
// stay as it was.
TEST_F(ReadOutAltEditTest, ATabGroupListIsMadeOnlyWhereNothingIs)
{
    rootView();
    CObject* other = object(root, "tab-group-value-list-h", {}, "core:object");
    std::string error;
    readOut("r", {{"tab-group", "h"}, {"value-list-manual-tag", "tab-list"}}, nullptr, &error);
    EXPECT_EQ(error, "Unable to create tab group value list");
    EXPECT_EQ(root->findObject(CString(".tab-group-value-list-h")), other);
    readOut("s", {{"tab-group", "k"}, {"value-list-manual-tag", "not-a-list"}}, nullptr, &error);
    EXPECT_EQ(error, "Unable to create tab group value list");
    readOut("t", {{"tab-group", "m"}, {"value-list-manual-tag", "no-such-template"}}, nullptr, &error);
    EXPECT_EQ(error, "Run-time template 'no-such-template' does not exist.");
}

TEST_F(ReadOutAltEditTest, TheCaretBlinksOnTheCursorTimerAndAMoveShowsIt)
{
    CReadOutAlt* r = readOut("r", {{"title", "abc"}});
    focus(r);
    const CString timer = root->resolvePath(CString(".window-renderer.cursor-timer"));
    EXPECT_TRUE(r->isListening(timer, CString("tick")));
    // The focus gave no caret, so this key first puts one at the end and then moves it. That move
    // is what makes the first tick below be skipped.
    key(r, R::kKeyLeft);
    std::vector<bool> shown;
    for (int i = 0; i < 3; ++i)
    {
        // The handler is called directly in place of the timer's tick, so the blink does not
        // depend on real time.
        EXPECT_EQ(errText(r->runEventNoArgs(CString("cursor-timer"))), "");
        shown.push_back(r->isCaretVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true})) << "the tick after a move is skipped";
    // A fourth tick brings the blink to its hidden phase, so the visible caret after the next key
    // can only come from the move.
    EXPECT_EQ(errText(r->runEventNoArgs(CString("cursor-timer"))), "");
    key(r, R::kKeyLeft);
    EXPECT_TRUE(r->isCaretVisible()) << "a moved caret shows at once";
    blur(r);
    EXPECT_FALSE(r->isListening(timer, CString("tick")));
}

TEST_F(ReadOutAltEditTest, TheOnScreenKeyboardClosesThePreviousOneFirstAndTypes)
{
    object(ui, "global-settings", {{"show-virtual-keyboard", "true"}}, "ui:global-settings");
    object(ui, "old-kbd", {}, "test:key-window");
    object(ui, "caps", {{"is-active", "0"}}, "core:object");
    // The key window remembers the last keyboard by its path. The field closes that one before
    // opening its own, then stores the new popup's path in its place.
    ASSERT_EQ(set(keys, "last-virtual-keyboard", "ui.old-kbd"), "");
    auto* r = readOut("r", {{"is-virtual-keyboard-allowed", "true"}, {"virtual-keyboard-tag", "kbd"}});
    focus(r);
    EXPECT_TRUE(popupJournal().empty()) << "opened at the next area update";
    ASSERT_EQ(errText(root->updateViewArea()), "");
    EXPECT_EQ(popupJournal(), (std::vector<std::string>{"close-window ui.old-kbd",
                                                        "popup-toggle kbd always bottom-local-center"}));
    EXPECT_EQ(test::text(keys->getAttrString("last-virtual-keyboard")), "ui.popup-1");

    auto press = [&](const char* k)
    {
        CAttrMap args;
        args.findOrInsertChars("key")->setString(CString(k));
        // The Caps state is kept in the object named here and not in the field: CAPS switches its
        // "is-active", and letters follow it.
        args.findOrInsertChars("caps-button")->setString(CString("ui.caps"));
        EXPECT_EQ(errText(r->runEvent(CString("virtual-keyboard-press"), &args)), "");
    };
    // With Caps off, A and b give "ab". After CAPS the next A stays a capital, the empty key adds
    // nothing, Bkspace removes that A, and Z makes "abZ".
    for (const char* k : {"A", "b", "CAPS", "A", "", "Bkspace", "Z"})
        press(k);
    EXPECT_EQ(text(r), "abZ");
    EXPECT_EQ(ui->findObject(CString("ui.caps"))->getAttrInt("is-active"), 1);
    // OK acts like Return and only asks for the focus to go. The journal is cleared before the
    // blur so that the closing toggle is the one entry left.
    press("OK");
    EXPECT_EQ(keys->take(), (std::vector<std::string>{"focus-lost"}));
    popupJournal().clear();
    blur(r);
    EXPECT_EQ(popupJournal(), (std::vector<std::string>{"popup-toggle"})) << "the blur closes the keyboard";
}

} // namespace
} // namespace zek::test
