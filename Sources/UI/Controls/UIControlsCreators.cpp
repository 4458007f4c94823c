#include "UIControlsCreators.h"

#include "CCaption.h"
#include "CColorFill.h"
#include "CGradientBase.h"
#include "CMouseMoveNotifier.h"
#include "CReadOut.h"
#include "CReadOutAlt.h"
#include "CScrollerBar.h"
#include "CSimpleSlider.h"
#include "CSpotlightBase.h"
#include "CUIParamController.h"

namespace zek
{

const CCreatorEntry kUIControlsCreators[] = {
    {"ui:caption", &CCaption::create, &CCaption::initClassInfo},
    {"ui:color-fill", &CColorFill::create, &CView::initClassInfo},
    {"ui:gradient-base", &CGradientBase::create, &CView::initClassInfo},
    {"ui:mouse-move-notifier", &CMouseMoveNotifier::create, &CView::initClassInfo},
    {"ui:readout", &CReadOut::create, &CReadOut::initClassInfo},
    {"ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initClassInfo},
    {"ui:scroller-bar", &CScrollerBar::create, &CScrollerBar::initClassInfo},
    {"ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initClassInfo},
    {"ui:spotlight-base", &CSpotlightBase::create, &CView::initClassInfo},
    {"ui:ui-param-controller", &CUIParamController::create, &CUIParamController::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIControlsCreators() noexcept
{
    return creators::registerTable(kUIControlsCreators);
}

} // namespace zek
