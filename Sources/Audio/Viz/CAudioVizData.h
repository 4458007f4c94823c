// Visualisation records: one piece of measurement data that a DSP module makes on the audio thread for a
// display (a meter's statistics window, an information text, a spectrum, a scope image), with its stream
// form, the frame in which it travels and the factory that reads a frame back.
//
// Records are pooled and reference counted: one owner while a record sits in an instance's own queue, shared
// by count once handed to an export slot (the count changes only under that slot's data lock). Arrays stay
// inline while they fit (8 spectrum values, 16 scope cells), so a meter record is one pool block.
//
// Reading trusts nothing: a body is read within its frame's size; running past it, bytes left over, a
// negative count, a count beyond the bytes left, or scope cells other than the planes' squared sizes fail
// before anything is sized.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CString.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CErrorRecord;
class CInputStream;
class COutputStream;

// The header shared by every kind; a bare header is kind 2 (made only by copying a record of a kind that
// has no class here).
class CAudioVizData : public CCheckedObject
{
public:
    enum Kind : int32_t
    {
        kKindMeter = 0,
        kKindInfo = 1,
        kKindBare = 2,
        kKindSpectrum = 3,
        kKindVScope = 4,
    };
    // Stream bytes of the header's fields: channel, group, sub-index, time, export slot.
    static constexpr int32_t kHeaderBytes = 24;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioVizData() noexcept = default;
    virtual ~CAudioVizData() = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // The body: the header's stream fields, then the kind's. The first failing write ends it.
    [[nodiscard]] virtual CErrorRecord* write(COutputStream& out) const noexcept;
    // Reads a body of this record's kind into it; arrays take the counts read. Fields read before a failure
    // stay. Counts are checked against the bytes left when the stream is a frame's body (see create).
    [[nodiscard]] virtual CErrorRecord* read(CInputStream& in) noexcept;

    // One frame: i32 kind, i32 body size, the body (staged in a write buffer for its size).
    [[nodiscard]] CErrorRecord* writeFrame(COutputStream& out) const noexcept;

    // Reads one frame. A known kind replaces (and deletes) the record that `record` held; an unknown kind,
    // 2 included, is skipped by its size and leaves `record` null, without error. On failure `record` is
    // left as it was.
    [[nodiscard]] static CErrorRecord* create(CInputStream& in, CAudioVizData*& record) noexcept;
    // A new record of the source's kind with its header and fields, count 1, no link; null without memory.
    static CAudioVizData* clone(const CAudioVizData& source) noexcept;

    // Drops one reference: a count of 2 or more is decremented, otherwise the record is deleted. The caller
    // holds whatever lock guards the count. Null is ignored.
    static void release(CAudioVizData* record) noexcept;

    int32_t kind = kKindBare;
    int32_t channel = 0;
    int32_t groupIndex = 0;
    int32_t subIndex = 0;
    double time = 0.0;
    int32_t exportSlot = -1;
    int32_t refCount = 1;
    CAudioVizData* next = nullptr;

protected:
    // Copies the kind's own fields from a source of the same kind; false without memory.
    virtual bool copyFields(const CAudioVizData& source) noexcept;
    [[nodiscard]] CErrorRecord* writeHeader(COutputStream& out) const noexcept;
    [[nodiscard]] CErrorRecord* readHeader(CInputStream& in) noexcept;
    // Reads an i32 element count and checks it: not negative, and count * elementBytes within the bytes
    // left of a frame body (or of a sane total for an unbounded stream).
    [[nodiscard]] static CErrorRecord* readCount(CInputStream& in, int32_t elementBytes, int32_t& count,
                                                 int line) noexcept;
};

// Kind 0: one statistics window of a meter (level and peak; a correlation meter puts its value in both).
class CAudioVizDataMeter : public CAudioVizData
{
public:
    CAudioVizDataMeter() noexcept { kind = kKindMeter; }
    CErrorRecord* write(COutputStream& out) const noexcept override;
    CErrorRecord* read(CInputStream& in) noexcept override;

    double value1 = 0.0;
    double value2 = 0.0;

protected:
    bool copyFields(const CAudioVizData& source) noexcept override;
};

// Kind 1: a text with an integer.
class CAudioVizDataInfo : public CAudioVizData
{
public:
    CAudioVizDataInfo() noexcept { kind = kKindInfo; }
    CErrorRecord* write(COutputStream& out) const noexcept override;
    CErrorRecord* read(CInputStream& in) noexcept override;

    CString text;
    int32_t value = 0;

protected:
    bool copyFields(const CAudioVizData& source) noexcept override;
};

// Kind 3: values and five scalars that producer and display agree on; carried unchanged.
class CAudioVizDataSpectrum : public CAudioVizData
{
public:
    CAudioVizDataSpectrum() noexcept { kind = kKindSpectrum; }
    CErrorRecord* write(COutputStream& out) const noexcept override;
    CErrorRecord* read(CInputStream& in) noexcept override;

    CArray<double, 8> spectrumValues;
    double auxValue1 = 0.0;
    int32_t auxInt1 = 0;
    int32_t auxInt2 = 0;
    double auxValue2 = 0.0;
    int32_t auxInt3 = 0;

protected:
    bool copyFields(const CAudioVizData& source) noexcept override;
};

// Kind 4: square planes of raw 32-bit cells, one after another: plane i is s by s cells (s its entry in
// planeSizes) and starts at the sum of the squared sizes before it.
class CAudioVizDataVScope : public CAudioVizData
{
public:
    CAudioVizDataVScope() noexcept { kind = kKindVScope; }
    CErrorRecord* write(COutputStream& out) const noexcept override;
    // Reads cells and sizes, refuses cells other than the sum of squared sizes, then lays out the planes.
    CErrorRecord* read(CInputStream& in) noexcept override;

    // Rebuilds layoutSizes and planes from planeSizes; with clear, first sizes cells to the total and zeroes
    // them. False when memory runs out or (without clear) when cells are fewer than the planes need: planes
    // is then empty.
    bool layout(bool clear) noexcept;

    CArray<uint32_t, 16> cells;
    CArray<int32_t, 4> planeSizes;
    CArray<int32_t, 4> layoutSizes;
    CArray<uint32_t*, 4> planes;

protected:
    bool copyFields(const CAudioVizData& source) noexcept override;
};

} // namespace zek
