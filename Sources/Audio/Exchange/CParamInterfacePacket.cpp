#include "CParamInterfacePacket.h"

#include "CMemPool.h"
#include "CSpinLock.h"

#include <cstring>
#include <new>

namespace zek
{

// --- the reserve of large blocks

namespace
{

constexpr int kReserveSizes = 8; // 8 KB .. 1 MB
static_assert(kMinReservedPacketBytes << (kReserveSizes - 1) == kMaxReservedPacketBytes);
static_assert(kMinReservedPacketBytes > int32_t(kPoolMaxBlockSize));

// A kept block holds the packet object that owned it at its start and the reserve's link behind that, so
// keeping a block allocates nothing.
struct KeptBlock
{
    CParamInterfacePacket owner;
    KeptBlock* next;
};
static_assert(sizeof(KeptBlock) <= size_t(kMinReservedPacketBytes));

// A short spin lock per size: blocks may go back to the system at any time once taken, so a lock-free
// stack could read the link of a freed block.
struct ReserveSize
{
    CSpinLock lock;
    KeptBlock* head = nullptr;
    std::atomic<int32_t> count{0};
};

ReserveSize g_reserve[kReserveSizes];
std::atomic<int32_t> g_reserveUsers{0};

// Record blocks kept aside for the audio thread's sends, for when the pool's shared lists hold none (free
// blocks of the class may all sit in other threads' caches): topped up off the audio thread, taken without a
// lock. Pool blocks never go back to the system while the pools live, so a lock-free stack holds them.
CPoolFreeList g_spareRecords;
std::atomic<int32_t> g_spareRecordCount{0};
constexpr int32_t kSpareRecords = 64;

// The reserve slot of a block size, or -1.
int reserveIndex(int32_t bytes) noexcept
{
    for (int i = 0; i < kReserveSizes; ++i)
        if (bytes == kMinReservedPacketBytes << i)
            return i;
    return -1;
}

int32_t maxBlocks(int index) noexcept
{
    const int32_t n = kReservedBytesPerSize / (kMinReservedPacketBytes << index);
    return n < 2 ? 2 : n;
}

// Takes the block out of a packet whose capacity is a reserve size and keeps it; false (packet untouched)
// when it is not one or that size is full.
bool keepBlock(CParamInterfacePacket& packet) noexcept
{
    // Without a connector nobody sends: a block kept then would only wait for the process to end.
    if (packet.isInline() || g_reserveUsers.load(std::memory_order_acquire) == 0)
        return false;
    const int index = reserveIndex(packet.capacity());
    if (index < 0)
        return false;
    ReserveSize& size = g_reserve[index];
    if (size.count.fetch_add(1, std::memory_order_acq_rel) >= maxBlocks(index))
    {
        size.count.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    // The packet object moves into its own block, which it owns from then on, until the block is taken.
    auto* kept = static_cast<KeptBlock*>(static_cast<void*>(packet.data()));
    new (&kept->owner) CParamInterfacePacket(static_cast<CParamInterfacePacket&&>(packet));
    packet.setCapacity(0);
    CSpinLocker locker(size.lock);
    kept->next = size.head;
    size.head = kept;
    return true;
}

bool takeKeptBlock(CParamInterfacePacket& packet, int index) noexcept
{
    ReserveSize& size = g_reserve[index];
    KeptBlock* kept = nullptr;
    {
        CSpinLocker locker(size.lock);
        kept = size.head;
        if (!kept)
            return false;
        size.head = kept->next;
    }
    size.count.fetch_sub(1, std::memory_order_acq_rel);
    packet = static_cast<CParamInterfacePacket&&>(kept->owner);
    // Moved from, the object inside the block is inline and frees nothing; the block is the packet's now.
    kept->owner.~CParamInterfacePacket();
    return true;
}

void emptySpareRecords() noexcept
{
    while (void* block = g_spareRecords.pop())
    {
        g_spareRecordCount.fetch_sub(1, std::memory_order_relaxed);
        poolFree(block);
    }
}

void emptyReserve() noexcept
{
    for (int i = 0; i < kReserveSizes; ++i)
        for (;;)
        {
            // Each block goes back to the system with its packet.
            CParamInterfacePacket packet;
            if (!takeKeptBlock(packet, i))
                break;
        }
}

} // namespace

int32_t paddedPacketSize(int32_t n) noexcept
{
    if (n <= int32_t(kPoolMaxBlockSize) || n > kMaxReservedPacketBytes)
        return n;
    int32_t size = kMinReservedPacketBytes;
    while (size < n)
        size <<= 1;
    return size;
}

bool takeReservedBlock(CParamInterfacePacket& packet, int32_t bytes) noexcept
{
    clearPacket(packet);
    const int index = reserveIndex(bytes);
    if (index < 0)
        return false;
    if (takeKeptBlock(packet, index))
        return true;
    if (!packet.setCapacity(bytes))
    {
        packet.setCapacity(0);
        return false;
    }
    return true;
}

void retainPacketReserve() noexcept
{
    // The spare records are reserved in the pool beside the clients' records, so that taking them aside
    // leaves the clients' reservations free.
    if (g_reserveUsers.fetch_add(1, std::memory_order_acq_rel) == 0)
        (void)poolReserve(sizeof(CParamInterfacePacket), uint64_t(kSpareRecords));
}

void releasePacketReserve() noexcept
{
    if (g_reserveUsers.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        emptyReserve();
        emptySpareRecords();
        poolRelease(sizeof(CParamInterfacePacket), uint64_t(kSpareRecords));
    }
}

void topUpSpareRecords() noexcept
{
    while (g_spareRecordCount.load(std::memory_order_relaxed) < kSpareRecords)
    {
        void* block = poolAlloc(sizeof(CParamInterfacePacket));
        if (!block)
            return;
        g_spareRecordCount.fetch_add(1, std::memory_order_relaxed);
        g_spareRecords.push(block);
    }
}

int32_t reservedPacketBlocks() noexcept
{
    int32_t n = 0;
    for (const ReserveSize& size : g_reserve)
        n += size.count.load(std::memory_order_acquire);
    return n;
}

// --- packets

void movePacket(CParamInterfacePacket& to, CParamInterfacePacket& from) noexcept
{
    clearPacket(to);
    to = static_cast<CParamInterfacePacket&&>(from);
    // A moved-from buffer reports its inline capacity; a packet's size is its capacity, so it is set to 0.
    from.setCapacity(0);
}

void clearPacket(CParamInterfacePacket& packet) noexcept
{
    if (keepBlock(packet))
        return;
    CParamInterfacePacket empty;
    empty.setCapacity(0);
    packet = static_cast<CParamInterfacePacket&&>(empty);
    packet.setCapacity(0);
}

namespace
{

void* recordBlock(bool mayRefill) noexcept
{
    if (mayRefill)
        return poolAlloc(sizeof(CParamInterfacePacket));
    if (void* block = poolTryAlloc(sizeof(CParamInterfacePacket)))
        return block;
    void* spare = g_spareRecords.pop();
    if (spare)
        g_spareRecordCount.fetch_sub(1, std::memory_order_relaxed);
    return spare;
}

} // namespace

CParamInterfacePacket* newPacketRecord(CParamInterfacePacket& packet, bool mayRefill) noexcept
{
    void* block = recordBlock(mayRefill);
    if (!block)
        return nullptr;
    auto* record = new (block) CParamInterfacePacket();
    movePacket(*record, packet);
    return record;
}

CParamInterfacePacket* copyPacketRecord(const CParamInterfacePacket& packet, bool mayRefill) noexcept
{
    if (!mayRefill && !packet.isInline())
        return nullptr;
    void* block = recordBlock(mayRefill);
    if (!block)
        return nullptr;
    auto* record = new (block) CParamInterfacePacket();
    // A large packet's copy is written into a reserved block of its size, like the packet itself.
    const bool reserved = !packet.isInline() && reserveIndex(packet.capacity()) >= 0;
    if (reserved ? !takeReservedBlock(*record, packet.capacity()) : !record->assign(packet))
    {
        freePacketRecord(record);
        return nullptr;
    }
    if (reserved)
        std::memcpy(record->data(), packet.data(), size_t(packet.capacity()));
    return record;
}

void freePacketRecord(CParamInterfacePacket* record) noexcept
{
    if (!record)
        return;
    clearPacket(*record);
    record->~CParamInterfacePacket();
    poolFree(record);
}

// --- the queue

CParamInterfacePacketQueue::~CParamInterfacePacketQueue()
{
    clear();
    if (m_head)
        poolFree(m_head);
    if (Segment* spare = m_spare.load(std::memory_order_relaxed))
        poolFree(spare);
}

CParamInterfacePacketQueue::Segment* CParamInterfacePacketQueue::newSegment(bool mayRefill) noexcept
{
    auto* segment =
        static_cast<Segment*>(mayRefill ? poolAlloc(sizeof(Segment)) : poolTryAlloc(sizeof(Segment)));
    if (segment)
        segment->next.store(nullptr, std::memory_order_relaxed);
    return segment;
}

void CParamInterfacePacketQueue::recycle(Segment* segment) noexcept
{
    if (Segment* older = m_spare.exchange(segment, std::memory_order_acq_rel))
        poolFree(older);
}

bool CParamInterfacePacketQueue::prepare() noexcept
{
    if (m_tail)
        return true;
    Segment* first = newSegment(true);
    if (!first)
        return false;
    m_head = first;
    m_tail = first;
    m_headIndex = 0;
    m_tailIndex = 0;
    return true;
}

int32_t CParamInterfacePacketQueue::count() const noexcept
{
    uint64_t popped = m_popped.load(std::memory_order_acquire);
    uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    return pushed > popped ? static_cast<int32_t>(pushed - popped) : 0;
}

bool CParamInterfacePacketQueue::pushNeedsSegment() const noexcept
{
    const uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    if (!m_tail || pushed - m_popped.load(std::memory_order_acquire) >= uint64_t(kMaxPackets))
        return false;
    return m_tailIndex == kSegmentSlots && m_spare.load(std::memory_order_acquire) == nullptr;
}

bool CParamInterfacePacketQueue::push(CParamInterfacePacket* record, bool mayRefill) noexcept
{
    const uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    // A stale count of taken packets only makes the queue look fuller than it is.
    if (!m_tail || pushed - m_popped.load(std::memory_order_acquire) >= uint64_t(kMaxPackets))
    {
        noteDropped();
        return false;
    }
    if (m_tailIndex == kSegmentSlots)
    {
        Segment* segment = m_spare.exchange(nullptr, std::memory_order_acq_rel);
        if (segment)
            segment->next.store(nullptr, std::memory_order_relaxed);
        else if (!(segment = newSegment(mayRefill)))
        {
            if (mayRefill)
                noteDropped();
            return false;
        }
        // Linked before the packet is published, so the taking side finds it when it gets there.
        m_tail->next.store(segment, std::memory_order_release);
        m_tail = segment;
        m_tailIndex = 0;
    }
    m_tail->slots[m_tailIndex++] = record;
    m_pushed.store(pushed + 1, std::memory_order_release);
    return true;
}

CParamInterfacePacket* CParamInterfacePacketQueue::pop() noexcept
{
    const uint64_t popped = m_popped.load(std::memory_order_relaxed);
    if (!m_head || m_pushed.load(std::memory_order_acquire) == popped)
        return nullptr;
    if (m_headIndex == kSegmentSlots)
    {
        // The appending side filled this segment and linked the next before publishing what is in it.
        Segment* done = m_head;
        m_head = done->next.load(std::memory_order_acquire);
        m_headIndex = 0;
        recycle(done);
    }
    CParamInterfacePacket* record = m_head->slots[m_headIndex++];
    m_popped.store(popped + 1, std::memory_order_release);
    return record;
}

void CParamInterfacePacketQueue::clear() noexcept
{
    while (CParamInterfacePacket* record = pop())
        freePacketRecord(record);
}

} // namespace zek
