// A view's colour table: the colour names a view draws with, resolved against the tree's dynamic palette
// ("ui.palette") into colours once per colour state, so that switching the colour state recolours the whole
// view and a palette change recolours every view.
//
// Names: entries (the roles a view class draws, by index; "RAW" takes the entry's raw colour), slots (from
// the view's "color-slots" and its "ui:view-color-slot" children, by index) and the colour states met so far
// (index 0 the empty name). A relative name is prefixed with the base colour name ("Panel", or the view's
// "color"), a leading '/' makes it absolute, a non-empty colour state appends "_" and its name; the disabled
// and disabled-text names are always absolute.
//
// Life cycle: made by its view at initialisation (dirty, one empty name in each list); views that name
// another with "shared-color" use that view's table. Each view using a table holds one reference to it and
// lets it go when it leaves the tree: the last one frees it, so a table outlives an owner released before
// the views that share it. Every change of names,
// states, palette or gradient phase makes it dirty; refresh then resolves every colour of every state.
// Threads: names, states and refreshes change on the user interface's thread only: the window's prepare pass
// brings each table up to date before sectors are painted (CView::prepareColorStates). Paint threads use
// only the reading look-ups (colorAt, slotColorAt, the disabled colours), which never refresh.
// Failure: nothing fails; look-ups outside the table and missing palettes are logged (see each operation).
#pragma once

#include "CArray.h"
#include "CMemPool.h"
#include "CString.h"
#include "CStringList.h"

#include <cstdint>

namespace zek
{

class CColor;
class CDynamicPalette;

class CViewColorSlots
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // A new table for the view of that full name: dirty, base name empty, disabled names "Disabled" and
    // "DisabledText", one empty name in each list, the empty colour state current.
    explicit CViewColorSlots(const CString& ownerName) noexcept;
    CViewColorSlots(const CViewColorSlots&) = delete;
    CViewColorSlots& operator=(const CViewColorSlots&) = delete;

    // One more view uses the table.
    void retain() noexcept { ++m_users; }
    // A view lets the table go; the last one frees it.
    void releaseUse() noexcept
    {
        if (--m_users <= 0)
            delete this;
    }

    // --- names (each change that alters something makes the table dirty)
    const CString& baseName() const noexcept { return m_baseName; }
    void setBaseName(const CString& name) noexcept;
    // Entry names: the list grows with empty names to hold index i.
    void setEntryName(int32_t i, const CString& name) noexcept;
    // The raw colour of entry i, for an entry named "RAW" (null clears it).
    void setRawColor(int32_t i, CColor* color) noexcept;
    // Slot names: the list grows with empty names to hold index i.
    const CStringList& slotNames() const noexcept { return m_slotNames; }
    void setSlotName(int32_t i, const CString& name) noexcept;
    // Grows the slot names to hold index i; true when it grew.
    bool growSlotNames(int32_t i) noexcept;
    // The disabled and disabled-text colour names (absolute).
    const CString& disabledName() const noexcept { return m_disabledName; }
    const CString& disabledTextName() const noexcept { return m_disabledTextName; }
    void setDisabledNames(const CString& name) noexcept;

    // --- colour states
    const CStringList& colorStates() const noexcept { return m_colorStates; }
    // The index of a state name, appended (making the table dirty) when it is new.
    int32_t addColorState(const CString& name) noexcept;
    // The index of a state name, or -1; reads only.
    int32_t findColorState(const CString& name) const noexcept;
    int32_t currentState() const noexcept { return m_currentState; }
    // Makes state (an index of colorStates) current.
    void setCurrentState(int32_t state) noexcept { m_currentState = state; }
    // addColorState, and the index becomes current.
    void selectColorState(const CString& name) noexcept { m_currentState = addColorState(name); }

    // --- what the names resolve against
    CDynamicPalette* palette() const noexcept { return m_palette; }
    void setPalette(CDynamicPalette* palette) noexcept;
    CViewColorSlots* rootTable() const noexcept { return m_rootTable; }
    void setRootTable(CViewColorSlots* root) noexcept { m_rootTable = root; }
    double gradientPhase() const noexcept { return m_gradientPhase; }
    void setGradientPhase(double phase) noexcept;
    bool isDirty() const noexcept { return m_dirty; }
    void markDirty() noexcept { m_dirty = true; }
    // Counts the refreshes that resolved the colours again (or found no palette): what was resolved before
    // may have changed when it moved.
    uint32_t resolveCount() const noexcept { return m_resolveCount; }
    // Seconds since the module's start at the last refresh of a dirty table.
    double lastRefreshTime() const noexcept { return m_lastRefresh; }
    const CString& ownerName() const noexcept { return m_ownerName; }

    // Brings the resolved colours up to date with the root table's palette: nothing when the table is clean
    // and that palette unchanged. No root table: "RootColors IS NULL", every time; no palette: "PALETTE IS
    // NULL", once (the table is then clean). In both cases the resolved colours stay as they were.
    void refresh() noexcept;
    // Refreshes, then the colour of entry i in the current state; outside the table the console line "WRONG
    // COLOR INDEX <i>" and the palette's default colour (null without a palette).
    CColor* getColor(int32_t i) noexcept;
    // Refreshes, then the colour of slot s in the current state (slotColorAt).
    CColor* getSlotColor(int32_t s) noexcept;

    // --- reading look-ups for paint threads (no refresh)
    // Entry i in colour state s, as getColor answers it.
    CColor* colorAt(int32_t state, int32_t i) const noexcept;
    // Slot s in colour state `state`; outside the table the console line "WRONG SLOT INDEX <s> (state
    // <state>) // <table address>" and the palette's default colour (null without a palette).
    CColor* slotColorAt(int32_t state, int32_t s) const noexcept;
    // The resolved disabled and disabled-text colours (null before the first resolution).
    CColor* disabledColor() const noexcept { return m_disabledColor; }
    CColor* disabledTextColor() const noexcept { return m_disabledTextColor; }

private:
    // The palette path of a name in a colour state.
    CString colorPath(const CString& name, const CString& state) const noexcept;
    CColor* defaultColor() const noexcept;
    void resolve(CArray<CColor*>& out, const CStringList& names, bool withRaw) noexcept;

    CString m_baseName;
    CArray<CColor*> m_entryColors;
    CStringList m_entryNames;
    CStringList m_slotNames;
    CStringList m_colorStates;
    int32_t m_currentState = 0;
    CColor* m_disabledColor = nullptr;
    CString m_disabledName;
    CColor* m_disabledTextColor = nullptr;
    CString m_disabledTextName;
    CDynamicPalette* m_palette = nullptr;
    double m_gradientPhase = 0.0;
    double m_lastRefresh = 0.0;
    bool m_dirty = true;
    uint32_t m_resolveCount = 0;
    CArray<CColor*> m_rawColors;
    CViewColorSlots* m_rootTable = nullptr;
    CArray<CColor*> m_slotColors;
    CString m_ownerName;
    int32_t m_users = 1;
};

} // namespace zek
