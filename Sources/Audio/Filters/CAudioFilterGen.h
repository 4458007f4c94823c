// The filter generator contract. A generator (CAudioFilterGen) is a shared object of the data set that turns
// named values (points: a frequency, a gain, a length in seconds, ...) and a sample rate into coefficient
// sets (CAudioFilterSection) appended to the filter description (CAudioFilterData) of the module that
// called it. Modules pick generators by index from a generator array (CAudioFilterGenArray.h).
//
// generate runs on the audio thread inside a module's update. A generator that lacks a point or whose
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

// Memory a consumer offers for the taps of an FIR design: its audio pool's buffers, which the pools' sizing
// made before the blocks run, so that a design made inside a block (a parameter or a state applied there)
// asks the system for nothing.
class CAudioFilterTapSource
{
public:
    // A buffer of at least count doubles (count >= 1) with the function that gives it back; null when there
    // is none (the design then keeps its taps in the section's own array).
    [[nodiscard]] virtual double* takeTaps(int32_t count, CAudioFilterPackedRelease& release) noexcept = 0;
    // Asked when takeTaps gave none: true refuses the design (makeTaps fails) instead of letting it keep its
    // taps in the section's own array, memory from the system, which a source running on the audio thread
    // must not take. The source notes the refusal to report it.
    virtual bool refuseOwnTaps(int32_t count) noexcept
    {
        (void)count;
        return false;
    }
    // Room for one section (sizeof(CAudioFilterSection), aligned for it) that the source owns and keeps
    // until the section is destroyed, or null (the section then comes from the pool as any other): a design
    // made inside a block then asks the pool for nothing it might have to refill from the system.
    virtual void* takeSectionRoom() noexcept { return nullptr; }

protected:
    ~CAudioFilterTapSource() = default;
};

// One coefficient set. An FIR section has no operation and no feedback coefficients.
struct CAudioFilterSection
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    // The pair of new, for a construction that fails; a delete of a section takes the one below.
    static void operator delete(void* block) noexcept { poolFree(block); }
    // Destroys the section; its memory goes back to the pool unless it is a tap source's room.
    static void operator delete(CAudioFilterSection* section, std::destroying_delete_t) noexcept
    {
        const bool inRoom = section->inSourceRoom;
        section->~CAudioFilterSection();
        if (!inRoom)
            poolFree(section);
    }

    CAudioFilterSection() noexcept = default;
    CAudioFilterSection(const CAudioFilterSection&) = delete;
    CAudioFilterSection& operator=(const CAudioFilterSection&) = delete;
    // Gives packed back through packedRelease when the consumer set both.
    ~CAudioFilterSection();

    bool isFIR() const noexcept { return !operation && a.isEmpty(); }
    // Makes room for count zeroed FIR taps (count >= 1): a buffer of the source written as packed, else the
    // array b unless the source refuses that (refuseOwnTaps). False when memory runs out or on that refusal.
    bool makeTaps(int32_t count, CAudioFilterTapSource* source) noexcept;
    // The FIR taps: packed when it holds them, else b.
    double* taps() noexcept { return packed ? packed : b.data(); }
    int32_t tapCount() const noexcept { return packed ? packedCount : b.count(); }

    // The operation set of the module's filter workspace that runs this section, or null (plain
    // coefficients the consumer evaluates itself; also what a design made without a context carries).
    const CDCDAWFilterOpSet* operation = nullptr;
    // Feed-forward coefficients: FIR taps (tap 0 applies to the newest sample), or b0, b1, b2 over a0. An FIR
    // design given a tap source writes its taps into packed instead and leaves this empty.
    CArray<double> b;
    // Feedback coefficients without the leading 1 (a1, a2 over a0); empty for an FIR section.
    CArray<double> a;
    // The coefficients the consumer evaluates from, in one of its audio pool buffers: the taps an FIR design
    // wrote there (makeTaps), or a copy the consumer made of b; with the number of doubles; null until then.
    double* packed = nullptr;
    int32_t packedCount = 0;
    // How packed is given back; set by whoever fills packed.
    CAudioFilterPackedRelease packedRelease = nullptr;
    // Made in a tap source's room (CAudioFilterData::makeSection), not in a pool block.
    bool inSourceRoom = false;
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

    // A new empty section, in the tap source's room when it has one, else in the memory of a section this
    // data destroyed before, else from the pool; null when memory runs out. Given to append, or destroyed
    // with delete.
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
    // Where FIR designs take their taps (CAudioFilterSection::makeTaps); null: each section's own array.
    CAudioFilterTapSource* tapSource = nullptr;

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
