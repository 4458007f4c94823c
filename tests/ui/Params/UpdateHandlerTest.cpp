// The update-handler mixin with fake controls: the not-indexed mode's direct notices, and the indexed
// mode's activity of the set and disabling of the view.
#include "UIParamsTestSupport.h"

#include <algorithm>

namespace zek::test
{

namespace
{

class UpdateHandlerTest : public UIParamsFixture
{
protected:
    // A bridge whose information has not arrived yet (no tick after it was built).
    CParamBridge* earlyBridge(const char* name, const char* param)
    {
        auto* b = static_cast<CParamBridge*>(build(
            ui, name, "ui:param-bridge", {{"param", param}, {"interface-client", "^interface-client"}}));
        audio->requests.clear();
        return b;
    }
};

TEST_F(UpdateHandlerTest, NotIndexedHandlerHearsEveryNoticeDirectly)
{
    CParamBridge* b = earlyBridge("b", "plugin.delay");
    CFakeControl* c = addControl("c");
    CUIParam* p = addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_EQ(c->take(), (std::vector<std::string>{"register p", "deactivated p", "update p 0 0"}));
    EXPECT_FALSE(c->viewDisabled); // only an indexed handler disables its view
    tick();
    // The information, then the values: the first delivery after it (the default row's) activates; group 1's
    // values are not the ui-param's group.
    EXPECT_EQ(c->take(), (std::vector<std::string>{"activated p", "update p 0 0", "update p 0 0"}));
    EXPECT_TRUE(p->isActive());
}

TEST_F(UpdateHandlerTest, IndexedViewStaysDisabledUntilTheInformationArrives)
{
    CParamBridge* b = earlyBridge("b", "plugin.delay");
    CFakeControl* c = addControl("c", {{"register", ".p:1;.q:0"}});
    CUIParam* p = addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    addUIParam(c, "q", {{"is-simple-attr", "true"}});
    EXPECT_TRUE(c->viewDisabled);
    EXPECT_FALSE(c->isUIParamSetActive());
    EXPECT_TRUE(c->take().empty()); // nothing is delivered while the set is inactive
    p->setPlainValues(0, -1, plain(4));
    EXPECT_TRUE(audio->takeRequests().empty());

    tick();
    EXPECT_FALSE(c->viewDisabled);
    EXPECT_EQ(c->disabledChanges, (std::vector<bool>{true, false}));
    const std::vector<std::string> lines = c->take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "activity 1");
    EXPECT_EQ(lines[1], "registered-update 0 0 0");
    // The change was reported once, although the scan that found it ran inside another.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "activity 1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "activity 0"), 0);
    // The optional registration is delivered too while the set is active.
    freeError(
        c->findChild(CString("q"))->setAttrFromText(CString("shared-attribute-value"), CString("2"), true));
    EXPECT_EQ(c->take(), (std::vector<std::string>{"registered-update 1 0 0"}));
}

TEST_F(UpdateHandlerTest, ViewConfiguredDisabledStaysDisabled)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CFakeControl* c = addControl("c", {{"register", ".p:1"}, {"is-disabled", "true"}});
    addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_TRUE(c->isUIParamSetActive());
    EXPECT_TRUE(c->viewDisabled);
    EXPECT_EQ(c->disabledChanges, (std::vector<bool>{true}));
}

TEST_F(UpdateHandlerTest, AbsentRequiredUIParamsAsTheFlagsSay)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    struct Case
    {
        const char* allowAbsent;
        const char* disableWhenAbsent;
        bool active;
        bool disabled;
    };
    int i = 0;
    for (const Case& k : {Case{"false", "true", false, true}, Case{"true", "true", true, false},
                          Case{"false", "false", false, false}})
    {
        const std::string name = cat("c", i++);
        CFakeControl* c = addControl(name.c_str(), {{"register", ".p:1;.missing:1"},
                                                    {"allow-absent", k.allowAbsent},
                                                    {"disable-when-absent", k.disableWhenAbsent}});
        addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
        EXPECT_EQ(c->isUIParamSetActive(), k.active) << name;
        EXPECT_EQ(c->viewDisabled, k.disabled) << name;
        const std::vector<std::string> lines = c->take();
        EXPECT_EQ(!lines.empty() && lines.back().rfind("registered-update", 0) == 0, k.active) << name;
    }
}

TEST_F(UpdateHandlerTest, SecondRegistrationOfOnePathStaysUnbound)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CFakeControl* c = addControl("c", {{"register", ".p:1;.p:1"}});
    addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_FALSE(c->isUIParamSetActive());
    EXPECT_TRUE(c->viewDisabled);
    int bound = 0;
    for (const auto& node : c->registrations())
        bound += node.value.param ? 1 : 0;
    EXPECT_EQ(bound, 1);

    CFakeControl* lenient = addControl("lenient", {{"register", ".p:1;.p:1"}, {"allow-absent", "true"}});
    addUIParam(lenient, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_TRUE(lenient->isUIParamSetActive());
    EXPECT_EQ(lenient->take().back(), "registered-update 0 0 0");
}

TEST_F(UpdateHandlerTest, ReleasedUIParamLeavesItsRegistration)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CFakeControl* c = addControl("c", {{"register", ".p:1"}});
    CUIParam* p = addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_TRUE(c->isUIParamSetActive());
    p->release();
    EXPECT_EQ(c->registrations().first()->value.param, nullptr);
    freeError(c->checkUIParamActivity());
    EXPECT_FALSE(c->isUIParamSetActive());
    EXPECT_TRUE(c->viewDisabled);
}

} // namespace

} // namespace zek::test
