// The rig of the views' tests on the parameter-binding fixture (a real audio side, bridges and ui-params):
// one registration of the views' test classes for every test of the binary.
#pragma once

#include "CodeTemplateSupport.h"
#include "UIListsCreators.h"
#include "UIParamsTestSupport.h"
#include "UIViewsCreators.h"
#include "ViewsTestSupport.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

// The test view, the windows room's stand-in shared data and the views' creators, registered once per binary.
inline void registerViewsParamsCreators()
{
    static const CCreatorEntry kTable[] = {
        {"test:view", &CTestView::create, &CTestView::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       freeError(creators::registerTable(kTable));
                       freeError(creators::registerTable(kWindowFakeCreators));
                       freeError(registerUIViewsCreators());
                       freeError(registerUIListsCreators());
                   });
}

} // namespace zek::test
