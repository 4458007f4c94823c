// The multi-change display: a small frame that lists, while a knob or slider changes one parameter in
// several audio groups at once, each active group's name ("group-name") with the parameter's value text in
// that group ("value"), one item per group made from the template "multichange-item-tag" under the child view
// ".items". It is placed centred on the view of "owner-path", kept inside its parent, "offset-y" (unscaled)
// below or above it. No creator tag makes it: a control that holds one (its "multichange-display") calls
// setShown and updateItems through CMultiChangeDisplayLink.
//
// Attributes: "element" (the controlled element's offset), "offset-y" (replaces the placement's),
// "owner-path", "ui-param-controller-path" (the CUIParamController whose ui-param changes),
// "multichange-item- tag", "active-audio-groups" (a value list of texts "name;number", number 1-based; other
// texts are skipped).
//
// Life cycle: hidden (no state "show") until setShown(true); while shown every updateItems rebuilds the items
// (surplus items are hidden at once and released later); setShown(false) hides it. Both set or clear the
// controller's multi-group flag. Without a resolvable controller, setShown does nothing; without it shown or
// without an owner view, updateItems does nothing.
// Failure: errors of view states, children, attributes and layout are wrapped with
// "UI/Controls/CMultiChangeDisplay" and the display's full name and returned to the calling control; missing
// references are logged by them.
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CControlLinks.h"
#include "CFrame.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CUIParamController.h"

#include <cstdint>

namespace zek
{

class CMultiChangeDisplay : public CFrame, public CMultiChangeDisplayLink
{
public:
    static CObject* create() noexcept { return new CMultiChangeDisplay(); }
    // The frame's entries, then "element" ("offset-y" replaces the placement's setter).
    static void initClassInfo(CClassInfo* info) noexcept;

    CMultiChangeDisplay() noexcept = default;
    ~CMultiChangeDisplay() override = default;

    // The frame's, then "element", "offset-y" and the two references; hidden.
    [[nodiscard]] CErrorRecord* init() noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;
    // Stores the offset (not a number: 0.0); the placement's own offset does not apply.
    [[nodiscard]] CErrorRecord* attrOffsetY(CAttrValue* value) noexcept override;

    // Shows or hides (state "show") and sets or clears the controller's multi-group flag.
    [[nodiscard]] CErrorRecord* setShown(bool show) noexcept override;
    // While shown: one item per active group with the value text, then the placement.
    [[nodiscard]] CErrorRecord* updateItems() noexcept override;
    // The active groups' names and the ui-param's value texts in those groups.
    [[nodiscard]] CErrorRecord* collectChanges(CStringList& names, CStringList& values) noexcept;

    bool isShown() const noexcept { return m_isShown; }
    int32_t element() const noexcept { return m_element; }
    int32_t itemCount() const noexcept { return m_items.count(); }
    CObject* itemAt(int32_t i) const noexcept { return m_items[i]; }
    // The outer borders the last updateItems set, in window pixels.
    double placedLeft() const noexcept { return m_placedLeft; }
    double placedTop() const noexcept { return m_placedTop; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, const CString& file, int line) noexcept;

    int32_t m_element = 0;
    bool m_isShown = false;
    double m_offsetY = 0.0;
    CTarget<CView*> m_owner;
    CTarget<CUIParamController*> m_controller;
    // The live items, in order (a released one leaves at once, though it goes later).
    CArray<CObject*> m_items;
    double m_placedLeft = 0.0;
    double m_placedTop = 0.0;
};

} // namespace zek
