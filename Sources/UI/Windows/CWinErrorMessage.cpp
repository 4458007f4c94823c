/*
 * Copies the window's error text to the clipboard when its event runs; the handler itself has no
 * failure to return.
 */
#include "CWinErrorMessage.h"

#include "CClipboard.h"

namespace zek
{

void CWinErrorMessage::initClassInfo(CClassInfo* info) noexcept
{
    using C = CWinErrorMessage;
    CFrame::initClassInfo(info);
    info->addEvent("copy-to-clipboard", &eventThunk<C, &C::onCopyToClipboard>);
}

CErrorRecord* CWinErrorMessage::onCopyToClipboard() noexcept
{
    CClipboard::setText(getAttrString("title-message"));
    return nullptr;
}

} // namespace zek
