// Stand-in for the window's paint-sector map, which the shared data's stand-in (CWindowSharedData.h) makes
// for the tests on the parameter-binding fixture; every other test uses the real map. Records the
// rectangles and views it is asked to make dirty, move or remove (by views through CViewSectorMap).
#pragma once

#include "CLayoutRect.h"
#include "CView.h"
#include "CViewSectorMap.h"

#include <string>
#include <vector>

namespace zek::test
{

class CSectorMap : public CViewSectorMap
{
public:
    struct Call
    {
        std::string what; // "invalidate-rect", "move-view", "remove-view"
        CLayoutRect rect;
        CViewBasePlacement* view = nullptr;
    };

    void invalidateRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept
    {
        calls.push_back({"invalidate-rect", rect, view});
    }
    void moveView(CViewBasePlacement* view, const CLayoutRect&, const CLayoutRect& to) noexcept
    {
        calls.push_back({"move-view", to, view});
    }
    void removeView(CViewBasePlacement* view, const CLayoutRect& rect) noexcept
    {
        calls.push_back({"remove-view", rect, view});
    }

    // What views tell their map.
    void invalidateRect(const CLayoutRect& rect, CView* view) noexcept override
    {
        invalidateRect(rect, static_cast<CViewBasePlacement*>(view));
    }
    void moveView(CView* view, const CLayoutRect& from, const CLayoutRect& to) noexcept override
    {
        moveView(static_cast<CViewBasePlacement*>(view), from, to);
    }
    void removeView(CView* view, const CLayoutRect& rect) noexcept override
    {
        removeView(static_cast<CViewBasePlacement*>(view), rect);
    }

    std::vector<Call> calls;
};

} // namespace zek::test
