/*
 * Keeps finished spectra and filter designs as immutable, user-counted blocks in one singly linked
 * list. A lookup hashes its inputs and walks the list, and a match gains a user; an add copies its
 * data into a single block, then links it at the head unless a walk meets an equal entry first.
 * Letting an entry go only lowers its count. Removal is collect's alone: it unlinks entries
 * without users, waits until the shared walk count reaches zero, then frees them or links them
 * back. The pins hold one extra user on each entry they keep.
 */
#include "CFFTSpectraStore.h"

#include "CDSPBufferSource.h"

#include <chrono>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <thread>

namespace zek
{

namespace
{

// Only offsets inside a block are rounded to this, so the arrays are aligned to 64 bytes only as
// far as the buffer source's blocks are.
constexpr size_t kSpectraAlign = 64;

// collect's wait for the walks running when it unlinked: a short poll (a walk on another core ends in a
// few microseconds), then sleeps until it ends.
constexpr int kWalkPolls = 64;
constexpr std::chrono::microseconds kWalkSleep{50};

// Rounds up to a multiple of 64: 0 stays 0, 1 gives 64, 64 stays 64 and 65 gives 128.
size_t rounded(size_t bytes) noexcept
{
    return (bytes + kSpectraAlign - 1) / kSpectraAlign * kSpectraAlign;
}

// FNV-1a over 64-bit words: the taps' bits, then the sizes.
uint64_t keyHash(int32_t order, int32_t partitions, const double* taps, int64_t tapCount) noexcept
{
    uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](uint64_t word) { h = (h ^ word) * 1099511628211ull; };
    for (int64_t i = 0; i < tapCount; ++i)
    {
        uint64_t word = 0;
        // The bits are hashed, not the value, in step with the memcmp in matches: 0.0 and -0.0
        // count as different taps.
        std::memcpy(&word, taps + i, sizeof word);
        mix(word);
    }
    // Order and partitions share one word: order 9 with 4 partitions gives 0x900000004.
    mix(uint64_t(uint32_t(order)) << 32 | uint32_t(partitions));
    mix(uint64_t(tapCount));
    return h;
}

constexpr int32_t kMaxKeyWords = 64;
// 2^26 doubles are 512 MiB, so the size sums in addDesign stay far from overflow.
constexpr int64_t kMaxDesignTaps = int64_t(1) << 26;

uint64_t designHash(const uint64_t* key, int32_t words) noexcept
{
    uint64_t h = 14695981039346656037ull;
    for (int32_t i = 0; i < words; ++i)
        h = (h ^ key[i]) * 1099511628211ull;
    return (h ^ uint64_t(words)) * 1099511628211ull;
}

// Must pass before the key is hashed or compared: a negative count would turn into a huge size in
// memcmp.
bool validDesignKey(const uint64_t* key, int32_t words) noexcept
{
    return key && words >= 1 && words <= kMaxKeyWords;
}

// The word counts must agree before memcmp runs, which keeps it inside both keys. The hash only
// rejects quickly; the full comparison decides, so a collision cannot return another design.
bool isDesign(const CFFTSpectra& e, const uint64_t* key, int32_t words, uint64_t hash) noexcept
{
    return e.order == CFFTSpectra::kDesign && e.hash == hash && e.designKeyWords == words &&
           std::memcmp(e.designKey, key, sizeof(uint64_t) * size_t(words)) == 0;
}

// A valid order is 0 to 29, so a design entry, whose order is -1, never matches here although it
// sits in the same list.
bool matches(const CFFTSpectra& e, int32_t order, int32_t partitions, const double* taps, int64_t tapCount,
             uint64_t hash) noexcept
{
    return e.hash == hash && e.order == order && e.partitions == partitions && e.tapCount == tapCount &&
           (tapCount == 0 || std::memcmp(e.taps, taps, sizeof(double) * size_t(tapCount)) == 0);
}

// The entry and its arrays share one block that starts at the entry, so one release returns them
// all. The entry must be out of the list, with no walk able to reach it.
void freeEntry(CFFTSpectra* e) noexcept
{
    e->~CFFTSpectra();
    dspHeapBufferSource().releaseBuffer(e);
}

bool validKey(int32_t order, int32_t partitions, const double* taps, int64_t tapCount) noexcept
{
    // The taps must fit the partitions: order 9 and 4 partitions allow up to 4 x 512 = 2048. The
    // shift is done in 64 bits, after partitions is known to be positive.
    return order >= 0 && order < 30 && partitions >= 1 && tapCount >= 0 &&
           tapCount <= (int64_t(partitions) << order) && (tapCount == 0 || taps != nullptr);
}

} // namespace

// Every step of a walk and of collect's unlinking is sequentially consistent: either collect sees the walk
// counted, or the walk reads the links collect has already changed.
class CFFTSpectraStore::Walk
{
public:
    // The count goes up before the walk loads the head. Raised later, it could let collect read
    // zero and free the entry the walk has just reached.
    explicit Walk(std::atomic<int32_t>& walks) noexcept : m_walks(walks) { m_walks.fetch_add(1); }
    ~Walk() { m_walks.fetch_sub(1); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

private:
    std::atomic<int32_t>& m_walks;
};

template<class Equal>
const CFFTSpectra* CFFTSpectraStore::take(Equal&& equal) noexcept
{
    Walk walk(m_walks);
    for (CFFTSpectra* e = m_first.load(); e; e = e->next.load())
        if (equal(*e))
        {
            // Relaxed is enough because the walk is still counted: its end comes after this
            // increment, and collect reads the users again only after seeing no walks.
            e->users.fetch_add(1, std::memory_order_relaxed);
            return e;
        }
    return nullptr;
}

// Takes ownership of fresh in either outcome: it is linked, or freed in favour of the equal entry.
// Say the list is A, B and C is added during the first walk: the exchange fails and loads C into
// head, seen is A, and the next turn compares C alone.
template<class Equal>
const CFFTSpectra* CFFTSpectraStore::publish(CFFTSpectra* fresh, Equal&& equal) noexcept
{
    // Stays counted through every retry, so no entry seen here can be freed and its address reused
    // as a new head, which would let the exchange succeed wrongly.
    Walk walk(m_walks);
    CFFTSpectra* head = m_first.load();
    CFFTSpectra* seen = nullptr; // where the last walk started: what lies from there on was looked at
    for (;;)
    {
        for (CFFTSpectra* e = head; e && e != seen; e = e->next.load())
            if (equal(*e))
            {
                e->users.fetch_add(1, std::memory_order_relaxed);
                // No other thread has seen fresh, so it can go at once, without collect's wait.
                freeEntry(fresh);
                return e;
            }
        // Set before the exchange, which makes the entry visible and publishes this link and the
        // plain fields with it.
        fresh->next.store(head, std::memory_order_relaxed);
        seen = head;
        // Entries added meanwhile are looked at on the next turn, from the new head down to this one.
        if (m_first.compare_exchange_weak(head, fresh, std::memory_order_seq_cst))
            return fresh;
    }
}

// Puts back an entry that collect unlinked, without looking for an equal one. A failed exchange
// reloads head, so the link is set again on each turn.
void CFFTSpectraStore::linkAtHead(CFFTSpectra* entry) noexcept
{
    CFFTSpectra* head = m_first.load();
    do
        entry->next.store(head, std::memory_order_relaxed);
    while (!m_first.compare_exchange_weak(head, entry, std::memory_order_seq_cst));
}

const CFFTSpectra* CFFTSpectraStore::find(int32_t order, int32_t partitions, const double* taps,
                                          int64_t tapCount) noexcept
{
    // Checked before hashing, which reads tapCount values from taps.
    if (!validKey(order, partitions, taps, tapCount))
        return nullptr;
    const uint64_t hash = keyHash(order, partitions, taps, tapCount);
    return take([&](const CFFTSpectra& e) { return matches(e, order, partitions, taps, tapCount, hash); });
}

const CFFTSpectra* CFFTSpectraStore::add(int32_t order, int32_t partitions, const double* taps,
                                         int64_t tapCount, const double* spectra,
                                         const double* dcTail) noexcept
{
    if (!validKey(order, partitions, taps, tapCount) || !spectra || !dcTail)
        return nullptr;
    const uint64_t hash = keyHash(order, partitions, taps, tapCount);
    // N is 2^(order + 1): order 9 with 4 partitions gives 4 x 1024 doubles, or 32768 bytes, and a
    // tail of 5 doubles, 40 bytes rounded to 64.
    const size_t spectraBytes = sizeof(double) * (size_t(partitions) << (order + 1));
    const size_t tailBytes = sizeof(double) * (size_t(partitions) + 1);
    const size_t tapBytes = sizeof(double) * size_t(tapCount);
    const size_t head = rounded(sizeof(CFFTSpectra));
    // With no taps one spare byte is requested, so that tapCopy still points inside the block.
    void* block = dspHeapBufferSource().allocateBuffer(head + rounded(spectraBytes) + rounded(tailBytes) +
                                                       (tapBytes > 0 ? tapBytes : 1));
    if (!block)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(block);
    auto* fresh = new (block) CFFTSpectra();
    auto* spectraCopy = reinterpret_cast<double*>(bytes + head);
    auto* tailCopy = reinterpret_cast<double*>(bytes + head + rounded(spectraBytes));
    auto* tapCopy = reinterpret_cast<double*>(bytes + head + rounded(spectraBytes) + rounded(tailBytes));
    std::memcpy(spectraCopy, spectra, spectraBytes);
    std::memcpy(tailCopy, dcTail, tailBytes);
    if (tapBytes > 0)
        std::memcpy(tapCopy, taps, tapBytes);
    fresh->order = order;
    fresh->partitions = partitions;
    fresh->tapCount = tapCount;
    fresh->hash = hash;
    fresh->taps = tapCopy;
    fresh->spectra = spectraCopy;
    fresh->dcTail = tailCopy;
    // The caller's user is counted before the entry is linked; otherwise a collect could remove it
    // before the caller holds it.
    fresh->users.store(1, std::memory_order_relaxed);
    return publish(fresh,
                   [&](const CFFTSpectra& e) { return matches(e, order, partitions, taps, tapCount, hash); });
}

const CFFTSpectra* CFFTSpectraStore::findDesign(const uint64_t* key, int32_t words) noexcept
{
    if (!validDesignKey(key, words))
        return nullptr;
    const uint64_t hash = designHash(key, words);
    return take([&](const CFFTSpectra& e) { return isDesign(e, key, words, hash); });
}

const CFFTSpectra* CFFTSpectraStore::addDesign(const uint64_t* key, int32_t words, const double* taps,
                                               int64_t tapCount, int64_t latency) noexcept
{
    if (!validDesignKey(key, words) || !taps || tapCount < 1 || tapCount > kMaxDesignTaps)
        return nullptr;
    const uint64_t hash = designHash(key, words);
    const size_t head = rounded(sizeof(CFFTSpectra));
    const size_t keyBytes = sizeof(uint64_t) * size_t(words);
    const size_t tapBytes = sizeof(double) * size_t(tapCount);
    void* block = dspHeapBufferSource().allocateBuffer(head + rounded(keyBytes) + tapBytes);
    if (!block)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(block);
    auto* fresh = new (block) CFFTSpectra();
    auto* keyCopy = reinterpret_cast<uint64_t*>(bytes + head);
    auto* tapCopy = reinterpret_cast<double*>(bytes + head + rounded(keyBytes));
    std::memcpy(keyCopy, key, keyBytes);
    std::memcpy(tapCopy, taps, tapBytes);
    fresh->order = CFFTSpectra::kDesign;
    fresh->partitions = 0;
    fresh->tapCount = tapCount;
    fresh->hash = hash;
    fresh->taps = tapCopy;
    fresh->designKey = keyCopy;
    fresh->designKeyWords = words;
    fresh->designLatency = latency;
    fresh->users.store(1, std::memory_order_relaxed);
    // Taps and latency are not compared: when the key is already there, the caller gets that
    // entry's taps and latency, not those it passed.
    return publish(fresh, [&](const CFFTSpectra& e) { return isDesign(e, key, words, hash); });
}

// The caller must already hold a user or otherwise keep the entry alive, since nothing here stops
// a collect that has found the count at zero.
void CFFTSpectraStore::retain(const CFFTSpectra* entry) noexcept
{
    if (entry)
        const_cast<CFFTSpectra*>(entry)->users.fetch_add(1, std::memory_order_relaxed);
}

void CFFTSpectraStore::release(const CFFTSpectra* entry) noexcept
{
    // The release ordering pairs with collect's acquire load of users, so this user's reads of the
    // entry are over before its memory is freed.
    if (entry)
        const_cast<CFFTSpectra*>(entry)->users.fetch_sub(1, std::memory_order_acq_rel);
}

void CFFTSpectraStore::collect() noexcept
{
    CSpinLocker locker(m_lock);
    // Only collect changes a link inside the list; adds change the head alone. An unlinked entry keeps its
    // own link, so a walk standing on it goes on.
    CFFTSpectra* unlinked = nullptr;
    // The link that leads to e. With A unused, B used and C unused, the head moves from A to B,
    // link becomes B's next, and C is cut by storing null there.
    std::atomic<CFFTSpectra*>* link = &m_first;
    for (CFFTSpectra* e = link->load(); e;)
    {
        CFFTSpectra* next = e->next.load(std::memory_order_acquire);
        if (e->users.load(std::memory_order_acquire) > 0)
        {
            link = &e->next;
            e = next;
            continue;
        }
        if (link == &m_first)
        {
            CFFTSpectra* expected = e;
            // Adds can replace the head at any moment, so a plain store here could drop an entry
            // just linked in.
            if (!m_first.compare_exchange_strong(expected, next))
            {
                // Added ahead of it meanwhile: walked again from the new head.
                e = expected;
                continue;
            }
        }
        else
            link->store(next);
        e->unlinkedNext = unlinked;
        unlinked = e;
        e = next;
    }
    // What a walk that started before the unlinking may still stand on is freed once no walk runs. The
    // wait sleeps after a few polls: a yield would never hand the core to a walker this thread preempted
    // (a real-time caller on the walker's core keeps it until the kernel's real-time budget runs out).
    for (int polls = 0; m_walks.load() != 0; ++polls)
    {
        if (polls < kWalkPolls)
            _mm_pause();
        else
            std::this_thread::sleep_for(kWalkSleep);
    }
    // An entry now at zero cannot gain a user: it is out of the list and no walk stands on it. Its
    // unlinkedNext is read first, as the entry may be freed in this turn.
    while (unlinked)
    {
        CFFTSpectra* e = unlinked;
        unlinked = e->unlinkedNext;
        if (e->users.load(std::memory_order_acquire) > 0)
            linkAtHead(e); // a find took it before it was unlinked
        else
            freeEntry(e);
    }
}

// Counts spectra and designs alike. It is a momentary figure: entries that collect has unlinked
// but not yet freed or put back are left out.
int32_t CFFTSpectraStore::entryCount() const noexcept
{
    Walk walk(m_walks);
    int32_t n = 0;
    for (const CFFTSpectra* e = m_first.load(); e; e = e->next.load())
        ++n;
    return n;
}

// Adds a user of its own, so the caller still has to release the one it holds. Skipping duplicates
// leaves one user per slot, which is what releaseAll gives back.
void CFFTSpectraPins::pin(const CFFTSpectra* entry) noexcept
{
    if (!entry || m_count == kMaxPins)
        return;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i] == entry)
            return;
    CFFTSpectraStore::retain(entry);
    m_entries[m_count++] = entry;
}

// Frees no memory, it only lowers counts; with the count at zero a second call does nothing.
void CFFTSpectraPins::releaseAll() noexcept
{
    for (int32_t i = 0; i < m_count; ++i)
        CFFTSpectraStore::release(m_entries[i]);
    m_count = 0;
}

// The users move with the pointers, so no count changes for them. Clearing other's count keeps its
// destructor from releasing them again, and the self test keeps releaseAll from dropping the very
// entries to be moved.
void CFFTSpectraPins::takeFrom(CFFTSpectraPins& other) noexcept
{
    if (&other == this)
        return;
    releaseAll();
    for (int32_t i = 0; i < other.m_count; ++i)
        m_entries[i] = other.m_entries[i];
    m_count = other.m_count;
    other.m_count = 0;
}

} // namespace zek
