#include "CNotAvailablePrefix.h"

#include "CDynList.h"

namespace zek
{

CString setNotAvailablePrefix(const CString& text, bool remove) noexcept
{
    const CString& prefix = CDynList::notAvailablePrefix();
    if (!remove)
        return isSelectableItemText(text) ? CString(prefix, text) : text;
    // Only a real prefix is stripped: the separator is not an item either, but it has no prefix to lose.
    if (text.length() >= prefix.length() && text.substr(0, prefix.length()) == prefix)
        return text.substr(prefix.length());
    return text;
}

} // namespace zek
