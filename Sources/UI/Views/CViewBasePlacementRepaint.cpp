// Repaint requests, opacities and the disabled state of CViewBasePlacement.
#include "CViewBasePlacement.h"

namespace zek
{

void CViewBasePlacement::requestWhole() noexcept
{
    // The stale mark is set even when the next check returns early; a negative stamp, a missing
    // area or a hidden one leaves the dirty flag and the graph untouched.
    m_preparationStale = true;
    if (m_repaintStamp < 0 || !m_area || !m_area->isShown())
        return;
    m_repaintStamp = 0;
    // While this is set, invalidateRect adds no rectangles, since the whole view covers them;
    // clearRepaintRequests lifts it.
    m_wholeViewDirty = true;
    m_area->graph()->addRepaintArea(m_area);
}

void CViewBasePlacement::invalidate() noexcept
{
    requestWhole();
}

void CViewBasePlacement::invalidateRect(const CLayoutRect& rect) noexcept
{
    m_preparationStale = true;
    if (m_repaintStamp < 0 || m_wholeViewDirty || !m_area)
        return;
    // Negated comparisons drop a NaN size along with the empty and negative ones.
    if (!(rect.w >= 1e-5) || !(rect.h >= 1e-5))
        return;
    m_repaintStamp = 0;
    // The rectangle comes in relative to the view and is stored moved by the area's origin: x 5
    // with a total rect starting at x 100 is kept as 105.
    const CLayoutRect& total = m_area->totalRect();
    // Without room for one more rectangle the whole view waits instead: more is repainted, nothing lost.
    if (!m_dirtyRects.add(CLayoutRect{rect.x + total.x, rect.y + total.y, rect.w, rect.h}))
        m_wholeViewDirty = true;
    m_area->graph()->addRepaintArea(m_area);
}

// Reaches the descendants only; a caller that wants this view repainted too also calls
// invalidate(), as setDisabled does.
void CViewBasePlacement::invalidateTree() noexcept
{
    for (int i = 0; i < childCount(); ++i)
    {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i)))
        {
            child->requestWhole();
            child->invalidateTree();
        }
    }
}

void CViewBasePlacement::clearRepaintRequests() noexcept
{
    m_wholeViewDirty = false;
    m_dirtyRects.clear();
}

void CViewBasePlacement::setOpacity(double v) noexcept
{
    if (nearlyEqual(v, m_opacity))
        return;
    m_opacity = v;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double v) noexcept
{
    if (nearlyEqual(v, m_drawOpacity))
        return;
    m_drawOpacity = v;
    updateEffectiveDrawOpacity();
    invalidate();
}

// Multiplies the opacities from this view up to the root, not relying on the parent's stored
// product: 0.5 inside a parent of 0.5 gives 0.25.
void CViewBasePlacement::updateEffectiveOpacity() noexcept
{
    double effective = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_parentView)
        effective *= v->m_opacity;
    // Compared before the new value is stored. An unchanged product ends the descent, because the
    // children's products then stay the same too.
    const bool same = nearlyEqual(effective, m_effectiveOpacity);
    m_effectiveOpacity = effective;
    if (same)
        return;
    for (int i = 0; i < childCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i)))
            child->updateEffectiveOpacity();
}

void CViewBasePlacement::updateEffectiveDrawOpacity() noexcept
{
    double effective = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_parentView)
        effective *= v->m_drawOpacity;
    const bool same = nearlyEqual(effective, m_effectiveDrawOpacity);
    m_effectiveDrawOpacity = effective;
    if (same)
        return;
    for (int i = 0; i < childCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i)))
            child->updateEffectiveDrawOpacity();
}

CErrorRecord* CViewBasePlacement::setDisabled(bool disabled) noexcept
{
    if (disabled == m_disabled)
        return nullptr;
    // Stored before the event runs, so "mouse-exit" handlers that read the flag see the new value.
    m_disabled = disabled;
    if (CErrorRecord* err = runEventNoArgs(CString("mouse-exit")))
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    invalidateTree();
    if (CErrorRecord* err = onDisabledChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Passes the notice down depth first; the first error stops the walk and gains a name at each
// level on its way up.
CErrorRecord* CViewBasePlacement::onDisabledChanged() noexcept
{
    for (int i = 0; i < childCount(); ++i)
    {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i)))
        {
            if (CErrorRecord* err = child->onDisabledChanged())
                return wrapError(err, ZEK_HERE, getFullName());
        }
    }
    return nullptr;
}

} // namespace zek
