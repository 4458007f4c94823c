// Reads an image set and a font from arbitrary bytes. Whatever is accepted must write back, read again and
// write again to the same bytes, and every stored layer's pixels must be readable to their end.
#include "CErrorRecord.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

using namespace zek;

// A failed write aborts, since a set that was read without error has to be writable. A failed
// detachData only returns false, and the caller then skips its comparison.
bool writeOut(CImageSet& set, CBuffer<uint8_t>& bytes)
{
    CWriteSeqBuffer out;
    if (CErrorRecord* err = set.write(out))
    {
        freeError(err);
        std::abort();
    }
    CErrorRecord* err = out.detachData(bytes);
    freeError(err);
    return err == nullptr;
}

template<typename T>
void readSet(const uint8_t* data, int32_t size)
{
    CMemoryReaderStatic in(data, size);
    T set;
    CErrorRecord* err = set.read(in);
    // Volatile keeps the compiler from dropping the pixel reads, whose sum is otherwise unused.
    volatile uint32_t sink = 0;
    // This runs before err is looked at, so images left in the set by a failed read are walked
    // too.
    for (int32_t i = 0; i < set.imageCount(); ++i)
    {
        if (const CImage* image = set.image(i))
        {
            for (int32_t k = 0; k < image->layerCount(); ++k)
            {
                const CImagePixels px = image->layer(k)->pixels();
                for (int32_t b = 0; b < px.length; ++b)
                    sink = sink + px.data[b];
            }
        }
    }
    if (!err)
    {
        // The reference is the first written form, not the input: accepted bytes may differ from
        // what write produces.
        CBuffer<uint8_t> first;
        CBuffer<uint8_t> second;
        if (!writeOut(set, first))
            return;
        CMemoryReaderStatic again(first.data(), first.capacity());
        T back;
        if (CErrorRecord* e = back.read(again))
        {
            freeError(e);
            std::abort();
        }
        // Sizes are compared first, so memcmp runs only on equal lengths and stays inside both
        // buffers.
        if (writeOut(back, second) &&
            (first.capacity() != second.capacity() ||
             std::memcmp(first.data(), second.data(), size_t(first.capacity())) != 0))
            std::abort();
    }
    freeError(err);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The upper bound, 1048576 bytes, also keeps the int32_t casts below lossless.
    if (size < 1 || size > (1 << 20))
        return 0;
    readSet<CImageSet>(data, int32_t(size));
    readSet<CFont>(data, int32_t(size));
    return 0;
}
