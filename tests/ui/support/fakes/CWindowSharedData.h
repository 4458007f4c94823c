// Stand-in for the window's shared data ("ui:window-shared-data" at "ui.window-shared-data") until the
// windows room brings the real one: it implements what views use of it and records each call as a line.
#pragma once

#include "CAttrMap.h"
#include "CObject.h"
#include "CViewBasePlacement.h"
#include "CViewWindowData.h"

#include <string>
#include <vector>

namespace zek::test
{

class CWindowSharedData : public CObject, public CViewWindowData
{
public:
    static CObject* create() noexcept { return new CWindowSharedData(); }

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

    double frameTime = 0.0;
    uint32_t popupCounter = 0;
    CViewBasePlacement* viewUnderMouse = nullptr;
    std::vector<std::string> calls;

private:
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
