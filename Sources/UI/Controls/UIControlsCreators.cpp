#include "UIControlsCreators.h"

#include "CButton.h"
#include "CButtonAB.h"
#include "CCaption.h"
#include "CColorPicker.h"
#include "CFrame.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CPicture.h"
#include "CReadOut.h"
#include "CReadOutAlt.h"
#include "CSelectorFPS.h"
#include "CSelectorScale.h"
#include "CSimpleSlider.h"
#include "CUIParamController.h"

namespace zek
{

const CCreatorEntry kUIControlsCreators[] = {
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {"ui:color-picker", &CColorPicker::create, &CColorPicker::initClassInfo},
    {"ui:button-ab", &CButtonAB::create, &CButtonAB::initClassInfo},
    {"ui:button-base", &CButton::create, &CButton::initClassInfo},
    {"ui:frame-base", &CFrame::create, &CFrame::initClassInfo},
    {"ui:knob", &CKnob::create, &CKnob::initClassInfo},
    {"ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initClassInfo},
    {"ui:picture", &CPicture::create, &CView::initClassInfo},
    {"ui:shadow", &CFrame::create, &CFrame::initClassInfo},
    {"ui:readout", &CReadOut::create, &CReadOut::initClassInfo},
    {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initClassInfo},
    {"ui:selector-fps", &CSelectorFPS::create, &CSelectorFPS::initClassInfo},
    {"ui:selector-scale", &CSelectorScale::create, &CSelectorScale::initClassInfo},
    {"ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initClassInfo},
    {"ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIControlsCreators() noexcept
{
    return creators::registerTable(kUIControlsCreators);
}

} // namespace zek
