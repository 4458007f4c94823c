// The computed form of one named palette colour: the adjustment values it was last computed from, one
// CColor per gradient step and an optional hover colour. The palette keeps one record per colour name and
// caches the records, tables included, between two starts of the editor, so that an unchanged scheme
// computes no ramp; the dynamic colour of that name pushes its attribute values in with set, which rebuilds
// the tables only when a value really changed.
//
// Stream form (little-endian): f64 brightness, contrast, hover brightness, opacity; i32 tone, tone2, tone3;
// i32 n; n colours in CColor's stream form; u8 hover flag (0 or 1); the hover colour when the flag is 1.
//
// Life cycle: made by the palette with its gradient size and hover need; owns its colours (freed last entry
// first, then the hover colour). A fresh record holds -1 for brightness, contrast and opacity, 0 for the
// hover brightness and absent tones, so the first set computes.
//
// Failure: read takes a user's file: it checks the entry count against the bytes left and the hover flag
// before it allocates, reads the whole record aside and changes the record only when all of it was read;
// a failed read leaves the record as it was. Errors come back wrapped with the passing call's location.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CArray.h"
#include "CColor.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CInputStream;
class COutputStream;

class CDynamicColorData
{
public:
    // Bytes of the fixed part ahead of the entries.
    static constexpr int32_t kHeaderBytes = 48;
    // Most entries a record read from a stream that does not know its size may hold.
    static constexpr int32_t kMaxEntries = 1024;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    // gradientSize fresh colours (at least one) and a fresh hover colour when hoverable. Short memory
    // leaves fewer: isComplete tells.
    CDynamicColorData(int32_t gradientSize, bool hoverable) noexcept;
    ~CDynamicColorData();
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    // Stores the values and rebuilds every table unless all of them equal the stored ones (doubles by
    // nearlyEqual, tones exactly). Returns whether it rebuilt. Note the order: opacity before hover
    // brightness.
    bool set(double brightness, double contrast, double opacity, double hoverBrightness, int32_t tone,
             int32_t tone2, int32_t tone3) noexcept;

    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // The first failing write ends it with its error (entries without a table fail: compute first).
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;

    int32_t entryCount() const noexcept { return m_entries.count(); }
    CColor* entry(int32_t i) const noexcept { return m_entries[i]; }
    CColor* hover() const noexcept { return m_hover; }
    bool isComplete() const noexcept { return m_complete; }

    double brightness() const noexcept { return m_brightness; }
    double contrast() const noexcept { return m_contrast; }
    double hoverBrightness() const noexcept { return m_hoverBrightness; }
    double opacity() const noexcept { return m_opacity; }
    int32_t tone() const noexcept { return m_tone; }
    int32_t tone2() const noexcept { return m_tone2; }
    int32_t tone3() const noexcept { return m_tone3; }

    // Ramps computed by every record since the start (set's rebuilds count one per table).
    static uint64_t rampCount() noexcept;

private:
    void freeEntries() noexcept;
    void fillTone(CColor* colour, int32_t r, int32_t g, int32_t b, double brightness) noexcept;

    double m_brightness = -1.0;
    double m_contrast = -1.0;
    double m_hoverBrightness = 0.0;
    double m_opacity = -1.0;
    int32_t m_tone = -1;
    int32_t m_tone2 = -1;
    int32_t m_tone3 = -1;
    bool m_complete = true;
    CArray<CColor*, 8> m_entries;
    CColor* m_hover = nullptr;
};

} // namespace zek
