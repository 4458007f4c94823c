#include "UIControlsCreators.h"

#include "CCaption.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CPicture.h"
#include "CReadOut.h"
#include "CReadOutAlt.h"
#include "CSimpleSlider.h"
#include "CUIParamController.h"

namespace zek
{

const CCreatorEntry kUIControlsCreators[] = {
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {"ui:knob", &CKnob::create, &CKnob::initClassInfo},
    {"ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initClassInfo},
    {"ui:picture", &CPicture::create, &CView::initClassInfo},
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
