#include "UIMetersCreators.h"

#include "CGraphLogLines.h"
#include "CRuler.h"
#include "CRulerArea.h"
#include "CView.h"

namespace zek
{

const CCreatorEntry kUIMetersCreators[] = {
    {"ui:ruler", &CRuler::create, &CRuler::registerHandlers},
    {"ui:ruler-area", &CRulerArea::create, &CView::initClassInfo},
    {"ui:graph-log-lines", &CGraphLogLines::create, &CGraphLogLines::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIMetersCreators() noexcept
{
    return creators::registerTable(kUIMetersCreators);
}

} // namespace zek
