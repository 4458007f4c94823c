#include "UITextCreators.h"

#include "CTextView.h"

namespace zek
{

const CCreatorEntry kUITextCreators[] = {
    {"ui:textview", &CTextView::create, &CTextView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUITextCreators() noexcept
{
    return creators::registerTable(kUITextCreators);
}

} // namespace zek
