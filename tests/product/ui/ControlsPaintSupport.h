// The frame-family controls' test rig: the window's real paint pass (a root view of the real renderer at the
// test's visual scale, painted headless into its sector bitmaps) over the views' data set (palette, window
// closer) and the image set "test/frames.is", embedded for the run and loaded as "ui.fs":
// images 0 to 8 the frame pieces (0 bottom edge 2 x 3, 1 left and 2 right edges 3 x 2, 3 top edge 2 x 3 in
// slot 2; corners 4 top-left... 10 x 10 in slot 1, except 5, the bottom-right corner, in slot 0, whose
// colour fills the centre; 8 a 4 x 4 checker texture in slot 2); 9 a 12 x 8 picture of slot 1 (an "A" look)
// and 10 one of slot 2 ("B" look, the range "B" starts there, so image 9 of range "B" does not exist). The
// frames name the colour "Accent" (slot 0, the own colour) and the slots "/Mark" and "/PanelText".
#pragma once

#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CResourceReader.h"
#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "TestImage.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "ViewsPaintSupport.h"
#include "WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace zek::test
{

inline std::vector<uint8_t> solidPixels(int w, int h)
{
    return std::vector<uint8_t>(size_t(w * h), 255);
}

// A corner: a filled quarter disc towards the frame's outside corner (cx, cy), 10 x 10.
inline std::vector<uint8_t> cornerPixels(int cx, int cy)
{
    std::vector<uint8_t> p(100, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
        {
            const int dx = 2 * x + 1 - 2 * (cx ? 0 : 10), dy = 2 * y + 1 - 2 * (cy ? 0 : 10);
            p[size_t(y) * 10 + size_t(x)] = dx * dx + dy * dy <= 400 ? 255 : 0;
        }
    return p;
}

inline void registerFramesImageSet()
{
    CImageSet set;
    EXPECT_TRUE(set.setImage(0, imageOf(2, 2, 3, 1, solidPixels(2, 3))));
    EXPECT_TRUE(set.setImage(1, imageOf(2, 3, 2, 1, solidPixels(3, 2))));
    EXPECT_TRUE(set.setImage(2, imageOf(2, 3, 2, 1, solidPixels(3, 2))));
    EXPECT_TRUE(set.setImage(3, imageOf(2, 2, 3, 1, solidPixels(2, 3))));
    EXPECT_TRUE(set.setImage(4, imageOf(1, 10, 10, 1, cornerPixels(0, 1))));
    EXPECT_TRUE(set.setImage(5, imageOf(0, 10, 10, 1, cornerPixels(1, 1))));
    EXPECT_TRUE(set.setImage(6, imageOf(1, 10, 10, 1, cornerPixels(0, 0))));
    EXPECT_TRUE(set.setImage(7, imageOf(1, 10, 10, 1, cornerPixels(1, 0))));
    std::vector<uint8_t> checker(16);
    for (int i = 0; i < 16; ++i)
        checker[size_t(i)] = ((i % 4) / 2 + (i / 4) / 2) % 2 ? 255 : 60;
    EXPECT_TRUE(set.setImage(8, imageOf(2, 4, 4, 1, checker)));
    std::vector<uint8_t> a(96, 0), b(96, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
        {
            a[size_t(y) * 12 + size_t(x)] = (x < 6) ? 255 : 0;
            b[size_t(y) * 12 + size_t(x)] = (x >= 6) ? 255 : 0;
        }
    EXPECT_TRUE(set.setImage(9, imageOf(1, 12, 8, 1, a)));
    EXPECT_TRUE(set.setImage(10, imageOf(2, 12, 8, 1, b)));
    EXPECT_TRUE(set.setRange(CString("B"), 10, 10));
    EXPECT_EQ(takeErrText(registerDataSetResource(set, "test/frames.is")), "");
}

inline const CCreatorEntry kControlsPaintCreators[] = {
    {"test:paint-view", &CTestPaintView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class ControlsPaintFixture : public WindowsFixture
{
protected:
    void SetUp() override
    {
        barePalette = false;
        rootTag = "test:paint-view";
        WindowsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIListsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerUIResourcesCreators());
                           freeError(registerUIControlsCreators());
                           registerViewsImageSet();
                           registerFramesImageSet();
                           freeError(creators::registerTable(kControlsPaintCreators));
                           CResourceReader::setFileFallback(true);
                       });
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
        build(ui, "imageset", "fs", {{"file", "test/frames.is"}});
        auto* palette = ui->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        for (int32_t i = 0; i < palette->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
            {
                ASSERT_EQ(errText(colour->update()), "");
            }
        ASSERT_EQ(loadTextData(shared), "");
    }

    // A window of width x height units at the scale (percent) whose root view gets the views that fill
    // builds under it; laid out and attached to the recording surface.
    CWindowRenderer* openWindow(int width, int height, int percent, const std::function<void(CView*)>& fill)
    {
        m_percent = percent;
        const std::string s = std::to_string(percent / 100.0);
        freeError(root->setAttrFromText(CString("VisualScale"), CString(s.c_str()), true));
        const std::string w = std::to_string(width), h = std::to_string(height);
        m_window =
            window(ui, "root", {{"width", w.c_str()}, {"height", h.c_str()}, {"color-slots", "/Panel"}},
                   {{"is-main-window", "1"}});
        if (!m_window)
            return nullptr;
        fill(m_window->rootView());
        EXPECT_EQ(errText(m_window->rootView()->updateViewArea()), "");
        m_window->setSurface(&m_surface, true);
        m_window->setProcessorCount(1);
        return m_window;
    }

    // One paint pass over the whole window; the error's first line, or "".
    std::string paint()
    {
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(0);
        args.findOrInsertChars("y")->setDouble(0);
        args.findOrInsertChars("width")->setDouble(10000);
        args.findOrInsertChars("height")->setDouble(10000);
        return firstLine(m_window->runEvent(CString("paint"), &args));
    }

    // The sector bitmaps put together, as RGB.
    TestImage picture() const
    {
        const CSectorMap& map = *m_window->sectorMap();
        const CPixelRect& frame = map.windowFrame().area();
        TestImage image(frame.width, frame.height);
        for (const CSectorMapCell* s : map.sectors())
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                {
                    const uint32_t p = s->bitmap->row(y)[x];
                    uint8_t* o = image.at(s->windowX + x, s->windowY + y);
                    o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
                }
        return image;
    }

    std::string golden(const char* name) const { return std::string(name) + "-" + std::to_string(m_percent); }
    CColor* paletteColor(const char* name)
    {
        auto* palette = static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
        return palette->findColor(CString(name), 0.0);
    }

    CWindowRenderer* m_window = nullptr;
    CUIRecordingSurface m_surface;
    int m_percent = 100;
};

} // namespace zek::test
