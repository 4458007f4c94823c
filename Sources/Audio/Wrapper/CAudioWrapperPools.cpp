// What the set-up makes for the audio thread, on whatever thread the host sets up or activates on (allocation
// is allowed there, and no block runs): every node keeps, as memory of its own, what any position of the
// switches can ask of it at the input layout (its compensation records with their rings' room for the longest
// delay the latency uniformer's table allows at the rate, its input mirror's slots, a terminal's holders and
// module blocks, a container's link room), every delay module's line takes its longest length's blocks, and
// the wrapper makes its flat schedule and the channel records a switch's links take. The set-up's idle pass
// then takes every ring's blocks and designs the filters of the paths switched off (startProcessing). Nothing
// is made again until the layout or the block grows.
#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioEnv.h"
#include "CAudioProcess.h"
#include "CAudioProcessBase.h"
#include "CAudioWrapper.h"
#include "CConsole.h"
#include "CMemPool.h"
#include "CModLatencyUniformer.h"
#include "CModuleClock.h"

#include <algorithm>

namespace zek
{

namespace
{

int32_t clampChannels(int32_t n) noexcept
{
    return n < 0 ? 0 : (n > CAudioChannelEnv::kMaxChannels ? CAudioChannelEnv::kMaxChannels : n);
}

} // namespace

void CAudioWrapper::sizingLayout(int32_t& main, int32_t& sidechain) noexcept
{
    // Atomics: a set-up off the main thread waits for no lock.
    sidechain = m_sidechainCount.load(std::memory_order_relaxed);
    main = m_inputCount.load(std::memory_order_relaxed) - sidechain;
}

int32_t CAudioWrapper::layoutChannels() noexcept
{
    int32_t main = 0;
    int32_t sidechain = 0;
    sizingLayout(main, sidechain);
    return clampChannels(clampChannels(main) + clampChannels(sidechain));
}

void CAudioWrapper::reserveForLayout() noexcept
{
    const int32_t channels = layoutChannels();
    const double rate = m_env ? m_env->sampleRate.load(std::memory_order_acquire) : 0.0;
    const int32_t longest = std::max(longestCompensation(rate), m_reservedRingDelay);
    const bool moreChannels = channels > m_reservedChannels;
    if ((!moreChannels && longest <= m_reservedRingDelay && rate <= m_reservedRingRate) || !m_mainProcess)
        return;
    // The set-up's own making, even where the host activates on its audio thread (marked real-time there):
    // it takes no block the pools set aside for the audio thread's reports and messages.
    int32_t marks = 0;
    for (; poolInRealtime(); ++marks)
        poolLeaveRealtime();
    if (moreChannels)
    {
        // Nodes made later make their input mirrors for these channels as they are made.
        m_context.setChannelsReserved(channels);
        // The top nodes read the wrapper's input and each other's output. The host's buses come in at one
        // latency.
        m_mainProcess->setInputAligned(true);
        m_mainProcess->reserveCompensation(channels);
        m_mainProcess->reserveForChannels(channels);
        if (m_outputProcess)
        {
            m_outputProcess->reserveCompensation(channels);
            m_outputProcess->reserveForChannels(channels);
        }
        m_reservedChannels = channels;
    }
    // Every line, the new records' too, holds the longest delay of any rate set up so far.
    const double ringRate = std::max(rate, m_reservedRingRate);
    bool rings = m_mainProcess->reserveCompensationRings(ringRate, longest);
    if (m_outputProcess)
        rings = m_outputProcess->reserveCompensationRings(ringRate, longest) && rings;
    // The lines' blocks: the compensation ring pool holds, made, the blocks of every line that can delay
    // at once, each at its longest.
    if (rings && m_context.ringPool)
    {
        int32_t lines = m_mainProcess->compensationLinesAtMost(channels);
        if (m_outputProcess)
            lines += m_outputProcess->compensationLinesAtMost(channels);
        const int32_t perLine =
            CDSPModDelay::ringBlocks(CAudioProcessBase::kCompensationBlockSize,
                                     CAudioProcessBase::longestCompensationLine(ringRate, longest));
        rings = m_context.ringPool->makeUpTo(
            CAudioBufferPool::classOf(CAudioProcessBase::kCompensationBlockSize), lines * perLine);
        if (!rings)
            CConsole::printLine("CAudioWrapper: no memory for the delay lines' blocks at %.0f Hz", ringRate);
    }
    // The delay modules' lines (the delay stage's, the latency uniformer's), in service and spare, take
    // their blocks at the rate now, whatever the idle pass that follows runs as.
    if (rate > 0.0)
    {
        m_mainProcess->keepRingLines(rate);
        if (m_outputProcess)
            m_outputProcess->keepRingLines(rate);
    }
    if (rings)
    {
        m_reservedRingDelay = longest;
        m_reservedRingRate = ringRate;
    }
    for (; marks > 0; --marks)
        poolEnterRealtime();
}

int32_t CAudioWrapper::longestCompensation(double rate) const noexcept
{
    // Every path ends at the latency uniformer, which pads it to its table's latency for the rate: no line
    // aligning two paths before it delays by more, and none after it delays at all.
    const CModLatencyUniformerModule::Plan plan = CModLatencyUniformerModule::plan(m_latencyTable, rate, 0);
    return plan.supported ? plan.outputLatency : 0;
}

void CAudioWrapper::sizePools() noexcept
{
    if (!m_env || !m_mainProcess)
        return;
    // The set-up's own making, even where the host sets up on its audio thread (marked real-time there):
    // allocation is allowed here, and it takes no block the pools set aside for the audio thread.
    int32_t marks = 0;
    for (; poolInRealtime(); ++marks)
        poolLeaveRealtime();
    reserveForLayout();
    int32_t main = 0;
    int32_t sidechain = 0;
    sizingLayout(main, sidechain);
    main = clampChannels(main);
    sidechain = clampChannels(main + sidechain) - main;
    // The blocks run in chunks of at most the host's announced block, never below the pool's smallest buffer
    // (64 samples), so that a host announcing a tiny block and sending more does not get its blocks cut into
    // slivers.
    constexpr int32_t kMinChunk = CAudioBufferPool::kClassBytes / int32_t(sizeof(double));
    const int32_t chunk = m_hostMaxBlock > 0 ? std::clamp(m_hostMaxBlock, kMinChunk, kMaxChunk) : kMaxChunk;
    const double rate = m_env->sampleRate.load(std::memory_order_acquire);
    const bool grows = main > m_sizedMain.load(std::memory_order_relaxed) ||
                       sidechain > m_sizedSidechain.load(std::memory_order_relaxed) ||
                       chunk != m_chunkLimit.load(std::memory_order_relaxed);
    if (grows)
    {
        const uint64_t start = monotonicRawNanos();
        // The main process's flat schedule takes its storage here too, not at the first block.
        if (auto* process = dynamic_cast<CAudioProcess*>(m_mainProcess))
            (void)process->reserveSchedule();
        // The blocks' buffers: the instance's buffer pool holds, made, every buffer of the chunk's length
        // the host's inputs and the nodes can hold at once (shorter requests take them too).
        const int32_t channels = layoutChannels();
        int32_t buffers = channels + m_mainProcess->blockBuffersAtMost(channels);
        if (m_outputProcess)
            buffers += m_outputProcess->blockBuffersAtMost(channels);
        if (m_context.pool0 && !m_context.pool0->makeUpTo(CAudioBufferPool::classOf(chunk), buffers))
            CConsole::printLine("CAudioWrapper: no memory for the blocks' buffers");
        // The links a path switch brings in on the audio thread take their channel records from a reserve
        // set aside for it: as many as the graph can hold at once.
        int32_t envs = m_mainProcess->inputEnvsAtMost();
        if (m_outputProcess)
            envs += m_outputProcess->inputEnvsAtMost();
        if (uint64_t(envs) > m_channelEnvsReserved &&
            poolReserve(sizeof(CAudioChannelEnv), uint64_t(envs) - m_channelEnvsReserved))
            m_channelEnvsReserved = uint64_t(envs);
        // And, for a layout beyond a record's own slots, the slots each takes for it.
        const size_t slotBytes = size_t(channels) * sizeof(CAudioChannelDesc);
        if (channels > CAudioChannelEnv::kInlineChannels &&
            (slotBytes != m_channelSlotBytes || uint64_t(envs) > m_channelSlotsReserved) &&
            poolReserve(slotBytes, uint64_t(envs)))
        {
            if (m_channelSlotsReserved > 0)
                poolRelease(m_channelSlotBytes, m_channelSlotsReserved);
            m_channelSlotsReserved = uint64_t(envs);
            m_channelSlotBytes = slotBytes;
        }
        m_sizedMain.store(std::max(main, m_sizedMain.load(std::memory_order_relaxed)),
                          std::memory_order_relaxed);
        m_sizedSidechain.store(std::max(sidechain, m_sizedSidechain.load(std::memory_order_relaxed)),
                               std::memory_order_relaxed);
        m_chunkLimit.store(chunk, std::memory_order_relaxed);
        m_unsizedLayout.store(false, std::memory_order_relaxed);
        if (!m_collector || m_collector->isMainThread())
            CConsole::printLine("CAudioWrapper set-up: %.4f s (%.0f Hz, %d+%d inputs)",
                                double(monotonicRawNanos() - start) * 1e-9, rate, main, sidechain);
    }
    for (; marks > 0; --marks)
        poolEnterRealtime();
}

void CAudioWrapper::noteUnsizedLayout() noexcept
{
    if (m_unsizedLogged || !m_unsizedLayout.load(std::memory_order_relaxed) ||
        (m_collector && !m_collector->isMainThread()))
        return;
    m_unsizedLogged = true;
    int32_t inputs = 0;
    int32_t sidechain = 0;
    {
        CSpinLocker lock(m_env->lock);
        inputs = m_inputCount;
        sidechain = m_sidechainCount;
    }
    const int32_t madeMain = m_sizedMain.load(std::memory_order_relaxed);
    const int32_t madeSidechain = m_sizedSidechain.load(std::memory_order_relaxed);
    CConsole::printLine("CAudioWrapper: blocks ran with %d+%d inputs, beyond the set-up's for %d+%d: a path "
                        "switch may take memory from the system on the audio thread",
                        inputs - sidechain, sidechain, madeMain < 0 ? 0 : madeMain,
                        madeSidechain < 0 ? 0 : madeSidechain);
}

} // namespace zek
