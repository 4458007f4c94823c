/*
 * Moves the frame between two placements when the pointer enters, once the base class has handled
 * the entry; an error there leaves the placement as it was.
 */
#include "CStatusLineController.h"

namespace zek
{

CErrorRecord* CStatusLineController::onMouseEnter() noexcept
{
    if (CErrorRecord* err = CFrame::onMouseEnter())
        return wrapError(err, ZEK_HERE, getFullName());
    const bool atBottom = getAttrString("placement").equalsChars("bottom");
    if (CErrorRecord* err = setAttrFromText(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
