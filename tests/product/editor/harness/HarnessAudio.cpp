/*
 * Plays a generated signal through a plug-in in fixed blocks on a thread of its own, and records
 * what went in and came out. Edits pass through a lock-free ring from send to run, which turns the
 * waiting ones into parameter changes before the block's process call. Finished blocks go into the
 * sample rings first, and the frame counter that read checks is advanced afterwards. The component
 * handler feeds that path: an edit goes to the base handler, then to the audio side, then
 * optionally back to the controller. The component and processor are used through raw pointers, so
 * they must outlive this object.
 */
#include "HarnessAudio.h"

#include "Vst/IEditController.h"
#include "Vst/IUnitInfo.h"

#include <chrono>
#include <cmath>
#include <numbers>

namespace zek::test
{

using namespace Steinberg;
using namespace Steinberg::Vst;

double TestSignal::sample(int channel, int64_t frame) const
{
    // Silence is answered before the channel is looked at, so frequency and amplitude have no
    // effect on it.
    if (kind == Kind::kSilence)
        return 0.0;
    // The phase from the frame's position in whole periods, so that long runs keep their precision.
    const double period = HarnessAudio::kRate / frequency;
    // At 1000 Hz a period is 48 frames: frame 60 leaves 12, a quarter cycle, so the angle is pi/2
    // and the sine is at its peak.
    const double cycles = std::fmod(double(frame), period) / period;
    const double angle = 2.0 * std::numbers::pi * cycles;
    // The left channel is the same sine for the three sounding kinds; only the right one depends
    // on the kind.
    if (channel == 0)
        return amplitude * std::sin(angle);
    switch (kind)
    {
        case Kind::kOpposite:
            return -amplitude * std::sin(angle);
        case Kind::kQuadrature:
            return amplitude * std::cos(angle);
        default:
            return amplitude * std::sin(angle);
    }
}

// The parameter changes of one block, fixed in size: at most kParams parameters of kPoints points each.
// Reference counting is the owner's: the process call only borrows them.
class HarnessAudio::Changes final : public IParameterChanges
{
public:
    static constexpr int kParams = 64;
    static constexpr int kPoints = 32;

    class Queue final : public IParamValueQueue
    {
    public:
        tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
        {
            // The pointer is handed out without counting a reference, which fits the constant
            // addRef and release below: the object lives as long as the Changes holding it.
            if (obj && (iidEqual(iid, IParamValueQueue::iid) || iidEqual(iid, FUnknown::iid)))
            {
                *obj = this;
                return kResultOk;
            }
            if (obj)
                *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return count; }
        tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
        {
            if (index < 0 || index >= count)
                return kInvalidArgument;
            sampleOffset = offsets[index];
            value = values[index];
            return kResultOk;
        }
        tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override
        {
            // A point at the offset of the last one replaces it; points only come in order here.
            if (count > 0 && offsets[count - 1] == sampleOffset)
            {
                values[count - 1] = value;
                index = count - 1;
                return kResultOk;
            }
            // Only a point at a new offset needs room, so a full queue still accepts a new value
            // for its last offset.
            if (count >= kPoints)
                return kResultFalse;
            offsets[count] = sampleOffset;
            values[count] = value;
            index = count++;
            return kResultOk;
        }

        ParamID id = 0;
        int32 count = 0;
        int32 offsets[kPoints] = {};
        ParamValue values[kPoints] = {};
    };

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && (iidEqual(iid, IParameterChanges::iid) || iidEqual(iid, FUnknown::iid)))
        {
            *obj = this;
            return kResultOk;
        }
        if (obj)
            *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return m_count; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        // An index past the current count gives null even though a queue object exists there,
        // since that one may hold points of an earlier block.
        return index >= 0 && index < m_count ? &m_queues[index] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override
    {
        // One queue per parameter: a second edit of the same id in a block finds the queue the
        // first one took.
        for (int32 i = 0; i < m_count; ++i)
            if (m_queues[i].id == id)
            {
                index = i;
                return &m_queues[i];
            }
        if (m_count >= kParams)
            return nullptr;
        m_queues[m_count].id = id;
        // clear() resets only the number of queues, so a reused queue has to drop its old points
        // here.
        m_queues[m_count].count = 0;
        index = m_count;
        return &m_queues[m_count++];
    }
    void clear() { m_count = 0; }

private:
    Queue m_queues[kParams];
    int32 m_count = 0;
};

HarnessAudio::HarnessAudio(IComponent* component, IAudioProcessor* processor)
    : m_component(component), m_processor(processor), m_input(size_t(kCapacity) * 2),
      m_output(size_t(kCapacity) * 2), m_queue(kQueueSize), m_pointLog(kMaxPointLog),
      m_changes(std::make_unique<Changes>())
{
}

// Defined here because the unique_ptr needs the complete Changes type to delete it. The stop is
// needed because destroying a joinable std::thread ends the program.
HarnessAudio::~HarnessAudio()
{
    stop();
}

bool HarnessAudio::start(const TestSignal& signal, HarnessAudioObserver* observer, bool paced)
{
    // An unpaced thread that has finished its render still counts as running until stop() joins
    // it, so a new start needs a stop() first.
    if (running())
        return true;
    setSignal(signal);
    m_observer = observer;
    m_paced = paced;
    for (BusDirection direction : {kInput, kOutput})
        for (int32 i = 0; i < m_component->getBusCount(kAudio, direction); ++i)
            m_component->activateBus(kAudio, direction, i, true);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    // The order matters: setup has to be accepted while the component is still inactive, and a
    // refusal there skips setActive.
    if (m_processor->setupProcessing(setup) != kResultOk || m_component->setActive(true) != kResultOk)
        return false;
    // Set before setProcessing is tried, so that the stop() on refusal also deactivates the
    // component.
    m_active = true;
    if (m_processor->setProcessing(true) != kResultOk)
    {
        stop();
        return false;
    }
    // An earlier stop() leaves the flag true; the new thread would leave its loop at once without
    // this reset.
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
    return true;
}

// Undoes start in reverse. The join comes first so that no process call is under way when
// processing is switched off.
void HarnessAudio::stop()
{
    if (m_thread.joinable())
    {
        m_stop.store(true);
        m_thread.join();
    }
    if (m_active)
    {
        m_processor->setProcessing(false);
        m_component->setActive(false);
        m_active = false;
    }
}

void HarnessAudio::setSignal(const TestSignal& signal)
{
    m_frequency.store(signal.frequency);
    m_amplitude.store(signal.amplitude);
    m_kind.store(int(signal.kind));
}

bool HarnessAudio::send(ParamID id, double value)
{
    const uint32_t head = m_queueHead.load(std::memory_order_relaxed);
    const uint32_t tail = m_queueTail.load(std::memory_order_acquire);
    // The counters run freely and only their difference counts, which stays right when they wrap:
    // head 5 and tail 4294967294 give 7 waiting. The queue size divides 2^32, so the slot index
    // stays continuous there too.
    if (head - tail >= uint32_t(kQueueSize))
        return false;
    m_queue[head % kQueueSize] = {id, value};
    // The release store publishes the slot written just before it; the audio thread's acquire load
    // of the head then sees the complete entry.
    m_queueHead.store(head + 1, std::memory_order_release);
    return true;
}

void HarnessAudio::run()
{
    if (m_observer)
        m_observer->audioThreadStarted();
    // The block's buffers, channel pointers and process data, made once.
    float inL[kBlock];
    float inR[kBlock];
    float outL[kBlock];
    float outR[kBlock];
    float sideL[kBlock] = {};
    float sideR[kBlock] = {};
    float* inputs[2] = {inL, inR};
    float* sidechain[2] = {sideL, sideR};
    float* outputs[2] = {outL, outR};
    AudioBusBuffers inBuses[2];
    inBuses[0].numChannels = 2;
    inBuses[0].channelBuffers32 = inputs;
    // The second input (the sidechain) stays silent, in as many channels as it has (two at most).
    BusInfo side{};
    const bool hasSide = m_component->getBusInfo(kAudio, kInput, 1, side) == kResultOk;
    // A mono sidechain gives 1 channel and a missing one gives 0; two is the limit because only
    // two silent buffers exist.
    inBuses[1].numChannels = hasSide ? (side.channelCount < 2 ? side.channelCount : 2) : 0;
    inBuses[1].channelBuffers32 = sidechain;
    AudioBusBuffers outBus;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;
    const int32 inputCount = m_component->getBusCount(kAudio, kInput);
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    // Capped at the two entries of inBuses, however many input buses the component has.
    data.numInputs = inputCount < 2 ? inputCount : 2;
    data.numOutputs = 1;
    data.inputs = inBuses;
    data.outputs = &outBus;

    using Clock = std::chrono::steady_clock;
    // 256 frames at 48 kHz last 5,333,333 ns, with the fraction cut off.
    const auto blockTime = std::chrono::nanoseconds(int64_t(1e9 * kBlock / kRate));
    auto due = Clock::now();
    int64_t frame = 0;
    while (!m_stop.load(std::memory_order_relaxed))
    {
        // The signal is taken once per block, so a setSignal during the block shows from the next
        // one.
        TestSignal signal;
        signal.kind = TestSignal::Kind(m_kind.load(std::memory_order_relaxed));
        signal.frequency = m_frequency.load(std::memory_order_relaxed);
        signal.amplitude = m_amplitude.load(std::memory_order_relaxed);
        for (int i = 0; i < kBlock; ++i)
        {
            inL[i] = float(signal.sample(0, frame + i));
            inR[i] = float(signal.sample(1, frame + i));
        }
        // The edits queued since the last block, as points at its start.
        m_changes->clear();
        // The head is read once: edits sent while this loop drains the queue wait for the next
        // block.
        const uint32_t head = m_queueHead.load(std::memory_order_acquire);
        uint32_t tail = m_queueTail.load(std::memory_order_relaxed);
        for (; tail != head; ++tail)
        {
            const Queued& q = m_queue[tail % kQueueSize];
            int32 index = 0;
            // Since the points share offset 0, two edits of one parameter in a block end up as a
            // single point with the later value.
            if (IParamValueQueue* queue = m_changes->addParameterData(q.id, index))
                queue->addPoint(0, q.value, index);
            const int logged = m_pointCount.load(std::memory_order_relaxed);
            if (logged < kMaxPointLog)
            {
                m_pointLog[size_t(logged)] = {frame, q.id, q.value};
                // Stored after the entry is written, so points() never counts a half-written one.
                // Once the log is full, further edits are still played but no longer logged.
                m_pointCount.store(logged + 1, std::memory_order_release);
            }
        }
        // Gives the slots back to send() only after they have been read.
        m_queueTail.store(tail, std::memory_order_release);
        data.inputParameterChanges = m_changes.get();

        // A failed call is counted and the block is recorded all the same, so frame numbers keep
        // their place in the stream.
        if (m_processor->process(data) != kResultOk)
            m_failed.fetch_add(1, std::memory_order_relaxed);
        // The capacity is a whole number of blocks (4096), so a block never wraps inside the ring
        // and only its start needs the modulo.
        const size_t at = size_t(frame % kCapacity) * 2;
        for (int i = 0; i < kBlock; ++i)
        {
            m_input[at + size_t(i) * 2] = inL[i];
            m_input[at + size_t(i) * 2 + 1] = inR[i];
            m_output[at + size_t(i) * 2] = outL[i];
            m_output[at + size_t(i) * 2 + 1] = outR[i];
        }
        frame += kBlock;
        m_rendered.store(frame, std::memory_order_release);

        if (m_paced)
        {
            // The deadline advances by a fixed step instead of from the present time, so a late
            // wake-up is caught up and does not shift later blocks.
            due += blockTime;
            std::this_thread::sleep_until(due);
        }
        else if (frame + kBlock > kCapacity)
            break; // a reference render keeps every frame
    }
    if (m_observer)
        m_observer->audioThreadEnding();
}

bool HarnessAudio::read(const std::vector<float>& ring, int64_t from, int count, Stereo& out) const
{
    const int64_t rendered = framesRendered();
    // The oldest block is refused because the thread may be overwriting it. With 1,048,832 frames
    // rendered, the next block lands on frames 256 to 511, so the first readable frame is 512.
    if (from < 0 || count < 0 || from + count > rendered || from < rendered - kCapacity + kBlock)
        return false;
    out.left.resize(size_t(count));
    out.right.resize(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        // The wrap is taken per frame, as a requested range may cross the end of the ring.
        const size_t at = size_t((from + i) % kCapacity) * 2;
        out.left[size_t(i)] = ring[at];
        out.right[size_t(i)] = ring[at + 1];
    }
    return true;
}

std::vector<HarnessAudio::Point> HarnessAudio::points() const
{
    // Entries below the published count are not written again, so they can be copied while the
    // thread runs.
    const int count = m_pointCount.load(std::memory_order_acquire);
    return std::vector<Point>(m_pointLog.begin(), m_pointLog.begin() + count);
}

uint32_t HarnessAudio::latency() const
{
    return m_processor->getLatencySamples();
}

tresult PLUGIN_API HarnessHandler::performEdit(ParamID id, ParamValue valueNormalized)
{
    const tresult result = ComponentHandler::performEdit(id, valueNormalized);
    if (audio && audio->running())
        audio->send(id, valueNormalized);
    if (echo && controller)
    {
        ++echoed;
        // The echo happens inside the plug-in's own performEdit call, so the controller gets the
        // value back before that call returns.
        controller->setParamNormalized(id, valueNormalized);
    }
    return result;
}

tresult PLUGIN_API HarnessHandler::notifyProgramListChange(ProgramListID listId, int32 programIndex)
{
    const tresult result = ComponentHandler::notifyProgramListChange(listId, programIndex);
    ProgramHeard heard;
    if (controller)
    {
        const int32 count = controller->getParameterCount();
        for (int32 i = 0; i < count; ++i)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk &&
                (info.flags & ParameterInfo::kIsProgramChange))
            {
                // The first parameter with the flag wins; without one the value stays at -1.
                heard.value = controller->getParamNormalized(info.id);
                break;
            }
        }
        FUnknownPtr<IUnitInfo> units(controller);
        ProgramListInfo list{};
        if (units && units->getProgramListInfo(0, list) == kResultOk)
            for (int32 p = 0; p < list.programCount; ++p)
            {
                String128 name{};
                std::string text;
                // A name that cannot be read is kept as an empty string, so positions in names
                // still match program indices.
                if (units->getProgramName(list.id, p, name) == kResultOk)
                    for (int c = 0; c < 128 && name[c]; ++c)
                        text += char(name[c]);
                heard.names.push_back(text);
            }
    }
    // Added even without a controller, so the number of entries matches the number of
    // notifications.
    programsHeard.push_back(std::move(heard));
    return result;
}

} // namespace zek::test
