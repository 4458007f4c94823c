// Scaled copies asked for from eight threads at once, as the window's preparation threads do: at one scale
// and at mixed scales every caller of a scale gets the same copy and the layer keeps one copy per scale. Run
// under ThreadSanitizer (label tsan) as well.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

constexpr int kThreads = 8;

// Each thread asks for scales[(thread + k) % count] for k = 0..count-1, all starting together.
std::vector<std::vector<const CImageLayer*>> askTogether(const CImageLayer& layer,
                                                         const std::vector<double>& scales)
{
    std::vector<std::vector<const CImageLayer*>> got(kThreads,
                                                     std::vector<const CImageLayer*>(scales.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                {
                }
                for (size_t k = 0; k < scales.size(); ++k)
                {
                    const size_t s = (size_t(t) + k) % scales.size();
                    got[size_t(t)][s] = layer.getScaledCopy(scales[s]);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    return got;
}

Bytes pattern(int width, int height, int channels)
{
    Bytes b(size_t(width) * size_t(height) * size_t(channels));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 37 % 251);
    return b;
}

} // namespace

TEST(ImageCopiesThreads, EightThreadsGetOneCopyPerScale)
{
    const std::vector<std::vector<double>> rounds = {{1.0}, {0.5, 0.75, 1.0, 1.25, 1.5}, {1.0, 2.0, 3.0}};
    for (int repeat = 0; repeat < 4; ++repeat)
    {
        for (const std::vector<double>& scales : rounds)
        {
            SCOPED_TRACE(testing::Message() << scales.size() << " scales, round " << repeat);
            std::unique_ptr<CImageLayer> layer(rawLayer(48, 40, 4, pattern(48, 40, 4), 2.0, 3, -1));
            const auto got = askTogether(*layer, scales);
            for (size_t s = 0; s < scales.size(); ++s)
            {
                ASSERT_NE(got[0][s], nullptr);
                EXPECT_EQ(got[0][s]->scale(), scales[s]);
                for (int t = 1; t < kThreads; ++t)
                    EXPECT_EQ(got[size_t(t)][s], got[0][s]) << "thread " << t << ", scale " << scales[s];
            }
            EXPECT_EQ(layer->scaledCopyCount(), int32_t(scales.size()));
        }
    }
    // The work areas the threads left in the pool go at unload.
    freeIdleImageResamplers();
}
