// The views' tests' rig: a test view ("test:view") that records what the placement layer asks of a view
// class (window rectangles, visibility and disabled notices, "mouse-exit"), the window's shared data at
// "ui.window-shared-data" (the windows room's stand-in, CWindowFakes.h), and helpers that build views through
// their initialisation phases.
#pragma once

#include "CViewBasePlacement.h"
#include "CWindowFakes.h"
#include "ObjectTestSupport.h"

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

inline std::string rectText(const CLayoutRect& r)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%g %g %g %g)", r.x, r.y, r.w, r.h);
    return buf;
}

class CTestView : public CViewBasePlacement
{
public:
    static CObject* create() noexcept { return new CTestView(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CViewBasePlacement::initClassInfo(info);
        info->addEvent("mouse-exit", &eventThunk<CTestView, &CTestView::onMouseExit>);
    }

    void invalidateWindowRect(const CLayoutRect& rect, CViewBasePlacement* view) noexcept override
    {
        note("window-rect " + rectText(rect) + " " + (view ? text(view->getShortName()) : "none"));
    }
    CErrorRecord* onVisibilityChanged() noexcept override
    {
        note("visibility");
        return failVisibility ? fail("visibility") : nullptr;
    }
    CErrorRecord* onDisabledChanged() noexcept override
    {
        note("disabled-changed");
        if (failDisabledChanged)
            return fail("disabled-changed");
        return CViewBasePlacement::onDisabledChanged();
    }
    [[nodiscard]] virtual CErrorRecord* onMouseExit() noexcept
    {
        note("mouse-exit");
        return failMouseExit ? fail("mouse-exit") : nullptr;
    }

    bool failVisibility = false;
    bool failDisabledChanged = false;
    bool failMouseExit = false;

private:
    void note(const std::string& what) { journal().push_back(text(getShortName()) + " " + what); }
    CErrorRecord* fail(const char* what)
    {
        return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_fail Test failure in %1.", what);
    }
};

inline const CCreatorEntry kViewsTestCreators[] = {
    {"test:view", &CTestView::create, &CTestView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

class ViewsFixture : public ObjectFixture
{
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kViewsTestCreators));
                           freeError(creators::registerTable(kWindowFakeCreators));
                       });
        ui = add(root, "ui");
        windowData = static_cast<CWindowDataFake*>(add(ui, "window-shared-data", "test:fake-window-data"));
    }

    // A test view built through its three phases with attributes queued before init (as the data set's
    // are); error receives the text of a failing phase (an empty text for success).
    CTestView* view(CObject* parent, const char* name, Attrs attrs = {}, std::string* error = nullptr)
    {
        CObject* child = nullptr;
        if (error)
            *error = buildText(child, parent, "test:view", name, attrs);
        else
            child = buildChecked(parent, "test:view", name, attrs);
        return static_cast<CTestView*>(child);
    }
    CTestView* rootView(Attrs attrs = {})
    {
        std::vector<std::pair<const char*, const char*>> all(attrs);
        all.emplace_back("is-root-view", "true");
        return static_cast<CTestView*>(buildChecked(ui, "test:view", "root-view", all));
    }

    CObject* ui = nullptr;
    CWindowDataFake* windowData = nullptr;
};

} // namespace zek::test
