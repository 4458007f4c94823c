// Stand-in for the multi-change display of the plug-in control panels until they bring the real one: a view
// ("test:multichange-display") that records each call as a line ("shown 1", "shown 0", "items") and, as
// the real one does, sets and clears the multi-group flag of the controller named by its
// "ui-param-controller-path" while shown. Each test registers it under the tag its tree uses.
#pragma once

#include "CControlLinks.h"
#include "CUIParamController.h"
#include "CView.h"

#include <new>
#include <string>
#include <vector>

namespace zek::test
{

class CMultiChangeDisplay : public CView, public CMultiChangeDisplayLink
{
public:
    static CObject* create() noexcept { return new CMultiChangeDisplay(); }

    [[nodiscard]] CErrorRecord* setShown(bool show) noexcept override
    {
        calls.push_back(show ? "shown 1" : "shown 0");
        if (show == isShown)
            return nullptr;
        isShown = show;
        if (CUIParamController* c = controller())
            c->setMultiGroup(show);
        return nullptr;
    }
    [[nodiscard]] CErrorRecord* updateItems() noexcept override
    {
        calls.push_back("items");
        return nullptr;
    }
    CUIParamController* controller() noexcept
    {
        return dynamic_cast<CUIParamController*>(findObject(getAttrString("ui-param-controller-path")));
    }

    std::vector<std::string> calls;
    bool isShown = false;
};

} // namespace zek::test
