// The control array ("ui:control-array"): a view that makes a row of like child views ("object0",
// "object1" ...) from the run-time template "object-tag" and keeps, for each, its index ("object-index",
// "object-index-incr"), title ("object-title"), value ("object-value") and the text of that value
// ("object-value-title") up to date. The count follows the value list of "object-title-list", the child
// ui-param "ui-param-count" or "object-count" (-1: none); the values follow one element per object of the
// child ui-param "ui-param-values" (or, with "is-attr-mode", the array's own "object-value"); the texts come
// from the dynamic list (or value list) of "object-value-list", cut before the last "value-separator-char"
// and without a leading "[N/A]". A missing title or value text shows "unknown-value-char", and a missing
// value text sets the state "error" on the object's view named by its "object-state-path" (else on the
// object). Titles and value texts are data: they are stored literally, braces and all.
//
// User actions: "popup-result" (the object's button forwards it: "source", "index", "combine-changes")
// sets the object's element to the chosen item's id plus the parameter's minimum, one undo step, or one step
// with the previous combined results through the undo group of the client of "interface-client";
// "is-unique-values-only" takes that value away (0.0) from every other object; "set-object-value-by-string"
// picks a value by its text; "toggle-default-value" ("object-index") swaps an element between its default
// and the value it had, kept per "element".
//
// Sound forms of what is left open: a popup result without a bound value list is ignored; combined changes
// without a client fall back to one plain change bracket; a negative count is 0; a toggle index outside the
// objects does nothing.
//
// Events fired: "control-array-ready" at the end of initChilds. The array is disabled while any registered
// ui-param is inactive, whatever "is-disabled" says; disabled, every value text is empty.
//
// Life cycle: objects are added and removed at the end only; a removed object is hidden at once and released
// later ("release-child-bridged"). Nothing updates the objects before initChilds has run.
// Failure: errors of called operations are wrapped with "UI/CControlArray" and the array's full name; an
// empty "object-tag" fails init ("Object tag not defined."); activation notices log their errors.
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CDynList.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUndoGroup.h"
#include "CUIParamUpdateHandler.h"
#include "CValueList.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CUIParam;

class CControlArray : public CView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CControlArray(); }
    // The view's entries, then "element", "selected-object" and the four events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CControlArray() noexcept = default;
    ~CControlArray() override = default;

    // The view's, the client (and undo group), the flags, texts and object tag.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, the title list, the first objects, then "control-array-ready".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // The view's, then the objects' value texts.
    [[nodiscard]] CErrorRecord* setDisabled(bool disabled) noexcept override;
    // Setter of "is-disabled": updateDisabled.
    [[nodiscard]] CErrorRecord* attrIsDisabled(CAttrValue* value) noexcept override;
    // The children's, then the objects' value texts.
    [[nodiscard]] CErrorRecord* onDisabledChanged() noexcept override;
    // Replaces the view's handling: the chosen value goes to the object's element (nothing is forwarded, no
    // popup is closed).
    [[nodiscard]] CErrorRecord* onPopupResult(CEventArgs* args) noexcept override;

    // "ui-param-count", "ui-param-selected-object" and "ui-param-values" are kept by name.
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrSelectedObject(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onObjectTitleListUpdate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onObjectValueListUpdate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onSetObjectValueByString(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onToggleDefaultValue(CEventArgs* args) noexcept;

    // Adds objects at the end or hides and releases them from the end (a negative count is 0).
    [[nodiscard]] CErrorRecord* setObjectCount(int32_t count) noexcept;
    // Every object's value and value text, and the "error" state of its state view.
    [[nodiscard]] CErrorRecord* updateObjects() noexcept;
    // The object's value: the attribute in attribute mode; -1 without a values ui-param; else the element's
    // distance from the parameter's minimum, or the item that stands for it when a value list is bound.
    int32_t getObjectValue(int32_t index) noexcept;
    // Disabled when d or while a registered ui-param is inactive.
    [[nodiscard]] CErrorRecord* updateDisabled(bool disabled) noexcept;
    // Binds the value list of "object-value-list" when it is not bound yet.
    [[nodiscard]] CErrorRecord* bindValueList() noexcept;

    int32_t objectCount() const noexcept { return m_objects.count(); }
    CObject* objectAt(int32_t i) const noexcept { return m_objects[i]; }
    int32_t element() const noexcept { return m_element; }

private:
    // Disabled itself or through an ancestor view.
    bool isDisabledHere() const noexcept;
    // The view whose state "error" tells that the object has no value text.
    CView* stateViewOf(CObject* object) noexcept;
    // First raw value of an element of the values ui-param (current group).
    double firstValue(int32_t element) noexcept;
    // Sets an element of the values ui-param to a raw value (current group).
    void setElement(int32_t element, double value) noexcept;
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, const CString& file, int line) noexcept;

    int32_t m_element = 0;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isAttrMode = false;
    bool m_isCallPopupResult = false;
    bool m_isDisableValuesUpdate = false;
    bool m_isIgnoreInactiveValues = false;
    bool m_isUniqueValuesOnly = false;
    CArray<CObject*> m_objects;
    CString m_objectTag;
    CTarget<CValueList*> m_titleList;
    CTarget<CDynListObject*> m_valueList;
    CUIParamUndoGroup m_undoGroup;
    bool m_hasUndoGroup = false;
    CTreeMap<int32_t, CTreeMap<int32_t, double>> m_saved;
    int32_t m_selectedObject = -1;
    CUIParam* m_countParam = nullptr;
    CUIParam* m_selectedParam = nullptr;
    CUIParam* m_valuesParam = nullptr;
    CString m_placeholder;
    CString m_valueSeparator;
    bool m_isInitDone = false;
    bool m_isBinding = false;
};

} // namespace zek
