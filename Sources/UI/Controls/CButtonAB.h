// The A/B button ("ui:button-ab"): a button that compares two complete states of the plug-in, A and B. A
// click flips the current state, writes it to the A/B parameter through the ui-param ".ui-param-ab-state"
// (0 for A, 1 for B) and asks the plug-in control object ("ui.plugin-control") to swap the live state with
// the stored other state ("on-ab"). The state is shown by the view state "b-state" on the button and on the
// copy button ("copy-button-path", which may be created later: its "view-ready" reaches the button as
// "copy-button-ready"), and by the colours of the letter labels ".labels.a" and ".labels.b" ("Selection" for
// the current state, "ButtonAB" for the other), which move one unit right and down while the button is held
// (the border "LT1 BR-1", or a label's own border moved by one) and take their own border again at the
// release. Every change of the parameter reaches the button as a ui-param update and only shows the state.
//
// The A/B registration counts for the button's activity, but an unbound ui-param does not disable it.
// Life cycle: made in state A; init registers the ui-param, the copy button and the plug-in control;
// initChilds finds the labels and shows the state. Threads: the user interface's thread only.
// Failure: init fails when "ui.plugin-control" is missing or is no plug-in control, initChilds when a label
// is missing or no view ("Unable to find object ..." / "Incompatible type of object ..."); other errors of
// the called operations are passed on with the passing call's location. A copy button that never appears is
// no error.
#pragma once

#include "CButton.h"

namespace zek
{

class CPluginControlLink;

class CButtonAB : public CButton
{
public:
    // The labels' colours: the current state's and the other's.
    static constexpr const char* kCurrentColor = "Selection";
    static constexpr const char* kOtherColor = "ButtonAB";
    // The labels' border while the button is held.
    static constexpr const char* kPushedBorder = "LT1 BR-1";

    static CObject* create() noexcept { return new CButtonAB(); }
    // The button's entries, then "copy-button-ready".
    static void initClassInfo(CClassInfo* info) noexcept;

    CButtonAB() noexcept = default;
    ~CButtonAB() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's (which fires "view-ready"), then the labels, then the state shown.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Flips the state with notification, then the button's release.
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    // The button's, then the A/B ui-param's value (rounded; 0 is A) shown without notification.
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;
    // The labels' border while held ("LT1 BR-1" for a label without a border of its own, else its own border
    // moved one unit right and down); their own border again at the release.
    [[nodiscard]] CErrorRecord* onPushedStateChanged(bool pushed) noexcept override;
    // Shows the current state on the copy button that has just appeared.
    [[nodiscard]] virtual CErrorRecord* onCopyButtonReady() noexcept;

    // The one place where the state changes: with notify a change writes the parameter (while the handler is
    // all-active and the ui-param bound) and runs "on-ab"; then the state is shown.
    [[nodiscard]] CErrorRecord* setABState(bool isA, bool notify) noexcept;
    bool isStateA() const noexcept { return m_isStateA; }

private:
    CTarget<CButton*> m_copyButton;
    bool m_isStateA = true;
    CView* m_labels = nullptr;
    CView* m_labelA = nullptr;
    CView* m_labelB = nullptr;
    // The labels' own "outer-border" texts (a, b), read when they are found.
    CString m_labelBorders[2];
    // The border of a held label whose own border text is own.
    static CString pushedBorder(CView* label, const CString& own) noexcept;
    CPluginControlLink* m_pluginControl = nullptr;
    int32_t m_abStateParamId = -1;
};

} // namespace zek
