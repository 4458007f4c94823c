// The presets' fixture: the panels' fixture with settings stores in a scratch folder for the program, an
// instance's real registries behind the audio side (the master "plugin.param-registry", id "1565", with the
// embedded Factory ROM of three programs and a Session Bank of their copies, the second renamed "Mine" and
// current; the colour schemes' "plugin.param-registry-uicolor", id "uic"), and preset managers built on the
// views' rig with their bank and preset lists (text views fed by value lists) and their buttons beside them.
#pragma once

#include "CAppData.h"
#include "CAudioParamDef.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CAudioPresetEntry.h"
#include "CEmbeddedResources.h"
#include "CFileWriter.h"
#include "CPanelsFileDialogLink.h"
#include "CPollMainLoop.h"
#include "CPresetManager.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CWriteSeqBuffer.h"
#include "EventWait.h"
#include "PanelsTestSupport.h"
#include "SettingsStoresEnvironment.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// The fixture's factory bank "PanelsBank.cbf" (data/PanelsBank.presets).
extern const zek::CEmbeddedResourceEntry zekPanelsTestResources[];

namespace zek::test
{

// A file writer's fault hook that fails one step of every write with an errno.
struct FailingWriterStep : CFileWriterFaults
{
    explicit FailingWriterStep(int error) : error(error) {}
    int fault(Step step) noexcept override { return step == failing ? error : 0; }
    Step failing = Step::kWrite;
    int error;
};

// Runs write with the file size limit at 8 bytes, which stands for a full disk: a write fails with EFBIG
// (the signal ignored meanwhile). False when the limit could not be set or restored.
template<class F>
bool withFullDisk(F write)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    rlimit saved = {};
    if (sigaction(SIGXFSZ, &ignore, &before) != 0 || getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    rlimit small = saved;
    small.rlim_cur = 8;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        return false;
    write();
    const bool restored = setrlimit(RLIMIT_FSIZE, &saved) == 0;
    sigaction(SIGXFSZ, &before, nullptr);
    return restored;
}

// The settings stores of the run in a scratch folder, and the master registry's factory bank.
class PresetsEnvironment : public CSettingsStoresEnvironment
{
public:
    PresetsEnvironment() : CSettingsStoresEnvironment("ui-presets") {}
    void SetUp() override
    {
        CSettingsStoresEnvironment::SetUp();
        EXPECT_TRUE(registerEmbeddedResources(zekPanelsTestResources));
    }
};

// An entry of one real component per element with the given values (one group).
inline void addEntry(CAudioPreset& preset, const char* key, const std::vector<double>& values)
{
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = kAudioParamFloat;
    CAudioParamStorage storage;
    storage.setLayout(layout);
    storage.setGroupCount(1);
    CAudioParamChange c;
    c.count = int32_t(values.size());
    c.toEnd = 1;
    c.layout = layout;
    c.values = values.data();
    storage.applyChange(c);
    if (CBuffer<uint8_t>* entry = preset.findOrAddEntry(CString(key)))
        freeError(CAudioPresetEntry::save(*entry, CString(key), storage, -1));
}

// The stream form of a bank list, as the "shared-banks" item holds it; the banks are freed.
inline CBuffer<uint8_t> takeBankListBytes(CArray<CAudioPresetBank*>& banks)
{
    CWriteSeqBuffer out;
    freeError(CAudioPresetBank::saveList(out, banks));
    destroyBanks(banks);
    CBuffer<uint8_t> bytes;
    freeError(out.detachData(bytes));
    return bytes;
}

// The stream form of a list of banks, each given as its name and its presets' names. Each preset sets the
// instance's "modLMN226.delay" to the length of its full name; a name ending in " [sc]" also gets a
// "sidechain-mute" entry that mutes the second channel (a preset that needs a sidechain).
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
                addEntry(*preset, "modLMN226.delay", {double(p.size())});
                if (p.size() > 5 && p.compare(p.size() - 5, 5, " [sc]") == 0)
                    addEntry(*preset, "sidechain-mute", {0, 1});
            }
        banks.add(bank);
    }
    return takeBankListBytes(banks);
}

// The "modLMN226.delay" value a preset holds (NaN when it holds none that reads).
inline double delayOf(const CAudioPreset& preset)
{
    const CBuffer<uint8_t>* entry = preset.findEntry(CString("modLMN226.delay"));
    if (!entry)
        return std::nan("");
    CMemoryReader reader(entry->data(), entry->capacity());
    CAudioParamLayout layout;
    layout.elementSize = 1;
    layout.dataType = kAudioParamFloat;
    CAudioParamStorage storage;
    storage.setLayout(layout);
    storage.setGroupCount(1);
    if (CErrorRecord* err = CAudioPresetEntry::read(reader, storage))
    {
        freeError(err);
        return std::nan("");
    }
    return storage.getValue(0, 0, 0);
}

// Writes down the master registry's notifications (a program switched, renamed or activated) as
// "<current program> <its name>".
class CProgramWatch : public CUpdateListener
{
public:
    explicit CProgramWatch(CAudioParamRegistry* registry) : m_registry(registry) { setNotifier(registry, 0); }
    ~CProgramWatch() override { setNotifier(nullptr, 0); }
    void onUpdate(CUpdateData*) noexcept override
    {
        events.push_back(std::to_string(m_registry->getCurrentProgram()) + " " +
                         test::text(m_registry->getCurrentProgramName()));
    }
    std::vector<std::string> events;

private:
    CAudioParamRegistry* m_registry;
};

// The file dialog the panels see: it writes down each request ("open|save <name> <ext> <description>
// <event> <key>") and shows nothing. With oneAtATime it refuses, as the real one does, while a dialog it
// accepted is open (until the test clears isOpen: the dialog answered).
class CRecordingFileDialog : public CPanelsFileDialogLink
{
public:
    CErrorRecord* show(CObject*, const CPanelsFileRequest& r) noexcept override
    {
        if (oneAtATime && isOpen)
            return makeError(nullptr, ZEK_HERE, CString::empty, "A file dialog is already open.");
        isOpen = oneAtATime;
        requests.push_back(std::string(r.isSave ? "save" : "open") + "|" + test::text(r.fileName) + "|" +
                           test::text(r.extension) + "|" + test::text(r.description) + "|" +
                           test::text(r.resultEvent) + "|" + test::text(r.folderKey));
        return nullptr;
    }
    std::vector<std::string> requests;
    bool oneAtATime = false;
    bool isOpen = false;
};

class PresetsFixture : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        // A master registry reads a stored default preset when it starts: none unless a test writes one.
        CBuffer<uint8_t> none;
        none.setCapacity(0);
        EXPECT_TRUE(appDataLocal()->writeData(CString("default-preset"), none, nullptr, kAppDataTagPreset));
        makeInstance();
        CPanelsFileDialogLink::install(&dialog);
        top = addRootView({{"width", "400"}, {"height", "300"}});
        enterCodeTemplate(ui, "editbox", new CCodeTemplate("ui:textview", {}));
        item = "banks-" + std::to_string(++s_items);
        // Each test starts without a remembered selection.
        (void)CAppData::setString(appDataLocal(), CString("preset-manager-selection"), CString::empty,
                                  nullptr);
        tick();
        history();
        programEvents();
        audio->requests.clear();
    }
    // The instance as the product's template makes it, on the fixture's collector and with the interface
    // base as undo history: the definitions below "audio.modMain" that the tests touch, the master registry
    // with the embedded factory bank and the colour schemes' registry, started once the tree is built. The
    // session bank holds the factory programs with program 1 renamed "Mine" and current.
    void makeInstance()
    {
        CObject* defs = make(shared->findChild(CString("audio")), "modMain", "core:object", {});
        const PanelAttrs real{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}};
        const PanelAttrs text{
            {"element-size", "1"}, {"data-type", "string"}, {"converter", "shared::audio.paramcvt.text"}};
        auto with = [](PanelAttrs base, const PanelAttrs& more)
        {
            base.insert(base.end(), more.begin(), more.end());
            return base;
        };
        struct Def
        {
            const char* path; // below "modMain": "<folder>.<name>" or "<name>"
            PanelAttrs attrs;
        };
        const Def list[] = {
            {"preset-name",
             with(text, {{"def-values", "Default"}, {"is-storable", "true"}, {"is-global", "true"}})},
            {"instance-name", with(text, {{"def-values", " "}, {"is-persistent", "true"}})},
            {"modLMN226.phase", with(real, {{"min-values", "-180"},
                                            {"max-values", "180"},
                                            {"def-values", "0"},
                                            {"is-storable", "true"}})},
            {"modLMN226.delay", with(real, {{"min-values", "-100"},
                                            {"max-values", "100"},
                                            {"def-values", "0"},
                                            {"is-storable", "true"}})},
            {"io-params.group-names", with(text, {{"def-values", "Main,Side,Third"}})},
            {"uicolor-params.mode-name", with(text, {{"def-values", "Standard"}, {"is-global", "true"}})},
            {"uicolor-params.hue",
             with(
                 real,
                 {{"min-values", "0"}, {"max-values", "360"}, {"def-values", "200"}, {"is-global", "true"}})},
        };
        for (const Def& d : list)
        {
            const std::string path(d.path);
            const size_t dot = path.find('.');
            CObject* parent = defs;
            if (dot != std::string::npos)
            {
                const std::string folder = path.substr(0, dot);
                parent = defs->findChild(CString(folder.c_str()));
                if (!parent)
                    parent = make(defs, folder.c_str(), "core:object", {});
            }
            auto* def = dynamic_cast<CAudioParamDef*>(
                make(parent, dot == std::string::npos ? d.path : d.path + dot + 1, "audio:param", d.attrs));
            ASSERT_NE(def, nullptr) << d.path;
            // The process graph attaches the definitions of the parameters it binds.
            CAudioParamApplyContext context;
            collector->acquireParam(CString(("plugin.modMain." + path).c_str()))
                ->setDefinition(&def->info(), nullptr, &context);
        }
        const std::string collectorPath = test::text(collector->getFullName());
        const std::string undoPath = test::text(audio->getFullName());
        master = dynamic_cast<CAudioParamRegistry*>(
            make(plugin, "param-registry", "audio:param-registry",
                 {{"hierarchy", "plugin.modMain"},
                  {"def-name-remap", "plugin=audio"},
                  {"is-master", "true"},
                  {"id", "1565"},
                  {"file", "PanelsBank.cbf"},
                  {"param-collector", collectorPath},
                  {"param-undo", undoPath},
                  {"preset-name-param", "plugin.modMain.preset-name"},
                  {"group-names-param", "plugin.modMain.io-params.group-names"},
                  {"preset-naming", "Master preset"}}));
        uicolor = dynamic_cast<CAudioParamRegistry*>(
            make(plugin, "param-registry-uicolor", "audio:param-registry",
                 {{"hierarchy", "plugin.modMain.uicolor-params"},
                  {"def-name-remap", "plugin=audio"},
                  {"id", "uic"},
                  {"is-global-param-storable", "true"},
                  {"param-collector", collectorPath},
                  {"param-undo", undoPath},
                  {"preset-name-param", "plugin.modMain.uicolor-params.mode-name"},
                  {"group-names-param", "plugin.modMain.io-params.group-names"},
                  {"preset-naming", "UI color preset"}}));
        ASSERT_TRUE(master && uicolor);
        collector->startRegistries();
        master->renamePreset(1, CString("Mine"), nullptr);
        master->setCurrentProgram(1, nullptr);
        watch = std::make_unique<CProgramWatch>(master);
    }

    void TearDown() override
    {
        // The managers leave the registry and the store before the audio side goes.
        for (CPresetManager* m : managers)
            m->dropLinks();
        watch.reset();
        CPanelsFileDialogLink::install(nullptr);
        PanelsFixture::TearDown();
    }

    // A manager "<name>" with its lists "<name>-banks" and "<name>-presets" (none when withBanks is false)
    // and buttons "<name>-bb.<...>", "<name>-pb.<...>", on the store item of the test.
    CPresetManager* manager(const char* name, bool withBanks = true, const PanelAttrs& extra = {},
                            std::string* error = nullptr)
    {
        const std::string n(name);
        managerViews(n, withBanks);
        PanelAttrs attrs = managerAttrs(n);
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto* m = dynamic_cast<CPresetManager*>(make(top, name, "ui:preset-manager", attrs, error));
        if (m && (!error || error->empty()))
        {
            managers.push_back(m);
            // The template's error messages, each noted with the text it forwards by a counter
            // "ui.<manager>-<command>".
            for (const char* c : kErrorCommands)
            {
                const std::string counter = n + "-" + c;
                auto* log = static_cast<CEventCounter*>(make(ui, counter.c_str(), "test:event-counter", {}));
                errorLogs.emplace_back(c, log);
                make(m, c, "ui:view-command",
                     {{"on-event", c},
                      {"run-event", "noted"},
                      {"run-event-target", "ui." + counter},
                      {"run-event-forward-params", "title-message"}});
            }
            // The words on the stored banks ("error-store"), kept with their text.
            const std::string notes = n + "-error-store";
            storeNotes[m] = static_cast<CEventCounter*>(make(ui, notes.c_str(), "test:event-counter", {}));
            make(m, "error-store", "ui:view-command",
                 {{"on-event", "error-store"},
                  {"run-event", "noted"},
                  {"run-event-target", "ui." + notes},
                  {"run-event-forward-params", "title-message"}});
        }
        tick();
        if (m && settleOpenings)
            settleOpening(m);
        return m;
    }
    // With a main loop the manager reads the stored list at its opening on the worker thread: the loop is
    // turned until the list shows (a test of the read under way sets settleOpenings to false).
    static void settleOpening(CPresetManager* m)
    {
        auto* loop = dynamic_cast<CPollMainLoop*>(CMainLoop::attached());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
        while (loop && m->isOpeningLoad() && std::chrono::steady_clock::now() < end)
            (void)loop->runOnce(10);
        EXPECT_FALSE(m->isOpeningLoad());
    }
    bool settleOpenings = true;
    // The views a manager "<name>" finds: its lists and the buttons beside them.
    void managerViews(const std::string& n, bool withBanks = true)
    {
        if (withBanks)
            listView((n + "-banks").c_str(), "bank-can-rename", "ui.root-view." + n);
        listView((n + "-presets").c_str(), "preset-can-rename", "ui.root-view." + n);
        CObject* bb = make(top, (n + "-bb").c_str(), "ui:view", {});
        for (const char* b : {"add", "delete", "load", "save"})
            make(bb, b, "ui:view", {});
        CObject* pb = make(top, (n + "-pb").c_str(), "ui:view", {});
        for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
            make(pb, b, "ui:view", {});
    }
    // A manager's attributes as the window template sets them, on the store item of the test.
    PanelAttrs managerAttrs(const std::string& n) const
    {
        return {{"interface-client", "ui.interface-client"},
                {"param-registry", "plugin.param-registry"},
                {"store-name", item},
                {"bank-list-path", "^" + n + "-banks"},
                {"preset-list-path", "^" + n + "-presets"},
                {"bank-buttons-path", "^" + n + "-bb"},
                {"preset-buttons-path", "^" + n + "-pb"},
                {"defbankname", "Bank"},
                {"defpresetname", "Preset"}};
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
            out.push_back(test::text(v->wrapper()->paragraph(i).sourceText));
        return out;
    }
    static std::vector<std::string> bankNames(const CPresetManager* m)
    {
        std::vector<std::string> out;
        for (const CAudioPresetBank* b : m->banks())
            out.push_back(test::text(b->name));
        return out;
    }
    static std::vector<std::string> presetNames(const CPresetManager* m, int u)
    {
        std::vector<std::string> out;
        for (const CAudioPreset* p : m->banks()[u]->presets)
            out.push_back(test::text(p->name));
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
    // The error commands run since the last call, in the order of kErrorCommands; texts, when given, receives
    // the "title-message" each forwarded ("" for none).
    std::vector<std::string> errorsRun(std::vector<std::string>* texts = nullptr)
    {
        std::vector<std::string> out;
        for (auto& [name, log] : errorLogs)
        {
            for (const std::string& message : log->messages)
            {
                out.emplace_back(name);
                if (texts)
                    texts->push_back(message);
            }
            log->messages.clear();
        }
        return out;
    }
    // The master registry's notifications since the last call ("<current program> <its name>").
    std::vector<std::string> programEvents()
    {
        std::vector<std::string> out;
        if (watch)
            out.swap(watch->events);
        return out;
    }
    // The program the registry settled on since the last call: the last notification ("" for none). One
    // operation may notify more than once on its way (the preset-name parameter follows each step).
    std::string settled()
    {
        const std::vector<std::string> events = programEvents();
        return events.empty() ? std::string() : events.back();
    }
    // The requests of that name the audio side received since the last call of any of these helpers.
    std::vector<std::string> requestsNamed(const char* name)
    {
        std::vector<std::string> out;
        for (const std::string& r : audio->takeRequests())
            if (r.rfind(name, 0) == 0 && (r.size() == std::strlen(name) || r[std::strlen(name)] == ' '))
                out.push_back(r);
        return out;
    }
    // An instance parameter by its name below "plugin.modMain".
    CAudioParam* instanceParam(const char* shortName)
    {
        return collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
    }
    // A live value of an instance parameter ("modLMN226.delay"), or its text for a text parameter.
    double value(const char* shortName, int32_t group = 0)
    {
        CAudioParam* p =
            collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
        CAudioParamLock guard(p, nullptr);
        return p->getValue(group, 0);
    }
    std::string text(const char* shortName, int32_t group = 0)
    {
        CAudioParam* p =
            collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
        CAudioParamLock guard(p, nullptr);
        return test::text(p->getValueString(group, 0));
    }
    // The default that presets loaded into an instance parameter (NaN without one).
    double defaultOf(const char* shortName)
    {
        CAudioParam* p =
            collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
        CAudioParamLock guard(p, nullptr);
        return p->loadedDefaults.hasLayout() && p->loadedDefaults.groupCount() > 0
                   ? p->loadedDefaults.getValue(0, 0, 0)
                   : std::nan("");
    }
    // Sets a live value as the host would (no undo step).
    void setValue(const char* shortName, double v, int32_t group = 0)
    {
        CAudioParam* p =
            collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
        CAudioParamChange change;
        change.group = group;
        change.count = 1;
        change.toEnd = 1;
        change.layout = p->values.layout();
        change.values = &v;
        CAudioParamApplyContext context;
        p->applyChange(change, nullptr, &context);
    }
    void setText(const char* shortName, const char* v)
    {
        CAudioParam* p =
            collector->acquireParam(CString((std::string("plugin.modMain.") + shortName).c_str()));
        CAudioParamApplyContext context;
        p->setValueString(0, 0, CString(v), nullptr, nullptr, &context);
    }
    std::vector<std::string> programNames()
    {
        CStringList names;
        int32_t current = 0;
        master->getPresetNames(false, names, current);
        return textsOf(names);
    }

    CObject* top = nullptr;
    std::string item;
    // The instance's master registry ("plugin.param-registry", id "1565") and the colour schemes' registry
    // ("plugin.param-registry-uicolor", id "uic"), as the quick selector's data names it.
    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* uicolor = nullptr;
    std::unique_ptr<CProgramWatch> watch;
    CRecordingFileDialog dialog;
    std::vector<CPresetManager*> managers;
    static constexpr const char* kErrorCommands[] = {
        "error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save", "error-preset-type"};
    std::vector<std::pair<std::string, CEventCounter*>> errorLogs;
    std::map<CPresetManager*, CEventCounter*> storeNotes;
    // The "error-store" texts of a manager since the last call.
    std::vector<std::string> storeMessages(CPresetManager* m)
    {
        std::vector<std::string> out;
        if (CEventCounter* c = storeNotes[m])
            out.swap(c->messages);
        return out;
    }
    // The "error-store" texts once the name box a new bank opened is closed as it is (what a change says
    // waits for the name being typed).
    std::vector<std::string> storeMessagesAfterName(CPresetManager* m)
    {
        if (m->bankList() && !m->bankList()->editBoxPath().isEmpty())
            m->bankList()->closeEditBox();
        return storeMessages(m);
    }
    static inline int s_items = 0;
};

} // namespace zek::test
