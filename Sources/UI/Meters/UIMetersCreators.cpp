/*
 * Ties the type names of the meter views to their create and class-info functions and hands that
 * table to the creators registry in one call.
 */
#include "UIMetersCreators.h"

#include "CGraphLogLines.h"
#include "CLevelMeter.h"
#include "CLevelMeterBase.h"
#include "CLevelMeterListener.h"
#include "CRuler.h"
#include "CRulerArea.h"
#include "CView.h"

namespace zek
{

// The table is passed on without a count, so new rows go above the all-null row that closes it.
const CCreatorEntry kUIMetersCreators[] = {
    {"ui:ruler", &CRuler::create, &CRuler::registerHandlers},
    {"ui:ruler-area", &CRulerArea::create, &CView::initClassInfo},
    {"ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initClassInfo},
    {"ui:level-meter-listener", &CLevelMeterListener::create, &CLevelMeterListener::initClassInfo},
    {"ui:level-meter", &CLevelMeter::create, &CLevelMeter::registerHandlers},
    {"ui:level-meter-base", &CLevelMeterBase::create, &CLevelMeterBase::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIMetersCreators() noexcept
{
    return creators::registerTable(kUIMetersCreators);
}

} // namespace zek
