/*
 * Maps two type names to their create and class-info functions in a table closed by an all-null
 * row, handed to the registry.
 */
#include "UITextCreators.h"

#include "CLastCheckDate.h"
#include "CTextView.h"

namespace zek
{

const CCreatorEntry kUITextCreators[] = {
    {"ui:textview", &CTextView::create, &CTextView::initClassInfo},
    {"ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUITextCreators() noexcept
{
    return creators::registerTable(kUITextCreators);
}

} // namespace zek
