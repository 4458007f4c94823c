// The button ("ui:button-base"): a frame that reacts to the mouse. What a click does is data: the button
// turns the mouse into the view states "hover", "pushed" and "hover pushed" and runs the view commands of its
// mouse events. On top of that, each switched on by data:
// - an on/off state "is-active", shown as the view state "active" (reversed by "is-inverse") and bound both
//   ways to a parameter through the child ui-param ".ui-param-activity";
// - a shared-attribute toggle ("shared-attr-toggle" flips "shared-attribute" between "true" and "false");
// - an item list ("item-list": a dynamic or value list): one or two items step on a click, more open a popup
//   list; the wheel and the extra mouse buttons step through the selectable items; every choice leaves the
//   button as "popup-result";
// - a picture mode ("is-picture"): one image of the image set ("image-set-index"), aligned by
//   "pic-alignment-h" / "pic-alignment-v", drawn instead of the frame.
// An empty item list disables the button, and so does a bound but inactive activity ui-param.
//
// Attributes with setters: "image-set-index", "is-active", "is-item-list-empty", "is-temp-pushed",
// "selected-item", "title", "ui-style-shadow-hidden", "is-disabled". Read once at init: "shared-attribute",
// "is-mouse-wheel-disabled", "is-picture", "is-x-button-allowed", "pic-alignment-h", "pic-alignment-v",
// "is-inverse", "is-checkbox", "is-right-click-allowed", "item-list". Written on itself:
// "is-item-list-empty", "is-value-undefined", "is-shadow-hidden", "is-active", "compact-width",
// "compact-height". Events handled: "item-list-updated", "popup-toggle-check-press",
// "popup-toggle-check-release", "shared-attr-toggle" and the mouse and popup events; fired: "state-changed"
// after each change of the active state.
//
// The wheel follows the global setting "is-mouse-wheel-on-lists" of "ui.global-settings" (the data set's
// defaults, wheel off, without that object).
//
// Life cycle: init reads the flags and registers the activity ui-param (not counted for activity); postInit
// creates the children (the ui-param binds then) and sets the picture's compact size.
// Threads: the user interface's thread, except paint (paint threads, only reading what preparePaint left).
// Failure: errors of the called operations are passed on with the passing call's location and the button's
// full name, the steps before them staying done; a missing list, shared attribute or ui-param is no error.
#pragma once

#include "CFrame.h"
#include "CUIParamUpdateHandler.h"

namespace zek
{

class CDynListObject;
class CSharedAttribute;
class CUIParam;

class CButton : public CFrame, public CUIParamUpdateHandler
{
public:
    // The item list's separator line and the list that stands for "empty".
    static constexpr const char* kEmptyItem = "---";
    // Fewer items than this step on a click; this many open the popup list.
    static constexpr int32_t kPopupItemCount = 3;

    static CObject* create() noexcept { return new CButton(); }
    // The frame's entries, then the button's attributes and events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CButton() noexcept = default;
    ~CButton() override = default;

    // The frame's initialisation, the shared attribute, the activity registration, the flags, the list.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The flag with the list and the activity ui-param decide the disabled state.
    [[nodiscard]] CErrorRecord* attrIsDisabled(CAttrValue* value) noexcept override;

    // --- mouse (left; the right button alike with "is-right-click-allowed")
    [[nodiscard]] CErrorRecord* onMouseCancel() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseCancelR() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseEnterTop() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseExitTop() noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePressR(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override;
    // A wheel turn as an extra-button release: "xbutton" 1 for a negative "delta", else 2.
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override;
    // The command, then with "is-x-button-allowed" a step: "xbutton" 1 forward, 2 back.
    [[nodiscard]] CErrorRecord* onMouseXbuttonRelease(CEventArgs* args) noexcept override;
    // The view's, then "is-active" 0.
    [[nodiscard]] CErrorRecord* onPopupClosed() noexcept override;
    // The view's toggle; a local popup left open makes the button active and ends the push.
    [[nodiscard]] CErrorRecord* onPopupToggle(CEventArgs* args) noexcept override;

    // --- picture mode (the frame's otherwise)
    [[nodiscard]] CErrorRecord* handleViewAreaUpdate(const CLayoutRect& total,
                                                     const CLayoutRect& clip) noexcept override;
    bool preparePaint() noexcept override;
    // As the frame's; the picture follows the look and the image index, whose changes repaint the view.
    bool keepsPreparedPaint() const noexcept override;
    void paint(CSector& sector) noexcept override;
    // The picture's unscaled size as the compact size.
    [[nodiscard]] CErrorRecord* updateCompactSize() noexcept override;

    // --- attribute setters and event handlers
    [[nodiscard]] virtual CErrorRecord* attrImageSetIndex(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsItemListEmpty(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsActive(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsTempPushed(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrSelectedItem(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTitle(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrUiStyleShadowHidden(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onItemListUpdated() noexcept;
    // Opens the popup ("popup-toggle" with the arguments) unless the list is short or a popup is open.
    [[nodiscard]] virtual CErrorRecord* onPopupToggleCheckPress(CEventArgs* args) noexcept;
    // A list of one or two items moves on to the next item ("popup-result" with "index").
    [[nodiscard]] virtual CErrorRecord* onPopupToggleCheckRelease() noexcept;
    // "true" becomes "false", anything else "true".
    [[nodiscard]] virtual CErrorRecord* onSharedAttrToggle() noexcept;

    // --- operations subclasses replace
    // The activity ui-param's update: "is-active" follows the value rounded (any non-zero integer is on),
    // without writing back.
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;
    // Moves step (+1 or -1) to the next selectable, enabled item, wrapping; raises "popup-result" with
    // "combine-changes", "index" and "text" when it found another item.
    [[nodiscard]] virtual CErrorRecord* selectNextItem(int32_t step, bool combine) noexcept;
    // Told true when the button starts to look pushed, false when it stops.
    [[nodiscard]] virtual CErrorRecord* onPushedStateChanged(bool pushed) noexcept;

    // --- state
    // Changes the on/off state; writes the activity ui-param (one change bracket) when asked.
    [[nodiscard]] CErrorRecord* setActive(bool active, bool writeParam) noexcept;
    bool isActive() const noexcept { return m_isActive; }
    bool isPushed() const noexcept { return m_isPushed; }
    CPixelPoint picturePosition() const noexcept { return m_picturePos; }
    // The ui-param bound to a registration while the handler's set is active, else null.
    CUIParam* registeredParam(int32_t id) const noexcept;

protected:
    // "is-value-undefined" and "is-item-list-empty" from the list and the title.
    [[nodiscard]] CErrorRecord* updateItemListState() noexcept;
    // The disabled state from the flag, the list and the activity ui-param.
    [[nodiscard]] CErrorRecord* applyDisabledState(bool disabled) noexcept;
    // "is-shadow-hidden" from the style, the push and the active state.
    [[nodiscard]] CErrorRecord* updateShadow(bool pushed) noexcept;
    // The list's items (list 0); false without a list.
    bool readItems(CDynListObject*& list, CStringList& items) noexcept;

private:
    // The shared steps of a press and of a release or cancel, with the command of that event.
    [[nodiscard]] CErrorRecord* pushDown(const char* command) noexcept;
    [[nodiscard]] CErrorRecord* pushUp(const char* command) noexcept;
    // Whether the button and every ancestor view are enabled.
    bool isEnabledUpChain() const noexcept;
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;

    CTarget<CDynListObject*> m_itemList;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    CPreparedImage m_pictureLayers;
    CPixelPoint m_picturePos;
    int32_t m_picAlignH = -1;
    int32_t m_picAlignV = -1;
    int32_t m_imageSetIndex = 0;
    int32_t m_activityParamId = -1;
    bool m_isActive = false;
    bool m_isInverse = false;
    bool m_isCheckbox = false;
    bool m_isMouseWheelDisabled = false;
    bool m_isPicture = false;
    bool m_isPushed = false;
    bool m_isRightClickAllowed = false;
    bool m_isTempPushed = false;
    bool m_isXButtonAllowed = false;
};

} // namespace zek
