// The read-out ("ui:readout"): a text view that shows the value text of one element of a parameter and lets
// the user change it by typing (the text view's editing; the typed text goes back to the ui-param, which
// parses it), by dragging and by the mouse wheel (through an optional controller child). It makes its own
// ui-param children at initialisation: "ui-param" (from "bridge" or "shared-attribute"), "ui-param-def" (a
// definition parameter whose text stands in while the main one has none, from "bridge-def") and, with
// "needs-ui-param-controller", "ui-param-controller".
//
// Attributes: "element" (setter; -1 shows nothing of the parameter and disables the view), "default-value"
// (shown and committed for an empty text), "bridge", "bridge-def", "shared-attribute",
// "shared-attribute-name", "group-selector", "ui-param-tag", "ui-param-controller-tag",
// "is-vertical-controller", "update-fps", "is-ui-param-controller-drag-disabled".
//
// Life cycle: made by its creator; init makes the children (which register back), initChilds chooses the
// element and shows its text; every ui-param update recomputes the text. Threads: the user interface's main
// thread. Failure: error records located at their call with the view's full name (a missing run-time
// template among them); failures of the activation notices are logged and dropped.
#pragma once

#include "CTextView.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CReadOut(); }
    // The text view's entries, then "element".
    static void initClassInfo(CClassInfo* info) noexcept;

    CReadOut() noexcept = default;

    // The text view's, then the ui-param children and the controller.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The text view's, then the element of "element".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    // Recomputes the shown text (value text, "default-value", the definition parameter's text).
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;
    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;
    // Commits the typed text to the ui-param (one change, one undo step), then "text-changed".
    [[nodiscard]] CErrorRecord* notifyTextChanged() noexcept override;
    // Drag and wheel through the controller, then the text view's handling.
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;

    [[nodiscard]] CErrorRecord* setElement(int32_t e) noexcept;
    [[nodiscard]] CErrorRecord* updateDisabledState() noexcept;

    int32_t element() const noexcept { return m_element; }
    const CString& valueText() const noexcept { return m_valueText; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    CUIParamController* controller() const noexcept { return m_controller; }

private:
    // The value text of the element from a ui-param (empty without one).
    CString textOf(CUIParam* param) noexcept;

    CString m_valueText;
    int32_t m_element = -1;
    bool m_hasSharedAttribute = false;
    bool m_isControllerDragDisabled = false;
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_uiParamDef = nullptr;
    CUIParamController* m_controller = nullptr;
};

} // namespace zek
