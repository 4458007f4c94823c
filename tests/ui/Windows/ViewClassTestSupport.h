// The rig of the view class's tests: the scripted views' fixture (an event bridge on the test's main loop at
// "ui", the windows room's real shared data and renderers) with the data set ZEK_VIEWS_DATA loaded into "ui"
// (a window closer, the image set "ui.is" and a palette of plain tones), settings stores in a scratch folder,
// helpers that build views of any class through their three phases and root views with a real renderer each,
// painted by its real paint pass. The closer, the probe, the painting view "test:paint-view", the image set,
// the scratch settings (ViewsEnvironment) and pictureOf come from ViewTreeSupport.h.
#pragma once

#include "CAppData.h"
#include "CColor.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CEmbeddedResources.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CLinearBitmap.h"
#include "CResourceReader.h"
#include "CView.h"
#include "CWriteSeqBuffer.h"
#include "ScriptTestSupport.h"
#include "TestImage.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"
#include "ViewTreeSupport.h"
#include "ViewsPaintSupport.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace zek::test
{

class ViewClassFixture : public ScriptFixture, protected ViewBuilder
{
protected:
    void SetUp() override
    {
        registerViewTreeCreators();
        ScriptFixture::SetUp();
    }
    // The data set's palette, closer and image set, loaded before the windows are made.
    void addPalette() override { loadViewsData(ui); }

    // A root view of width x height pixels with its real renderer, which becomes the fixture's window.
    CView* makeRoot(const char* name, int width, int height, Attrs attrs = {}, const char* tag = "ui:view",
                    const Build& build = {})
    {
        window = openWindow(name, width, height, attrs, tag, build);
        return window ? window->rootView() : nullptr;
    }
    CNotingSectorMap& mapOf(CView* view) { return *static_cast<CNotingSectorMap*>(view->sectorMap()); }
    // One paint of the root view's window on that many processors; the error's first line, or "".
    std::string paintWindow(CView* root, int32_t processors = 1)
    {
        auto* w = dynamic_cast<CWindowRenderer*>(root->getWindow());
        if (!w)
            return "no window";
        w->setProcessorCount(processors);
        return paint(w);
    }
    // The root view's window as one bitmap: the visible part of every sector.
    static std::unique_ptr<CLinearBitmap> windowPixels(CView* root)
    {
        auto out = std::make_unique<CLinearBitmap>();
        auto* w = dynamic_cast<CWindowRenderer*>(root->getWindow());
        if (!w)
            return out;
        const CPixelRect& frame = w->sectorMap()->windowFrame().area();
        freeError(out->resize(frame.width, frame.height, true));
        for (const CSectorMapCell* s : w->sectorMap()->sectors())
            out->copyRectOffset(*s->bitmap, {s->windowX, s->windowY}, {0, 0, s->width, s->height});
        return out;
    }
    CDynamicPalette* palette()
    {
        return static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
    }
    CColor* paletteColor(const char* name) { return palette()->findColor(CString(name), 0.0); }
};

} // namespace zek::test
