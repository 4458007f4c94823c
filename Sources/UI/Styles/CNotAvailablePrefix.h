// Marks a list entry text as not available with the lists' prefix "[N/A]" (CDynList::notAvailablePrefix):
// such an entry is shown without the prefix and cannot be chosen. The palette's colour list uses it for its
// group headings; text views and value lists for their own list texts.
#pragma once

#include "CString.h"

namespace zek
{

// remove false: a real item (isSelectableItemText) gets the prefix; a text already flagged and the
// separator entry come back unchanged, so nothing is prefixed twice. remove true: a text that starts with
// the prefix loses it; anything else (the separator included) comes back unchanged.
CString setNotAvailablePrefix(const CString& text, bool remove) noexcept;

} // namespace zek
