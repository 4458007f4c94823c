// The parameter binding's disabling of a control's view, with a placement view as the control's view: the
// update-handler mixin finds the view through CUIDisableableView, and each change runs the placement
// layer's disabled-state steps ("mouse-exit", repaint, the notice down the tree).
#include "CUIParamUpdateHandler.h"
#include "ViewsParamsTestSupport.h"

namespace zek::test
{
namespace
{

// A control whose view is a placement view; "register" as the fake control reads it.
class CPlacementControl : public CTestView, public CUIParamUpdateHandler
{
public:
    static CObject* create() noexcept { return new CPlacementControl(); }
    // Registration happens here, so "register" has to be among the attributes given when the
    // control is built; text set later is not read.
    CErrorRecord* init() noexcept override
    {
        // The base layer is initialised first, and its error ends init before any parameter is
        // registered.
        if (CErrorRecord* err = CTestView::init())
            return err;
        CStringList entries;
        getAttrString("register").split(entries, ';', true, true);
        // ".p:1" splits into the path ".p" and the text "1", which registers the parameter as
        // required; only the exact text "1" does that.
        for (int i = 0; i < entries.count(); ++i)
        {
            CString path, required;
            entries[i].splitAtColon(path, required);
            registerUIParam(path, required == CString("1"));
        }
        return nullptr;
    }
};

inline const CCreatorEntry kCreators[] = {
    {"test:placement-control", &CPlacementControl::create, &CTestView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class DisableableViewTest : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        // The creator table must be entered before a test builds the control, but SetUp runs for
        // each test, so the flag limits the registration to once per process.
        std::call_once(once, [] { freeError(creators::registerTable(kCreators)); });
        registerViewsParamsCreators();
        add(ui, "window-shared-data", "test:fake-window-data");
        top = build(ui, "root-view", "test:view", {{"is-root-view", "true"}});
        // Cleared last, so that a test's journal starts without the entries made while the root
        // view was built.
        journal().clear();
    }
    CPlacementControl* addPlacementControl(const char* name,
                                           std::initializer_list<std::pair<const char*, std::string>> attrs)
    {
        return static_cast<CPlacementControl*>(build(top, name, "test:placement-control", attrs));
    }
    CObject* top = nullptr;
};

// Follows one required parameter through both changes: adding it disables the control until its
// information arrives, and the tick enables it again. Both changes write the same three entries in
// the same order, so "mouse-exit" also runs on enabling.
TEST_F(DisableableViewTest, IndexedViewStaysDisabledUntilTheInformationArrives)
{
    auto* b = static_cast<CParamBridge*>(build(
        ui, "b", "ui:param-bridge", {{"param", "plugin.delay"}, {"interface-client", "^interface-client"}}));
    audio->requests.clear();
    CPlacementControl* c = addPlacementControl("c", {{"register", ".p:1"}});
    CTestView* inner = static_cast<CTestView*>(build(c, "inner", "test:view", {}));
    journal().clear();
    addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_TRUE(c->isDisabled());
    EXPECT_FALSE(c->isUIParamSetActive());
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"c mouse-exit", "c disabled-changed", "inner disabled-changed"}));
    journal().clear();

    tick();
    EXPECT_FALSE(c->isDisabled());
    EXPECT_TRUE(c->isUIParamSetActive());
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"c mouse-exit", "c disabled-changed", "inner disabled-changed"}));
    EXPECT_FALSE(inner->isDisabled());
}

// The parameter is active here without a tick, yet "is-disabled" keeps the view disabled: an
// active parameter set does not override the view's own setting.
TEST_F(DisableableViewTest, ViewConfiguredDisabledStaysDisabled)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CPlacementControl* c = addPlacementControl("c", {{"register", ".p:1"}, {"is-disabled", "true"}});
    EXPECT_TRUE(c->isDisabled());
    journal().clear();
    addUIParam(c, "p", {{"bridge", text(b->getFullName())}});
    EXPECT_TRUE(c->isUIParamSetActive());
    EXPECT_TRUE(c->isDisabled());
    EXPECT_EQ(journal(), std::vector<std::string>{}); // the same state: nothing runs
}

} // namespace
} // namespace zek::test
