// Fuzzes the readers of visualisation data on arbitrary bytes: the record factory over a run of frames, the
// "viz-data" payload and the "export-slot-names" body. The first byte picks the reader. Every read must end
// in success or an error record, never in a crash, undefined behaviour or memory beyond what the bytes can
// back; a record that reads must write a frame that reads back to the same bytes, and so must its copy.
#include "CAudioVizData.h"
#include "CAudioVizPayload.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace zek;

std::vector<uint8_t> frameOf(const CAudioVizData& record)
{
    CWriteSeqBuffer out;
    if (CErrorRecord* err = record.writeFrame(out))
    {
        freeError(err);
        std::abort();
    }
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    if (!bytes.empty())
        out.copyTo(bytes.data());
    return bytes;
}

// A record that has read: its frame reads back to a record with the same frame; its copy writes it too.
void checkRoundTrip(const CAudioVizData& record)
{
    const std::vector<uint8_t> bytes = frameOf(record);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* back = nullptr;
    if (CErrorRecord* err = CAudioVizData::create(in, back))
    {
        freeError(err);
        std::abort();
    }
    if (!back || frameOf(*back) != bytes)
        std::abort();
    delete back;
    CAudioVizData* copy = CAudioVizData::clone(record);
    if (!copy || frameOf(*copy) != bytes)
        std::abort();
    delete copy;
}

struct Sink : CVizPayloadSink, CVizSlotNameSink
{
    void onVizRecord(const CString&, CAudioVizData* record) noexcept override
    {
        checkRoundTrip(*record);
        delete record;
    }
    void onVizSlotName(int32_t slot, const CString&) noexcept override
    {
        if (slot < 0 || slot >= 48)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (poolInit(), true);
    (void)ready;
    if (size < 1 || size > (1u << 20))
        return 0;
    CMemoryReader in(data + 1, int32_t(size - 1));
    Sink sink;
    switch (data[0] % 3)
    {
        case 0:
            // Frames one after another, each replacing the last record, as a reader of a block would.
            for (int i = 0; i < 64; ++i)
            {
                CAudioVizData* record = nullptr;
                CErrorRecord* err = CAudioVizData::create(in, record);
                if (err)
                {
                    freeError(err);
                    delete record;
                    break;
                }
                if (record)
                {
                    checkRoundTrip(*record);
                    delete record;
                }
            }
            break;
        case 1:
        {
            double time = 0;
            freeError(readVizPayload(in, time, sink));
            break;
        }
        default:
            freeError(readVizSlotNames(in, sink));
            break;
    }
    return 0;
}
