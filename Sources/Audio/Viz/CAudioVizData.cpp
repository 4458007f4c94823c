/*
 * Turns measurement records into framed bytes and back, and copies and frees them. A frame leaves
 * through writeFrame, which stages the virtual write in a buffer because the body's size goes out
 * ahead of it. It comes back through create, which picks the class by kind and lets its read see
 * only that frame's bytes through a bounded reader; counts are checked against the bytes left
 * before arrays are sized. Each write and its read must keep the same field order, since the
 * stream carries no field names. Errors travel as owned pointers, null meaning success, and wrap
 * adds a line at each level.
 */
#include "CAudioVizData.h"

#include "CErrorRecord.h"
#include "CInputStream.h"
#include "CMemPool.h"
#include "COutputStream.h"
#include "CPosStream.h"
#include "CWriteSeqBuffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace zek
{

namespace
{

// Largest array body read from a stream that does not know its own end; a frame's body is bounded by its
// size instead, and by what its stream still holds.
constexpr int64_t kMaxUnboundedArrayBytes = 16 * 1024 * 1024;

// The bytes a stream that knows its size and position still holds; the cap for any other.
int64_t streamBytesLeft(CInputStream& in) noexcept
{
    // A cross-cast: the same stream object may also implement CPosStream. CVizBodyReader does not,
    // so passing one here would yield the fixed cap, which is why bytesLeft looks for it first.
    auto* positioned = dynamic_cast<CPosStream*>(&in);
    if (!positioned)
        return kMaxUnboundedArrayBytes;
    int64_t size = 0;
    int64_t position = 0;
    CErrorRecord* err = positioned->getSize(size);
    if (!err)
        err = positioned->getPosition(position);
    if (err)
    {
        // This function returns a number, so the error ends here and has to be freed; the caller
        // gets the fixed cap instead.
        freeError(err);
        return kMaxUnboundedArrayBytes;
    }
    // A position at or past the end gives 0, not a negative number: size 100 at position 120
    // leaves 0.
    return size > position ? size - position : 0;
}

// The body of one frame: reads only within the frame's size, so that a count or string length cannot run
// into the next frame or size memory beyond what the frame holds.
class CVizBodyReader final : public CInputStream
{
public:
    // Borrows the stream, which must outlive the reader. The size must not be negative; create
    // refuses such a frame before it builds one.
    CVizBodyReader(CInputStream& in, int32_t size) noexcept : m_in(in), m_left(size) {}

    CErrorRecord* read(void* buffer, int32_t count) override
    {
        // The request is refused before the stream is touched, so with 10 bytes left a read of 12
        // consumes nothing and m_left stays 10.
        if (count < 0 || count > m_left)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CAudioVizData_read_PastFrame Record body runs past its frame size %1.",
                             CString::fromInt(m_left));
        if (CErrorRecord* err = m_in.read(buffer, count))
            return err;
        // Counted only after a successful read, so m_left covers just the bytes that were
        // delivered.
        m_left -= count;
        return nullptr;
    }

    int32_t left() const noexcept { return m_left; }
    // What the body can still give: its frame's bytes, unless its stream ends sooner. A count checked
    // against this cannot make a frame that claims more than its stream holds size memory for it.
    int64_t available() const noexcept
    {
        const int64_t inStream = streamBytesLeft(m_in);
        return inStream < m_left ? inStream : m_left;
    }

private:
    CInputStream& m_in;
    int32_t m_left;
};

int64_t bytesLeft(CInputStream& in) noexcept
{
    // The body reader has to be tested first, because its limit is the frame's and not that of the
    // stream below it.
    if (auto* body = dynamic_cast<CVizBodyReader*>(&in))
        return body->available();
    return streamBytesLeft(in);
}

// Copies the value's memory as it stands, so byte order and width are those of the machine and of
// T. Callers cast array counts to int32_t to pin the width that readCount expects. T must be a
// plain value without pointers or padding.
template<typename T>
[[nodiscard]] CErrorRecord* writeValue(COutputStream& out, T value) noexcept
{
    return out.write(&value, int32_t(sizeof(T)));
}

template<typename T>
[[nodiscard]] CErrorRecord* readValue(CInputStream& in, T& value) noexcept
{
    return in.read(&value, int32_t(sizeof(T)));
}

// Passes null through, so a method can end with it on success as well as on failure. The line is a
// parameter because __LINE__ used in here would name this helper and not the caller.
[[nodiscard]] CErrorRecord* wrap(CErrorRecord* err, int line) noexcept
{
    return err ? makeError(err, ZEK_FILE, line, CString::empty, CString::empty) : nullptr;
}

[[nodiscard]] CErrorRecord* noMemory(int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CAudioVizData_NoMemory Out of memory reading a visualisation record.");
}

// Null has two meanings: a kind without a class, kKindBare included, or no memory. create and
// clone tell them apart by testing the four kinds again, so a new kind must be added here and in
// both of those tests; otherwise a failed allocation would pass for an unknown kind.
CAudioVizData* makeOfKind(int32_t kind) noexcept
{
    switch (kind)
    {
        case CAudioVizData::kKindMeter:
            return new CAudioVizDataMeter();
        case CAudioVizData::kKindInfo:
            return new CAudioVizDataInfo();
        case CAudioVizData::kKindSpectrum:
            return new CAudioVizDataSpectrum();
        case CAudioVizData::kKindVScope:
            return new CAudioVizDataVScope();
        default:
            return nullptr;
    }
}

} // namespace

// Being noexcept matters: a new expression then checks for null and skips the constructor, so
// makeOfKind and clone can test the result. The derived kinds inherit this operator, and the size
// passed is that of the class being made.
void* CAudioVizData::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioVizData::operator delete(void* block) noexcept
{
    poolFree(block);
}

// --- header

CErrorRecord* CAudioVizData::writeHeader(COutputStream& out) const noexcept
{
    // Written field by field, so no padding reaches the stream: 4 + 4 + 4 + 8 + 4 gives the 24 of
    // kHeaderBytes. The kind travels in the frame instead, while refCount and next belong to the
    // object in memory and are left out.
    CErrorRecord* err = writeValue(out, channel);
    if (!err)
        err = writeValue(out, groupIndex);
    if (!err)
        err = writeValue(out, subIndex);
    if (!err)
        err = writeValue(out, time);
    if (!err)
        err = writeValue(out, exportSlot);
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizData::readHeader(CInputStream& in) noexcept
{
    // Same order as writeHeader; a field added or moved there must be added or moved here and in
    // kHeaderBytes.
    CErrorRecord* err = readValue(in, channel);
    if (!err)
        err = readValue(in, groupIndex);
    if (!err)
        err = readValue(in, subIndex);
    if (!err)
        err = readValue(in, time);
    if (!err)
        err = readValue(in, exportSlot);
    return wrap(err, __LINE__);
}

// Leaves count at 0 on failure. The error already carries the caller's line, so callers return it
// without wrapping it again.
CErrorRecord* CAudioVizData::readCount(CInputStream& in, int32_t elementBytes, int32_t& count,
                                       int line) noexcept
{
    count = 0;
    int32_t n = 0;
    if (CErrorRecord* err = readValue(in, n))
        return wrap(err, line);
    // With 100 bytes left and 8-byte elements, 12 passes (96) and 13 fails (104). The product is
    // taken in 64 bits: in 32 bits 536870912 * 8 would wrap to 0 and pass.
    if (n < 0 || int64_t(n) * elementBytes > bytesLeft(in))
        return makeError(nullptr, ZEK_FILE, line, CString::empty,
                         "@zekstr_CAudioVizData_readCount_BadCount Count %1 does not fit the record's bytes.",
                         CString::fromInt(n));
    count = n;
    return nullptr;
}

CErrorRecord* CAudioVizData::write(COutputStream& out) const noexcept
{
    return writeHeader(out);
}

CErrorRecord* CAudioVizData::read(CInputStream& in) noexcept
{
    return readHeader(in);
}

// The header fields are copied by clone itself, so the base has nothing to add.
bool CAudioVizData::copyFields(const CAudioVizData&) noexcept
{
    return true;
}

// --- frames, factory, copy

CErrorRecord* CAudioVizData::writeFrame(COutputStream& out) const noexcept
{
    // The body is complete before the first byte goes to out, so a body that fails to write leaves
    // out untouched.
    CWriteSeqBuffer body;
    if (CErrorRecord* err = write(body))
        return wrap(err, __LINE__);
    CErrorRecord* err = writeValue(out, kind);
    // create reads this as an int32_t, so getSize must keep returning a four-byte type. A meter's
    // body is 24 + 16 = 40 bytes and its whole frame 48.
    if (!err)
        err = writeValue(out, body.getSize());
    if (!err)
        err = body.writeTo(out);
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizData::create(CInputStream& in, CAudioVizData*& record) noexcept
{
    int32_t kind = 0;
    int32_t size = 0;
    CErrorRecord* err = readValue(in, kind);
    if (!err)
        err = readValue(in, size);
    if (err)
        return wrap(err, __LINE__);
    if (size < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioVizData_create_BadSize Visualisation record size %1 is negative.",
                         CString::fromInt(size));
    // Built beside the caller's record, which is replaced only after the whole body has been read
    // and checked.
    CAudioVizData* made = makeOfKind(kind);
    if (!made)
    {
        if (kind == kKindMeter || kind == kKindInfo || kind == kKindSpectrum || kind == kKindVScope)
            return noMemory(__LINE__);
        // A kind without a class here: passed over by its size in small pieces, no memory taken.
        uint8_t scratch[64];
        // A size of 150 is read as 64, 64 and 22 bytes, which leaves the stream at the start of
        // the next frame.
        for (int32_t left = size; left > 0;)
        {
            const int32_t piece = left < int32_t(sizeof(scratch)) ? left : int32_t(sizeof(scratch));
            if (CErrorRecord* e = in.read(scratch, piece))
                return wrap(e, __LINE__);
            left -= piece;
        }
        // Deletes outright, whatever refCount says, as does the replacement at the end, so the
        // caller must hold the only reference to the record it passes in.
        delete record;
        record = nullptr;
        return nullptr;
    }
    CVizBodyReader body(in, size);
    err = made->read(body);
    // The body has to be used up exactly. A field appended to a kind's write therefore makes a
    // reader that does not know it fail here.
    if (!err && body.left() != 0)
        err =
            makeError(nullptr, ZEK_HERE, CString::empty,
                      "@zekstr_CAudioVizData_create_BytesLeft %1 bytes left over in a visualisation record.",
                      CString::fromInt(body.left()));
    if (err)
    {
        delete made;
        return wrap(err, __LINE__);
    }
    delete record;
    record = made;
    return nullptr;
}

CAudioVizData* CAudioVizData::clone(const CAudioVizData& source) noexcept
{
    CAudioVizData* copy = makeOfKind(source.kind);
    // Taken before the fallback below sets copy, since afterwards a bare copy could not be told
    // from one of the source's own class.
    const bool known = copy != nullptr;
    if (!copy)
    {
        if (source.kind == kKindMeter || source.kind == kKindInfo || source.kind == kKindSpectrum ||
            source.kind == kKindVScope)
            return nullptr;
        copy = new CAudioVizData();
        if (!copy)
            return nullptr;
    }
    // A fallback copy is only a header, so it must not keep the source's kind: code that casts by
    // kind would take it for a larger class.
    copy->kind = known ? source.kind : kKindBare;
    copy->channel = source.channel;
    copy->groupIndex = source.groupIndex;
    copy->subIndex = source.subIndex;
    copy->time = source.time;
    copy->exportSlot = source.exportSlot;
    // A copy whose arrays could not be sized is deleted, so the caller gets a full record or null.
    if (known && !copy->copyFields(source))
    {
        delete copy;
        return nullptr;
    }
    return copy;
}

void CAudioVizData::release(CAudioVizData* record) noexcept
{
    if (!record)
        return;
    // The count does not reach 0 here: a record at 2 drops to 1, and the next release deletes it.
    if (record->refCount >= 2)
        --record->refCount;
    else
        delete record;
}

// --- Meter

CErrorRecord* CAudioVizDataMeter::write(COutputStream& out) const noexcept
{
    CErrorRecord* err = writeHeader(out);
    if (!err)
        err = writeValue(out, value1);
    if (!err)
        err = writeValue(out, value2);
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizDataMeter::read(CInputStream& in) noexcept
{
    CErrorRecord* err = readHeader(in);
    if (!err)
        err = readValue(in, value1);
    if (!err)
        err = readValue(in, value2);
    return wrap(err, __LINE__);
}

bool CAudioVizDataMeter::copyFields(const CAudioVizData& source) noexcept
{
    // The cast relies on kind matching the real class; clone made this object from the source's
    // kind.
    const auto& s = static_cast<const CAudioVizDataMeter&>(source);
    value1 = s.value1;
    value2 = s.value2;
    return true;
}

// --- Info

CErrorRecord* CAudioVizDataInfo::write(COutputStream& out) const noexcept
{
    CErrorRecord* err = writeHeader(out);
    // read takes this string apart by hand as an int32_t length and that many UTF-8 bytes, so the
    // two must change together.
    if (!err)
        err = out.writeString(text);
    if (!err)
        err = writeValue(out, value);
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizDataInfo::read(CInputStream& in) noexcept
{
    if (CErrorRecord* err = readHeader(in))
        return wrap(err, __LINE__);
    // The stream string's length is checked against the bytes left before its text is sized.
    int32_t length = 0;
    if (CErrorRecord* err = readValue(in, length))
        return wrap(err, __LINE__);
    if (length > kMaxStreamStringBytes || int64_t(length) > bytesLeft(in))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CAudioVizDataInfo_read_BadLength Text length %1 does not fit the record.",
                         CString::fromInt(length));
    // The old text is dropped first, so a length of zero leaves an empty text and the read goes on
    // to value.
    text = CString::empty;
    if (length > 0)
    {
        CBuffer<uint8_t> bytes;
        if (CErrorRecord* err = in.readSized(bytes, length))
            return wrap(err, __LINE__);
        // The length is passed along because the bytes come from the stream without a terminator.
        if (!text.assignUTF8Bytes(reinterpret_cast<const char*>(bytes.data()), length))
            return noMemory(__LINE__);
    }
    return wrap(readValue(in, value), __LINE__);
}

bool CAudioVizDataInfo::copyFields(const CAudioVizData& source) noexcept
{
    const auto& s = static_cast<const CAudioVizDataInfo&>(source);
    text = s.text;
    value = s.value;
    return true;
}

// --- Spectrum

CErrorRecord* CAudioVizDataSpectrum::write(COutputStream& out) const noexcept
{
    CErrorRecord* err = writeHeader(out);
    // The count goes first so that read can size the array before the values arrive. With 8 values
    // the body is 24 + 4 + 64 + 28 = 120 bytes.
    if (!err)
        err = writeValue(out, int32_t(spectrumValues.count()));
    if (!err && spectrumValues.count() > 0)
        err = out.write(spectrumValues.data(), int32_t(spectrumValues.count() * sizeof(double)));
    if (!err)
        err = writeValue(out, auxValue1);
    if (!err)
        err = writeValue(out, auxInt1);
    if (!err)
        err = writeValue(out, auxInt2);
    if (!err)
        err = writeValue(out, auxValue2);
    if (!err)
        err = writeValue(out, auxInt3);
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizDataSpectrum::read(CInputStream& in) noexcept
{
    if (CErrorRecord* err = readHeader(in))
        return wrap(err, __LINE__);
    int32_t n = 0;
    if (CErrorRecord* err = readCount(in, int32_t(sizeof(double)), n, __LINE__))
        return err;
    // Sized only after readCount has accepted n. The scalars that follow are not part of that
    // check; if the values use up the frame, the next readValue fails in the body reader.
    if (!spectrumValues.setCount(n))
        return noMemory(__LINE__);
    CErrorRecord* err = n > 0 ? in.read(spectrumValues.data(), int32_t(n * sizeof(double))) : nullptr;
    if (!err)
        err = readValue(in, auxValue1);
    if (!err)
        err = readValue(in, auxInt1);
    if (!err)
        err = readValue(in, auxInt2);
    if (!err)
        err = readValue(in, auxValue2);
    if (!err)
        err = readValue(in, auxInt3);
    return wrap(err, __LINE__);
}

bool CAudioVizDataSpectrum::copyFields(const CAudioVizData& source) noexcept
{
    const auto& s = static_cast<const CAudioVizDataSpectrum&>(source);
    // Sizing comes before any copying, because the memcpy below needs room for every source value.
    if (!spectrumValues.setCount(s.spectrumValues.count()))
        return false;
    if (s.spectrumValues.count() > 0)
        std::memcpy(spectrumValues.data(), s.spectrumValues.data(),
                    size_t(s.spectrumValues.count()) * sizeof(double));
    auxValue1 = s.auxValue1;
    auxInt1 = s.auxInt1;
    auxInt2 = s.auxInt2;
    auxValue2 = s.auxValue2;
    auxInt3 = s.auxInt3;
    return true;
}

// --- VScope

CErrorRecord* CAudioVizDataVScope::write(COutputStream& out) const noexcept
{
    CErrorRecord* err = writeHeader(out);
    // Only cells and planeSizes are stored. The planes are pointers into this object's memory and
    // mean nothing in a stream, so read rebuilds them with layout.
    if (!err)
        err = writeValue(out, int32_t(cells.count()));
    if (!err && cells.count() > 0)
        err = out.write(cells.data(), int32_t(cells.count() * sizeof(uint32_t)));
    if (!err)
        err = writeValue(out, int32_t(planeSizes.count()));
    if (!err && planeSizes.count() > 0)
        err = out.write(planeSizes.data(), int32_t(planeSizes.count() * sizeof(int32_t)));
    return wrap(err, __LINE__);
}

CErrorRecord* CAudioVizDataVScope::read(CInputStream& in) noexcept
{
    if (CErrorRecord* err = readHeader(in))
        return wrap(err, __LINE__);
    int32_t n = 0;
    if (CErrorRecord* err = readCount(in, int32_t(sizeof(uint32_t)), n, __LINE__))
        return err;
    if (!cells.setCount(n))
        return noMemory(__LINE__);
    if (n > 0)
        if (CErrorRecord* err = in.read(cells.data(), int32_t(n * sizeof(uint32_t))))
            return wrap(err, __LINE__);
    int32_t m = 0;
    if (CErrorRecord* err = readCount(in, int32_t(sizeof(int32_t)), m, __LINE__))
        return err;
    if (!planeSizes.setCount(m))
        return noMemory(__LINE__);
    if (m > 0)
        if (CErrorRecord* err = in.read(planeSizes.data(), int32_t(m * sizeof(int32_t))))
            return wrap(err, __LINE__);
    // The cells arrive before the sizes, so they can be matched only now. Sizes 3 and 2 need 9 + 4
    // = 13 cells, and n must be exactly 13.
    int64_t total = 0;
    for (int32_t size : planeSizes)
    {
        if (size < 0 || size > 65535)
        {
            // n is not negative, so -1 cannot equal it and a size out of range ends in the
            // mismatch branch.
            total = -1;
            break;
        }
        total += int64_t(size) * size;
    }
    if (total != n)
    {
        // No plane may point past the cells that arrived.
        planeSizes.clear();
        // With planeSizes empty this clears the planes and sizes of an earlier layout, whose
        // pointers may be stale since cells was resized.
        layout(false);
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CAudioVizDataVScope_read_BadCells %1 scope cells do not match the plane sizes.",
            CString::fromInt(n));
    }
    if (!layout(false))
        return noMemory(__LINE__);
    return nullptr;
}

// The planes point into the storage of cells, so after cells is resized or planeSizes changes,
// this must run again before planes is used. Sizes 3 and 2 put plane 0 at cell 0 and plane 1 at
// cell 9.
bool CAudioVizDataVScope::layout(bool clear) noexcept
{
    // Emptied before any check, so an early return leaves no pointers from the previous layout.
    planes.clear();
    layoutSizes.clear();
    int64_t total = 0;
    for (int32_t size : planeSizes)
        total += size > 0 ? int64_t(size) * size : 0;
    // Caps the total at 536870911 cells, which keeps their byte count within the int32_t that
    // write passes on.
    if (total > std::numeric_limits<int32_t>::max() / int64_t(sizeof(uint32_t)))
        return false;
    if (clear)
    {
        if (!cells.setCount(int32_t(total)))
            return false;
        if (total > 0)
            std::memset(cells.data(), 0, size_t(total) * sizeof(uint32_t));
    }
    else if (total > cells.count())
        return false;
    if (!layoutSizes.setCount(planeSizes.count()) || !planes.setCount(planeSizes.count()))
    {
        planes.clear();
        layoutSizes.clear();
        return false;
    }
    int64_t offset = 0;
    for (int i = 0; i < planeSizes.count(); ++i)
    {
        // Keeps the size each pointer was made for, even if planeSizes is edited later.
        layoutSizes[i] = planeSizes[i];
        planes[i] = cells.data() + offset;
        // A size of zero or less takes no cells, as in the total above, so the next plane starts
        // at the same offset.
        offset += planeSizes[i] > 0 ? int64_t(planeSizes[i]) * planeSizes[i] : 0;
    }
    return true;
}

bool CAudioVizDataVScope::copyFields(const CAudioVizData& source) noexcept
{
    const auto& s = static_cast<const CAudioVizDataVScope&>(source);
    if (!cells.setCount(s.cells.count()) || !planeSizes.setCount(s.planeSizes.count()))
        return false;
    if (s.cells.count() > 0)
        std::memcpy(cells.data(), s.cells.data(), size_t(s.cells.count()) * sizeof(uint32_t));
    if (s.planeSizes.count() > 0)
        std::memcpy(planeSizes.data(), s.planeSizes.data(), size_t(s.planeSizes.count()) * sizeof(int32_t));
    // The source's planes point into the source's cells, so they are rebuilt over this copy's own
    // cells and not copied.
    return layout(false);
}

} // namespace zek
