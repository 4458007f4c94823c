// The editable read-out's clipboard against a private X server (the X11 test fixture): the "copy" event
// copies the whole text, the keys copy and cut only a selection, the paste key inserts the accepted
// characters at the caret as one undo step, and the "paste" event replaces the whole text.
#include "CClipboard.h"
#include "EventWait.h"
#include "ReadOutAltTestSupport.h"
#include "TestXServer.h"

#include <cstdlib>

namespace zek::test
{
namespace
{

using R = CReadOutAlt;

CTestXServer g_server;
bool g_serverUp = false;

std::string clipboard()
{
    CString text;
    CClipboard::getText(text);
    return test::text(text);
}

class ReadOutAltClipboardTest : public ReadOutAltEditFixture
{
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        g_serverUp = g_server.start();
    }
    static void TearDownTestSuite()
    {
        CClipboard::shutdown();
        g_server.stop();
    }
    void SetUp() override
    {
        ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
        // The clipboard waits for another client's answer as long as it takes on a loaded machine.
        CClipboard::setWaitsForTests(kEventWaitMs, 2 * kEventWaitMs);
        ReadOutAltEditFixture::SetUp();
    }
};

TEST_F(ReadOutAltClipboardTest, CopyAndCutTakeTheSelectionTheEventTheWholeText)
{
    CReadOutAlt* r = readOut("r", {{"title", "12.5 ms"}});
    CClipboard::setText(CString("before"));
    r->placeCaret(2, -1, -1);
    key(r, R::kKeyCopy);
    key(r, R::kKeyCut);
    EXPECT_EQ(clipboard(), "before") << "nothing selected, nothing copied";
    EXPECT_EQ(text(r), "12.5 ms");
    r->placeCaret(4, 0, 4);
    key(r, R::kKeyCopy);
    EXPECT_EQ(clipboard(), "12.5");
    r->placeCaret(7, 4, 7);
    key(r, R::kKeyCut);
    EXPECT_EQ(clipboard(), " ms");
    EXPECT_EQ(text(r), "12.5");
    key(r, R::kKeyUndo);
    EXPECT_EQ(text(r), "12.5 ms") << "a cut is one undo step";
    r->placeCaret(1, 0, 1);
    EXPECT_EQ(errText(r->runEventNoArgs(CString("copy"))), "");
    EXPECT_EQ(clipboard(), "12.5 ms");
}

TEST_F(ReadOutAltClipboardTest, PasteInsertsTheAcceptedCharactersOrReplacesEverything)
{
    CReadOutAlt* r = readOut("r", {{"title", "1.5"}, {"accept-chars", "0123456789.-"}});
    focus(r);
    r->placeCaret(1, -1, -1);
    CClipboard::setText(CString("2x{4}"));
    key(r, R::kKeyPaste);
    EXPECT_EQ(text(r), "124.5");
    EXPECT_EQ(r->caret(), 3);
    key(r, R::kKeyUndo);
    EXPECT_EQ(text(r), "1.5");
    CClipboard::setText(CString("abc"));
    key(r, R::kKeyPaste);
    EXPECT_EQ(text(r), "1.5") << "nothing accepted, nothing pasted";

    CClipboard::setText(CString("-7.25"));
    EXPECT_EQ(errText(r->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(r), "-7.25");
    EXPECT_EQ(r->caret(), -1);
    EXPECT_EQ(r->selStart(), -1);
}

// A paste takes at most what the field can show: its maximum paragraph length, else a read-out's 256
// characters, however much the clipboard holds.
TEST_F(ReadOutAltClipboardTest, APasteTakesAtMostWhatTheFieldCanShow)
{
    const std::string digits(200000, '7');
    CClipboard::setText(CString(digits.c_str()));
    CReadOutAlt* open = readOut("open", {{"title", "1"}});
    CReadOutAlt* short5 = readOut("short", {{"title", "1"}, {"max-paragraph-length", "5"}});
    EXPECT_EQ(errText(open->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(open), std::string(size_t(R::kMaxPasteChars), '7'));
    EXPECT_EQ(errText(short5->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(text(short5), "77777");
    focus(open);
    open->placeCaret(0, -1, -1);
    key(open, R::kKeyPaste);
    EXPECT_EQ(text(open).size(), size_t(R::kMaxPasteChars));
}

} // namespace
} // namespace zek::test
