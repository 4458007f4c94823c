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
// Real time: the band count changes while audio runs, so a band change neither makes nor destroys
// processes. The first reconfiguration makes the band records and sub-processes of kBandsAhead bands for the
// ports present (instantiation takes system memory and the parameter collector's mutex); a sub-process that
// leaves the graph is unlinked, reset and kept for its band, and comes back when its band does, as a process
// does that comes back from a bypass. A band's first run still builds its modules, as any process's first
// block does; only a new input port, or a count beyond kBandsAhead, still makes processes on the thread that
// runs the graph.
#pragma once

#include "CArray.h"
#include "CAudioProcessBase.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioParamStorage;

struct CAudioProcessMBBand
{
    // Band records come from the pool and are kept by their split for as long as it lives.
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
};

class CAudioProcessMB : public CAudioProcessBase
{
public:
    // The bands made ahead at the first reconfiguration: the most the product's band filter asks for.
    static constexpr int32_t kBandsAhead = 32;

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
    // Sub-processes out of the graph, kept for their bands.
    int spareCount() const noexcept { return m_spares.count(); }

private:
    // A sub-process out of the graph: unlinked and reset, kept for the band and role it was made for.
    struct Spare
    {
        CAudioProcessBase* process;
        const CAudioProcessDefBase* def;
        const CString* name;
        uint32_t band;
    };

    bool isPassThrough(uint32_t port) const noexcept;
    // A spare of that definition, name and band when there is one, else a new instantiation.
    CAudioProcessBase* makeSub(CAudioProcessDefBase* def, const CString& name, uint32_t band) noexcept;
    CAudioProcessBase* instantiateSub(CAudioProcessDefBase* def, const CString& name, uint32_t band) noexcept;
    // Takes the process out of the graph (its links and state) and keeps it as a spare of its band.
    void retireSub(CAudioProcessBase*& process, uint32_t band) noexcept;
    // Makes the spares of kBandsAhead bands for the ports present, and room for that many bands.
    void makeBandsAhead() noexcept;
    void syncBandPorts(CAudioProcessMBBand* band, bool last, const CArray<uint8_t>& ports) noexcept;
    void addBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void removeBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void setBandCount(int32_t n) noexcept;
    // False when no band record could be had (out of memory).
    bool addBand(bool last) noexcept;
    void removeLastBand() noexcept;
    void buildBandSequence() noexcept;
    int32_t readCount() const noexcept;
    void readFrequencies() noexcept;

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
    CArray<CAudioProcessMBBand*> m_bands;       // the bands in use: the first entries of m_bandRecords
    CArray<CAudioProcessMBBand*> m_bandRecords; // owned, by band index
    CArray<Spare> m_spares;
    bool m_madeAhead = false;
    CAudioProcessDefBase* m_preDef = nullptr;
    CAudioProcessDefBase* m_lpDef = nullptr;
    CAudioProcessDefBase* m_hpDef = nullptr;
    CArray<int32_t> m_passThrough;
    CArray<double> m_freqs;
};

} // namespace zek
