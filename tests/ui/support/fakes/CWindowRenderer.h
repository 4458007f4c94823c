// Stand-in for the window renderer until the windows room brings the real one: an object of the tree (the
// root view's "window" names it) with its render tick as views rely on it (the layout update on the root
// view, then the repaint list turned into sector-map rectangles), its paint preparation's repaint stamps,
// the "render" event that it fires when a test ticks it (views that morph listen to it), and the events views
// run on it ("focus-lost", "content-ready", "update-window-bounds", "close-window", "minimize-window"), which
// it records.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"
#include "CSectorMap.h"
#include "CViewBasePlacement.h"

#include <string>
#include <vector>

namespace zek::test
{

class CWindowRenderer : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/fakes/CWindowRenderer";
    static CObject* create() noexcept { return new CWindowRenderer(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("focus-lost", &eventThunk<CWindowRenderer, &CWindowRenderer::onFocusLost>);
        info->addEvent("content-ready", &eventThunk<CWindowRenderer, &CWindowRenderer::onContentReady>);
        info->addEvent("update-window-bounds",
                       &eventThunk<CWindowRenderer, &CWindowRenderer::onUpdateBounds>);
        info->addEvent("close-window", &eventThunk<CWindowRenderer, &CWindowRenderer::onCloseWindow>);
        info->addEvent("minimize-window", &eventThunk<CWindowRenderer, &CWindowRenderer::onMinimizeWindow>);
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
    [[nodiscard]] virtual CErrorRecord* onCloseWindow() noexcept { return record("close-window"); }
    [[nodiscard]] virtual CErrorRecord* onMinimizeWindow() noexcept { return record("minimize-window"); }
    CErrorRecord* record(const char* what)
    {
        calls.push_back(what);
        return nullptr;
    }

    CSectorMap sectors;
    std::vector<std::string> calls;
};

} // namespace zek::test
