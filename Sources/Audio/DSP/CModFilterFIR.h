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
// point values, the block order, the channels) rebuilds every channel's filter. The design (the generator
// calls) is never made on the audio thread: a block takes it from the process's store (the host's spectra
// share, CFFTSpectraStore.h), where every design made with the store open to new entries goes (the graph's
// first build, a set-up's idle pass and its designs ahead: designAhead for a path switched off, designFirst
// for one never in the graph, made by a new rate's setting too; a set-up pins again the designs it keeps),
// and only builds the channels from it. A block that finds no design there keeps the running filter, with its
// latency (a stage with none passes its input), marks the design pending and looks again at its next block; a
// pass off the audio thread makes it. Designs from multi-element points are never stored: only a pass off the
// audio thread makes them. An update with the running filter's inputs (a path switched back in, a state
// sending the same values) keeps the finished filter: a full update only clears its history. The output
// latency of every channel is input latency + the designs' latency + (2^order outside zero-latency mode)
// while a response is running, and the input latency while the channel passes its input through: without an
// array, a point without values, a design, with more than one FIR section (which cannot be combined), or when
// memory ran short while a channel was built.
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

class CModFilterFIRModule : public CAudioModule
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
    // designs for the new rate here, so that its full update when the path comes in keeps that filter; at
    // the same rate its design is pinned again.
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
    // Whether the last rebuild found no design for a block (the filter before it, if any, still runs), and
    // the designs this module made, its generators run (test views).
    bool designPending() const noexcept { return m_designPending != 0; }
    int32_t designsMade() const noexcept { return m_designsMade; }

private:
    struct BuildState;
    static constexpr int32_t kKeyWords = 16; // design inputs beyond this many are not compared

    void registerPoints() noexcept;
    void addComputedPoint(const char* name, int32_t& field) noexcept;
    void resizeChannels(int32_t count) noexcept;
    void destroyChannel(int32_t c) noexcept;
    void rebuild() noexcept;
    // Off the audio thread, the store open to new entries: the running design stays there, pinned by the
    // instance's set-up (made again if it was collected).
    void keepInStore(const uint64_t (&key)[kKeyWords], int32_t keyWords) noexcept;
    // Off the audio thread: runs the generators and installs what they made, into the store too.
    void design(const uint64_t (&key)[kKeyWords], int32_t keyWords, int32_t channels) noexcept;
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
    void printLine(const char* message) noexcept;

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
    int32_t m_designsMade = 0;
    uint8_t m_designPending = 0; // the last rebuild found no design for a block
    static constexpr int64_t kNoFilter = INT64_MIN;
    int64_t m_filterLatency = kNoFilter; // the running filter's own latency (designs and blocks)
    // The running filter's design inputs (m_keyWords of them, -1 for none known) and its channel count.
    uint64_t m_key[kKeyWords] = {};
    int32_t m_keyWords = -1;
    int32_t m_keyChannels = 0;
    uint8_t m_spectraToStore = 0; // designFirst's design: its spectra go to the store
};

} // namespace zek
