// A process stack: its definition's processing run several times in series, separately for each channel
// group of its input, with the depth of the series set per group by the parameter that "stack-param" names
// (depth 1 without one).
//
// Per group the stack keeps columns (one for the whole group, or one per channel with "is-channel-stack")
// and levels; each column is a chain of one instance per level (level L instantiated with element L, plus
// the definition's "stack-index-shift"), and the last level's instances deliver to the stack's output
// links as its delegates. Groups follow the channels on port 0, columns the channels of each group, levels
// the depth parameter. Each block the stack hands its input buffers (by reference) to the level-0
// instances and runs every instance in order. An instance that could not be made is logged and left out:
// its column runs without it, and it is never tried again.
//
// What is made where: init (main thread) binds the depth parameter and reserves the working lists (group
// list, sequence, feeds). A group record, a level record or an instance is made by the update the first
// time a configuration needs it; the configuration at the start of processing is made on the main thread,
// by the idle block that starts it. Every record and instance then lives as long as the stack and is
// destroyed only by the stack's destructor. When a group, a column or a level goes away inside the update
// trigger, its instances are unlinked and parked (no links, no input environments, not run); when it comes
// back the same instances are linked again and reset, so that they sound as newly made ones would (a
// returning delay or filter plays out nothing it held when it left). So
// once a configuration has been seen, channel and depth changes on the audio thread only link and unlink
// existing instances (pool records of environments and links); only a configuration never seen before
// instantiates on the thread that runs the graph, correctly but not free of the system. A set-up designs the
// parked instances' filters and has their delay lines take their blocks, as it does the active ones', so that
// one coming back after a rate change takes no memory either.
#pragma once

#include "CArray.h"
#include "CAudioProcessBase.h"

#include <cstdint>

namespace zek
{

class CAudioParamStorage;

// The channels a group has on one input port of the stack.
struct CAudioProcessStackPort
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t portId = 0;
    CAudioProcessPort* port = nullptr;
    uint32_t channels[16] = {};
    uint32_t count = 0;
    uint8_t seen = 0;
};

// One instance of the stack's definition; level-0 instances hold one input environment per port item of
// their group (null while that port carries none of the group's channels).
struct CAudioProcessStackInstance
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CArray<CAudioChannelEnv*> envs;
    CAudioProcessBase* process = nullptr;
    uint8_t parked = 0; // unlinked since it last ran in the chain
};

// Every instance made for one level: the first columnCount of its group are its columns while the level is
// active, the rest are parked.
struct CAudioProcessStackLevel
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CArray<CAudioProcessStackInstance*> columns;
};

struct CAudioProcessStackGroup
{
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t group = 0;
    CArray<CAudioProcessStackPort*> ports;
    int32_t columnOfChannel[16] = {};
    uint32_t channelRefs = 0;
    uint32_t refsPerChannel[16] = {};
    uint32_t channelOfColumn[16] = {};
    uint32_t columnCount = 0;
    CArray<CAudioProcessStackLevel*> levels; // every level made so far; the first depth ones are active
    int32_t depth = 0;
    uint8_t active = 0; // port 0 carries channels of the group
};

class CAudioProcessStack : public CAudioProcessBase
{
public:
    // A depth parameter beyond any sensible chain would make the audio thread build instances without end.
    static constexpr int32_t kMaxDepth = 256;

    CAudioProcessStack() noexcept;
    ~CAudioProcessStack() override;

    CErrorRecord* init() noexcept override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    int32_t children(CAudioProcessBase* const** list) const noexcept override
    {
        *list = m_sequence.data();
        return sequenceCount();
    }
    // Without a depth parameter every instance is a level-0 one of its own group or column, and the groups
    // and columns share the stack's channels out: what the instances delay and hold at once is what one of
    // them would with all the channels (each count grows with the channels). With one, every instance's.
    int32_t compensationLinesAtMost(int32_t channels) const noexcept override;
    int32_t blockBuffersAtMost(int32_t channels) const noexcept override;
    int32_t blockBuffersHeld(int32_t channels) const noexcept override;
    // Its share: the feeds of the first level from its input.
    void processHead() noexcept override;
    // The feeds as moves of the buffers their input slots hold (a slot without one feeds nothing), and the
    // input releases; none while the node gathers.
    bool describeAlias(CAudioSchedule& schedule) noexcept override;
    void connectLinks() noexcept override;
    // For every instance made, parked ones too: one that comes back in a block (its group's channels back,
    // a level deeper) finds its filters designed and its delay lines holding their blocks for the rate set
    // up while it was out.
    void designAhead(double rate) noexcept override;
    void keepRingLines(double rate) noexcept override;

    // --- inspection
    int groupCount() const noexcept { return m_groups.count(); }
    const CAudioProcessStackGroup* groupAt(int i) const noexcept { return m_groups[i]; }
    // Level L's instance of column c in group record g (null when it could not be made).
    CAudioProcessBase* instanceAt(int g, int level, int column) const noexcept;
    int levelCount(int g) const noexcept { return m_groups[g]->depth; }
    // Level records made for group record g, active and parked.
    int builtLevelCount(int g) const noexcept { return m_groups[g]->levels.count(); }
    int sequenceCount() const noexcept { return m_sequence.count() > 0 ? m_sequence.count() - 1 : 0; }
    CAudioProcessBase* sequenceAt(int i) const noexcept { return m_sequence[i]; }

private:
    struct Feed
    {
        CAudioChannelEnv* env;
        CAudioChannelDesc* const* channel;
    };

    bool isChannelStack() const noexcept;
    // Calls call(process) for the process of every instance made, active or parked.
    template<class Call>
    void forEachInstance(Call&& call) const noexcept;
    void syncStackGroups() noexcept;
    CAudioProcessStackGroup* groupRecord(uint32_t group) noexcept;
    void parkGroup(CAudioProcessStackGroup* group) noexcept;
    void syncGroupPorts(CAudioProcessStackGroup* group) noexcept;
    void syncGroupPort(CAudioProcessStackGroup* group, CAudioProcessPort* port) noexcept;
    void addStackColumn(CAudioProcessStackGroup* group, uint32_t channel) noexcept;
    void removeStackColumn(CAudioProcessStackGroup* group, uint32_t channel) noexcept;
    void setStackDepth(CAudioProcessStackGroup* group) noexcept;
    int32_t wantedDepth(uint32_t group) const noexcept;
    CAudioProcessStackInstance* newInstance(uint32_t group, int32_t level) noexcept;
    CAudioProcessStackInstance* cellAt(CAudioProcessStackGroup* group, int32_t level,
                                       uint32_t column) noexcept;
    CAudioProcessStackInstance* makeCell(CAudioProcessStackGroup* group, int32_t level,
                                         uint32_t column) noexcept;
    void linkCell(CAudioProcessStackGroup* group, int32_t level, uint32_t column) noexcept;
    void unlinkCell(CAudioProcessStackGroup* group, int32_t level, uint32_t column) noexcept;
    void openLevel0Envs(CAudioProcessStackGroup* group, CAudioProcessStackInstance* instance) noexcept;
    void closeLevel0Envs(CAudioProcessStackInstance* instance) noexcept;
    void setLastLevelDelegates(CAudioProcessStackGroup* group, bool delegate) noexcept;
    void buildStackFeeds() noexcept;

    const CAudioParamStorage* m_depthValues = nullptr;
    uint32_t m_depthMask = 0;
    uint8_t m_hasDepthParam = 0;
    CArray<CAudioProcessStackGroup*> m_groups;   // the active records, by group
    CAudioProcessStackGroup* m_records[32] = {}; // every record made, owned, by group
    CArray<CAudioProcessBase*> m_sequence;       // null-terminated
    CArray<Feed> m_feeds;                        // ended by a null environment
};

} // namespace zek
