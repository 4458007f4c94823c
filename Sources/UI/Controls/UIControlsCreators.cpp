/*
 * Ties the tag of a control to the function that makes the object and the one that describes its
 * class, and hands the whole table to the creator registry in a single call.
 */
#include "UIControlsCreators.h"

#include "CButton.h"
#include "CButtonAB.h"
#include "CCaption.h"
#include "CColorFill.h"
#include "CColorPicker.h"
#include "CFrame.h"
#include "CGradientBase.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CMouseMoveNotifier.h"
#include "CPicture.h"
#include "CReadOut.h"
#include "CReadOutAlt.h"
#include "CScrollerBar.h"
#include "CSelectorFPS.h"
#include "CSelectorScale.h"
#include "CSimpleSlider.h"
#include "CSpotlightBase.h"
#include "CUIParamController.h"

namespace zek
{

// The null row has to stay last, because the table is passed on as a bare pointer without a
// length. Two tags may share a type: "ui:frame-base" and "ui:shadow" both make a CFrame. A row
// that names CView::initClassInfo gives its type the plain view's entries, so an attribute or
// event added to such a type needs a function of its own in the row.
const CCreatorEntry kUIControlsCreators[] = {
    {"ui:button-ab", &CButtonAB::create, &CButtonAB::initClassInfo},
    {"ui:button-base", &CButton::create, &CButton::initClassInfo},
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {"ui:color-fill", &CColorFill::create, &CView::initClassInfo},
    {"ui:color-picker", &CColorPicker::create, &CColorPicker::initClassInfo},
    {"ui:frame-base", &CFrame::create, &CFrame::initClassInfo},
    {"ui:gradient-base", &CGradientBase::create, &CView::initClassInfo},
    {"ui:knob", &CKnob::create, &CKnob::initClassInfo},
    {"ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initClassInfo},
    {"ui:mouse-move-notifier", &CMouseMoveNotifier::create, &CView::initClassInfo},
    {"ui:picture", &CPicture::create, &CView::initClassInfo},
    {"ui:readout", &CReadOut::create, &CReadOut::initClassInfo},
    {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initClassInfo},
    {"ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::initClassInfo},
    {"ui:selector-fps", &CSelectorFPS::create, &CSelectorFPS::initClassInfo},
    {"ui:selector-scale", &CSelectorScale::create, &CSelectorScale::initClassInfo},
    {"ui:shadow", &CFrame::create, &CFrame::initClassInfo},
    {"ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initClassInfo},
    {"ui:spotlight-base", &CSpotlightBase::create, &CView::initClassInfo},
    {"ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIControlsCreators() noexcept
{
    // An error record from the registry goes to the caller as it is.
    return creators::registerTable(kUIControlsCreators);
}

} // namespace zek
