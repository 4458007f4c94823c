// The mouse-move notifier ("ui:mouse-move-notifier"): a view that draws nothing and hands every mouse event
// that reaches it on: to its parent view under the event's own name ("is-send-to-parent"), then to a target
// view ("target-view", found anew for every event) under the name its "<event>-event" attribute gives (an
// empty name sends nothing). Events with arguments pass the very argument map the window handed over. The
// notifier runs none of its own commands for the events and never takes the "hover" state. A checkbox's
// caption acts as its button through one; a read-out tells its knob "readout-enter" and "readout-exit".
//
// Attributes read once, at init: "is-send-to-parent" and the fifteen event names; later changes do nothing.
//
// Life cycle: made by its creator; init fixes the parent, the names and binds the target reference.
// Threads: the user interface's thread, inside the window's mouse dispatch. Failure: a receiver's error
// (an unknown event among them) is passed on with the passing call's location; after an error at the parent
// the target gets nothing; a target that resolves to nothing is no error.
#pragma once

#include "CTarget.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CMouseMoveNotifier : public CView
{
public:
    // The fifteen events, in the order of their name attributes.
    enum Event : int32_t
    {
        kCancel,
        kCancelR,
        kEnter,
        kEnterTop,
        kExit,
        kExitTop,
        kMove,
        kPress,
        kPressR,
        kRelease,
        kReleaseR,
        kTopExit,
        kWheel,
        kXbuttonPress,
        kXbuttonRelease,
        kEventCount
    };

    static CObject* create() noexcept { return new CMouseMoveNotifier(); }

    CMouseMoveNotifier() noexcept = default;
    ~CMouseMoveNotifier() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;

    [[nodiscard]] CErrorRecord* onMouseCancel() noexcept override { return forwardEvent(kCancel); }
    [[nodiscard]] CErrorRecord* onMouseCancelR() noexcept override { return forwardEvent(kCancelR); }
    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override { return forwardEvent(kEnter); }
    [[nodiscard]] CErrorRecord* onMouseEnterTop() noexcept override { return forwardEvent(kEnterTop); }
    [[nodiscard]] CErrorRecord* onMouseExit() noexcept override { return forwardEvent(kExit); }
    [[nodiscard]] CErrorRecord* onMouseExitTop() noexcept override { return forwardEvent(kExitTop); }
    [[nodiscard]] CErrorRecord* onMouseTopExit() noexcept override { return forwardEvent(kTopExit); }
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kMove, args);
    }
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kPress, args);
    }
    [[nodiscard]] CErrorRecord* onMousePressR(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kPressR, args);
    }
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kRelease, args);
    }
    [[nodiscard]] CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kReleaseR, args);
    }
    [[nodiscard]] CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kWheel, args);
    }
    [[nodiscard]] CErrorRecord* onMouseXbuttonPress(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kXbuttonPress, args);
    }
    [[nodiscard]] CErrorRecord* onMouseXbuttonRelease(CEventArgs* args) noexcept override
    {
        return forwardEventArgs(kXbuttonRelease, args);
    }

    // The event to the parent (when set) under its own name, then to the target under its configured name.
    [[nodiscard]] CErrorRecord* forwardEvent(Event event) noexcept;
    [[nodiscard]] CErrorRecord* forwardEventArgs(Event event, CEventArgs* args) noexcept;

    const CString& targetName(Event event) const noexcept { return m_names[event]; }

private:
    [[nodiscard]] CErrorRecord* forward(Event event, CEventArgs* args, bool withArgs) noexcept;

    CView* m_parent = nullptr;
    CString m_names[kEventCount];
    CTarget<CView*> m_target;
};

} // namespace zek
