// The host points of the exported parameters on their way to the stage that acts on them. A host places a
// point at frame f of a block and hears the output after the latency the plug-in reports; a stage that sits
// after part of that latency would be heard early if it took the change at f. So each exported parameter's
// points wait for the latency that lies before the output of its stage (the wrapper asks the graph, see
// CAudioProcessBase::paramStageLatency) and apply at frame f + that latency of the instance's running
// count: every control is then heard at f + the reported latency, whatever stage it acts in.
//
// Where a point is placed (the wrapper decides, CAudioWrapper::takeHostPoints):
// - No stage has to hear a change earlier than its point allows: the wait is the latency before the stage's
//   output, never more than the reported latency and never negative, so every stage can be placed.
// - A switch that relinks the graph (the routing switches, the bypass states of a chain) is heard at the
//   graph's end at once, since the graph re-plans its compensation around the new path: it waits the whole
//   reported latency.
// - A control whose stage depends on the path (the polarity, taken by the phase rotation while that runs)
//   waits for the stage of the graph that runs when its point arrives.
// - The first block's points at offset 0 after processing starts are the values the instance starts from:
//   nothing the host played lies in the stages yet, and they apply at once, as they always did.
// - Points that wait when processing stops (or starts again) apply at once, before the idle pass.
//
// Life cycle: reserve (main thread, at the wrapper's init) makes one ring per exported parameter; the audio
// thread pushes, pops and clears; nothing allocates after reserve. A ring keeps kCapacity points; a point
// that repeats the last one waiting is dropped (applying it would change nothing), and a point that finds
// its ring full takes the place of the last one waiting (it applies at that one's frame: only a host that
// sends more than kCapacity changed values of one parameter within the latency loses frame accuracy). Points
// due at one frame apply in the order they came, whatever their parameters.
//
// Threads: the audio thread only, after reserve. Failure: reserve returns false when memory runs out.
#pragma once

#include "CArray.h"

#include <cstdint>

namespace zek
{

class CAudioWrapperPointDelay
{
public:
    static constexpr int32_t kCapacity = 256;
    static constexpr int64_t kNone = INT64_MAX;

    // One ring per parameter of count, all empty. False when memory runs out.
    bool reserve(int32_t count) noexcept;
    int32_t parameterCount() const noexcept { return m_count; }

    // Queues value for parameter index at the running frame due (not before the last one queued for it);
    // offset is the point's offset in its own block, handed back when it applies. False for an index out of
    // range or a point dropped as a repeat.
    bool push(int32_t index, int64_t due, double value, int32_t offset) noexcept;
    // Whether points of index wait.
    bool waiting(int32_t index) const noexcept
    {
        return index >= 0 && index < m_count && m_rings[index].count > 0;
    }
    // The last value waiting for index (only while waiting(index)).
    double lastWaiting(int32_t index) const noexcept;
    // The earliest frame a point waits for, kNone when none waits.
    int64_t nextDue() const noexcept { return m_nextDue; }
    // Takes the earliest point due at or before frame now (among equals the first queued): true with its
    // index, value and offset.
    bool popDue(int64_t now, int32_t* index, double* value, int32_t* offset) noexcept;
    // Takes the earliest point whatever its frame (a flush).
    bool popAny(int32_t* index, double* value, int32_t* offset) noexcept
    {
        return popDue(kNone, index, value, offset);
    }
    void clear() noexcept;

private:
    struct Point
    {
        int64_t due;
        uint64_t order; // arrival order, for points due at one frame
        double value;
        int32_t offset;
    };
    struct Ring
    {
        int32_t head = 0;
        int32_t count = 0;
    };
    Point& at(int32_t index, int32_t k) noexcept
    {
        return m_points[index * kCapacity + (m_rings[index].head + k) % kCapacity];
    }
    const Point& at(int32_t index, int32_t k) const noexcept
    {
        return m_points[index * kCapacity + (m_rings[index].head + k) % kCapacity];
    }
    void findNextDue() noexcept;

    CArray<Point> m_points;
    CArray<Ring> m_rings;
    int32_t m_count = 0;
    int64_t m_nextDue = kNone;
    uint64_t m_order = 0;
};

} // namespace zek
