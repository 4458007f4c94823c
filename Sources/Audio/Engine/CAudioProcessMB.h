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
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t index = 0;
    CArray<uint8_t> portFlags;
    CArray<CAudioProcessBase*> pre;
    CArray<CAudioProcessBase*> lowPass;
    CArray<CAudioProcessBase*> highPass;
    CAudioProcessBase* process = nullptr;
};

class CAudioProcessMB : public CAudioProcessBase
{
public:
    static constexpr const char* kHeaderPath = "Sources/Audio/Engine/CAudioProcessMB";

    CAudioProcessMB() noexcept;
    ~CAudioProcessMB() override;

    CErrorRecord* init() noexcept override;
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    void connectLinks() noexcept override;
    // The process itself only gathers its inputs and forwards them to the bands: env is read when nothing
    // is pending, no channel of the port is merged or delayed, and a destination of the port's forwards
    // reads what it gets.
    bool readsInputEnv(uint32_t port, const CAudioChannelEnv* env) const noexcept override;

    // The band count for a count value and a frequency list at a sample rate.
    static int32_t bandCountFor(int32_t count, const double* freqs, int32_t freqCount,
                                double sampleRate) noexcept;

    // --- inspection
    int bandCount() const noexcept { return m_bands.count(); }
    const CAudioProcessMBBand* bandAt(int i) const noexcept { return m_bands[i]; }
    int passThroughCount() const noexcept { return m_passThrough.count(); }
    int32_t passThroughAt(int i) const noexcept { return m_passThrough[i]; }
    int sequenceCount() const noexcept { return m_sequence.count() > 0 ? m_sequence.count() - 1 : 0; }

private:
    bool isPassThrough(uint32_t port) const noexcept;
    CAudioProcessBase* makeSub(CAudioProcessDefBase* def, const CString& name, uint32_t band) noexcept;
    static void destroySub(CAudioProcessBase*& process) noexcept;
    void syncBandPorts(CAudioProcessMBBand* band, bool last, const CArray<uint8_t>& ports) noexcept;
    void addBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void removeBandPort(CAudioProcessMBBand* band, uint32_t port, bool last) noexcept;
    void setBandCount(int32_t n) noexcept;
    void addBand(bool last) noexcept;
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
    CArray<CAudioProcessMBBand*> m_bands;
    CAudioProcessDefBase* m_preDef = nullptr;
    CAudioProcessDefBase* m_lpDef = nullptr;
    CAudioProcessDefBase* m_hpDef = nullptr;
    CArray<int32_t> m_passThrough;
    CArray<double> m_freqs;
};

} // namespace zek
