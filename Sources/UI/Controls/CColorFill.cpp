/*
 * Fills the view with its owner's colour, or with a white that preparePaint builds beforehand, so
 * paint only reads.
 */
#include "CColorFill.h"

namespace zek
{

bool CColorFill::preparePaint() noexcept
{
    if (!m_color.table() && !m_white.table())
        (void)m_white.setLinearTint(255, 255, 255);
    return true;
}

void CColorFill::paint(CSector& sector) noexcept
{
    const CColor* colour = m_color.table() ? &m_color : &m_white;
    if (colour->table())
        fillRegion(sector, 0, colour, 255);
}

} // namespace zek
