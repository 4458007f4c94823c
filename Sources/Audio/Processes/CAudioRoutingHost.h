// What a routing process uses of the process base it runs on: its main input port, the input layout found
// by the last rebuild, its output links, its parameter binding and the buffer merge. The engine's process
// base implements it for the routing processes it hosts; the routing logic itself (which channel goes
// where, and when) lives in the CAudioRoutingProcess subclasses.
// Threads: the routing process asks on the thread that runs the graph (its rebuild, update and process).
#pragma once

#include "CAudioModuleHost.h"
#include "CAudioParamStorage.h"

#include <cstdint>

namespace zek
{

class CAudioEnv;
class CString;

class CAudioRoutingHost : public CAudioBufferAllocator
{
public:
    // Main input port (port 0): channel count and the 16 channel slots.
    virtual int32_t inputCount() const noexcept = 0;
    virtual const CAudioPortChannel* inputChannels() const noexcept = 0;
    // The channel slots of the input port with that number and their count; null (count 0) when the process
    // has no such port, i.e. no link feeds it.
    virtual const CAudioPortChannel* portChannels(int32_t number, int32_t* count) const noexcept = 0;
    // Input sample rate and latency (samples) found by the last layout rebuild.
    virtual double inputSampleRate() const noexcept = 0;
    virtual int32_t inputLatency() const noexcept = 0;
    // Set while the update that the base runs follows a change of the input layout.
    virtual bool layoutChanged() const noexcept = 0;
    // Samples of the current process call.
    virtual int32_t blockLength() const noexcept = 0;
    // The process's parameter position: its channel group and element index.
    virtual int32_t groupIndex() const noexcept = 0;
    virtual int32_t elementIndex() const noexcept = 0;
    // The process definition (attributes); null when there is none.
    virtual CObject* definition() noexcept = 0;
    // The process's path name (empty when unnamed), for console lines.
    virtual const CString& processName() const noexcept = 0;

    // First and last step of every process call: gather the input buffers (running update when the layout
    // or a bound parameter changed), and drop the references held on them.
    virtual void preProcess() noexcept = 0;
    virtual void releaseBuffers() noexcept = 0;

    // Lays out every output link (setLayout: nothing changes when rate, count and descriptors are equal).
    virtual void layoutOutputs(double sampleRate, const CAudioChannelKey* descs, int32_t count) noexcept = 0;
    virtual int32_t outputLinkCount() const noexcept = 0;
    // Points every output link's buffer slot for the channel id at the buffer and sets the links' block
    // length; reference counts are the caller's business (see publishPassed / publishNew).
    virtual void installOutput(int32_t channelId, double* buffer) noexcept = 0;
    // Sets every output link's block length without installing anything.
    virtual void setOutputBlockLength() noexcept = 0;

    // A new buffer (one reference) of block length samples holding gain x the sum of the sources; null when
    // the pool is exhausted.
    virtual double* mixBuffers(double* const* sources, int32_t count, double gain) noexcept = 0;

    // Binds the definition's parameter allocation with that index (see the process base's allocParam).
    virtual void allocParam(int32_t index, const CAudioParamStorage** storage,
                            uint32_t* changeMask) noexcept = 0;

    // The instance's graph latency, which the wrapper reports to the host.
    virtual void setGraphLatency(int32_t samples) noexcept = 0;

protected:
    ~CAudioRoutingHost() = default;
};

// The base of the routing processes: graph nodes that move channel buffers by reference, with no modules.
// The process base calls these in place of its own operations of the same names.
class CAudioRoutingProcess
{
public:
    virtual ~CAudioRoutingProcess() = default;
    // Called while the graph is built; 0 on success.
    virtual int32_t init(CAudioRoutingHost& host) noexcept;
    virtual void reset(CAudioRoutingHost& host) noexcept;
    // Called by the base after a change of the input layout or of a bound parameter.
    virtual void update(CAudioRoutingHost& host) noexcept = 0;
    virtual void process(CAudioRoutingHost& host) noexcept = 0;
    virtual void allocParams(CAudioRoutingHost& host) noexcept;
    // For a process whose blocks, until its next update, only pass main input channels on: the number of
    // outputs, with sources pointed at their input channel indices. Each block then publishes output k as
    // publishPassed would with input channel sources[k] (none when that is not below the input count), in
    // order, publishes nothing else and releases the inputs; the base does that itself without calling
    // process. -1 for a process whose blocks do more.
    virtual int32_t passPlan(const int32_t** sources) const noexcept
    {
        (void)sources;
        return -1;
    }
    // Records the buffer the base passed on for output k (what publishPassed records).
    void notePassed(int32_t k, double* buffer) noexcept { m_outputs[k].buffer = buffer; }

    // The output layout of the last update.
    int32_t outputCount() const noexcept { return m_outputCount; }
    const CAudioChannelKey& outputDesc(int32_t k) const noexcept { return m_outputs[k].desc; }
    // The buffer last published for output k.
    const double* outputBuffer(int32_t k) const noexcept { return m_outputs[k].buffer; }

protected:
    // Publishing under a channel id. A passed-on buffer is one the process holds as an input (dropped by
    // releaseBuffers): every link gets a reference of its own. A new buffer carries one reference: the first
    // link takes it, the others get one each, and without links it is released at once.
    void publishPassed(CAudioRoutingHost& host, int32_t k, double* buffer) noexcept;
    void publishNew(CAudioRoutingHost& host, int32_t k, double* buffer) noexcept;
    // Lays out the links with the current output descriptors at the input sample rate.
    void layoutLinks(CAudioRoutingHost& host) noexcept;
    // A switch parameter as routing processes read it: the value at the process's position (0.0 without
    // values), rounded half away from zero; on when not 0.
    static bool readRoutingSwitch(const CAudioParamStorage* storage, int32_t group, int32_t element) noexcept;

    struct Output
    {
        CAudioChannelKey desc;
        double* buffer = nullptr;
    };
    Output m_outputs[kAudioMaxChannels];
    int32_t m_outputCount = 0;
};

} // namespace zek
