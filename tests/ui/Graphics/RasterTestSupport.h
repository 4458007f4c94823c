// Helpers of the raster engine's tests: bitmaps filled with one value or with random bytes, pixel access,
// colours with a plain linear ramp.
#pragma once

#include "CColor.h"
#include "CLinearBitmap.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace zek::test
{

inline std::unique_ptr<CLinearBitmap> makeBitmap(int32_t width, int32_t height, uint32_t value = 0)
{
    auto bitmap = std::unique_ptr<CLinearBitmap>(new CLinearBitmap());
    EXPECT_EQ(firstLine(bitmap->resize(width, height, false)), "");
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->row(y)[x] = value;
    return bitmap;
}

inline void randomFill(CLinearBitmap& bitmap, std::mt19937& rng)
{
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
            bitmap.row(y)[x] = uint32_t(rng());
}

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r | g << 8 | b << 16 | a << 24;
}

inline std::vector<uint32_t> pixelsOf(const CLinearBitmap& bitmap)
{
    std::vector<uint32_t> out(size_t(bitmap.width()) * size_t(bitmap.height()));
    if (!out.empty())
        std::memcpy(out.data(), bitmap.pixels(), out.size() * 4);
    return out;
}

// A colour whose entry 255 is (r, g, b, 255), the linear ramp below it.
inline std::unique_ptr<CColor> tint(int32_t r, int32_t g, int32_t b, double opacity = 1.0)
{
    auto color = std::unique_ptr<CColor>(new CColor());
    if (opacity == 1.0)
        EXPECT_TRUE(color->setLinearTint(r, g, b));
    else
        EXPECT_TRUE(color->setTone(r, g, b, 0.5, opacity, 0.0));
    return color;
}

} // namespace zek::test
