// Stand-in for the window renderer, left for the tests on the parameter-binding fixture that have not moved
// to the windows room yet (see CWindowSharedData.h); every other test uses the real class. An object of the
// tree (the root view's "window" names it) with its render tick as views rely on it (the layout update on the
// root view, then the repaint list turned into sector-map rectangles), its paint preparation's repaint
// stamps, the "render" event that it fires when a test ticks it (views that morph listen to it), and the
// events views run on it ("focus-lost", "content-ready", "update-window-bounds", "close-window", which also
// clears the open flag, "minimize-window", "popup-close"), which it records. As the views' CViewWindow it
// answers the members a test sets (open and mouse-over flags, native window, top window, root view, delta
// scale) and records its keyboard calls. Its pointer events work as the real ones do on the window's CHIDInfo
// ("ui.window-shared-data", or hid): "move-mouse-cursor" sets the position and the last position and tells
// the listeners, then records the move; "wrap-around-mouse-cursor" moves the pointer within 70 points of an
// edge of display to the opposite side through "move-mouse-cursor" (display extent minus 140).
// "update-window-origin" takes origin as the actual position, members and attributes "actual-x"/"actual-y";
// updateActualPos does so too (the members only when compute-only).
#pragma once

#include "CErrorRecord.h"
#include "CHIDInfo.h"
#include "CObject.h"
#include "CSectorMap.h"
#include "CViewBasePlacement.h"
#include "CViewWindow.h"
#include "CViewWindowData.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zek::test
{

class CWindowRenderer : public CObject, public CViewWindow
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/support/fakes/CWindowRenderer";
    static CObject* create() noexcept { return new CWindowRenderer(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        using C = CWindowRenderer;
        info->addEvent("focus-lost", &eventThunk<C, &C::onFocusLost>);
        info->addEvent("content-ready", &eventThunk<C, &C::onContentReady>);
        info->addEvent("update-window-bounds", &eventThunk<C, &C::onUpdateBounds>);
        info->addEvent("close-window", &eventThunk<C, &C::onCloseWindow>);
        info->addEvent("minimize-window", &eventThunk<C, &C::onMinimizeWindow>);
        info->addEventWithArgs("move-mouse-cursor", &eventArgsThunk<C, &C::onMoveMouseCursor>);
        info->addEvent("wrap-around-mouse-cursor", &eventThunk<C, &C::onWrapAroundMouseCursor>);
        info->addEvent("update-window-origin", &eventThunk<C, &C::onUpdateWindowOrigin>);
        info->addEvent("popup-close", &eventThunk<C, &C::onPopupClose>);
    }

    // --- CViewWindow
    bool isOpen() const noexcept override { return open; }
    bool isMouseOver() const noexcept override { return mouseOver; }
    double actualX() const noexcept override { return m_actualX; }
    double actualY() const noexcept override { return m_actualY; }
    CErrorRecord* updateActualPos(bool computeOnly) noexcept override
    {
        m_actualX = originX;
        m_actualY = originY;
        if (computeOnly)
            return nullptr;
        if (CErrorRecord* err = setAttrDouble(CString("actual-x"), m_actualX, true))
            return err;
        return setAttrDouble(CString("actual-y"), m_actualY, true);
    }
    uint64_t nativeWindow() const noexcept override { return native; }
    const uint64_t* nativeWindowRef() const noexcept override { return &native; }
    CViewWindow* getTopWindow() noexcept override
    {
        CViewWindow* w = this;
        for (CWindowRenderer* r = this; r; r = r->parentWindow)
            w = r;
        return w;
    }
    CView* windowRootView() noexcept override { return rootView; }
    double getMouseDeltaScale() const noexcept override { return deltaScale; }
    void takeKeyboardFocus() noexcept override { calls.push_back("take-keyboard"); }
    void releaseKeyboardFocus() noexcept override { calls.push_back("release-keyboard"); }

    // --- pointer and window events
    [[nodiscard]] virtual CErrorRecord* onMoveMouseCursor(CEventArgs* args) noexcept
    {
        double x = 0.0;
        double y = 0.0;
        bool wrap = false;
        if (CAttrValue* v = args ? args->findChars("x") : nullptr)
            v->readDouble(x);
        if (CAttrValue* v = args ? args->findChars("y") : nullptr)
            v->readDouble(y);
        if (CAttrValue* v = args ? args->findChars("is-wrap-around") : nullptr)
            v->readBool(wrap);
        if (CHIDInfo* info = hidInfo())
            info->pointerMovedByWindow(x, y);
        char line[96];
        std::snprintf(line, sizeof line, "move-mouse-cursor %g %g%s", x, y, wrap ? " wrap" : "");
        calls.push_back(line);
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onWrapAroundMouseCursor() noexcept
    {
        calls.push_back("wrap-around-mouse-cursor");
        CHIDInfo* info = hidInfo();
        if (!info)
            return nullptr;
        const double x = wrapped(info->x, display.x, display.w);
        const double y = wrapped(info->y, display.y, display.h);
        if (x == info->x && y == info->y)
            return nullptr;
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        args.findOrInsertChars("is-skip-update")->setInt(1);
        args.findOrInsertChars("is-wrap-around")->setInt(1);
        return runEvent(CString("move-mouse-cursor"), &args);
    }
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowOrigin() noexcept
    {
        calls.push_back("update-window-origin");
        return updateActualPos(false);
    }
    [[nodiscard]] virtual CErrorRecord* onPopupClose() noexcept
    {
        calls.push_back("popup-close");
        return nullptr;
    }

    // Runs the root view's layout update, takes the graph's repaint list and hands each view's clip
    // rectangle (whole view or no rectangles) or its dirty rectangles to the sector map, then clears them.
    [[nodiscard]] CErrorRecord* renderTick(CViewBasePlacement* rootView) noexcept
    {
        if (CErrorRecord* err = rootView->updateViewArea())
            return err;
        CArray<CLayoutAreaBase*> areas;
        rootView->area()->graph()->takeRepaintAreas(areas);
        for (CLayoutAreaBase* base : areas)
        {
            CViewArea* area = static_cast<CViewArea*>(base);
            auto* view = dynamic_cast<CViewBasePlacement*>(area->owner());
            if (!view)
                continue;
            if (view->isWholeViewDirty() || view->dirtyRects().isEmpty())
                sectors.invalidateRect(area->clipRect(), view);
            else
                for (const CLayoutRect& r : view->dirtyRects())
                    sectors.invalidateRect(r, view);
            view->clearRepaintRequests();
        }
        return nullptr;
    }

    // The window paints: fires "render" to its listeners (the morphing views).
    [[nodiscard]] CErrorRecord* render() noexcept { return fireEventNoArgs(CString("render")); }

    // The paint preparation of one view in pass number pass (requests made meanwhile are dropped).
    template<class Prepare>
    void prepare(CViewBasePlacement* view, int32_t pass, Prepare&& preparePaint)
    {
        view->setRepaintStamp(-1);
        preparePaint();
        view->setRepaintStamp(pass);
    }

    [[nodiscard]] virtual CErrorRecord* onFocusLost() noexcept { return record("focus-lost"); }
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept { return record("content-ready"); }
    [[nodiscard]] virtual CErrorRecord* onUpdateBounds() noexcept { return record("update-window-bounds"); }
    [[nodiscard]] virtual CErrorRecord* onCloseWindow() noexcept
    {
        open = false;
        return record("close-window");
    }
    [[nodiscard]] virtual CErrorRecord* onMinimizeWindow() noexcept { return record("minimize-window"); }
    CErrorRecord* record(const char* what)
    {
        calls.push_back(what);
        return nullptr;
    }

    CSectorMap sectors;
    std::vector<std::string> calls;

    bool open = true;
    bool mouseOver = false;
    double originX = 0.0; // where the window's content is on the screen
    double originY = 0.0;
    uint64_t native = 0;
    double deltaScale = 1.0;
    CWindowRenderer* parentWindow = nullptr; // the window of the view a popup belongs to
    CView* rootView = nullptr;
    CHIDInfo* hid = nullptr; // else the one of "ui.window-shared-data"
    CLayoutRect display{0.0, 0.0, 1440.0, 900.0};

private:
    CHIDInfo* hidInfo() noexcept
    {
        if (hid)
            return hid;
        auto* data = dynamic_cast<CViewWindowData*>(findObject(CString("ui.window-shared-data")));
        return data ? data->getHIDInfo() : nullptr;
    }
    static double wrapped(double v, double start, double extent) noexcept
    {
        if (v < start + 70.0)
            return v + (extent - 140.0);
        if (v > start + extent - 70.0)
            return v - (extent - 140.0);
        return v;
    }

    double m_actualX = 0.0;
    double m_actualY = 0.0;
};

} // namespace zek::test
