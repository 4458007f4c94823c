// Test fixture of the live-parameter tests, which run without the wrapper: it plays the wrapper's block
// processing over the real collector and exported parameters. On the calling (audio) thread it sets
// flush-to-zero and denormals-are-zero for the block, cuts the block into chunks of at most 512 samples at
// event offsets, applies the host parameter points due at each chunk start through the exported parameter
// of their index (its audio-thread way, as the wrapper does), links the bindings that waited for the
// allocation lock and takes and applies the collector's queue at every chunk start, and restores the host's
// floating-point mode at the end of the block. Allocation-free.
#pragma once

#include "CAudioExtParam.h"
#include "CAudioParamCollector.h"

#include <cstdint>
#include <vector>

namespace zek::test
{

struct TestHostEvent
{
    int32_t offset = 0;
    int32_t index = 0;
    double value = 0.0;
};

class TestChunkLoop
{
public:
    static constexpr int32_t kMaxChunk = 512;
    using ChunkFn = void (*)(void* context, int32_t start, int32_t length) noexcept;

    TestChunkLoop(zek::CAudioParamCollector& collector, std::vector<zek::CAudioExtParam*> exported) noexcept
        : m_collector(collector), m_exported(std::move(exported))
    {
    }

    // events must be sorted by offset; offsets beyond the block are applied at its last chunk.
    void processBlock(int32_t samples, const TestHostEvent* events, int eventCount, ChunkFn fn = nullptr,
                      void* context = nullptr) noexcept;
    // The wrapper's chunk start: take the queue under the environment's lock, apply it, hand it back.
    void beginChunk() noexcept;

    // Checks made on the floating-point control word: blocks that ran without FTZ/DAZ, and blocks after
    // which the host's mode was not back.
    int blocks = 0;
    int chunks = 0;
    int blocksWithoutFtz = 0;
    int blocksNotRestored = 0;

private:
    void applyEvent(const TestHostEvent& event) noexcept;

    zek::CAudioParamCollector& m_collector;
    std::vector<zek::CAudioExtParam*> m_exported;
};

} // namespace zek::test
