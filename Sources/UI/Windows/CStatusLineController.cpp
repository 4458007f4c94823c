#include "CStatusLineController.h"

namespace zek
{

namespace
{
const CString kPath(CStatusLineController::kHeaderPath);
constexpr int kLineEnter = 20;
} // namespace

CErrorRecord* CStatusLineController::onMouseEnter() noexcept
{
    if (CErrorRecord* err = CFrame::onMouseEnter())
        return wrapError(err, kPath, kLineEnter, getFullName());
    const bool atBottom = getAttrString("placement").equalsChars("bottom");
    if (CErrorRecord* err = setAttrFromText(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return wrapError(err, kPath, kLineEnter, getFullName());
    return nullptr;
}

} // namespace zek
