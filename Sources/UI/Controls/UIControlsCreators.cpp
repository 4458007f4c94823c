#include "UIControlsCreators.h"

#include "CCaption.h"

namespace zek
{

const CCreatorEntry kUIControlsCreators[] = {
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIControlsCreators() noexcept
{
    return creators::registerTable(kUIControlsCreators);
}

} // namespace zek
