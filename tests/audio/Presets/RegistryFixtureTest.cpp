// The product's four registries in one instance, made from the data set's template: the master with the
// factory programs, the routing and colour registries with their own ids, and the correlation scale's
// enumerated registry chosen by its selector. Also what is read from the settings stores at initialisation
// (the stored default preset, the stored scale presets) and the "User" name that an edit leaves.
#include "CAudioParamCollector.h"
#include "CAudioParamDef.h"
#include "CAudioParamInfo.h"
#include "CAudioParamRegistry.h"
#include "CAudioPresetBank.h"
#include "CResourceReader.h"
#include "CStringList.h"
#include "ConsoleCapture.h"
#include "FakeParamUndo.h"
#include "FakeRegistryListener.h"
#include "PresetsTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zek::test
{
namespace
{

struct FourRegistries
{
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    FakeParamUndo* undo = nullptr;
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* io = nullptr;
    CAudioParamRegistry* uicolor = nullptr;
    CAudioParamRegistry* corrscale = nullptr;

    CAudioParam* param(const std::string& shortName) const
    {
        return collector->acquireParam(CString(("plugin.modMain." + shortName).c_str()));
    }
    double value(const std::string& shortName, int32_t group = 0) const
    {
        CAudioParam* p = param(shortName);
        CAudioParamLock guard(p, nullptr);
        return p->getValue(group, 0);
    }
    std::string text(const std::string& shortName, int32_t group = 0) const
    {
        CAudioParam* p = param(shortName);
        CAudioParamLock guard(p, nullptr);
        return test::text(p->getValueString(group, 0));
    }
    std::vector<std::string> history() const
    {
        CStringList names;
        int32_t position = 0;
        undo->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(test::text(names[i]));
        out.push_back(std::to_string(position));
        return out;
    }
    // One real value of a group, applied under the given step (or none).
    void set(const std::string& shortName, int32_t group, double v, CAudioParamUndoStep* step = nullptr) const
    {
        CAudioParam* p = param(shortName);
        CAudioParamApplyContext context;
        context.undoStep = step;
        CAudioParamChange change;
        change.group = group;
        change.count = 1;
        change.toEnd = 1;
        change.layout = p->values.layout();
        change.values = &v;
        p->applyChange(change, nullptr, &context);
    }
    // A user's edit as the parameter interface makes it: the preset names first, then the change, as one
    // undo step.
    void userEdit(const std::string& shortName, int32_t group, double v, const char* stepName) const
    {
        CAudioParam* p = param(shortName);
        auto* step = new CAudioParamUndoStep();
        step->name = stepName;
        {
            CAudioParamLock guard(p, nullptr);
            p->setPresetNamesToUser(&guard, group, step);
        }
        set(shortName, group, v, step);
        undo->addStep(step);
    }
};

// The parameters of the instance that no factory preset names.
constexpr const char* kGraphParams[] = {
    "io-params.group-names",
    "io-params.ms-pairs",
    "io-params.sidechain",
    "io-params.sidechain-mute",
    "uicolor-params.mode-name",
    "uicolor-params.hue",
    "modLMN226.corrscale-params.min",
    "modLMN226.corrscale-params.max",
    "modLMN226.corrscale-params.mode-name",
};

class RegistryFixtureTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(RegistryTestEnvironment::error(), ""); }
    void TearDown() override { clearScratch(); }

    // An instance from the template, its registries started once the tree is built.
    static FourRegistries makeInstance(const char* name)
    {
        FourRegistries inst;
        EXPECT_EQ(makeScratchFromTemplate(inst.root, "plugin", name), "");
        if (!inst.root)
            return inst;
        auto child = [&](const char* n) { return inst.root->findChild(CString(n)); };
        inst.collector = dynamic_cast<CAudioParamCollector*>(child("param-collector"));
        inst.undo = dynamic_cast<FakeParamUndo*>(child("interface-base"));
        inst.master = dynamic_cast<CAudioParamRegistry*>(child("param-registry"));
        inst.io = dynamic_cast<CAudioParamRegistry*>(child("param-registry-io"));
        inst.uicolor = dynamic_cast<CAudioParamRegistry*>(child("param-registry-uicolor"));
        inst.corrscale = dynamic_cast<CAudioParamRegistry*>(child("param-registry-corrscale"));
        EXPECT_TRUE(inst.collector && inst.undo && inst.master && inst.io && inst.uicolor && inst.corrscale);
        if (!inst.collector)
            return inst;
        // The process graph attaches the definitions of the parameters it binds before the registries start.
        for (const char* name : kGraphParams)
        {
            CObject* object = CObject::sharedObject()->findObject(CString(CString("audio.modMain."), name));
            auto* def = dynamic_cast<CAudioParamDef*>(object);
            EXPECT_NE(def, nullptr) << name;
            CAudioParamApplyContext context;
            if (def)
                inst.param(name)->setDefinition(&def->info(), nullptr, &context);
        }
        inst.collector->startRegistries();
        return inst;
    }

    static void storeItem(const char* name, uint32_t tag, const std::vector<uint8_t>& bytes)
    {
        CBuffer<uint8_t> b;
        ASSERT_TRUE(b.setCapacity(int32_t(bytes.size())));
        if (!bytes.empty())
            std::memcpy(b.data(), bytes.data(), bytes.size());
        ASSERT_TRUE(appDataLocal()->writeData(CString(name), b, nullptr, tag));
    }

    static bool logged(ConsoleCapture& console, const char* text)
    {
        for (const std::string& line : console.lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(RegistryFixtureTest, TheTemplateMakesTheFourRegistries)
{
    FourRegistries a = makeInstance("plugin-a");
    ASSERT_TRUE(a.master && a.io && a.uicolor && a.corrscale);
    struct Case
    {
        CAudioParamRegistry* registry;
        const char* id;
        bool master;
        bool enumerated;
    };
    for (const Case& c : std::vector<Case>{{a.master, "1565", true, false},
                                           {a.io, "1565io", false, false},
                                           {a.uicolor, "1565uic", false, false},
                                           {a.corrscale, "1565a", false, true}})
    {
        EXPECT_EQ(test::text(c.registry->id()), c.id);
        EXPECT_EQ(c.registry->isMaster(), c.master) << c.id;
        EXPECT_EQ(c.registry->isEnumerated(), c.enumerated) << c.id;
        // The collector finds each by its object path, as the parameter interface asks for it.
        EXPECT_EQ(a.collector->findRegistry(c.registry->getFullName()), c.registry) << c.id;
        CStringList names;
        int32_t current = 0;
        c.registry->getPresetNames(false, names, current);
        EXPECT_EQ(names.count(), c.master ? 3 : 0) << c.id;
        EXPECT_EQ(current, c.master ? 0 : -1) << c.id;
    }
    EXPECT_EQ(a.collector->findRegistry(CString("plugin-a.param-registry-x")), nullptr);
    // The factory's 20 keys all reach their definitions: program 2 is live in each of them.
    a.master->setCurrentProgram(2, nullptr);
    const CAudioPreset* hilbert = a.master->factoryBank()->at(2);
    ASSERT_NE(hilbert, nullptr);
    EXPECT_EQ(hilbert->entries.count(), 20);
    for (auto it = hilbert->entries.begin(); it != hilbert->entries.end(); ++it)
        EXPECT_NE(a.param(test::text(it->key))->info(), nullptr) << test::text(it->key);
    EXPECT_EQ(a.value("modLMN226.phase", 1), 90.0);
    EXPECT_EQ(a.value("modLMN226.corr-avgtime"), 1.0);
    // Routing parameters belong to the master and the routing registry, scale parameters to their own.
    CAudioPreset io;
    a.io->fillPreset(io, -1);
    EXPECT_NE(io.findEntry(CString("ms-pairs")), nullptr);
    EXPECT_EQ(test::text(io.name), "1565io:");
    CAudioPreset master;
    a.master->fillPreset(master, -1);
    EXPECT_NE(master.findEntry(CString("io-params.ms-pairs")), nullptr);
    EXPECT_EQ(master.findEntry(CString("modLMN226.corrscale-params.min")), nullptr);
    EXPECT_EQ(master.findEntry(CString("uicolor-params.hue")), nullptr);
    CAudioPreset colours;
    a.uicolor->fillPreset(colours, -1);
    EXPECT_NE(colours.findEntry(CString("hue")), nullptr);
    EXPECT_EQ(test::text(colours.name), "1565uic:Standard");
}

TEST_F(RegistryFixtureTest, TheScaleSelectorAppliesTheEnumeratedPresets)
{
    FourRegistries a = makeInstance("plugin-a");
    ASSERT_NE(a.corrscale->enumBank(), nullptr);
    EXPECT_EQ(a.corrscale->enumBank()->count(), 6);
    {
        CAudioParam* selector = a.param("modLMN226.corrscale");
        ASSERT_NE(selector->info(), nullptr);
        std::vector<std::string> states;
        for (const CString* s : selector->info()->stateNames)
            states.push_back(test::text(*s));
        EXPECT_EQ(states, (std::vector<std::string>{"Full", "Pos", "Pos-25", "Pos-T", "Neg", "Null"}));
    }
    struct Case
    {
        double selector;
        double min;
        double max;
        const char* modeName;
    };
    // Half away from zero: 2.5 is preset 3; -0.5 is -1 and 6 is past the bank, both the defaults. The
    // selector's own default row (4) chose those when its definition was attached: the "Neg" preset.
    const std::vector<Case> cases = {
        {2, -0.25, 1, "Pos25"},   {0, -1, 1, "Default"}, {2.5, 0.5, 1, "Pos"},
        {5, -0.25, 0.25, "User"}, {-0.5, -1, 0, "Neg"},  {6, -1, 0, "Neg"},
    };
    for (const Case& c : cases)
    {
        auto* step = new CAudioParamUndoStep();
        step->name = "Scale";
        a.set("modLMN226.corrscale", 0, c.selector, step);
        a.undo->addStep(step);
        EXPECT_EQ(a.value("modLMN226.corrscale-params.min"), c.min) << c.selector;
        EXPECT_EQ(a.value("modLMN226.corrscale-params.max"), c.max) << c.selector;
        EXPECT_EQ(a.text("modLMN226.corrscale-params.mode-name"), c.modeName) << c.selector;
    }
    // Only the selector's own change is undone; the registry follows it.
    EXPECT_EQ(a.history().size(), cases.size() + 2);
    a.undo->setHistoryPos(1, true);
    EXPECT_EQ(a.value("modLMN226.corrscale"), 2.0);
    EXPECT_EQ(a.value("modLMN226.corrscale-params.min"), -0.25);
    EXPECT_EQ(a.text("modLMN226.corrscale-params.mode-name"), "Pos25");
}

TEST_F(RegistryFixtureTest, ACutStoredScaleListIsLoggedAndTheDefaultUsed)
{
    CResourceReader resource;
    CBuffer<uint8_t> embedded;
    ASSERT_EQ(firstLine(resource.open(CString("AppDataLocal_corrscale-presets"))), "");
    ASSERT_EQ(firstLine(resource.readCompressedData(embedded, kAppDataTagList)), "");
    const std::vector<uint8_t> good = blockBytes(embedded);
    ASSERT_GT(good.size(), 40u);
    {
        storeItem("corrscale-presets", kAppDataTagList,
                  std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2)));
        ConsoleCapture console;
        FourRegistries a = makeInstance("plugin-a");
        ASSERT_NE(a.corrscale->enumBank(), nullptr);
        EXPECT_EQ(a.corrscale->enumBank()->count(), 6);
        EXPECT_TRUE(logged(console, "The stored list 'corrscale-presets' is damaged; its default is used."));
        a.set("modLMN226.corrscale", 0, 1);
        EXPECT_EQ(a.value("modLMN226.corrscale-params.min"), 0.0);
        clearScratch();
    }
    storeItem("corrscale-presets", kAppDataTagList, good);
}

TEST_F(RegistryFixtureTest, AStoredDefaultPresetStandsInForTheFirstProgram)
{
    CAudioPreset stored;
    stored.name = "1565:Stored";
    CAudioParamStorage s;
    setGroups(s, layoutOf(1, kAudioParamFloat), {{0.3}});
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(*stored.findOrAddEntry(CString("modLMN226.sidemix")),
                                                CString("audio.modMain.modLMN226.sidemix"), s, -1)),
              "");
    setTexts(s, {"Stored"});
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(*stored.findOrAddEntry(CString("preset-name")),
                                                CString("audio.modMain.preset-name"), s, -1)),
              "");
    storeItem("default-preset", kAppDataTagPreset, savedBytes(stored));
    {
        FourRegistries a = makeInstance("plugin-a");
        EXPECT_TRUE(a.master->defaultPresetLoaded());
        EXPECT_EQ(test::text(a.master->getProgramName(0)), "1565:Stored");
        EXPECT_EQ(test::text(a.master->getProgramName(1)), "1565:Headphone Monitoring");
        EXPECT_EQ(a.value("modLMN226.sidemix"), 0.3);
        EXPECT_EQ(a.text("preset-name"), "Stored");
        clearScratch();
    }
    // A damaged item (cut, or with a byte after the preset, as a host state is refused) is logged and left
    // out: the factory's first program stays.
    std::vector<uint8_t> cut = savedBytes(stored);
    cut.resize(cut.size() - 5);
    std::vector<uint8_t> padded = savedBytes(stored);
    padded.push_back(0);
    for (const std::vector<uint8_t>& damaged : {cut, padded})
    {
        SCOPED_TRACE(damaged.size());
        storeItem("default-preset", kAppDataTagPreset, damaged);
        ConsoleCapture console;
        FourRegistries a = makeInstance("plugin-a");
        EXPECT_FALSE(a.master->defaultPresetLoaded());
        EXPECT_EQ(test::text(a.master->getProgramName(0)), "1565:Default");
        EXPECT_EQ(a.value("modLMN226.sidemix"), 0.5);
        EXPECT_TRUE(logged(console, "The stored default preset is damaged; it is not used."));
        clearScratch();
    }
    storeItem("default-preset", kAppDataTagPreset, {});
}

// A program renamed while another is current keeps the new name when it becomes current, although the
// preset-name entry it holds still carries the old one; the preset-name parameter shows the new name.
TEST_F(RegistryFixtureTest, ARenamedProgramKeepsItsNameWhenSwitchedTo)
{
    FourRegistries a = makeInstance("plugin-a");
    ASSERT_TRUE(a.master);
    a.master->renamePreset(1, CString("Mine"), nullptr);
    a.master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(test::text(a.master->getCurrentProgramName()), "1565:Mine");
    EXPECT_EQ(a.text("preset-name"), "Mine");
    // Its values are the program's all the same.
    a.master->setCurrentProgram(2, nullptr);
    a.master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(test::text(a.master->getProgramName(1)), "1565:Mine");
    EXPECT_EQ(test::text(a.master->getProgramName(2)), "1565:Hilbert Transformer");
    EXPECT_EQ(a.text("preset-name"), "Mine");
    clearScratch();
}

TEST_F(RegistryFixtureTest, AnEditShowsUserInItsRegistrysPresetName)
{
    FourRegistries a = makeInstance("plugin-a");
    // Only the colour registry shows a preset name and is neither master nor enumerated.
    EXPECT_EQ(a.param("uicolor-params.hue")->registryCount(), 1);
    EXPECT_EQ(a.param("uicolor-params.mode-name")->registryCount(), 0);
    EXPECT_EQ(a.param("io-params.ms-pairs")->registryCount(), 0);
    EXPECT_EQ(a.param("modLMN226.delay")->registryCount(), 0);

    FakeRegistryListener names;
    names.setNotifier(a.collector, int64_t(reinterpret_cast<intptr_t>(a.param("uicolor-params.mode-name"))));
    a.userEdit("uicolor-params.hue", 0, 120, "Hue");
    EXPECT_EQ(a.text("uicolor-params.mode-name"), "User");
    EXPECT_EQ(names.sources.size(), 1u);
    // A second edit finds "User" already: the name is not written again.
    a.userEdit("uicolor-params.hue", 0, 130, "Hue");
    EXPECT_EQ(names.sources.size(), 1u);
    // Undoing the first edit brings the name back with the value.
    a.undo->setHistoryPos(0, true);
    EXPECT_EQ(a.value("uicolor-params.hue"), 200.0);
    EXPECT_EQ(a.text("uicolor-params.mode-name"), "Standard");
    // Edits elsewhere leave it alone.
    a.userEdit("modLMN226.delay", 0, 3, "Delay");
    EXPECT_EQ(a.text("uicolor-params.mode-name"), "Standard");
    names.setNotifier(nullptr, 0);
    // A registry whose links drop leaves its parameters' lists.
    a.uicolor->dropLinks();
    EXPECT_EQ(a.param("uicolor-params.hue")->registryCount(), 0);
}

TEST_F(RegistryFixtureTest, RoutingPresetsMoveBetweenGroupsUnderTheirGroupNames)
{
    FourRegistries a = makeInstance("plugin-a");
    FakeRoutingInfo routing;
    a.io->setRoutingInfo(&routing);
    a.set("io-params.ms-pairs", 1, 1);
    CWriteSeqBuffer out;
    ASSERT_EQ(firstLine(a.io->acquirePreset(false, 99, 1, out)), "");
    const std::vector<uint8_t> bytes = bytesOf(out);
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(a.io->activatePreset(in, false, 2)), "");
    EXPECT_EQ(a.value("io-params.ms-pairs", 2), 1.0);
    EXPECT_EQ(a.history(),
              (std::vector<std::string>{"Undo history start", "Routing preset activate (Third)", "1"}));
    ASSERT_EQ(routing.steps.size(), 1u);
    EXPECT_NE(routing.steps[0], nullptr);
    // The same preset again changes nothing: no step lights undo for it.
    CMemoryReader same(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(a.io->activatePreset(same, false, 2)), "");
    EXPECT_EQ(a.history(),
              (std::vector<std::string>{"Undo history start", "Routing preset activate (Third)", "1"}));
    // A routing registry has no banks.
    CWriteSeqBuffer bank;
    EXPECT_EQ(firstLine(a.io->acquireBank(false, bank)),
              "Acquiring bank in a non-master registry is an error.");
    a.io->setRoutingInfo(nullptr);

    // Without a group-names parameter the group's number, counted from 1, names the step.
    CObject* object = nullptr;
    const std::string collectorPath = test::text(a.collector->getFullName());
    const std::string undoPath = test::text(a.undo->getFullName());
    ASSERT_EQ(makeScratch(object, "audio:param-registry", "unnamed-groups",
                          {{"hierarchy", "plugin.modMain.io-params"},
                           {"def-name-remap", "plugin=audio"},
                           {"id", "1565io"},
                           {"param-collector", collectorPath.c_str()},
                           {"param-undo", undoPath.c_str()},
                           {"preset-naming", "Routing preset"}}),
              "");
    auto* unnamed = dynamic_cast<CAudioParamRegistry*>(object);
    ASSERT_NE(unnamed, nullptr);
    unnamed->offerParam(a.param("io-params.ms-pairs")->fullName(), a.param("io-params.ms-pairs"));
    // The group moved away first: an activation that changes nothing is no step.
    a.set("io-params.ms-pairs", 2, 0.0);
    CMemoryReader again(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(firstLine(unnamed->activatePreset(again, false, 2)), "");
    EXPECT_EQ(a.history()[2], "Routing preset activate (3)");
}

TEST_F(RegistryFixtureTest, DefaultsAndPersistentParameters)
{
    FourRegistries a = makeInstance("plugin-a");
    CAudioPreset partial;
    partial.name = "1565:Partial";
    CAudioParamStorage s;
    setGroups(s, layoutOf(1, kAudioParamFloat), {{7.0}});
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(*partial.findOrAddEntry(CString("modLMN226.delay")),
                                                CString("audio.modMain.modLMN226.delay"), s, -1)),
              "");
    setTexts(s, {"Kept"});
    ASSERT_EQ(firstLine(CAudioPresetEntry::save(*partial.findOrAddEntry(CString("instance-name")),
                                                CString("audio.modMain.instance-name"), s, -1)),
              "");
    // As defaults: the live values stay, absent keys keep their defaults, and a reset reaches the new ones.
    a.set("modLMN226.sidemix", 0, 0.9);
    ASSERT_EQ(firstLine(a.master->applyPreset(partial.entries, true, false, nullptr, -1, -1, false)), "");
    EXPECT_EQ(a.value("modLMN226.delay"), 0.0);
    EXPECT_EQ(a.value("modLMN226.sidemix"), 0.9);
    a.master->activateDefaultPreset();
    EXPECT_EQ(a.value("modLMN226.delay"), 7.0);
    EXPECT_EQ(a.value("modLMN226.sidemix"), 0.5);
    EXPECT_EQ(a.history()[1], "Master reset");
    // As values: absent keys return to their defaults; the persistent name only when asked for.
    a.set("modLMN226.sidemix", 0, 0.9);
    a.set("modLMN226.delay", 0, 1.0);
    ASSERT_EQ(firstLine(a.master->applyPreset(partial.entries, false, false, nullptr, -1, -1, false)), "");
    EXPECT_EQ(a.value("modLMN226.delay"), 7.0);
    EXPECT_EQ(a.value("modLMN226.sidemix"), 0.5);
    EXPECT_EQ(a.text("instance-name"), " ");
    ASSERT_EQ(firstLine(a.master->applyPreset(partial.entries, false, true, nullptr, -1, -1, false)), "");
    EXPECT_EQ(a.text("instance-name"), "Kept");
    // The persistent name is captured all the same.
    CAudioPreset captured;
    a.master->fillPreset(captured, -1);
    EXPECT_NE(captured.findEntry(CString("instance-name")), nullptr);
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

TEST_F(RegistryFixtureTest, AnElementSelectorChoosesAPresetPerElement)
{
    FourRegistries a = makeInstance("plugin-a");
    CObject* object = nullptr;
    const std::string collectorPath = test::text(a.collector->getFullName());
    ASSERT_EQ(makeScratch(object, "audio:param-registry", "per-element",
                          {{"hierarchy", "plugin.modMain.modLMN226.corrscale-params"},
                           {"def-name-remap", "plugin=audio"},
                           {"is-enumerated", "true"},
                           {"is-element-enum", "true"},
                           {"id", "1565a"},
                           {"store-name", "corrscale-presets"},
                           {"param-collector", collectorPath.c_str()}}),
              "");
    auto* perElement = dynamic_cast<CAudioParamRegistry*>(object);
    ASSERT_NE(perElement, nullptr);
    for (const char* name : {"min", "max", "mode-name"})
    {
        CAudioParam* p = a.param(std::string("modLMN226.corrscale-params.") + name);
        EXPECT_TRUE(perElement->offerParam(p->fullName(), p));
    }
    struct Case
    {
        std::vector<double> selector;
        int32_t first;
        bool toEnd;
        std::vector<double> min; // elements of group 0 afterwards
    };
    // Element i takes preset selector[i] at element first + i; an invalid index restores that element's
    // default; the last element of a change that runs to the end cuts the group there.
    const std::vector<Case> cases = {
        {{2, 1}, 0, true, {-0.25, 0}},
        {{4}, 2, false, {-0.25, 0, -1}},
        {{9}, 1, true, {-0.25, -1}},
        {{}, 0, true, {-1}},
    };
    for (const Case& c : cases)
    {
        CAudioParamChange change;
        change.first = c.first;
        change.count = int32_t(c.selector.size());
        change.toEnd = c.toEnd ? 1 : 0;
        change.layout = layoutOf(1, kAudioParamFloat);
        change.values = c.selector.data();
        CAudioParamApplyContext context;
        perElement->applySelectorChange(nullptr, change, &context);
        CAudioParam* min = a.param("modLMN226.corrscale-params.min");
        CAudioParamLock guard(min, nullptr);
        EXPECT_EQ(valuesOf(min->values, 0), c.min) << c.selector.size() << " at " << c.first;
    }
}

} // namespace
} // namespace zek::test
