// A routing process (mono, dual mono, node, output, sidechain ...) hosted on the engine's process base.
//
// The routing processes move channel buffers by reference and see the node through CAudioRoutingHost; this
// base implements that interface over the engine: a mirror of the channels of ports 0 and 1 (id, group,
// latency and the block's buffer; room for the channels the set-up allows, CAudioPortMirror), the output
// layout, publishing into every output link, the buffer merge and the parameter binding. Threads: as the
// process base's: built and bound on the thread that builds the graph, rebuilt, updated and run on the thread
// that runs it (the audio thread while the host processes).
#pragma once

#include "CAudioPortMirror.h"
#include "CAudioProcessBase.h"
#include "CAudioRoutingHost.h"

namespace zek
{

class CAudioRoutingNodeBase : public CAudioProcessBase, public CAudioRoutingHost
{
public:
    explicit CAudioRoutingNodeBase(CAudioRoutingProcess& routing) noexcept : m_routing(routing) {}

    // --- process slots, forwarded to the routing process
    CErrorRecord* init() noexcept override;
    void reset() noexcept override;
    void update() noexcept override;
    // Skips a block nobody reads; in a steady block (nothing pending) of a process with a pass plan, moves
    // the planned buffers itself; otherwise runs the process.
    void process() noexcept override;
    void allocParams() noexcept override { m_routing.allocParams(*this); }
    // The mirror's slots for `channels` input channels on each port.
    void reserveForChannels(int32_t channels) noexcept override;
    // A process with a pass plan and nothing to gather: the plan's moves, resolved to the links' slots.
    bool describeAlias(CAudioSchedule& schedule) noexcept override;

    // --- CAudioRoutingHost
    int32_t inputCount() const noexcept override { return m_counts[0]; }
    const CAudioPortChannel* inputChannels() const noexcept override { return m_channels.slots(0); }
    const CAudioPortChannel* portChannels(int32_t number, int32_t* count) const noexcept override;
    double inputSampleRate() const noexcept override { return CAudioProcessBase::inputSampleRate(); }
    int32_t inputLatency() const noexcept override { return CAudioProcessBase::inputLatency(); }
    bool layoutChanged() const noexcept override { return inputChanged(); }
    int32_t blockLength() const noexcept override { return int32_t(CAudioProcessBase::blockLength()); }
    double* allocateBuffer(int32_t samples) noexcept override { return moduleBuffer(samples); }
    double* reserveBuffer(int32_t samples) noexcept override { return moduleReserveBuffer(samples); }
    int32_t groupIndex() const noexcept override { return group(); }
    int32_t elementIndex() const noexcept override { return element(); }
    CObject* definition() noexcept override;
    const CString& processName() const noexcept override;
    void preProcess() noexcept override;
    void releaseBuffers() noexcept override;
    void layoutOutputs(double sampleRate, const CAudioChannelKey* descs, int32_t count) noexcept override;
    int32_t outputLinkCount() const noexcept override { return CAudioProcessBase::outputLinkCount(); }
    void installOutput(int32_t channelId, double* buffer) noexcept override;
    void setOutputBlockLength() noexcept override;
    double* mixBuffers(double* const* sources, int32_t count, double gain) noexcept override;
    void allocParam(int32_t index, const CAudioParamStorage** storage,
                    uint32_t* changeMask) noexcept override;
    void setGraphLatency(int32_t samples) noexcept override;

    CAudioRoutingProcess& routing() noexcept { return m_routing; }
    // Channels the mirror has room for on each port.
    int32_t mirrorRoom() const noexcept { return m_channels.room(); }

private:
    void mirrorLayout() noexcept;

    CAudioRoutingProcess& m_routing;
    // The mirrored ports: 0 (main) and 1 (side input); a port that no link feeds has no mirror.
    static constexpr int32_t kMirroredPorts = CAudioPortMirror::kPorts;
    CAudioPortMirror m_channels;
    int32_t m_counts[kMirroredPorts] = {};
    bool m_linked[kMirroredPorts] = {};
    // The ports the mirror was taken from (ports go only in a reconfiguration, which mirrors again).
    CAudioProcessPort* m_mirroredPorts[kMirroredPorts] = {};
};

// The engine node of routing process T.
template<class T>
class CAudioRoutingNode : public CAudioRoutingNodeBase
{
public:
    CAudioRoutingNode() noexcept : CAudioRoutingNodeBase(m_process) {}
    T& routingProcess() noexcept { return m_process; }

private:
    T m_process;
};

} // namespace zek
