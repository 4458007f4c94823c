// The rig of the view class's tests: the scripted views' fixture (an event bridge on the test's main loop at
// "ui", the windows room's real shared data and renderers) with the data set ZEK_VIEWS_DATA loaded into "ui"
// (a window closer, the image set "ui.is" and a palette of plain tones), settings stores in a scratch folder,
// helpers that build views of any class through their three phases and root views with a real renderer each,
// painted by its real paint pass. The painting view "test:paint-view" and the image set come from
// ViewsPaintSupport.h.
#pragma once

#include "CAppData.h"
#include "CColor.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CEmbeddedResources.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CLinearBitmap.h"
#include "CResourceReader.h"
#include "CView.h"
#include "CWriteSeqBuffer.h"
#include "ScriptTestSupport.h"
#include "TestImage.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"
#include "ViewsPaintSupport.h"
#include "ViewsTestSupport.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace zek::test
{

// Answers of window closers: "<event> <queue-id> <window>".
class CTestCloser : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/Views/CTestCloser";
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
        answers.push_back(std::string(what) + " " + std::to_string(id) + " " + (window ? str(*window) : "-"));
        return nullptr;
    }
};

// Records the events it listens to ("listen": "sender:event" pairs, separated by blanks) with the number of
// calls the window had noted at that moment.
class CTestProbe : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/Views/CTestProbe";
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
        heard.push_back(sender ? str(*sender) : "?");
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
class ViewsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("ui-views-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        initAppDataStores();
    }
    void TearDown() override
    {
        shutdownAppDataStores();
        freeResourceMapNodes();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

using Build = std::function<void(CObject*)>;

class ViewClassFixture : public ScriptFixture
{
protected:
    void SetUp() override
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
                           registerViewsImageSet();
                           CResourceReader::setFileFallback(true);
                       });
        ScriptFixture::SetUp();
    }
    // The data set's palette, closer and image set, loaded before the windows are made.
    void addPalette() override
    {
        const CString data(ZEK_VIEWS_DATA);
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, data, true)), "");
        // Without a stored palette value the colours are computed from their own attributes.
        for (int32_t i = 0; i < palette()->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette()->childAt(i)))
            {
                ASSERT_EQ(errText(colour->update()), "");
            }
    }

    // Sets an attribute now (its setter runs); the error's first line without the message id, or "".
    static std::string set(CObject* o, const char* attr, const char* value)
    {
        return takeFirstLine(o->setAttrFromText(CString(attr), CString(value), true));
    }

    // A view of that tag built through its three phases: attributes first (as the data set gives them),
    // children made by build between postInit and initChilds; error receives the first failing phase's
    // text (else a failure is expected not to happen).
    CView* make(CObject* parent, const char* name, Attrs attrs = {}, const char* tag = "ui:view",
                const Build& build = {}, std::string* error = nullptr)
    {
        return dynamic_cast<CView*>(object(parent, name, attrs, tag, build, error));
    }
    CObject* object(CObject* parent, const char* name, Attrs attrs, const char* tag, const Build& build = {},
                    std::string* error = nullptr)
    {
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent, tag, name, attrs, child, {.beforeChildren = build});
        if (error)
        {
            *error = takeFirstLine(err);
            err = nullptr;
        }
        else
            EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return child;
    }
    // A root view of width x height pixels with its real renderer, which becomes the fixture's window.
    CView* makeRoot(const char* name, int width, int height, Attrs attrs = {}, const char* tag = "ui:view",
                    const Build& build = {})
    {
        window = openWindow(name, width, height, attrs, tag, build);
        return window ? window->rootView() : nullptr;
    }
    CNotingSectorMap& mapOf(CView* view) { return *static_cast<CNotingSectorMap*>(view->sectorMap()); }
    // One paint of the root view's window on that many processors; the error's first line, or "".
    std::string paintWindow(CView* root, int32_t processors = 1)
    {
        auto* w = dynamic_cast<CWindowRenderer*>(root->getWindow());
        if (!w)
            return "no window";
        w->setProcessorCount(processors);
        return paint(w);
    }
    // The root view's window as one bitmap: the visible part of every sector.
    static std::unique_ptr<CLinearBitmap> windowPixels(CView* root)
    {
        auto out = std::make_unique<CLinearBitmap>();
        auto* w = dynamic_cast<CWindowRenderer*>(root->getWindow());
        if (!w)
            return out;
        const CPixelRect& frame = w->sectorMap()->windowFrame().area();
        freeError(out->resize(frame.width, frame.height, true));
        for (const CSectorMapCell* s : w->sectorMap()->sectors())
            out->copyRectOffset(*s->bitmap, {s->windowX, s->windowY}, {0, 0, s->width, s->height});
        return out;
    }
    CDynamicPalette* palette()
    {
        return static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
    }
    CColor* paletteColor(const char* name) { return palette()->findColor(CString(name), 0.0); }
};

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
