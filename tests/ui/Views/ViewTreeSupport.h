// The view class's trees on the windows room's stand-ins (CWindowFakes.h), for the tests of the rooms that
// link no window: an event bridge on the test's main loop at "ui", the stand-in shared data at
// "ui.window-shared-data" (its frame time is the test's clock) and the data set ZEK_VIEWS_DATA loaded into
// "ui" (a window closer, the image set "ui.is" and a palette of plain tones), settings stores in a scratch
// folder, helpers that build views of any class through their three phases and root views, each with a
// stand-in window "window-renderer" that notes the events views run on it. Nothing is painted here: the trees
// painted by the real paint pass are the windows room's rig (ViewClassTestSupport.h). Also the pieces both
// rigs share: the window closer "test:closer", the probe "test:probe", the painting view "test:paint-view"
// with the image set of ViewsPaintSupport.h, the scratch settings and the pictures of bitmaps.
#pragma once

#include "CAppData.h"
#include "CColor.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CLinearBitmap.h"
#include "CResourceReader.h"
#include "CView.h"
#include "CWindowFakes.h"
#include "ServicesTestSupport.h"
#include "SettingsStoresEnvironment.h"
#include "TestImage.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"
#include "ViewsPaintSupport.h"
#include "ViewsTestSupport.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace zek::test
{

// Answers of window closers: "<event> <queue-id> <window>".
class CTestCloser : public CObject
{
public:
    static CObject* create() noexcept { return new CTestCloser(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("confirm-close-window", &eventArgsThunk<CTestCloser, &CTestCloser::onConfirm>);
        info->addEventWithArgs("deny-close-window", &eventArgsThunk<CTestCloser, &CTestCloser::onDeny>);
    }
    CErrorRecord* onConfirm(CEventArgs* args) noexcept { return note("confirm", args); }
    CErrorRecord* onDeny(CEventArgs* args) noexcept { return note("deny", args); }
    std::vector<std::string> answers;

private:
    CErrorRecord* note(const char* what, CEventArgs* args)
    {
        int32_t id = -1;
        CAttrValue* q = args->findChars("queue-id");
        if (q)
            q->readInt(id);
        CAttrValue* w = args->findChars("window");
        const CString* window = w ? w->readString() : nullptr;
        answers.push_back(std::string(what) + " " + std::to_string(id) + " " +
                          (window ? text(*window) : "-"));
        return nullptr;
    }
};

// Records the senders of the events it listens to (listenTo).
class CTestProbe : public CObject
{
public:
    static CObject* create() noexcept { return new CTestProbe(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEventWithArgs("heard", &eventArgsThunk<CTestProbe, &CTestProbe::onHeard>);
    }
    void listenTo(const char* sender, const char* event)
    {
        listenObject(CString(sender), CString(event), CString("heard"));
    }
    CErrorRecord* onHeard(CEventArgs* args) noexcept
    {
        CAttrValue* s = args ? args->findChars("sender") : nullptr;
        const CString* sender = s ? s->readString() : nullptr;
        heard.push_back(sender ? text(*sender) : "?");
        return nullptr;
    }
    std::vector<std::string> heard;
};

inline const CCreatorEntry kViewClassTestCreators[] = {
    {"test:closer", &CTestCloser::create, &CTestCloser::initClassInfo},
    {"test:probe", &CTestProbe::create, &CTestProbe::initClassInfo},
    {"test:paint-view", &CTestPaintView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Settings stores in a scratch folder for the whole run (the palette keeps its cache there).
class ViewsEnvironment : public CSettingsStoresEnvironment
{
public:
    ViewsEnvironment() : CSettingsStoresEnvironment("ui-views") {}
};

using Build = std::function<void(CObject*)>;

// The classes of the views' data set and of views of every room below the windows, registered once.
inline void registerViewTreeCreators()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       freeError(registerUIListsCreators());
                       freeError(registerUIStylesCreators());
                       freeError(registerUIResourcesCreators());
                       freeError(registerUIViewsCreators());
                       freeError(creators::registerTable(kViewClassTestCreators));
                       freeError(creators::registerTable(kWindowFakeCreators));
                       registerViewsImageSet();
                       CResourceReader::setFileFallback(true);
                   });
}

#ifdef ZEK_VIEWS_DATA
// Loads the views' data set into "ui"; without a stored palette value the colours are computed from their own
// attributes.
inline void loadViewsData(CObject* ui)
{
    ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
    auto* palette = static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    for (int32_t i = 0; i < palette->childCount(); ++i)
        if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
        {
            ASSERT_EQ(errText(colour->update()), "");
        }
}

// How the view trees' fixtures build their views.
struct ViewBuilder
{
    // A view of that tag built through its three phases: attributes first (as the data set gives them),
    // children made by build between postInit and initChilds; error receives the first failing phase's
    // text (else a failure is expected not to happen).
    static CView* make(CObject* parent, const char* name, Attrs attrs = {}, const char* tag = "ui:view",
                       const Build& build = {}, std::string* error = nullptr)
    {
        return dynamic_cast<CView*>(object(parent, name, attrs, tag, build, error));
    }
    static CObject* object(CObject* parent, const char* name, Attrs attrs, const char* tag,
                           const Build& build = {}, std::string* error = nullptr)
    {
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent, tag, name, attrs, child, {.beforeChildren = build});
        if (error)
        {
            *error = firstLine(err);
            err = nullptr;
        }
        else
            EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return child;
    }
};

class ViewTreeFixture : public ServicesFixture, protected ViewBuilder
{
protected:
    void SetUp() override
    {
        registerViewTreeCreators();
        ServicesFixture::SetUp();
        ui = add(root, "ui", "ui:ui-event-bridge");
        windowData = static_cast<CWindowDataFake*>(add(ui, "window-shared-data", "test:fake-window-data"));
        loadViewsData(ui);
        journal().clear();
        console.clear();
    }

    // Runs an event on an object with arguments; the error's first line without its id, or "".
    static std::string run(CObject* o, const char* event, Attrs args = {})
    {
        CEventArgs a;
        for (const auto& [name, value] : args)
            a.findOrInsertChars(name)->setFromText(CString(value));
        return firstLine(o->runEvent(CString(event), &a));
    }

    // A root view of width x height pixels under "ui" with its stand-in window "window-renderer" (made before
    // the view's own children, where a data set puts the real one), which becomes the fixture's window.
    CView* makeRoot(const char* name, int width, int height, Attrs attrs = {}, const char* tag = "ui:view",
                    const Build& build = {})
    {
        const std::string w = std::to_string(width), h = std::to_string(height);
        const std::string path = "ui." + std::string(name) + ".window-renderer";
        std::vector<std::pair<const char*, const char*>> all{
            {"is-root-view", "true"}, {"width", w.c_str()}, {"height", h.c_str()}, {"window", path.c_str()}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* made = nullptr;
        CErrorRecord* err = buildChild(ui, tag, name, all, made,
                                       {.beforeChildren = [&](CObject* r)
                                        {
                                            window = static_cast<CWindowFake*>(
                                                object(r, "window-renderer", {}, "test:fake-window"));
                                            if (build)
                                                build(r);
                                        }});
        EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return dynamic_cast<CView*>(made);
    }
    // A view command of the view (as a data set's "ui:view-command" child).
    CObject* command(CObject* view, const char* name, Attrs attrs, const Build& build = {})
    {
        return object(view, name, attrs, "ui:view-command", build);
    }
    // A view state of the view (as a data set's "ui:view-state" child).
    CObject* viewState(CObject* view, const char* name, Attrs attrs, std::string* error = nullptr)
    {
        return object(view, name, attrs, "ui:view-state", {}, error);
    }
    CSectorMapFake& mapOf(CView* view) { return *static_cast<CSectorMapFake*>(view->sectorMap()); }
    CDynamicPalette* palette()
    {
        return static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
    }
    CColor* paletteColor(const char* name) { return palette()->findColor(CString(name), 0.0); }
    CObject* ui = nullptr;
    CWindowDataFake* windowData = nullptr;
    CWindowFake* window = nullptr;
};
#endif

// The window's pixels as an RGB picture.
inline TestImage pictureOf(const CLinearBitmap& bitmap)
{
    TestImage image(bitmap.width(), bitmap.height());
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
        {
            const uint32_t p = bitmap.row(y)[x];
            uint8_t* o = image.at(x, y);
            o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
        }
    return image;
}

} // namespace zek::test
