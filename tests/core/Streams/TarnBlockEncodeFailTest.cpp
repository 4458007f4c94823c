// A TARN block whose encoder cannot work (no memory for its hash table) is an error to the writer, and
// nothing is written: never a block with a packed size of 0 that cannot be read back.
//
// The encoder's table comes from the system allocator, so this program replaces malloc to refuse one
// size on request. That cannot be done under the sanitizers (they own malloc), so the test runs in the
// Release build only.
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZEK_OWN_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEK_OWN_MALLOC 0
#endif
#endif
#ifndef ZEK_OWN_MALLOC
#define ZEK_OWN_MALLOC 1
#endif

#if ZEK_OWN_MALLOC
#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);

namespace
{
std::atomic<size_t> g_refusedSize{0};
std::atomic<int> g_refusals{0};
} // namespace

extern "C" void* malloc(size_t size)
{
    if (size != 0 && size == g_refusedSize.load(std::memory_order_relaxed))
    {
        g_refusals.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

using namespace zek;
using namespace zek::test;

TEST(TarnBlockWriter, EncoderWithoutHashTableIsAnError)
{
#if !ZEK_OWN_MALLOC
    GTEST_SKIP() << "malloc cannot be replaced under the sanitizers";
#else
    CBuffer<uint8_t> data;
    fillBuffer(data, Bytes(100, 'q'));
    RecordingOutput out;
    // 100 input bytes take the smallest table, 8192 bytes.
    g_refusedSize = 8192;
    std::string err = firstLine(out.writeCompressedDataTARN(data, 0));
    g_refusedSize = 0;
    EXPECT_GT(g_refusals.load(), 0);
    EXPECT_EQ(err, "Unable to compress 100 bytes (TARN encoder status 1).");
    EXPECT_TRUE(out.bytes.empty());

    // With memory back, the same data makes a block that reads back.
    ASSERT_EQ(firstLine(out.writeCompressedDataTARN(data, 0)), "");
    EXPECT_GT(out.bytes.size(), 16u);
#endif
}
