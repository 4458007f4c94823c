// A multiband process: splits its inputs into frequency bands, runs one copy of its own definition's
// processing per band, and lets the bands meet again at the inputs downstream (the band processes are its
// output delegates, summed by the destinations' merge).
//
// The band count follows two parameters that the definition names ("multiband-count-param",
// "multiband-freq-param"): 1 + the leading ascending frequencies below half the rate, at most count - 1 of
// them. Per band and input port the filters that "multiband-lp" (and "multiband-hp", "multiband-pre") name
// are built: with a high-pass definition the bands form a chain (each band reads the previous band's
// high-pass output, the last band takes it unfiltered), without one every band's low-pass reads the input
// in parallel. Ports listed in "multiband-pt-ports" reach every band unfiltered. A single band gets the
// input straight. Bands and wiring are rebuilt inside the update trigger on the thread that runs the graph;
// a sub-process that could not be made is logged and left out, its band port empty.
//
// Real time: the band count changes while audio runs (from the editor or a state, never from the host), so a
// band change on the audio thread neither makes nor destroys processes. A band's processes (its band
// process and the filters of the ports present) are made on the main thread when the count parameter or the
// frequencies change there (a change made on another thread, at the main thread's next batch end), for the
// bands of the present count and no more, with room for the modules and compensation records of the channels
// the split carries and the records of the links that wire them in, their modules made and their filters
// designed for the split's rate (a set-up at a new rate designs them again; the first band, made with the
// split and running alone, gets its filters apart when a count of more comes), and handed to the audio thread
// through one slot per band. A band that leaves the count is unlinked and reset there, gives back what it
// holds of that thread's (CAudioProcessBase::handBack: its buffers and ring blocks to the instance's pools,
// its parameter bindings) and goes back through its slot to the main thread, which frees it at its next
// replay tick, asked for without a lock (CAudioParamCollector::requestBatchEndFromAudio); so does a band
// handed over for a count the blocks never took. A count that comes back gets bands made anew. Off the
// audio thread (the graph's first build, a set-up) a band whose slot is empty or handed back is made in
// place. On the audio thread a count whose bands have not all been handed over yet waits: the split runs the
// bands it has, wired as they are, and takes the new count at the first block that finds every band there.
// Only a new input port still makes its filters on the thread that runs the graph.
#pragma once

#include "CArray.h"
#include "CAudioProcessBase.h"
#include "CString.h"

#include <atomic>
#include <cstdint>

namespace zek
{

class CAudioBufferPool;
class CAudioParamStorage;
class CDCDAWContext;

// A sub-process made for a band and not wired now, kept for the band and role it was made for.
struct CAudioProcessMBSpare
{
    CAudioProcessBase* process = nullptr;
    const CAudioProcessDefBase* def = nullptr;
    const CString* name = nullptr;
};

struct CAudioProcessMBBand
{
    // Band records come from the pool; the main thread frees those the audio side hands back.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t index = 0;
    CArray<uint8_t> portFlags;
    CArray<CAudioProcessBase*> pre;
    CArray<CAudioProcessBase*> lowPass;
    CArray<CAudioProcessBase*> highPass;
    CAudioProcessBase* process = nullptr;
    // Wired as the last band: its removal undoes that wiring, even when the bands after it went first.
    bool wiredLast = false;
    // Made with the filters of its ports (the first band made before the split's first block is not).
    bool filtersMade = true;
    // The band's processes out of the graph (all of them while it waits in its slot); room for every one.
    CArray<CAudioProcessMBSpare> spares;
    // The buffers of the designs its filters made on the main thread and the context they made them on
    // (freed with the record, after them).
    CAudioBufferPool* designs = nullptr;
    CDCDAWContext* designContext = nullptr;
};

class CAudioProcessMB : public CAudioProcessBase
{
public:
    // The most bands a split runs (the product's band filter asks for up to 32).
    static constexpr int32_t kMaxBands = 64;

    CAudioProcessMB() noexcept;
    ~CAudioProcessMB() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    int32_t children(CAudioProcessBase* const** list) const noexcept override
    {
        *list = m_sequence.data();
        return sequenceCount();
    }
    void processHead() noexcept override;
    bool describeAlias(CAudioSchedule& schedule) noexcept override { return describeForwarding(schedule); }
    void connectLinks() noexcept override;
    void reserveForChannels(int32_t channels) noexcept override;
    // The bands it runs, and every band made beside them with the processes each keeps out of the graph.
    void designAhead(double rate) noexcept override;
    // The process itself only gathers its inputs and forwards them to the bands: env is read when nothing
    // is pending, no channel of the port is merged or delayed, and a destination of the port's forwards
    // reads what it gets.
    bool readsInputEnv(uint32_t port, const CAudioChannelEnv* env,
                       CAudioReadGuards* guards) const noexcept override;
    using CAudioProcessBase::readsInputEnv;

    // The band count for a count value and a frequency list at a sample rate.
    static int32_t bandCountFor(int32_t count, const double* freqs, int32_t freqCount,
                                double sampleRate) noexcept;

    // --- inspection
    int bandCount() const noexcept { return m_bands.count(); }
    const CAudioProcessMBBand* bandAt(int i) const noexcept { return m_bands[i]; }
    int passThroughCount() const noexcept { return m_passThrough.count(); }
    int32_t passThroughAt(int i) const noexcept { return m_passThrough[i]; }
    int sequenceCount() const noexcept { return m_sequence.count() > 0 ? m_sequence.count() - 1 : 0; }
    // Sub-processes out of the graph, kept with the bands that exist (in use, handed over or handed back and
    // not freed yet). Inspection while no block runs.
    int spareCount() const noexcept;
    // Bands whose processes exist (in use, handed over or handed back and not freed yet). Inspection while no
    // block runs.
    int madeBandCount() const noexcept;

    // Main thread: frees the bands the audio side handed back and makes those of the present count that do
    // not exist. Run when the count or the frequencies change there, when the audio side handed a band back,
    // and at init.
    void prepareBands() noexcept;

private:
    // A band's slot: who holds its record (with its processes) now.
    enum SlotState : uint8_t
    {
        kSlotEmpty,   // no record
        kSlotMaking,  // the main thread makes it
        kSlotReady,   // made, waiting for the audio thread
        kSlotInUse,   // the audio thread's
        kSlotRetired, // handed back emptied by the audio thread, for the main thread to free
    };
    struct BandSlot
    {
        std::atomic<uint8_t> state{kSlotEmpty};
        CAudioProcessMBBand* band = nullptr; // written by the side that holds the slot
    };
    class MainSide;

    bool isPassThrough(uint32_t port) const noexcept;
    // A spare of that definition and name kept with the band when there is one, else a new instantiation.
    CAudioProcessBase* makeSub(CAudioProcessDefBase* def, const CString& name,
                               CAudioProcessMBBand* band) noexcept;
    CAudioProcessBase* instantiateSub(CAudioProcessDefBase* def, const CString& name, uint32_t band) noexcept;
    // Takes the process out of the graph (its links and state) and keeps it as a spare of its band.
    void retireSub(CAudioProcessBase*& process, CAudioProcessMBBand* band) noexcept;
    // What a band record is made with.
    enum class Made : uint8_t
    {
        whole,       // the band process and the filters of the ports
        bandProcess, // the band process alone (the first band, running alone)
        filters,     // the first band's filters alone, handed over apart
    };
    // A band record with the processes the band needs for the filtered ports of the mask, each with room
    // for the channels the split carried at its last update; null when memory runs out. Any thread but the
    // audio thread.
    CAudioProcessMBBand* makeBand(uint32_t index, uint64_t filteredPorts, Made made) noexcept;
    static void freeBand(CAudioProcessMBBand* band) noexcept;
    // What a container's set-up takes for a child it runs: compensation records and the channels' memory.
    static void reserveBand(CAudioProcessBase* process, int32_t channels) noexcept;
    // The audio side's take of band index's record (made in place off the audio thread); null when there is
    // none to take.
    CAudioProcessMBBand* takeBand(uint32_t index) noexcept;
    // The bands the main side's values ask for (at most kMaxBands, whatever the rate).
    int32_t mainBandCount() noexcept;
    void syncBandPorts(CAudioProcessMBBand* band, bool last, const CArray<uint8_t>& ports) noexcept;
    void addBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void removeBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void setBandCount(int32_t n) noexcept;
    // False when no band record could be had (out of memory).
    bool addBand(bool last) noexcept;
    // A band that leaves the count is handed back; one that stays (to be wired anew) is taken straight back.
    void removeLastBand(bool leaves) noexcept;
    // The audio side's hand-back of a band taken from its slot (its processes all spares).
    void handBackBand(CAudioProcessMBBand* band) noexcept;
    // Hands back the bands handed over beyond the count n that the main side no longer wants, and asks the
    // main side to free whatever was handed back.
    void handBackUntaken(int32_t n) noexcept;
    void buildBandSequence() noexcept;
    static int32_t readCount(const CAudioParamStorage* s, int32_t group) noexcept;
    static void readFrequencies(const CAudioParamStorage* s, int32_t group, CArray<double>& out) noexcept;
    // The audio side's take of the first band's filters, made apart, into the band's spares.
    void takeFirstFilters(CAudioProcessMBBand* band) noexcept;
    // Whether the slots of bands from..to-1 hold records the audio side may take (and, from a lone band,
    // the first band's filters).
    bool bandsHandedOver(int32_t from, int32_t to) const noexcept;
    // A block that found a band's record not handed over yet takes the new count's bands once they are all
    // there; false while they are not.
    bool takeLateBands() noexcept;

    CString m_lpName;
    CString m_hpName;
    CString m_preName;
    CString m_bandName;
    const CAudioParamStorage* m_freqValues = nullptr;
    uint32_t m_freqMask = 0;
    const CAudioParamStorage* m_countValues = nullptr;
    uint32_t m_countMask = 0;
    CArray<CAudioProcessBase*> m_sequence; // null-terminated
    CArray<uint8_t> m_portsPresent;
    CArray<CAudioProcessMBBand*> m_bands; // the bands in use (their slots' records), room for kMaxBands
    BandSlot m_slots[kMaxBands];
    // The first band's filters when that band was made without them (main side: m_firstWithoutFilters).
    BandSlot m_firstFilters;
    bool m_firstWithoutFilters = false;
    // The ports whose filters a band needs (bit p: port p, filtered), published by the audio side's update
    // for the main side's next bands.
    std::atomic<uint64_t> m_filteredPorts{1};
    // The most channels a port of the split carried at its last update (0: none yet), for the same, and the
    // rate the new bands' filters design for (0: none yet).
    std::atomic<int32_t> m_channels{0};
    std::atomic<double> m_rate{0.0};
    int32_t m_wantedBands = 1;
    // The count the main side last made bands for.
    std::atomic<int32_t> m_mainWanted{kMaxBands};
    bool m_handedBack = false; // a record went back to the main side since it was last asked to free it
    bool m_bandsShort = false; // fewer bands than wanted: a record was not handed over yet
    uint8_t m_lateFlag = 0;    // the timed flag that brings the update pass back while bands are short
    MainSide* m_main = nullptr;
    CAudioProcessDefBase* m_preDef = nullptr;
    CAudioProcessDefBase* m_lpDef = nullptr;
    CAudioProcessDefBase* m_hpDef = nullptr;
    CArray<int32_t> m_passThrough;
    CArray<double> m_freqs;
};

} // namespace zek
