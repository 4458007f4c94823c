// The filter generator contract. A generator (CAudioFilterGen) is a shared object of the data set that turns
// named values (points: a frequency, a gain, a length in seconds, ...) and a sample rate into coefficient
// sets (CAudioFilterSection) appended to the filter description (CAudioFilterData) of the module that
// called it. Modules pick generators by index from a generator array (CAudioFilterGenArray.h).
//
// generate runs inside a module's update, on the thread that runs it (an FIR design never on the audio
// thread: CModFilterFIR.h). A generator that lacks a point or whose
// values make the design impossible (including any design whose coefficients would not all be finite)
// returns without touching the description.
#pragma once

#include "CArray.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace zek
{

class CDCDAWContext;
struct CDCDAWFilterOpSet;

// How a section's packed coefficients are given back (one reference of an audio pool buffer).
using CAudioFilterPackedRelease = void (*)(double* block) noexcept;

// One coefficient set. An FIR section has no operation and no feedback coefficients.
struct CAudioFilterSection
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioFilterSection() noexcept = default;
    CAudioFilterSection(const CAudioFilterSection&) = delete;
    CAudioFilterSection& operator=(const CAudioFilterSection&) = delete;
    // Gives packed back through packedRelease when the consumer set both.
    ~CAudioFilterSection();

    bool isFIR() const noexcept { return !operation && a.isEmpty(); }
    // Makes room for count zeroed FIR taps (count >= 1) in the array b. False when memory runs out.
    bool makeTaps(int32_t count) noexcept;
    // The FIR taps: packed when it holds them, else b.
    double* taps() noexcept { return packed ? packed : b.data(); }
    int32_t tapCount() const noexcept { return packed ? packedCount : b.count(); }

    // The operation set of the module's filter workspace that runs this section, or null (plain
    // coefficients the consumer evaluates itself; also what a design made without a context carries).
    const CDCDAWFilterOpSet* operation = nullptr;
    // Feed-forward coefficients: FIR taps (tap 0 applies to the newest sample), or b0, b1, b2 over a0.
    CArray<double> b;
    // Feedback coefficients without the leading 1 (a1, a2 over a0); empty for an FIR section.
    CArray<double> a;
    // The coefficients the consumer evaluates from, in one of its audio pool buffers: a copy it made of b,
    // with the number of doubles; null until then.
    double* packed = nullptr;
    int32_t packedCount = 0;
    // How packed is given back; set by whoever fills packed.
    CAudioFilterPackedRelease packedRelease = nullptr;
};

// The filter description a module hands to its generators for one rebuild. Owns its sections.
class CAudioFilterData
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioFilterData() noexcept = default;
    CAudioFilterData(const CAudioFilterData&) = delete;
    CAudioFilterData& operator=(const CAudioFilterData&) = delete;
    // Destroys the sections, last first.
    ~CAudioFilterData();

    // A new empty section, in the memory of a section this data destroyed before, else from the pool; null
    // when memory runs out. Given to append, or destroyed with delete.
    [[nodiscard]] CAudioFilterSection* makeSection() noexcept;
    // Takes section over and appends it; false (section destroyed) when memory runs out.
    bool append(CAudioFilterSection* section) noexcept;
    // Destroys every section, last first, and sets the latency back to 0. The memory of the sections that
    // came from the pool stays with the data for its next sections, so that a design made again (on the
    // audio thread, a band's crossover after a count change) takes nothing from the pool.
    void clear() noexcept;
    // Off the audio thread: the memory of `count` sections and room in the list for them, kept from now on
    // (see clear), so that a design of that many made in this data on the audio thread takes no pool block
    // for them. False when memory runs out.
    bool keepSectionRoom(int32_t count) noexcept;

    int sectionCount() const noexcept { return sections.count(); }
    CAudioFilterSection* section(int i) const noexcept { return sections[i]; }

    // Samples of delay the designs introduce (a linear-phase FIR adds its centre tap index).
    int32_t latency = 0;
    CArray<CAudioFilterSection*> sections;

private:
    // The memory of destroyed pool sections, linked through their first bytes.
    void* m_spareSections = nullptr;
};

// What a point name maps to: the index of its value. 16 bytes, the layout the modules' maps use.
struct CAudioFilterPointSlot
{
    int32_t index = 0;
    int32_t reserved[3] = {0, 0, 0};
};
using CAudioFilterPointNames = CTreeMap<CString, CAudioFilterPointSlot>;

// The values the names index into.
struct CAudioFilterValues
{
    int32_t count = 0;
    const double* data = nullptr;
};

// The points a module offers its generators for one call; read only for the generators.
struct CAudioFilterPoints
{
    const CAudioFilterPointNames* names = nullptr;
    const CAudioFilterValues* values = nullptr;
    // Concatenated element values of the module's multi-element point parameters, or null.
    const double* elements = nullptr;

    // The value of a point: false when the name is absent or its index lies outside the values.
    bool find(const CString& name, double& value) const noexcept;
    int32_t valueCount() const noexcept { return values ? values->count : 0; }
};

class CAudioFilterGen : public CObject
{
public:
    // Appends this design's sections to out (and may add to its latency). context: the calling module's
    // DCDAW context, or null (sections then carry no operation set). Leaves out untouched when a point is
    // missing or the values make the design impossible.
    virtual void generate(CAudioFilterData& out, const CAudioFilterPoints& points, CDCDAWContext* context,
                          double sampleRate) noexcept = 0;

protected:
    // Appends one biquad section b0..a2 (divided by a0 here) with the operation set of the workspace key
    // (created on first use); nothing when any normalised coefficient is not finite. True when appended.
    static bool appendBiquad(CAudioFilterData& out, CDCDAWContext* context, int32_t key, double b0, double b1,
                             double b2, double a0, double a1, double a2) noexcept;
};

} // namespace zek
