// The presets' fixture: the panels' fixture with settings stores in a scratch folder for the program, a
// master registry stand-in ("plugin.param-registry", id "1565": a Session Bank of two programs, the second
// current, and a Factory ROM of three) behind the audio side, and preset managers built on the views' rig
// with their bank and preset lists (text views fed by value lists) and their buttons beside them.
#pragma once

#include "CAppData.h"
#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CAudioPresetEntry.h"
#include "CPanelsFileDialogLink.h"
#include "CPresetManager.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CWriteSeqBuffer.h"
#include "FakeParamRegistry.h"
#include "PanelsTestSupport.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace zek::test
{

class PresetsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("ui-presets-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        initAppDataStores();
    }
    void TearDown() override
    {
        shutdownAppDataStores();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

// A "sidechain-mute" entry that mutes the second channel: a preset holding it needs a sidechain.
inline void addSidechainEntry(CAudioPreset& preset)
{
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = kAudioParamFloat;
    CAudioParamStorage storage;
    storage.setLayout(layout);
    storage.setGroupCount(1);
    const double values[] = {0, 1};
    CAudioParamChange c;
    c.count = 2;
    c.toEnd = 1;
    c.layout = layout;
    c.values = values;
    storage.applyChange(c);
    if (CBuffer<uint8_t>* entry = preset.findOrAddEntry(CString("sidechain-mute")))
        freeError(CAudioPresetEntry::save(*entry, CString("sidechain-mute"), storage, -1));
}

// The stream form of a list of banks, each given as its name and its presets' names (a name ending in " [sc]"
// gets an entry that needs a sidechain).
using BankSpec = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline CBuffer<uint8_t> bankListBytes(const BankSpec& spec)
{
    CArray<CAudioPresetBank*> banks;
    for (const auto& [name, presets] : spec)
    {
        auto* bank = new CAudioPresetBank();
        bank->name = CString(name.c_str());
        for (const std::string& p : presets)
            if (CAudioPreset* preset = bank->addPreset())
            {
                preset->name = CString(p.c_str());
                if (CBuffer<uint8_t>* entry = preset->findOrAddEntry(CString("plugin.delay")))
                {
                    entry->setCapacity(1);
                    entry->data()[0] = uint8_t(p.size());
                }
                if (p.size() > 5 && p.compare(p.size() - 5, 5, " [sc]") == 0)
                    addSidechainEntry(*preset);
            }
        banks.add(bank);
    }
    CWriteSeqBuffer out;
    freeError(CAudioPresetBank::saveList(out, banks));
    destroyBanks(banks);
    CBuffer<uint8_t> bytes;
    freeError(out.detachData(bytes));
    return bytes;
}

// The registry stand-in whose live state carries a name of the test's choice (the stand-in's own is "Live").
class CPresetsRegistry : public CFakeParamRegistry
{
public:
    using CFakeParamRegistry::CFakeParamRegistry;
    CErrorRecord* acquirePreset(bool factory, int32_t index, int32_t group,
                                COutputStream& out) noexcept override
    {
        if (factory || index >= 0 || !liveName)
            return CFakeParamRegistry::acquirePreset(factory, index, group, out);
        record("acquire-preset", index, std::to_string(group));
        CAudioPreset preset;
        preset.name = CString(liveName);
        return preset.save(out);
    }
    const char* liveName = nullptr; // null: the stand-in's own
};

// The file dialog the panels see: it writes down each request ("open|save <name> <ext> <description>
// <event> <key>") and shows nothing.
class CRecordingFileDialog : public CPanelsFileDialogLink
{
public:
    CErrorRecord* show(CObject*, const CPanelsFileRequest& r) noexcept override
    {
        requests.push_back(std::string(r.isSave ? "save" : "open") + "|" + str(r.fileName) + "|" +
                           str(r.extension) + "|" + str(r.description) + "|" + str(r.resultEvent) + "|" +
                           str(r.folderKey));
        return nullptr;
    }
    std::vector<std::string> requests;
};

class PresetsFixture : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        registry.sessionNames = {"1565:Default", "1565:Mine"};
        registry.factoryNames = {"1565:Default", "1565:Headphone Monitoring", "1565:Hilbert Transformer"};
        registry.currentProgram = 1;
        finder.registries["plugin.param-registry"] = &registry;
        finder.registries["plugin.param-registry-uicolor"] = &uicolor;
        audio->setRegistryFinder(&finder);
        CPanelsFileDialogLink::install(&dialog);
        top = addRootView({{"width", "400"}, {"height", "300"}});
        enterCodeTemplate(ui, "editbox", new CCodeTemplate("ui:textview", {}));
        item = "banks-" + std::to_string(++s_items);
        // Each test starts without a remembered selection.
        (void)CAppData::setString(appDataLocal(), CString("preset-manager-selection"), CString::empty,
                                  nullptr);
    }
    void TearDown() override
    {
        // The managers leave the registry and the store before the audio side goes.
        for (CPresetManager* m : managers)
            m->dropLinks();
        CPanelsFileDialogLink::install(nullptr);
        PanelsFixture::TearDown();
    }

    // A manager "<name>" with its lists "<name>-banks" and "<name>-presets" (none when withBanks is false)
    // and buttons "<name>-bb.<...>", "<name>-pb.<...>", on the store item of the test.
    CPresetManager* manager(const char* name, bool withBanks = true, const PanelAttrs& extra = {},
                            std::string* error = nullptr)
    {
        const std::string n(name);
        if (withBanks)
            listView((n + "-banks").c_str(), "bank-can-rename", "ui.root-view." + n);
        listView((n + "-presets").c_str(), "preset-can-rename", "ui.root-view." + n);
        CObject* bb = make(top, (n + "-bb").c_str(), "ui:view", {});
        for (const char* b : {"add", "delete", "load", "save"})
            make(bb, b, "ui:view", {});
        CObject* pb = make(top, (n + "-pb").c_str(), "ui:view", {});
        for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
            make(pb, b, "ui:view", {});
        PanelAttrs attrs{{"interface-client", "ui.interface-client"},
                         {"param-registry", "plugin.param-registry"},
                         {"store-name", item},
                         {"bank-list-path", "^" + n + "-banks"},
                         {"preset-list-path", "^" + n + "-presets"},
                         {"bank-buttons-path", "^" + n + "-bb"},
                         {"preset-buttons-path", "^" + n + "-pb"},
                         {"defbankname", "Bank"},
                         {"defpresetname", "Preset"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto* m = dynamic_cast<CPresetManager*>(make(top, name, "ui:preset-manager", attrs, error));
        if (m && (!error || error->empty()))
        {
            managers.push_back(m);
            // The template's error messages, each counted by a counter "ui.<manager>-<command>".
            for (const char* c : kErrorCommands)
            {
                const std::string counter = n + "-" + c;
                auto* log = static_cast<CEventCounter*>(make(ui, counter.c_str(), "test:event-counter", {}));
                errorLogs.emplace_back(c, log);
                make(m, c, "ui:view-command",
                     {{"on-event", c}, {"run-event", "counted"}, {"run-event-target", "ui." + counter}});
            }
        }
        tick();
        return m;
    }
    // A list whose edit box asks the manager first, as the window template's lists do.
    CTextView* listView(const char* name, const char* canRename, const std::string& target)
    {
        make(ui, (std::string(name) + "-values").c_str(), "ui:value-list-manual", {});
        return dynamic_cast<CTextView*>(make(top, name, "ui:textview",
                                             {{"text-source", "ui." + std::string(name) + "-values"},
                                              {"text-source-single-value", "-1"},
                                              {"allow-no-paragraphs", "true"},
                                              {"is-paragraph-selectable", "true"},
                                              {"editbox-popup-tag", "editbox"},
                                              {"editbox-placement", "overlay"},
                                              {"editbox-can-rename-event", canRename},
                                              {"editbox-can-rename-target", target}}));
    }

    static std::vector<std::string> shown(CTextView* v)
    {
        std::vector<std::string> out;
        if (!v || v->hasNoItems())
            return out;
        v->wrapper()->updateLayout();
        for (int32_t i = 0; i < v->wrapper()->paragraphCount(); ++i)
            out.push_back(str(v->wrapper()->paragraph(i).sourceText));
        return out;
    }
    static std::vector<std::string> bankNames(const CPresetManager* m)
    {
        std::vector<std::string> out;
        for (const CAudioPresetBank* b : m->banks())
            out.push_back(str(b->name));
        return out;
    }
    static std::vector<std::string> presetNames(const CPresetManager* m, int u)
    {
        std::vector<std::string> out;
        for (const CAudioPreset* p : m->banks()[u]->presets)
            out.push_back(str(p->name));
        return out;
    }
    // Selects a paragraph as a click would (the list fires "selected-paragraph-changed").
    static void select(CTextView* v, int32_t paragraph)
    {
        (void)v->wrapper()->setSelectedParagraph(paragraph);
        EXPECT_EQ(errText(v->fireEventNoArgs(CString("selected-paragraph-changed"))), "");
    }
    static void run(CObject* o, const char* event, const PanelAttrs& args = {})
    {
        CEventArgs map;
        for (const auto& [k, v] : args)
            if (CAttrValue* value = map.findOrInsertChars(k))
                value->setFromText(CString(v.c_str()));
        EXPECT_EQ(errText(o->runEvent(CString(event), &map)), "") << event;
    }
    // Writes the item as another process would; the managers reload when the bridge is drained (before
    // the registry's answers of the next tick).
    void storeBanks(const CBuffer<uint8_t>& bytes)
    {
        EXPECT_TRUE(appDataLocal()->writeData(CString(item.c_str()), bytes, nullptr, kAppDataTagList));
        poster.drain();
    }
    // The error commands run since the last call, in the order of kErrorCommands.
    std::vector<std::string> errorsRun()
    {
        std::vector<std::string> out;
        for (auto& [name, log] : errorLogs)
        {
            for (size_t i = 0; i < log->childCounts.size(); ++i)
                out.emplace_back(name);
            log->childCounts.clear();
        }
        return out;
    }
    std::vector<std::string> registryCalls()
    {
        std::vector<std::string> out;
        out.swap(registry.calls);
        return out;
    }

    CObject* top = nullptr;
    std::string item;
    CPresetsRegistry registry{"1565", true};
    // The colour schemes' registry ("plugin.param-registry-uicolor"), as the quick selector's data names it.
    CPresetsRegistry uicolor{"uic", false};
    CFakeParamRegistryFinder finder;
    CRecordingFileDialog dialog;
    std::vector<CPresetManager*> managers;
    static constexpr const char* kErrorCommands[] = {
        "error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save", "error-preset-type"};
    std::vector<std::pair<std::string, CEventCounter*>> errorLogs;
    static inline int s_items = 0;
};

} // namespace zek::test
