// The button-row selector: a view that builds one button per text of a value list ("button-title-list", or
// "button-count" buttons titled "?" without one) from run-time templates and keeps one of them active
// ("active-button": -1 none). Each button carries its index in an event-parameter holder and seven view
// commands that report its mouse actions to the selector ("button-released" is the click). The row is built
// again when the list fires "values-changed" (or on "rebuild-buttons"); the old buttons are hidden at once
// and released later through the event bridge. The base of the FPS selector; no creator tag of its own.
//
// Attributes read at each build: "button-tag", "button-inner-border", "is-right-click-allowed",
// "button-width", "button-height", "button-color", "run-event-params-tag", "param-data-tag",
// "view-command-tag", "button-count"; at initChilds "separator-char" (a title's shown part ends before its
// last occurrence; the part after it identifies the entry) and "active-button".
//
// Life cycle: made with no buttons and the index -2 (none applied yet); initChilds builds the row and applies
// "active-button". Threads: the user interface's thread only.
// Failure: the build stops at the first error (a missing template, a child of the wrong class, a failing
// attribute), which is passed on with the passing call's location; the buttons built so far stay. A missing
// list is no error.
#pragma once

#include "CArray.h"
#include "CTarget.h"
#include "CView.h"

namespace zek
{

class CValueList;

class CSelector : public CView
{
public:
    // The index before any was applied, and the one forced before a reselection after a rebuild.
    static constexpr int32_t kNotApplied = -2;

    // The view's entries, then "active-button" and the buttons' events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CSelector() noexcept = default;
    ~CSelector() override = default;

    // The view's, then the separator, the title list (its "values-changed" rebuilds), the row and
    // "active-button" without notification.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // Applies activeButton again (nothing while it is applied).
    [[nodiscard]] virtual CErrorRecord* updateActiveButton() noexcept;
    // Makes the button at index active and the others inactive; an index outside the row leaves none
    // active (-1). Nothing when index is the current one.
    [[nodiscard]] virtual CErrorRecord* setActiveButton(int32_t index, bool notify) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrActiveButton(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonEnter(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonExit(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonCancelledR(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonPressedR(CEventArgs* args) noexcept;
    // The click: "index" (-1 when missing or not a number) made active with notification.
    [[nodiscard]] virtual CErrorRecord* onButtonSelect(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonReleasedR(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onButtonXbutton(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onRebuildButtons() noexcept;
    // After a rebuild: keeps the selection when the entry at activeButton is the one saved, else makes the
    // first button active without notification (also when the new row has no button at that index).
    [[nodiscard]] virtual CErrorRecord* validateActiveButton(const CString& savedTitle) noexcept;

    // Builds the row again.
    [[nodiscard]] CErrorRecord* buildButtons() noexcept;

    int32_t activeButton() const noexcept { return m_activeButton; }
    int32_t buttonCount() const noexcept { return m_buttons.count(); }
    CObject* button(int32_t i) const noexcept
    {
        return i >= 0 && i < m_buttons.count() ? m_buttons[i] : nullptr;
    }

private:
    // The part of a title after the last separator (from one character after its start), or the title.
    CString entryKey(const CString& title) const noexcept;
    // One button with its holder and commands.
    [[nodiscard]] CErrorRecord* buildButton(int32_t i, const CString& tag, CAttrMap& attrs) noexcept;

    int32_t m_activeButton = kNotApplied;
    CArray<CObject*, 8> m_buttons;
    CTarget<CValueList*> m_titleList;
    CString m_separator;
};

} // namespace zek
