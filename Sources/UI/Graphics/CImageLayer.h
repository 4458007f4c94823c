// Image layers: the single-colour masks and small colour bitmaps that images (CImage) stack, each with its
// own placement, made at a known scale (the shipped art at 2.0) and drawn at the window's scale through a
// scaled, run-length encoded copy (getScaledCopy). A mask carries no colour: the view that draws it colours
// it through the colour slot the layer names.
//
// Pixels: one block, borrowed (inside an image set's payload, read in place) or owned; pixels() gives it with
// its length either way, for writing, encoding, scaling and drawing. Raw pixels are rows top to bottom
// without gaps, 1 byte (alpha), 2 bytes (value, alpha: the value picks the colour's ramp entry) or 4 bytes
// (three colour bytes, alpha) a pixel. An encoded layer holds the run-length form of CImageRuns.h instead.
// A raw layer may be packed (CImageSet::packLayers): its block then holds the raw pixels with their runs of
// zero bytes left out (transparent pixels are zero bytes), so that a set can keep its layers' pixels in a
// fraction of its payload; rawPixels gives the raw bytes of either kind and the record is written with them,
// so packing changes no pixel and no file. A packed block may also be compressed (CImageSet::packImages asked
// to): it then holds the packed length as a u32 and the TARN stream of the packed bytes, which rawPixels
// decodes into its scratch; a set whose layers are drawn through scaled copies reads each block only when a
// copy is made.
//
// Record (the ".is" payload; little-endian, every i16 sign-extended): i16 colour slot, f64 scale, i16 width,
// height, x offset, y offset, width delta, height delta, alignment, average value, f64 advance, i16 channel
// count, u8 encoded flag, then the pixel block as a sized block (u32 length, bytes).
//
// Life cycle: a new layer is empty (reset state). It is filled by read, or by setup followed by encodePixels
// or copyRawPixels, on one thread before anyone else sees it; every such change drops the scaled copies and
// gives the layer a new serial. After that it is only read, by any number of threads; getScaledCopy adds
// copies under the process-wide copy lock. Destroying a layer destroys its copies; a borrowed block must
// outlive the layer.
//
// Failure: error records whose location lines name the calls in CImageLayer.cpp that made them. A layer read
// from a stream is checked before it is taken: sizes 0..kMaxSide, channels 1, 2 or 4, a positive scale, a raw
// block of exactly width x height x channels bytes or a run-length block that no reader can leave
// (checkImageRuns). A failed read leaves the layer as it was.
#pragma once

#include "CArray.h"
#include "CBuffer.h"
#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CImageResampler;
class CInputStream;
class COutputStream;

// A pixel block: raw pixels or the run-length form, wherever it lives.
struct CImagePixels
{
    const uint8_t* data = nullptr;
    int32_t length = 0;
};

// Where a copy at another scale lands and how its sampling is placed (see computeScaledGeometry).
struct CImageLayerGeometry
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    double xStart = 0.0; // source position of the centre of target pixel 0
    double yStart = 0.0;
    double step = 1.0; // source pixels per target pixel
};

// The part of a layer that its stream record holds from the scale on: geometry, pixel format and pixels.
class CImageLayerData
{
public:
    // Largest width and height of a layer from data.
    static constexpr int32_t kMaxSide = 16384;
    // Bytes of the record before the pixel block's length.
    static constexpr int32_t kRecordBytes = 35;

    // Empty: no pixel block at all.
    CImageLayerData() noexcept { m_owned.setCapacity(0); }
    CImageLayerData(const CImageLayerData&) = delete;
    CImageLayerData& operator=(const CImageLayerData&) = delete;

    // The record from the scale to the pixel block. From a stream with a data pointer the block is borrowed
    // (the stream's memory must outlive the layer), otherwise copied. Checked as the file comment says.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // The record, with the pixel block wherever it lives. Fields that do not fit their 16 bits fail before
    // anything is written.
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;

    // The scale the pixels were made for, and its inverse.
    double scale() const noexcept { return m_scale; }
    double inverseScale() const noexcept { return m_inverseScale; }
    int32_t width() const noexcept { return m_width; }
    int32_t height() const noexcept { return m_height; }
    // Top-left corner relative to the image's origin (glyphs: relative to the pen on the baseline).
    int32_t xOffset() const noexcept { return m_xOffset; }
    int32_t yOffset() const noexcept { return m_yOffset; }
    // The image's nominal size is width + width delta by height + height delta.
    int32_t widthDelta() const noexcept { return m_widthDelta; }
    int32_t heightDelta() const noexcept { return m_heightDelta; }
    // Bits 0-1 the horizontal, bits 2-3 the vertical alignment code of scaled copies (0, 1 or 2).
    int32_t alignment() const noexcept { return m_alignment; }
    // A representative value 0..255 that views report with the layer's colour; negative: none given.
    int32_t averageValue() const noexcept { return m_averageValue; }
    // A glyph's horizontal advance in layer pixels; 0 for other images.
    double advance() const noexcept { return m_advance; }
    int32_t channels() const noexcept { return m_channels; }
    // Whether the pixel block holds the run-length form.
    bool isEncoded() const noexcept { return m_encoded; }
    // Whether the pixel block holds the raw pixels packed.
    bool isPacked() const noexcept { return m_packed; }
    // Whether a packed block is also compressed.
    bool isCompressed() const noexcept { return m_compressed; }
    // The pixel block: the borrowed one when set, else the owned one (a packed layer's packed stream).
    CImagePixels pixels() const noexcept;
    // The raw or encoded pixels: the block itself, or for a packed layer its raw bytes unpacked (and first
    // decompressed, for a compressed one) into scratch (null data when they cannot be: no memory, or a
    // stream that does not give them back). Reads the layer only: any number of threads may call it.
    CImagePixels rawPixels(CBuffer<uint8_t>& scratch) const noexcept;
    // The packed form of a raw layer's pixels, written to dst (room for pixels().length bytes): its length,
    // or 0 when there is nothing to pack (encoded, packed already, no pixels) or the form would not be
    // smaller.
    int32_t packedForm(uint8_t* dst) const noexcept;
    // The compressed form of length packed bytes (a packed block as packedForm gives it) written to dst,
    // which holds capacity bytes (compressedBytesFor(length) are enough): its length, or 0 when it would not
    // be smaller, the block is shorter than kMinCompressedBytes, dst is too small or memory is short.
    static int32_t compressedForm(const uint8_t* packed, int32_t length, uint8_t* dst,
                                  int64_t capacity) noexcept;
    static int64_t compressedBytesFor(int32_t length) noexcept;
    static constexpr int32_t kMinCompressedBytes = 64;
    // The layer's pixels, the same ones, from now on read from block (length bytes, packed, packed and
    // compressed, or as pixels() gave them), which the caller keeps as long as the layer: the image set that
    // holds both. The owned block goes; copies and serial stay.
    void borrowPixels(const uint8_t* block, int32_t length, bool packed, bool compressed = false) noexcept;

protected:
    // read, the block taken as packed raw pixels when packed (checked by its length only: shorter than the
    // raw pixels, not encoded; its runs are checked when it is unpacked).
    [[nodiscard]] CErrorRecord* readRecord(CInputStream& in, bool packed) noexcept;
    // write, with px as the pixel block.
    [[nodiscard]] CErrorRecord* writeRecord(COutputStream& out, CImagePixels px) const noexcept;
    // Back to the state of a new layer: scale 1, every size and offset 0, average 128, 1 channel, raw, no
    // pixels.
    void resetData() noexcept;
    // Takes block as the owned pixel block (the borrowed pointer goes).
    void takePixels(CBuffer<uint8_t>& block, bool encoded) noexcept;
    void setScale(double scale) noexcept;

    double m_scale = 1.0;
    double m_inverseScale = 1.0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_xOffset = 0;
    int32_t m_yOffset = 0;
    int32_t m_widthDelta = 0;
    int32_t m_heightDelta = 0;
    int32_t m_alignment = 0;
    int32_t m_averageValue = 128;
    double m_advance = 0.0;
    int32_t m_channels = 1;
    bool m_encoded = false;
    bool m_packed = false;
    bool m_compressed = false;
    CBuffer<uint8_t> m_owned;
    const uint8_t* m_borrowed = nullptr;
    int32_t m_borrowedLength = 0;
};

class CImageLayer : public CImageLayerData
{
public:
    // The lobes of the resampler's windowed sinc.
    static constexpr double kLobes = 3.0;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    // An empty layer with a fresh serial.
    CImageLayer() noexcept;
    // Destroys the scaled copies (the last first), then the pixels.
    ~CImageLayer();

    // The i16 colour slot, then the record (CImageLayerData::read). Drops the copies.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // The colour slot as 16 bits, then the record.
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;
    // How an image set keeps a layer that it builds again on first use (CImageSet::packImages): a byte that
    // tells the block's form (0 as it is, 1 packed, 2 packed and compressed), then the record as write gives
    // it, but with the raw pixels packed where that makes them smaller (packedForm, made in scratch) and,
    // with compress, the packed ones compressed where that makes them smaller still (compressedForm, made in
    // scratch behind them). Bytes it takes at most: kKeptBytes plus pixels().length.
    [[nodiscard]] CErrorRecord* writeKept(COutputStream& out, CBuffer<uint8_t>& scratch,
                                          bool compress = false) const noexcept;
    static constexpr int32_t kKeptBytes = 3 + kRecordBytes + 4;
    // Reads a record of writeKept, as read does (the block borrowed where the stream's memory stays valid).
    [[nodiscard]] CErrorRecord* readKept(CInputStream& in) noexcept;

    // Sets every field and makes the layer raw without pixels (encodePixels or copyRawPixels brings them). A
    // negative average value is computed from src (pixels of srcBitsPerPixel bits; null: 255): for 4-byte
    // pixels the rounded mean of byte 0 over columns and rows 1 to 6, else byte 0 of the first pixel. Fails,
    // changing nothing, for channels other than 1, 2 or 4, a width or height outside 0..kMaxSide or a scale
    // that is not positive and finite.
    [[nodiscard]] CErrorRecord* setup(int32_t colorSlot, int32_t width, int32_t height, int32_t xOffset,
                                      int32_t yOffset, int32_t widthDelta, int32_t heightDelta,
                                      int32_t alignment, int32_t channels, int32_t averageValue,
                                      const uint8_t* src, int32_t srcBitsPerPixel, double scale,
                                      double advance) noexcept;
    // Replaces the pixel block with the run-length form of width x height source pixels (src holds them all,
    // srcBitsPerPixel 8, 16, 24 or 32 as encodeImageRuns reads them, at least 24 for 4 channels) and marks
    // the layer encoded. Fails, changing nothing, for other depths, a null src with pixels to encode,
    // channels other than 1, 2 or 4, or lack of memory.
    [[nodiscard]] CErrorRecord* encodePixels(const uint8_t* src, int32_t srcBitsPerPixel) noexcept;
    // Replaces the pixel block with a copy of width x height x channels raw bytes and marks the layer raw.
    [[nodiscard]] CErrorRecord* copyRawPixels(const uint8_t* src) noexcept;
    // Back to the state of a new layer (colour slot 0), without copies.
    void reset() noexcept;

    // The view colour slot that colours the layer (0, 1 and 2 occur).
    int32_t colorSlot() const noexcept { return m_colorSlot; }
    // A number no other layer of the process has had or will have; renewed by every change of the pixels, so
    // that caches keyed by it never mistake a new layer (or new content) at an old address for the old one.
    uint64_t serial() const noexcept { return m_serial; }

    // The copy of the layer at scale t, made (resampled with a 3-lobe windowed sinc, placed on whole target
    // pixels, run-length encoded) on first request and kept for the life of the layer; an encoded layer, made
    // at the scale it is drawn at, is returned itself. Scales count as equal when nearlyEqual. Any thread may
    // call; the copy lock is never held while resampling, and when two threads make the same copy the first
    // one kept is returned to both. Null for a scale that is not positive and finite, a copy too large to
    // hold (a side above 65535 pixels or more than kMaxStreamBlockBytes of pixels), or lack of memory.
    const CImageLayer* getScaledCopy(double t) const noexcept;
    // Placement of a copy at scale t: with r = t / scale and step = 1 / r, the offsets floor(x r) and
    // floor(y r) on whole target pixels, the size of the exact scaled extent (cut to 1/128 pixel, then taken
    // up to whole pixels), and the sampling start, shifted by the alignment codes: code 2 moves the content
    // by the whole part of a pixel that the size was taken up by, code 1 by half of it. At the layer's own
    // scale: the layer's offsets and size, starts 0, step 1.
    CImageLayerGeometry computeScaledGeometry(double t) const noexcept;
    // Copies made so far (under the copy lock).
    int32_t scaledCopyCount() const noexcept;

private:
    void dropCopies() noexcept;
    void renewSerial() noexcept;
    CImageLayer* findCopyLocked(double t) const noexcept;
    CImageLayer* makeCopy(double t, CImageResampler& work) const noexcept;

    int32_t m_colorSlot = 0;
    uint64_t m_serial = 0;
    // Room for one copy inline: a layer is drawn at the window's one scale, and most (glyphs, encoded layers)
    // have none.
    mutable CArray<CImageLayer*, 1> m_copies;
};

// The average value rule of setup for width x height pixels of pixelBytes bytes each (src null: 255).
int32_t imageAverageValue(const uint8_t* src, int32_t width, int32_t height, int32_t pixelBytes) noexcept;

// Frees the idle resampler work areas that the scaled copies keep between calls; an area a call is using
// stays its own and goes back to the pool after it. Called by the module's exit handler (after a window's
// prepare pass, trimIdleImageResamplers of CImageResampler.h keeps one small area).
void freeIdleImageResamplers() noexcept;

} // namespace zek
