// The editable read-out's editing tests on the view class's trees over the window's stand-ins
// (ViewTreeSupport.h) with the text room's fixture font (every glyph 10 pixels wide at 100 %): a window
// stand-in that records the key focus it is asked to move ("change-key-focus", "focus-lost"), a read-out that
// records the popups it toggles (the view class opens none yet), an object that records "close-window",
// run-time templates built in code, and the argument maps of the window's events.
#pragma once

#include "CAttrMap.h"
#include "CReadOutAlt.h"
#include "CTemplateRecord.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "ViewTreeSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{

// One journal of the windows and popups of a test, in call order.
inline std::vector<std::string>& popupJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

// A window (or popup) stand-in. Records "change-key-focus <key-focus-view>[ tab]", "focus-lost",
// "close-window <own name>" (also in the popup journal) and, through its handler "heard", the
// "editbox-text-changed" events it listens to as "editbox-text-changed <text> <paragraph-index>
// <is-cancelled>".
class CKeyWindow : public CObject
{
public:
    static CObject* create() noexcept { return new CKeyWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("change-key-focus",
                               &eventArgsThunk<CKeyWindow, &CKeyWindow::onChangeKeyFocus>);
        info->addEvent("focus-lost", &eventThunk<CKeyWindow, &CKeyWindow::onFocusLost>);
        info->addEvent("close-window", &eventThunk<CKeyWindow, &CKeyWindow::onCloseWindow>);
        info->addEventWithArgs("heard", &eventArgsThunk<CKeyWindow, &CKeyWindow::onHeard>);
        // What every root view tells its window.
        info->addEvent("content-ready", &eventThunk<CKeyWindow, &CKeyWindow::onIgnored>);
        info->addEvent("update-window-bounds", &eventThunk<CKeyWindow, &CKeyWindow::onIgnored>);
    }
    CErrorRecord* onIgnored() noexcept { return nullptr; }
    CErrorRecord* onHeard(CEventArgs* args) noexcept
    {
        CAttrValue* t = args->findChars("text");
        const CString* text = t ? t->readString() : nullptr;
        int32_t index = -1;
        bool cancelled = true;
        if (CAttrValue* i = args->findChars("paragraph-index"))
            i->readInt(index);
        if (CAttrValue* c = args->findChars("is-cancelled"))
            c->readBool(cancelled);
        calls.push_back("editbox-text-changed " + (text ? test::text(*text) : "-") + " " +
                        std::to_string(index) + " " + (cancelled ? "1" : "0"));
        return nullptr;
    }
    CErrorRecord* onChangeKeyFocus(CEventArgs* args) noexcept
    {
        CAttrValue* v = args->findChars("key-focus-view");
        const CString* view = v ? v->readString() : nullptr;
        bool tab = false;
        if (CAttrValue* t = args->findChars("is-tab"))
            t->readBool(tab);
        calls.push_back("change-key-focus " + (view ? test::text(*view) : "-") + (tab ? " tab" : ""));
        return nullptr;
    }
    CErrorRecord* onFocusLost() noexcept
    {
        calls.push_back("focus-lost");
        return nullptr;
    }
    CErrorRecord* onCloseWindow() noexcept
    {
        calls.push_back("close-window " + test::text(getFullName()));
        popupJournal().push_back(calls.back());
        return nullptr;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

// A read-out whose popups are recorded, not opened: "popup-toggle <popup-tag> <is-popup-toggle-always-create>
// <window-alignment>" (or "popup-toggle" without arguments); an opened popup tells the view it exists as its
// own popup "ui.popup-<n>".
class CRecordingReadOut : public CReadOutAlt
{
public:
    static CObject* create() noexcept { return new CRecordingReadOut(); }
    CErrorRecord* onPopupToggle(CEventArgs* args) noexcept override
    {
        CAttrValue* tag = args ? args->findChars("popup-tag") : nullptr;
        if (!tag)
        {
            popups.push_back("popup-toggle");
            popupJournal().push_back(popups.back());
            return nullptr;
        }
        bool always = false;
        if (CAttrValue* a = args->findChars("is-popup-toggle-always-create"))
            a->readBool(always);
        CAttrValue* align = args->findChars("window-alignment");
        const CString* tagText = tag->readString();
        const CString* alignText = align ? align->readString() : nullptr;
        popups.push_back("popup-toggle " + (tagText ? test::text(*tagText) : "-") +
                         (always ? " always " : " ") + (alignText ? test::text(*alignText) : "-"));
        popupJournal().push_back(popups.back());
        // The opener made it at once: the view hears of its popup.
        CAttrMap created;
        created.findOrInsertChars("is-local-popup")->setInt(1);
        created.findOrInsertChars("window")->setString(
            CString(("ui.popup-" + std::to_string(popups.size())).c_str()));
        return runEvent(CString("popup-created"), &created);
    }
    std::vector<std::string> popups;
};

// A run-time template built in code: its class tag and attributes.
class CControlsTemplate : public CTemplateRecord
{
public:
    CControlsTemplate(const char* tag, std::vector<std::pair<std::string, std::string>> attrs = {})
        : m_tag(tag), m_attrs(std::move(attrs))
    {
    }
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (auto& [name, value] : m_attrs)
            if (CErrorRecord* err =
                    target->setAttrFromText(CString(name.c_str()), CString(value.c_str()), false))
                return err;
        return nullptr;
    }
    CErrorRecord* createChildren(CObject*) noexcept override { return nullptr; }

private:
    CString m_tag;
    std::vector<std::pair<std::string, std::string>> m_attrs;
};

inline void enterControlsTemplate(CObject* holder, const char* name, CTemplateRecord* record)
{
    CObject* t = nullptr;
    freeError(buildChild(holder, "core:object", name, {}, t));
    t->setTemplateRecord(record);
    holder->enterTemplate(t);
}

inline const CCreatorEntry kReadOutTestCreators[] = {
    {"test:key-window", &CKeyWindow::create, &CKeyWindow::initClassInfo},
    {"test:readout-alt", &CRecordingReadOut::create, &CReadOutAlt::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// A key as the window delivers it.
inline void keyArgs(CAttrMap& args, int32_t code, bool ctrl = false, bool shift = false)
{
    args.findOrInsertChars("keycode")->setInt(code);
    args.findOrInsertChars("is-ctrl")->setInt(ctrl ? 1 : 0);
    args.findOrInsertChars("is-shift")->setInt(shift ? 1 : 0);
    args.findOrInsertChars("is-alt")->setInt(0);
}

// A mouse press or move at view x.
inline void mouseArgs(CAttrMap& args, double x, bool doubleClick = false)
{
    args.findOrInsertChars("x")->setDouble(x);
    args.findOrInsertChars("y")->setDouble(5.0);
    args.findOrInsertChars("button")->setInt(76);
    args.findOrInsertChars("is-double-click")->setInt(doubleClick ? 1 : 0);
}

inline void focusArgs(CAttrMap& args, bool tab)
{
    args.findOrInsertChars("is-tab")->setInt(tab ? 1 : 0);
}

class ReadOutAltEditFixture : public ViewTreeFixture
{
protected:
    void SetUp() override
    {
        ViewTreeFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIControlsCreators());
                           freeError(creators::registerTable(kReadOutTestCreators));
                       });
        popupJournal().clear();
        keys = static_cast<CKeyWindow*>(object(ui, "keys", {}, "test:key-window"));
        enterControlsTemplate(ui, "tab-list", new CControlsTemplate("ui:value-list-manual"));
        enterControlsTemplate(ui, "not-a-list", new CControlsTemplate("core:object"));
    }
    // A root view of width x height units at the scale, with its stand-in window; the views' window is the
    // stand-in "ui.keys".
    CView* rootView(double scale = 1.0, int width = 200, int height = 20)
    {
        root = makeRoot("root", width, height);
        EXPECT_EQ(set(root, "window", "ui.keys"), "");
        root->area()->setScales(scale, 1.0);
        return root;
    }
    // A read-out under parent (the root view when null) with the fixture font and those attributes.
    CRecordingReadOut* readOut(const char* name, Attrs attrs, CObject* parent = nullptr,
                               std::string* error = nullptr)
    {
        if (!root)
            rootView();
        std::vector<std::pair<const char*, const char*>> all{{"font-name", "shared::font.fixture"},
                                                             {"text-color", "Text"},
                                                             {"width", "100"},
                                                             {"height", "20"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent ? parent : root, "test:readout-alt", name, all, child);
        if (error)
        {
            *error = firstLine(err);
            err = nullptr;
        }
        else
            EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return dynamic_cast<CRecordingReadOut*>(child);
    }
    static void key(CReadOutAlt* r, int32_t code, bool ctrl = false, bool shift = false)
    {
        CAttrMap args;
        keyArgs(args, code, ctrl, shift);
        EXPECT_EQ(errText(r->runEvent(CString("key-press"), &args)), "");
    }
    static void type(CReadOutAlt* r, const char* text)
    {
        for (const char* p = text; *p; ++p)
            key(r, int32_t(uint8_t(*p)));
    }
    static void focus(CReadOutAlt* r, bool tab = false)
    {
        CAttrMap args;
        focusArgs(args, tab);
        EXPECT_EQ(errText(r->runEvent(CString("focus"), &args)), "");
    }
    static void blur(CReadOutAlt* r) { EXPECT_EQ(errText(r->runEventNoArgs(CString("blur"))), ""); }
    static void press(CReadOutAlt* r, double x, bool doubleClick = false)
    {
        CAttrMap args;
        mouseArgs(args, x, doubleClick);
        EXPECT_EQ(errText(r->runEvent(CString("mouse-press"), &args)), "");
    }
    static std::string text(const CReadOutAlt* r) { return test::text(r->editText()); }

    CKeyWindow* keys = nullptr;
    CView* root = nullptr;
};

} // namespace zek::test
