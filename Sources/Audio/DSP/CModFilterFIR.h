// The FIR filter module: filters every input channel with a finite impulse response that the generators of
// a generator array design from the module's parameters (used as the generators' point values), through a
// partitioned FFT convolver bank, optionally preceded by a 64-tap time-domain FIR so that the filter adds no
// block latency.
//
// Definition attributes: "gen-array" (object path of the CAudioFilterGenArray; without it the module passes
// its input through and says so on the console) and "is-zero-latency".
//
// Parameters by allocation index: 0 "count" (generator calls, 0..16), 1 "index" (generator per call, read
// at element + call), 2 "latency" (the bank's block order outside zero-latency mode, 4..14: first block
// 2^order samples), 3 "fixsr" (on: design at 44100 Hz whatever the rate). Every other allocation is a point
// under its parameter name; "points", "points2" and "points3" are multi-element points whose elements the
// generators receive concatenated, with the computed points "element-size" and "element-count",
// "element-count2", "element-count3".
//
// An update whose design inputs differ from the running filter's (the rate, the generator calls and their
// point values, the block order, the channels) rebuilds every channel's filter from scratch (generator
// calls, impulse transforms, plan search) on the thread that runs the graph: a new rate or block size is
// designed by the set-up call's idle pass, or ahead (designAhead) for a path switched off, off the audio
// thread; a parameter change inside a block; the filter's parameters are expected to change rarely. An
// update with the running filter's inputs (a path switched back in, a state sending the same values) keeps
// the finished filter: a full update only clears its history. A design made before with the same inputs is
// taken from the process's store (the host's spectra share, CFFTSpectraStore.h), where every design made
// with the store open to new entries goes (the pools' sizing, a set-up's designs ahead): the audio thread
// then only builds the channels from it. Designs from multi-element points are always made again. The designs
// write their taps into a buffer of the host's (the instance's audio pool, which the pools' sizing filled by
// running every path switch), so a rebuild inside a block takes its taps from there, not from the system, and
// the design is made before the running filter is let go: a design the audio thread cannot make (no free
// buffer holds its taps) is refused and the filter before it keeps running until a design off the audio
// thread replaces it. The design's first section is made in room the module keeps in itself, not in a pool
// block. The output latency of every channel is input latency + the designs' latency + (2^order outside
// zero-latency mode) while a response is running, and the input latency while the channel passes its input
// through: without an array, a point without values, a design, with more than one FIR section (which cannot
// be combined), or when memory ran short while a channel was built.
#pragma once

#include "CArray.h"
#include "CAudioFilterGen.h"
#include "CAudioModule.h"
#include "CAudioPoolBufferSource.h"
#include "CFFTConvolver.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioFilterGenArray;
class CFFTConvolverBank;
class CFIRDirectState;

class CModFilterFIRModule : public CAudioModule, private CAudioFilterTapSource
{
public:
    enum Param : int32_t
    {
        kCount = 0,
        kIndex = 1,
        kLatency = 2,
        kFixSr = 3,
    };
    static constexpr int32_t kMinOrder = 4;  // first block 16: the convolver's smallest
    static constexpr int32_t kMaxOrder = 14; // first block 16384: the convolver's largest
    static constexpr int32_t kDefaultOrder = 7;
    static constexpr int32_t kMaxCount = 16;   // each call may add thousands of taps
    static constexpr int32_t kDirectTaps = 64; // the head of a zero-latency response, and the bank's block

    CModFilterFIRModule() noexcept = default;
    ~CModFilterFIRModule() override;

    void init() noexcept override;
    void reset() noexcept override;
    // The channels' banks and direct states, and the module's own scratch.
    void giveBackBuffers() noexcept override;
    void update() noexcept override;
    double* process() noexcept override;
    void regModuleParams() noexcept override;
    // A module left out of the set-up's pass (its path off) still runs its design for the rate before: it
    // designs for the new rate here, so that its full update when the path comes in keeps that filter
    // instead of designing on the audio thread; and once more, so that the first design's memory is left
    // free in the pool for a design a block still has to make (other values by then).
    void designAhead(double rate) noexcept override;
    void designFirst(double rate) noexcept override;
    static constexpr bool kDesigns = true;
    static constexpr bool kAddsLatency = true;

    // --- inspection
    const CAudioFilterGenArray* genArray() const noexcept { return m_genArray; }
    int32_t channelSlots() const noexcept { return m_banks.count(); }
    // Channel c's bank and direct FIR, or null.
    const CFFTConvolverBank* bank(int32_t c) const noexcept;
    const CFIRDirectState* direct(int32_t c) const noexcept;
    // Point count (registered points plus computed ones) and the index of a point name, -1 when absent.
    int32_t pointCount() const noexcept { return m_pointStorages.count() + m_extraPoints; }
    int32_t pointIndex(const char* name) const noexcept;
    // Designs refused on the audio thread for want of a free buffer for their taps (a test view), and whether
    // the last design was refused (the filter before it, if any, still runs).
    int32_t refusedDesigns() const noexcept { return m_refusedDesigns; }
    bool designPending() const noexcept { return m_designPending != 0; }
    // Designs made on a thread marked real-time (a test view): the generators run inside a block.
    int32_t designsInBlocks() const noexcept { return m_designsInBlocks; }

private:
    struct BuildState;
    static constexpr int32_t kKeyWords = 16; // design inputs beyond this many are not compared

    void registerPoints() noexcept;
    void addComputedPoint(const char* name, int32_t& field) noexcept;
    void resizeChannels(int32_t count) noexcept;
    void destroyChannel(int32_t c) noexcept;
    void rebuild() noexcept;
    // No filter: every channel passes its input, with the input's latency.
    void dropFilter() noexcept;
    // The running filter stays (a design could not be made): the channels keep it, with its latency.
    void keepFilter() noexcept;
    bool collectElements(BuildState& b, int32_t pos) noexcept;
    void runGenerators(BuildState& b) noexcept;
    bool buildChannel(int32_t c, int32_t firstBlock, const double* taps, int32_t L, int32_t offset) noexcept;
    // The channels' filter from a design's L taps and latency, which the key words name.
    void install(const double* taps, int32_t L, int64_t designLatency, const uint64_t (&key)[kKeyWords],
                 int32_t keyWords, int32_t channels) noexcept;
    // The inputs of the design the current parameters ask for, as words compared with the running filter's:
    // their count, or -1 when they do not fit (or come from multi-element points), which always designs.
    int32_t designKey(uint64_t (&key)[kKeyWords]) const noexcept;
    // The running filter was designed from these inputs, for `channels` channels, every one built.
    bool runsDesign(const uint64_t (&key)[kKeyWords], int32_t words, int32_t channels) const noexcept;
    void printLine(const char* message, bool notice = false) noexcept;
    // The designs' taps come from the host's buffers (the instance's audio pool); on the audio thread, once
    // the sizing made the reserves, from its free buffers only, and a design that finds none there is refused
    // (the stage passes its input, and says so) rather than take its taps from the system.
    [[nodiscard]] double* takeTaps(int32_t count, CAudioFilterPackedRelease& release) noexcept override;
    bool refuseOwnTaps(int32_t count) noexcept override;
    // The module's own room for the first section of a rebuild: a design inside a block takes no pool block
    // for it (the main thread may have emptied the class's free lists).
    void* takeSectionRoom() noexcept override;

    CAudioModuleParamSlot m_count;
    CAudioModuleParamSlot m_index;
    CAudioModuleParamSlot m_latency;
    CAudioModuleParamSlot m_fixSr;
    uint8_t m_needsInit = 1;
    uint8_t m_isZeroLatency = 0;
    CAudioFilterPointNames m_pointNames;
    CAudioFilterGenArray* m_genArray = nullptr;
    CArray<const CAudioParamStorage*, 8> m_pointStorages;
    uint8_t m_pointsChanged = 0;
    CArray<CFFTConvolverBank*, 8> m_banks;
    CArray<CFIRDirectState*, 8> m_direct;
    int32_t m_pointsPos = -1;
    int32_t m_points2Pos = -1;
    int32_t m_points3Pos = -1;
    int32_t m_extraPoints = 0;
    int32_t m_elementSizePoint = -1;
    int32_t m_elementCountPoint = -1;
    int32_t m_elementCount2Point = -1;
    int32_t m_elementCount3Point = -1;
    // Where the banks' stages and buffers come from: the module's audio buffer pool.
    CAudioPoolBufferSource m_bufferSource;
    // The transforms' scratch, shared by every channel's bank (they run one after another), when the host
    // offers none that the instance's filters share.
    CFFTConvolverScratch m_scratch;
    // The room of the first section of each rebuild (the rebuild destroys its sections before it returns),
    // free while m_sectionRoomFree is set.
    alignas(CAudioFilterSection) std::byte m_sectionRoom[sizeof(CAudioFilterSection)];
    uint8_t m_sectionRoomFree = 0;
    int32_t m_refusedTaps = 0; // the tap count of a design refused in this rebuild, 0 for none
    int32_t m_refusedDesigns = 0;
    int32_t m_designsInBlocks = 0;
    uint8_t m_designPending = 0; // the last design was refused
    static constexpr int64_t kNoFilter = INT64_MIN;
    int64_t m_filterLatency = kNoFilter; // the running filter's own latency (designs and blocks)
    // The running filter's design inputs (m_keyWords of them, -1 for none known) and its channel count.
    uint64_t m_key[kKeyWords] = {};
    int32_t m_keyWords = -1;
    int32_t m_keyChannels = 0;
    uint8_t m_spectraToStore = 0; // designFirst's design: its spectra go to the store
};

} // namespace zek
