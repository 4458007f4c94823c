// The preset windows of the product's editor: the preset manager, the colour presets, the confirmation and
// the message windows as the data set makes them (their first frame against a golden at 100 %), and what
// they do to the plug-in: a user preset taken from the state comes back after a change, a bank saved through
// the file dialog loads in a second instance, the quick popup's factory program reaches the parameters.
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CPresetManager.h"
#include "CTextView.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTestSupport.h"
#include "RecordText.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using Args = std::vector<std::pair<const char*, std::string>>;

// An object built through its phases with attributes queued before init, as the data set makes one.
CObject* build(CObject* parent, const char* tag, const char* name, const Args& attrs,
               const std::function<void(CObject*)>& children = {})
{
    CObject* child = nullptr;
    EXPECT_EQ(firstLine(parent->addChild(child, CString(tag), CString(name), false)), "");
    if (!child)
        return nullptr;
    for (const auto& [attr, value] : attrs)
        freeError(child->setAttrFromText(CString(attr), CString(value.c_str()), false));
    CErrorRecord* err = child->init();
    if (!err)
        err = child->postInit();
    if (!err && children)
        children(child);
    if (!err)
        err = child->initChilds();
    EXPECT_EQ(firstLine(err), "") << name;
    return child;
}

// The first object of that name below from, depth first.
CObject* findNamed(CObject* from, const std::string& name)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        const std::string full = str(c->getFullName());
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
            5000);
        EXPECT_TRUE(painted) << consoleLog();
        runFor(150);
        return painted ? popup : nullptr;
    }
    CPresetManager* openManager(HarnessEditor* e)
    {
        return dynamic_cast<CPresetManager*>(openWindow(
            mainRoot(e), {{"popup-tag", "ui:win-preset-manager"}, {"window-alignment", "bottom-center"}}));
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
    // A click on a view's centre through the server, in its window's pixels.
    void click(CView* v, int button = 1)
    {
        CWindowRenderer* r = rendererOf(v->rootAsView() ? v->rootAsView() : v);
        ASSERT_NE(r, nullptr);
        const CLayoutRect rect = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " " +
                            std::to_string(int((rect.x + rect.w / 2) * q)) + " " +
                            std::to_string(int((rect.y + rect.h / 2) * q)) + " click " +
                            std::to_string(button)));
        runFor(150);
    }
    // A click on a list's paragraph through the server.
    void clickParagraph(CTextView* list, int32_t paragraph)
    {
        CWindowRenderer* r = rendererOf(list->rootAsView() ? list->rootAsView() : static_cast<CView*>(list));
        ASSERT_NE(r, nullptr);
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
            out.push_back(str(v->wrapper()->paragraph(i).sourceText));
        return out;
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

    // The id of the parameter the host shows with that title.
    static Vst::ParamID paramId(HarnessEditor* e, const char* title)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != kResultOk)
                continue;
            std::string name;
            for (int c = 0; c < 128 && info.title[c]; ++c)
                name += char(info.title[c]);
            if (name == title)
                return info.id;
        }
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
    // Moves a parameter as a host's automation would, and waits until the editor's tree has it.
    void setHost(HarnessEditor* e, const char* title, double normalized)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        ASSERT_EQ(controller->setParamNormalized(paramId(e, title), normalized), kResultOk);
        runFor(200);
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
    EXPECT_EQ(str(message->getAttrString("title")), "Bank file load");
    EXPECT_EQ(str(message->getAttrString("title-message")), "Unsupported file or file read error.");
    EXPECT_TRUE(matchesGolden(captureRoot(message), ZEK_EDITOR_GOLDENS, "preset-message-100"));
    click(view(message, ".close"));
    EXPECT_TRUE(runUntil([&] { return newestPopup(manager) == nullptr; }));

    // The colour presets, for the registry its opener names.
    ASSERT_EQ(firstLine(mainRoot(e)->setAttrFromText(CString("param-registry"),
                                                     CString("plugin.param-registry-uicolor"), true)),
              "");
    CView* colours = openWindow(mainRoot(e), {{"popup-tag", "ui:presets"}, {"window-alignment", "bottom"}});
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(list(colours, "banks"), nullptr);
    EXPECT_EQ(str(colours->getAttrString("store-name")), "uicolor-presets-user");
    EXPECT_EQ(str(colours->getAttrString("param-registry")), "plugin.param-registry-uicolor");
    EXPECT_TRUE(matchesGolden(captureRoot(colours), ZEK_EDITOR_GOLDENS, "preset-colours-100"));

    // The windows' data names nothing that is missing (what they logged since the main window was shown).
    const std::string log = consoleLog().substr(logStart);
    for (const char* wrong : {"not found", "Unknown tag", "Invalid", "rror"})
        EXPECT_EQ(log.find(wrong), std::string::npos) << wrong << "\n" << log;
}

// A user bank and a preset taken from the plug-in's state through the buttons; the state moved on; the
// preset activated by its button: the values it was taken with return.
TEST_F(PresetsEditor, AUserPresetFromTheStateBringsItsValuesBack)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    setHost(e, "DelayL", 0.6);
    setHost(e, "SideMix", 0.3);
    const std::string delay = hostText(e, "DelayL");
    const std::string side = hostText(e, "SideMix");
    CPresetManager* manager = openManager(e);
    ASSERT_NE(manager, nullptr);
    CTextView* banks = list(manager, "banks");
    CTextView* presets = list(manager, "presets");

    click(view(manager, ".c.banks.buttons.add"));
    ASSERT_TRUE(runUntil([&] { return shown(banks).size() == 3; })) << consoleLog();
    EXPECT_EQ(shown(banks)[2], "Bank");
    EXPECT_EQ(banks->wrapper()->selectedParagraph(), 2);
    EXPECT_TRUE(shown(presets).empty());

    click(view(manager, ".c.presets.buttons.add"));
    ASSERT_TRUE(
        runUntil([&] { return manager->banks().count() == 1 && manager->banks()[0]->presets.count() == 1; }))
        << consoleLog();
    EXPECT_EQ(shown(presets).size(), 1u);

    setHost(e, "DelayL", 0.9);
    setHost(e, "SideMix", 0.8);
    ASSERT_NE(hostText(e, "DelayL"), delay);
    runFor(200);
    clickParagraph(presets, 0);
    EXPECT_EQ(presets->wrapper()->selectedParagraph(), 0);
    click(view(manager, ".c.presets.buttons.activate"));
    EXPECT_TRUE(runUntil([&] { return hostText(e, "DelayL") == delay; })) << hostText(e, "DelayL");
    EXPECT_EQ(hostText(e, "SideMix"), side);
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
    ASSERT_TRUE(
        runUntil([&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; }, 5000))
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
    ASSERT_TRUE(runUntil([&] { return other->banks().count() == count + 1; }, 5000))
        << fakeLog() << consoleLog();
    EXPECT_NE(fakeLog().find("call zenity"), std::string::npos);
    // Loaded below the selected bank, with the saved preset's name and entries.
    const int selected = list(other, "banks")->wrapper()->selectedParagraph() - 2;
    ASSERT_GE(selected, 0);
    const CAudioPresetBank* saved = manager->banks()[banksBefore];
    const CAudioPresetBank* loaded = other->banks()[selected];
    EXPECT_EQ(str(loaded->name), str(saved->name));
    ASSERT_EQ(loaded->presets.count(), 1);
    EXPECT_EQ(str(loaded->presets[0]->name), str(saved->presets[0]->name));

    CTextView* presets = list(other, "presets");
    ASSERT_EQ(shown(presets).size(), 1u);
    clickParagraph(presets, 0);
    click(view(other, ".c.presets.buttons.activate"));
    EXPECT_TRUE(runUntil([&] { return hostText(second, "OGain") == gain; })) << hostText(second, "OGain");
    std::filesystem::remove(path);
}

// The quick presets button with its dynamic list as the main window holds it: the main window's own where it
// has one, else one made here with the button's popup and result commands.
CView* quickPresetsButton(HarnessEditor* e)
{
    if (CObject* real = findNamed(e->uiRoot(), "button-popup-presets-quick"))
        return dynamic_cast<CView*>(real);
    CObject* root = e->uiRoot()->findObject(CString("ui.main-window"));
    auto* button = dynamic_cast<CView*>(build(
        root, "ui:button-base", "button-popup-presets-quick",
        {{"placement", "overlay"},
         {"alignment-h", "left"},
         {"alignment-v", "top"},
         {"outer-border", "L400 T180"},
         {"width", "60"},
         {"height", "22"},
         {"image-set", "shared::is.button"},
         {"has-borders", "true"},
         {"has-center", "true"}},
        [](CObject* b)
        {
            build(b, "ui:dynlist-presets", "dynlist-presets",
                  {{"interface-client", "ui.interface-client"},
                   {"param-registry", "plugin.param-registry"},
                   {"store-name", "shared-banks"},
                   {"is-show-banks", "true"},
                   {"is-mid-side", "true"},
                   {"is-sidechain", "true"}});
            build(b, "ui:view-command", "open",
                  {{"on-event", "mouse-press"}, {"run-event", "popup-toggle"}, {"run-event-target", "."}},
                  [](CObject* c)
                  {
                      const Args params = {
                          {"popup-tag", "ui:window-app-popup-list"},
                          {"popup-text-source", str(c->parent()->getFullName()) + ".dynlist-presets"},
                          {"popup-dynamic-list-parent-id", "-1"},
                          {"popup-dynamic-list-parent-item", "0"},
                          {"popup-max-item-count", "16"},
                          {"window-alignment", "bottom"}};
                      for (const auto& [k, v] : params)
                          build(c, "ui:param-data", k, {{"attr", k}, {"value", v}});
                  });
            build(b, "ui:view-command", "activate",
                  {{"on-event", "popup-result"},
                   {"run-event", "activate-preset"},
                   {"run-event-target", ".dynlist-presets"},
                   {"run-event-forward-params", "list-id index"}});
        }));
    EXPECT_EQ(firstLine(dynamic_cast<CView*>(root)->updateViewArea()), "");
    return button;
}

// The quick popup: its bank list, the Factory ROM's sub-list, and "Hilbert Transformer" picked from it
// activates that program (both phases at 90 degrees).
TEST_F(PresetsEditor, TheQuickPopupActivatesAFactoryProgram)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_EQ(hostText(e, "PhaseL"), "0.0");
    CView* button = quickPresetsButton(e);
    ASSERT_NE(button, nullptr);
    runFor(200);
    click(button);
    CView* banks = waitForPopup(button, nullptr);
    ASSERT_NE(banks, nullptr);
    CTextView* bankList = dynamic_cast<CTextView*>(banks->findObject(CString(".list")));
    ASSERT_NE(bankList, nullptr);
    ASSERT_GE(shown(bankList).size(), 2u);
    EXPECT_EQ(shown(bankList)[1], "Factory ROM");
    clickParagraph(bankList, 1);
    CView* programs = waitForPopup(bankList, nullptr);
    ASSERT_NE(programs, nullptr);
    CTextView* programList = dynamic_cast<CTextView*>(programs->findObject(CString(".list")));
    ASSERT_NE(programList, nullptr);
    EXPECT_EQ(shown(programList),
              (std::vector<std::string>{"Default", "Headphone Monitoring", "Hilbert Transformer"}));
    clickParagraph(programList, 2);
    EXPECT_TRUE(runUntil([&] { return hostText(e, "PhaseL") == "90.0" && hostText(e, "PhaseR") == "90.0"; }))
        << hostText(e, "PhaseL") << " " << hostText(e, "PhaseR") << consoleLog();
    // The popups close with the choice.
    EXPECT_TRUE(runUntil([&] { return newestPopup(button) == nullptr; }));
}

} // namespace
} // namespace zek::test
