// Transformed impulse partitions shared by the convolver stages of every instance in the process: a stage
// that runs the same taps at the same block size and partition count as another reads the same spectra
// instead of a copy of its own, so that the two channels of a filter and every instance at a rate hold (and
// bring into the caches) one copy.
//
// Life cycle: the module's application owns the one store (made with it, constant-initialised and empty;
// at unload it frees what nobody uses, and leaves what stages of instances still alive use). An entry is made
// by add from spectra a stage has just computed, off the audio thread, and counts its users: each stage that
// reads it, and each instance that pinned it (CFFTSpectraPins). A stage built on the audio thread only finds
// entries; without one it computes its own spectra. collect frees the entries nobody uses any more, off the
// audio thread; release never frees.
//
// Threads: find, add, release and collect may run on any threads at once, and none of find, add and release
// ever waits: the list is read without a lock (an entry is linked in whole, with one atomic exchange at the
// list's head, and never changes once linked), so an audio thread's build finds what is there whatever other
// threads do. add allocates (off the audio thread only). collect, off the audio thread, takes the store's
// lock (one collect at a time), unlinks the entries nobody uses and frees them once no find is walking the
// list any more; one that a find took meanwhile goes back in.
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
    std::atomic<CFFTSpectra*> next{nullptr};
    CFFTSpectra* unlinkedNext = nullptr; // collect's own list of what it took out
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

    // The entry of the segment's spectra with one more user; null when the store has none. Any thread; it
    // never waits.
    const CFFTSpectra* find(int32_t order, int32_t partitions, const double* taps, int64_t tapCount) noexcept;
    // Off the audio thread: an entry holding a copy of spectra (P x N doubles) and dcTail (P + 1), computed
    // by the caller from the taps, with one user; an equal entry already there is taken instead. Null when
    // memory is short. It never waits.
    const CFFTSpectra* add(int32_t order, int32_t partitions, const double* taps, int64_t tapCount,
                           const double* spectra, const double* dcTail) noexcept;
    // The design entry of those key words with one more user; null when the store has none. Any thread; it
    // never waits.
    const CFFTSpectra* findDesign(const uint64_t* key, int32_t words) noexcept;
    // Off the audio thread: an entry holding a copy of the design's taps (tapCount from 1 to 2^26) and its
    // latency under a copy of the key (1 to 64 words), with one user; an entry of the same key already there
    // is taken instead. Null when memory is short or the sizes are out of range. It never waits.
    const CFFTSpectra* addDesign(const uint64_t* key, int32_t words, const double* taps, int64_t tapCount,
                                 int64_t latency) noexcept;
    // One more user of an entry (null is ignored).
    static void retain(const CFFTSpectra* entry) noexcept;
    // One user fewer (null is ignored); the entry stays until collect.
    static void release(const CFFTSpectra* entry) noexcept;
    // Off the audio thread: frees every entry without users. It waits for another collect, and for the finds
    // and adds walking the list at that moment.
    void collect() noexcept;

    int32_t entryCount() const noexcept;
    // The lock one collect holds (tests hold it to see that finds and adds go on without it).
    CSpinLock& lock() noexcept { return m_lock; }

private:
    // Counts a walk of the list while it lasts: collect frees nothing a walk may still be on.
    class Walk;
    // Links fresh in at the head unless an equal entry (same finds) is there: that one is taken instead
    // and fresh freed.
    template<class Equal>
    const CFFTSpectra* publish(CFFTSpectra* fresh, Equal&& equal) noexcept;
    template<class Equal>
    const CFFTSpectra* take(Equal&& equal) noexcept;
    void linkAtHead(CFFTSpectra* entry) noexcept;

    CSpinLock m_lock;
    std::atomic<CFFTSpectra*> m_first{nullptr};
    mutable std::atomic<int32_t> m_walks{0};
};

// The entries a holder keeps alive beside the stages that use them, so that a stage built later finds
// them: an instance's set-up pins what it designed, so that another instance's end (which collects what
// nobody uses) leaves them for the instance's later blocks. Filled and released by the set-up and the
// instance's end, while none of its blocks runs.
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

// What a convolver build is handed: the store to look its spectra up in and, off the audio thread, the pins
// of the instance it builds for: a stage that finds no entry then makes one, and what it finds or makes is
// pinned there.
struct CFFTSpectraShare
{
    CFFTSpectraStore* store = nullptr;
    CFFTSpectraPins* pins = nullptr;

    bool mayMake() const noexcept { return store && pins; }
};

} // namespace zek
