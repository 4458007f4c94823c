// The instance preset selector on the registry stand-in: the read-out shows the current program's display
// name (literally), steps wrap around the session bank, a factory report changes nothing, an edit renames
// the current program, and nothing is sent without a registry.
#include "CInstancePresetSelector.h"
#include "PresetsTestSupport.h"

namespace zek::test
{
namespace
{

class InstanceSelectorTest : public PresetsFixture
{
protected:
    void TearDown() override
    {
        for (CInstancePresetSelector* s : selectors)
            s->dropLinks();
        PresetsFixture::TearDown();
    }
    CInstancePresetSelector* selector(const char* name, const char* registry = "plugin.param-registry")
    {
        const std::string n(name);
        CObject* frame = make(top, (n + "-name").c_str(), "ui:view", {});
        make(frame, "readout", "ui:readout", {});
        auto* s =
            dynamic_cast<CInstancePresetSelector*>(make(top, name, "ui:instance-preset-selector",
                                                        {{"interface-client", "ui.interface-client"},
                                                         {"preset-name-readout", "^" + n + "-name.readout"},
                                                         {"param-registry", registry}}));
        selectors.push_back(s);
        tick();
        return s;
    }
    std::string shown(const char* name)
    {
        return str(top->findObject(CString((std::string(".") + name + "-name.readout").c_str()))
                       ->readAttrString("title"));
    }
    // The registry reports its session bank of n programs with the current one.
    void report(int n, int current)
    {
        registry.sessionNames.clear();
        for (int i = 0; i < n; ++i)
            registry.sessionNames.push_back("1565:P" + std::to_string(i));
        registry.sessionNames[0] = "1565:{/shared::project app-vendor}";
        registry.currentProgram = current;
        registry.notifier.notifyListeners(nullptr);
        tick();
        tick();
    }
    std::vector<CInstancePresetSelector*> selectors;
};

TEST_F(InstanceSelectorTest, StepsWrapAndTheReadOutFollows)
{
    CInstancePresetSelector* s = selector("sel");
    struct Case
    {
        int current;
        const char* shownName;
        const char* next;
        const char* prev;
    };
    const Case cases[] = {
        {2, "P2", "set-current-program 3", "set-current-program 1"},
        {4, "P4", "set-current-program 0", "set-current-program 3"},
        {0, "{/shared::project app-vendor}", "set-current-program 1", "set-current-program 4"},
        {-1, "", "set-current-program 0", "set-current-program 4"},
        {7, "", "set-current-program 0", "set-current-program 0"},
    };
    for (const Case& c : cases)
    {
        report(5, c.current);
        EXPECT_EQ(shown("sel"), c.shownName) << c.current;
        registryCalls();
        run(s, "next-preset");
        run(s, "prev-preset");
        tick();
        EXPECT_EQ(registryCalls(), (std::vector<std::string>{c.next, c.prev})) << c.current;
    }
}

TEST_F(InstanceSelectorTest, AnEditRenamesTheCurrentProgram)
{
    selector("sel");
    report(3, 1);
    CObject* readout = top->findObject(CString(".sel-name.readout"));
    ASSERT_EQ(errText(readout->setAttrFromText(CString("title"), CString("Renamed"), true)), "");
    ASSERT_EQ(errText(readout->fireEventNoArgs(CString("text-changed"))), "");
    tick();
    EXPECT_EQ(registryCalls(), std::vector<std::string>{"rename-preset 1 Renamed"});
}

TEST_F(InstanceSelectorTest, NothingWithoutARegistry)
{
    CInstancePresetSelector* s = selector("sel", "");
    run(s, "next-preset");
    run(s, "prev-preset");
    tick();
    EXPECT_EQ(registryCalls(), std::vector<std::string>{});
    EXPECT_EQ(shown("sel"), "");
}

} // namespace
} // namespace zek::test
