// What the read-out asks of the drag-and-wheel controller of a ui-param: start, follow and end a mouse drag
// of some elements, and one wheel step. The controller itself (its drag precision, fine factor, wheel
// precision and the stepping of discrete parameters) comes with the controls; until then only this interface
// exists, implemented by the tests' recording controller.
// Threads: the user interface's main thread only. Failure: none reported.
#pragma once

#include "CObject.h"

#include <cstdint>

namespace zek
{

class CUIParamController : public CObject
{
public:
    // Mode 1: a mouse drag of count elements from first; master may be null; without overrideFlags the
    // controller's own drag flags apply.
    virtual void beginDrag(int32_t mode, int32_t first, int32_t count, CUIParamController* master,
                           bool overrideFlags, int32_t overrideValue) noexcept = 0;
    // The pointer movement since the last update applied to the dragged elements.
    virtual void updateDrag(bool fine, bool invert, bool limitAtRange) noexcept = 0;
    // Ends the drag, flushing pending values and closing the change with its undo entry.
    virtual void endDrag() noexcept = 0;
    // One wheel step of count elements from first, inside one change.
    virtual void addDelta(int32_t first, int32_t count, bool fine, double delta) noexcept = 0;
};

} // namespace zek
