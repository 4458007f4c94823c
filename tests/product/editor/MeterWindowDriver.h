// The correlation meter's window as the editor's proofs drive it: the editor opened and the window opened by
// a click on the main window's "Meter" button, clicks and typing through the server, the console's
// complaints about a popup's objects, the exported delays, pictures of a popup window.
#pragma once

#include "CReadOutAlt.h"
#include "CTextView.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zek::test
{

class MeterWindowHarness : public EditorHarness
{
protected:
    // Every test starts at 100 %, whatever an earlier one stored.
    void SetUp() override
    {
        EditorHarness::SetUp();
        setStoredScale("");
    }
    // Opens the editor and, with a click on the main window's "Meter" button, the correlation meter's
    // window; its renderer once it shows.
    CWindowRenderer* openMeterWindow(HarnessEditor*& e)
    {
        e = open();
        EXPECT_TRUE(e->isOpen()) << e->failure;
        if (!e->isOpen())
            return nullptr;
        auto* button =
            dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window.button-row.button-meter")));
        EXPECT_TRUE(button);
        if (!button)
            return nullptr;
        EXPECT_TRUE(clickAt(e->renderer(), button));
        CWindowRenderer* popup = nullptr;
        runUntil(
            [&]
            {
                popup = popupOf(button);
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
    // A click through the server at the centre of a view of that window.
    bool clickAt(CWindowRenderer* w, CView* v)
    {
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        return xdotool("mousemove --window " + std::to_string(w->nativeWindow()) + " " +
                       std::to_string(int(r.x * q + r.w * q / 2)) + " " +
                       std::to_string(int(r.y * q + r.h * q / 2)) + " click 1");
    }
    // Types the text into a field of that window as a user does: a click, everything selected, the text,
    // Return.
    void typeInto(CWindowRenderer* w, CView* field, const std::string& text)
    {
        ASSERT_TRUE(field);
        const auto focused = [field]
        {
            if (auto* r = dynamic_cast<CReadOutAlt*>(field))
                return r->isFocused();
            auto* t = dynamic_cast<CTextView*>(field);
            return t && t->hasKeyFocus();
        };
        ASSERT_TRUE(clickAt(w, field));
        ASSERT_TRUE(runUntil(focused, kEventWaitMs)) << "the click gave no focus";
        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        runFor(30);
        ASSERT_TRUE(xdotool("type --delay 20 -- '" + text + "'"));
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        runFor(100);
    }
    // The delay in milliseconds of the instance's exported delay parameter of that title (normalised over its
    // range, -20 .. 20 ms), NaN when there is none.
    static double exportedDelay(HarnessEditor* e, const std::u16string& title)
    {
        Steinberg::Vst::IEditController* c = e->instance();
        for (Steinberg::int32 i = 0; i < c->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info{};
            if (c->getParameterInfo(i, info) != Steinberg::kResultOk)
                continue;
            std::u16string t;
            for (int k = 0; k < 128 && info.title[k]; ++k)
                t += char16_t(info.title[k]);
            if (t == title)
                return -20.0 + 40.0 * c->getParamNormalized(info.id);
        }
        return std::nan("");
    }
    // The popup's window, moved to the screen's corner first (below a large editor it may reach past the
    // screen's bottom, where the server keeps no pixels).
    TestImage shot(CWindowRenderer* w)
    {
        XSync(display, False);
        const Window id = Window(w->nativeWindow());
        XWindowAttributes a{};
        if (!id || !XGetWindowAttributes(display, id, &a))
            return TestImage();
        XMoveWindow(display, id, 0, 0);
        XSync(display, False);
        runFor(200);
        return captureWindow(display, id, 0, 0, a.width, a.height);
    }
};

} // namespace zek::test
