/*
 * Draws a graph's grid by turning axis positions into one-pixel regions and filling them. An
 * update event from a ruler or a range marks the positions stale, and an area change marks the
 * rectangles stale. preparePaint then does the pending work in that order, positions before
 * rectangles, and resolves the colour. paint relies on the list and the colour left behind by that
 * step.
 */
#include "CGraphLogLines.h"

#include "CMinMax.h"
#include "CRounding.h"
#include "CRuler.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>

namespace zek
{

namespace
{
const CString kHairlinesUpdate("hairlines-update");
constexpr double kEpsilon = kNearlyEqualEpsilon;

// The normalised position of a frequency on the range's scale, with its power rule.
double normalizedOn(const CMinMax& range, double f) noexcept
{
    // On a logarithmic range of 20 to 20000, 200 gives log(10) / log(1000) = 0.333. Ends that are
    // not both positive, or a linear range of zero width, leave t at 0, which updateHairlines then
    // skips.
    const double lo = range.minValue();
    const double hi = range.maxValue();
    double t = 0.0;
    if (range.isLog())
    {
        if (lo > 0.0 && hi > 0.0)
            t = std::log(f / lo) / std::log(hi / lo);
    }
    else if (std::fabs(hi - lo) > kEpsilon * std::fabs(hi - lo))
        t = (f - lo) / (hi - lo);
    const double e = range.scalePower();
    // A power other than 1 bends the scale. A negative t becomes 0 first, because std::pow of a
    // negative base with a fractional exponent is NaN.
    if (std::fabs(e - 1.0) > std::fabs(e) * kEpsilon + kEpsilon)
        t = t >= 0.0 ? std::pow(t, e) : 0.0;
    return t;
}
} // namespace

void CGraphLogLines::initClassInfo(CClassInfo* info) noexcept
{
    using C = CGraphLogLines;
    CView::initClassInfo(info);
    info->addEvent("hairlines-update", &eventThunk<C, &C::onHairlinesUpdate>);
}

CErrorRecord* CGraphLogLines::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_gainStep = getAttrDouble("gain-step");
    m_isHideBorderlines = getAttrBool("is-hide-borderlines") ? 1 : 0;
    m_isLinesDirty = 1;
    m_isHairlinesDirty = 1;
    CViewColorSlots* slots = colorSlots();
    if (slots && !sharesColorSlots())
        slots->setSlotName(0, getAttrString("line-color"));
    return nullptr;
}

CErrorRecord* CGraphLogLines::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_minMaxFreq.init(this, CString::empty, CString::empty, this, CString("min-max-freq"));
    // The range's own event name is translated to "hairlines-update", so ranges and rulers end in
    // the same handler.
    m_minMaxFreq.listen(CString("min-max-update"), kHairlinesUpdate);
    m_minMaxGain.init(this, CString::empty, CString::empty, this, CString("min-max-gain"));
    m_minMaxGain.listen(CString("min-max-update"), kHairlinesUpdate);
    m_rulerFreq.init(this, CString::empty, CString::empty, this, CString("ruler-freq"));
    m_rulerFreq.listen(kHairlinesUpdate, kHairlinesUpdate);
    m_rulerGain.init(this, CString::empty, CString::empty, this, CString("ruler-gain"));
    m_rulerGain.listen(kHairlinesUpdate, kHairlinesUpdate);
    return nullptr;
}

CErrorRecord* CGraphLogLines::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    m_isLinesDirty = 1;
    return nullptr;
}

CErrorRecord* CGraphLogLines::onHairlinesUpdate() noexcept
{
    // Nothing is computed here: several updates before the next paint cost one rebuild.
    m_isHairlinesDirty = 1;
    invalidate();
    return nullptr;
}

// A ruler takes precedence over a range on its axis. The two flags record which source was used,
// because ruler positions include the area's origin while computed ones start at 0, and
// buildLineRegions has to tell them apart.
void CGraphLogLines::updateHairlines() noexcept
{
    m_freqPositions.clear();
    m_gainPositions.clear();
    const CLayoutRect total = area() ? area()->totalRect() : CLayoutRect{};
    m_freqFromRuler = false;
    m_gainFromRuler = false;
    if (CRuler* ruler = m_rulerFreq.resolve())
    {
        ruler->getHairlinePositions(m_freqPositions);
        m_freqFromRuler = true;
    }
    else if (CMinMax* range = m_minMaxFreq.resolve())
    {
        const double w = total.w;
        // The two borders are added up front, so the loop below leaves out t = 0 and t = 1 to
        // avoid drawing them twice.
        m_freqPositions.add(0.0);
        m_freqPositions.add(w - 1.0);
        double multiplier = 1.0;
        // Covers 1 to 90000 in steps of 1 to 9 per decade. With a range of 20 to 20000 and a width
        // of 901, 200 lands at 0.333 x 900 = 300.
        for (int k = 0; k < 5; ++k, multiplier *= 10.0)
            for (int m = 1; m <= 9; ++m)
            {
                const double t = normalizedOn(*range, m * multiplier);
                if (std::fabs(t) > kEpsilon * std::fabs(t) &&
                    std::fabs(t - 1.0) > std::fabs(t) * kEpsilon + kEpsilon)
                    m_freqPositions.add(t * (w - 1.0));
            }
    }
    if (CRuler* ruler = m_rulerGain.resolve())
    {
        ruler->getHairlinePositions(m_gainPositions);
        m_gainFromRuler = true;
    }
    else if (CMinMax* range = m_minMaxGain.resolve())
    {
        if (std::fabs(m_gainStep) > kEpsilon * std::fabs(m_gainStep))
        {
            // The count is rounded and the lines are spread evenly over the height, so the step
            // need not divide the range. A range of 60 with step 6 gives n = 10 and 11 lines; a
            // range of 20 with step 6 gives n = 3 and four lines.
            const double n = roundHalfAway((range->maxValue() - range->minValue()) / m_gainStep);
            // A count of 0 would divide by zero, a huge one would take the thread: no line for either.
            if (n >= 1.0 && n <= kMaxGainLines)
                for (double i = 0.0; i <= n; i += 1.0)
                    m_gainPositions.add(i * (total.h - 1.0) / n);
        }
    }
    // New positions need new rectangles. preparePaint tests this flag after calling here, so both
    // happen in the same pass.
    m_isLinesDirty = 1;
}

void CGraphLogLines::buildLineRegions() noexcept
{
    const int32_t count = m_freqPositions.count() + m_gainPositions.count();
    // Region ids are kept and reused between rebuilds; the pool grows but does not shrink. If it
    // cannot grow, the lines beyond it are left out by the checks below.
    while (m_regionIds.count() < count)
        if (!m_regionIds.add(addRegion()))
            break;
    m_paintList.clear();
    const CLayoutRect total = area() ? area()->totalRect() : CLayoutRect{};
    const double w = total.w;
    const double h = total.h;
    int32_t next = 0;
    for (double p : m_freqPositions)
    {
        if (next >= m_regionIds.count())
            break;
        const double c = snapToPixel(p) - (m_freqFromRuler ? total.x : 0.0);
        // The tolerance of 1.1 also hides a line one pixel inside the border: c = 1 is dropped, c
        // = 2 stays. A dropped line takes no region id, since next advances further down.
        if (m_isHideBorderlines && (std::fabs(c) < 1.1 || std::fabs(c - (w - 1.0)) < 1.1))
            continue;
        const int32_t region = m_regionIds[next++];
        setRegionRect(region, CLayoutRect{c, 0.0, 1.0, h});
        m_paintList.add(region);
    }
    for (double p : m_gainPositions)
    {
        if (next >= m_regionIds.count())
            break;
        // Same treatment as the vertical lines, with the origin and the border test taken on the y
        // axis. next carries on from the frequency lines, so the two axes share one pool without
        // overlapping.
        const double c = snapToPixel(p) - (m_gainFromRuler ? total.y : 0.0);
        if (m_isHideBorderlines && (std::fabs(c) < 1.1 || std::fabs(c - (h - 1.0)) < 1.1))
            continue;
        const int32_t region = m_regionIds[next++];
        setRegionRect(region, CLayoutRect{0.0, c, w, 1.0});
        m_paintList.add(region);
    }
}

bool CGraphLogLines::preparePaint() noexcept
{
    if (m_isHairlinesDirty)
    {
        m_isHairlinesDirty = 0;
        updateHairlines();
    }
    if (m_isLinesDirty)
    {
        m_isLinesDirty = 0;
        buildLineRegions();
    }
    // The colour is looked up on each preparation, even when no geometry changed, so that a new
    // slot colour reaches the next paint.
    CViewColorSlots* slots = colorSlots();
    m_lineColor = slots ? slots->getColor(0) : nullptr;
    return !m_paintList.isEmpty();
}

void CGraphLogLines::paint(CSector& sector) noexcept
{
    for (int32_t region : m_paintList)
        fillRegion(sector, region, m_lineColor, 255);
}

} // namespace zek
