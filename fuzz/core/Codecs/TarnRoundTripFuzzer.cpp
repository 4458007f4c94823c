// Fuzz target for the TARN encoder: any input encodes within the bound, and the stream decodes back to it.
#include "CTarn.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so the sanitizers see any read past the input.
    std::unique_ptr<uint8_t[]> input(new uint8_t[size]);
    if (size > 0)
        std::memcpy(input.get(), data, size);
    const size_t bound = size_t(zek::CTarn::maxPackedSize(int64_t(size)));
    std::unique_ptr<uint8_t[]> packed(new uint8_t[bound]);
    const zek::CTarnEncodeResult r = zek::CTarn::encode(input.get(), size, packed.get(), bound);
    if (!r.ok() || (size > 0) != (r.packedSize > 0) || size_t(r.packedSize) > bound)
        std::abort();
    if (size == 0)
        return 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    if (zek::CTarn::decodeFormat2(packed.get(), r.packedSize, out.get(), int32_t(size)) != int32_t(size) ||
        std::memcmp(out.get(), input.get(), size) != 0)
        std::abort();
    return 0;
}
