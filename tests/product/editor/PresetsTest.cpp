// The preset windows of the product's editor: the preset manager, the colour presets, the confirmation and
// the message windows as the data set makes them (their first frame against a golden at 100 %), and what
// they and the main window's preset, A/B and history buttons do to the plug-in: the values they name and,
// where the audio thread plays a tone, the render a second instance gives for those values from its start;
// a new bank's name typed through X survives the store's messages; the name box of a rename (a click and a
// wait on the selected row) and of each Add on the screen over its row, by its pixels; a name box ended
// without a change after a host's state load renames nothing; preset saves through the dialog in a host
// that walks its handler lists live; another process's new bank in the open manager.
#include "Application.h"
#include "AudioParamStreams.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CAudioWrapperVST3.h"
#include "CFileWriter.h"
#include "CHelperProcess.h"
#include "CLayoutGraph.h"
#include "CMemoryReader.h"
#include "CPresetManager.h"
#include "CSectorMap.h"
#include "CTextView.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "CView.h"
#include "CViewArea.h"
#include "CWindowRenderer.h"
#include "CWriteSeqBuffer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "FolderLockHolder.h"
#include "HostParameters.h"
#include "ObjectServices.h"
#include "ObjectTestSupport.h"
#include "PresetBankList.h"
#include "RecordText.h"
#include "RenderCheck.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include "Vst/IUnitInfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using Args = std::vector<std::pair<const char*, std::string>>;

using namespace render;

// The first object of that name below from, depth first.
CObject* findNamed(CObject* from, const std::string& name)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        const std::string full = text(c->getFullName());
        if (full.size() >= name.size() + 1 &&
            full.compare(full.size() - name.size() - 1, std::string::npos, "." + name) == 0)
            return c;
        if (CObject* below = findNamed(c, name))
            return below;
    }
    return nullptr;
}

class PresetsEditor : public EditorHarness
{
protected:
    void TearDown() override
    {
        unsetenv("ZEK_FAKE_REPLY");
        EditorHarness::TearDown();
    }

    static CView* mainRoot(HarnessEditor* e)
    {
        return dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window")));
    }
    static void fill(CEventArgs& map, const Args& args)
    {
        for (const auto& [k, v] : args)
            if (CAttrValue* value = map.findOrInsertChars(k))
                value->setFromText(CString(v.c_str()));
    }
    // The stream form of a bank list of empty banks with these names.
    static CBuffer<uint8_t> bankListOf(std::initializer_list<const char*> names)
    {
        CArray<CAudioPresetBank*> banks;
        for (const char* name : names)
        {
            auto* bank = new CAudioPresetBank();
            bank->name = CString(name);
            EXPECT_TRUE(banks.add(bank));
        }
        return takeListBytes(banks);
    }
    // The stored list's bytes of banks, which are freed.
    static CBuffer<uint8_t> takeListBytes(CArray<CAudioPresetBank*>& banks)
    {
        CWriteSeqBuffer stream;
        EXPECT_EQ(firstLine(CAudioPresetBank::saveList(stream, banks)), "");
        destroyBanks(banks);
        CBuffer<uint8_t> bytes;
        EXPECT_EQ(firstLine(stream.detachData(bytes)), "");
        return bytes;
    }
    // The newest popup root view made under opener.
    static CView* newestPopup(CObject* opener)
    {
        for (int i = opener->childCount() - 1; i >= 0; --i)
            if (auto* v = dynamic_cast<CView*>(opener->childAt(i)); v && v->getAttrBool("is-root-view"))
                return v;
        return nullptr;
    }
    static CWindowRenderer* rendererOf(CObject* root)
    {
        return root ? dynamic_cast<CWindowRenderer*>(root->findObject(CString(".window-renderer"))) : nullptr;
    }
    // Runs "popup-toggle" on opener with args and waits until the new window has painted.
    CView* openWindow(CView* opener, const Args& args)
    {
        CView* before = newestPopup(opener);
        CEventArgs map;
        fill(map, args);
        EXPECT_EQ(firstLine(opener->runEvent(CString("popup-toggle"), &map)), "");
        return waitForPopup(opener, before);
    }
    CView* waitForPopup(CObject* opener, CView* before)
    {
        CView* popup = nullptr;
        const bool painted = runUntil(
            [&]
            {
                popup = newestPopup(opener);
                CWindowRenderer* r = popup == before ? nullptr : rendererOf(popup);
                return r && r->paintCount() > 0;
            },
            kEventWaitMs);
        EXPECT_TRUE(painted) << consoleLog();
        runFor(150);
        return painted ? popup : nullptr;
    }
    // The main window's view of that name.
    static CView* mainView(HarnessEditor* e, const char* name)
    {
        CObject* found = findNamed(e->uiRoot()->findObject(CString("ui.main-window")), name);
        EXPECT_NE(found, nullptr) << name;
        return dynamic_cast<CView*>(found);
    }
    // The preset manager, opened by the main window's button, once it shows the stored list (read on the
    // worker thread: the window opens first).
    CPresetManager* openManager(HarnessEditor* e)
    {
        CView* button = mainView(e, "button-preset-manager");
        if (!button)
            return nullptr;
        CView* before = newestPopup(button);
        click(button);
        auto* manager = dynamic_cast<CPresetManager*>(waitForPopup(button, before));
        if (manager)
        {
            EXPECT_TRUE(runUntil([&] { return !manager->isOpeningLoad(); }));
        }
        return manager;
    }
    TestImage captureRoot(CView* root)
    {
        CWindowRenderer* r = rendererOf(root);
        if (!r)
            return TestImage();
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, Window(r->nativeWindow()), &a))
            return TestImage();
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, Window(r->nativeWindow()), DefaultRootWindow(display), 0, 0, &x, &y,
                              &child);
        XWindowAttributes screen{};
        XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
        if (a.map_state != IsViewable || x < 0 || y < 0 || x + a.width > screen.width ||
            y + a.height > screen.height)
        {
            ADD_FAILURE() << "window not whole on the screen: " << x << "," << y << " " << a.width << "x"
                          << a.height << " mapped " << a.map_state << " screen " << screen.width << "x"
                          << screen.height;
            return TestImage();
        }
        return captureWindow(display, Window(r->nativeWindow()), 0, 0, a.width, a.height);
    }
    // A click on a view's centre through the server, in its window's pixels; a click of its own (a new click
    // sequence), never the second of a double-click, however quickly it follows the last.
    void click(CView* v, int button = 1)
    {
        CWindowRenderer* r = rendererOf(v->rootAsView() ? v->rootAsView() : v);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(newClickSequence());
        const CLayoutRect rect = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " " +
                            std::to_string(int((rect.x + rect.w / 2) * q)) + " " +
                            std::to_string(int((rect.y + rect.h / 2) * q)) + " click " +
                            std::to_string(button)));
        runFor(150);
    }
    // A click on a list's paragraph through the server (a click of its own, as above).
    void clickParagraph(CTextView* list, int32_t paragraph)
    {
        CWindowRenderer* r = rendererOf(list->rootAsView() ? list->rootAsView() : static_cast<CView*>(list));
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(newClickSequence());
        list->wrapper()->updateLayout();
        const CLayoutRect rect = list->area()->totalRect();
        const double q = list->area()->scale().invPixel;
        const CTextWrapper::Paragraph& p = list->wrapper()->paragraph(paragraph);
        const double y = rect.y + p.startY + 4.0;
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " " +
                            std::to_string(int((rect.x + 20) * q)) + " " + std::to_string(int(y * q)) +
                            " click 1"));
        runFor(150);
    }
    static CView* view(CObject* root, const char* path)
    {
        return dynamic_cast<CView*>(root->findObject(CString(path)));
    }
    static CTextView* list(CObject* root, const char* which)
    {
        return dynamic_cast<CTextView*>(
            root->findObject(CString((std::string(".c.") + which + ".frame.list").c_str())));
    }
    static std::vector<std::string> shown(CTextView* v)
    {
        std::vector<std::string> out;
        if (!v || v->hasNoItems())
            return out;
        v->wrapper()->updateLayout();
        for (int32_t i = 0; i < v->wrapper()->paragraphCount(); ++i)
            out.push_back(text(v->wrapper()->paragraph(i).sourceText));
        return out;
    }
    // The list's text at an index, or "(none)" past its end (a list refreshes after its model).
    static std::string shownAt(CTextView* v, size_t i)
    {
        const std::vector<std::string> all = shown(v);
        return i < all.size() ? all[i] : "(none)";
    }
    static void run(CObject* o, const char* event, const Args& args = {})
    {
        CEventArgs map;
        fill(map, args);
        EXPECT_EQ(firstLine(o->runEvent(CString(event), &map)), "") << event;
    }
    void select(CTextView* v, int32_t paragraph)
    {
        (void)v->wrapper()->setSelectedParagraph(paragraph);
        EXPECT_EQ(firstLine(v->fireEventNoArgs(CString("selected-paragraph-changed"))), "");
        runFor(50);
    }
    // Waits for the list's name box, types name into it (empty: keeps the name proposed) and closes it.
    void typeName(CTextView* v, const std::string& name)
    {
        ASSERT_TRUE(runUntil([&] { return v->findObject(CString(".temp-editbox.readout")) != nullptr; }))
            << consoleLog();
        if (!name.empty())
        {
            ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
            ASSERT_TRUE(xdotool("type --delay 20 -- '" + name + "'"));
        }
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        ASSERT_TRUE(runUntil([&] { return v->findObject(CString(".temp-editbox")) == nullptr; }));
        runFor(100);
    }
    // A new user bank with one preset, both with the names proposed; the bank's index among the user banks.
    int addBankWithPreset(CPresetManager* manager)
    {
        const int bank = manager->banks().count();
        click(view(manager, ".c.banks.buttons.add"));
        EXPECT_TRUE(runUntil([&] { return manager->banks().count() == bank + 1; }));
        typeName(list(manager, "banks"), "");
        click(view(manager, ".c.presets.buttons.add"));
        EXPECT_TRUE(runUntil([&] { return manager->banks()[bank]->presets.count() == 1; }));
        typeName(list(manager, "presets"), "");
        return bank;
    }
    // The user banks on disk: each bank's name, then its presets' names.
    // The banks stored once the store's worker has saved the changes it keeps.
    std::vector<std::vector<std::string>> storedBanks()
    {
        EXPECT_TRUE(runUntil([] { return appDataLocal()->keptEditCount() == 0; })) << consoleLog();
        return readStoredBanks();
    }
    // The banks stored now.
    static std::vector<std::vector<std::string>> readStoredBanks()
    {
        CBuffer<uint8_t> stored;
        appDataLocal()->readData(CString("shared-banks"), stored, kAppDataTagList, true);
        CArray<CAudioPresetBank*> banks;
        EXPECT_EQ(firstLine(readBankList(stored, banks)), "");
        std::vector<std::vector<std::string>> out;
        for (const CAudioPresetBank* bank : banks)
        {
            out.push_back({text(bank->name)});
            for (const CAudioPreset* preset : bank->presets)
                out.back().push_back(text(preset->name));
        }
        destroyBanks(banks);
        return out;
    }

    // The id of the parameter the host shows with that title.
    static Vst::ParamID paramId(HarnessEditor* e, const char* title)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        for (const HostParameter& p : hostParameters(controller))
            if (p.title == title)
                return p.id;
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }
    // The host's text of the parameter's current value.
    static std::string hostText(HarnessEditor* e, const char* title)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        const Vst::ParamID id = paramId(e, title);
        Vst::String128 text{};
        if (controller->getParamStringByValue(id, controller->getParamNormalized(id), text) != kResultOk)
            return "?";
        std::string out;
        for (int c = 0; c < 128 && text[c]; ++c)
            out += char(text[c]);
        return out;
    }
    // The name of the program the host's box shows: the program list's entry at the program parameter's
    // value, as a host reads them.
    static std::string hostProgramName(HarnessEditor* e)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        FUnknownPtr<Vst::IUnitInfo> units(controller);
        if (!units)
            return "(no unit information)";
        Vst::ProgramListInfo list{};
        if (units->getProgramListInfo(0, list) != kResultOk)
            return "(no program list)";
        const Vst::ParamID programParam = CAudioWrapperVST3::kProgramListId;
        const double value = controller->getParamNormalized(programParam);
        const int32 index =
            list.programCount > 1 ? int32(std::lround(value * double(list.programCount - 1))) : 0;
        Vst::String128 name{};
        if (units->getProgramName(list.id, index, name) != kResultOk)
            return "(no name)";
        std::string out;
        for (int c = 0; c < 128 && name[c]; ++c)
            out += char(name[c]);
        return out;
    }
    // The program a host makes of the program parameter's value it heard: rounded to the nearest index, and
    // truncated from the product in single precision as Ardour 7 does; -1 when the two differ or when no
    // program parameter was read.
    static int programAsHostsRead(const HarnessHandler::ProgramHeard& heard)
    {
        const size_t count = heard.names.size();
        if (heard.value < 0.0 || count == 0)
            return -1;
        const float last = float(count > 1 ? count - 1 : 1);
        const int truncated = int(float(heard.value) * last);
        const int rounded = int(std::lround(heard.value * double(last)));
        return truncated == rounded ? rounded : -1;
    }
    // Moves a parameter as a host's automation would, and waits until the editor's tree has it.
    void setHost(HarnessEditor* e, const char* title, double normalized)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        const Vst::ParamID id = paramId(e, title);
        ASSERT_EQ(controller->setParamNormalized(id, normalized), kResultOk);
        if (e->audio() && e->audio()->running())
            e->audio()->send(id, normalized);
        runFor(200);
    }

    // The render from kSettle frames after `changed` on, against a second instance that played the same tone
    // with every writable parameter at this one's value from its first block.
    void expectRenderOfState(HarnessEditor* e, int64_t changed)
    {
        Values values;
        Vst::IEditController* controller = e->controller();
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != kResultOk ||
                (info.flags & (Vst::ParameterInfo::kIsReadOnly | Vst::ParameterInfo::kIsProgramChange)))
                continue;
            values.emplace_back(info.id, controller->getParamNormalized(info.id));
        }
        expectMatchesReference(
            e, host, changed + kSettle, values,
            [this](const std::function<bool()>& done, int ms) { return runUntil(done, ms); }, kEventWaitMs);
    }
};

// Each window as the data makes it, at 100 %: the preset manager (Session Bank selected, its programs), the
// colour presets (no bank list), a confirmation and a message.
TEST_F(PresetsEditor, TheWindowsMatchTheirGoldens)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const size_t logStart = consoleLog().size();
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(shown(list(manager, "banks")), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(shown(list(manager, "presets")),
              (std::vector<std::string>{"Default", "Headphone Monitoring", "Hilbert Transformer"}));
    EXPECT_TRUE(matchesGolden(captureRoot(manager), ZEK_EDITOR_GOLDENS, "preset-manager-100"));

    // A destructive command asks first, with the texts of its row, owned by the manager's window.
    select(list(manager, "banks"), 1);
    CView* confirmation =
        openWindow(manager, {{"popup-tag", "ui:win-confirmation"},
                             {"title", "Delete preset?"},
                             {"title-message", "Are you sure you want to delete selected preset?"},
                             {"confirm-title", "Delete"},
                             {"close-title", "Cancel"},
                             {"confirm-event", "preset-delete"},
                             {"window-alignment", "center"}});
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(matchesGolden(captureRoot(confirmation), ZEK_EDITOR_GOLDENS, "preset-confirmation-100"));
    click(view(confirmation, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));

    // The error command of a bank that cannot be read: its message window.
    EXPECT_EQ(firstLine(manager->runCommand(CString("error-bank-load"), nullptr)), "");
    CView* message = waitForPopup(manager, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(text(message->getAttrString("title")), "Bank file load");
    EXPECT_EQ(text(message->getAttrString("title-message")), "Unsupported file or file read error.");
    EXPECT_TRUE(matchesGolden(captureRoot(message), ZEK_EDITOR_GOLDENS, "preset-message-100"));
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));

    // The windows' data names nothing that is missing (what was logged since the main window was shown; the
    // main window's own buttons ask for a hover colour the palette lacks, which is theirs).
    auto expectCleanLogFrom = [](size_t start)
    {
        std::string log = consoleLog().substr(start);
        const std::string mainWindowHover = "Color not found: 'Panel_hover' // ui.palette\n";
        for (size_t at = log.find(mainWindowHover); at != std::string::npos; at = log.find(mainWindowHover))
            log.erase(at, mainWindowHover.size());
        for (const char* wrong : {"not found", "Unknown tag", "Invalid", "rror"})
            EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
    };
    expectCleanLogFrom(logStart);

    // The colour presets, opened where users open them: settings, the scheme's colour editor, its presets
    // button; they follow the colour registry the editor was opened with.
    CView* settingsButton = mainView(e, "button-settings");
    ASSERT_NE(settingsButton, nullptr);
    click(settingsButton);
    CView* settings = waitForPopup(settingsButton, nullptr);
    ASSERT_NE(settings, nullptr);
    auto* options = dynamic_cast<CView*>(findNamed(settings, "options"));
    ASSERT_NE(options, nullptr);
    click(options);
    CView* editor = waitForPopup(options, nullptr);
    ASSERT_NE(editor, nullptr);
    CView* presetsButton = view(editor, ".presets");
    ASSERT_NE(presetsButton, nullptr);
    const size_t coloursStart = consoleLog().size();
    click(presetsButton);
    CView* colours = waitForPopup(presetsButton, nullptr);
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(list(colours, "banks"), nullptr);
    EXPECT_EQ(text(colours->getAttrString("store-name")), "uicolor-presets-user");
    EXPECT_EQ(text(colours->getAttrString("param-registry")), "plugin.param-registry-uicolor");
    EXPECT_TRUE(matchesGolden(captureRoot(colours), ZEK_EDITOR_GOLDENS, "preset-colours-100"));
    expectCleanLogFrom(coloursStart);
}

// A user bank and a preset taken from the plug-in's state through the buttons; the state moved on; the
// preset activated by its button: the values it was taken with return, and so does their render. The preset
// is then deleted through its confirmation.
TEST_F(PresetsEditor, AUserPresetFromTheStateBringsItsValuesBack)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(kTone));
    setHost(e, "DelayL", 0.6);
    setHost(e, "SideMix", 0.3);
    const std::string delay = hostText(e, "DelayL");
    const std::string side = hostText(e, "SideMix");
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    CTextView* presets = list(manager, "presets");

    const int before = manager->banks().count();
    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks().count() == before + 1; })) << consoleLog();
    EXPECT_TRUE(runUntil([&] { return shownAt(banks, size_t(before) + 2) == "Bank"; }));
    EXPECT_EQ(shownAt(banks, size_t(before) + 2), "Bank");
    EXPECT_EQ(banks->wrapper()->selectedParagraph(), 2 + before);
    // The preset list follows the new bank's selection at its own refresh.
    EXPECT_TRUE(runUntil([&] { return shown(presets).empty(); })) << shown(presets).size();

    // The new bank's preset count, read afresh each time (the manager may rebuild its banks); -1 while the
    // bank is not there.
    const auto presetsInBank = [&]
    { return manager->banks().count() > before ? manager->banks()[before]->presets.count() : -1; };
    click(view(manager, ".c.presets.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return presetsInBank() == 1; })) << consoleLog();
    EXPECT_TRUE(runUntil([&] { return shown(presets).size() == 1u; }));
    EXPECT_EQ(shown(presets).size(), 1u);

    setHost(e, "DelayL", 0.9);
    setHost(e, "SideMix", 0.8);
    ASSERT_NE(hostText(e, "DelayL"), delay);
    clickParagraph(presets, 0);
    EXPECT_TRUE(runUntil([&] { return presets->wrapper()->selectedParagraph() == 0; }));
    click(view(manager, ".c.presets.buttons.activate"));
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == delay; })) << hostText(e, "DelayL");
    EXPECT_EQ(hostText(e, "SideMix"), side);
    expectRenderOfState(e, e->audio()->framesRendered());

    // Delete asks first; confirmed, the preset goes.
    click(view(manager, ".c.presets.buttons.delete"));
    CView* confirmation = waitForPopup(manager, nullptr);
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(text(confirmation->getAttrString("title")), "Delete preset?");
    EXPECT_EQ(presetsInBank(), 1);
    click(view(confirmation, ".confirm"));
    EXPECT_TRUE(runUntil([&] { return presetsInBank() == 0; }));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
}

// A user bank saved through the dialog (the fake zenity answers the path) loads in a second instance as a
// new bank with the same presets, whose activation there gives the saved values.
TEST_F(PresetsEditor, ABankSavedThroughTheDialogLoadsInASecondInstance)
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("presets-bank-" + std::to_string(getpid()) + ".cbf");
    std::filesystem::remove(path);
    HarnessEditor* first = open();
    ASSERT_TRUE(first->isOpen()) << first->failure;
    setHost(first, "OGain", 0.75);
    const std::string gain = hostText(first, "OGain");
    CPresetManager* manager = openManager(first);
    ASSERT_NE(manager, nullptr);
    const int banksBefore = manager->banks().count();
    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks().count() == banksBefore + 1; }));
    click(view(manager, ".c.presets.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks()[banksBefore]->presets.count() == 1; }));
    select(list(manager, "banks"), 2 + banksBefore);

    setenv("ZEK_FAKE_REPLY", (path + "\n").c_str(), 1);
    click(view(manager, ".c.banks.buttons.save"));
    ASSERT_TRUE(runUntil(
        [&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; }, kEventWaitMs))
        << fakeLog() << consoleLog();
    EXPECT_NE(fakeLog().find("arg --save"), std::string::npos) << fakeLog();
    EXPECT_NE(fakeLog().find("LMN-226_Bank"), std::string::npos) << fakeLog();

    HarnessEditor* second = open();
    ASSERT_TRUE(second->isOpen()) << second->failure;
    setHost(second, "OGain", 0.25);
    CPresetManager* other = openManager(second);
    ASSERT_NE(other, nullptr);
    const int count = other->banks().count();
    clearFakeLog();
    click(view(other, ".c.banks.buttons.load"));
    ASSERT_TRUE(runUntil([&] { return other->banks().count() == count + 1; }, kEventWaitMs))
        << fakeLog() << consoleLog();
    EXPECT_NE(fakeLog().find("call zenity"), std::string::npos);
    // Loaded below the selected bank, with the saved preset's name and entries.
    const int selected = list(other, "banks")->wrapper()->selectedParagraph() - 2;
    ASSERT_GE(selected, 0);
    const CAudioPresetBank* saved = manager->banks()[banksBefore];
    const CAudioPresetBank* loaded = other->banks()[selected];
    EXPECT_EQ(text(loaded->name), text(saved->name));
    ASSERT_EQ(loaded->presets.count(), 1);
    EXPECT_EQ(text(loaded->presets[0]->name), text(saved->presets[0]->name));

    CTextView* presets = list(other, "presets");
    EXPECT_TRUE(runUntil([&] { return shown(presets).size() == 1u; }));
    ASSERT_EQ(shown(presets).size(), 1u);
    clickParagraph(presets, 0);
    click(view(other, ".c.presets.buttons.activate"));
    EXPECT_TRUE(runUntil([&] { return hostText(second, "OGain") == gain; })) << hostText(second, "OGain");
    std::filesystem::remove(path);
}

// The main window's quick presets button: its bank list, the Factory ROM's sub-list, and "Hilbert
// Transformer" picked from it activates that program (both phases at 90 degrees) and its render.
TEST_F(PresetsEditor, TheQuickPopupActivatesAFactoryProgram)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(kTone));
    ASSERT_EQ(hostText(e, "PhaseL"), "0.0");
    CView* button = mainView(e, "button-popup-presets-quick");
    ASSERT_NE(button, nullptr);
    click(button);
    CView* banks = waitForPopup(button, nullptr);
    ASSERT_NE(banks, nullptr);
    CTextView* bankList = dynamic_cast<CTextView*>(banks->findObject(CString(".list")));
    ASSERT_NE(bankList, nullptr);
    EXPECT_TRUE(runUntil([&] { return shown(bankList).size() >= 2u; }));
    ASSERT_GE(shown(bankList).size(), 2u);
    EXPECT_EQ(shown(bankList)[1], "Factory ROM");
    clickParagraph(bankList, 1);
    CView* programs = waitForPopup(bankList, nullptr);
    ASSERT_NE(programs, nullptr);
    CTextView* programList = dynamic_cast<CTextView*>(programs->findObject(CString(".list")));
    ASSERT_NE(programList, nullptr);
    EXPECT_EQ(shown(programList),
              (std::vector<std::string>{"Default", "Headphone Monitoring", "Hilbert Transformer"}));
    EXPECT_TRUE(matchesGolden(captureRoot(programs), ZEK_EDITOR_GOLDENS, "quick-presets-factory-100"));
    const size_t callsBefore = e->handler().calls.size();
    clickParagraph(programList, 2);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "PhaseL") == "90.0" && hostText(e, "PhaseR") == "90.0"; }))
        << hostText(e, "PhaseL") << " " << hostText(e, "PhaseR") << consoleLog();
    // The host hears of it: its program list changed, and the program its box shows (the program
    // parameter's value) carries the chosen preset's name (activating a preset names the current program).
    EXPECT_TRUE(runUntil(
        [&]
        {
            const auto& calls = e->handler().calls;
            for (size_t i = callsBefore; i < calls.size(); ++i)
                if (calls[i].name == "notifyProgramListChange" &&
                    calls[i].id == CAudioWrapperVST3::kProgramListId)
                    return true;
            return false;
        }));
    EXPECT_EQ(hostProgramName(e), "Hilbert Transformer");
    // What a host that follows the program reads at that call: the current program (the session's first)
    // already under the chosen preset's name.
    ASSERT_FALSE(e->handler().programsHeard.empty());
    const HarnessHandler::ProgramHeard& heard = e->handler().programsHeard.back();
    ASSERT_EQ(heard.names.size(), 3u);
    EXPECT_EQ(programAsHostsRead(heard), 0);
    EXPECT_EQ(heard.names[0], "Hilbert Transformer");
    expectRenderOfState(e, e->audio()->framesRendered());
    // The popups close with the choice.
    EXPECT_TRUE(runUntil([&] { return newestPopup(button) == nullptr; }));
}

// A session program picked from the quick popup switches the instance's program, and the host hears it the
// way one that follows programs listens: the program parameter's gesture (begin, value, end) and then the
// program-list change, at which the parameter already selects the program picked, under its own name, both
// as hosts that round and as hosts that truncate (Ardour 7) turn the value into an index.
TEST_F(PresetsEditor, ASessionProgramPickedInTheEditorIsTheOneTheHostHears)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const std::vector<std::string> names{"Default", "Headphone Monitoring", "Hilbert Transformer"};
    for (const int program : {2, 1, 0})
    {
        SCOPED_TRACE(program);
        CView* button = mainView(e, "button-popup-presets-quick");
        ASSERT_NE(button, nullptr);
        click(button);
        CView* banks = waitForPopup(button, nullptr);
        ASSERT_NE(banks, nullptr);
        CTextView* bankList = dynamic_cast<CTextView*>(banks->findObject(CString(".list")));
        ASSERT_NE(bankList, nullptr);
        ASSERT_TRUE(runUntil([&] { return shown(bankList).size() >= 2u; }));
        ASSERT_EQ(shown(bankList)[0], "Session Bank");
        clickParagraph(bankList, 0);
        CView* programs = waitForPopup(bankList, nullptr);
        ASSERT_NE(programs, nullptr);
        CTextView* programList = dynamic_cast<CTextView*>(programs->findObject(CString(".list")));
        ASSERT_NE(programList, nullptr);
        ASSERT_EQ(shown(programList), names);
        const size_t callsBefore = e->handler().calls.size();
        const size_t heardBefore = e->handler().programsHeard.size();
        clickParagraph(programList, program);
        ASSERT_TRUE(runUntil([&] { return e->handler().programsHeard.size() > heardBefore; }))
            << consoleLog();
        // The calls on the program parameter and list, from the click on: each program-list change comes
        // after a whole gesture that sets the picked program's value (the registry's updates of one switch
        // may each bring one).
        std::vector<std::string> sequence;
        std::vector<double> edited;
        const auto& calls = e->handler().calls;
        for (size_t i = callsBefore; i < calls.size(); ++i)
            if (calls[i].id == CAudioWrapperVST3::kProgramListId)
            {
                sequence.push_back(calls[i].name);
                if (calls[i].name == "performEdit")
                    edited.push_back(calls[i].value);
            }
        ASSERT_FALSE(sequence.empty());
        ASSERT_EQ(sequence.size() % 4, 0u);
        for (size_t i = 0; i < sequence.size(); i += 4)
            EXPECT_EQ(
                std::vector<std::string>(sequence.begin() + long(i), sequence.begin() + long(i) + 4),
                (std::vector<std::string>{"beginEdit", "performEdit", "endEdit", "notifyProgramListChange"}));
        for (const double value : edited)
            EXPECT_DOUBLE_EQ(value, program / 2.0);
        for (size_t i = heardBefore; i < e->handler().programsHeard.size(); ++i)
        {
            const HarnessHandler::ProgramHeard& heard = e->handler().programsHeard[i];
            EXPECT_EQ(programAsHostsRead(heard), program) << heard.value;
            EXPECT_EQ(heard.names, names); // a switch renames nothing
        }
        EXPECT_EQ(hostProgramName(e), names[size_t(program)]);
        EXPECT_TRUE(runUntil([&] { return newestPopup(button) == nullptr; }));
    }
}

// A/B swaps the state with the other slot, copy puts the current state into it (the main window's buttons),
// reset brings the default program's values; each with its render.
TEST_F(PresetsEditor, ABCopyAndResetGiveTheStatesTheyName)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(kTone));
    CObject* control = e->uiRoot()->findObject(CString("ui.plugin-control"));
    ASSERT_NE(control, nullptr);
    CView* ab = mainView(e, "ab");
    CView* copy = mainView(e, "ab-copy");
    ASSERT_TRUE(ab && copy);
    const std::string neutral = hostText(e, "OGain");

    setHost(e, "OGain", 0.75);
    const std::string a = hostText(e, "OGain");
    click(copy);
    setHost(e, "OGain", 0.25);
    const std::string b = hostText(e, "OGain");
    ASSERT_NE(a, b);
    click(ab);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "OGain") == a; })) << hostText(e, "OGain");
    expectRenderOfState(e, e->audio()->framesRendered());
    click(ab);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "OGain") == b; })) << hostText(e, "OGain");
    expectRenderOfState(e, e->audio()->framesRendered());
    run(control, "on-reset");
    EXPECT_TRUE(runUntil([&] { return hostText(e, "OGain") == neutral; })) << hostText(e, "OGain");
    expectRenderOfState(e, e->audio()->framesRendered());
}

// Three edits of the left delay, each one gesture's undo step on its knob, then two undos, a redo and the
// change log's first entry ("Undo history start") picked, through the main window's history buttons: each
// leaves the value it names; the last one its render.
TEST_F(PresetsEditor, UndoRedoAndTheChangeLogMoveThroughTheEdits)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(kTone));
    CView* history = mainView(e, "history");
    ASSERT_NE(history, nullptr);
    // The left delay knob's ui-param: each change bracket on it is what one drag of the knob makes.
    CObject* knob = findNamed(mainRoot(e), "knob-base");
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(text(knob->getAttrString("hint")), "Delay of the left channel.");
    auto* param = dynamic_cast<CUIParam*>(knob->findObject(CString(".ui-param")));
    ASSERT_NE(param, nullptr);
    ASSERT_TRUE(runUntil([&] { return param->checkActive(); })) << consoleLog();
    std::vector<std::string> values{hostText(e, "DelayL")};
    for (double ms : {1.0, 2.5, -4.0})
    {
        CUIParamValues v;
        v.v[0] = ms * 0.001;
        param->beginChange(0, -1, nullptr, false);
        param->setPlainValues(0, -1, v);
        param->endChange(false);
        runFor(200);
        values.push_back(hostText(e, "DelayL"));
    }
    EXPECT_EQ(values[1], "1.00");
    EXPECT_EQ(values[3], "-4.00");

    auto* list = dynamic_cast<CValueList*>(history->findObject(CString(".history-list")));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->values().count() == 4; })) << list->values().count();
    EXPECT_EQ(text(list->values()[0]), "Undo history start");

    click(view(history, ".button-undo"));
    click(view(history, ".button-undo"));
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == values[1]; })) << hostText(e, "DelayL");
    click(view(history, ".button-redo"));
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == values[2]; })) << hostText(e, "DelayL");

    // The change log: every entry, the current one chosen; its first entry picked.
    CView* button = view(history, ".button-select");
    click(button);
    CView* log = waitForPopup(button, nullptr);
    ASSERT_NE(log, nullptr);
    CTextView* entries = dynamic_cast<CTextView*>(log->findObject(CString(".list")));
    ASSERT_NE(entries, nullptr);
    EXPECT_TRUE(runUntil([&] { return shown(entries).size() == 4u; }));
    EXPECT_EQ(shown(entries).size(), 4u);
    EXPECT_EQ(shownAt(entries, 0), "Undo history start");
    EXPECT_EQ(entries->wrapper()->selectedParagraph(), 2);
    EXPECT_TRUE(matchesGolden(captureRoot(log), ZEK_EDITOR_GOLDENS, "change-log-100"));
    clickParagraph(entries, 0);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == values[0]; })) << hostText(e, "DelayL");
    expectRenderOfState(e, e->audio()->framesRendered());
    EXPECT_TRUE(runUntil([&] { return newestPopup(button) == nullptr; }));
}

// A host's state load is one undo step only when it changes something: the state the plug-in already has
// leaves the history as it was (undo stays grey), another state's step, undone, brings the edited value back.
TEST_F(PresetsEditor, AHostStateLoadIsAnUndoStepOnlyWhenItChangesSomething)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CView* history = mainView(e, "history");
    ASSERT_NE(history, nullptr);
    auto* list = dynamic_cast<CValueList*>(history->findObject(CString(".history-list")));
    ASSERT_NE(list, nullptr);
    auto* component = static_cast<Vst::IComponent*>(e->instance());
    auto saveState = [&]
    {
        IPtr<zek::test::vst3::MemoryStream> stream = owned(new zek::test::vst3::MemoryStream());
        EXPECT_EQ(component->getState(stream), kResultOk);
        stream->rewind();
        return stream;
    };
    const std::string initial = hostText(e, "DelayL");
    IPtr<zek::test::vst3::MemoryStream> first = saveState();
    ASSERT_TRUE(runUntil([&] { return list->values().count() == 1; })) << list->values().count();

    // The session reopened on the state it has: nothing to undo.
    ASSERT_EQ(component->setState(first), kResultOk);
    runFor(300);
    EXPECT_EQ(list->values().count(), 1) << text(list->values()[list->values().count() - 1]);

    // An edit, then the first state loaded by the host: one step that undo takes back to the edit.
    setHost(e, "DelayL", 0.75);
    const std::string edited = hostText(e, "DelayL");
    ASSERT_NE(edited, initial);
    const int32_t steps = list->values().count();
    first->rewind();
    ASSERT_EQ(component->setState(first), kResultOk);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == initial; })) << hostText(e, "DelayL");
    ASSERT_TRUE(runUntil([&] { return list->values().count() == steps + 1; })) << list->values().count();
    click(view(history, ".button-undo"));
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == edited; })) << hostText(e, "DelayL");
}

// A new bank is named as the user types into its edit box: characters a name may not hold are refused and the
// name stops at the bank list's 15 characters.
TEST_F(PresetsEditor, ANewBankTakesTheNameTyped)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    const int before = manager->banks().count();
    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks().count() == before + 1; }));
    // The edit box over the new bank's paragraph, with the key focus.
    CObject* box = nullptr;
    ASSERT_TRUE(
        runUntil([&] { return (box = banks->findObject(CString(".temp-editbox.readout"))) != nullptr; }))
        << consoleLog();
    EXPECT_EQ(text(box->getAttrString("title")), "Bank");
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type --delay 20 -- 'Mix{es}: late night takes'"));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    EXPECT_TRUE(runUntil([&] { return text(manager->banks()[before]->name) != "Bank"; })) << consoleLog();
    EXPECT_EQ(text(manager->banks()[before]->name), "Mixes late nigh");
    EXPECT_TRUE(runUntil([&] { return shownAt(banks, size_t(before) + 2) == "Mixes late nigh"; }));
    EXPECT_EQ(shownAt(banks, size_t(before) + 2), "Mixes late nigh");
}

// Another process holds the settings folder's lock: a bank added shows its name box at once, the name typed
// goes with it, and the editor closes meanwhile. The holder lets go; the store saves the bank under that name
// from the main loop, which a Linux host runs while an editor is open: here the next editor's.
TEST_F(PresetsEditor, ABankAddedWhileTheLockIsHeldIsNamedAtOnceAndSavedAfterTheEditorCloses)
{
    ASSERT_TRUE(
        appDataLocal()->writeData(CString("shared-banks"), bankListOf({"Stored"}), nullptr, kAppDataTagList));
    std::filesystem::remove(text(appDataLocal()->mainFolder()) + "shared-banks.mine");
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    FolderLockHolder holder(text(appDataLocal()->mainFolder()) + CAppData::kLockFileName);
    ASSERT_GT(holder.pid, 0);
    const auto held = std::chrono::steady_clock::now();
    click(view(manager, ".c.banks.buttons.add"));
    CObject* box = nullptr;
    ASSERT_TRUE(
        runUntil([&] { return (box = banks->findObject(CString(".temp-editbox.readout"))) != nullptr; }))
        << consoleLog();
    EXPECT_EQ(manager->pendingEditCount(), 1);
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type --delay 20 -- 'Held'"));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    EXPECT_TRUE(runUntil([&] { return manager->pendingEditCount() != 1; }));
    e->close();
    EXPECT_TRUE(holder.letGo());
    HarnessEditor* next = open();
    ASSERT_TRUE(next->isOpen()) << next->failure;
    auto named = []
    {
        for (const std::vector<std::string>& bank : readStoredBanks())
            if (bank[0] == "Held")
                return true;
        return false;
    };
    const bool saved = runUntil(named);
    // A machine so loaded that the typing took past the store's five seconds sees the edits refused instead.
    if (!saved &&
        std::chrono::steady_clock::now() - held >= std::chrono::milliseconds(CAppData::kLockRetryMs))
        GTEST_SKIP() << "the holder let go only after the edits' time";
    EXPECT_TRUE(saved) << consoleLog();
}

// One line from fd (without its end), waiting up to timeoutMs; false at the end of the stream or the time.
bool readLineFrom(int fd, std::string& line, int timeoutMs)
{
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

// The host of the test below, in a process of its own: its editor open on the preset manager, a bank added
// and named while the test holds the settings folder's lock (both changes kept), then the host ends with the
// editor still open: "exit" calls exit() (the module's exit handlers run, the last registered first),
// "unload" runs the module's unload handlers as a host's dlclose does, the process going on. Skipped
// otherwise.
TEST_F(PresetsEditor, AHostsEndWithAKeptBankChild)
{
    const char* how = std::getenv("ZEK_PRESETS_HOST_END");
    if (!how)
        GTEST_SKIP() << "runs only as the host of AHostThatEndsWithAnEditorOpenSavesTheKeptBank";
    const bool atExit = std::string(how) == "exit";
    // The module's exit handlers, registered as its start-up registers them (the last one runs first): the
    // application's end, then the shared tree (the image sets the editor's views draw with), then the
    // settings stores.
    auto releaseSharedTree = []
    {
        if (CObject* shared = CObject::sharedObject())
        {
            shared->release();
            CObject::setSharedObject(nullptr);
        }
    };
    if (atExit)
    {
        std::atexit([] { shutdownObjectServices(); });
        std::atexit(releaseSharedTree);
        std::atexit([] { finalizeApplicationAtExit(); });
    }
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    std::printf("folder %s\n", text(appDataLocal()->mainFolder()).c_str());
    std::printf("config %s\n", std::getenv("XDG_CONFIG_HOME"));
    std::fflush(stdout);
    std::string line;
    ASSERT_TRUE(readLineFrom(0, line, kEventWaitMs));
    ASSERT_EQ(line, "held");
    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return banks->findObject(CString(".temp-editbox.readout")) != nullptr; }))
        << consoleLog();
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type --delay 20 -- 'Host end'"));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    ASSERT_TRUE(runUntil([&] { return manager->pendingEditCount() == 2; })) << consoleLog();
    std::printf("kept\n");
    std::fflush(stdout);
    ASSERT_TRUE(readLineFrom(0, line, kEventWaitMs));
    if (atExit)
        std::exit(0);
    // A host unloads the module: its handlers run in the order the module registered them, the last first;
    // nothing of the plug-in is called after them.
    finalizeApplicationAtExit();
    releaseSharedTree();
    shutdownObjectServices();
    std::fflush(stdout);
    _exit(0);
}

// A host ends (exit(), or the module's unload) with the editor open on the preset manager and a bank edit
// kept (another process holds the settings folder's lock, writes the list and lets go as the host ends): the
// kept edits end before anything they may tell is gone (the shared tree, whose fonts and images the open
// window's rows use, goes before the settings stores), the window not told. The host's process ends cleanly
// (under the sanitizer build: no report), and the bank is stored under the name typed beside the other's.
TEST_F(PresetsEditor, AHostThatEndsWithAnEditorOpenSavesTheKeptBank)
{
    for (const char* how : {"exit", "unload"})
    {
        SCOPED_TRACE(how);
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        ASSERT_EQ(pipe(toChild), 0);
        ASSERT_EQ(pipe(fromChild), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            setenv("ZEK_PRESETS_HOST_END", how, 1);
            // Its settings folder stays for this test to read (and remove).
            setenv("ZEK_KEEP_HARNESS", "1", 1);
            execl("/proc/self/exe", "presets-host-end",
                  "--gtest_filter=PresetsEditor.AHostsEndWithAKeptBankChild", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        std::string folder;
        std::string config;
        std::string line;
        while ((folder.empty() || config.empty()) && readLineFrom(fromChild[0], line, 60000))
        {
            if (line.rfind("folder ", 0) == 0)
                folder = line.substr(7);
            if (line.rfind("config ", 0) == 0)
                config = line.substr(7);
        }
        ASSERT_FALSE(folder.empty());
        {
            FolderLockHolder holder(folder + CAppData::kLockFileName);
            ASSERT_GT(holder.pid, 0);
            EXPECT_EQ(write(toChild[1], "held\n", 5), 5);
            bool kept = false;
            while (!kept && readLineFrom(fromChild[0], line, 60000))
                kept = line == "kept";
            EXPECT_TRUE(kept);
            // The holder writes the list (a bank of its own) before it lets go, as a store's write replaces
            // the file: the host's edits are made on it, and their end has the rows to show it.
            {
                CWriteSeqBuffer block;
                EXPECT_EQ(firstLine(block.writeCompressedData(bankListOf({"Other host"}), kAppDataTagList)),
                          "");
                CBuffer<uint8_t> bytes;
                EXPECT_EQ(firstLine(block.detachData(bytes)), "");
                const std::string temp = folder + "shared-banks.other";
                std::ofstream out(temp, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(bytes.data()), bytes.capacity());
                out.close();
                EXPECT_EQ(std::rename(temp.c_str(), (folder + "shared-banks").c_str()), 0);
            }
            // The host ends; the holder lets go a moment later, well within the kept edits' time.
            EXPECT_EQ(write(toChild[1], "end\n", 4), 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(holder.letGo());
        }
        int status = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (reaped != pid)
        {
            kill(pid, SIGKILL);
            (void)waitpid(pid, &status, 0);
        }
        close(toChild[1]);
        close(fromChild[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        // The bank as the child's store wrote it.
        std::ifstream in(folder + "shared-banks", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CBuffer<uint8_t> list;
        ASSERT_EQ(firstLine(CAppData::decodeItem(reinterpret_cast<const uint8_t*>(file.data()),
                                                 int32_t(file.size()), list, kAppDataTagList)),
                  "");
        CArray<CAudioPresetBank*> stored;
        EXPECT_EQ(firstLine(readBankList(list, stored)), "");
        std::vector<std::string> names;
        for (const CAudioPresetBank* bank : stored)
            names.push_back(text(bank->name));
        destroyBanks(stored);
        EXPECT_EQ(names, (std::vector<std::string>{"Other host", "Host end"}));
        if (!config.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(config).parent_path(), ignored);
        }
    }
}

// A file that holds no bank, chosen in the load dialog: the message of its row with the reader's reason on
// the line below, and the banks unchanged.
TEST_F(PresetsEditor, ADamagedBankFileShowsItsMessageAndChangesNothing)
{
    const std::string path =
        std::filesystem::temp_directory_path() / ("presets-damaged-" + std::to_string(getpid()) + ".cbf");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a bank", f);
        std::fclose(f);
    }
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    const int before = manager->banks().count();
    setenv("ZEK_FAKE_REPLY", (path + "\n").c_str(), 1);
    click(view(manager, ".c.banks.buttons.load"));
    CView* message = waitForPopup(manager, nullptr);
    ASSERT_NE(message, nullptr) << fakeLog();
    EXPECT_EQ(text(message->getAttrString("title")), "Bank file load");
    const std::string words = text(message->getAttrString("title-message"));
    const std::string row = "Unsupported file or file read error.\n";
    EXPECT_EQ(words.substr(0, row.size()), row);
    EXPECT_GT(words.size(), row.size() + 10) << words;
    EXPECT_EQ(manager->banks().count(), before);
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
    std::filesystem::remove(path);
}

// The stored banks on a bad day, as the manager shows it: a list with bytes this version cannot read is left
// as it is at the next edit, this version's banks go to a list of their own and the message window says so;
// an edit on a full disk is not made, the message window says so and the rows stay what is stored.
TEST_F(PresetsEditor, TheManagerSaysWhatBecameOfTheStoredBanks)
{
    // A list whose count claims one bank where two are stored.
    CBuffer<uint8_t> bytes = bankListOf({"Stored", "Behind"});
    ASSERT_GT(bytes.capacity(), 0);
    bytes.data()[0] = 1;
    ASSERT_TRUE(appDataLocal()->writeData(CString("shared-banks"), bytes, nullptr, kAppDataTagList));
    const std::string folder = text(appDataLocal()->mainFolder());
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(shown(list(manager, "banks")),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Stored"}));
    const char* shots = std::getenv("ZEK_SHOTS_DIR");

    click(view(manager, ".c.banks.buttons.add"));
    // The message waits until the new bank's name is typed: the name proposed is kept.
    ASSERT_TRUE(runUntil(
        [&] { return list(manager, "banks")->findObject(CString(".temp-editbox.readout")) != nullptr; }))
        << consoleLog();
    EXPECT_EQ(newestPopup(manager), nullptr);
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    CView* kept = waitForPopup(manager, nullptr);
    ASSERT_NE(kept, nullptr) << consoleLog();
    const std::string said = text(kept->getAttrString("title-message"));
    // Bytes after the last bank may be a later version's: that list stays, and this version's banks are kept
    // in a list of their own beside it.
    EXPECT_EQ(said.rfind("The bank list was written by another version and does not read here", 0), 0u)
        << said;
    const std::string aside = said.substr(said.find('"') + 1, said.rfind('"') - said.find('"') - 1);
    EXPECT_EQ(aside, "shared-banks.mine");
    EXPECT_TRUE(std::filesystem::exists(folder + aside)) << aside;
    if (shots)
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-list-kept-aside.png", captureRoot(kept)));
    }
    click(view(kept, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
    EXPECT_EQ(manager->banks().count(), 2);

    // A full disk: the bank is not added, the rows show the two stored.
    struct FullDisk : CFileWriterFaults
    {
        int fault(Step step) noexcept override { return step == Step::kWrite ? ENOSPC : 0; }
    } full;
    CFileWriter::setFaults(&full);
    click(view(manager, ".c.banks.buttons.add"));
    // The bank shows at once with its name box; the store's worker tries to save it meanwhile, and what it
    // has to say waits for the name.
    typeName(list(manager, "banks"), "");
    EXPECT_TRUE(runUntil([&] { return manager->pendingEditCount() == 0; }));
    CFileWriter::setFaults(nullptr);
    CView* failed = waitForPopup(manager, nullptr);
    ASSERT_NE(failed, nullptr) << consoleLog();
    const std::string text = test::text(failed->getAttrString("title-message"));
    EXPECT_EQ(text.rfind("The bank list could not be saved; it shows what is stored.\n", 0), 0u) << text;
    EXPECT_EQ(manager->banks().count(), 2);
    EXPECT_EQ(shown(list(manager, "banks")),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Stored", "Bank"}));
    if (shots)
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-save-failed.png", captureRoot(failed)));
        click(view(failed, ".close"));
        EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-rows-after.png", captureRoot(manager)));
    }
}

// A bank grown by Add to its ceiling: the next Add is refused by the store, the preset shown at the click
// gone again, "Not saved." with the reason in the message window, nothing on disk changed; a new editor shows
// every bank and preset there.
TEST_F(PresetsEditor, AnAddPastTheBanksCeilingIsNotSaved)
{
    CArray<CAudioPresetBank*> banks;
    for (const char* name : {"Nearly full", "After"})
    {
        auto* bank = new CAudioPresetBank();
        bank->name = CString(name);
        const int32_t count = bank->name == CString("After") ? 1 : kMaxBankPresets - 1;
        for (int32_t i = 0; i < count; ++i)
            bank->addPreset()->name = CString("1565:Kept");
        ASSERT_TRUE(banks.add(bank));
    }
    ASSERT_TRUE(
        appDataLocal()->writeData(CString("shared-banks"), takeListBytes(banks), nullptr, kAppDataTagList));
    // This version's own list of an earlier test would be shown beside them.
    std::filesystem::remove(text(appDataLocal()->mainFolder()) + "shared-banks.mine");

    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->banks().count(), 2);
    select(list(manager, "banks"), 2);
    click(view(manager, ".c.presets.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks()[0]->presets.count() == kMaxBankPresets; }));
    typeName(list(manager, "presets"), "Last");
    const std::vector<std::vector<std::string>> full = storedBanks();
    ASSERT_EQ(full.size(), 2u);
    ASSERT_EQ(full[0].size(), size_t(kMaxBankPresets) + 1);
    EXPECT_EQ(full[0].back(), "1565:Last");

    click(view(manager, ".c.presets.buttons.add"));
    CView* message = waitForPopup(manager, nullptr);
    ASSERT_NE(message, nullptr) << consoleLog();
    EXPECT_EQ(text(message->getAttrString("title-message")),
              "Not saved.\nA bank holds at most 4,096 presets; this one holds 4,097.");
    // The preset shown at the click goes again: the rows show what is stored.
    EXPECT_TRUE(runUntil([&] { return manager->banks()[0]->presets.count() == kMaxBankPresets; }));
    if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-bank-ceiling.png", captureRoot(message)));
    }
    EXPECT_EQ(storedBanks(), full);
    EXPECT_EQ(manager->banks()[0]->presets.count(), kMaxBankPresets);
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
    e->close();
    runFor(100);

    HarnessEditor* again = open();
    ASSERT_TRUE(again->isOpen()) << again->failure;
    CPresetManager* reopened = openManager(again);
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(reopened->banks().count(), 2);
    EXPECT_EQ(reopened->banks()[0]->presets.count(), kMaxBankPresets);
    EXPECT_EQ(text(reopened->banks()[1]->name), "After");
    EXPECT_EQ(reopened->banks()[1]->presets.count(), 1);
}

// A preset the instance refuses whole (more names that this version does not have than a preset may hold),
// activated from a stored bank and loaded from a file onto the Session Bank: refused at the click, "Not
// loaded." with the instance's reason in the message window; the program stays as it was.
TEST_F(PresetsEditor, APresetPastTheUnknownNamesCeilingIsRefusedAtTheClick)
{
    CAudioPreset foreign;
    foreign.name = CString("1565:Foreign");
    for (int32_t i = 0; i <= kMaxPresetUnknownNames; ++i)
        ASSERT_NE(foreign.findOrAddEntry(CString(("made-up.name" + std::to_string(i)).c_str())), nullptr);
    CArray<CAudioPresetBank*> banks;
    auto* bank = new CAudioPresetBank();
    bank->name = CString("Other");
    ASSERT_TRUE(bank->appendCopy(foreign));
    ASSERT_TRUE(banks.add(bank));
    ASSERT_TRUE(
        appDataLocal()->writeData(CString("shared-banks"), takeListBytes(banks), nullptr, kAppDataTagList));
    std::filesystem::remove(text(appDataLocal()->mainFolder()) + "shared-banks.mine");
    const std::string path =
        std::filesystem::temp_directory_path() / ("foreign-" + std::to_string(getpid()) + ".cpf");
    {
        CWriteSeqBuffer file;
        ASSERT_EQ(firstLine(foreign.saveCompressed(file)), "");
        std::vector<uint8_t> bytes(size_t(file.getSize()));
        file.copyTo(bytes.data());
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    const std::string reason =
        "Not loaded.\nThe preset names 4,097 parameters that this version does not have "
        "(at most 4,096 are skipped); it is not from this product and was not loaded.";

    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    const std::string program = hostProgramName(e);
    CTextView* presets = list(manager, "presets");
    clickParagraph(list(manager, "banks"), 2);
    ASSERT_TRUE(runUntil([&] { return shownAt(presets, 0) == "Foreign"; })) << shownAt(presets, 0);
    clickParagraph(presets, 0);
    click(view(manager, ".c.presets.buttons.activate"));
    CView* message = waitForPopup(manager, nullptr);
    ASSERT_NE(message, nullptr) << consoleLog();
    EXPECT_EQ(text(message->getAttrString("title-message")), reason);
    if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-unknown-names.png", captureRoot(message)));
    }
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
    EXPECT_EQ(hostProgramName(e), program);

    clickParagraph(list(manager, "banks"), 0);
    setenv("ZEK_FAKE_REPLY", (path + "\n").c_str(), 1);
    click(view(manager, ".c.presets.buttons.load"));
    message = waitForPopup(manager, nullptr);
    ASSERT_NE(message, nullptr) << fakeLog() << consoleLog();
    EXPECT_EQ(text(message->getAttrString("title")), "Preset file load");
    EXPECT_EQ(text(message->getAttrString("title-message")), reason);
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
    EXPECT_EQ(hostProgramName(e), program);
    std::filesystem::remove(path);
}

// A new bank's name typed into its edit box survives the store's message that its add brings (the first add
// into this version's own list beside another version's, a damaged list kept aside): the bank is named as
// typed, in the rows and on disk, and the message window opens once the box has closed.
TEST_F(PresetsEditor, ANameTypedSurvivesTheStoresMessage)
{
    struct Case
    {
        const char* name;
        bool otherVersion;
        const char* said;
    };
    const Case cases[] = {
        {"another version's list", true,
         "The bank list was written by another version and does not read here"},
        {"a damaged list", false, "The bank list could not be read; it was kept as"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A list whose count claims one bank where two are stored (another version's), or a block whose
        // stream is damaged.
        CBuffer<uint8_t> bytes = bankListOf({"Stored", "Behind"});
        ASSERT_GT(bytes.capacity(), 0);
        bytes.data()[0] = 1;
        ASSERT_TRUE(appDataLocal()->writeData(CString("shared-banks"), bytes, nullptr, kAppDataTagList));
        const std::string folder = text(appDataLocal()->mainFolder());
        std::filesystem::remove(folder + "shared-banks.mine");
        if (!c.otherVersion)
        {
            FILE* f = std::fopen((folder + "shared-banks").c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, 12, SEEK_SET);
            std::fputc(0x55, f);
            std::fclose(f);
        }
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CPresetManager* manager = openManager(e);
        ASSERT_NE(manager, nullptr);
        CTextView* rows = list(manager, "banks");
        const int before = manager->banks().count();
        click(view(manager, ".c.banks.buttons.add"));
        CObject* box = nullptr;
        ASSERT_TRUE(
            runUntil([&] { return (box = rows->findObject(CString(".temp-editbox.readout"))) != nullptr; }))
            << consoleLog();
        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        ASSERT_TRUE(xdotool("type --delay 20 -- 'Late takes'"));
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        CView* message = waitForPopup(manager, nullptr);
        ASSERT_NE(message, nullptr) << consoleLog();
        const std::string said = text(message->getAttrString("title-message"));
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        ASSERT_EQ(manager->banks().count(), before + 1);
        EXPECT_EQ(text(manager->banks()[before]->name), "Late takes");
        EXPECT_TRUE(runUntil([&] { return shownAt(rows, size_t(before) + 2) == "Late takes"; }))
            << shownAt(rows, size_t(before) + 2);
        // On disk: in this version's own list, or in the new list written after the damaged one.
        CBuffer<uint8_t> stored;
        appDataLocal()->readData(CString(c.otherVersion ? "shared-banks.mine" : "shared-banks"), stored,
                                 kAppDataTagList, true);
        CArray<CAudioPresetBank*> read;
        CMemoryReader reader(stored.data(), stored.capacity());
        int32_t count = 0;
        ASSERT_EQ(firstLine(audio_streams::readI32(reader, count)), "");
        std::vector<std::string> names;
        for (int32_t i = 0; i < count; ++i)
        {
            CAudioPresetBank bank;
            ASSERT_EQ(firstLine(bank.load(reader)), "");
            names.push_back(text(bank.name));
        }
        EXPECT_EQ(names.back(), "Late takes");
        click(view(message, ".close"));
        EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
        e->close();
        runFor(100);
    }
}

// A right click on the bank add button inserts before the selected user bank (first among them with the
// Factory ROM selected); a left click appends.
TEST_F(PresetsEditor, ARightClickOnAddInsertsTheBank)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    CView* add = view(manager, ".c.banks.buttons.add");
    auto names = [&]
    {
        std::vector<std::string> out;
        for (const CAudioPresetBank* b : manager->banks())
            out.push_back(text(b->name));
        return out;
    };
    // Each new bank named as typed, so that the order shows.
    auto addNamed = [&](int button, const char* name)
    {
        const int before = manager->banks().count();
        click(add, button);
        ASSERT_TRUE(runUntil([&] { return manager->banks().count() == before + 1; }));
        ASSERT_TRUE(runUntil([&] { return banks->findObject(CString(".temp-editbox.readout")) != nullptr; }));
        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        ASSERT_TRUE(xdotool(std::string("type --delay 20 -- '") + name + "'"));
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        ASSERT_TRUE(runUntil([&] { return banks->findObject(CString(".temp-editbox")) == nullptr; }));
        runFor(100);
    };
    const std::vector<std::string> start = names();
    select(banks, 1); // Factory ROM
    addNamed(3, "First");
    std::vector<std::string> expected = start;
    expected.insert(expected.begin(), "First");
    EXPECT_EQ(names(), expected);
    addNamed(1, "Last");
    expected.push_back("Last");
    EXPECT_EQ(names(), expected);
    select(banks, 2 + int(expected.size()) - 1); // the last user bank
    addNamed(3, "Before last");
    expected.insert(expected.end() - 1, "Before last");
    EXPECT_EQ(names(), expected);
}

// Every destructive button asks first with the texts of its row; Cancel leaves the banks as they were.
TEST_F(PresetsEditor, EachDestructiveButtonAsksWithItsTexts)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    CTextView* presets = list(manager, "presets");
    const int bank = manager->banks().count();
    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return manager->banks().count() == bank + 1; }));
    ASSERT_TRUE(runUntil([&] { return banks->findObject(CString(".temp-editbox.readout")) != nullptr; }));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    for (int i = 1; i <= 2; ++i)
    {
        click(view(manager, ".c.presets.buttons.add"));
        ASSERT_TRUE(runUntil([&] { return manager->banks()[bank]->presets.count() == i; }));
        ASSERT_TRUE(
            runUntil([&] { return presets->findObject(CString(".temp-editbox.readout")) != nullptr; }));
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        runFor(100);
    }
    clickParagraph(presets, 0);
    ASSERT_FALSE(view(manager, ".c.presets.buttons.sort-button")->getAttrBool("is-hidden"));

    struct Row
    {
        const char* button;
        const char* title;
        const char* message;
        const char* confirm;
    } rows[] = {
        {".c.banks.buttons.delete", "Delete bank?", "Are you sure you want to delete selected bank?",
         "Delete"},
        {".c.presets.buttons.sort-button", "Sort presets?",
         "This function sorts presets in alphabetical order.[BR]This operation cannot be undone.",
         "Sort Presets"},
        {".c.presets.buttons.delete", "Delete preset?", "Are you sure you want to delete selected preset?",
         "Delete"},
        {".c.presets.buttons.replace", "Update preset?", "Are you sure you want to update selected preset?",
         "Update"},
        {".c.presets.buttons.set-default", "Set as Default?", "Use this preset as default preset?",
         "Set as Default"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.button);
        click(view(manager, row.button));
        CView* confirmation = waitForPopup(manager, nullptr);
        ASSERT_NE(confirmation, nullptr);
        EXPECT_EQ(text(confirmation->getAttrString("title")), row.title);
        EXPECT_EQ(text(confirmation->getAttrString("title-message")), row.message);
        EXPECT_EQ(text(view(confirmation, ".confirm")->getAttrString("title")), row.confirm);
        EXPECT_EQ(text(view(confirmation, ".close")->getAttrString("title")), "Cancel");
        click(view(confirmation, ".close"));
        EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));
        EXPECT_EQ(manager->banks().count(), bank + 1);
        EXPECT_EQ(manager->banks()[bank]->presets.count(), 2);
    }
}

// A bank and a preset renamed as the user does it (a click on the selected row, a wait), and a bank and a
// preset added: the name box is on the screen over its row, at its template's place and size, from its
// opening to Return. The pixels of the row show it: while the user types, the typed name's ink (as the row
// itself draws that name after Return, but for the caret) and not the name the row had; after Return the new
// name in the row, in the banks on disk as well.
TEST_F(PresetsEditor, EachNameBoxShowsTheTypedNameOverItsRow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    const int bank = addBankWithPreset(manager);
    CTextView* banks = list(manager, "banks");
    CTextView* presets = list(manager, "presets");
    CWindowRenderer* r = rendererOf(manager);
    ASSERT_NE(r, nullptr);
    const char* shots = std::getenv("ZEK_SHOTS_DIR");
    struct Case
    {
        CTextView* list;
        int32_t row;        // the row renamed by click and wait; -1: the row the button adds
        const char* button; // the Add button, for an added row
        const char* name;
        const char* shot;
    };
    const Case cases[] = {{banks, 2 + bank, nullptr, "Late takes", "manager-rename-bank.png"},
                          {presets, 0, nullptr, "Quiet room", "manager-rename-preset.png"},
                          {presets, -1, ".c.presets.buttons.add", "Wide hall", "manager-add-preset.png"},
                          {banks, -1, ".c.banks.buttons.add", "Drums", "manager-add-bank.png"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.button)
            click(view(manager, c.button));
        else
        {
            // The row selected first (a click), then a click on it that is no double click, then the wait.
            if (c.list->wrapper()->selectedParagraph() != c.row)
                clickParagraph(c.list, c.row);
            runFor(700);
            ASSERT_EQ(c.list->wrapper()->selectedParagraph(), c.row);
            EXPECT_EQ(c.list->findObject(CString(".temp-editbox")), nullptr);
            clickParagraph(c.list, c.row);
        }
        CTextView* box = focusedEditBox(c.list);
        ASSERT_NE(box, nullptr) << consoleLog();
        const int32_t row = c.list->wrapper()->selectedParagraph();
        ASSERT_GE(row, 0);
        // The template's place and size: over the row, 152 x 18 units.
        c.list->wrapper()->updateLayout();
        const CLayoutRect l = c.list->area()->totalRect();
        const double scale = c.list->area()->scale().total;
        const CLayoutRect b = box->area()->totalRect();
        EXPECT_NEAR(b.x, l.x + c.list->area()->nodeValue(CViewArea::kInnerLeft), 1.0);
        EXPECT_NEAR(b.y, l.y + c.list->wrapper()->paragraph(row).startY, 1.0); // the lists stay unscrolled
        EXPECT_NEAR(b.w, 152 * scale, 1.0);
        EXPECT_NEAR(b.h, 18 * scale, 1.0);
        // The row's inside, clear of the box's frame.
        const int32_t x = int32_t(b.x) + 4, y = int32_t(b.y) + 2, w = int32_t(b.w) - 8 - 10,
                      h = int32_t(b.h) - 4;
        ASSERT_TRUE(runUntilRepainted(r));
        const Ink opened = inkIn(captureRoot(manager), x, y, w, h);

        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        ASSERT_TRUE(xdotool(std::string("type --delay 20 -- '") + c.name + "'"));
        ASSERT_TRUE(runUntil([&] { return text(box->wrapper()->paragraph(0).text) == c.name; }));
        ASSERT_TRUE(runUntilRepainted(r));
        const TestImage typingPicture = captureRoot(manager);
        const Ink typing = inkIn(typingPicture, x, y, w, h);
        if (shots)
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/" + c.shot, typingPicture));
        }

        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        ASSERT_TRUE(runUntil([&] { return c.list->findObject(CString(".temp-editbox")) == nullptr; }));
        EXPECT_TRUE(runUntil([&] { return shownAt(c.list, size_t(row)) == c.name; }))
            << shownAt(c.list, size_t(row));
        ASSERT_TRUE(runUntil([&] { return paintedAll(r); }));
        const Ink renamed = inkIn(captureRoot(manager), x, y, w, h);

        // The caret's column is the one ink the row after Return does not draw; a glyph's edge may fall a
        // pixel either way.
        const int32_t asRow = inkDistance(typing, renamed, 6);
        const int32_t asBefore = inkDistance(typing, opened, 6);
        EXPECT_GT(typing.count, 40) << "no text in the box";
        EXPECT_LE(asRow, 2 * h + typing.count / 8)
            << "the typed name is not what the box shows; ink " << typing.count << ", " << asBefore
            << " from the old name";
        EXPECT_GT(asBefore, 2 * asRow + 40) << "the box still shows the row's old name; " << asRow;
        EXPECT_GT(inkDistance(renamed, opened, 6), 40) << "the row kept its old name";
    }
    ASSERT_GT(manager->banks().count(), bank + 1);
    EXPECT_EQ(text(manager->banks()[bank]->name), "Late takes");
    EXPECT_EQ(text(manager->banks()[bank + 1]->name), "Drums");
    ASSERT_EQ(manager->banks()[bank]->presets.count(), 2);
    // A preset's stored name leads with its routing ("<code>:"), which the rows leave out.
    std::vector<std::string> names;
    for (const CAudioPreset* preset : manager->banks()[bank]->presets)
    {
        const std::string name = text(preset->name);
        names.push_back(name.substr(name.find(':') + 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Quiet room", "Wide hall"}));
    const std::vector<std::vector<std::string>> stored = storedBanks();
    ASSERT_GT(stored.size(), size_t(bank + 1));
    ASSERT_EQ(stored[size_t(bank)].size(), 3u);
    EXPECT_EQ(stored[size_t(bank)][0], "Late takes");
    EXPECT_EQ(stored[size_t(bank + 1)], (std::vector<std::string>{"Drums"}));
}

// The name box a click and a wait open on a preset's row, at 100 and 175 %: its name selected, the
// selection's band lies over the glyphs from the box's first picture (before any key): the band's rows hold
// the line's, and its columns start where the text does.
TEST_F(PresetsEditor, TheNameBoxOpensWithItsSelectionOverTheGlyphs)
{
    for (const char* scale : {"1.0", "1.75"})
    {
        SCOPED_TRACE(scale);
        setStoredScale(scale);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CPresetManager* manager = openManager(e);
        ASSERT_NE(manager, nullptr);
        (void)addBankWithPreset(manager);
        CTextView* presets = list(manager, "presets");
        CWindowRenderer* r = rendererOf(manager);
        ASSERT_NE(r, nullptr);
        if (presets->wrapper()->selectedParagraph() != 0)
            clickParagraph(presets, 0);
        runFor(700);
        ASSERT_EQ(presets->wrapper()->selectedParagraph(), 0);
        clickParagraph(presets, 0);
        CTextView* box = focusedEditBox(presets);
        ASSERT_NE(box, nullptr) << consoleLog();
        ASSERT_TRUE(runUntilRepainted(r));
        const TestImage picture = captureRoot(manager);
        EXPECT_TRUE(selectionOverGlyphs(box, picture));
        if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/manager-name-box-opened-" + scale + ".png", picture));
        }
        ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
        editors.clear();
    }
    setStoredScale("");
}

// A preset's name of 28 wide characters (the longest the list takes) typed into its name box: the box
// scrolls so that its caret stays inside it (the caret's column drawn in the box); after Return the row,
// too narrow for the name, ends it with three dots: the strip before the row's right edge holds ink only
// near the baseline, where the typed letters would reach the line's top.
TEST_F(PresetsEditor, ALongNameScrollsInItsBoxAndEndsItsRowWithDots)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    (void)addBankWithPreset(manager);
    CTextView* presets = list(manager, "presets");
    CWindowRenderer* r = rendererOf(manager);
    ASSERT_NE(r, nullptr);
    if (presets->wrapper()->selectedParagraph() != 0)
        clickParagraph(presets, 0);
    runFor(700);
    clickParagraph(presets, 0);
    CTextView* box = focusedEditBox(presets);
    ASSERT_NE(box, nullptr) << consoleLog();
    const std::string name(28, 'W');
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type --delay 20 -- '" + name + "'"));
    ASSERT_TRUE(runUntil([&] { return text(box->wrapper()->paragraph(0).text) == name; }));
    const CLayoutRect b = box->area()->totalRect();
    const double q = box->area()->scale().invPixel;
    // The caret blinks: pictures are taken until one shows it.
    bool seen = false;
    std::string last;
    for (int attempt = 0; attempt < 20 && !seen; ++attempt)
    {
        ASSERT_TRUE(runUntilRepainted(r));
        CTextWrapper::Rect caret;
        if (!box->wrapper()->caretVisible() || !box->wrapper()->caretRect(caret))
        {
            runFor(100);
            continue;
        }
        const TestImage picture = captureRoot(manager);
        if (!box->wrapper()->caretVisible())
            continue;
        const auto column = int32_t((b.x + caret.x) * q);
        const auto y0 = int32_t((b.y + caret.y) * q);
        const auto y1 = int32_t((b.y + caret.y + caret.h) * q);
        // The box's room: left of the list's scroller, which covers the box's right end.
        const auto right = int32_t((b.x + b.w - box->area()->nodeValue(CViewArea::kInnerRight)) * q);
        last = "caret at " + std::to_string(column) + " in the box " + std::to_string(int32_t(b.x * q)) +
               "-" + std::to_string(right);
        if (column < int32_t(b.x * q) || column + 2 > right || y1 <= y0)
            break;
        // The caret's column differs from the box's field colour (its top-left inside the frame) on most of
        // the line's rows.
        const uint8_t* field = picture.at(int32_t(b.x * q) + 3, int32_t(b.y * q) + 2);
        int32_t inked = 0;
        for (int32_t y = y0; y < y1; ++y)
        {
            const uint8_t* c = picture.at(column, y);
            inked += std::abs(c[0] - field[0]) + std::abs(c[1] - field[1]) + std::abs(c[2] - field[2]) > 60;
        }
        last += ", " + std::to_string(inked) + " of " + std::to_string(y1 - y0) + " rows inked";
        seen = inked * 5 >= (y1 - y0) * 4;
        if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/manager-long-name-box.png", picture));
        }
    }
    EXPECT_TRUE(seen) << last;

    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    ASSERT_TRUE(runUntil([&] { return shownAt(presets, 0) == name; })) << shownAt(presets, 0);
    ASSERT_TRUE(runUntil([&] { return paintedAll(r); }));
    // Away from the row, so that no hover colours it.
    ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " 2 2"));
    runFor(300);
    ASSERT_TRUE(runUntil([&] { return paintedAll(r); }));
    const TestImage picture = captureRoot(manager);
    if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/manager-long-name-row.png", picture));
    }
    presets->wrapper()->updateLayout();
    const CTextWrapper::Line& line = *presets->wrapper()->paragraph(0).lines[0];
    const CLayoutRect l = presets->area()->totalRect();
    const double right = std::min(l.x + l.w, presets->area()->clipRect().x + presets->area()->clipRect().w);
    ASSERT_GT(l.x + line.x + line.width, right) << "the name fits its row";
    // The strip of the dots: 8 pixels before the right edge (two dots' width at least), over the line's rows.
    const auto x0 = int32_t(right * q) - 8, x1 = int32_t(right * q);
    const auto top = int32_t((l.y + line.y) * q), bottom = int32_t((l.y + line.y + line.height) * q);
    const Ink strip = inkIn(picture, x0, top, x1 - x0, bottom - top);
    int32_t upper = 0, lower = 0;
    for (int32_t y = 0; y < strip.height; ++y)
        for (int32_t x = 0; x < strip.width; ++x)
            if (strip.on[size_t(y) * size_t(strip.width) + size_t(x)])
                (y < strip.height * 55 / 100 ? upper : lower) += 1;
    EXPECT_GT(lower, 2) << "no dots";
    EXPECT_EQ(upper, 0) << "the row's letters reach the strip: " << lower << " pixels below";
}

// A host's state load under the selected Session Bank row: the name box a click and a wait then open shows
// the row as it is now, and an edit ended without a typed change renames nothing, whether Escape ends it or
// Return after another state load came in while the box was open: the program keeps the name of the state
// loaded last.
TEST_F(PresetsEditor, ANameBoxEndedWithoutAChangeKeepsTheLoadedStatesName)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    CTextView* presets = list(manager, "presets");
    auto* component = static_cast<Vst::IComponent*>(e->instance());
    auto stateNamed = [&](int32_t factoryRow, const char* name)
    {
        clickParagraph(banks, 1);
        EXPECT_TRUE(runUntil([&] { return shownAt(presets, size_t(factoryRow)) != "(none)"; }));
        clickParagraph(presets, factoryRow);
        click(view(manager, ".c.presets.buttons.activate"));
        EXPECT_TRUE(runUntil([&] { return hostProgramName(e) == name; })) << hostProgramName(e);
        IPtr<zek::test::vst3::MemoryStream> stream = owned(new zek::test::vst3::MemoryStream());
        EXPECT_EQ(component->getState(stream), kResultOk);
        stream->rewind();
        return stream;
    };
    IPtr<zek::test::vst3::MemoryStream> hilbert = stateNamed(2, "Hilbert Transformer");
    IPtr<zek::test::vst3::MemoryStream> plain = stateNamed(0, "Default");
    clickParagraph(banks, 0);
    ASSERT_TRUE(runUntil([&] { return shownAt(presets, 0) == "Default"; })) << shownAt(presets, 0);
    if (presets->wrapper()->selectedParagraph() != 0)
        clickParagraph(presets, 0);
    runFor(700);
    ASSERT_EQ(presets->wrapper()->selectedParagraph(), 0);
    ASSERT_EQ(presets->findObject(CString(".temp-editbox")), nullptr);

    // The state loaded while the row is selected; then click, wait, Escape.
    ASSERT_EQ(component->setState(hilbert), kResultOk);
    ASSERT_TRUE(runUntil([&] { return shownAt(presets, 0) == "Hilbert Transformer"; }))
        << shownAt(presets, 0);
    clickParagraph(presets, 0);
    CTextView* box = focusedEditBox(presets);
    ASSERT_NE(box, nullptr) << consoleLog();
    EXPECT_EQ(text(box->wrapper()->paragraph(0).text), "Hilbert Transformer");
    ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
    ASSERT_TRUE(runUntil([&] { return presets->findObject(CString(".temp-editbox")) == nullptr; }));
    runFor(300);
    EXPECT_EQ(hostProgramName(e), "Hilbert Transformer");
    EXPECT_EQ(shownAt(presets, 0), "Hilbert Transformer");

    // A box open while another state comes in takes the row's new name; Return without a change keeps it.
    runFor(700);
    clickParagraph(presets, 0);
    box = focusedEditBox(presets);
    ASSERT_NE(box, nullptr) << consoleLog();
    plain->rewind();
    ASSERT_EQ(component->setState(plain), kResultOk);
    ASSERT_TRUE(runUntil([&] { return shownAt(presets, 0) == "Default"; })) << shownAt(presets, 0);
    EXPECT_TRUE(runUntil([&] { return text(box->wrapper()->paragraph(0).text) == "Default"; }))
        << text(box->wrapper()->paragraph(0).text);
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    ASSERT_TRUE(runUntil([&] { return presets->findObject(CString(".temp-editbox")) == nullptr; }));
    runFor(300);
    EXPECT_EQ(hostProgramName(e), "Default");
    EXPECT_EQ(shownAt(presets, 0), "Default");
}

// Preset files saved from the manager through the dialog program, in a host that walks its handler lists
// themselves while it calls them (as Qtractor does): the helper's output watch and its poll timer end
// without being unregistered inside a callback of their own table (their own or another's), save after save.
TEST_F(PresetsEditor, PresetSavesThroughTheDialogLeaveTheHostsWalkAlone)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    e->frame()->liveWalk = true;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    addBankWithPreset(manager);
    clickParagraph(list(manager, "presets"), 0);
    const std::string folder =
        std::filesystem::temp_directory_path() / ("presets-walk-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        const std::string path = folder + "/preset-" + std::to_string(i) + ".cpf";
        setenv("ZEK_FAKE_REPLY", (path + "\n").c_str(), 1);
        click(view(manager, ".c.presets.buttons.save"));
        ASSERT_TRUE(
            runUntil([&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; }))
            << fakeLog() << consoleLog();
        runFor(100);
    }
    EXPECT_EQ(e->frame()->removalsInOwnCallback, 0);
    EXPECT_EQ(e->frame()->removalsFromWalkedTable, 0);
    EXPECT_EQ(CHelperProcess::pendingReaps(), 0);
    std::filesystem::remove_all(folder);
}

// A bank that another process adds to the stored list shows in the open manager without a click or the
// pointer coming in.
TEST_F(PresetsEditor, ABankAnotherProcessAddsShowsInTheOpenManager)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    const int before = manager->banks().count();
    // The list stored now with one bank more (the shown banks lent, not owned).
    CArray<CAudioPresetBank*> banks;
    for (CAudioPresetBank* shown : manager->banks())
        ASSERT_TRUE(banks.add(shown));
    CAudioPresetBank added;
    added.name = CString("From elsewhere");
    ASSERT_TRUE(banks.add(&added));
    CWriteSeqBuffer stream;
    ASSERT_EQ(firstLine(CAudioPresetBank::saveList(stream, banks)), "");
    CBuffer<uint8_t> bytes;
    ASSERT_EQ(firstLine(stream.detachData(bytes)), "");
    runFor(300);
    // The other process: its own store writes the item (its listeners are its own).
    const pid_t other = fork();
    if (other == 0)
        _exit(appDataLocal()->writeData(CString("shared-banks"), bytes, nullptr, kAppDataTagList) ? 0 : 1);
    ASSERT_GT(other, 0);
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        runUntil([&] { return shownAt(list(manager, "banks"), size_t(before) + 2) == "From elsewhere"; }))
        << ::testing::PrintToString(shown(list(manager, "banks")));
    std::printf("[ figure ] the other process's bank showed after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    EXPECT_EQ(manager->banks().count(), before + 1);
}

// A bank kept in this version's own list ("shared-banks.mine") beside a list that reads is a bank like any
// other, in the real window: deleted, it is gone, also when an editor opens again; a preset added to it
// leaves one bank of that name, holding the preset; renamed, it is renamed once. The own list is gone each
// time.
TEST_F(PresetsEditor, AnOwnListsBankIsABankLikeAnyOther)
{
    const std::string folder = text(appDataLocal()->mainFolder());
    const char* shots = std::getenv("ZEK_SHOTS_DIR");
    struct Case
    {
        const char* name;
        std::vector<std::string> after;
    } cases[] = {
        {"delete", {"Theirs"}},
        {"preset-add", {"Theirs", "Mine1"}},
        {"rename", {"Theirs", "Renamed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(appDataLocal()->writeData(CString("shared-banks"), bankListOf({"Theirs"}), nullptr,
                                              kAppDataTagList));
        ASSERT_TRUE(appDataLocal()->writeData(CString("shared-banks.mine"), bankListOf({"Mine1"}), nullptr,
                                              kAppDataTagList));
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CPresetManager* manager = openManager(e);
        ASSERT_NE(manager, nullptr);
        CTextView* banks = list(manager, "banks");
        ASSERT_EQ(shown(banks), (std::vector<std::string>{"Session Bank", "Factory ROM", "Theirs", "Mine1"}));
        clickParagraph(banks, 3);
        ASSERT_EQ(manager->bankSelection(), 3);
        const std::string what(c.name);
        if (what == "delete")
        {
            click(view(manager, ".c.banks.buttons.delete"));
            CView* confirmation = waitForPopup(manager, nullptr);
            ASSERT_NE(confirmation, nullptr);
            click(view(confirmation, ".confirm"));
            EXPECT_TRUE(runUntil([&] { return manager->banks().count() == 1; })) << consoleLog();
        }
        else if (what == "preset-add")
        {
            click(view(manager, ".c.presets.buttons.add"));
            ASSERT_TRUE(
                runUntil([&] { return manager->banks().count() == 2 && manager->banks()[1]->count() == 1; }))
                << consoleLog();
            CTextView* presets = list(manager, "presets");
            ASSERT_TRUE(
                runUntil([&] { return presets->findObject(CString(".temp-editbox.readout")) != nullptr; }));
            ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
            runFor(200);
        }
        else
        {
            // A click on the selected bank opens its name for typing.
            EXPECT_EQ(firstLine(manager->runEventNoArgs(CString("bank-can-rename"))), "");
            ASSERT_TRUE(
                runUntil([&] { return banks->findObject(CString(".temp-editbox.readout")) != nullptr; }))
                << consoleLog();
            ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
            ASSERT_TRUE(xdotool("type --delay 20 -- 'Renamed'"));
            ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
            EXPECT_TRUE(runUntil([&] { return shownAt(banks, 3) == "Renamed"; })) << consoleLog();
        }
        std::vector<std::string> rows{"Session Bank", "Factory ROM"};
        rows.insert(rows.end(), c.after.begin(), c.after.end());
        EXPECT_TRUE(runUntil([&] { return shown(banks) == rows; })) << ::testing::PrintToString(shown(banks));
        // The rows show the change at once; the store's worker saves it.
        EXPECT_TRUE(runUntil([&] { return manager->pendingEditCount() == 0; })) << consoleLog();
        EXPECT_EQ(shown(banks), rows);
        EXPECT_FALSE(std::filesystem::exists(folder + "shared-banks.mine"));
        if (what == "preset-add")
        {
            EXPECT_EQ(manager->banks()[1]->count(), 1);
        }
        if (shots)
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/own-bank-" + what + ".png", captureRoot(manager)));
        }
        // The next start: another editor reads the list from its file.
        HarnessEditor* next = open();
        ASSERT_TRUE(next->isOpen()) << next->failure;
        CPresetManager* again = openManager(next);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(shown(list(again, "banks")), rows);
        if (what == "preset-add")
        {
            EXPECT_EQ(again->banks()[1]->count(), 1);
        }
        if (shots)
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/own-bank-" + what + "-next.png", captureRoot(again)));
        }
        e->close();
        next->close();
    }
}

} // namespace
} // namespace zek::test
