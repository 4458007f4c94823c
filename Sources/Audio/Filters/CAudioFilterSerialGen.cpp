/*
 * Runs several filter generators in turn over one description, giving each its own reshaped copy
 * of the point values. Each item resolves its generator and parses its two lists at
 * initialisation; the parent then gathers its items and refuses a chain that leads back to itself.
 * Generation walks the gathered items in child order and lets each generator append to the same
 * output, so item order is section order.
 */
#include "CAudioFilterSerialGen.h"

#include "CStringList.h"

#include <cmath>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableAudioFilterSerialGenPath = "Sources/Audio/Filters/CAudioFilterSerialGen";
} // namespace

CErrorRecord* CAudioFilterSerialGenItem::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, kTableAudioFilterSerialGenPath, 11, getFullName(), CString::empty);
    if (CErrorRecord* err = findObjectByAttr<CAudioFilterGen>(m_generator, "fltgen", true))
    {
        // Leaves a clear state behind: generate skips an item whose generator is null.
        m_generator = nullptr;
        return makeError(err, kTableAudioFilterSerialGenPath, 13, getFullName(), CString::empty);
    }
    if (CErrorRecord* err = parseList(getAttrString("adjust"), m_factors))
        return err;
    return parseList(getAttrString("adjust-pow"), m_exponents);
}

CErrorRecord* CAudioFilterSerialGenItem::parseList(const CString& text, CArray<double>& out) noexcept
{
    out.clear();
    CStringList pieces;
    bool ok = text.split(pieces, U',', true, true);
    for (int i = 0; ok && i < pieces.count(); ++i)
    {
        bool isNumber = false;
        const double v = parseDouble(pieces[i], &isNumber);
        // A piece that is no number still takes a slot, so later entries keep their point
        // position: "2,x,3" gives 2, 1, 3.
        ok = out.add(isNumber ? v : 1.0) != nullptr;
    }
    if (!ok)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioFilterSerialGenItem_init_NoMemory Out of memory reading the point "
                         "adjustments.");
    return nullptr;
}

CErrorRecord* CAudioFilterSerialGen::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, kTableAudioFilterSerialGenPath, 41, getFullName(), CString::empty);
    m_items.clear();
    for (int c = 0; c < childCount(); ++c)
    {
        auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(childAt(c));
        if (item && !m_items.add(item))
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CAudioFilterSerialGen_initChilds_NoMemory Out of memory collecting the "
                             "items.");
    }
    // Items can only name objects that exist when they are initialised, and a serial generator's children
    // finish before it does: of the generators on a loop, the last to get here sees all the others' items.
    if (reaches(this, 0))
    {
        // With no items left, generate has nothing to recurse into, even if the object is used
        // after the error.
        m_items.clear();
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioFilterSerialGen_initChilds_Loop Serial filter generator '%1' runs "
                         "itself through its items.",
                         getFullName());
    }
    return nullptr;
}

// Walks the items depth first through nested serial generators. The caller starts at depth 0, so a
// chain of 16 serial generators passes and a 17th counts as a loop; the limit also ends the walk
// on a loop that does not include target.
bool CAudioFilterSerialGen::reaches(const CAudioFilterGen* target, int depth) const noexcept
{
    if (depth >= kMaxNesting)
        return true;
    for (const CAudioFilterSerialGenItem* item : m_items)
    {
        const CAudioFilterGen* gen = item->generator();
        if (gen == target)
            return true;
        if (auto* serial = dynamic_cast<const CAudioFilterSerialGen*>(gen))
        {
            if (serial->reaches(target, depth + 1))
                return true;
        }
    }
    return false;
}

void CAudioFilterSerialGen::generate(CAudioFilterData& out, const CAudioFilterPoints& points,
                                     CDCDAWContext* context, double sampleRate) noexcept
{
    const int n = points.valueCount();
    CArray<double> temp; // 8 values inline; more from the pool
    if (!temp.setCount(n))
        return;
    const double* values = points.values ? points.values->data : nullptr;
    // Built after setCount because it keeps temp's address. It lives on this frame, so a generator
    // may use the points only during its call.
    const CAudioFilterValues reshaped{n, temp.data()};
    const CAudioFilterPoints itemPoints{points.names, &reshaped, points.elements};
    for (const CAudioFilterSerialGenItem* item : m_items)
    {
        for (int k = 0; k < n; ++k)
        {
            // Each item starts from the caller's values, not from the previous item's result. A
            // value of 4 with exponent 0.5 and factor 3 becomes 2 * 3 = 6.
            const double exponent = item->exponent(k);
            const double v = exponent == 1.0 ? values[k] : std::pow(values[k], exponent);
            temp[k] = v * item->factor(k);
        }
        if (CAudioFilterGen* gen = item->generator())
            gen->generate(out, itemPoints, context, sampleRate);
    }
}

} // namespace zek
