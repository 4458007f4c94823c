// Stand-ins of the windows room behind the interfaces the views declare for it, for the tests of the rooms
// that do not link the windows (views, text, controls, panels):
// - "test:fake-window-data": the window's shared data at "ui.window-shared-data" (CViewWindowData, and the
//   style's COpenWindowList with no open window). Its frame time is frameTime, which the test sets; what the
//   views ask of it is noted in calls ("hover <view>", "hide-cursor", "show-cursor", "open-popup ..."); the
//   root views' sector maps are CSectorMapFake. Hiding the pointer is counted as the windows count it; a
//   popup is only noted: no window opens. The view under the pointer is viewUnderMouse.
// - CSectorMapFake: a root view's sector map that notes the rectangles and views it is told of.
// - "test:fake-window": a window as the views see it (CViewWindow), named by the root views' attribute
//   "window". It notes the events views run on it in calls ("content-ready", "update-window-bounds",
//   "close-window", "move-mouse-cursor x y [wrap]", "focus <view>[ tab]", ...) and the focus requests
//   ("take-focus", "release-focus"); a pointer move goes to the shared data's pointer record, as the window
//   moves the pointer. It is open, at the screen point (screenX, screenY), which "update-window-origin"
//   writes to its attributes "actual-x" and "actual-y"; it paints nothing.
//
// Life cycle: objects of the test's tree; a sector map belongs to its root view. Threads: the test's thread.
// Failure: nothing here fails.
#pragma once

#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CDrawSourcePool.h"
#include "CHIDInfo.h"
#include "CObject.h"
#include "CSectorMapRecorder.h"
#include "CStyleLinks.h"
#include "CView.h"
#include "CViewSectorMap.h"
#include "CViewWindow.h"
#include "CViewWindowData.h"
#include "RecordText.h"
#include "WindowCallNotes.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace zek::test
{

using CSectorMapFake = CSectorMapRecorder<CViewSectorMap>;

class CWindowDataFake : public CObject, public CViewWindowData, public COpenWindowList
{
public:
    static CObject* create() noexcept { return new CWindowDataFake(); }

    double getFrameTime() const noexcept override { return frameTime; }
    uint32_t getPopupCounter() const noexcept override { return m_popupCounter; }
    void setPopupCounter(uint32_t count) noexcept override { m_popupCounter = count; }
    CViewBasePlacement* findViewUnderMouse(CObject*, bool, bool) noexcept override { return viewUnderMouse; }
    void setHoverView(CViewBasePlacement* view) noexcept override
    {
        calls.push_back("hover " + (view ? text(view->getShortName()) : std::string("none")));
    }
    CHIDInfo* getHIDInfo() noexcept override { return &m_hid; }
    // Noted, then counted as the windows' nested hiding counts (the pointer record's counter and state).
    void showCursor(bool show) noexcept override
    {
        calls.push_back(show ? "show-cursor" : "hide-cursor");
        m_hid.cursorHideCounter += show ? -1 : 1;
        m_hid.cursorHidden = m_hid.cursorHideCounter > 0;
    }
    CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                  const CString& windowName, const CAttrMap& description,
                                  const CString& closedPopupName, bool showErrors) noexcept override
    {
        notePopup(calls, lastDescription, parentName, windowTag, windowName, description, closedPopupName,
                  showErrors);
        return nullptr;
    }
    CViewSectorMap* createSectorMap() noexcept override { return new (std::nothrow) CSectorMapFake(); }
    CDrawSourcePool& drawSourcePool() noexcept override { return m_drawSources; }
    // The layer as it is made (no scaled copies): a layer made for another scale draws nothing.
    void prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer, const CColor& color,
                                bool ignoreColorOpacity, double opacity, double totalScale) noexcept override
    {
        CDrawSourcePool::prepare(record, layer, totalScale, color, ignoreColorOpacity, opacity);
    }
    int32_t openWindowCount() noexcept override { return 0; }
    CString openWindowPath(int32_t) noexcept override { return CString(); }

    CHIDInfo& hid() noexcept { return m_hid; }
    // The last popup's description (popupDescriptionText).
    std::string descriptionText() { return popupDescriptionText(lastDescription); }

    double frameTime = 0.0;
    CViewBasePlacement* viewUnderMouse = nullptr;
    std::vector<std::string> calls;
    CAttrMap lastDescription;

private:
    uint32_t m_popupCounter = 0;
    CHIDInfo m_hid;
    CDrawSourcePool m_drawSources;
};

class CWindowFake : public CObject, public CViewWindow
{
public:
    static CObject* create() noexcept { return new CWindowFake(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("close-window", &eventThunk<CWindowFake, &CWindowFake::onCloseWindow>);
        info->addEvent("update-window-origin", &eventThunk<CWindowFake, &CWindowFake::onUpdateWindowOrigin>);
        info->addEvent("wrap-around-mouse-cursor", &eventThunk<CWindowFake, &CWindowFake::onWrap>);
        info->addEvent("popup-close", &eventThunk<CWindowFake, &CWindowFake::onPopupClose>);
        info->addEvent("focus-lost", &eventThunk<CWindowFake, &CWindowFake::onFocusLost>);
        info->addEvent("content-ready", &eventThunk<CWindowFake, &CWindowFake::onContentReady>);
        info->addEvent("update-window-bounds", &eventThunk<CWindowFake, &CWindowFake::onUpdateWindowBounds>);
        info->addEvent("minimize-window", &eventThunk<CWindowFake, &CWindowFake::onMinimizeWindow>);
        info->addEvent("constrain-window", &eventThunk<CWindowFake, &CWindowFake::onConstrainWindow>);
        info->addEvent("reset-auto-click", &eventThunk<CWindowFake, &CWindowFake::onResetAutoClick>);
        info->addEventWithArgs("change-key-focus",
                               &eventArgsThunk<CWindowFake, &CWindowFake::onChangeKeyFocus>);
        info->addEventWithArgs("move-mouse-cursor",
                               &eventArgsThunk<CWindowFake, &CWindowFake::onMoveMouseCursor>);
    }

    bool isOpen() const noexcept override { return open; }
    bool isMouseOver() const noexcept override { return mouseOver; }
    double actualX() const noexcept override { return screenX; }
    double actualY() const noexcept override { return screenY; }
    // The attributes "actual-x" and "actual-y" that views read become (screenX, screenY), unless computeOnly.
    CErrorRecord* updateActualPos(bool computeOnly) noexcept override
    {
        if (computeOnly)
            return nullptr;
        if (CErrorRecord* err = setAttrDouble(CString("actual-x"), screenX, true))
            return err;
        return setAttrDouble(CString("actual-y"), screenY, true);
    }
    uint64_t nativeWindow() const noexcept override { return m_native; }
    const uint64_t* nativeWindowRef() const noexcept override { return &m_native; }
    CViewWindow* getTopWindow() noexcept override { return this; }
    CView* windowRootView() noexcept override { return dynamic_cast<CView*>(parent()); }
    double getMouseDeltaScale() const noexcept override { return 1.0; }
    void takeKeyboardFocus() noexcept override { calls.push_back("take-focus"); }
    void releaseKeyboardFocus() noexcept override { calls.push_back("release-focus"); }

    [[nodiscard]] virtual CErrorRecord* onCloseWindow() noexcept { return note("close-window"); }
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowOrigin() noexcept
    {
        if (CErrorRecord* err = note("update-window-origin"))
            return err;
        return updateActualPos(false);
    }
    [[nodiscard]] virtual CErrorRecord* onWrap() noexcept { return note("wrap-around-mouse-cursor"); }
    [[nodiscard]] virtual CErrorRecord* onPopupClose() noexcept { return note("popup-close"); }
    [[nodiscard]] virtual CErrorRecord* onFocusLost() noexcept { return note("focus-lost"); }
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept { return note("content-ready"); }
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowBounds() noexcept
    {
        return note("update-window-bounds");
    }
    [[nodiscard]] virtual CErrorRecord* onMinimizeWindow() noexcept { return note("minimize-window"); }
    [[nodiscard]] virtual CErrorRecord* onConstrainWindow() noexcept { return note("constrain-window"); }
    [[nodiscard]] virtual CErrorRecord* onResetAutoClick() noexcept { return note("reset-auto-click"); }
    // "focus <view>[ tab]".
    [[nodiscard]] virtual CErrorRecord* onChangeKeyFocus(CEventArgs* args) noexcept
    {
        CAttrValue* view = args ? args->findChars("key-focus-view") : nullptr;
        const CString* name = view ? view->readString() : nullptr;
        bool tab = false;
        if (CAttrValue* v = args ? args->findChars("is-tab") : nullptr)
            v->readBool(tab);
        return note("focus " + (name ? text(*name) : std::string()) + (tab ? " tab" : ""));
    }
    [[nodiscard]] virtual CErrorRecord* onMoveMouseCursor(CEventArgs* args) noexcept
    {
        const CMouseMoveNote move(args);
        if (auto* data = dynamic_cast<CViewWindowData*>(findObject(CString("ui.window-shared-data"))))
            data->getHIDInfo()->pointerMovedByWindow(move.x, move.y);
        return note(move.line());
    }

    bool open = true;
    bool mouseOver = false;
    double screenX = 0.0;
    double screenY = 0.0;
    std::vector<std::string> calls;

private:
    CErrorRecord* note(const std::string& what) noexcept
    {
        calls.push_back(what);
        return nullptr;
    }
    uint64_t m_native = 0;
};

inline const CCreatorEntry kWindowFakeCreators[] = {
    {"test:fake-window-data", &CWindowDataFake::create, &CObject::initClassInfo},
    {"test:fake-window", &CWindowFake::create, &CWindowFake::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek::test
