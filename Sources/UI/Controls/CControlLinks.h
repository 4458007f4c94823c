// The two calls the controls make upwards, as small interfaces that the plug-in control panels implement:
// the multi-change display (CMultiChangeDisplay of the panels room), which lists the audio groups that one
// gesture of a knob or a slider changes together, and the plug-in control object ("ui.plugin-control",
// CPluginControl of the panels room), which the A/B button asks to swap the live and the stored state.
//
// The controls find both by type on the objects their reference attributes or fixed paths name
// ("multichange-display", "ui.plugin-control"); an object that implements neither counts as missing, and a
// missing partner is no error: the step does nothing. Threads: the user interface's main thread only.
#pragma once

#include "CErrorRecord.h"

namespace zek
{

// Implemented by CMultiChangeDisplay: a frame shown above a control while the control's change is applied
// to every active audio group; it sets and clears its controller's multi-group flag
// (CUIParamController::setMultiGroup) as it is shown and hidden.
class CMultiChangeDisplayLink
{
public:
    virtual ~CMultiChangeDisplayLink() = default;
    // Shows (view state "show") or hides the display and sets or clears its controller's multi-group flag;
    // nothing when it already is so.
    [[nodiscard]] virtual CErrorRecord* setShown(bool show) noexcept = 0;
    // While shown: rebuilds the listed groups and value texts from its controller's changed elements.
    [[nodiscard]] virtual CErrorRecord* updateItems() noexcept = 0;
};

// Implemented by CPluginControl, which also answers the events "on-ab" and "on-copy" with these; nothing
// happens while it has no registry listen id. Neither reports an error.
class CPluginControlLink
{
public:
    virtual ~CPluginControlLink() = default;
    // "on-ab": the audio side swaps the live state with the stored other state ("exchange-shadow-preset").
    virtual void onAb() noexcept = 0;
    // "on-copy": the audio side stores the live state as the other state ("update-shadow-preset").
    virtual void onCopy() noexcept = 0;
};

} // namespace zek
