// Fuzz target for one TARN decoder (TARN_FUZZ_FORMAT is 1 or 2). Input: three bytes of expected output
// size n (little-endian, capped at 1 MiB), then the stream. The decoder writes into an area of exactly n
// bytes, so the sanitizers see any access outside it, and must agree with the plain reference decoder.
#include "CTarn.h"
#include "TarnReferenceDecoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#ifndef TARN_FUZZ_FORMAT
#error "TARN_FUZZ_FORMAT must be 1 or 2"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int32_t n = int32_t((data[0] | (data[1] << 8) | (data[2] << 16)) & 0xFFFFF);
    // The stream gets its own exact-size copy so reads past its end are caught too.
    const size_t m = size - 3;
    std::unique_ptr<uint8_t[]> stream(new uint8_t[m]);
    if (m > 0)
        std::memcpy(stream.get(), data + 3, m);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(n)]);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[size_t(n)]);

    const int32_t r = TARN_FUZZ_FORMAT == 2
                          ? zek::CTarn::decodeFormat2(stream.get(), int32_t(m), out.get(), n)
                          : zek::CTarn::decodeFormat1(stream.get(), int32_t(m), out.get(), n);
    const tarnref::Result ref =
        tarnref::decode(TARN_FUZZ_FORMAT, stream.get(), int64_t(m), expected.get(), n);
    if (r != ref.code)
        std::abort();
    if (r != n && !(r <= zek::kTarnTruncated && r >= zek::kTarnShortOutput))
        std::abort();
    if (ref.written > 0 && std::memcmp(out.get(), expected.get(), ref.written) != 0)
        std::abort();
    return 0;
}
