/*
 * Carries visualisation records through a byte stream as blocks of count, name and frames, and
 * hands them to a sink one at a time on reading. A sender calls writeVizSourceBlock per source,
 * then writeVizPayloadEnd, whose zero stops the loop in readVizPayload. Neither writer emits the
 * 8-byte time that the reader expects first, so the caller has to write it before the blocks. No
 * state is kept between calls, and the first error ends the work.
 */
#include "CAudioVizPayload.h"

#include "CAudioVizData.h"
#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CString.h"

namespace zek
{

namespace
{

// The number of export slots that a names body can list.
constexpr int32_t kMaxSlots = 48;

// Null passes through as null, so a writer can wrap its final result without testing for success.
[[nodiscard]] CErrorRecord* wrapPayloadError(CErrorRecord* err, int line) noexcept
{
    return err ? makeError(err, ZEK_FILE, line, CString::empty, CString::empty) : nullptr;
}

} // namespace

CErrorRecord* writeVizSourceBlock(COutputStream& out, const CString& name,
                                  const CAudioVizData* const* records, int32_t count) noexcept
{
    // An empty source must leave no bytes: its count of 0 would read as the end of the payload and
    // hide later blocks.
    if (count < 1)
        return nullptr;
    CErrorRecord* err = out.write(&count, 4);
    if (!err)
        err = out.writeString(name);
    for (int32_t i = 0; !err && i < count; ++i)
        err = records[i]->writeFrame(out);
    return wrapPayloadError(err, __LINE__);
}

CErrorRecord* writeVizPayloadEnd(COutputStream& out) noexcept
{
    const int32_t end = 0;
    return wrapPayloadError(out.write(&end, 4), __LINE__);
}

CErrorRecord* readVizPayload(CInputStream& in, double& time, CVizPayloadSink& sink) noexcept
{
    if (CErrorRecord* err = in.read(&time, 8))
        return wrapPayloadError(err, __LINE__);
    for (;;)
    {
        int32_t count = 0;
        if (CErrorRecord* err = in.read(&count, 4))
            return wrapPayloadError(err, __LINE__);
        // With blocks of 2 and 1 records, the counts met here are 2, 1 and 0.
        if (count == 0)
            return nullptr;
        if (count < 0)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_readVizPayload_BadCount Negative record count %1 in visualisation data.",
                CString::fromInt(count));
        CString name;
        if (CErrorRecord* err = in.readString(name))
            return wrapPayloadError(err, __LINE__);
        // Every frame is at least 8 bytes, so a false count ends with the stream.
        for (int32_t i = 0; i < count; ++i)
        {
            CAudioVizData* record = nullptr;
            if (CErrorRecord* err = CAudioVizData::create(in, record))
                return wrapPayloadError(err, __LINE__);
            // A skipped frame gives no record but still uses up one of count, so the sink may
            // receive fewer.
            if (record)
                sink.onVizRecord(name, record);
        }
    }
}

CErrorRecord* readVizSlotNames(CInputStream& in, CVizSlotNameSink& sink) noexcept
{
    int32_t count = 0;
    if (CErrorRecord* err = in.read(&count, 4))
        return wrapPayloadError(err, __LINE__);
    if (count < 0 || count > kMaxSlots)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_readVizSlotNames_BadCount Export slot name count %1 out of range.",
                         CString::fromInt(count));
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t slot = 0;
        if (CErrorRecord* err = in.read(&slot, 4))
            return wrapPayloadError(err, __LINE__);
        // Index 47 passes and 48 fails, although 48 is a valid count. Names delivered before a bad
        // entry stay delivered.
        if (slot < 0 || slot >= kMaxSlots)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_readVizSlotNames_BadSlot Export slot %1 out of range.",
                             CString::fromInt(slot));
        CString name;
        if (CErrorRecord* err = in.readString(name))
            return wrapPayloadError(err, __LINE__);
        sink.onVizSlotName(slot, name);
    }
    return nullptr;
}

} // namespace zek
