/*
 * Holds a view's colour names and turns them into flat arrays of colours, with one row of names
 * per colour state. The setters change names and raise the dirty mark; the resolving waits for
 * refresh, which acts when the table is dirty or the root table's palette is a different one.
 * getColor and getSlotColor refresh before they look up. colorAt and slotColorAt read what the
 * last refresh left, so their callers need one beforehand.
 */
#include "CViewColorSlots.h"

#include "CConsole.h"
#include "CDynamicPalette.h"
#include "CModuleClock.h"

#include <cstdio>

namespace zek
{

namespace
{
const CString kRaw("RAW");
} // namespace

CViewColorSlots::CViewColorSlots(const CString& ownerName) noexcept
    : m_disabledName("Disabled"), m_disabledTextName("DisabledText"), m_ownerName(ownerName)
{
    m_entryNames.addEmpty();
    m_slotNames.addEmpty();
    m_colorStates.addEmpty();
}

void CViewColorSlots::setBaseName(const CString& name) noexcept
{
    if (m_baseName == name)
        return;
    m_baseName = name;
    m_dirty = true;
}

void CViewColorSlots::setEntryName(int32_t i, const CString& name) noexcept
{
    if (i < 0)
        return;
    if (m_entryNames.count() <= i)
    {
        m_entryNames.setCount(i + 1);
        m_dirty = true;
    }
    // The range is tested again because the list may have failed to grow.
    if (i < m_entryNames.count() && !(m_entryNames[i] == name))
    {
        m_entryNames[i] = name;
        m_dirty = true;
    }
}

void CViewColorSlots::setRawColor(int32_t i, CColor* color) noexcept
{
    if (i < 0)
        return;
    if (m_rawColors.count() <= i && !m_rawColors.setCount(i + 1))
        return;
    m_rawColors[i] = color;
    // Set without comparing, so handing in the same colour again also causes a new resolution.
    m_dirty = true;
}

bool CViewColorSlots::growSlotNames(int32_t i) noexcept
{
    if (i < 0 || m_slotNames.count() > i)
        return false;
    m_slotNames.setCount(i + 1);
    m_dirty = true;
    return true;
}

void CViewColorSlots::setSlotName(int32_t i, const CString& name) noexcept
{
    if (i < 0)
        return;
    growSlotNames(i);
    if (i < m_slotNames.count() && !(m_slotNames[i] == name))
    {
        m_slotNames[i] = name;
        m_dirty = true;
    }
}

void CViewColorSlots::setDisabledNames(const CString& name) noexcept
{
    if (m_disabledName == name && m_disabledTextName == name)
        return;
    m_disabledName = name;
    m_disabledTextName = name;
    m_dirty = true;
}

int32_t CViewColorSlots::addColorState(const CString& name) noexcept
{
    const int32_t found = findColorState(name);
    if (found >= 0)
        return found;
    // When the name cannot be added the current index is returned, and selectColorState then
    // leaves the state as it was.
    if (!m_colorStates.add(name))
        return m_currentState;
    // The new state has no row in the resolved arrays until the next refresh.
    m_dirty = true;
    return m_colorStates.count() - 1;
}

int32_t CViewColorSlots::findColorState(const CString& name) const noexcept
{
    return m_colorStates.indexOf(name);
}

void CViewColorSlots::setPalette(CDynamicPalette* palette) noexcept
{
    if (m_palette == palette)
        return;
    m_palette = palette;
    m_dirty = true;
}

void CViewColorSlots::setGradientPhase(double phase) noexcept
{
    m_gradientPhase = phase;
    m_dirty = true;
}

CString CViewColorSlots::colorPath(const CString& name, const CString& state) const noexcept
{
    // With base "Panel" and state "Hover", "Text" becomes "PanelText_Hover" and "/Text" becomes
    // "Text_Hover". The empty state adds no suffix.
    CString path = !name.isEmpty() && name.charAt(0) == U'/' ? name.substr(1) : CString(m_baseName, name);
    if (!state.isEmpty())
    {
        path.append("_");
        path.append(state);
    }
    return path;
}

void CViewColorSlots::resolve(CArray<CColor*>& out, const CStringList& names, bool withRaw) noexcept
{
    // The rows follow one another by state: 2 states of 3 names make 6 colours, and name 2 of
    // state 1 lies at 1 * 3 + 2 = 5. The product is formed in 64 bits so that the range test sees
    // its true value.
    const int64_t total = int64_t(m_colorStates.count()) * names.count();
    if (total > INT32_MAX || !out.setCount(int32_t(total)))
        return;
    int32_t k = 0;
    for (int32_t s = 0; s < m_colorStates.count(); ++s)
        for (int32_t e = 0; e < names.count(); ++e, ++k)
        {
            // A raw colour is the same in each colour state; an entry without one resolves to
            // null.
            if (withRaw && names[e] == kRaw)
                out[k] = e < m_rawColors.count() ? m_rawColors[e] : nullptr;
            else
                out[k] = m_palette->findColor(colorPath(names[e], m_colorStates[s]), m_gradientPhase);
        }
}

void CViewColorSlots::refresh() noexcept
{
    if (!m_rootTable)
    {
        CConsole::print("RootColors IS NULL", true);
        return;
    }
    // Taken before the early return and for a dirty table alone: a refresh caused just by another
    // palette leaves the time as it was.
    if (m_dirty)
        m_lastRefresh = double(monotonicRawNanos() - moduleStartClock()) * 1e-9;
    // Palettes are compared by address. A change inside the same palette goes unnoticed here
    // unless the table is marked dirty.
    if (!m_dirty && m_palette == m_rootTable->m_palette)
        return;
    // Cleared before the palette test, so a missing palette is logged once. When the root table
    // gets one later, the two pointers differ and the colours are resolved.
    m_dirty = false;
    ++m_resolveCount;
    m_palette = m_rootTable->m_palette;
    if (!m_palette)
    {
        CConsole::print("PALETTE IS NULL", true);
        return;
    }
    resolve(m_entryColors, m_entryNames, true);
    resolve(m_slotColors, m_slotNames, false);
    // These names are looked up as they stand, without base name, state suffix or gradient phase.
    m_disabledColor = m_palette->findColor(m_disabledName, 0.0);
    m_disabledTextColor = m_palette->findColor(m_disabledTextName, 0.0);
}

CColor* CViewColorSlots::defaultColor() const noexcept
{
    return m_palette ? const_cast<CColor*>(&m_palette->defaultColor()) : nullptr;
}

CColor* CViewColorSlots::getColor(int32_t i) noexcept
{
    refresh();
    return colorAt(m_currentState, i);
}

CColor* CViewColorSlots::getSlotColor(int32_t s) noexcept
{
    refresh();
    return slotColorAt(m_currentState, s);
}

CColor* CViewColorSlots::colorAt(int32_t state, int32_t i) const noexcept
{
    const int64_t k = int64_t(m_entryNames.count()) * state + i;
    if (k >= 0 && k < m_entryColors.count())
        return m_entryColors[int32_t(k)];
    char line[64];
    std::snprintf(line, sizeof line, "WRONG COLOR INDEX %i", int(i));
    CConsole::print(line, true);
    return defaultColor();
}

CColor* CViewColorSlots::slotColorAt(int32_t state, int32_t s) const noexcept
{
    const int64_t k = int64_t(state) * m_slotNames.count() + s;
    if (k >= 0 && k < m_slotColors.count())
        return m_slotColors[int32_t(k)];
    char line[96];
    std::snprintf(line, sizeof line, "WRONG SLOT INDEX %i (state %i) // %p", int(s), int(state),
                  static_cast<const void*>(this));
    CConsole::print(line, true);
    return defaultColor();
}

} // namespace zek
