// Test stand-ins for the engine's process graph, under the engine's names and with only what the modules
// and routing processes rely on: channel environments, the instance's audio environment, the buffer merge,
// and the process base with its ports, links, parameter binding, preProcess and releaseBuffers.
//
// Not modelled: per-link delay compensation (links are taken as aligned), merging of several links with
// the same channel id (a later duplicate is ignored and counted), smooth-update crossfades.
#pragma once

#include "CAudioBufferPool.h"
#include "CAudioParamStorage.h"
#include "CAudioRoutingHost.h"
#include "CString.h"

#include <memory>
#include <vector>

namespace zek
{

class CAudioVizCollector;
class CObject;

// The instance's audio environment: the graph latency, the current time (seconds; the tests set it) and the
// visualisation frame rate.
class CAudioEnv
{
public:
    int32_t latency = 0;
    double time = 0.0;
    double vizFrameRate = 30.0;
};

// One link's channel environment, written by the producer and read by the consumer.
class CAudioChannelEnv
{
public:
    // Changes nothing when rate, count and every descriptor are equal; otherwise bumps the consumer's
    // configuration counter and stores them.
    void setLayout(const CAudioChannelKey* descs, int32_t count, double rate) noexcept;

    uint32_t* configCounter = nullptr;
    double sampleRate = 0.0;
    int32_t count = 0;
    bool laidOut = false;
    CAudioChannelKey descs[kAudioMaxChannels];
    double* buffers[kAudioMaxChannels] = {}; // by channel id
    int32_t blockLength = 0;
};

// The merge helper: sums up to three pending sources lazily; a fourth folds them into one temporary (the
// previous temporary released), so any number of channels needs at most two buffers beyond the inputs.
class CAudioMixAccumulator
{
public:
    CAudioMixAccumulator(CAudioBufferPool* pool, int32_t samples) noexcept : m_pool(pool), m_samples(samples)
    {
    }
    ~CAudioMixAccumulator() { releaseTemporary(); }

    // False when the pool is exhausted.
    bool add(double* source) noexcept;
    // A new buffer (one reference) of gain x the sum; the temporary is released. Null without sources or
    // memory.
    double* finish(double gain) noexcept;
    int32_t temporariesMade() const noexcept { return m_temporaries; }

private:
    void releaseTemporary() noexcept;

    CAudioBufferPool* m_pool;
    int32_t m_samples;
    double* m_pending[3] = {};
    int32_t m_count = 0;
    bool m_ownsFirst = false;
    int32_t m_temporaries = 0;
};

class CAudioProcessBase : public CAudioRoutingHost
{
public:
    CAudioProcessBase(CAudioBufferPool* pool, const char* name = "") noexcept;
    virtual ~CAudioProcessBase();
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    // --- graph operations
    virtual int32_t init() noexcept { return 0; }
    virtual void reset() noexcept {}
    virtual void update() noexcept {}
    virtual void process() noexcept {}
    virtual void allocParams() noexcept {}

    // --- building (main thread, before the first block)
    // A link from this process to `consumer`'s input port `port` (0 or 1).
    void linkTo(CAudioProcessBase& consumer, int32_t port = 0);
    // The storage bound when the process asks for allocation `index` (missing: the empty storage).
    void defineParam(int32_t index, const CAudioParamStorage* storage)
    {
        m_paramDefs.push_back({index, storage});
    }
    // A parameter change as the collector applies it: the allocation's change mask gets `groupMask` and the
    // process's update flag is raised.
    virtual void changeParam(int32_t index, uint32_t groupMask = ~0u) noexcept;

    // --- CAudioRoutingHost
    int32_t inputCount() const noexcept override { return m_ports[0].count; }
    const CAudioPortChannel* inputChannels() const noexcept override { return m_ports[0].channels; }
    const CAudioPortChannel* portChannels(int32_t number, int32_t* count) const noexcept override;
    double inputSampleRate() const noexcept override { return m_inputRate; }
    int32_t inputLatency() const noexcept override { return m_inputLatency; }
    bool layoutChanged() const noexcept override { return m_layoutChanged; }
    int32_t blockLength() const noexcept override { return m_blockLength; }
    CAudioBufferPool* bufferPool() noexcept override { return m_pool; }
    int32_t groupIndex() const noexcept override { return group; }
    int32_t elementIndex() const noexcept override { return element; }
    CObject* definition() noexcept override { return def; }
    const CString& processName() const noexcept override { return name; }
    void preProcess() noexcept override;
    void releaseBuffers() noexcept override;
    void layoutOutputs(double sampleRate, const CAudioChannelKey* descs, int32_t count) noexcept override;
    int32_t outputLinkCount() const noexcept override { return int32_t(m_outLinks.size()); }
    void installOutput(int32_t channelId, double* buffer) noexcept override;
    void setOutputBlockLength() noexcept override;
    double* mixBuffers(double* const* sources, int32_t count, double gain) noexcept override;
    void allocParam(int32_t index, const CAudioParamStorage** storage,
                    uint32_t* changeMask) noexcept override;
    void setGraphLatency(int32_t samples) noexcept override;

    // --- inspection
    struct Port
    {
        int32_t number = 0;
        int32_t count = 0;
        CAudioPortChannel channels[kAudioMaxChannels];
        CAudioChannelEnv* source[kAudioMaxChannels] = {};
    };
    const Port& port(int32_t number) const noexcept { return m_ports[number]; }
    int32_t outputCount() const noexcept { return m_outCount; }
    const CAudioChannelKey& outputDesc(int32_t k) const noexcept { return m_outDescs[k]; }
    double outputSampleRate() const noexcept { return m_outRate; }
    CAudioChannelEnv& outputLink(int32_t k) noexcept { return *m_outLinks[size_t(k)]; }
    // Installs over a buffer the consumer never released (a leak), and channels ignored as duplicates.
    int64_t overwrites() const noexcept { return m_overwrites; }
    int64_t duplicateChannels() const noexcept { return m_duplicates; }
    int32_t updateCount() const noexcept { return m_updates; }
    int32_t lastMixTemporaries() const noexcept { return m_lastMixTemporaries; }

    CString name;
    CObject* def = nullptr;
    CAudioEnv* audioEnv = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    int32_t group = 0;
    int32_t element = 0;
    // Set by the graph runner for processes without inputs.
    int32_t rootBlockLength = 0;

protected:
    void rebuildInputLayout() noexcept;
    void runUpdate() noexcept;

    CAudioBufferPool* m_pool;
    Port m_ports[2];
    struct InLink
    {
        CAudioChannelEnv* env;
        int32_t port;
    };
    std::vector<InLink> m_inLinks;
    std::vector<std::unique_ptr<CAudioChannelEnv>> m_outLinks;
    struct ParamDef
    {
        int32_t index;
        const CAudioParamStorage* storage;
    };
    std::vector<ParamDef> m_paramDefs;
    struct MaskBinding
    {
        int32_t index;
        uint32_t* mask;
    };
    std::vector<MaskBinding> m_masks;

    uint32_t m_configCounter = 0;
    uint32_t m_seenConfig = ~0u;
    double m_inputRate = 1.0;
    int32_t m_inputLatency = 0;
    bool m_layoutChanged = false;
    bool m_forceUpdate = false;
    bool m_updateFlag = false;
    int32_t m_blockLength = 0;
    double m_outRate = 44100.0;
    CAudioChannelKey m_outDescs[kAudioMaxChannels];
    int32_t m_outCount = 0;
    int64_t m_overwrites = 0;
    int64_t m_duplicates = 0;
    int32_t m_updates = 0;
    int32_t m_lastMixTemporaries = 0;
};

// A routing process on the stand-in base.
template<class T>
class CHarnessRouting : public CAudioProcessBase
{
public:
    using CAudioProcessBase::CAudioProcessBase;
    int32_t init() noexcept override { return routing.init(*this); }
    void reset() noexcept override { routing.reset(*this); }
    void update() noexcept override { routing.update(*this); }
    void process() noexcept override { routing.process(*this); }
    void allocParams() noexcept override { routing.allocParams(*this); }

    T routing;
};

} // namespace zek
