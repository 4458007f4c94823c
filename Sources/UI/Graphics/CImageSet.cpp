#include "CImageSet.h"

#include "CByteOrder.h"
#include "CConsole.h"
#include "CErrorRecord.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "COutputStream.h"
#include "CWriteSeqBuffer.h"

#include <cstring>

namespace zek
{

namespace
{

[[nodiscard]] CErrorRecord* readU32(CInputStream& in, uint32_t& value) noexcept
{
    uint8_t bytes[4];
    if (CErrorRecord* err = in.read(bytes, 4))
        return err;
    value = loadLE32(bytes);
    return nullptr;
}

[[nodiscard]] CErrorRecord* writeU32(COutputStream& out, uint32_t value) noexcept
{
    uint8_t bytes[4];
    storeLE32(bytes, value);
    return out.write(bytes, 4);
}

int64_t bytesLeft(CMemoryReader& reader) noexcept
{
    int64_t position = 0;
    int64_t size = 0;
    freeError(reader.getPosition(position));
    freeError(reader.getSize(size));
    return size - position;
}

// A count from the payload that the bytes left cannot hold at minBytes an entry.
[[nodiscard]] CErrorRecord* checkCount(int32_t count, int32_t minBytes, int64_t left, const char* what,
                                       int line) noexcept
{
    if (count <= 0 || int64_t(count) * minBytes <= left)
        return nullptr;
    return makeError(
        nullptr, ZEK_FILE, line, CString::empty,
        "@zekstr_CImageSet_read_BadCount The %1 count %2 exceeds what the %3 bytes left can hold.",
        CString(what), CString::fromInt(count), CString::fromInt(int32_t(left)));
}

} // namespace

CImageSet::~CImageSet()
{
    clear();
}

uint32_t CImageSet::getTypeTag() const
{
    return makeTypeTag('i', 'm', 'g', 's');
}

void CImageSet::releaseImages() noexcept
{
    for (int32_t p = m_pages.count() - 1; p >= 0; --p)
    {
        CImagePage* page = m_pages[p];
        for (int32_t i = page ? kImagePageSize - 1 : -1; i >= 0; --i)
            delete page->images[i];
        delete page;
    }
    m_pages.clear();
    m_imageCount = 0;
}

void CImageSet::clear() noexcept
{
    releaseImages();
    m_ranges.clear();
    m_payload.setCapacity(0);
}

bool CImageSet::packLayers() noexcept
{
    // Every layer's block, packed where that makes it smaller, goes one after the other into one block made
    // at the blocks' whole size and then cut to what they took; it takes the payload's place, and the layers
    // are pointed at it once it has its final size.
    struct Placed
    {
        CImageLayer* layer;
        int32_t offset;
        int32_t length;
        bool packed;
    };
    CArray<Placed> placed;
    int64_t total = 0;
    for (const CImagePage* page : m_pages)
    {
        for (int32_t i = 0; page && i < kImagePageSize; ++i)
        {
            const CImage* held = page->images[i];
            for (int32_t k = 0; held && k < held->layerCount(); ++k)
            {
                const CImagePixels block = held->layer(k)->pixels();
                total += block.data ? block.length : 0;
                if (!placed.add({held->layer(k), 0, 0, false}))
                    return false;
            }
        }
    }
    CBuffer<uint8_t> packed;
    if (total > kMaxStreamBlockBytes || !packed.setCapacity(int32_t(total)))
        return false;
    int32_t used = 0;
    for (Placed& entry : placed)
    {
        const CImagePixels block = entry.layer->pixels();
        if (!block.data || block.length <= 0)
            continue;
        const int32_t packedLength = entry.layer->packedForm(packed.data() + used);
        if (packedLength == 0)
            std::memcpy(packed.data() + used, block.data, size_t(block.length));
        entry = {entry.layer, used, packedLength > 0 ? packedLength : block.length,
                 packedLength > 0 || entry.layer->isPacked()};
        used += entry.length;
    }
    if (!packed.setCapacity(used))
        return false;
    // The old payload goes after the layers have left it; a small block moves with its buffer (inline).
    CBuffer<uint8_t> old = static_cast<CBuffer<uint8_t>&&>(m_payload);
    m_payload = static_cast<CBuffer<uint8_t>&&>(packed);
    for (const Placed& entry : placed)
        entry.layer->borrowPixels(m_payload.data() + entry.offset, entry.length, entry.packed);
    return true;
}

bool CImageSet::setImage(int32_t index, CImage* image) noexcept
{
    const int32_t p = index / kImagePageSize;
    if (index < 0 || index > kMaxImageNumber || (p >= m_pages.count() && !m_pages.setCount(p + 1)))
    {
        delete image;
        return false;
    }
    if (!m_pages[p] && image && !(m_pages[p] = new CImagePage()))
    {
        delete image;
        return false;
    }
    if (CImagePage* page = m_pages[p])
    {
        delete page->images[index % kImagePageSize];
        page->images[index % kImagePageSize] = image;
    }
    m_imageCount = index >= m_imageCount ? index + 1 : m_imageCount;
    return true;
}

bool CImageSet::setRange(const CString& name, int32_t first, int32_t last) noexcept
{
    auto* node = m_ranges.findOrInsert(name);
    if (!node)
        return false;
    node->value = {first, last};
    return true;
}

int32_t CImageSet::getRangeStart(const CString& name) const noexcept
{
    if (const CImageSetRange* range = findRange(name))
        return range->first;
    if (!name.isEmpty())
        CConsole::printLine("Range not found <%s>", name.toNarrow().narrowText());
    return 0;
}

CErrorRecord* CImageSet::read(CInputStream& in)
{
    clear();
    uint32_t version = 0;
    if (CErrorRecord* err = readU32(in, version))
        return wrapError(err, ZEK_HERE);
    if (version != 1)
        return nullptr;
    if (CErrorRecord* err = in.readCompressedDataTARN(m_payload, 0))
    {
        m_payload.setCapacity(0);
        return wrapError(err, ZEK_HERE);
    }
    return readPayload();
}

CErrorRecord* CImageSet::readPayload() noexcept
{
    CMemoryReaderStatic reader(m_payload.data(), m_payload.capacity());
    uint32_t raw = 0;
    if (CErrorRecord* err = readU32(reader, raw))
        return wrapError(err, ZEK_HERE);
    const int32_t rangeCount = int32_t(raw);
    if (CErrorRecord* err = checkCount(rangeCount, kMinRangeBytes, bytesLeft(reader), "range", __LINE__))
        return err;
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        CString name;
        uint32_t first = 0;
        uint32_t last = 0;
        CErrorRecord* err = reader.readString(name);
        if (!err)
            err = readU32(reader, first);
        if (!err)
            err = readU32(reader, last);
        if (err)
            return wrapError(err, ZEK_HERE);
        // A name must survive being written again: a character beyond Unicode would be dropped then.
        for (int32_t c = 0; c < name.length(); ++c)
        {
            if (uint32_t(name.charAt(c)) > 0x10FFFF)
                return makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CImageSet_read_BadRangeName Range %1's name holds a character "
                                 "outside Unicode.",
                                 CString::fromInt(i));
        }
        if (!setRange(name, int32_t(first), int32_t(last)))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_read_NoMemory Not enough memory for the image set.");
    }
    if (CErrorRecord* err = readU32(reader, raw))
        return wrapError(err, ZEK_HERE);
    const int32_t imageCount = int32_t(raw);
    if (CErrorRecord* err = checkCount(imageCount, kMinImageBytes, bytesLeft(reader), "image", __LINE__))
        return err;
    for (int32_t i = 0; i < imageCount; ++i)
    {
        if (CErrorRecord* err = readU32(reader, raw))
            return wrapError(err, ZEK_HERE);
        const int32_t number = int32_t(raw);
        if (number < 0 || number > kMaxImageNumber)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_read_BadNumber Image number %1 is outside 0 to %2.",
                             CString::fromInt(number), CString::fromInt(kMaxImageNumber));
        // The layer count is checked against the bytes left before the image makes its layers.
        const uint8_t* head = reader.getDataPointer();
        const int64_t left = bytesLeft(reader);
        if (head && left >= 2)
        {
            if (CErrorRecord* err =
                    checkCount(int16_t(loadLE16(head)), kMinLayerBytes, left - 2, "layer", __LINE__))
                return err;
        }
        auto* image = new CImage();
        if (!image)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_read_NoMemory Not enough memory for the image set.");
        if (CErrorRecord* err = image->read(reader))
        {
            delete image;
            return wrapError(err, ZEK_HERE);
        }
        if (!setImage(number, image))
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_read_NoMemory Not enough memory for the image set.");
    }
    return nullptr;
}

CErrorRecord* CImageSet::write(COutputStream& out)
{
    if (CErrorRecord* err = writeU32(out, 1))
        return wrapError(err, ZEK_HERE);
    auto* buffer = new CWriteSeqBuffer();
    if (!buffer)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CImageSet_write_NoMemory Not enough memory to write the image set.");
    const int32_t rangeCount = m_ranges.count();
    int32_t imageCount = 0;
    for (int32_t i = 0; i < m_imageCount; ++i)
        imageCount += image(i) ? 1 : 0;
    CErrorRecord* err = writeU32(*buffer, uint32_t(rangeCount));
    for (auto it = m_ranges.begin(); !err && it != m_ranges.end(); ++it)
    {
        err = buffer->writeString(it->key);
        if (!err)
            err = writeU32(*buffer, uint32_t(it->value.first));
        if (!err)
            err = writeU32(*buffer, uint32_t(it->value.last));
    }
    if (!err)
        err = writeU32(*buffer, uint32_t(imageCount));
    for (int32_t i = 0; !err && i < m_imageCount; ++i)
    {
        if (!image(i))
            continue;
        err = writeU32(*buffer, uint32_t(i));
        if (!err)
            err = image(i)->write(*buffer);
    }
    CBuffer<uint8_t> payload;
    if (!err)
        err = buffer->detachData(payload);
    delete buffer;
    if (!err)
        err = out.writeCompressedDataTARN(payload, 0);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

} // namespace zek
