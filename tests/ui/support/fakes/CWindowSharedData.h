// Stand-in for the window's shared data, left for the tests on the parameter-binding fixture that have not
// moved to the windows room (zek_ui_windows) yet; every other test uses the real class. For the views it
// implements what they use of their window ("ui.window-shared-data") and records each call as a line: the
// pointer's nested hiding (kept on its CHIDInfo as the real one does), and the popups it is asked to open,
// with the last description; for the style it answers the open windows from its attribute "windows"
// (renderer paths, ';'-separated), read at each call. Each test registers it under the tag its tree uses.
#pragma once

#include "CAttrMap.h"
#include "CDrawSourcePool.h"
#include "CHIDInfo.h"
#include "CObject.h"
#include "CSectorMap.h"
#include "CStringList.h"
#include "CStyleLinks.h"
#include "CViewBasePlacement.h"
#include "CViewWindowData.h"

#include <new>
#include <string>
#include <vector>

namespace zek::test
{

class CWindowSharedData : public CObject, public CViewWindowData, public COpenWindowList
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/support/fakes/CWindowSharedData";
    static CObject* create() noexcept { return new CWindowSharedData(); }

    // What views use of their window.
    double getFrameTime() const noexcept override { return frameTime; }
    uint32_t getPopupCounter() const noexcept override { return popupCounter; }
    void setPopupCounter(uint32_t count) noexcept override { popupCounter = count; }
    CViewBasePlacement* findViewUnderMouse(CObject*, bool hintMode, bool) noexcept override
    {
        calls.push_back(hintMode ? "find-view-under-mouse hint" : "find-view-under-mouse");
        return viewUnderMouse;
    }
    void setHoverView(CViewBasePlacement* view) noexcept override
    {
        calls.push_back("set-hover-view " + nameOf(view));
    }
    CHIDInfo* getHIDInfo() noexcept override { return &hid; }
    void showCursor(bool show) noexcept override
    {
        calls.push_back(show ? "show-cursor" : "hide-cursor");
        if (!show && ++hid.cursorHideCounter == 1)
            hid.cursorHidden = true;
        if (show && --hid.cursorHideCounter == 0)
            hid.cursorHidden = false;
    }
    CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                  const CString& windowName, const CAttrMap& description,
                                  const CString& closedPopupName, bool showErrors) noexcept override
    {
        calls.push_back("open-popup " + narrow(parentName) + " " + narrow(windowTag) + " " +
                        narrow(windowName) +
                        (closedPopupName.isEmpty() ? "" : " closed=" + narrow(closedPopupName)) +
                        (showErrors ? " show-errors" : ""));
        lastDescription.clear();
        lastDescription.copyEntriesFrom(description);
        return nullptr;
    }
    // The last description as "name=kind:text" entries in name order, separated by blanks.
    std::string descriptionText()
    {
        static const char* const kKinds[] = {"bool", "double", "int", "string", "pointer", "none"};
        std::string out;
        for (auto& e : lastDescription)
        {
            const CString* t = e.value.readString();
            out += (out.empty() ? "" : " ") + narrow(e.key) + "=" + kKinds[e.value.kind()] + ":" +
                   (t ? narrow(*t) : std::string());
        }
        return out;
    }

    // A recording sector map (CSectorMap.h), which the root view owns; the tests reach it through the view.
    CViewSectorMap* createSectorMap() noexcept override { return new (std::nothrow) CSectorMap(); }
    CDrawSourcePool& drawSourcePool() noexcept override { return pool; }
    // At once, from the layer's copy at the scale (the fake has no prepare pass).
    void prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer, const CColor& color,
                                bool ignoreColorOpacity, double opacity, double totalScale) noexcept override
    {
        CDrawSourcePool::prepare(record, layer, totalScale, color, ignoreColorOpacity, opacity);
    }

    // The open windows, for the style.
    int32_t openWindowCount() noexcept override { return paths().count(); }
    CString openWindowPath(int32_t i) noexcept override { return paths()[i]; }

    double frameTime = 0.0;
    uint32_t popupCounter = 0;
    CHIDInfo hid;
    CAttrMap lastDescription;
    CViewBasePlacement* viewUnderMouse = nullptr;
    std::vector<std::string> calls;
    CDrawSourcePool pool;

private:
    CStringList paths()
    {
        CStringList out;
        getAttrString("windows").split(out, ';', true, true);
        return out;
    }
    static std::string narrow(const CString& s)
    {
        CString n = s.toNarrow();
        return std::string(n.narrowText(), size_t(n.length()));
    }
    static std::string nameOf(CViewBasePlacement* view)
    {
        return view ? narrow(view->getFullName()) : "none";
    }
};

} // namespace zek::test
