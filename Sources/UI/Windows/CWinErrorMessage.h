// The error-message window ("ui:win-error-message"): a draggable window (CWinDrag) that shows an error text,
// its "title-message", and puts that text on the system clipboard on "copy-to-clipboard" (its data carries
// a button that runs it).
//
// Life cycle and threads as CWinDrag's. Failure: copying reports nothing (without a display the clipboard
// stays as it was).
#pragma once

#include "CWinDrag.h"

namespace zek
{

class CWinErrorMessage : public CWinDrag
{
public:
    static CObject* create() noexcept { return new CWinErrorMessage(); }
    // The frame's entries, then "copy-to-clipboard".
    static void initClassInfo(CClassInfo* info) noexcept;

    CWinErrorMessage() noexcept = default;
    ~CWinErrorMessage() override = default;

    // The text of "title-message" as plain text on the clipboard (also an empty one).
    [[nodiscard]] virtual CErrorRecord* onCopyToClipboard() noexcept;
};

} // namespace zek
