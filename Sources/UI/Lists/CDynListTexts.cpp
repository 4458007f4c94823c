// The two item texts of fixed meaning, in a file of their own: the module's start-up builds them with its
// other globals and links nothing else of the lists.
#include "CDynList.h"

namespace zek
{

const CString& CDynList::separatorText() noexcept
{
    static const CString text("[IMG=is.button#HR:Action]");
    return text;
}

const CString& CDynList::notAvailablePrefix() noexcept
{
    static const CString text("[N/A]");
    return text;
}

void CDynList::initSharedTexts() noexcept
{
    separatorText();
    notAvailablePrefix();
}

} // namespace zek
