// The rig of the view class's tests: the scripted views' fixture (an event bridge on the test's main loop at
// "ui", the fake shared data and the fake window "ui.window") with the data set ZEK_VIEWS_DATA loaded into
// "ui" (a window closer, the image set "ui.is" and a palette of plain tones), settings stores in a scratch
// folder, helpers that build views of any class through their three phases, and "test:paint-view", a view
// that paints its region 1 in slot 0's colour and one prepared image of its set.
//
// The image set "test/views.is" (embedded for the run): image 0 an 8 x 8 ring mask of slot 2, image 1 a
// 6 x 6 two-channel gradient of slot 1, image 2 a 4 x 4 square mask of slot 2; ranges "Hover" (from 1)
// and "Square" (from 2). Every layer is made at scale 1.
#pragma once

#include "CAppData.h"
#include "CColor.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CEmbeddedResources.h"
#include "CFakePaintPass.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CResourceReader.h"
#include "CView.h"
#include "CWriteSeqBuffer.h"
#include "ScriptTestSupport.h"
#include "TestImage.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"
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
// calls the fake window had recorded at that moment.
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

// Paints region 1 (the sector's clip) in slot 0's colour, then image "test-image" (-1: none; with
// "test-use-range" from the look's range) at region 0's corner plus ("test-x", "test-y"), tiled across the
// sector with "test-tile-h", within region "test-region" (default 0).
class CTestPaintView : public CView
{
public:
    static CObject* create() noexcept { return new CTestPaintView(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        const CString image = getAttrString("test-image");
        m_imageIndex = image.isEmpty() ? -1 : image.toInt(-1);
        m_useRange = getAttrBool("test-use-range");
        m_tileH = getAttrBool("test-tile-h");
        m_dx = getAttrInt("test-x");
        m_dy = getAttrInt("test-y");
        m_regionIndex = getAttrInt("test-region");
        return nullptr;
    }
    bool preparePaint() noexcept override
    {
        if (m_imageIndex >= 0)
            prepareImageSetImage(m_image, m_imageIndex, m_useRange, 0, nullptr, 1.0);
        return true;
    }
    void paint(CSector& sector) noexcept override
    {
        fillRegion(sector, 1, slotColor(sector, 0), 255);
        if (m_imageIndex >= 0)
            drawPreparedImage(sector, m_image, {region(0)->own.x + m_dx, region(0)->own.y + m_dy},
                              m_regionIndex, m_tileH, false);
    }
    CPreparedImage& prepared() { return m_image; }

private:
    CPreparedImage m_image;
    int32_t m_imageIndex = -1;
    bool m_useRange = false;
    bool m_tileH = false;
    int32_t m_dx = 0;
    int32_t m_dy = 0;
    int32_t m_regionIndex = 0;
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

inline CImage* imageOf(int32_t slot, int32_t width, int32_t height, int32_t channels,
                       const std::vector<uint8_t>& pixels)
{
    auto* layer = new CImageLayer();
    EXPECT_EQ(errText(layer->setup(slot, width, height, 0, 0, 0, 0, 0, channels, 100, nullptr, 0, 1.0, 0.0)),
              "");
    EXPECT_EQ(errText(layer->copyRawPixels(pixels.data())), "");
    auto* image = new CImage();
    EXPECT_TRUE(image->addLayer(layer));
    return image;
}

inline void registerViewsImageSet()
{
    CImageSet set;
    std::vector<uint8_t> ring(64, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const int dx = 2 * x - 7, dy = 2 * y - 7, d = dx * dx + dy * dy;
            ring[size_t(y * 8 + x)] = d <= 49 && d >= 17 ? 255 : 0;
        }
    EXPECT_TRUE(set.setImage(0, imageOf(2, 8, 8, 1, ring)));
    std::vector<uint8_t> gradient;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            gradient.insert(gradient.end(), {uint8_t(40 * x + 55), uint8_t(y < 3 ? 255 : 128)});
    EXPECT_TRUE(set.setImage(1, imageOf(1, 6, 6, 2, gradient)));
    EXPECT_TRUE(set.setImage(2, imageOf(2, 4, 4, 1, std::vector<uint8_t>(16, 255))));
    EXPECT_TRUE(set.setRange(CString("Hover"), 1, 1));
    EXPECT_TRUE(set.setRange(CString("Square"), 2, 2));
    CWriteSeqBuffer out;
    EXPECT_EQ(errText(set.write(out)), "");
    CBuffer<uint8_t> bytes;
    EXPECT_EQ(errText(out.detachData(bytes)), "");
    static std::vector<uint8_t> blob;
    blob.resize(4 + size_t(bytes.capacity()));
    const auto n = uint32_t(bytes.capacity());
    for (int i = 0; i < 4; ++i)
        blob[size_t(i)] = uint8_t(n >> (8 * i));
    std::copy(bytes.data(), bytes.data() + n, blob.begin() + 4);
    static const CEmbeddedResourceEntry table[] = {{blob.data(), "test/views.is"}, {nullptr, nullptr}};
    EXPECT_TRUE(registerEmbeddedResources(table));
}

using Build = std::function<void(CObject*)>;

class ViewClassFixture : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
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
        CErrorRecord* err = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(errText(err), "");
        freeError(err);
        for (const auto& [attr, value] : attrs)
            freeError(child->setAttrFromText(CString(attr), CString(value), false));
        err = child->init();
        if (!err)
            err = child->postInit();
        if (!err && build)
            build(child);
        if (!err)
            err = child->initChilds();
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
    // A root view of the fake window, width x height pixels.
    CView* makeRoot(const char* name, int width, int height, Attrs attrs = {}, const char* tag = "ui:view",
                    const Build& build = {})
    {
        const std::string w = std::to_string(width), h = std::to_string(height);
        std::vector<std::pair<const char*, const char*>> all{
            {"is-root-view", "true"}, {"window", "ui.window"}, {"width", w.c_str()}, {"height", h.c_str()}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = nullptr;
        freeError(ui->addChild(child, CString(tag), CString(name), false));
        for (const auto& [attr, value] : all)
            freeError(child->setAttrFromText(CString(attr), CString(value), false));
        EXPECT_EQ(errText(child->init()), "");
        EXPECT_EQ(errText(child->postInit()), "");
        if (build)
            build(child);
        EXPECT_EQ(errText(child->initChilds()), "");
        return dynamic_cast<CView*>(child);
    }
    CSectorMap& mapOf(CView* view) { return *static_cast<CSectorMap*>(view->sectorMap()); }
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
