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

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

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

// The images of a set kept packed: each stored number has a slot, which holds the offset of the image's
// record in the payload and the image once built. Numbers map to slots through runs of consecutive numbers
// (a font's code points fall into a few long runs).
struct CImageSet::CPackedImages
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    struct Run
    {
        int32_t first;
        int32_t count;
        int32_t slot; // the slot of number first
    };
    struct Slot
    {
        int32_t record;
        CImage* built; // null until built; read and set through std::atomic_ref
    };

    CArray<Run, 0> runs; // by first number
    CArray<Slot, 0> slots;
    std::mutex buildLock;
};

// Writes images as the records of a set kept packed, one after the other into one block made at a bound of
// their size and cut to what they took when handed to the set (packImages, and read when images are kept
// packed). Image numbers must rise from one add to the next.
struct CImageSet::CPacker final : public COutputStream
{
    CBuffer<uint8_t> block;
    int32_t used = 0;
    CPackedImages* packed = nullptr;
    CBuffer<uint8_t> scratch; // a raw layer's packed (and compressed) form before it is written
    bool compress = false;    // layers' packed pixels are compressed where that makes them smaller

    CPacker() noexcept { scratch.setCapacity(0); }
    ~CPacker() override { delete packed; }
    CPacker(const CPacker&) = delete;
    CPacker& operator=(const CPacker&) = delete;

    bool begin(int64_t bound, int32_t images) noexcept
    {
        packed = new CPackedImages();
        return packed && bound <= kMaxStreamBlockBytes && block.setCapacity(int32_t(bound)) &&
               packed->slots.setCapacity(images > 0 ? images : 0);
    }

    CErrorRecord* write(const void* bytes, int32_t count) override
    {
        if (count < 0 || count > block.capacity() - used)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_pack_Full The packed images outgrow their block.");
        if (count > 0)
            std::memcpy(block.data() + used, bytes, size_t(count));
        used += count;
        return nullptr;
    }

    // The highest number added, or -1.
    int32_t lastNumber() const noexcept
    {
        return packed->runs.isEmpty() ? -1 : packed->runs.end()[-1].first + packed->runs.end()[-1].count - 1;
    }

    // Appends image's record under number; false, with nothing added, when memory is short or a layer field
    // does not fit its record.
    bool add(int32_t number, const CImage& image) noexcept
    {
        const int32_t start = used;
        const int32_t slot = packed->slots.count();
        uint8_t head[2];
        storeLE16(head, uint16_t(image.layerCount()));
        CErrorRecord* err = write(head, 2);
        for (int32_t k = 0; !err && k < image.layerCount(); ++k)
            err = image.layer(k)->writeKept(*this, scratch, compress);
        CPackedImages::Run* last = packed->runs.isEmpty() ? nullptr : packed->runs.end() - 1;
        const bool joins = last && last->first + last->count == number;
        if (err || !packed->slots.add({start, nullptr}) || (!joins && !packed->runs.add({number, 1, slot})))
        {
            freeError(err);
            (void)packed->slots.setCount(slot);
            used = start;
            return false;
        }
        if (joins)
            ++last->count;
        return true;
    }

    // Hands the block and the images to set, which holds no images, in place of its payload.
    void finish(CImageSet& set) noexcept
    {
        scratch.setCapacity(0);
        (void)block.setCapacity(used); // a block that cannot be cut stays whole
        set.m_imageCount = lastNumber() + 1;
        set.m_payload = static_cast<CBuffer<uint8_t>&&>(block);
        set.m_packed = packed;
        packed = nullptr;
    }
};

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
    if (m_packed)
    {
        for (int32_t slot = m_packed->slots.count() - 1; slot >= 0; --slot)
            delete m_packed->slots[slot].built;
        delete m_packed;
        m_packed = nullptr;
    }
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
    if (!unpackImages())
        return false;
    // Every layer's block, packed where that makes it smaller, goes one after the other into one block made
    // at the blocks' whole size and then cut to what they took; it takes the payload's place, and the layers
    // are pointed at it once it has its final size.
    struct Placed
    {
        CImageLayer* layer;
        int32_t offset;
        int32_t length;
        bool packed;
        bool compressed;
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
                if (!placed.add({held->layer(k), 0, 0, false, false}))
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
                 packedLength > 0 || entry.layer->isPacked(), entry.layer->isCompressed()};
        used += entry.length;
    }
    if (!packed.setCapacity(used))
        return false;
    // The old payload goes after the layers have left it; a small block moves with its buffer (inline).
    CBuffer<uint8_t> old = static_cast<CBuffer<uint8_t>&&>(m_payload);
    m_payload = static_cast<CBuffer<uint8_t>&&>(packed);
    for (const Placed& entry : placed)
        entry.layer->borrowPixels(m_payload.data() + entry.offset, entry.length, entry.packed,
                                  entry.compressed);
    return true;
}

bool CImageSet::packImages(bool compress) noexcept
{
    if (m_packed)
        return true;
    int64_t bound = 0;
    int32_t images = 0;
    for (const CImagePage* page : m_pages)
    {
        for (int32_t i = 0; page && i < kImagePageSize; ++i)
        {
            const CImage* held = page->images[i];
            for (int32_t k = 0; held && k < held->layerCount(); ++k)
                bound += CImageLayer::kKeptBytes + held->layer(k)->pixels().length;
            bound += held ? 2 : 0;
            images += held ? 1 : 0;
        }
    }
    CPacker packer;
    packer.compress = compress;
    if (!packer.begin(bound, images))
        return false;
    for (int32_t p = 0; p < m_pages.count(); ++p)
    {
        const CImagePage* page = m_pages[p];
        for (int32_t i = 0; page && i < kImagePageSize; ++i)
        {
            if (page->images[i] && !packer.add(p * kImagePageSize + i, *page->images[i]))
                return false;
        }
    }
    // The images go before the payload they borrow from.
    const int32_t imageCount = m_imageCount;
    releaseImages();
    packer.finish(*this);
    m_imageCount = imageCount;
    return true;
}

int32_t CImageSet::builtImageCount() const noexcept
{
    int32_t count = 0;
    if (m_packed)
    {
        std::lock_guard<std::mutex> guard(m_packed->buildLock);
        for (const CPackedImages::Slot& slot : m_packed->slots)
            count += slot.built ? 1 : 0;
        return count;
    }
    for (int32_t i = 0; i < m_imageCount; ++i)
        count += image(i) ? 1 : 0;
    return count;
}

CImage* CImageSet::packedImage(int32_t i) const noexcept
{
    // The last run that starts at or before i.
    const CArray<CPackedImages::Run, 0>& runs = m_packed->runs;
    const int32_t lo =
        int32_t(std::partition_point(runs.begin(), runs.end(),
                                     [i](const CPackedImages::Run& r) { return r.first <= i; }) -
                runs.begin());
    if (lo == 0 || i - runs[lo - 1].first >= runs[lo - 1].count)
        return nullptr;
    const int32_t slot = runs[lo - 1].slot + i - runs[lo - 1].first;
    CImage* built = std::atomic_ref<CImage*>(m_packed->slots[slot].built).load(std::memory_order_acquire);
    return built ? built : buildImage(slot);
}

CImage* CImageSet::buildImage(int32_t slot) const noexcept
{
    std::lock_guard<std::mutex> guard(m_packed->buildLock);
    CPackedImages::Slot& entry = m_packed->slots[slot];
    if (entry.built)
        return entry.built;
    // The records were written by packImages from layers that had been read or made: only memory can fail.
    CMemoryReaderStatic reader(m_payload.data() + entry.record, m_payload.capacity() - entry.record);
    auto* image = new CImage();
    uint8_t head[2];
    CErrorRecord* err = image ? reader.read(head, 2) : nullptr;
    const int32_t layers = image && !err ? int16_t(loadLE16(head)) : 0;
    for (int32_t k = 0; !err && k < layers; ++k)
    {
        auto* layer = new CImageLayer();
        if (!layer || !image->addLayer(layer))
        {
            delete image;
            return nullptr;
        }
        err = layer->readKept(reader);
    }
    if (err || !image)
    {
        freeError(err);
        delete image;
        return nullptr;
    }
    std::atomic_ref<CImage*>(entry.built).store(image, std::memory_order_release);
    return image;
}

bool CImageSet::unpackImages() noexcept
{
    if (!m_packed)
        return true;
    // Every image built and every page made first, so that nothing can fail once the images move.
    const CPackedImages::Run* last = m_packed->runs.isEmpty() ? nullptr : m_packed->runs.end() - 1;
    if (last && m_pages.count() <= (last->first + last->count - 1) / kImagePageSize &&
        !m_pages.setCount((last->first + last->count - 1) / kImagePageSize + 1))
        return false;
    for (const CPackedImages::Run& run : m_packed->runs)
    {
        for (int32_t k = 0; k < run.count; ++k)
        {
            CImagePage*& page = m_pages[(run.first + k) / kImagePageSize];
            if ((!page && !(page = new CImagePage())) || !packedImage(run.first + k))
                return false;
        }
    }
    for (const CPackedImages::Run& run : m_packed->runs)
    {
        for (int32_t k = 0; k < run.count; ++k)
            m_pages[(run.first + k) / kImagePageSize]->images[(run.first + k) % kImagePageSize] =
                m_packed->slots[run.slot + k].built;
    }
    delete m_packed;
    m_packed = nullptr;
    return true;
}

bool CImageSet::setImage(int32_t index, CImage* image) noexcept
{
    if (!unpackImages())
    {
        delete image;
        return false;
    }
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
    if (m_packOnRead)
    {
        // Each image is read into one image made once and written at once as its record: no image of the
        // set is built. A kept record is at most one byte a layer larger than the stream's, whose layers
        // take at least kMinLayerBytes each. Numbers that do not rise, or no memory to pack, read as usual.
        const int64_t left = bytesLeft(reader);
        int64_t start = 0;
        freeError(reader.getPosition(start));
        CPacker packer;
        packer.compress = m_compressOnRead;
        CImage* scratch = packer.begin(left + left / kMinLayerBytes + 2, imageCount) ? new CImage() : nullptr;
        const bool packing = scratch != nullptr;
        bool risen = true;
        CErrorRecord* err = packing ? readImages(reader, imageCount, &packer, scratch, risen) : nullptr;
        delete scratch;
        if (packing && risen)
        {
            packer.finish(*this);
            return err;
        }
        freeError(err);
        freeError(reader.setPosition(start));
    }
    bool risen = true;
    return readImages(reader, imageCount, nullptr, nullptr, risen);
}

CErrorRecord* CImageSet::readImages(CMemoryReader& reader, int32_t imageCount, CPacker* packer,
                                    CImage* scratch, bool& risen) noexcept
{
    uint32_t raw = 0;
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
        if (packer && number <= packer->lastNumber())
        {
            risen = false;
            return nullptr;
        }
        CImage* image = packer ? scratch : new CImage();
        if (!image)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageSet_read_NoMemory Not enough memory for the image set.");
        if (CErrorRecord* err = image->read(reader))
        {
            if (!packer)
                delete image;
            return wrapError(err, ZEK_HERE);
        }
        if (packer ? !packer->add(number, *image) : !setImage(number, image))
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
