// A recording multi-change display for the controls' own tests: a view ("test:multichange-display") that
// implements the controls' upward link, records each call as a line ("shown 1", "shown 0", "items") and, as
// the panels' display does, sets and clears the multi-group flag of the controller named by its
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

class CRecordingMultiChangeDisplay : public CView, public CMultiChangeDisplayLink
{
public:
    static CObject* create() noexcept { return new CRecordingMultiChangeDisplay(); }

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
