/*
 * Manages the coefficient sections of a filter description, looks up named points and builds
 * normalised biquads. A generator reads its values through find, then either fills a section from
 * makeSection itself or passes raw coefficients to appendBiquad; both ways end in append, which
 * takes the section over. clear puts section memory on a private free list that makeSection draws
 * from first, so a rebuilt description reuses its blocks, and keepSectionRoom stocks that list in
 * advance.
 */
#include "CAudioFilterGen.h"

#include "CDCDAWBiquad.h"
#include "CDCDAWContext.h"
#include "CDCDAWFilterWorkspace.h"

#include <cmath>
#include <cstring>
#include <new>

namespace zek
{

CAudioFilterSection::~CAudioFilterSection()
{
    if (packed && packedRelease)
        packedRelease(packed);
}

bool CAudioFilterSection::makeTaps(int32_t count) noexcept
{
    return count >= 1 && b.setCount(count);
}

CAudioFilterData::~CAudioFilterData()
{
    // clear parks the section blocks on the spare list instead of freeing them, so it has to run
    // before the loop that empties that list into the pool.
    clear();
    while (void* block = m_spareSections)
    {
        // The link lives in the block's own first bytes, so it is read before the block is freed.
        m_spareSections = *static_cast<void**>(block);
        CAudioFilterSection::operator delete(block);
    }
}

CAudioFilterSection* CAudioFilterData::makeSection() noexcept
{
    if (void* block = m_spareSections)
    {
        m_spareSections = *static_cast<void**>(block);
        return ::new (block) CAudioFilterSection();
    }
    return new CAudioFilterSection();
}

bool CAudioFilterData::append(CAudioFilterSection* section) noexcept
{
    if (!sections.add(section))
    {
        delete section;
        return false;
    }
    return true;
}

void CAudioFilterData::clear() noexcept
{
    for (int i = sections.count() - 1; i >= 0; --i)
    {
        CAudioFilterSection* section = sections[i];
        // Ends the section but keeps its block; delete would hand the block back to the pool.
        section->~CAudioFilterSection();
        void* block = section;
        *static_cast<void**>(block) = m_spareSections;
        m_spareSections = block;
    }
    sections.clear();
    latency = 0;
}

bool CAudioFilterData::keepSectionRoom(int32_t count) noexcept
{
    // The sections held now come back at the next clear.
    int32_t kept = sections.count();
    // Counts spare blocks on top of the held sections. With 2 held, 1 spare and a count of 4, kept
    // reaches 3 and one block is allocated.
    for (void* block = m_spareSections; block && kept < count; block = *static_cast<void**>(block))
        ++kept;
    for (; kept < count; ++kept)
    {
        void* block = poolAlloc(sizeof(CAudioFilterSection));
        if (!block)
            return false;
        *static_cast<void**>(block) = m_spareSections;
        m_spareSections = block;
    }
    return sections.reserve(count);
}

bool CAudioFilterPoints::find(const CString& name, double& value) const noexcept
{
    if (!names || !values)
        return false;
    const CAudioFilterPointSlot* slot = names->findValue(name);
    if (!slot || slot->index < 0 || slot->index >= values->count || !values->data)
        return false;
    value = values->data[slot->index];
    return true;
}

namespace
{

// The operation set of a biquad shape in the context's filter workspace, made on first use.
const CDCDAWFilterOpSet* biquadSet(CDCDAWContext* context, int32_t key) noexcept
{
    if (!context)
        return nullptr;
    CDCDAWFilterWorkspace* workspace = context->getFilterWorkspace();
    if (!workspace)
        return nullptr;
    bool inserted = false;
    // A set already stored under this key is returned as it stands; only a new one is filled in.
    CDCDAWFilterOpSet* set = workspace->findOrInsert(key, &inserted);
    if (set && inserted)
        *set = CDCDAWFilterOpSet{&kOpFltBiqInit, &kOpFltBiqUpdate, &biquadProcessOp(key), kBiquadStateSize};
    return set;
}

} // namespace

bool CAudioFilterGen::appendBiquad(CAudioFilterData& out, CDCDAWContext* context, int32_t key, double b0,
                                   double b1, double b2, double a0, double a1, double a2) noexcept
{
    const double c[5] = {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    for (double v : c)
    {
        // A design outside its range (an overflow, a zero a0, a root of a negative number) would poison the
        // stage's memories for good: the caller keeps what it had instead.
        if (!std::isfinite(v))
            return false;
    }
    CAudioFilterSection* section = out.makeSection();
    if (!section)
        return false;
    if (!section->b.setCount(3) || !section->a.setCount(2))
    {
        // append has not taken the section over yet, so it is still ours to destroy.
        delete section;
        return false;
    }
    section->b[0] = c[0];
    section->b[1] = c[1];
    section->b[2] = c[2];
    section->a[0] = c[3];
    section->a[1] = c[4];
    section->operation = biquadSet(context, key);
    return out.append(section);
}

} // namespace zek
