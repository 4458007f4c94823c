// Fuzzes the zlib block reader (BLOCK_FUZZ_ZLIB) or the TARN block reader (BLOCK_FUZZ_TARN).
//
// Input: one mode byte, then the block. Mode bit 0 rewrites the header's Adler-32 check so that the
// fuzzer reaches the sizes and the payload; bit 1 reads through a stream without a data pointer (copying
// path) instead of in place. The reader must return success or an error record, never crash, hang or
// leak, and on success deliver exactly the raw size.
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace
{

// A reader over memory that offers no data pointer.
class CopyingReader : public zek::CMemoryReader
{
public:
    using CMemoryReader::CMemoryReader;
};

#if defined(BLOCK_FUZZ_TARN)
constexpr size_t kSizeBytes = 8;
#else
constexpr size_t kSizeBytes = 4;
#endif

uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> block(data + 1, data + size);
    const size_t checkAt = 4 + kSizeBytes;
    if ((mode & 1) && block.size() >= checkAt + 4)
    {
        uLong check = adler32(adler32(0, Z_NULL, 0), block.data() + 4, kSizeBytes);
        for (int i = 0; i < 4; ++i)
            block[checkAt + i] = static_cast<uint8_t>(check >> (8 * i));
    }
    const uint32_t id = block.size() >= 4 ? load32(block.data()) : 0;

    zek::CMemoryReaderStatic inPlace(block.data(), static_cast<int32_t>(block.size()));
    CopyingReader copying(block.data(), static_cast<int32_t>(block.size()));
    zek::CInputStream& in = (mode & 2) ? static_cast<zek::CInputStream&>(copying) : inPlace;

    zek::CBuffer<uint8_t> out;
#if defined(BLOCK_FUZZ_TARN)
    zek::CErrorRecord* err = in.readCompressedDataTARN(out, id);
#else
    zek::CErrorRecord* err = in.readCompressedData(out, id);
#endif
    if (!err && block.size() >= 8 && out.capacity() != static_cast<int32_t>(load32(block.data() + 4)))
        std::abort();
    zek::freeError(err);
    return 0;
}
