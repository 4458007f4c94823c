// The popup answers of views. A popup opened from a view reports itself created and its result back to the
// view through these events; the window services of views give them their behaviour.
#include "CView.h"

namespace zek
{

CErrorRecord* CView::onPopupCreated(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CView::onPopupToggle(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CView::onPopupResult(CEventArgs*) noexcept
{
    return nullptr;
}

} // namespace zek
