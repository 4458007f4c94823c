// Stand-in for the window's shared data until the windows room brings the real one. For the views it
// implements what they use of their window ("ui.window-shared-data") and records each call as a line; for the
// style it answers the open windows from its attribute "windows" (renderer paths, ';'-separated), read at
// each call. Each test registers it under the tag its tree uses.
#pragma once

#include "CAttrMap.h"
#include "CDrawSourcePool.h"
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
    void showCursor(bool show) noexcept override { calls.push_back(show ? "show-cursor" : "hide-cursor"); }
    CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                  const CString& windowName, const CAttrMap&, const CString&,
                                  bool) noexcept override
    {
        calls.push_back("open-popup " + narrow(parentName) + " " + narrow(windowTag) + " " +
                        narrow(windowName));
        return nullptr;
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
