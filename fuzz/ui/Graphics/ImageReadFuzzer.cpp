// Reads an image (its layers) and a brush from arbitrary bytes, in place and copied. Whatever is accepted
// must be safe to use: every run-length block is walked to the end of every row, small raw layers are scaled
// and their copies walked, and writing gives back exactly the bytes that were read.
#include "CBrush.h"
#include "CErrorRecord.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageRuns.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

using namespace zek;

// Every row's runs, as a rasteriser walks them; their bytes are summed so that every byte is read.
uint32_t walk(const CImageLayer& layer)
{
    const CImagePixels px = layer.pixels();
    uint32_t sum = 0;
    if (!layer.isEncoded())
    {
        for (int32_t i = 0; i < px.length; ++i)
            sum += px.data[i];
        return sum;
    }
    for (int32_t y = 0; y < layer.height(); ++y)
    {
        const uint32_t offset = imageRunRowOffset(px.data, y);
        if (offset == 0)
            continue;
        const uint8_t* p = px.data + offset;
        for (int32_t x = 0; x < layer.width();)
        {
            CImageRun run;
            p = nextImageRun(p, layer.channels(), run);
            for (int32_t k = 0; k < imageRunBodyBytes(run.type, run.length, layer.channels()); ++k)
                sum += run.bytes[k];
            x += run.length;
        }
        if (p > px.data + px.length)
            std::abort();
    }
    return sum;
}

// The bytes a reader consumed must be what writing gives back.
template<typename T>
void checkWritesBack(const T& item, const uint8_t* data, int64_t consumed)
{
    CWriteSeqBuffer out;
    if (CErrorRecord* err = item.write(out))
    {
        freeError(err);
        std::abort();
    }
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = out.detachData(bytes))
    {
        freeError(err);
        return;
    }
    if (bytes.capacity() != consumed || std::memcmp(bytes.data(), data, size_t(consumed)) != 0)
        std::abort();
}

template<typename Reader>
void readImage(const uint8_t* data, int32_t size)
{
    Reader in(data, size);
    CImage image;
    CErrorRecord* err = image.read(in);
    int64_t consumed = 0;
    freeError(in.getPosition(consumed));
    volatile uint32_t sink = 0;
    for (int32_t i = 0; i < image.layerCount(); ++i)
    {
        const CImageLayer& layer = *image.layer(i);
        sink = sink + walk(layer);
        // Small raw layers are scaled (the scale from the data), and the copy walked.
        if (!layer.isEncoded() && int64_t(layer.width()) * layer.height() <= 4096)
        {
            const double scale = layer.scale() * (0.25 + double(data[0] % 16) / 8.0);
            if (const CImageLayer* copy = layer.getScaledCopy(scale))
                sink = sink + walk(*copy);
        }
    }
    // A negative layer count reads as none and writes as 0: only counts from 0 up come back byte for byte.
    if (!err && size >= 2 && int16_t(data[0] | data[1] << 8) >= 0)
        checkWritesBack(image, data, consumed);
    freeError(err);
}

template<typename Reader>
void readBrush(const uint8_t* data, int32_t size)
{
    Reader in(data, size);
    CBrush brush;
    CErrorRecord* err = brush.read(in);
    if (!err)
    {
        volatile uint32_t sink = 0;
        for (int32_t i = 0; i < brush.maskBytes() && brush.size() > 0; ++i)
            sink = sink + brush.masks()[i];
        int64_t consumed = 0;
        freeError(in.getPosition(consumed));
        checkWritesBack(brush, data, consumed);
    }
    freeError(err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const auto n = int32_t(size);
    readImage<CMemoryReaderStatic>(data, n);
    readImage<CMemoryReader>(data, n);
    readBrush<CMemoryReaderStatic>(data, n);
    readBrush<CMemoryReader>(data, n);
    return 0;
}
