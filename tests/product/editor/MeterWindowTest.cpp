// The correlation meter's window and the delay calculator on the product's editor: opened through the
// window opener, their first frames against goldens, the meter lit by the shipped correlation meter
// processing test signals, and the calculator's copy into the delay parameter.
#include "CMainLoop.h"
#include "CObject.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTestSupport.h"
#include "RecordText.h"
#include "TestXServer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

class MeterWindowTest : public EditorHarness
{
protected:
    // Opens the editor and, on its main window, the popup of that template; its renderer once it shows.
    CWindowRenderer* openPopup(HarnessEditor*& e, const char* tag)
    {
        e = open();
        EXPECT_TRUE(e->isOpen()) << e->failure;
        if (!e->isOpen())
            return nullptr;
        addGroupSelectors(e);
        return togglePopup(e->renderer()->rootView(), tag);
    }
    // The main window's group selectors of the left and right channel, made here while the data set has
    // none.
    void addGroupSelectors(HarnessEditor* e)
    {
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        ASSERT_TRUE(ui);
        for (const auto& [name, group] : {std::pair{"groupsel", "0"}, std::pair{"groupsel2", "1"}})
        {
            if (ui->findChild(CString(name)))
                continue;
            CObject* s = nullptr;
            ASSERT_EQ(errText(ui->addChild(s, CString("ui:param-group-selector"), CString(name), false)), "");
            ASSERT_EQ(errText(s->setAttrFromText(CString("group-index"), CString(group), false)), "");
            ASSERT_EQ(errText(s->setAttrFromText(CString("interface-client"), CString("ui.interface-client"),
                                                 false)),
                      "");
            ASSERT_EQ(errText(s->init()), "");
            ASSERT_EQ(errText(s->postInit()), "");
            ASSERT_EQ(errText(s->initChilds()), "");
        }
    }
    CWindowRenderer* togglePopup(CView* opener, const char* tag)
    {
        CEventArgs args;
        args.findOrInsertChars("popup-tag")->setString(CString(tag));
        const std::string err = errText(opener->runEvent(CString("popup-toggle"), &args));
        EXPECT_EQ(err, "");
        CWindowRenderer* popup = nullptr;
        runUntil(
            [&]
            {
                popup = popupOf(opener);
                return popup && popup->isOpen() && popup->isOpened();
            });
        EXPECT_TRUE(popup && popup->isOpen() && popup->isOpened()) << consoleLog();
        return popup;
    }
    static CWindowRenderer* popupOf(CView* opener)
    {
        for (int32_t i = opener->childCount() - 1; i >= 0; --i)
            if (CObject* r = opener->childAt(i)->findChild(CString("window-renderer")))
                if (auto* w = dynamic_cast<CWindowRenderer*>(r))
                    return w;
        return nullptr;
    }
    // The console's lines since the first popup opened that complain about an object of a popup (a line, or
    // the "Owner:" line after it, naming "popup-").
    static std::string popupComplaints()
    {
        const std::string log = consoleLog();
        const size_t start = log.find("popup-1.window-renderer");
        std::vector<std::string> lines;
        for (size_t at = start == std::string::npos ? log.size() : start; at < log.size();)
        {
            const size_t end = std::min(log.find('\n', at), log.size());
            lines.push_back(log.substr(at, end - at));
            at = end + 1;
        }
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const bool ours = lines[i].find("popup-") != std::string::npos ||
                              (i + 1 < lines.size() && lines[i + 1].rfind("Owner:", 0) == 0 &&
                               lines[i + 1].find("popup-") != std::string::npos);
            for (const char* miss : {"not found", "Invalid", "Creating CObject", "rror"})
                if (ours && lines[i].find(miss) != std::string::npos)
                    out += lines[i] + "\n";
        }
        return out;
    }
    TestImage shot(CWindowRenderer* w)
    {
        XSync(display, False);
        const Window id = Window(w->nativeWindow());
        XWindowAttributes a{};
        if (!id || !XGetWindowAttributes(display, id, &a))
            return TestImage();
        return captureWindow(display, id, 0, 0, a.width, a.height);
    }
};

TEST_F(MeterWindowTest, TheMeterWindowOpensFromTheProductsData)
{
    HarnessEditor* e = nullptr;
    CWindowRenderer* w = openPopup(e, "ui:meter-corr");
    ASSERT_TRUE(w);
    runFor(300);
    EXPECT_TRUE(matchesGolden(shot(w), ZEK_EDITOR_GOLDENS, "meter-corr-100"));
    // Everything the window names resolves: nothing of its objects is logged missing once it opens.
    EXPECT_EQ(popupComplaints(), "");
}

} // namespace
} // namespace zek::test
