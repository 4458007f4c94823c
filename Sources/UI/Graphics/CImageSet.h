// An image set: the editor's unit of artwork, a numbered collection of images (button states, knob frames,
// frame corners and edges, a texture, a logo) and a table of named ranges through which the interface data
// refers to images by name. Fonts (CFont) are image sets of glyphs.
//
// File (".is", little-endian): u32 version (1; any other version reads as an empty set), then one TARN
// block with id 0 whose payload is: u32 range count, per range the name (stream string), u32 first, u32
// last; u32 image count, per image u32 image number and the image (CImage). Counts of 0 or less mean none.
//
// Life cycle: empty when made, filled by read (which first releases everything), then only read; layers
// borrow their pixels from the payload, so images always go before the payload (clear, read, destructor).
// Image numbers may be sparse (a font's are code points up to U+10FFFF): images are held in pages of
// kImagePageSize numbers, a page made when an image is first stored in it.
//
// A set may instead keep its images packed (packImages): every image then lives as a short record beside its
// packed pixels in the payload, and is built (a CImage with its layers, borrowing their pixels from there)
// the first time image() asks for it; a font whose texts show a few dozen glyphs keeps only those built.
//
// Failure: errors located at their call. Reading stops at the first failure; ranges and images stored
// before it stay, the image that failed is released. A negative image number or one above kMaxImageNumber,
// and a count that the payload left could not hold, are errors before anything is allocated for them.
//
// Threads: read and write on one thread; once read, any number of threads may read the images. An image of a
// set kept packed is built under the set's lock by its first caller, the others wait for it; once built it
// is published with release order and then read without the lock.
#pragma once

#include "CArray.h"
#include "CBuffer.h"
#include "CDataSet.h"
#include "CMemPool.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CImage;
class CMemoryReader;

// A named run of image numbers; only first is looked up, last is kept and written back.
struct CImageSetRange
{
    int32_t first = 0;
    int32_t last = -1;
};

class CImageSet : public CDataSet
{
public:
    // The highest image number a set holds (the last Unicode code point, for fonts).
    static constexpr int32_t kMaxImageNumber = 0x10FFFF;
    // Smallest payload bytes of a range entry, an image entry and a layer record: counts are checked
    // against them before anything is made.
    static constexpr int32_t kMinRangeBytes = 12;
    static constexpr int32_t kMinImageBytes = 6;
    static constexpr int32_t kMinLayerBytes = 41;
    // Image numbers a page of the image table holds.
    static constexpr int32_t kImagePageSize = 256;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CImageSet() noexcept = default;
    // Releases the images (highest number first), the ranges, then the payload.
    ~CImageSet() override;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;

    // "imgs".
    uint32_t getTypeTag() const override;
    // Replaces the contents with the set read from the stream.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) override;
    // Writes the set in the read format; borrowed pixel blocks are written as they are.
    [[nodiscard]] CErrorRecord* write(COutputStream& out) override;

    // Releases images, ranges and the payload.
    void clear() noexcept;
    // Puts every layer's pixels, raw ones packed where that makes them smaller (CImageLayerData::packedForm),
    // into one block of their exact size that replaces the payload: a set kept for drawing then holds a
    // fraction of its decoded payload, no pixel changed (a compressed block stays as it is). False, with the
    // payload and every layer as before, when memory is short.
    bool packLayers() noexcept;
    // Every image goes: each is kept as a record of its layers, their raw pixels packed as packLayers packs
    // them, in one block of their exact size that replaces the payload, and is built again the first time
    // image() asks for it (measuring needs no pixels: a layer built so keeps its pixels packed). A later
    // setImage or packLayers first builds every image (write builds each as it goes). With compress, the
    // packed pixels are also compressed where that makes them smaller (CImageLayerData::compressedForm): for
    // a set whose layers are read only when a scaled copy is made. False, with the set as before, when memory
    // is short.
    bool packImages(bool compress = false) noexcept;
    // Whether read keeps the images packed (as packImages leaves them, compressed with compress) without ever
    // building them; off in a new set.
    void keepImagesPacked(bool keep, bool compress = false) noexcept
    {
        m_packOnRead = keep;
        m_compressOnRead = keep && compress;
    }
    // Images built so far of a set kept packed; for any other set, the images stored. For tests.
    int32_t builtImageCount() const noexcept;
    // Stores image under number index (0..kMaxImageNumber), releasing an image stored there before; the set
    // owns image from the call on, also when it fails (out-of-range number or no memory: image released).
    bool setImage(int32_t index, CImage* image) noexcept;
    // Sets a range (a name set again takes the new values). False when memory is short.
    bool setRange(const CString& name, int32_t first, int32_t last) noexcept;

    // Highest stored number plus one.
    int32_t imageCount() const noexcept { return m_imageCount; }
    // The image of number i (0 <= i < imageCount()), or null for a gap.
    CImage* image(int32_t i) const noexcept
    {
        if (m_packed)
            return packedImage(i);
        const CImagePage* page = m_pages[i / kImagePageSize];
        return page ? page->images[i % kImagePageSize] : nullptr;
    }
    const CTreeMap<CString, CImageSetRange>& ranges() const noexcept { return m_ranges; }
    // The range of a name, or null.
    const CImageSetRange* findRange(const CString& name) const noexcept { return m_ranges.findValue(name); }
    // The first image number of the named range; 0 for a missing name, with the console line "Range not
    // found <name>" unless the name is empty.
    int32_t getRangeStart(const CString& name) const noexcept;

private:
    struct CImagePage
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* p) noexcept { poolFree(p); }
        CImage* images[kImagePageSize] = {};
    };

    struct CPackedImages;
    struct CPacker;

    void releaseImages() noexcept;
    [[nodiscard]] CErrorRecord* readPayload() noexcept;
    // The image entries of the payload: stored with setImage, or with a packer each read into scratch and
    // added as a record; risen turns false (nothing more read) at a number not above the last one added.
    [[nodiscard]] CErrorRecord* readImages(CMemoryReader& reader, int32_t imageCount, CPacker* packer,
                                           CImage* scratch, bool& risen) noexcept;
    CImage* packedImage(int32_t i) const noexcept;
    CImage* buildImage(int32_t slot) const noexcept;
    // Builds every image of a set kept packed and holds them in pages again; false when memory is short.
    bool unpackImages() noexcept;

    CArray<CImagePage*> m_pages; // page p holds numbers p * kImagePageSize on; null: no image there
    // Set while the images are kept packed (packImages); m_pages is empty then.
    CPackedImages* m_packed = nullptr;
    bool m_packOnRead = false;
    bool m_compressOnRead = false;
    int32_t m_imageCount = 0;
    CTreeMap<CString, CImageSetRange> m_ranges;
    CBuffer<uint8_t> m_payload;
};

} // namespace zek
