// An image of an image set: a stack of layers drawn in order, index 0 first. The image owns its layers.
//
// Stream form (inside the ".is" payload): i16 layer count (0 or negative: no layers), then each layer's
// record (CImageLayer::read).
//
// Life cycle: built by read (or addLayer) on the loading thread, then only read; clear, a new read and the
// destructor release every layer with its scaled copies.
//
// Failure: errors located at their call. Reading stops at the first failure; the layers made so far stay,
// the failing one among them in its empty state, and the image set then releases the whole image.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CImageLayer;
class CInputStream;
class COutputStream;

class CImage : public CCheckedObject
{
public:
    // The most layers a stream record can count.
    static constexpr int32_t kMaxLayers = 32767;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CImage() noexcept = default;
    // Releases the layers.
    virtual ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // Releases the layers held, then reads the count and each layer, each stored in the list before it is
    // read.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // The count as 16 bits, then each layer.
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;
    // Releases every layer (index order) and empties the list.
    void clear() noexcept;

    // Appends a layer the image then owns. False, with the layer released, when the image already holds
    // kMaxLayers or memory is short.
    bool addLayer(CImageLayer* layer) noexcept;
    int32_t layerCount() const noexcept { return m_layers.count(); }
    // Layer i, 0..layerCount() - 1.
    CImageLayer* layer(int32_t i) const noexcept { return m_layers[i]; }

private:
    // Room for one layer inline: a glyph or most artwork is one layer, and an image set holds hundreds of
    // them.
    CArray<CImageLayer*, 1> m_layers;
};

} // namespace zek
