// Runs random scripts on an editable read-out: keys of the whole key table with and without Shift and
// Control, characters (some outside its accepted set), clicks, double clicks and drags, focus with and
// without Tab, blur, blink ticks, new titles and new element widths. After every step the caret and both
// selection ends lie in -1..length, the text holds only accepted characters in 1..0xDFFF and no more than
// its maximum length, the undo index lies inside its history, and every character has its position.
//
// Input: 4 bytes of settings (accepted characters on or off, maximum length, alignment, select-all), then
// steps of two bytes (what, argument). No display: the clipboard reads as empty and keeps nothing; the window
// and its shared data are the tests' stand-ins of the windows room, which paint nothing.
#include "CAttrMap.h"
#include "CBarePalette.h"
#include "CConsole.h"
#include "CDynamicPalette.h"
#include "CErrorRecord.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CObjectEnv.h"
#include "CReadOutAlt.h"
#include "CWindowFakes.h"
#include "DataSetResource.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"
#include "UIControlsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zek;

namespace
{

class CSilentConsole : public CConsole
{
public:
    void clear() override {}
    void print(const char*) override {}
};

const CCreatorEntry kCreators[] = {
    {"fuzz:palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CImage* mask(int32_t width, int32_t height, double scale, double advance)
{
    auto* layer = new CImageLayer();
    std::vector<uint8_t> pixels(size_t(width * height) + 1, 200);
    freeError(layer->setup(0, width, height, 0, -height, 0, 0, 0, 1, 255, nullptr, 0, scale, advance));
    freeError(layer->copyRawPixels(pixels.data()));
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, std::string>> attrs)
{
    CObject* child = nullptr;
    CErrorRecord* err = test::buildChild(parent, tag, name, attrs, child);
    if (err)
    {
        std::fprintf(stderr, "set-up failed: %s\n", test::allLines(err).c_str());
        std::abort();
    }
    return child;
}

// The shared tree with the font "shared::font" (codes 32 to 126 but 'x' to 'z', 7 pixels wide at 1.0,
// scaled by 1.5), the user-interface tree and its root view "ui.root".
CObject* rootView()
{
    static CObject* root = []
    {
        unsetenv("DISPLAY");
        static CSilentConsole console;
        CConsole::registerConsole(&console);
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(registerUIResourcesCreators());
        freeError(registerUIStylesCreators());
        freeError(registerUIViewsCreators());
        freeError(registerUIControlsCreators());
        freeError(creators::registerTable(kCreators));
        freeError(creators::registerTable(test::kWindowFakeCreators));
        CFont f;
        for (int32_t c = 32; c < 127; ++c)
            if (c < 'x' || c > 'z')
                f.setImage(c, mask(5, 8, 1.5, 7.0));
        f.setMetrics({9.0, 3.0, 0.0, 12.0});
        freeError(test::registerDataSetResource(f, "fuzz/readout.fnt"));
        CObject* shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        CObject* fontObject = nullptr;
        freeError(shared->addChild(fontObject, CString("font"), CString("font"), false));
        CObject* regular = nullptr;
        freeError(fontObject->addChild(regular, CString("core:object"), CString("regular"), false));
        freeError(regular->setAttrFromText(CString("is-font-style"), CString("true"), true));
        freeError(regular->setAttrFromText(CString("file"), CString("fuzz/readout.fnt"), true));
        freeError(fontObject->initChilds());
        CObject* tree = CObject::create();
        tree->initRoot(new CObjectEnv());
        CObject* ui = build(tree, "core:object", "ui", {});
        build(ui, "test:fake-window-data", "window-shared-data", {});
        build(ui, "fuzz:palette", "palette", {});
        build(ui, "test:fake-window", "window", {});
        return build(ui, "ui:view", "root",
                     {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "400"}, {"height", "30"}});
    }();
    return root;
}

// The stand-ins note what the read-out asks of them: each input starts with no notes.
void forgetNotes(CObject* root)
{
    if (auto* window = dynamic_cast<test::CWindowFake*>(root->findObject(CString("ui.window"))))
        window->calls.clear();
    if (auto* data = dynamic_cast<test::CWindowDataFake*>(root->findObject(CString("ui.window-shared-data"))))
        data->calls.clear();
    if (auto* map = dynamic_cast<test::CSectorMapFake*>(static_cast<CView*>(root)->sectorMap()))
        map->calls.clear();
}

const int32_t kKeys[] = {CReadOutAlt::kKeyEscape,
                         CReadOutAlt::kKeyDelete,
                         CReadOutAlt::kKeyBackspace,
                         CReadOutAlt::kKeyTab,
                         CReadOutAlt::kKeyReturn,
                         CReadOutAlt::kKeyHome,
                         CReadOutAlt::kKeyEnd,
                         CReadOutAlt::kKeyPageUp,
                         CReadOutAlt::kKeyPageDown,
                         CReadOutAlt::kKeyLeft,
                         CReadOutAlt::kKeyRight,
                         CReadOutAlt::kKeyUp,
                         CReadOutAlt::kKeyDown,
                         CReadOutAlt::kKeySelectAll,
                         CReadOutAlt::kKeyCut,
                         CReadOutAlt::kKeyCopy,
                         CReadOutAlt::kKeyPaste,
                         CReadOutAlt::kKeyUndo,
                         CReadOutAlt::kKeyRedo,
                         0xE002,
                         0xF000};

void run(CObject* r, const char* event, CEventArgs* args)
{
    freeError(args ? r->runEvent(CString(event), args) : r->runEventNoArgs(CString(event)));
}

void check(const CReadOutAlt* r, const std::string& accept, int32_t maxLength)
{
    const CString& text = r->editText();
    const int32_t n = text.length();
    bool ok = r->caret() >= -1 && r->caret() <= n && r->selStart() >= -1 && r->selStart() <= n &&
              r->selEnd() >= -1 && r->selEnd() <= n && (maxLength < 1 || n <= maxLength) &&
              r->glyphX().count() == n + 1 && r->history().index >= -1 &&
              r->history().index < r->history().count() && r->history().texts.count() == r->history().count();
    for (int32_t i = 0; i < n && ok; ++i)
    {
        const char32 c = text.charAt(i);
        ok = c >= 1 && c <= 0xDFFF && (accept.empty() || accept.find(char(c)) != std::string::npos);
    }
    if (!ok)
    {
        std::fprintf(stderr, "caret %d sel %d %d length %d max %d glyphs %d history %d/%d/%d\n", r->caret(),
                     r->selStart(), r->selEnd(), n, maxLength, r->glyphX().count(), r->history().index,
                     r->history().count(), r->history().texts.count());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    CObject* root = rootView();
    forgetNotes(root);
    const std::string accept = data[0] & 1 ? "0123456789.- abc" : "";
    const int32_t maxLength = data[1] % 24;
    const char* const aligns[] = {"left", "center", "right"};
    CObject* made = build(root, "ui:readout-alt", "r",
                          {{"font-name", "shared::font"},
                           {"width", std::to_string(40 + data[2] % 120)},
                           {"height", "20"},
                           {"accept-chars", accept},
                           {"max-paragraph-length", std::to_string(maxLength)},
                           {"word-break-chars", " ."},
                           {"text-alignment", aligns[(data[2] >> 6) % 3]},
                           {"is-select-all-on-focus", data[3] & 1 ? "true" : "false"},
                           {"title", "ab 12.5"}});
    auto* r = dynamic_cast<CReadOutAlt*>(made);
    if (!r)
        std::abort();
    freeError(static_cast<CView*>(root)->updateViewArea());
    check(r, accept, maxLength);
    for (size_t i = 4; i + 1 < size; i += 2)
    {
        const uint8_t what = data[i];
        const uint8_t arg = data[i + 1];
        CEventArgs args;
        switch (what % 10)
        {
            case 0:
            case 1:
            case 2: // a character, some of them outside the font or the accepted set
                args.findOrInsertChars("keycode")->setInt(what % 10 == 2 ? 0x100 + arg : 32 + arg % 96);
                run(r, "key-press", &args);
                break;
            case 3: // a key of the table, with Control and Shift from the argument's top bits
                args.findOrInsertChars("keycode")->setInt(kKeys[arg % (sizeof kKeys / sizeof kKeys[0])]);
                args.findOrInsertChars("is-ctrl")->setInt(arg >> 7);
                args.findOrInsertChars("is-shift")->setInt((arg >> 6) & 1);
                run(r, "key-press", &args);
                break;
            case 4:
                args.findOrInsertChars("x")->setDouble(double(arg) - 20.0);
                args.findOrInsertChars("is-double-click")->setInt(arg % 7 == 0);
                run(r, "mouse-press", &args);
                break;
            case 5:
                args.findOrInsertChars("x")->setDouble(double(arg) - 20.0);
                run(r, "mouse-move", &args);
                run(r, arg & 1 ? "mouse-release" : "cursor-timer", nullptr);
                break;
            case 6:
                args.findOrInsertChars("is-tab")->setInt(arg & 1);
                run(r, "focus", &args);
                break;
            case 7:
                run(r, "blur", nullptr);
                break;
            case 8:
            {
                std::string title;
                for (int k = 0; k < arg % 40; ++k)
                    title.push_back(char(33 + (arg * 7 + k * 13) % 90));
                freeError(r->setAttrFromLiteralText(CString("title"), CString(title.c_str()), true));
                break;
            }
            default:
                freeError(
                    r->setAttrFromText(CString("width"), CString(std::to_string(arg % 200).c_str()), true));
                freeError(static_cast<CView*>(root)->updateViewArea());
                break;
        }
        check(r, accept, maxLength);
    }
    r->release();
    return 0;
}
