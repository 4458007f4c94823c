// Helpers of the graphics tests: raw layers made from bytes, a decoder of the run-length form written from
// its description (the reference the encoder and the readers are held to) and what encoding keeps of raw
// pixels.
#pragma once

#include "CImageLayer.h"
#include "CImageRuns.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zek::test
{

// A raw layer of width x height pixels with the given bytes (channels per pixel).
inline CImageLayer* rawLayer(int32_t width, int32_t height, int32_t channels, const Bytes& pixels,
                             double scale = 2.0, int32_t x = 0, int32_t y = 0, int32_t alignment = 0)
{
    auto* layer = new CImageLayer();
    EXPECT_EQ(firstLine(layer->setup(1, width, height, x, y, 0, 0, alignment, channels, 100, nullptr, 0,
                                     scale, 0.0)),
              "");
    EXPECT_EQ(firstLine(layer->copyRawPixels(pixels.data())), "");
    return layer;
}

// What the run-length form keeps of a raw pixel: alpha below 4 is nothing (every byte 0), alpha 254 and 255
// are 255, and a 1-channel opaque pixel is just 255.
inline Bytes keptPixels(const Bytes& raw, int32_t channels)
{
    Bytes out = raw;
    for (size_t i = 0; i < out.size(); i += size_t(channels))
    {
        uint8_t& alpha = out[i + size_t(channels) - 1];
        if (alpha < 4)
        {
            for (int32_t k = 0; k < channels; ++k)
                out[i + size_t(k)] = 0;
        }
        else if (alpha >= 254)
            alpha = 255;
    }
    return out;
}

// Decodes a run-length block of width x height pixels into raw pixels (transparent pixels as zero bytes).
// Fails the test when the runs do not cover a row exactly.
inline Bytes decodeRuns(const CImagePixels& block, int32_t width, int32_t height, int32_t channels)
{
    Bytes out(size_t(width) * size_t(height) * size_t(channels), 0);
    const int32_t opaque = imageRunOpaqueBytes(channels);
    auto put = [&](uint8_t* px, const uint8_t* bytes, bool translucent)
    {
        if (channels == 4)
        {
            px[0] = bytes[2], px[1] = bytes[1], px[2] = bytes[0], px[3] = translucent ? bytes[3] : 255;
            return;
        }
        if (channels == 2)
            px[0] = bytes[0];
        px[channels - 1] = translucent ? bytes[channels - 1] : 255;
    };
    for (int32_t y = 0; y < height; ++y)
    {
        const uint32_t offset = imageRunRowOffset(block.data, y);
        if (offset == 0)
            continue;
        const uint8_t* p = block.data + offset;
        int32_t x = 0;
        while (x < width)
        {
            CImageRun run;
            p = nextImageRun(p, channels, run);
            EXPECT_GT(run.length, 0);
            EXPECT_LE(x + run.length, width) << "row " << y;
            if (run.length <= 0 || x + run.length > width)
                return out;
            for (int32_t k = 0; k < run.length; ++k, ++x)
            {
                uint8_t* px = out.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
                if (run.type == kImageRunTranslucent)
                    put(px, run.bytes + size_t(k) * size_t(channels), true);
                else if (run.type == kImageRunOpaque)
                    put(px, run.bytes + size_t(k) * size_t(opaque), false);
                else if (run.type == kImageRunOpaqueEqual)
                    put(px, run.bytes, false);
            }
        }
    }
    return out;
}

// A layer's own pixels, decoded when it is encoded.
inline Bytes layerPixels(const CImageLayer& layer)
{
    const CImagePixels px = layer.pixels();
    if (layer.isEncoded())
        return decodeRuns(px, layer.width(), layer.height(), layer.channels());
    return Bytes(px.data, px.data + px.length);
}

} // namespace zek::test
