// Fuzzes the settings-item file decoder and the string items read from it.
//
// Input: one mode byte, then the file's bytes. Mode bit 0 rewrites the header's Adler-32 check so that the
// fuzzer reaches the size and the zlib stream. The decoder must return an error record or exactly the
// announced bytes, never crash, hang or leak; decoded bytes are then read as a string item is.
#include "CAppData.h"
#include "CErrorRecord.h"
#include "CMemoryReader.h"
#include "CString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <zlib.h>

namespace
{

uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if ((mode & 1) && file.size() >= 12)
    {
        uLong check = adler32(adler32(0, Z_NULL, 0), file.data() + 4, 4);
        for (int i = 0; i < 4; ++i)
            file[8 + i] = static_cast<uint8_t>(check >> (8 * i));
    }
    zek::CBuffer<uint8_t> out;
    zek::CErrorRecord* err = zek::CAppData::decodeItem(file.data(), static_cast<int32_t>(file.size()), out,
                                                       zek::kAppDataTagString);
    if (!err)
    {
        if (file.size() < 12 || out.capacity() != static_cast<int32_t>(load32(file.data() + 4)))
            std::abort();
        zek::CMemoryReader reader(out.data(), out.capacity());
        zek::CString text;
        zek::freeError(reader.readString(text));
    }
    zek::freeError(err);
    return 0;
}
