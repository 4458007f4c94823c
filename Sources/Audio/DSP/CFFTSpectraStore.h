// Transformed impulse partitions shared by the convolver stages of every instance in the process: a stage
// that runs the same taps at the same block size and partition count as another reads the same spectra
// instead of a copy of its own, so that the two channels of a filter and every instance at a rate hold (and
// bring into the caches) one copy.
//
// Life cycle: the module's application owns the one store (made with it, constant-initialised and empty;
// at unload it frees what nobody uses, and leaves what stages of instances still alive use). An entry is made
// by add from spectra a stage has just computed, off the audio thread, and counts its users: each stage that
// reads it, and each instance that pinned it (CFFTSpectraPins). A stage built on the audio thread only finds
// entries; without one it computes its own spectra, as before. collect frees the entries nobody uses any
// more, off the audio thread; release never frees.
//
// Threads: find, add, release and collect may run on any threads at once; the list is guarded by a spin
// lock, held for a walk of hash comparisons (and a full comparison of the taps on a hash match). The audio
// thread calls tryFind and release only: neither waits nor allocates; add and collect allocate and free.
// Entries never change once made: several audio threads read them at once.
//
// Failure: add returns null when memory is short (the stage keeps its own spectra).
//
// The store keeps finished filter designs too, beside the spectra and in the same list: the taps a
// generator made and the latency it reported, under the words of its inputs (CModFilterFIRModule's design
// key: the generator object, the rate, the point values...). Off the audio thread a design is added where it
// was made, by a build that may make entries, so that a stage coming into the graph on the audio thread
// finds its design here instead of making it. A key names generator objects of the shared data, which live
// while any instance does; the last instance's end collects every entry nobody pins.
#pragma once

#include "CSpinLock.h"

#include <atomic>
#include <cstdint>

namespace zek
{

// One set of spectra: P transformed partitions of N = 2B doubles each (split layout, scaled by 1/N, as
// CFFTConvolver makes them) and the sums of their DC bins (P + 1 values), for the taps they came from.
struct CFFTSpectra
{
    int32_t order = 0;      // block order: B = 2^order
    int32_t partitions = 0; // P
    int64_t tapCount = 0;   // taps of the segment (at most P x B; the rest of the last partition is zeros)
    uint64_t hash = 0;
    const double* taps = nullptr;
    const double* spectra = nullptr; // P x N doubles, 64-byte aligned
    const double* dcTail = nullptr;  // P + 1 doubles
    std::atomic<int32_t> users{0};
    CFFTSpectra* next = nullptr;
    // A design entry (order kDesign, no partitions): its key words, and the taps' latency.
    static constexpr int32_t kDesign = -1;
    const uint64_t* designKey = nullptr;
    int32_t designKeyWords = 0;
    int64_t designLatency = 0;
};

class CFFTSpectraStore
{
public:
    constexpr CFFTSpectraStore() noexcept = default;
    // Frees the entries nobody uses; one still in use (a host that ends the process with instances alive)
    // is left to the process's end, as its stages may still let it go.
    ~CFFTSpectraStore() { collect(); }
    CFFTSpectraStore(const CFFTSpectraStore&) = delete;
    CFFTSpectraStore& operator=(const CFFTSpectraStore&) = delete;

    // The entry of the segment's spectra with one more user; null when the store has none.
    const CFFTSpectra* find(int32_t order, int32_t partitions, const double* taps, int64_t tapCount) noexcept;
    // The audio thread's find: it never waits for the lock, and finds nothing while another thread holds it
    // (the stage then computes its own spectra, which are the same numbers).
    const CFFTSpectra* tryFind(int32_t order, int32_t partitions, const double* taps,
                               int64_t tapCount) noexcept;
    // Off the audio thread: an entry holding a copy of spectra (P x N doubles) and dcTail (P + 1), computed
    // by the caller from the taps, with one user; an equal entry already there is taken instead. Null when
    // memory is short.
    // With wait false the lock is only tried: held by another thread, nothing is added (null).
    const CFFTSpectra* add(int32_t order, int32_t partitions, const double* taps, int64_t tapCount,
                           const double* spectra, const double* dcTail, bool wait = true) noexcept;
    // The design entry of those key words with one more user; null when the store has none. tryFindDesign
    // is the audio thread's: it never waits for the lock.
    const CFFTSpectra* findDesign(const uint64_t* key, int32_t words) noexcept;
    const CFFTSpectra* tryFindDesign(const uint64_t* key, int32_t words) noexcept;
    // Off the audio thread: an entry holding a copy of the design's taps (tapCount from 1 to 2^26) and its
    // latency under a copy of the key (1 to 64 words), with one user; an entry of the same key already there
    // is taken instead. Null when memory is short or the sizes are out of range.
    const CFFTSpectra* addDesign(const uint64_t* key, int32_t words, const double* taps, int64_t tapCount,
                                 int64_t latency, bool wait = true) noexcept;
    // One more user of an entry (null is ignored).
    static void retain(const CFFTSpectra* entry) noexcept;
    // One user fewer (null is ignored); the entry stays until collect.
    static void release(const CFFTSpectra* entry) noexcept;
    // Off the audio thread: frees every entry without users.
    void collect() noexcept;

    int32_t entryCount() const noexcept;
    // The store's lock (tests hold it to see the audio thread's builds go on without it).
    CSpinLock& lock() noexcept { return m_lock; }

private:
    mutable CSpinLock m_lock;
    CFFTSpectra* m_first = nullptr;
};

// The entries a holder keeps alive beside the stages that use them, so that a stage built later finds
// them. Made, filled and released
// on the main thread while no block runs.
class CFFTSpectraPins
{
public:
    static constexpr int32_t kMaxPins = 32;

    CFFTSpectraPins() noexcept = default;
    ~CFFTSpectraPins() { releaseAll(); }
    CFFTSpectraPins(const CFFTSpectraPins&) = delete;
    CFFTSpectraPins& operator=(const CFFTSpectraPins&) = delete;

    // Keeps the entry (one more user) unless it is kept already or the pins are full.
    void pin(const CFFTSpectra* entry) noexcept;
    // Lets every kept entry go.
    void releaseAll() noexcept;
    // Takes over other's entries (after releasing its own).
    void takeFrom(CFFTSpectraPins& other) noexcept;
    int32_t count() const noexcept { return m_count; }

private:
    const CFFTSpectra* m_entries[kMaxPins] = {};
    int32_t m_count = 0;
};

// What a convolver build is handed: the store to look its spectra up in and, off the audio thread, whether
// a stage that finds no entry makes one (make) and the pins of the instance it builds for (an entry it finds
// or makes is pinned there too; pins imply make).
struct CFFTSpectraShare
{
    CFFTSpectraStore* store = nullptr;
    CFFTSpectraPins* pins = nullptr;
    bool make = false;
    // False where the build must wait for no other thread (a set-up a host may make on its audio thread):
    // the store's lock is then only tried, and a busy store finds and keeps nothing.
    bool waits = true;

    bool mayMake() const noexcept { return store && (make || pins); }
    // Whether a build may wait for the store's lock: one that may make entries, where waiting is allowed.
    bool mayWait() const noexcept { return mayMake() && waits; }
};

} // namespace zek
