// What the views tell their window's grid of paint sectors: a rectangle to repaint, a view that moved or
// left. Implemented by the windows room's CSectorMap; a root view gets its map from its window's shared
// data (CViewWindowData::createSectorMap) at initialisation and owns it, every other view reaches it
// through its root view.
//
// Life cycle: lives as long as its root view. Threads: the user interface's thread only. Failure: nothing
// here fails.
#pragma once

#include "CLayoutRect.h"

namespace zek
{

class CView;

class CViewSectorMap
{
public:
    virtual ~CViewSectorMap() = default;

    // Makes every sector the window rectangle overlaps dirty (an extent below 1e-5 changes nothing); a sector
    // whose cached paint list holds the view (may be null) drops that list.
    virtual void invalidateRect(const CLayoutRect& rect, CView* view) noexcept = 0;
    // Moves the view's registration from the sectors of one window rectangle to those of another and makes
    // the sectors concerned dirty.
    virtual void moveView(CView* view, const CLayoutRect& from, const CLayoutRect& to) noexcept = 0;
    // Takes the view out of every sector the rectangle overlaps and makes those sectors dirty.
    virtual void removeView(CView* view, const CLayoutRect& rect) noexcept = 0;
};

} // namespace zek
