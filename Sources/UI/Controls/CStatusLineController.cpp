#include "CStatusLineController.h"

namespace zek
{

namespace
{
// The file named by the failures whose location lines are fixed numbers (documented with the
// behaviour, so they stay when the code moves).
constexpr const char* kTablePath = "Sources/UI/Controls/CStatusLineController.h";

constexpr int kLineEnter = 20;
} // namespace

CErrorRecord* CStatusLineController::onMouseEnter() noexcept
{
    if (CErrorRecord* err = CFrame::onMouseEnter())
        return wrapError(err, kTablePath, kLineEnter, getFullName());
    const bool atBottom = getAttrString("placement").equalsChars("bottom");
    if (CErrorRecord* err = setAttrFromText(CString("placement"), CString(atBottom ? "top" : "bottom"), true))
        return wrapError(err, kTablePath, kLineEnter, getFullName());
    return nullptr;
}

} // namespace zek
