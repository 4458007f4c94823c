// The processing calls, the bus arrangements and the channel context.
#include "CAudioEnv.h"
#include "CAudioExtParam.h"
#include "CAudioWrapperVST3.h"
#include "CAudioWrapperVST3Parameter.h"
#include "CMemPool.h"
#include "CRounding.h"
#include "CString.h"
#include "CStringList.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zek
{

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// Points passed per parameter queue and block.
constexpr int32_t kMaxPoints = 32;

// A host point's value into 0..1 (NaN stays NaN, for the caller to drop).
inline double clampUnit(double value) noexcept
{
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

constexpr const char* kSpeakerNames[28] = {
    "L",   "R",   "C",   "Lfe", "Ls",   "Rs", "Lc",  "Rc",  "S",   "Sl",  "Sr",  "Tm",  "Tfl", "Tfc",
    "Tfr", "Trl", "Trc", "Trr", "Lfe2", "M",  "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs",
};

int32_t channelCount(SpeakerArrangement arrangement) noexcept
{
    return int32_t(__builtin_popcountll(uint64_t(arrangement)));
}

// The low `channels` bits of a 64-bit silence mask.
uint64_t channelMask(int32_t channels) noexcept
{
    return channels >= 64 ? ~uint64_t(0) : (uint64_t(1) << channels) - 1;
}

int32_t capped(int32_t value, int32_t limit) noexcept
{
    return value < 0 ? 0 : (value > limit ? limit : value);
}

} // namespace

// --- arrangements

SpeakerArrangement CAudioWrapperVST3::defaultArrangement(int32_t channels) noexcept
{
    static constexpr struct
    {
        int32_t channels;
        SpeakerArrangement arrangement;
    } kTable[] = {
        {8, 0x63F}, {7, 0x63B}, {6, 0x3F}, {5, 0x3B}, {4, 0x10B}, {3, 0x103}, {2, 0x3}, {1, 0x80000},
    };
    for (const auto& row : kTable)
        if (row.channels <= channels)
            return row.arrangement;
    return SpeakerArr::kMono;
}

const char* CAudioWrapperVST3::speakerName(int32_t bit) noexcept
{
    return bit >= 0 && bit < 28 ? kSpeakerNames[bit] : "";
}

tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns < 1 || numOuts < 1 || !inputs || !outputs)
        return kResultFalse;
    // A proposal for buses the component does not have cannot be taken as it stands.
    const int32 builtIns = m_useSidechain ? 2 : 1;
    bool accepted = numIns <= builtIns && numOuts <= 1;

    int32_t nIn = channelCount(inputs[0]);
    int32_t nOut = channelCount(outputs[0]);
    const int32_t nSc = numIns >= 2 && m_useSidechain ? channelCount(inputs[1]) : 0;
    const int32_t max = getInternalChannelCount() > 0 ? getInternalChannelCount() : 2;

    SpeakerArrangement in = inputs[0];
    if (nIn < 1 || nIn > max)
    {
        nIn = max;
        in = defaultArrangement(max);
        accepted = false;
    }
    SpeakerArrangement sidechain = nSc >= 1 ? inputs[1] : 0;
    SpeakerArrangement out = outputs[0];
    if (nOut > max)
    {
        out = defaultArrangement(max);
        nOut = max;
        accepted = false;
    }
    if (nSc >= 3)
    {
        sidechain = SpeakerArr::kStereo;
        accepted = false;
    }
    if (nIn != nOut)
    {
        if (m_symmetricIO)
        {
            in = out = defaultArrangement(nIn > nOut ? nIn : nOut);
            accepted = false;
        }
        else if (nIn != 1 && nOut != 2)
        {
            in = SpeakerArr::kMono;
            out = SpeakerArr::kStereo;
            accepted = false;
        }
    }

    removeAudioBusses();
    addAudioInput(u"Audio In", in, kMain, BusInfo::kDefaultActive);
    addAudioOutput(u"Audio Out", out, kMain, BusInfo::kDefaultActive);
    if (nSc > 0)
        addAudioInput(u"Sidechain", sidechain, kAux, 0);
    m_busInputs = channelCount(in);
    m_busOutputs = channelCount(out);
    m_busSidechain = nSc > 0 ? channelCount(sidechain) : 0;
    // The labels take the wrapper mutex and the routing's guards, which main-thread tasks hold: a host that
    // sets the arrangements on another thread leaves them for the main thread's next tick (or the routing's
    // next reader), which takes the latest.
    m_labelInput.store(uint64_t(in), std::memory_order_relaxed);
    m_labelSidechain.store(nSc > 0 ? uint64_t(sidechain) : 0, std::memory_order_relaxed);
    m_labelsPending.store(true, std::memory_order_release);
    if (!paramCollector() || paramCollector()->isMainThread())
        takeHostLabels();
    return accepted ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::takeHostLabels() noexcept
{
    if (!m_labelsPending.exchange(false, std::memory_order_acq_rel))
        return;
    setChannelLabels(SpeakerArrangement(m_labelInput.load(std::memory_order_relaxed)),
                     SpeakerArrangement(m_labelSidechain.load(std::memory_order_relaxed)));
}

void CAudioWrapperVST3::setChannelLabels(SpeakerArrangement input, SpeakerArrangement sidechain) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_mainLabels.setCount(0);
    for (int32_t bit = 0; bit < 64; ++bit)
        if (uint64_t(input) & (uint64_t(1) << bit))
            m_mainLabels.add(CString(speakerName(bit)));
    m_sidechainLabels.setCount(0);
    m_labelsKnown = true;
    for (int32_t bit = 0; bit < 64; ++bit)
        if (uint64_t(sidechain) & (uint64_t(1) << bit))
            m_sidechainLabels.add(CString(speakerName(bit)));
    reconfigure(true, nullptr, nullptr);
}

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list)
{
    if (!list)
        return kResultOk;
    TChar name[128] = {};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultOk)
        return kResultOk;
    CString text;
    for (int32_t i = 0; i < 128 && name[i] != 0; ++i)
        text.appendCodePoint(static_cast<char32>(name[i]));
    setTrackName(cleanedLine(text));
    return kResultOk;
}

// --- processing set-up

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples()
{
    // The graph's own field belongs to its thread: the main thread reads what the last change published.
    takeLatencyChange();
    const int32_t latency = publishedLatency();
    return latency > 0 ? uint32(latency) : 0;
}

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup)
{
    // A rate the graph cannot run at is refused before anything stops: the running set-up stays. The
    // instance runs from 8 kHz to 1.536 MHz.
    constexpr double kMinSampleRate = 8000.0;
    constexpr double kMaxSampleRate = 1536000.0;
    if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate))
        return kInvalidArgument;
    // The interface sets up an inactive component, but hosts set up active ones too (Qtractor activates
    // first; a JUCE host prepares again at a new rate without releasing): the set-up is applied all the same.
    // It runs the graph here while no block does. A block running on another thread at this very moment keeps
    // the graph and the set-up before; the set-up finisher makes this one as soon as that block has ended.
    const uint32_t serial = m_setupSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (!claimGraphForSetup())
    {
        m_pendingRate.store(setup.sampleRate, std::memory_order_relaxed);
        m_pendingMode.store(setup.processMode, std::memory_order_relaxed);
        m_pendingSampleSize.store(setup.symbolicSampleSize, std::memory_order_relaxed);
        m_pendingMaxBlock.store(setup.maxSamplesPerBlock, std::memory_order_relaxed);
        // The serial last: a finisher that reads it reads this set-up's values (or a later one's).
        m_pendingSerial.store(serial, std::memory_order_release);
        (void)m_setupFinisher.request();
        return kResultOk;
    }
    applySetup(setup);
    m_appliedSerial = serial;
    m_setupRunning.store(false, std::memory_order_release);
    return kResultOk;
}

bool CAudioWrapperVST3::tryPendingSetup() noexcept
{
    if (!claimGraphForSetup())
        return false;
    // A set-up made in its own call since supersedes the pending one.
    const uint32_t serial = m_pendingSerial.load(std::memory_order_acquire);
    if (int32_t(serial - m_appliedSerial) <= 0)
    {
        m_setupRunning.store(false, std::memory_order_release);
        return true;
    }
    ProcessSetup setup{};
    setup.processMode = m_pendingMode.load(std::memory_order_relaxed);
    setup.symbolicSampleSize = m_pendingSampleSize.load(std::memory_order_relaxed);
    setup.maxSamplesPerBlock = m_pendingMaxBlock.load(std::memory_order_relaxed);
    setup.sampleRate = m_pendingRate.load(std::memory_order_relaxed);
    applySetup(setup);
    m_appliedSerial = serial;
    m_setupRunning.store(false, std::memory_order_release);
    return true;
}

bool CAudioWrapperVST3::claimGraphForSetup() noexcept
{
    // Each side announces itself, then looks at the other: in the single total order of the two stores at
    // most one of them goes ahead, and neither waits.
    if (m_setupRunning.exchange(true, std::memory_order_seq_cst))
        return false; // another thread's set-up holds the graph
    if (m_blockRunning.load(std::memory_order_seq_cst))
    {
        m_setupRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

bool CAudioWrapperVST3::claimGraphForBlock() noexcept
{
    m_blockRunning.store(true, std::memory_order_seq_cst);
    if (!m_setupRunning.load(std::memory_order_seq_cst))
        return true;
    m_blockRunning.store(false, std::memory_order_release);
    return false;
}

void CAudioWrapperVST3::applySetup(const ProcessSetup& setup) noexcept
{
    stopProcessing();
    setSampleRate(setup.sampleRate);
    setOffline(setup.processMode == kOffline);
    processSetup = setup;
    setHostMaxBlock(setup.maxSamplesPerBlock);
    // A pending reconfiguration takes the wrapper mutex and the routing's guards: off the main thread it
    // waits for the main thread's next tick.
    if (!paramCollector() || paramCollector()->isMainThread())
        runPendingReconfigure();
    // No block runs while the set-up holds the graph: the nodes make what every position of the switches
    // needs at this layout and rate, and the graph takes the new rate here, its filters designed on this
    // thread before any block needs them.
    sizePools();
    startProcessing(true);
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state)
{
    // Made here and in setupProcessing only: setProcessing and process come on the host's audio threads
    // (Ardour calls setProcessing there).
    CPoolRealtimeScope realtime; // maybe the host's audio thread: it makes no pool cache here
    if (state)
        sizePools();
    else
        noteUnsizedLayout();
    return SingleComponentEffect::setActive(state);
}

// Processing on and off. Some hosts (Ardour) call this on their audio threads: nothing here sizes the pools.
// It runs the graph's idle pass as a block does: a set-up running on another thread at this moment holds the
// graph and ends with processing on, so nothing is done here then.
tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state)
{
    if (!claimGraphForBlock())
        return kResultOk;
    CPoolRealtimeScope realtime; // maybe the host's audio thread: it takes the reserves set aside for it
    if (state)
    {
        runPendingReconfigure();
        startProcessing();
    }
    else
        stopProcessing();
    m_blockRunning.store(false, std::memory_order_release);
    return kResultOk;
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples()
{
    const int32_t samples = roundToI32(tail() * getSampleRate(), 0);
    return samples > 0 ? uint32(samples) : 0;
}

// --- process

// One host point of the exported index id (clamped into 0..1 and the block here).
inline void CAudioWrapperVST3::takePoint(int32_t id, int32 offset, ParamValue value, int32 frames) noexcept
{
    if (std::isnan(value))
        return;
    // A point at or past the block's end takes effect at its last frame (a call without frames keeps its
    // points for the next block).
    if (frames > 0 && offset >= frames)
        offset = frames - 1;
    if (offset < 0)
        offset = 0;
    (void)addEvent(offset, CAudioWrapperEvent::kParam, id, clampUnit(value));
}

// Whether a lone point at the block's start for the exported index id (value in 0..1) may be left out: the
// host parameter caches value already and the exported parameter, which judges repeats, finds its audio copy
// holding it.
inline bool CAudioWrapperVST3::repeatsHeldValue(int32_t id, double value) const noexcept
{
    const CAudioWrapperVST3Parameter* host = hostParam(id);
    CAudioExtParam* ext = m_extList ? m_extList->at(id) : nullptr;
    return host && ext && host->cachedValue() == value && ext->repeatsAudioPoint(value);
}

void CAudioWrapperVST3::takeParameterChanges(IParameterChanges* changes, int32 frames) noexcept
{
    if (!changes)
        return;
    // Unsigned, so that a negative id is outside the list as well.
    const uint32_t exported = m_exportedCount > 0 ? uint32_t(m_exportedCount) : 0;
    // Hosts send every automated value again at each block's start. Such a point is left out only where that
    // is the same as applying it: the first point of its parameter in this call, at offset 0, with no events
    // kept from an earlier call, so that nothing runs between the test and the moment it would apply.
    const bool mayLeaveOut =
        frames > 0 && pendingEventCount() == 0 && m_takenWords.count() * 64 >= int32_t(exported);
    if (mayLeaveOut)
        for (uint64_t& word : m_takenWords)
            word = 0;
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue)
            continue;
        const uint32_t id = static_cast<uint32_t>(queue->getParameterId());
        if (id >= exported)
            continue;
        const int32 n = queue->getPointCount();
        if (mayLeaveOut && n >= 1)
        {
            uint64_t& word = m_takenWords[int32_t(id / 64)];
            const uint64_t bit = uint64_t(1) << (id % 64);
            const bool first = (word & bit) == 0;
            word |= bit;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (n == 1 && first && queue->getPoint(0, offset, value) == kResultOk && offset <= 0 &&
                repeatsHeldValue(int32_t(id), clampUnit(value)))
                continue;
        }
        // Up to 32 points pass; a longer queue passes 31 spread evenly from the first, and the last.
        const int32 m = n < kMaxPoints ? n : kMaxPoints;
        for (int32 i = 0; i < m; ++i)
        {
            const int32 index = i + 1 < m ? int32(int64_t(i) * n / m) : n - 1;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(index, offset, value) == kResultOk)
                takePoint(int32_t(id), offset, value, frames);
        }
    }
}

void CAudioWrapperVST3::sizingLayout(int32_t& main, int32_t& sidechain) noexcept
{
    main = m_busInputs;
    // A sidechain bus the host has not activated brings no channels (buses change only while inactive).
    const BusList* inputs = getBusList(kAudio, kInput);
    const Bus* bus = inputs && inputs->size() >= 2 ? inputs->at(1) : nullptr;
    sidechain = bus && bus->isActive() ? m_busSidechain : 0;
}

void CAudioWrapperVST3::takeBusLayout(ProcessData& data, bool is64) noexcept
{
    const AudioBusBuffers& main = data.inputs[0];
    const int32_t mainCount = capped(main.numChannels, m_busInputs);
    int32_t sidechain = 0;
    bool sidechainIs64 = false;
    if (data.numInputs >= 2 && m_busSidechain > 0)
    {
        const AudioBusBuffers& bus = data.inputs[1];
        const int32_t count = capped(bus.numChannels, m_busSidechain);
        void* const* buffers = is64 ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                                    : reinterpret_cast<void* const*>(bus.channelBuffers32);
        setSidechainBuffers(buffers);
        const uint64_t mask = channelMask(count);
        // Null buffers and all-silent channels are silence: the sidechain drops out of the layout.
        if (count > 0 && buffers && (bus.silenceFlags & mask) != mask)
        {
            sidechain = count;
            sidechainIs64 = is64;
        }
    }
    const int32_t outputs = capped(data.outputs[0].numChannels, m_busOutputs);
    setSampleFormats(is64, sidechainIs64, is64);
    // Counts the wrapper could not take now (its lock held by another thread) are offered again next block.
    if ((mainCount + sidechain != m_lastInputs || sidechain != m_lastSidechain || outputs != m_lastOutputs) &&
        setChannelCounts(mainCount + sidechain, sidechain, outputs))
    {
        m_lastInputs = mainCount + sidechain;
        m_lastSidechain = sidechain;
        m_lastOutputs = outputs;
        applyPendingLayout();
        requestReconfigure();
    }
    else
        applyPendingLayout();
    data.outputs[0].silenceFlags = 0;
}

tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data)
{
    // The whole call, not only its block: the parameter points and the layout take the reserves set aside
    // for the audio thread too.
    CPoolRealtimeScope realtime;
    // A set-up running on another thread holds the graph: this block cannot run it and waits for nothing.
    if (!claimGraphForBlock())
    {
        silenceOutputs(data);
        return kResultOk;
    }
    processClaimed(data);
    m_blockRunning.store(false, std::memory_order_release);
    return kResultOk;
}

void CAudioWrapperVST3::silenceOutputs(ProcessData& data) noexcept
{
    if (data.numSamples <= 0 || data.numOutputs < 1 || !data.outputs)
        return;
    const bool is64 = data.symbolicSampleSize == kSample64;
    AudioBusBuffers& bus = data.outputs[0];
    const int32_t channels = capped(bus.numChannels, m_busOutputs);
    for (int32_t c = 0; c < channels; ++c)
    {
        if (is64 && bus.channelBuffers64 && bus.channelBuffers64[c])
            std::fill_n(bus.channelBuffers64[c], data.numSamples, 0.0);
        else if (!is64 && bus.channelBuffers32 && bus.channelBuffers32[c])
            std::fill_n(bus.channelBuffers32[c], data.numSamples, 0.0f);
    }
    bus.silenceFlags = channelMask(channels);
}

void CAudioWrapperVST3::processClaimed(ProcessData& data) noexcept
{
    m_programEchoed.store(false, std::memory_order_relaxed);
    setOffline(data.processMode == kOffline);
    if (m_useHostTempo && data.processContext)
    {
        const ProcessContext& context = *data.processContext;
        if ((context.state & ProcessContext::kTempoValid) != 0 && std::isfinite(context.tempo) &&
            context.tempo > 0.0)
            setHostTempo(context.tempo);
    }
    const bool playable = data.numInputs > 0 && data.numOutputs > 0 && data.inputs && data.outputs;
    takeParameterChanges(data.inputParameterChanges, playable ? data.numSamples : 0);
    if (!playable)
        return;
    const bool is64 = data.symbolicSampleSize == kSample64;
    takeBusLayout(data, is64);
    if (data.numSamples <= 0)
        return;
    void* const* in = is64 ? reinterpret_cast<void* const*>(data.inputs[0].channelBuffers64)
                           : reinterpret_cast<void* const*>(data.inputs[0].channelBuffers32);
    void* const* out = is64 ? reinterpret_cast<void* const*>(data.outputs[0].channelBuffers64)
                            : reinterpret_cast<void* const*>(data.outputs[0].channelBuffers32);
    processBlock(in, out, data.numSamples);
}

} // namespace zek
