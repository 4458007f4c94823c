#include "CFFTSpectraStore.h"

#include "CDSPBufferSource.h"

#include <cstring>
#include <new>

namespace zek
{

namespace
{

constexpr size_t kSpectraAlign = 64;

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
        std::memcpy(&word, taps + i, sizeof word);
        mix(word);
    }
    mix(uint64_t(uint32_t(order)) << 32 | uint32_t(partitions));
    mix(uint64_t(tapCount));
    return h;
}

constexpr int32_t kMaxKeyWords = 64;
constexpr int64_t kMaxDesignTaps = int64_t(1) << 26;

uint64_t designHash(const uint64_t* key, int32_t words) noexcept
{
    uint64_t h = 14695981039346656037ull;
    for (int32_t i = 0; i < words; ++i)
        h = (h ^ key[i]) * 1099511628211ull;
    return (h ^ uint64_t(words)) * 1099511628211ull;
}

bool validDesignKey(const uint64_t* key, int32_t words) noexcept
{
    return key && words >= 1 && words <= kMaxKeyWords;
}

CFFTSpectra* findDesignLocked(CFFTSpectra* first, const uint64_t* key, int32_t words, uint64_t hash) noexcept
{
    for (CFFTSpectra* e = first; e; e = e->next)
        if (e->order == CFFTSpectra::kDesign && e->hash == hash && e->designKeyWords == words &&
            std::memcmp(e->designKey, key, sizeof(uint64_t) * size_t(words)) == 0)
            return e;
    return nullptr;
}

bool matches(const CFFTSpectra& e, int32_t order, int32_t partitions, const double* taps, int64_t tapCount,
             uint64_t hash) noexcept
{
    return e.hash == hash && e.order == order && e.partitions == partitions && e.tapCount == tapCount &&
           (tapCount == 0 || std::memcmp(e.taps, taps, sizeof(double) * size_t(tapCount)) == 0);
}

CFFTSpectra* findLocked(CFFTSpectra* first, int32_t order, int32_t partitions, const double* taps,
                        int64_t tapCount, uint64_t hash) noexcept
{
    for (CFFTSpectra* e = first; e; e = e->next)
        if (matches(*e, order, partitions, taps, tapCount, hash))
            return e;
    return nullptr;
}

void freeEntry(CFFTSpectra* e) noexcept
{
    e->~CFFTSpectra();
    dspHeapBufferSource().releaseBuffer(e);
}

bool validKey(int32_t order, int32_t partitions, const double* taps, int64_t tapCount) noexcept
{
    return order >= 0 && order < 30 && partitions >= 1 && tapCount >= 0 &&
           tapCount <= (int64_t(partitions) << order) && (tapCount == 0 || taps != nullptr);
}

// The entry `locate` finds under the lock (taken, or only tried when !wait), with one more user.
template<class Locate>
const CFFTSpectra* takeFound(CSpinLock& lock, bool wait, Locate&& locate) noexcept
{
    CFFTSpectra* e = nullptr;
    if (wait)
    {
        CSpinLocker locker(lock);
        e = locate();
    }
    else
    {
        CSpinTryLocker locker(lock);
        if (!locker.owns())
            return nullptr;
        e = locate();
    }
    if (e)
        e->users.fetch_add(1, std::memory_order_relaxed);
    return e;
}

// Links fresh in unless `locate` finds an equal entry under the lock: that one then gets one more user and
// fresh is freed. With wait false the lock is only tried: held by another thread, fresh is freed and nothing
// returned.
template<class Locate>
const CFFTSpectra* insertOrTake(CSpinLock& lock, bool wait, CFFTSpectra*& first, CFFTSpectra* fresh,
                                Locate&& locate) noexcept
{
    CFFTSpectra* existing = nullptr;
    bool busy = false;
    {
        CSpinLockerOrTry locker(lock, wait ? nullptr : &busy);
        if (locker.owns())
        {
            existing = locate();
            if (existing)
                existing->users.fetch_add(1, std::memory_order_relaxed);
            else
            {
                fresh->next = first;
                first = fresh;
            }
        }
    }
    if (busy || existing)
        freeEntry(fresh);
    return busy ? nullptr : (existing ? existing : fresh);
}

} // namespace

const CFFTSpectra* CFFTSpectraStore::find(int32_t order, int32_t partitions, const double* taps,
                                          int64_t tapCount) noexcept
{
    if (!validKey(order, partitions, taps, tapCount))
        return nullptr;
    const uint64_t hash = keyHash(order, partitions, taps, tapCount);
    return takeFound(m_lock, true,
                     [&] { return findLocked(m_first, order, partitions, taps, tapCount, hash); });
}

const CFFTSpectra* CFFTSpectraStore::tryFind(int32_t order, int32_t partitions, const double* taps,
                                             int64_t tapCount) noexcept
{
    if (!validKey(order, partitions, taps, tapCount))
        return nullptr;
    const uint64_t hash = keyHash(order, partitions, taps, tapCount);
    return takeFound(m_lock, false,
                     [&] { return findLocked(m_first, order, partitions, taps, tapCount, hash); });
}

const CFFTSpectra* CFFTSpectraStore::add(int32_t order, int32_t partitions, const double* taps,
                                         int64_t tapCount, const double* spectra, const double* dcTail,
                                         bool wait) noexcept
{
    if (!validKey(order, partitions, taps, tapCount) || !spectra || !dcTail)
        return nullptr;
    const uint64_t hash = keyHash(order, partitions, taps, tapCount);
    const size_t spectraBytes = sizeof(double) * (size_t(partitions) << (order + 1));
    const size_t tailBytes = sizeof(double) * (size_t(partitions) + 1);
    const size_t tapBytes = sizeof(double) * size_t(tapCount);
    const size_t head = rounded(sizeof(CFFTSpectra));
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
    fresh->users.store(1, std::memory_order_relaxed);
    return insertOrTake(m_lock, wait, m_first, fresh,
                        [&] { return findLocked(m_first, order, partitions, taps, tapCount, hash); });
}

const CFFTSpectra* CFFTSpectraStore::findDesign(const uint64_t* key, int32_t words) noexcept
{
    if (!validDesignKey(key, words))
        return nullptr;
    const uint64_t hash = designHash(key, words);
    return takeFound(m_lock, true, [&] { return findDesignLocked(m_first, key, words, hash); });
}

const CFFTSpectra* CFFTSpectraStore::tryFindDesign(const uint64_t* key, int32_t words) noexcept
{
    if (!validDesignKey(key, words))
        return nullptr;
    const uint64_t hash = designHash(key, words);
    return takeFound(m_lock, false, [&] { return findDesignLocked(m_first, key, words, hash); });
}

const CFFTSpectra* CFFTSpectraStore::addDesign(const uint64_t* key, int32_t words, const double* taps,
                                               int64_t tapCount, int64_t latency, bool wait) noexcept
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
    return insertOrTake(m_lock, wait, m_first, fresh,
                        [&] { return findDesignLocked(m_first, key, words, hash); });
}

void CFFTSpectraStore::retain(const CFFTSpectra* entry) noexcept
{
    if (entry)
        const_cast<CFFTSpectra*>(entry)->users.fetch_add(1, std::memory_order_relaxed);
}

void CFFTSpectraStore::release(const CFFTSpectra* entry) noexcept
{
    if (entry)
        const_cast<CFFTSpectra*>(entry)->users.fetch_sub(1, std::memory_order_acq_rel);
}

void CFFTSpectraStore::collect() noexcept
{
    CFFTSpectra* unused = nullptr;
    {
        CSpinLocker lock(m_lock);
        CFFTSpectra** link = &m_first;
        while (CFFTSpectra* e = *link)
        {
            if (e->users.load(std::memory_order_acquire) > 0)
            {
                link = &e->next;
                continue;
            }
            *link = e->next;
            e->next = unused;
            unused = e;
        }
    }
    while (unused)
    {
        CFFTSpectra* next = unused->next;
        freeEntry(unused);
        unused = next;
    }
}

int32_t CFFTSpectraStore::entryCount() const noexcept
{
    CSpinLocker lock(m_lock);
    int32_t n = 0;
    for (const CFFTSpectra* e = m_first; e; e = e->next)
        ++n;
    return n;
}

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

void CFFTSpectraPins::releaseAll() noexcept
{
    for (int32_t i = 0; i < m_count; ++i)
        CFFTSpectraStore::release(m_entries[i]);
    m_count = 0;
}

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
