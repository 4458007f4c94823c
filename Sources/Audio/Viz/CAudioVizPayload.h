// The stream forms that carry visualisation records to a user interface: the "viz-data" payload (the time of
// the latest processing chunk, source blocks of framed records, an i32 0 at the end) and the
// "export-slot-names" body (a count, then slot index and shown name per named slot), with their readers.
//
// The readers take data from the other side of the exchange and trust none of it: every count is checked
// before it sizes anything, and a failure leaves nothing half-delivered behind the record that failed.
// Threads: stateless: the writers run on the audio side's request thread (the collector's replies), the
// readers on the user interface's main thread.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioVizData;
class CErrorRecord;
class CInputStream;
class COutputStream;
class CString;

// Receives what the payload readers find.
class CVizPayloadSink
{
public:
    virtual ~CVizPayloadSink() = default;
    // One record of the named source, in stream order; the sink takes over the record's reference.
    virtual void onVizRecord(const CString& sourceName, CAudioVizData* record) noexcept = 0;
};

// Receives the entries of an "export-slot-names" body.
class CVizSlotNameSink
{
public:
    virtual ~CVizSlotNameSink() = default;
    virtual void onVizSlotName(int32_t slot, const CString& name) noexcept = 0;
};

// Writes a source block: the count (at least 1), the source's name, the records' frames in order.
[[nodiscard]] CErrorRecord* writeVizSourceBlock(COutputStream& out, const CString& name,
                                                const CAudioVizData* const* records, int32_t count) noexcept;
// Writes the i32 0 that ends a payload.
[[nodiscard]] CErrorRecord* writeVizPayloadEnd(COutputStream& out) noexcept;

// Reads a whole "viz-data" payload: the chunk time, then the blocks until the 0. Frames of unknown kinds
// are skipped. A negative block count or a failing frame ends it with an error (records already delivered
// stay delivered).
[[nodiscard]] CErrorRecord* readVizPayload(CInputStream& in, double& time, CVizPayloadSink& sink) noexcept;

// Reads an "export-slot-names" body; a count outside 0..48 or a slot index outside 0..47 is an error.
[[nodiscard]] CErrorRecord* readVizSlotNames(CInputStream& in, CVizSlotNameSink& sink) noexcept;

} // namespace zek
