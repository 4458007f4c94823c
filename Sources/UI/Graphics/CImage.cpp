/*
 * Reads, writes and releases the layers an image owns. Reading starts by dropping the old layers
 * and hands each new one to addLayer before filling it, so that clear can release it whatever
 * happens next.
 */
#include "CImage.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CImageLayer.h"
#include "CInputStream.h"
#include "COutputStream.h"

namespace zek
{

CImage::~CImage()
{
    clear();
}

void CImage::clear() noexcept
{
    for (CImageLayer* layer : m_layers)
        delete layer;
    m_layers.clear();
}

bool CImage::addLayer(CImageLayer* layer) noexcept
{
    if (m_layers.count() < kMaxLayers && m_layers.add(layer))
        return true;
    delete layer;
    return false;
}

CErrorRecord* CImage::read(CInputStream& in) noexcept
{
    clear();
    uint8_t head[2];
    if (CErrorRecord* err = in.read(head, 2))
        return wrapError(err, ZEK_HERE);
    // The count is signed: 0xFFFF becomes -1 and the loop does not run.
    const int32_t count = int16_t(loadLE16(head));
    for (int32_t i = 0; i < count; ++i)
    {
        auto* layer = new CImageLayer();
        // No delete is needed on this path, because addLayer has already released a layer it
        // refuses.
        if (!layer || !addLayer(layer))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImage_read_NoMemory Not enough memory for image layer %1.",
                             CString::fromInt(i));
        if (CErrorRecord* err = layer->read(in))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CImage::write(COutputStream& out) const noexcept
{
    uint8_t head[2];
    // kMaxLayers keeps the count within 16 bits and positive when read back.
    storeLE16(head, uint16_t(m_layers.count()));
    if (CErrorRecord* err = out.write(head, 2))
        return wrapError(err, ZEK_HERE);
    for (const CImageLayer* layer : m_layers)
    {
        if (CErrorRecord* err = layer->write(out))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

} // namespace zek
