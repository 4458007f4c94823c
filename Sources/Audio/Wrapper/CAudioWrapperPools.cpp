// Sizing the pools when the host activates the instance. The graph takes its sample buffers (delay rings,
// latency compensation, outputs) from the instance's buffer pool and its records (modules, environments,
// timed flags) from the framework's pools, and each takes memory from the system only when it runs out. A
// path switch that brings a new shape into the graph can ask for more of both than any shape before it, and a
// host or the editor may switch any path in any block; so here, on the main thread and while no block runs, a
// scratch copy of the graph, on parameters of its own, runs silence through the shapes of the path switches
// once: the exported switches and the graph's "...-enable" parameters (a viewer's source, a stage). When it
// goes, everything it took stays in the pools, free, for the real graph; the convolver spectra it made stay
// in the process's store, pinned for the instance, where the real graph's convolvers find them.
//
// The walk does not pass every combination (2^n shapes: a quarter of a second per activation under the
// address sanitizer with eight switches), since each switch's stages take what they need whatever the others
// do. It flips each switch from the instance's settings and back (a host's or the editor's single edit, the
// new shape fading from the old), then flips the switches one after another until every one stands flipped
// and back in the same order (each switch beside the others flipped): 4n shapes. The real-time tests play
// every transition between every combination on the product's graph.
#include "CAudioBufferPool.h"
#include "CAudioChannelEnv.h"
#include "CAudioEnv.h"
#include "CAudioExtParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CAudioProcess.h"
#include "CAudioProcessBase.h"
#include "CAudioProcessDef.h"
#include "CAudioWrapper.h"
#include "CConsole.h"
#include "CDenormalGuard.h"
#include "CMemPool.h"
#include "CModLatencyUniformer.h"
#include "CModuleClock.h"
#include "CObject.h"

#include <algorithm>
#include <cstring>

namespace zek
{

namespace
{

// Path switches beyond this many are left at the instance's settings.
constexpr int kMaxSwitches = 32;
// Chunks run in the first shape beyond the instance's latency (which the delay rings of the graph stay
// within, and fill once it has passed).
constexpr int kChunksFirstShape = 4;
// Chunks run in each later shape: about a switch's cross-fade (15 ms), so that each shape's fade ends near
// the next switch (past it at high rates, shapes side by side as a host switching every block makes them).
constexpr int kChunksPerShape = 2;

struct CScratchSwitch
{
    CAudioParam* param;
    int32_t group;
};

// A two-state parameter: a discrete converter over 0..1.
bool isSwitch(const CAudioParam* param) noexcept
{
    const CAudioParamInfo* info = param ? param->info() : nullptr;
    const CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    return converter && converter->isDiscrete() && info->minValue(0) == 0.0 && info->maxValue(0) == 1.0;
}

double switchValue(CAudioParam* param, int32_t group) noexcept
{
    CAudioParamLock guard(param, nullptr);
    return param->values.getValue(group, 0, 0);
}

// A name of the form "...-enable".
bool isEnable(const CString& name) noexcept
{
    static constexpr int kSuffix = 7;
    return name.length() > kSuffix && name.substr(name.length() - kSuffix).equalsChars("-enable");
}

int32_t clampChannels(int32_t n) noexcept
{
    return n < 0 ? 0 : (n > CAudioChannelEnv::kMaxChannels ? CAudioChannelEnv::kMaxChannels : n);
}

void deleteScratch(CAudioProcessBase*& slot) noexcept
{
    if (slot)
    {
        slot->connectLinks();
        delete slot;
        slot = nullptr;
    }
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
        // The top nodes read the wrapper's input and each other's output.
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

void CAudioWrapper::sizePools(bool blocksMayRun) noexcept
{
    if (!m_env || !m_root || !m_extParams)
        return;
    reserveForLayout();
    int32_t main = 0;
    int32_t sidechain = 0;
    sizingLayout(main, sidechain);
    main = clampChannels(main);
    sidechain = clampChannels(main + sidechain) - main;
    // A host that activates from another thread (Ardour does, at times; its audio thread, maybe) gets no
    // sizing there: the pools then grow as the blocks need, and the miss is logged later from the main
    // thread. There the environment's lock is only tried: held, the sizing counts as missed.
    const bool offMain = m_collector && !m_collector->isMainThread();
    // The blocks run in chunks of at most the host's announced block: the scratch graph's buffers are that
    // long, and so are the ones the pools keep free for the blocks. Never below the pool's smallest buffer
    // (64 samples), which costs no memory, so that a host announcing a tiny block and sending more does not
    // get its blocks cut into slivers.
    constexpr int32_t kMinChunk = CAudioBufferPool::kClassBytes / int32_t(sizeof(double));
    const int32_t chunk = m_hostMaxBlock > 0 ? std::clamp(m_hostMaxBlock, kMinChunk, kMaxChunk) : kMaxChunk;
    double rate = 0.0;
    bool busy = false;
    {
        CSpinLockerOrTry lock(m_env->lock, offMain ? &busy : nullptr);
        if (!lock.owns())
        {
            m_sizingMissed.store(true, std::memory_order_relaxed);
            return;
        }
        rate = m_env->sampleRate;
        if (rate == m_sizedRate && main == m_sizedMain && sidechain == m_sizedSidechain &&
            chunk == m_sizedChunk)
            return;
    }
    if (blocksMayRun || offMain)
    {
        m_sizingMissed.store(true, std::memory_order_relaxed);
        return;
    }
    if (m_sizingMissed.load(std::memory_order_relaxed))
        noteUnsizedLayout();
    const uint64_t start = monotonicRawNanos();
    CDenormalGuard ftz;
    // A new sizing makes the reserves again: until it is done, designs take what they need.
    m_context.reservesMade = 0;
    // Without the sidechain, and with it: it joins and leaves the layout as the host sends it. The spectra
    // its convolvers made stay pinned for the instance in place of the last sizing's; those nobody uses any
    // more go.
    CFFTSpectraPins pins;
    bool done = runScratchGraph(rate, main, chunk, pins);
    if (done && sidechain > 0)
        done = runScratchGraph(rate, main + sidechain, chunk, pins);
    m_spectraPins.takeFrom(pins);
    // The input history holds what the longest compensation line holds: the latency the graph reported.
    if (done &&
        !m_inputHistory.reserve(main + sidechain, CAudioProcessBase::historyLengthFor(m_scratchLatency)))
        CConsole::printLine("CAudioWrapper: no memory for the input history; the delay lines keep their own");
    if (m_spectraShare.store)
        m_spectraShare.store->collect();
    // The main process's flat schedule takes its storage here too, not at the first block.
    if (auto* process = dynamic_cast<CAudioProcess*>(m_mainProcess))
        process->reserveSchedule();
    // The links a path switch brings in on the audio thread take their channel records from a reserve set
    // aside for it (the scratch graph's records go back to the shared lists, which the main thread may empty
    // first): more than the switches of a graph bring in at once.
    if (done && !m_channelEnvsReserved)
        m_channelEnvsReserved = poolReserve(sizeof(CAudioChannelEnv), kChannelEnvReserve);
    // What this thread freed goes back to the shared lists, where the audio thread finds it; the reserves
    // set aside for the audio thread are full again.
    poolFlushThreadCache();
    (void)poolTopUpAside();
    if (done)
    {
        CSpinLocker lock(m_env->lock); // setChannelCounts reads the sized layout under it
        m_sizedRate = rate;
        m_sizedMain = main;
        m_sizedSidechain = sidechain;
        m_sizedChunk = chunk;
        CAudioBufferPool* pool = m_poolSet ? m_poolSet->getPool(0) : nullptr;
        m_sizedRingBlocks =
            pool ? pool->madeBlocks(CAudioBufferPool::classOf(CAudioProcessBase::kCompensationBlockSize)) : 0;
        m_chunkLimit.store(chunk, std::memory_order_relaxed);
        m_unsizedLayout.store(false, std::memory_order_relaxed);
        m_context.reservesMade = 1; // no block runs here
    }
    CConsole::printLine("CAudioWrapper pool sizing: %.4f s (%.0f Hz, %d+%d inputs)%s",
                        double(monotonicRawNanos() - start) * 1e-9, rate, main, sidechain,
                        done ? "" : ", graph not built");
}

void CAudioWrapper::noteUnsizedLayout() noexcept
{
    const bool missed =
        m_unsizedLayout.load(std::memory_order_relaxed) || m_sizingMissed.load(std::memory_order_relaxed);
    if (m_unsizedLogged || !missed || (m_collector && !m_collector->isMainThread()))
        return;
    m_unsizedLogged = true;
    int32_t inputs = 0;
    int32_t sidechain = 0;
    {
        CSpinLocker lock(m_env->lock);
        inputs = m_inputCount;
        sidechain = m_sidechainCount;
    }
    CConsole::printLine("CAudioWrapper: blocks ran with %d+%d inputs, or an activation came off the main "
                        "thread, beyond the pools' sizing for %d+%d: a path switch may take memory from the "
                        "system on the audio thread",
                        inputs - sidechain, sidechain, m_sizedMain < 0 ? 0 : m_sizedMain,
                        m_sizedSidechain < 0 ? 0 : m_sizedSidechain);
}

bool CAudioWrapper::runScratchGraph(double rate, int32_t channels, int32_t chunk,
                                    CFFTSpectraPins& pins) noexcept
{
    CAudioProcessDefBase* mainDef = nullptr;
    CAudioProcessDefBase* outDef = nullptr;
    if (CErrorRecord* err = m_root->findObjectChecked(mainDef, CString("shared::audio.modMain")))
    {
        freeError(err);
        return false;
    }
    if (CErrorRecord* err = m_root->findObjectChecked(outDef, CString("shared::audio.modOutput")))
    {
        freeError(err);
        return false;
    }
    auto* params = static_cast<CAudioParamCollector*>(CAudioParamCollector::create());
    if (!params)
        return false;
    params->initDetached(m_env);
    CAudioProcessContext context = m_context;
    context.paramCollector = params;
    context.vizCollector = nullptr; // nothing of the scratch graph reaches a meter
    context.inputHistory = nullptr;
    context.reservesMade = 0; // the scratch graph's designs make the reserves
    const CFFTSpectraShare share{m_spectraShare.store, &pins, true};
    context.spectraShare = &share;

    CAudioProcessBase* main = nullptr;
    CAudioProcessBase* output = nullptr;
    CErrorRecord* err =
        mainDef->instantiate(main, m_mainName, &context, 0, 0, context.pool0, false, false, m_dcdaw);
    if (!err)
        err = outDef->instantiate(output, m_outputName, &context, 0, 0, context.pool0, false, false, m_dcdaw);
    CAudioChannelEnv* input = !err && main && output ? main->createInputEnv(0, 0) : nullptr;
    if (input)
    {
        main->addOutputLink(output, 0, 0);
        CAudioLayoutEntry entries[CAudioChannelEnv::kMaxChannels] = {};
        for (int32_t i = 0; i < channels; ++i)
            entries[i].id = i;
        input->setLayout(entries, channels, rate);

        // The scratch graph starts where the instance stands (its routing, its settings).
        if (m_collector)
            params->copyValuesFrom(*m_collector);

        // The exported switches (each group apart), then the graph's other path switches: the two-state
        // parameters named "...-enable" (a viewer's data source, a stage), which the editor changes.
        CScratchSwitch switches[kMaxSwitches];
        int count = 0;
        auto addSwitch = [&](CAudioParam* p, int32_t group) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (switches[i].param == p && switches[i].group == group)
                    return;
            if (count < kMaxSwitches)
                switches[count++] = {p, group};
        };
        for (int i = 0; i < m_extParams->count(); ++i)
        {
            const CAudioExtParam* ext = m_extParams->at(i);
            if (!ext || !isSwitch(ext->param()))
                continue;
            if (CAudioParam* p = params->findParam(ext->param()->fullName()))
                addSwitch(p, ext->group());
        }
        params->forEachParam(
            [&](CAudioParam* p) noexcept
            {
                if (isSwitch(p) && isEnable(p->fullName()))
                    addSwitch(p, 0);
            });

        const int32_t latency = m_env->latency;
        int chunks = kChunksFirstShape;
        CAudioBufferPool* pool = context.pool0;
        auto runShape = [&]() noexcept
        {
            for (int k = 0; k < chunks; ++k)
            {
                CAudioParamChangeList changes;
                params->takeQueue(changes);
                if (!changes.isEmpty())
                {
                    params->applyQueuedChanges(changes);
                    params->freeChangeList(changes);
                }
                for (int32_t i = 0; i < channels; ++i)
                {
                    double* buffer = pool->allocate(chunk * int32_t(sizeof(double)));
                    if (!buffer)
                        continue;
                    std::memset(buffer, 0, size_t(chunk) * sizeof(double));
                    input->publish(i, buffer);
                }
                input->blockLength = uint32_t(chunk);
                main->process();
                output->preProcess();
                // Every ring takes its whole length now, beside the chunk's buffers still held: the real
                // graph's rings take theirs ahead (takeRingBlocks) and hold them, so the pool keeps for the
                // blocks' buffers and fades only what they take beyond the rings'. A ring the walk filled
                // only in part would otherwise leave its untouched blocks' room counted for the fades.
                main->takeRingBlocks();
                output->takeRingBlocks();
                output->releaseBuffers();
            }
        };
        runShape();
        // The scratch graph has reported its latency by now: the instance's shape runs until its rings
        // filled.
        if (m_env->latency > 0)
        {
            chunks = (m_env->latency + chunk - 1) / chunk;
            runShape();
        }
        chunks = kChunksPerShape;
        auto flip = [&](const CScratchSwitch& s) noexcept
        {
            s.param->setValue(s.group, nullptr, nullptr, switchValue(s.param, s.group) != 0.0 ? 0.0 : 1.0);
            runShape();
        };
        // Each switch flipped from the instance's settings and back, each fading from the shape before.
        for (int i = 0; i < count; ++i)
        {
            flip(switches[i]);
            flip(switches[i]);
        }
        // Each switch flipped in turn until all are, then each flipped back in the same order.
        for (int step = 0; step < 2 * count; ++step)
            flip(switches[step % count]);
        m_scratchLatency = m_env->latency;
        m_env->latency = latency;
    }
    if (err)
        freeError(err);
    // The graph first (it holds pool buffers and parameter bindings), then its parameters.
    deleteScratch(main);
    deleteScratch(output);
    params->release();
    return input != nullptr;
}

} // namespace zek
