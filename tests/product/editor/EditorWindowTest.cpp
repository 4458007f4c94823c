// The product's editor window as the host sees it: its size from the stored scale, fixed while open (a scale
// stored through the settings' shared attribute applies at the next open, and the host may not resize it),
// and a refusal, logged, where no X display can be reached; an audio thread's notice shown in the open
// editor.
#include "CAppData.h"
#include "CConsoleQueue.h"
#include "CObject.h"
#include "CRounding.h"
#include "CSharedAttribute.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EditorHarness.h"
#include "RecordText.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

using EditorWindow = EditorHarness;

// The settings' shared attribute of the scale: the data set's, else one made as the data set makes it.
CSharedAttribute* scaleAttribute(CObject* uiRoot)
{
    const CString path("ui.local-data.ui-scale");
    if (auto* found = dynamic_cast<CSharedAttribute*>(uiRoot->findObject(path)))
        return found;
    CObject* ui = uiRoot->findObject(CString("ui"));
    CObject* local = uiRoot->findObject(CString("ui.local-data"));
    if (!local)
    {
        EXPECT_EQ(firstLine(ui->addChild(local, CString("core:object"), CString("local-data"), false)), "");
        EXPECT_EQ(firstLine(local->init()), "");
    }
    CObject* shared = nullptr;
    EXPECT_EQ(
        firstLine(local->addChild(shared, CString("core:shared-attribute"), CString("ui-scale"), false)), "");
    for (const auto& [name, value] :
         {std::pair{"storage-type", "local"}, {"attribute", "scale"}, {"def-value", "1.0"}})
        freeError(shared->setAttrFromText(CString(name), CString(value), false));
    EXPECT_EQ(firstLine(shared->init()), "");
    return dynamic_cast<CSharedAttribute*>(shared);
}

ViewRect sizeOf(HarnessEditor* e)
{
    ViewRect rect;
    EXPECT_EQ(e->view()->getSize(&rect), kResultOk);
    return rect;
}

TEST_F(EditorWindow, AScalePickedWhileOpenAppliesAtTheNextOpen)
{
    setStoredScale("1.25");
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    EXPECT_EQ(e->view()->canResize(), kResultFalse);
    EXPECT_EQ(sizeOf(e).getWidth(), roundToI32(558 * 1.25));
    EXPECT_EQ(sizeOf(e).getHeight(), roundToI32(214 * 1.25));

    CSharedAttribute* scale = scaleAttribute(e->uiRoot());
    ASSERT_NE(scale, nullptr);
    ASSERT_EQ(firstLine(scale->setValue(CString("1.75"))), "");
    runFor(200);
    const int requests = e->frame()->resizeRequests;
    EXPECT_EQ(sizeOf(e).getWidth(), roundToI32(558 * 1.25));
    EXPECT_EQ(sizeOf(e).getHeight(), roundToI32(214 * 1.25));
    ASSERT_EQ(children().size(), 1u);
    EXPECT_EQ(children()[0].width, roundToI32(558 * 1.25));
    EXPECT_EQ(e->frame()->resizeRequests, requests);

    editors.clear();
    HarnessEditor* next = open();
    ASSERT_TRUE(next->isOpen());
    EXPECT_EQ(sizeOf(next).getWidth(), 977);
    EXPECT_EQ(sizeOf(next).getHeight(), 375);
    ASSERT_EQ(children().size(), 1u);
    EXPECT_EQ(children()[0].width, 977);
    EXPECT_EQ(children()[0].height, 375);
}

// Without a display (none named, or one that refuses the connection) the window cannot open: attached answers
// false and leaves nothing registered with the host, the reason is in the log, and the next editor with the
// display back opens as usual.
TEST_F(EditorWindow, NoDisplayIsRefusedAndLogged)
{
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ASSERT_FALSE(display.empty());
    for (const char* other : {"", ":97"})
    {
        SCOPED_TRACE(std::string("DISPLAY '") + other + "'");
        if (*other)
            setenv("DISPLAY", other, 1);
        else
            unsetenv("DISPLAY");
        editors.push_back(std::make_unique<HarnessEditor>(host));
        HarnessEditor* e = editors.back().get();
        const size_t logged = consoleLog().size();
        EXPECT_FALSE(e->open());
        EXPECT_EQ(e->failure, "attached failed");
        EXPECT_EQ(e->frame()->eventHandlerCount(), 0u);
        EXPECT_EQ(e->frame()->timerCount(), 0u);
        EXPECT_NE(consoleLog().find("Unable to connect to the X display.", logged), std::string::npos)
            << consoleLog();
        setenv("DISPLAY", display.c_str(), 1);
        editors.clear();
    }
    HarnessEditor* next = open();
    EXPECT_TRUE(next->isOpen());
}

// A refusal the user hears, printed as a notice on an audio thread (where nothing may be shown or written),
// reaches the open editor at the main thread's next tick: a message window "Audio processing" says it, and
// the log has it; the same notice again while that window is open opens no second one, and a plain line
// stays in the log.
TEST_F(EditorWindow, AnAudioNoticeIsShownInTheEditorOnce)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CView* root = e->renderer()->rootView();
    ASSERT_TRUE(root);
    auto notices = [&]
    {
        std::vector<CView*> found;
        for (int i = 0; i < root->childCount(); ++i)
            if (auto* w = dynamic_cast<CView*>(root->childAt(i));
                w && w->getAttrBool("is-root-view") &&
                w->getAttrString("title").equalsChars("Audio processing"))
                found.push_back(w);
        return found;
    };
    const char* said = "A stage of the audio thread could not run: it passes its input";
    std::thread(
        [&]
        {
            printAudioLine("a plain line of the audio thread");
            printAudioNotice("%s", said);
        })
        .join();
    ASSERT_TRUE(runUntil([&] { return notices().size() == 1; })) << consoleLog();
    EXPECT_EQ(text(notices()[0]->getAttrString("title-message")), said);
    EXPECT_NE(consoleLog().find(said), std::string::npos);
    EXPECT_NE(consoleLog().find("a plain line of the audio thread"), std::string::npos);

    std::thread([&] { printAudioNotice("%s", said); }).join();
    const size_t logged = consoleLog().size();
    ASSERT_TRUE(runUntil([&] { return consoleLog().find(said, logged) != std::string::npos; }));
    runFor(100);
    EXPECT_EQ(notices().size(), 1u);
}

// The message window of the main window's root view that says words, open and painted (null: none).
CWindowRenderer* messageSaying(CView* root, const char* words)
{
    for (int i = 0; i < root->childCount(); ++i)
        if (auto* w = dynamic_cast<CView*>(root->childAt(i));
            w && w->getAttrBool("is-root-view") && text(w->getAttrString("title-message")) == words)
            if (auto* r = dynamic_cast<CWindowRenderer*>(w->findObject(CString(".window-renderer")));
                r && r->isOpen() && r->paintCount() > 0)
                return r;
    return nullptr;
}

// A refusal told while another one's "Not saved" window is open replaces it in the editor: the new window
// opens with the new words and the first one goes (a scheme picked while the settings' lock is held has its
// items refused one after the other, the first shown before the next comes).
TEST_F(EditorWindow, ARefusalThatReplacesAnOpenOneIsShown)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CView* root = e->renderer()->rootView();
    ASSERT_TRUE(root);
    const char* first = "The colour scheme applies until the next start.";
    const char* second = "The bank list could not be saved; it shows what is stored.";
    CAppData::saveFailed(CString(first), nullptr);
    ASSERT_TRUE(runUntil([&] { return messageSaying(root, first) != nullptr; })) << consoleLog();
    CAppData::saveFailed(CString(second), nullptr);
    EXPECT_TRUE(runUntil([&] { return messageSaying(root, second) != nullptr; })) << consoleLog();
    EXPECT_EQ(messageSaying(root, first), nullptr);
}

// The editor's window opener makes a request that waits behind an earlier popup once that popup has gone:
// its retries run on a timer of the main loop (the opener lies in no window, whose renders would drive it).
TEST_F(EditorWindow, APopupWaitingBehindAnotherOpensOnceThatHasGone)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CView* root = e->renderer()->rootView();
    CWindowSharedData* data = e->renderer()->sharedData();
    ASSERT_TRUE(root && data);
    CObject* earlier = nullptr;
    ASSERT_EQ(firstLine(root->addChild(earlier, CString("core:object"), CString("earlier"), false)), "");
    const char* words = "Made once the earlier popup went.";
    CAttrMap attrs;
    attrs.findOrInsertChars("title")->setString(CString("Waited"));
    attrs.findOrInsertChars("title-message")->setString(CString(words));
    attrs.findOrInsertChars("window-alignment")->setString(CString("center"));
    attrs.findOrInsertChars("owner-window")->setString(root->getFullName());
    ASSERT_EQ(firstLine(data->openPopupWindow(root->getFullName(), CString("ui:win-message"),
                                              CString("waited"), attrs, earlier->getFullName(), false)),
              "");
    EXPECT_EQ(root->findChild(CString("waited")), nullptr);
    earlier->release();
    EXPECT_TRUE(runUntil([&] { return messageSaying(root, words) != nullptr; })) << consoleLog();
}

} // namespace
} // namespace zek::test
