// The resampler behind scaled layer copies: a separable windowed-sinc filter (sin(w1 d) sin(w2 d) / d^2, a
// lobes, cut-off min(1, 1 / step)) over byte pixels with interleaved channels, in single-precision floats
// four at a time. Weight rows are quantised to 1000 phases, normalised to sum 1 and made once per kernel, so
// a uniform source stays uniform to its edges (edges repeat their outermost pixel). The vertical pass runs
// first, over strips of destination rows sized from a 5.5 MB budget, each source row converted to floats once
// per strip; results are clamped to 0..255 and rounded to the nearest integer, halves to even (as the vector
// conversion does).
//
// Life cycle: a work area (CImageResampler) keeps its buffers, kernels and tap lists between calls, so a run
// of equal requests reuses them; nothing else survives a call. The scaled copies take work areas from a pool
// and return them (CImageLayer::getScaledCopy); after a window's prepare pass that made copies
// trimIdleImageResamplers frees the idle ones but one small one, which the next small pass reuses, and
// freeIdleImageResamplers frees them all at unload.
//
// Threads: a work area serves one call at a time; different work areas run in parallel.
//
// Failure: invalid arguments and lack of memory are reported only by a result of 0.
#pragma once

#include "CBuffer.h"
#include "CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

// A work area's float buffer in pages mapped for it alone: freed, they go back to the system at once instead
// of staying resident in the malloc arena of the worker thread that made them (a work area larger than a
// small pass needs is freed after the pass that used it, see trimIdleImageResamplers). Grown without keeping
// its contents.
class CResampleFloats
{
public:
    CResampleFloats() noexcept = default;
    ~CResampleFloats() { release(); }
    CResampleFloats(const CResampleFloats&) = delete;
    CResampleFloats& operator=(const CResampleFloats&) = delete;

    int32_t capacity() const noexcept { return m_capacity; }
    float* data() const noexcept { return m_data; }
    // The bytes mapped for it.
    size_t heldBytes() const noexcept { return m_bytes; }
    // At least n floats (their values undefined); false, with the buffer unchanged, when the pages cannot be
    // had.
    bool reserve(int32_t n) noexcept;

private:
    void release() noexcept;

    float* m_data = nullptr;
    int32_t m_capacity = 0;
    size_t m_bytes = 0; // of the mapping
};

// How resample maps the destination onto the source. Without a block every field is 0 but lobes, 3.0.
struct CImageResampleParams
{
    // Bytes from one row to the next; 0 or less: width x channels.
    int32_t sourceStride = 0;
    int32_t destinationStride = 0;
    // Source pixels per destination pixel; 0: source size / destination size. A negative step is used by its
    // magnitude with the start taken as it is; with a positive one the start is the offset of the
    // destination's edge, converted to the centre of destination pixel 0 by adding step / 2 - 0.5.
    double xStep = 0.0;
    double yStep = 0.0;
    // With a negative step: the source position (pixel centres at whole numbers) of destination pixel 0.
    double xStart = 0.0;
    double yStart = 0.0;
    // The window's lobes; at least 2.
    double lobes = 3.0;
};

// The weights of one axis for one (lobes, step, channels): 2r taps per output sample, r = ceil(lobes / fc),
// one row per quantised phase, each row taps x channels floats (a weight repeated per channel) rounded up to
// a multiple of four and padded with zeros.
class CImageResampleKernel
{
public:
    static constexpr int32_t kPhases = 1000;
    // The widest kernel made: a step of up to about 42 at three lobes.
    static constexpr int32_t kMaxTaps = 256;

    CImageResampleKernel() noexcept = default;
    ~CImageResampleKernel();
    CImageResampleKernel(const CImageResampleKernel&) = delete;
    CImageResampleKernel& operator=(const CImageResampleKernel&) = delete;

    // Whether the kernel was made for exactly these values.
    bool isFor(double lobes, double step, int32_t channels) const noexcept;
    // Makes the kernel anew (rows are made on demand). False, with no kernel, when it would be wider than
    // kMaxTaps or memory is short.
    bool make(double lobes, double step, int32_t channels) noexcept;
    // The row for a fraction 0 <= f < 1 of a source pixel; null when memory is short.
    const float* row(double fraction) noexcept;

    int32_t taps() const noexcept { return m_taps; }
    int32_t radius() const noexcept { return m_r; }
    int32_t rowLength() const noexcept { return m_rowLength; }
    // Bumped by every make, so that tap lists know when their rows went.
    uint32_t generation() const noexcept { return m_generation; }
    // The bytes its weight rows hold.
    size_t heldBytes() const noexcept
    {
        return size_t(m_bankCount) * size_t(kBankRows) * size_t(m_rowLength) * sizeof(float);
    }

private:
    static constexpr int32_t kBankRows = 256;
    static constexpr int32_t kMaxBanks = 4;

    void freeBanks() noexcept;

    double m_w1 = 0.0;
    double m_w2 = 0.0;
    double m_support = 0.0;
    int32_t m_r = 0;
    int32_t m_taps = 0;
    int32_t m_rowLength = 0;
    int32_t m_channels = 0;
    float* m_banks[kMaxBanks] = {};
    int32_t m_bankCount = 0;
    int32_t m_rowsUsed = 0; // rows taken from the last bank
    const float* m_phase[kPhases + 1] = {};
    double m_lastLobes = 0.0;
    double m_lastStep = 0.0;
    uint32_t m_generation = 0;
    bool m_made = false;
};

// The taps of one axis: how far the source line is extended at each end (by repeating its end samples) and,
// per output sample, its weight row and the index of its first sample in the extended line.
class CImageResampleTaps
{
public:
    struct Entry
    {
        const float* weights;
        int32_t first; // first source sample, may lie before 0 or past the end
        int32_t index; // the same in the extended line: first + leading
    };
    // Extensions of more than this many samples are refused (a start far outside the source).
    static constexpr int32_t kMaxExtension = 65536;

    // Builds the taps for source length n, output length m, start p (source position of output 0) and step
    // k, unless they were built for the same values and the same kernel as made then. False when an extension
    // would exceed kMaxExtension or memory is short.
    bool build(CImageResampleKernel& kernel, int32_t n, int32_t m, double p, double k) noexcept;
    void invalidate() noexcept { m_valid = false; }

    // The bytes its entries hold.
    size_t heldBytes() const noexcept { return size_t(m_entries.capacity()) * sizeof(Entry); }
    int32_t leading() const noexcept { return m_leading; }
    int32_t trailing() const noexcept { return m_trailing; }
    const Entry& operator[](int32_t j) const noexcept { return m_entries.data()[j]; }

private:
    CBuffer<Entry, 0> m_entries;
    int32_t m_leading = 0;
    int32_t m_trailing = 0;
    int32_t m_n = -1;
    int32_t m_m = -1;
    double m_p = 0.0;
    double m_k = 0.0;
    const CImageResampleKernel* m_kernel = nullptr;
    uint32_t m_generation = 0;
    bool m_valid = false;
};

class CImageResampler
{
public:
    // Channel counts resample accepts.
    static constexpr int32_t kMaxChannels = 16;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CImageResampler() noexcept = default;
    CImageResampler(const CImageResampler&) = delete;
    CImageResampler& operator=(const CImageResampler&) = delete;

    // Resamples sw x sh source pixels to dw x dh destination pixels of channels bytes each, as params says
    // (null: defaults). Returns dh, or 0 when a pointer is null, both are the same, a source size is
    // negative, a destination size is 0 or less, channels lie outside 1..kMaxChannels, a step or start is not
    // finite, lobes are below 2 (the destination untouched in these cases), the kernel would be too wide or
    // memory is short. A source of width or height 0 gives zero bytes in every destination row.
    int32_t resample(const uint8_t* src, int32_t sw, int32_t sh, uint8_t* dst, int32_t dw, int32_t dh,
                     int32_t channels, const CImageResampleParams* params) noexcept;

    // The bytes its buffers, kernels and tap lists hold.
    size_t heldBytes() const noexcept
    {
        return m_rows.heldBytes() + m_strip.heldBytes() + m_vertical.heldBytes() + m_horizontal.heldBytes() +
               m_vTaps.heldBytes() + m_hTaps.heldBytes();
    }
    // The link of the idle work areas' pool (kept under the pool's lock).
    CImageResampler* next() const noexcept { return m_next; }
    void setNext(CImageResampler* next) noexcept { m_next = next; }

private:
    // The vertical pass of destination rows j0..j1 into the strip, from the source rows they need.
    bool verticalPass(const uint8_t* src, int32_t sw, int32_t sh, int32_t srcStride, int32_t channels,
                      int32_t j0, int32_t j1) noexcept;
    // The horizontal pass of one strip row into destination bytes.
    void horizontalPass(const float* row, uint8_t* out, int32_t dw, int32_t channels) noexcept;

    CImageResampleKernel m_vertical;
    CImageResampleKernel m_horizontal;
    CImageResampleKernel* m_xKernel = &m_vertical;
    CImageResampleTaps m_vTaps;
    CImageResampleTaps m_hTaps;
    CResampleFloats m_rows;    // the source rows a strip needs, as floats
    CResampleFloats m_strip;   // the strip after the vertical pass, rows extended for the horizontal pass
    int32_t m_rowFloats = 0;   // floats per converted source row (padded to four)
    int32_t m_stripStride = 0; // floats per strip row
    CImageResampler* m_next = nullptr;
};

// Frees the idle work areas as freeIdleImageResamplers (CImageLayer.h) does, but the first one that holds at
// most keepBytes (heldBytes) stays for the next calls. Called after a window's prepare pass that made copies.
void trimIdleImageResamplers(size_t keepBytes) noexcept;

} // namespace zek
