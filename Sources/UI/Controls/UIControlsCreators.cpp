#include "UIControlsCreators.h"

#include "CCaption.h"
#include "CReadOut.h"
#include "CReadOutAlt.h"
#include "CSimpleSlider.h"
#include "CUIParamController.h"

namespace zek
{

const CCreatorEntry kUIControlsCreators[] = {
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {"ui:readout", &CReadOut::create, &CReadOut::initClassInfo},
    {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initClassInfo},
    {"ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initClassInfo},
    {"ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIControlsCreators() noexcept
{
    return creators::registerTable(kUIControlsCreators);
}

} // namespace zek
