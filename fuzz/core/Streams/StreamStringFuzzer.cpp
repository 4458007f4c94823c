// Fuzzes the stream-string, sized-block and fixed-text readers on arbitrary bytes, and checks that every
// string read writes out to bytes that read back to a string writing the very same bytes (reading does
// not validate UTF-8, so the first write may drop what cannot be encoded; after it the format is stable).
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

bool writeString(const zek::CString& s, zek::CBuffer<uint8_t>& bytes)
{
    zek::CWriteSeqBuffer out;
    zek::CErrorRecord* err = out.writeString(s);
    if (!err)
        err = out.detachData(bytes);
    zek::freeError(err);
    return err == nullptr;
}

void checkRoundTrip(const zek::CString& s)
{
    zek::CBuffer<uint8_t> first;
    if (!writeString(s, first))
        return;
    zek::CMemoryReader in(first.data(), first.capacity());
    zek::CString back;
    if (zek::CErrorRecord* err = in.readString(back))
        std::abort();
    zek::CBuffer<uint8_t> second;
    if (!writeString(back, second))
        return;
    if (second.capacity() != first.capacity() ||
        std::memcmp(second.data(), first.data(), static_cast<size_t>(first.capacity())) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zek::CMemoryReader in(data, static_cast<int32_t>(size));
    // Each step reads one item of the kind named by a selector byte, until the data runs out.
    for (int step = 0; step < 64; ++step)
    {
        uint8_t selector = 0;
        if (zek::CErrorRecord* err = in.read(&selector, 1))
        {
            zek::freeError(err);
            break;
        }
        zek::CErrorRecord* err = nullptr;
        switch (selector % 3)
        {
            case 0:
            {
                zek::CString s;
                err = in.readString(s);
                if (!err)
                    checkRoundTrip(s);
                break;
            }
            case 1:
            {
                zek::CBuffer<uint8_t> block;
                err = in.readBlock(block);
                break;
            }
            default:
            {
                zek::CString s;
                err = in.readFixedText(selector / 3, s);
                break;
            }
        }
        if (err)
        {
            zek::freeError(err);
            break;
        }
    }
    return 0;
}
