/*
 * Keeps a layer's pixels as one block and moves it between memory and streams. The block is raw,
 * run-encoded, packed by zero runs, or packed and then compressed, and it lives either in the
 * layer's own buffer or in borrowed memory. The plain read and write carry no packed form, so
 * write unpacks first; writeKept and readKept pass the packed forms through. Operations that
 * replace a layer's content do the work that can fail first, then drop the scaled copies and take
 * a new serial.
 */
#include "CImageLayer.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CImageRuns.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CRounding.h"
#include "CTarn.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zek
{

namespace
{

// Serials start at 1; 64 bits do not wrap in the life of a process.
std::atomic<uint64_t> g_nextSerial{1};

bool validChannels(int32_t channels) noexcept
{
    return channels == 1 || channels == 2 || channels == 4;
}

bool validSide(int32_t side) noexcept
{
    return side >= 0 && side <= CImageLayerData::kMaxSide;
}

bool validScale(double scale) noexcept
{
    return std::isfinite(scale) && scale > 0.0;
}

bool fitsI16(int32_t v) noexcept
{
    return v >= -32768 && v <= 32767;
}

int32_t loadI16(const uint8_t* p) noexcept
{
    // The cast restores the sign: stored 0xFFFF is -1, as offsets and deltas may be negative.
    return int16_t(loadLE16(p));
}

double loadF64(const uint8_t* p) noexcept
{
    double v = 0.0;
    std::memcpy(&v, p, 8);
    return v;
}

[[nodiscard]] CErrorRecord* invalidLayer(const CString& path, int line, int32_t width, int32_t height,
                                         int32_t channels, double scale)
{
    // The scale is tested first, so a record wrong in both scale and size is reported for its
    // scale.
    if (!validScale(scale))
        return makeError(nullptr, path, line, CString::empty,
                         "@zekstr_CImageLayerData_InvalidScale Invalid image layer scale (not positive and "
                         "finite).");
    return makeError(
        nullptr, path, line, CString::empty,
        "@zekstr_CImageLayerData_InvalidLayer Invalid image layer (%1 x %2 pixels, %3 channels).",
        CString::fromInt(width), CString::fromInt(height), CString::fromInt(channels));
}

// Zero runs shorter than this stay inside the bytes kept as they are: a break costs a 4-byte header.
constexpr int32_t kMinZeroRun = 5;
// The largest count a run header's 16 bits hold. A longer run is split: 70000 zeros become a pair
// of 65535 zeros and 0 kept bytes, then a pair that starts with 4465 zeros.
constexpr int32_t kMaxPackedRun = 0xFFFF;

int32_t zeroRunAt(const uint8_t* p, int32_t left) noexcept
{
    int32_t n = 0;
    const int32_t limit = left < kMaxPackedRun ? left : kMaxPackedRun;
    while (n + 8 <= limit)
    {
        uint64_t word;
        std::memcpy(&word, p + n, 8);
        // In a little-endian word the lowest bits are the first byte, so trailing zero bits
        // divided by 8 count the leading zero bytes: bytes 0, 0, 5 give 16 / 8 = 2.
        if (word != 0)
            return n + __builtin_ctzll(word) / 8;
        n += 8;
    }
    while (n < limit && p[n] == 0)
        ++n;
    return n;
}

// Where the next run of at least kMinZeroRun zero bytes (or a run that ends the bytes) starts: left when
// none does. Words without a zero byte are passed over whole.
int32_t nextZeroRun(const uint8_t* p, int32_t left) noexcept
{
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighs = 0x8080808080808080u;
    int32_t n = 0;
    while (n < left)
    {
        uint64_t word = 0;
        // The mask expression is nonzero exactly when some byte of the word is 0. The comma
        // operator loads the word before each test, and the length check in front keeps the load
        // inside the bytes. When the loop stops, the steps below look at single bytes.
        while (n + 8 <= left && (std::memcpy(&word, p + n, 8), ((word - kOnes) & ~word & kHighs) == 0))
            n += 8;
        if (n >= left)
            break;
        if (p[n] != 0)
        {
            ++n;
            continue;
        }
        // A run of three zeros between drawn bytes is stepped over and kept; the same run at the
        // very end is returned, since the next pair can start with it.
        const int32_t run = zeroRunAt(p + n, left - n);
        if (run >= kMinZeroRun || n + run == left)
            return n;
        n += run;
    }
    return left;
}

// The packed form of raw pixels: pairs of runs, each a u16 count of zero bytes, then a u16 count of bytes
// kept as they are and those bytes, until the raw length is covered. Mostly transparent masks shrink to
// their drawn parts; packing and unpacking are single passes. Written to dst, which holds length bytes;
// the packed length, or 0 when the form would not be smaller.
int32_t packZeroRuns(const uint8_t* src, int32_t length, uint8_t* dst) noexcept
{
    int32_t written = 0;
    int32_t at = 0;
    while (at < length)
    {
        const int32_t zeros = zeroRunAt(src + at, length - at);
        at += zeros;
        // Kept bytes run to the next zero run worth a break.
        const int32_t left = length - at < kMaxPackedRun ? length - at : kMaxPackedRun;
        // A pair always advances: if zeros is 0, the byte at this position is nonzero and at least
        // one byte is kept. Trailing zeros end with a pair that keeps nothing.
        const int32_t kept = at < length ? nextZeroRun(src + at, left) : 0;
        // Checked before writing, so dst never overflows and a returned form is strictly shorter
        // than the raw bytes, as readRecord demands. 90 zeros and 10 drawn bytes pack to 4 + 10 =
        // 14; four zeros alone would need 4 and are refused.
        if (written + 4 + kept >= length)
            return 0;
        storeLE16(dst + written, uint16_t(zeros));
        storeLE16(dst + written + 2, uint16_t(kept));
        std::memcpy(dst + written + 4, src + at, size_t(kept));
        written += 4 + kept;
        at += kept;
    }
    return written;
}

// Unpacks exactly length raw bytes; false for a form that does not give them.
bool unpackZeroRuns(const uint8_t* src, int32_t packed, uint8_t* dst, int32_t length) noexcept
{
    int32_t at = 0;
    int32_t read = 0;
    while (at < length)
    {
        // A pair of two zero counts adds nothing to dst but uses up 4 packed bytes, so even such
        // input ends here.
        if (packed - read < 4)
            return false;
        const int32_t zeros = loadLE16(src + read);
        const int32_t kept = loadLE16(src + read + 2);
        read += 4;
        // The order matters: once zeros is known to fit, length - at - zeros cannot be negative.
        // Both the room in dst and the bytes left in src are checked before anything is copied.
        if (zeros > length - at || kept > length - at - zeros || kept > packed - read)
            return false;
        std::memset(dst + at, 0, size_t(zeros));
        std::memcpy(dst + at + zeros, src + read, size_t(kept));
        at += zeros + kept;
        read += kept;
    }
    // Bytes left over after the last pixel also make the form invalid.
    return read == packed;
}

} // namespace

// For 4-byte pixels, averages the first byte of up to 6 x 6 pixels starting at column 1, row 1; a
// 4 x 3 image gives 3 x 2 samples. Other depths return the first byte of the first pixel. Rows
// must follow each other without padding, and without a usable sample the result is 255.
int32_t imageAverageValue(const uint8_t* src, int32_t width, int32_t height, int32_t pixelBytes) noexcept
{
    if (!src)
        return 255;
    if (pixelBytes == 4)
    {
        if (width < 2 || height < 2)
            return 255;
        const int32_t nx = width - 1 < 6 ? width - 1 : 6;
        const int32_t ny = height - 1 < 6 ? height - 1 : 6;
        int32_t sum = 0;
        for (int32_t y = 1; y <= ny; ++y)
        {
            for (int32_t x = 1; x <= nx; ++x)
                sum += src[(int64_t(y) * width + x) * 4];
        }
        return roundToI32(double(sum) / (nx * ny));
    }
    return int64_t(width) * height == 0 ? 255 : src[0];
}

// --- CImageLayerData

CImagePixels CImageLayerData::pixels() const noexcept
{
    // A borrowed block takes precedence over the owned buffer. Either way the result is only a
    // view, which ends when the layer's pixels are replaced.
    if (m_borrowed)
        return {m_borrowed, m_borrowedLength};
    return {m_owned.data(), m_owned.capacity()};
}

CImagePixels CImageLayerData::rawPixels(CBuffer<uint8_t>& scratch) const noexcept
{
    // Only packing is undone: a run-encoded block is returned still encoded. For packed pixels the
    // result points into scratch and lasts until the caller reuses it; an empty result means
    // failure.
    if (!m_packed)
        return pixels();
    const int64_t bytes = int64_t(m_width) * m_height * m_channels;
    CImagePixels block = pixels();
    // A compressed block's packed bytes (never more than the raw ones: packZeroRuns gives up first) are
    // decoded behind the raw bytes' room in the same scratch.
    const int32_t packedLength = !m_compressed ? 0 : (block.length >= 4 ? int32_t(loadLE32(block.data)) : -1);
    const int64_t room = bytes + packedLength;
    // A negative packedLength marks a compressed block too short for its length word, or a stored
    // length beyond int32_t. With 10000 raw bytes and 3000 packed ones the scratch takes 13000,
    // decoded bytes starting at 10000.
    if (packedLength < 0 || packedLength > bytes || room > INT32_MAX || !scratch.setCapacity(int32_t(room)))
        return {};
    if (m_compressed)
    {
        uint8_t* decoded = scratch.data() + bytes;
        // The decoder must give exactly the stored length; a shorter result would leave
        // unpackZeroRuns reading stale scratch bytes.
        if (CTarn::decodeFormat2(block.data + 4, block.length - 4, decoded, packedLength) != packedLength)
            return {};
        block = {decoded, packedLength};
    }
    if (!unpackZeroRuns(block.data, block.length, scratch.data(), int32_t(bytes)))
        return {};
    return {scratch.data(), int32_t(bytes)};
}

int64_t CImageLayerData::compressedBytesFor(int32_t length) noexcept
{
    // The 4 extra bytes hold the packed length, which rawPixels needs before it can decode.
    return CTarn::maxPackedSize(length) + 4;
}

int32_t CImageLayerData::compressedForm(const uint8_t* packed, int32_t length, uint8_t* dst,
                                        int64_t capacity) noexcept
{
    if (length < kMinCompressedBytes || capacity < compressedBytesFor(length))
        return 0;
    const CTarnEncodeResult result = CTarn::encode(packed, size_t(length), dst + 4, size_t(capacity - 4));
    // The length word counts towards the size, so compression is used only when the whole block
    // gets smaller. A result of 0 tells the caller to stay with the packed form.
    if (!result.ok() || result.packedSize + 4 >= length)
        return 0;
    storeLE32(dst, uint32_t(length));
    return result.packedSize + 4;
}

int32_t CImageLayerData::packedForm(uint8_t* dst) const noexcept
{
    const CImagePixels block = pixels();
    // Encoded, already packed and empty blocks give 0. Otherwise dst needs room for block.length
    // bytes, the limit packZeroRuns works within.
    if (m_encoded || m_packed || !block.data || block.length == 0)
        return 0;
    return packZeroRuns(block.data, block.length, dst);
}

void CImageLayerData::borrowPixels(const uint8_t* block, int32_t length, bool packed,
                                   bool compressed) noexcept
{
    // The layer's own buffer is given up and only the pointer is kept, so the block must outlive
    // its use here. Without bytes both packing flags are dropped too; m_encoded is not touched.
    m_owned.setCapacity(0);
    m_borrowed = length > 0 ? block : nullptr;
    m_borrowedLength = length > 0 ? length : 0;
    m_packed = packed && length > 0;
    m_compressed = m_packed && compressed;
}

void CImageLayerData::setScale(double scale) noexcept
{
    m_scale = scale;
    // The inverse is stored with the scale, so the two must change together. A scale of 0 would
    // make it infinite, which is why the record and setup paths run validScale first.
    m_inverseScale = 1.0 / scale;
}

void CImageLayerData::resetData() noexcept
{
    setScale(1.0);
    m_width = m_height = m_xOffset = m_yOffset = 0;
    m_widthDelta = m_heightDelta = m_alignment = 0;
    m_averageValue = 128;
    m_advance = 0.0;
    m_channels = 1;
    m_encoded = false;
    m_packed = false;
    m_compressed = false;
    m_owned.setCapacity(0);
    m_borrowed = nullptr;
    m_borrowedLength = 0;
}

void CImageLayerData::takePixels(CBuffer<uint8_t>& block, bool encoded) noexcept
{
    // The cast moves the buffer without copying pixels. Both packing flags are cleared, so a
    // caller that hands over a packed block has to set them afterwards.
    m_owned = static_cast<CBuffer<uint8_t>&&>(block);
    m_borrowed = nullptr;
    m_borrowedLength = 0;
    m_encoded = encoded;
    m_packed = false;
    m_compressed = false;
}

CErrorRecord* CImageLayerData::read(CInputStream& in) noexcept
{
    return readRecord(in, false);
}

CErrorRecord* CImageLayerData::readRecord(CInputStream& in, bool packed) noexcept
{
    uint8_t r[kRecordBytes];
    if (CErrorRecord* err = in.read(r, kRecordBytes))
        return wrapError(err, ZEK_HERE);
    const double scale = loadF64(r);
    const int32_t width = loadI16(r + 8);
    const int32_t height = loadI16(r + 10);
    const int32_t channels = loadI16(r + 32);
    const uint8_t encoded = r[34];
    // Everything is checked before the first member is assigned, so a failed read leaves the
    // earlier layer data in place.
    if (!validScale(scale) || !validSide(width) || !validSide(height) || !validChannels(channels) ||
        encoded > 1)
        return invalidLayer(ZEK_HERE, width, height, channels, scale);

    // The block: in place where the stream's memory stays valid, else a copy.
    CBuffer<uint8_t> owned;
    // The pointer has to be taken before skipBlock moves the stream on. It points at the block's
    // 4-byte length, which is stepped over once the skip has succeeded.
    const uint8_t* borrowed = in.getDataPointer();
    int32_t length = 0;
    if (borrowed)
    {
        if (CErrorRecord* err = in.skipBlock(&length))
            return wrapError(err, ZEK_HERE);
        borrowed += 4;
    }
    else
    {
        if (CErrorRecord* err = in.readBlock(owned))
            return wrapError(err, ZEK_HERE);
        length = owned.capacity();
    }
    const uint8_t* block = borrowed ? borrowed : owned.data();
    if (packed)
    {
        // Packing and run encoding exclude each other, and a packed block must be shorter than the
        // raw pixels; rawPixels sizes its scratch on that.
        if (encoded || length <= 0 || length >= int64_t(width) * height * channels)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CImageLayerData_read_PackedSize Packed pixel block of %1 bytes for %2 "
                             "x %3 pixels of "
                             "%4 channels.",
                             CString::fromInt(length), CString::fromInt(width), CString::fromInt(height),
                             CString::fromInt(channels));
    }
    else if (encoded)
    {
        // The size of an encoded block does not follow from its dimensions, so its runs are
        // examined. A raw block must match exactly: 10 x 4 pixels of 4 channels are 160 bytes.
        if (CErrorRecord* err = checkImageRuns(block, length, width, height, channels))
            return wrapError(err, ZEK_HERE);
    }
    else if (length != int64_t(width) * height * channels)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CImageLayerData_read_BlockSize Pixel block of %1 bytes for %2 x %3 pixels of "
            "%4 channels.",
            CString::fromInt(length), CString::fromInt(width), CString::fromInt(height),
            CString::fromInt(channels));

    // Nothing below can fail, so the fields and the pixels change together.
    setScale(scale);
    m_width = width;
    m_height = height;
    m_xOffset = loadI16(r + 12);
    m_yOffset = loadI16(r + 14);
    m_widthDelta = loadI16(r + 16);
    m_heightDelta = loadI16(r + 18);
    m_alignment = loadI16(r + 20);
    m_averageValue = loadI16(r + 22);
    m_advance = loadF64(r + 24);
    m_channels = channels;
    // Must come before the assignments that follow, because takePixels clears the packed flag and
    // the borrowed pointer.
    takePixels(owned, encoded != 0);
    m_packed = packed;
    if (borrowed)
    {
        m_borrowed = borrowed;
        m_borrowedLength = length;
    }
    return nullptr;
}

CErrorRecord* CImageLayerData::write(COutputStream& out) const noexcept
{
    CBuffer<uint8_t> scratch;
    const CImagePixels px = rawPixels(scratch);
    // Null data means failure only for a packed layer; an unpacked layer without pixels may have
    // none and is written with length 0.
    if (m_packed && !px.data)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CImageLayerData_write_NoMemory Not enough memory to unpack %1 x %2 pixels.",
                         CString::fromInt(m_width), CString::fromInt(m_height));
    return writeRecord(out, px);
}

CErrorRecord* CImageLayerData::writeRecord(COutputStream& out, CImagePixels px) const noexcept
{
    // The first eight values are stored side by side from byte 8 to byte 23. Channels comes last
    // because it is only range-checked here and stored separately, behind the advance.
    const int32_t fields[] = {m_width,       m_height,    m_xOffset,      m_yOffset, m_widthDelta,
                              m_heightDelta, m_alignment, m_averageValue, m_channels};
    // All values are checked before any output, so a value out of range leaves no partial record
    // in the stream.
    for (int32_t v : fields)
    {
        if (!fitsI16(v))
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CImageLayerData_write_Range The layer field value %1 does not fit 16 bits.",
                CString::fromInt(v));
    }
    uint8_t r[kRecordBytes + 4];
    std::memcpy(r, &m_scale, 8);
    for (int k = 0; k < 8; ++k)
        storeLE16(r + 8 + 2 * k, uint16_t(fields[k]));
    std::memcpy(r + 24, &m_advance, 8);
    storeLE16(r + 32, uint16_t(m_channels));
    r[34] = m_encoded ? 1 : 0;
    // The length sits directly behind the record, where readBlock or skipBlock expects it when
    // reading.
    storeLE32(r + 35, uint32_t(px.length));
    if (CErrorRecord* err = out.write(r, kRecordBytes + 4))
        return wrapError(err, ZEK_HERE);
    // The block wherever it lives: a layer read in place has no owned copy.
    if (px.length > 0)
    {
        if (CErrorRecord* err = out.write(px.data, px.length))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

// --- CImageLayer

CImageLayer::CImageLayer() noexcept
{
    renewSerial();
}

CImageLayer::~CImageLayer()
{
    dropCopies();
}

void CImageLayer::renewSerial() noexcept
{
    // Relaxed order is enough: the serial only has to be unique and publishes no other data.
    m_serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
}

void CImageLayer::dropCopies() noexcept
{
    for (int32_t i = m_copies.count() - 1; i >= 0; --i)
        delete m_copies[i];
    m_copies.clear();
}

CErrorRecord* CImageLayer::read(CInputStream& in) noexcept
{
    uint8_t slot[2];
    if (CErrorRecord* err = in.read(slot, 2))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = CImageLayerData::read(in))
        return wrapError(err, ZEK_HERE);
    // The slot is held back until the record has been read, so a failure keeps the old slot,
    // copies and serial along with the old pixels.
    m_colorSlot = loadI16(slot);
    dropCopies();
    renewSerial();
    return nullptr;
}

CErrorRecord* CImageLayer::write(COutputStream& out) const noexcept
{
    if (!fitsI16(m_colorSlot))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CImageLayer_write_Range The colour slot %1 does not fit 16 bits.",
                         CString::fromInt(m_colorSlot));
    uint8_t slot[2];
    storeLE16(slot, uint16_t(m_colorSlot));
    if (CErrorRecord* err = out.write(slot, 2))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = CImageLayerData::write(out))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CImageLayer::writeKept(COutputStream& out, CBuffer<uint8_t>& scratch,
                                     bool compress) const noexcept
{
    if (!fitsI16(m_colorSlot))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CImageLayer_write_Range The colour slot %1 does not fit 16 bits.",
                         CString::fromInt(m_colorSlot));
    CImagePixels px = pixels();
    bool packed = m_packed;
    bool compressed = m_compressed;
    // The scratch holds the packed form and, behind it, its compressed form. It is never smaller than a
    // block from the system allocator: growing through the pools' size classes would leave each class that
    // it passed with a new chunk.
    const int64_t need = compress ? px.length + compressedBytesFor(px.length) : px.length;
    const int64_t room = need > int64_t(kPoolMaxBlockSize) ? need : int64_t(kPoolMaxBlockSize) + 1;
    // Packing is optional: if the scratch cannot be had or the room exceeds the stream's block
    // limit, the block is written in its present form instead of reporting an error. A block that
    // is already packed also goes out unchanged, even when compress is set.
    if (!packed && !m_encoded && px.length > 0 && room <= kMaxStreamBlockBytes &&
        (scratch.capacity() >= room || scratch.setCapacity(int32_t(room))))
    {
        if (const int32_t length = packedForm(scratch.data()); length > 0)
        {
            px = {scratch.data(), length};
            packed = true;
            // The compressed form goes behind the packed one because the encoder still reads the
            // packed bytes while it writes.
            const int32_t squeezed = compress ? compressedForm(px.data, length, scratch.data() + length,
                                                               scratch.capacity() - length)
                                              : 0;
            if (squeezed > 0)
            {
                px = {scratch.data() + length, squeezed};
                compressed = true;
            }
        }
    }
    uint8_t head[3];
    // The tag is what readKept uses to choose the form: 0 for raw or run-encoded, 1 for packed, 2
    // for packed and compressed.
    head[0] = compressed ? 2 : (packed ? 1 : 0);
    storeLE16(head + 1, uint16_t(m_colorSlot));
    if (CErrorRecord* err = out.write(head, 3))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = writeRecord(out, px))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CImageLayer::readKept(CInputStream& in) noexcept
{
    uint8_t head[3];
    if (CErrorRecord* err = in.read(head, 3))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = readRecord(in, head[0] != 0))
        return wrapError(err, ZEK_HERE);
    // Set only now because takePixels, called inside readRecord, clears it. The compressed bytes
    // are not decoded here; a block that does not decode shows up as an empty result of rawPixels.
    m_compressed = head[0] == 2;
    m_colorSlot = loadI16(head + 1);
    dropCopies();
    renewSerial();
    return nullptr;
}

CErrorRecord* CImageLayer::setup(int32_t colorSlot, int32_t width, int32_t height, int32_t xOffset,
                                 int32_t yOffset, int32_t widthDelta, int32_t heightDelta, int32_t alignment,
                                 int32_t channels, int32_t averageValue, const uint8_t* src,
                                 int32_t srcBitsPerPixel, double scale, double advance) noexcept
{
    if (!validChannels(channels) || !validSide(width) || !validSide(height) || !validScale(scale))
        return invalidLayer(ZEK_HERE, width, height, channels, scale);
    dropCopies();
    renewSerial();
    // Has to precede the assignments, which it would otherwise overwrite. It also drops the old
    // pixels, so the layer has dimensions but no block until encodePixels or copyRawPixels
    // supplies one.
    resetData();
    m_colorSlot = colorSlot;
    m_width = width;
    m_height = height;
    m_xOffset = xOffset;
    m_yOffset = yOffset;
    m_widthDelta = widthDelta;
    m_heightDelta = heightDelta;
    m_alignment = alignment;
    m_channels = channels;
    // A negative averageValue asks for it to be computed, the only use of src here. 32-bit sources
    // pass 4 bytes per pixel and get the sampled average, 8-bit ones their first byte.
    m_averageValue =
        averageValue >= 0 ? averageValue : imageAverageValue(src, width, height, srcBitsPerPixel / 8);
    setScale(scale);
    m_advance = advance;
    return nullptr;
}

CErrorRecord* CImageLayer::encodePixels(const uint8_t* src, int32_t srcBitsPerPixel) noexcept
{
    const bool depthOk =
        srcBitsPerPixel == 8 || srcBitsPerPixel == 16 || srcBitsPerPixel == 24 || srcBitsPerPixel == 32;
    // Four channels need a source of at least 24 bits. A null source is accepted only when the
    // layer has no pixels. The dimensions and channels come from the layer, so setup must have run
    // before.
    if (!validChannels(m_channels) || !depthOk || (m_channels == 4 && srcBitsPerPixel < 24) ||
        (!src && int64_t(m_width) * m_height > 0))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CImageLayer_encodePixels_Format Cannot encode %1-bit source pixels into a layer "
            "of %2 channels.",
            CString::fromInt(src ? srcBitsPerPixel : 0), CString::fromInt(m_channels));
    // Encoding into a local buffer keeps the present pixels, copies and serial intact if memory
    // runs out.
    CBuffer<uint8_t> block;
    if (!encodeImageRuns(src, srcBitsPerPixel, m_width, m_height, m_channels, block))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CImageLayer_encodePixels_NoMemory Not enough memory to encode %1 x %2 pixels.",
            CString::fromInt(m_width), CString::fromInt(m_height));
    dropCopies();
    renewSerial();
    takePixels(block, true);
    return nullptr;
}

CErrorRecord* CImageLayer::copyRawPixels(const uint8_t* src) noexcept
{
    // src must hold this many bytes in the layer's own channel layout, as no conversion takes
    // place.
    const int64_t bytes = int64_t(m_width) * m_height * m_channels;
    CBuffer<uint8_t> block;
    if ((!src && bytes > 0) || !block.setCapacity(int32_t(bytes)))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CImageLayer_copyRawPixels_Failed Cannot take %1 bytes of raw pixels.",
                         CString::fromInt64(bytes));
    // With no pixels src may be null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (bytes > 0)
        std::memcpy(block.data(), src, size_t(bytes));
    dropCopies();
    renewSerial();
    takePixels(block, false);
    return nullptr;
}

void CImageLayer::reset() noexcept
{
    dropCopies();
    // The emptied layer gets a fresh serial too, so a serial noted earlier no longer matches it.
    renewSerial();
    resetData();
    m_colorSlot = 0;
}

} // namespace zek
