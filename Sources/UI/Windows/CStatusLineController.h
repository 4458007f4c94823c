// The status line ("ui:status-line-controller"): a frame that moves out of the pointer's way. Each time the
// pointer enters it, after the view's own entry handling (its "mouse-enter" command and "hover"), its
// "placement" flips between "bottom" and "top" of its parent (anything but "bottom" becomes "bottom"), set
// with its setter at once so the layout moves it.
//
// Life cycle and threads: a frame's. Failure: errors of the entry handling and the placement passed on with
// the call's location and the full name.
#pragma once

#include "CFrame.h"

namespace zek
{

class CStatusLineController : public CFrame
{
public:
    static CObject* create() noexcept { return new CStatusLineController(); }

    CStatusLineController() noexcept = default;
    ~CStatusLineController() override = default;

    [[nodiscard]] CErrorRecord* onMouseEnter() noexcept override;
};

} // namespace zek
