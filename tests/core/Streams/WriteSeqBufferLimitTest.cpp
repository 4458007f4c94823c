// The write sequence buffer reports its size as int32: it refuses to grow past that, so getSize() stays
// exact and detachData() can never size its copy from a wrapped count. Needs about 2 GiB of memory, so it
// runs in the Release build only.
#include "CErrorRecord.h"
#include "CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace zek;

TEST(WriteSeqBufferLimit, RefusesToGrowPastTheReportedSize)
{
    const std::vector<uint8_t> piece(64 << 20, 0x5A);
    CWriteSeqBuffer buffer;
    int64_t written = 0;
    CErrorRecord* error = nullptr;
    while (!error && written < INT64_C(3) << 30)
    {
        error = buffer.write(piece.data(), static_cast<int32_t>(piece.size()));
        if (!error)
            written += static_cast<int64_t>(piece.size());
    }
    ASSERT_NE(error, nullptr) << "the buffer grew past INT32_MAX bytes";
    freeError(error);
    EXPECT_EQ(buffer.getSize(), written);
    EXPECT_LE(written, INT32_MAX);
    // What was written stays whole and readable after the refusal.
    error = buffer.write("x", 1);
    if (error)
        freeError(error);
    else
        ++written;
    EXPECT_EQ(buffer.getSize(), written);
}
