// The painting pieces of the view class's tests, shared with the windows room's tests that paint the same
// trees with the real renderer: "test:paint-view", a view that paints its region 1 in slot 0's colour and
// one prepared image of its set, and the image set "test/views.is" (embedded for the run): image 0 an
// 8 x 8 ring mask of slot 2, image 1 a 6 x 6 two-channel gradient of slot 1, image 2 a 4 x 4 square mask of
// slot 2; ranges "Hover" (from 1) and "Square" (from 2); and the sliders' image set (registerSliderImageSet).
// Every layer is made at scale 1.
#pragma once

#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CView.h"
#include "DataSetResource.h"
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zek::test
{

// Paints region 1 (the sector's clip) in slot 0's colour, then image "test-image" (-1: none; with
// "test-use-range" from the look's range) at region 0's corner plus ("test-x", "test-y"), tiled across the
// sector with "test-tile-h", within region "test-region" (default 0).
class CTestPaintView : public CView
{
public:
    static CObject* create() noexcept { return new CTestPaintView(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        const CString image = getAttrString("test-image");
        m_imageIndex = image.isEmpty() ? -1 : image.toInt(-1);
        m_useRange = getAttrBool("test-use-range");
        m_tileH = getAttrBool("test-tile-h");
        m_dx = getAttrInt("test-x");
        m_dy = getAttrInt("test-y");
        m_regionIndex = getAttrInt("test-region");
        return nullptr;
    }
    bool preparePaint() noexcept override
    {
        if (m_imageIndex >= 0)
            prepareImageSetImage(m_image, m_imageIndex, m_useRange, 0, nullptr, 1.0);
        return true;
    }
    void paint(CSector& sector) noexcept override
    {
        fillRegion(sector, 1, slotColor(sector, 0), 255);
        if (m_imageIndex >= 0)
            drawPreparedImage(sector, m_image, {region(0)->own.x + m_dx, region(0)->own.y + m_dy},
                              m_regionIndex, m_tileH, false);
    }
    CPreparedImage& prepared() { return m_image; }

private:
    CPreparedImage m_image;
    int32_t m_imageIndex = -1;
    bool m_useRange = false;
    bool m_tileH = false;
    int32_t m_dx = 0;
    int32_t m_dy = 0;
    int32_t m_regionIndex = 0;
};

inline CImage* imageOf(int32_t slot, int32_t width, int32_t height, int32_t channels,
                       const std::vector<uint8_t>& pixels)
{
    auto* layer = new CImageLayer();
    EXPECT_EQ(errText(layer->setup(slot, width, height, 0, 0, 0, 0, 0, channels, 100, nullptr, 0, 1.0, 0.0)),
              "");
    EXPECT_EQ(errText(layer->copyRawPixels(pixels.data())), "");
    auto* image = new CImage();
    EXPECT_TRUE(image->addLayer(layer));
    return image;
}

inline void registerViewsImageSet()
{
    CImageSet set;
    std::vector<uint8_t> ring(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const int dx = 2 * x - 7, dy = 2 * y - 7, d = dx * dx + dy * dy;
            ring[size_t(y) * 8 + size_t(x)] = d <= 49 && d >= 17 ? 255 : 0;
        }
    EXPECT_TRUE(set.setImage(0, imageOf(2, 8, 8, 1, ring)));
    std::vector<uint8_t> gradient;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            gradient.insert(gradient.end(), {uint8_t(40 * x + 55), uint8_t(y < 3 ? 255 : 128)});
    EXPECT_TRUE(set.setImage(1, imageOf(1, 6, 6, 2, gradient)));
    EXPECT_TRUE(set.setImage(2, imageOf(2, 4, 4, 1, std::vector<uint8_t>(16, 255))));
    EXPECT_TRUE(set.setRange(CString("Hover"), 1, 1));
    EXPECT_TRUE(set.setRange(CString("Square"), 2, 2));
    EXPECT_EQ(takeErrText(registerDataSetResource(set, "test/views.is")), "");
}

// The slider's images: a 10 x 10 thumb (and its dragged copy), 4 x 10 caps, a 2 x 10 middle piece and a
// 10 x 10 shadow, in the range "HSlider", embedded for the run under name.
inline void registerSliderImageSet(const char* name)
{
    CImageSet set;
    auto plain = [](int32_t w, int32_t h)
    { return imageOf(0, w, h, 1, std::vector<uint8_t>(size_t(w * h), 255)); };
    EXPECT_TRUE(set.setImage(0, plain(10, 10)));
    EXPECT_TRUE(set.setImage(1, plain(10, 10)));
    EXPECT_TRUE(set.setImage(2, plain(4, 10)));
    EXPECT_TRUE(set.setImage(3, plain(2, 10)));
    EXPECT_TRUE(set.setImage(4, plain(4, 10)));
    EXPECT_TRUE(set.setImage(5, plain(10, 10)));
    EXPECT_TRUE(set.setRange(CString("HSlider"), 0, 5));
    EXPECT_EQ(takeErrText(registerDataSetResource(set, name)), "");
}

} // namespace zek::test
