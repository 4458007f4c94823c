// Packets of the parameter interface and the per-client packet queue that carries them from the audio side
// to a user interface.
//
// A packet is one message: the bytes that a message writer detaches into a byte block. Its size is the
// block's capacity; packets up to 64 bytes live inline in their record. Handing a packet on moves it and
// leaves the source empty (size 0, no block), so a packet is never delivered twice.
//
// Large packets: a block above the pooled allocator's largest (kPoolMaxBlockSize) would be a system
// allocation wherever a message is written, the audio thread included. Such a packet is therefore padded
// with zero bytes to a reserve size, a power of two from 8 KB to 1 MB (receivers ignore the bytes after a
// message's last argument), and when it is cleared or its record freed its block goes to a process-wide
// reserve, from which the next message of that size is written. A sender that has sent messages of some
// size once (its warm-up) sends more of them without a system allocation. The reserve keeps a bounded
// number of blocks per size and is emptied when the last base connector goes; messages above 1 MB are
// sent unpooled.
//
// Queued packets are owned records (one pool block each, the bytes inline or in a second pool block): the
// queue moves record pointers only, so a packet is allocated once by its sender and freed once by whoever
// takes it.
#pragma once

#include "CBuffer.h"

#include <atomic>
#include <cstdint>

namespace zek
{

using CParamInterfacePacket = CBuffer<uint8_t>;

// Moves from's bytes into to (to's old bytes are released); from is left empty.
void movePacket(CParamInterfacePacket& to, CParamInterfacePacket& from) noexcept;
// Empties a packet (size 0), releasing a heap block (a block of a reserve size goes to the reserve).
void clearPacket(CParamInterfacePacket& packet) noexcept;

// Reserve sizes of large packets.
constexpr int32_t kMinReservedPacketBytes = 8192;
constexpr int32_t kMaxReservedPacketBytes = 1 << 20;
// Most bytes the reserve keeps of one size (and at least two blocks of each).
constexpr int32_t kReservedBytesPerSize = 4 << 20;
// The size a message of n bytes is sent with: its reserve size when n lies above kPoolMaxBlockSize and at
// most kMaxReservedPacketBytes, else n.
int32_t paddedPacketSize(int32_t n) noexcept;
// Makes packet (emptied first) hold a block of exactly `bytes` bytes, which must be a reserve size: from
// the reserve when it has one, else newly allocated. The bytes are not cleared. False when memory is short
// or bytes is not a reserve size; the packet is then empty.
bool takeReservedBlock(CParamInterfacePacket& packet, int32_t bytes) noexcept;
// The base connectors keep the reserve: it is emptied (its blocks freed) when the last one is destroyed.
void retainPacketReserve() noexcept;
void releasePacketReserve() noexcept;
// Off the audio thread (an editor's registration, its taking of packets): tops up the record blocks kept
// aside for the audio thread's sends, which take one when the pool's shared lists hold none.
void topUpSpareRecords() noexcept;
// Blocks held by the reserve now, for tests.
int32_t reservedPacketBlocks() noexcept;

// A new record holding the packet's bytes (the packet is left empty); null, with the packet unchanged, when
// the pool has no memory. Without mayRefill (the audio thread) the record comes from the pool's free blocks
// (poolTryAlloc) or the spare records (topUpSpareRecords) only, and null also means that none was free.
CParamInterfacePacket* newPacketRecord(CParamInterfacePacket& packet, bool mayRefill = true) noexcept;
// A new record holding a copy of the packet's bytes; null when the pool has no memory. Without mayRefill
// as newPacketRecord, and only an inline packet is copied (null for a larger one).
CParamInterfacePacket* copyPacketRecord(const CParamInterfacePacket& packet, bool mayRefill = true) noexcept;
// Frees a record and its bytes; null is ignored.
void freePacketRecord(CParamInterfacePacket* record) noexcept;

// The queue of one client: packet records in arrival order, at most kMaxPackets of them. One side appends
// (push, noteDropped) and one side takes (pop, takeDropped); each side is serialised by a lock of its owner,
// and the two sides never wait for each other: a sender on the audio thread is never held up by a user
// interface taking its messages. Storage grows in segments from the pooled allocator and an emptied segment
// is kept for reuse, so a queue that has carried its working backlog once appends and takes without
// allocating; both are O(1).
class CParamInterfacePacketQueue
{
public:
    // A user interface whose timer stalls (a hidden editor, a busy host) must not grow the host's memory
    // without bound: beyond this backlog new packets are dropped and counted.
    static constexpr int32_t kMaxPackets = 65536;
    // Record pointers per segment: a segment with its link fills one 2 KB pool block.
    static constexpr int32_t kSegmentSlots = 255;

    CParamInterfacePacketQueue() noexcept = default;
    // Frees the queued records and the segments.
    ~CParamInterfacePacketQueue();
    CParamInterfacePacketQueue(const CParamInterfacePacketQueue&) = delete;
    CParamInterfacePacketQueue& operator=(const CParamInterfacePacketQueue&) = delete;

    // Sets up the first segment; must succeed before either side uses the queue. False when memory is short.
    bool prepare() noexcept;

    // --- the appending side
    // Appends a record and takes ownership. False when the queue is full, unprepared or no segment could be
    // had: the record stays the caller's and the drop is counted. Without mayRefill (the audio thread) a new
    // segment comes only from the spare or the pool's free blocks; when neither has one the push fails
    // without counting a drop, for the caller to try again later.
    bool push(CParamInterfacePacket* record, bool mayRefill = true) noexcept;
    // Whether the next push needs a new segment from the pool: room for a record, but neither a free slot nor
    // the spare segment. With the appending side excluded, a false answer holds until that side pushes.
    bool pushNeedsSegment() const noexcept;
    void noteDropped() noexcept { m_dropped.fetch_add(1, std::memory_order_relaxed); }

    // --- the taking side
    // The oldest record, now the caller's; null when the queue is empty.
    CParamInterfacePacket* pop() noexcept;
    // Packets refused since the last call.
    uint32_t takeDropped() noexcept { return m_dropped.exchange(0, std::memory_order_relaxed); }

    // --- either side
    int32_t count() const noexcept;
    uint32_t dropped() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    // With both sides excluded: frees every queued record (the dropped count stays).
    void clear() noexcept;

private:
    struct Segment
    {
        std::atomic<Segment*> next;
        CParamInterfacePacket* slots[kSegmentSlots];
    };

    static Segment* newSegment(bool mayRefill) noexcept;
    void recycle(Segment* segment) noexcept;

    // The two sides' fields lie a cache line apart, so that appending and taking do not contend for one
    // line. (Padding rather than alignment: queues live in pool blocks, which are 16-byte aligned.)
    // Appending side.
    Segment* m_tail = nullptr;
    int32_t m_tailIndex = 0;
    std::atomic<uint64_t> m_pushed{0};
    [[maybe_unused]] char m_padAppend[64] = {};
    // Taking side.
    Segment* m_head = nullptr;
    int32_t m_headIndex = 0;
    std::atomic<uint64_t> m_popped{0};
    [[maybe_unused]] char m_padTake[64] = {};
    // Shared.
    std::atomic<Segment*> m_spare{nullptr};
    std::atomic<uint32_t> m_dropped{0};
};

} // namespace zek
