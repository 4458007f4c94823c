// Stand-in for the window renderer until the windows room brings the real one: its render tick as views
// rely on it (the layout update on the root view, then the repaint list turned into sector-map rectangles)
// and its paint preparation's repaint stamps.
#pragma once

#include "CErrorRecord.h"
#include "CSectorMap.h"
#include "CViewBasePlacement.h"

namespace zek::test
{

class CWindowRenderer
{
public:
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

    // The paint preparation of one view in pass number pass (requests made meanwhile are dropped).
    template<class Prepare>
    void prepare(CViewBasePlacement* view, int32_t pass, Prepare&& preparePaint)
    {
        view->setRepaintStamp(-1);
        preparePaint();
        view->setRepaintStamp(pass);
    }

    CSectorMap sectors;
};

} // namespace zek::test
