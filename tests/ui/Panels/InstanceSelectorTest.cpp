// The instance preset selector on the instance's registry: the read-out shows the current program's display
// name (literally), steps wrap around the session bank, a factory report changes nothing, an edit renames
// the current program, and nothing is sent without a registry.
#include "CInstancePresetSelector.h"
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfaceMessageWriter.h"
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
        for (const std::string& r : requestsNamed("listen-registry"))
            lastListenId = std::atoi(r.substr(r.rfind(' ') + 1).c_str());
        return s;
    }
    std::string shown(const char* name)
    {
        return test::text(top->findObject(CString((std::string(".") + name + "-name.readout").c_str()))
                              ->readAttrString("title"));
    }
    // The session bank's three programs renamed "{/shared::project app-vendor}", "P1", "P2", and the current
    // one switched to; the registry reports them.
    void report(int current)
    {
        master->renamePreset(0, CString("{/shared::project app-vendor}"), nullptr);
        master->renamePreset(1, CString("P1"), nullptr);
        master->renamePreset(2, CString("P2"), nullptr);
        master->setCurrentProgram(current, nullptr);
        tick();
        tick();
        programEvents();
    }
    // An update no registry of ours sends: a session bank of n programs with a current one outside it, to
    // the registry listening of the selector made last.
    void forgeReport(int n, int current)
    {
        CUpdateRegistryArgs args;
        args.registryId = lastListenId;
        args.id = CString("1565");
        args.current = current;
        for (int i = 0; i < n; ++i)
            args.names.addChars(("1565:P" + std::to_string(i)).c_str());
        CParamInterfaceMessageWriter w;
        args.write(w);
        CParamInterfacePacket packet;
        w.detach(packet);
        baseConnector->sendToClient(kAllClients, packet);
        tick();
        tick();
    }
    int32_t lastListenId = -1;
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
        {1, "P1", "2 1565:P2", "1 1565:P1"},
        {2, "P2", "0 1565:{/shared::project app-vendor}", "2 1565:P2"},
        {0, "{/shared::project app-vendor}", "1 1565:P1", "0 1565:{/shared::project app-vendor}"},
    };
    for (const Case& c : cases)
    {
        report(c.current);
        EXPECT_EQ(shown("sel"), c.shownName) << c.current;
        run(s, "next-preset");
        tick();
        const std::string next = settled();
        run(s, "prev-preset");
        tick();
        EXPECT_EQ((std::vector<std::string>{next, settled()}), (std::vector<std::string>{c.next, c.prev}))
            << c.current;
    }
    // From the first program, back wraps to the last.
    report(0);
    run(s, "prev-preset");
    tick();
    EXPECT_EQ(master->getCurrentProgram(), 2);
    // A current program outside the bank shows nothing; a step starts at the first program, or at the last
    // going back from none.
    struct Forged
    {
        int current;
        int next;
        int prev;
    };
    for (const Forged& f : {Forged{-1, 0, 2}, Forged{7, 0, 0}})
    {
        forgeReport(3, f.current);
        EXPECT_EQ(shown("sel"), "") << f.current;
        run(s, "next-preset");
        tick();
        EXPECT_EQ(master->getCurrentProgram(), f.next) << f.current;
        forgeReport(3, f.current);
        run(s, "prev-preset");
        tick();
        EXPECT_EQ(master->getCurrentProgram(), f.prev) << f.current;
    }
}

TEST_F(InstanceSelectorTest, AnEditRenamesTheCurrentProgram)
{
    selector("sel");
    report(1);
    const size_t steps = history().size();
    CObject* readout = top->findObject(CString(".sel-name.readout"));
    ASSERT_EQ(errText(readout->setAttrFromText(CString("title"), CString("Renamed"), true)), "");
    ASSERT_EQ(errText(readout->fireEventNoArgs(CString("text-changed"))), "");
    tick();
    EXPECT_EQ(settled(), "1 1565:Renamed");
    const std::vector<std::string> after = history();
    ASSERT_EQ(after.size(), steps + 1);
    EXPECT_EQ(after.back(), "Program name change");
}

TEST_F(InstanceSelectorTest, NothingWithoutARegistry)
{
    CInstancePresetSelector* s = selector("sel", "");
    run(s, "next-preset");
    run(s, "prev-preset");
    tick();
    EXPECT_EQ(programEvents(), std::vector<std::string>{});
    EXPECT_EQ(master->getCurrentProgram(), 1);
    EXPECT_EQ(shown("sel"), "");
}

} // namespace
} // namespace zek::test
