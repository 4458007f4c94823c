// The drawn level meter's rig: the product's correlation meter (8 bands, range -1 .. 1, zero-based, raw
// data, 4-unit lamps) in a box beside its value ruler (left) and band ruler (below), under a window at a
// visual scale, with the zone colours "LevelMeterZone1" (green), "Zone2" (yellow), "Zone3" (red) and the peak
// and threshold colours in the palette; helpers paint the window headless and read its pixels.
#pragma once

#include "CDynamicColor.h"
#include "CImageLayerDrawSource.h"
#include "CLevelMeter.h"
#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "LevelMeterTestSupport.h"
#include "TestImage.h"

namespace zek::test
{

// The correlation meter's own attributes.
inline AttrList productMeterAttrs()
{
    // The caret paths name the two rulers that meterTree builds into the meter's own box. With the
    // red limit at -0.25 and the yellow one at 0.75, all three zone colours fall inside the range
    // -1 .. 1.
    return {{"is-vertical", "true"},
            {"is-zerobase", "true"},
            {"is-multiband-display", "true"},
            {"is-raw-data", "true"},
            {"is-inverted", "false"},
            {"lamp-size", "4"},
            {"zone-red", "-0.25"},
            {"zone-yellow", "0.75"},
            {"min-max", "ui.range"},
            {"ruler-scale", "^ruler-scale"},
            {"ruler-corr-freqs", "^ruler-corr-freqs"},
            {"ruler-channels", ""},
            {"ruler-label-size", "18.0"},
            {"is-update-ruler-scale", "true"},
            {"is-peak-shown", "false"},
            {"is-minimal", "false"},
            {"combo-mode", "avg"},
            {"combo-mode-peak", "max"},
            {"accept-single-band", "-1"},
            {"group-selector", "ui.groupsel"},
            {"color", "LevelMeter"}};
}

// A knob's view as the meter reaches it ("<target>.knob-base"): writes down each mouse operation with the
// level-meter arguments it got.
class CRecordingKnobView : public CView
{
public:
    static CObject* create() noexcept { return new CRecordingKnobView(); }
    // Enter and exit carry no event arguments, so their lines are the bare word.
    CErrorRecord* onMouseEnter() noexcept override { return note("enter", nullptr); }
    CErrorRecord* onMouseExit() noexcept override { return note("exit", nullptr); }
    CErrorRecord* onMouseMove(CEventArgs* a) noexcept override { return note("move", a); }
    CErrorRecord* onMousePress(CEventArgs* a) noexcept override { return note("press", a); }
    CErrorRecord* onMousePressR(CEventArgs* a) noexcept override { return note("press-r", a); }
    CErrorRecord* onMouseRelease(CEventArgs* a) noexcept override { return note("release", a); }
    CErrorRecord* onMouseReleaseR(CEventArgs* a) noexcept override { return note("release-r", a); }
    CErrorRecord* onMouseWheel(CEventArgs* a) noexcept override { return note("wheel", a); }
    CErrorRecord* onMouseXbuttonRelease(CEventArgs* a) noexcept override { return note("xbutton", a); }
    // Every handler ends here and reports success, so a recorded operation never stops the meter
    // that forwarded it. A press carrying only "is-from-level-meter" set to 1 becomes "press
    // is-from-level-meter=1".
    CErrorRecord* note(const char* what, CEventArgs* a)
    {
        std::string line = what;
        // The keys are tried in this fixed order and an absent key adds nothing, so expected
        // strings must list them in the same order.
        for (const char* key : {"is-from-level-meter", "is-level-meter-vertical", "is-level-meter-inverse"})
            if (CAttrValue* v = a ? a->findChars(key) : nullptr)
            {
                // Starts at zero, so a value that can't be read as an integer is written as "=0"
                // unless readInt stores something itself.
                int32_t n = 0;
                (void)v->readInt(n);
                line += std::string(" ") + key + "=" + std::to_string(n);
            }
        calls.push_back(line);
        return nullptr;
    }
    // Grows until the test empties it; nothing in this class clears it.
    std::vector<std::string> calls;
};

inline const CCreatorEntry kLevelMeterViewTestCreators[] = {
    {"test:knob-view", &CRecordingKnobView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class LevelMeterViewFixture : public LevelMeterFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: it provides the ui object, under which the palette is
        // looked up and the value list is built.
        LevelMeterFixture::SetUp();
        // SetUp runs for every test but the table is to be registered once per process. The base
        // fixture guards its own table with a separate flag.
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kLevelMeterViewTestCreators)); });
        CObject* palette = ui->findObject(CString("ui.palette"));
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(palette, nullptr);
        for (const auto& [name, tone] :
             std::vector<std::pair<const char*, const char*>>{{"LevelMeterZone1", "20c040"},
                                                              {"LevelMeterZone2", "e0d020"},
                                                              {"LevelMeterZone3", "e03020"},
                                                              {"LevelMeterPeak", "f0f0f0"},
                                                              {"LevelMeterPeakRed", "ff0000"},
                                                              {"LevelMeterThreshold", "4080ff"}})
        {
            // Built as children of the palette, so each colour is found by path, such as
            // "ui.palette.LevelMeterZone2", which a test uses to change a tone while the meter is
            // on screen.
            auto* c = dynamic_cast<CDynamicColor*>(build(palette, "ui:dynamic-color", name,
                                                         {{"palette", "ui.palette"},
                                                          {"tone", tone},
                                                          {"contrast", "0.5"},
                                                          {"opacity", "1"},
                                                          {"brightness", "0"},
                                                          {"gradient-size", "1"}}));
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(errText(c->update()), "");
        }
        // Reached as "ui.freqs", the path meterTree puts into the band ruler's titles. It holds
        // eight titles, one for each of the meter's default eight bands.
        auto* freqs = dynamic_cast<CValueList*>(build(ui, "ui:value-list-manual", "freqs"));
        CStringList titles;
        for (const char* t : {"60", "150", "400", "1k", "2.5k", "6k", "12k", "20k"})
            titles.add(CString(t));
        EXPECT_EQ(errText(freqs->setValues(titles)), "");
    }

    // A window at the scale with the meter (meterW x meterH unscaled, attributes changed by extra) beside the
    // product's rulers; bands listener bands (init-band-count).
    CLevelMeter* meterTree(const char* scale, const AttrList& extra = {}, int meterW = 80, int meterH = 100,
                           const char* bands = "8")
    {
        // Set before the window exists, so that the whole tree below is built and laid out with
        // this scale already in place.
        freeError(root->setAttrFromText(CString("VisualScale"), CString(scale), true));
        // 34 units are for the value ruler on the left and 14 for the band ruler below; the rest
        // is margin. The default 80 x 100 meter gives a 154 x 144 window holding a 114 x 114 box
        // at (16, 10), which leaves 24 units free on the right and 20 below.
        const int width = meterW + 34 + 40;
        const int height = meterH + 14 + 30;
        // Named strings, because the attribute lists are filled from c_str() pointers, which must
        // outlive the call that reads them.
        const std::string w = std::to_string(width), h = std::to_string(height);
        mwin = WindowsFixture::window(ui, "mroot", {{"width", w.c_str()}, {"height", h.c_str()}},
                                      {{"is-main-window", "1"}});
        if (!mwin)
            return nullptr;
        CView* rootView = mwin->rootView();
        // A view filling the whole window behind the box, so that the meter is painted over a
        // background and not over bare window.
        buildWith(rootView, "test:meter", "bg",
                  {{"placement", "overlay"},
                   {"alignment-h", "left"},
                   {"alignment-v", "top"},
                   {"width", "100%"},
                   {"height", "100%"},
                   {"color", "Disabled"}},
                  nullptr, [](CObject*) {});
        const std::string boxW = std::to_string(meterW + 34), boxH = std::to_string(meterH + 14);
        // The common parent of both rulers and the meter. The tests also reach it through the
        // meter's parentAsView to disable and enable everything in it.
        auto* box = static_cast<CView*>(buildWith(rootView, "ui:view", "box",
                                                  {{"placement", "overlay"},
                                                   {"alignment-h", "left"},
                                                   {"alignment-v", "top"},
                                                   {"outer-border", "L16 T10"},
                                                   {"width", boxW.c_str()},
                                                   {"height", boxH.c_str()}},
                                                  nullptr, [](CObject*) {}));
        AttrList scaleRuler = scaleRulerAttrs();
        AttrList freqRuler = freqRulerAttrs();
        // Only the titles are redirected, to the list made in SetUp; the ruler's other attributes
        // stay as the helper gives them.
        for (auto& a : freqRuler)
            if (std::string(a.first) == "titles")
                a.second = "ui.freqs";
        // Both rulers are built before the meter, whose attributes refer to them by these names.
        for (const auto& [name, attrs] : std::vector<std::pair<const char*, AttrList>>{
                 {"ruler-scale", scaleRuler}, {"ruler-corr-freqs", freqRuler}})
        {
            buildChecked(box, "ui:ruler", name, alongItsSide(attrs), {.beforeChildren = [&](CObject* r) {
                             buildWith(r, "ui:ruler-area", "label-area", labelAreaAttrs(), nullptr,
                                       [](CObject*) {});
                         }});
        }
        AttrList attrs = productMeterAttrs();
        const std::string mw = std::to_string(meterW), mh = std::to_string(meterH);
        // The left border of 34 puts the meter right of the value ruler. Its height is 14 less
        // than the box's, which leaves the strip below for the band ruler.
        AttrList place = {{"placement", "overlay"},   {"alignment-h", "left"}, {"alignment-v", "top"},
                          {"outer-border", "L34 T0"}, {"width", mw.c_str()},   {"height", mh.c_str()}};
        attrs.insert(attrs.end(), place.begin(), place.end());
        // Applied last, so a caller can override the placement as well as the product's
        // attributes. A known name such as "is-peak-shown" is changed in place; one not in the
        // list, such as "is-density-mode", is appended.
        for (const auto& e : extra)
        {
            bool replaced = false;
            for (auto& a : attrs)
                if (std::string(a.first) == e.first)
                {
                    a.second = e.second;
                    replaced = true;
                }
            if (!replaced)
                attrs.push_back(e);
        }
        std::string error;
        // Null when the build yields no level meter, so callers check the result before using it.
        auto* m = dynamic_cast<CLevelMeter*>(
            buildWith(box, "ui:level-meter", "meter", attrs, &error,
                      [&](CObject* meter)
                      {
                          // The listener is built as the meter's child while the meter itself is
                          // going through its phases. It takes listenerVizName at this moment, so
                          // a test that wants another source must set that field before calling
                          // meterTree.
                          CObject* l = buildWith(meter, "ui:level-meter-listener", "listener",
                                                 {{"viz-name", listenerVizName},
                                                  {"init-band-count", bands},
                                                  {"inactive-timeout", "0.35"},
                                                  {"interval-timer-tag", "ui:interval-timer"},
                                                  {"group-selector", "ui.groupsel"}},
                                                 nullptr, [](CObject*) {});
                          // From here the listener's time is g_meterNow: the 0.35 s timeout passes
                          // only when a test moves that variable.
                          static_cast<CLevelMeterListener*>(l)->setClock(&meterTestClock);
                      }));
        EXPECT_EQ(error, "");
        EXPECT_EQ(errText(mwin->rootView()->updateViewArea()), "");
        EXPECT_EQ(errText(mwin->rootView()->updateViewArea()), "");
        meterView = m;
        return m;
    }
    // Paints one frame and returns the first line of the error text, which is empty on success.
    std::string paint()
    {
        // The surface is created at the first paint and then kept. A test that attaches its own
        // surface beforehand, as the thread comparison does, therefore keeps the processor count
        // it chose.
        if (!surface)
        {
            surface = std::make_unique<CUIRecordingSurface>();
            // The window gets a bare pointer while the fixture keeps ownership, so the surface has
            // to be detached from the window before it is destroyed.
            mwin->setSurface(surface.get(), true);
            // One processor keeps the painting on the calling thread, with no render tasks
            // started.
            mwin->setProcessorCount(1);
        }
        // The rectangle is larger than any window built here: the largest, 554 x 424 units at
        // scale 1.75, is about 970 x 742 pixels.
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(0);
        args.findOrInsertChars("y")->setDouble(0);
        args.findOrInsertChars("width")->setDouble(4000);
        args.findOrInsertChars("height")->setDouble(4000);
        return firstLine(mwin->runEvent(CString("paint"), &args));
    }
    void TearDown() override
    {
        // Detaches the surface while the window still exists. A test that released the window
        // itself must have set mwin to null, or this would touch a dead object.
        if (mwin && surface)
            mwin->setSurface(nullptr, false);
        LevelMeterFixture::TearDown();
    }
    // Finds the sector holding the window pixel and reads it at the sector's own offset: with a
    // sector starting at x = 128, window x = 130 is its column 2. The upper bounds are exclusive,
    // so neighbouring sectors don't both claim an edge pixel. A point outside every sector gives
    // 0.
    uint32_t pixelAt(int32_t x, int32_t y) const
    {
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
            if (x >= s->windowX && x < s->windowX + s->width && y >= s->windowY && y < s->windowY + s->height)
                return s->bitmap->row(y - s->windowY)[x - s->windowX];
        return 0;
    }
    // The window's pixels as an RGB image.
    TestImage image() const
    {
        const int32_t w = int32_t(mwin->widthInPoints() * 1.0);
        const int32_t h = int32_t(mwin->heightInPoints() * 1.0);
        // The image's size comes from the furthest sector edges and not from the window's size;
        // without sectors it is 0 x 0.
        int32_t maxX = 0;
        int32_t maxY = 0;
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
        {
            maxX = std::max(maxX, s->windowX + s->width);
            maxY = std::max(maxY, s->windowY + s->height);
        }
        (void)w;
        (void)h;
        TestImage out(maxX, maxY);
        for (int32_t y = 0; y < maxY; ++y)
            for (int32_t x = 0; x < maxX; ++x)
            {
                const uint32_t p = pixelAt(x, y);
                uint8_t* o = out.at(x, y);
                // Memory order red, green, blue.
                o[0] = uint8_t(p);
                // Red is the lowest byte of the pixel and the top byte is dropped: 0x40C020 is
                // stored as 20, C0, 40.
                o[1] = uint8_t(p >> 8);
                o[2] = uint8_t(p >> 16);
            }
        return out;
    }
    // The image enlarged k times, pixel for pixel (for looking at it).
    static TestImage enlarged(const TestImage& in, int32_t k)
    {
        TestImage out(in.width * k, in.height * k);
        // Integer division maps each k x k block to one source pixel: with k = 3, output columns 0
        // to 2 all read source column 0. Nothing is smoothed, so single pixels stay countable.
        for (int32_t y = 0; y < out.height; ++y)
            for (int32_t x = 0; x < out.width; ++x)
                std::copy(in.at(x / k, y / k), in.at(x / k, y / k) + 3, out.at(x, y));
        return out;
    }
    // A layer's pixels drawn in white over black: the grey of a mask, the colours of a bar image.
    static std::vector<uint32_t> layerPixels(const CImageLayer& layer)
    {
        CLinearBitmap bitmap;
        EXPECT_EQ(errText(bitmap.resize(layer.width(), layer.height(), true)), "");
        // A full white tint lets a mask's coverage show directly as grey.
        CColor white;
        white.setLinearTint(255, 255, 255);
        CImageLayerDrawSource source;
        source.init(layer, white, false, 1.0);
        bitmap.drawLayer(source, 0, 0, CPixelRect{0, 0, layer.width(), layer.height()});
        // Row by row, so pixel (x, y) is at y * width + x; the lamp test reads a bar image 10
        // pixels wide as row * 10 + 5.
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < layer.height(); ++y)
            for (int32_t x = 0; x < layer.width(); ++x)
                out.push_back(bitmap.row(y)[x] & 0xFFFFFFu);
        // The top byte was masked off above, so a value from pixelAt needs the same 0xFFFFFF mask
        // before the two are compared.
        return out;
    }

    // The source the meter's listener follows.
    const char* listenerVizName = "test.meter";
    // The meter of the last completed meterTree call. It belongs to the window's view tree and is
    // valid only until that tree is released.
    CLevelMeter* meterView = nullptr;
    // Null until meterTree builds a window. A test that builds several in turn releases the root
    // view and resets this between them.
    CWindowRenderer* mwin = nullptr;
    // Empty until the first paint. It must be reset along with the window, or the next window
    // would be painted without a surface attached.
    std::unique_ptr<CUIRecordingSurface> surface;
};

} // namespace zek::test
