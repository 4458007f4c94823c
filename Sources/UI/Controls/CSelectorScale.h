// The editor's scale chooser ("ui:selector-scale"): a plain view that drives a drop-down button
// ("dropdown-button-path") showing the current "scale" as a whole percentage ("125%") and selecting the item
// of its value list ".ui-scale-titles" ("title;value" texts) whose title matches; a chosen item
// ("select-scale" with the item's "text") is stored in "shared-attribute" as text with four decimals
// ("1.2500"). Every open window is told "update-window-scale" mode 1 before the store and mode 2 after it, so
// that it re-applies the scale at once; in a host (the tree root's "VisualScale" set) the root's
// "VisualScale" becomes the chosen scale times the host's factor ("HostScale", 1 when absent) before mode 2.
//
// A chosen value that is no number or lies outside kMinScale..kMaxScale is ignored: nothing is stored and no
// window is told. "shared-attribute2" must name a shared attribute too before anything is stored.
//
// Attributes with setters: "scale", "scale2" (the button again), "scale-usesr" (the button, then the scale
// stored again). Read at initChilds: "dropdown-button-path", "shared-attribute", "shared-attribute2".
// Life cycle: the references are bound in initChilds, which shows the current scale.
// Threads: the user interface's thread only. Failure: errors of the button's attributes and of the windows'
// handling are passed on with the passing call's location; the first stops the operation (the scale is then
// not stored when a window fails mode 1). Missing partners are no error.
#pragma once

#include "CTarget.h"
#include "CView.h"

namespace zek
{

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView
{
public:
    // The scales a choice may store (the window's own bounds of a visual scale).
    static constexpr double kMinScale = 0.1;
    static constexpr double kMaxScale = 10.0;

    static CObject* create() noexcept { return new CSelectorScale(); }
    // The view's entries, then "scale", "scale2", "scale-usesr" and "select-scale".
    static void initClassInfo(CClassInfo* info) noexcept;

    CSelectorScale() noexcept = default;
    ~CSelectorScale() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then the references, then the button.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrScale(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrScale2(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrScaleUsesr(CAttrValue* value) noexcept;
    // "text": "title;value" with exactly one ';'; anything else changes nothing.
    [[nodiscard]] virtual CErrorRecord* onSelectScale(CEventArgs* args) noexcept;

    // The button's "title" from "scale" and its "selected-item" from the matching title.
    [[nodiscard]] CErrorRecord* updateButton() noexcept;
    // Stores the scale (windows told around it when "VisualScale" is 0).
    [[nodiscard]] CErrorRecord* applyScale(double scale) noexcept;

    // The shown title of a scale: its percentage rounded half away from zero, then "%".
    static CString percentTitle(double scale) noexcept;

private:
    // "update-window-scale" with the mode to every open window of the tree that is not closing.
    [[nodiscard]] CErrorRecord* tellWindows(int32_t mode) noexcept;

    CTarget<CButton*> m_button;
    CTarget<CSharedAttribute*> m_store;
    CTarget<CSharedAttribute*> m_store2;
};

} // namespace zek
