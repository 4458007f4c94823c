// The colour picker's rig: the parameter-binding fixture's real audio side and interface client with the raw
// palette parameter "plugin.modMain.uicolor-params.palette", and the compiled data set ZEK_COLOR_PICKER_DATA
// loaded into "ui": a real palette, real text view, read-out, button, pictures and ui-params under the
// picker, the windows room's real shared data (the pointer) and a root view with a real renderer, whose paint
// pass paints the window over the root's plain background. Settings stores live in a scratch folder for the
// whole run.
#pragma once

#include "CAppData.h"
#include "CButton.h"
#include "CColorFill.h"
#include "CColorPicker.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CIntervalTimer.h"
#include "CLinearBitmap.h"
#include "CPicture.h"
#include "CReadOut.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CSector.h"
#include "CSectorMap.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUIParam.h"
#include "CUIRecordingPlatform.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "ConsoleCapture.h"
#include "ObjectServices.h"
#include "SettingsStoresEnvironment.h"
#include "TestImage.h"
#include "UIControlsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace zek::test
{

// A root view that fills what it paints with one plain colour, the window's background.
class CBackdropView : public CView
{
public:
    static CObject* create() noexcept { return new CBackdropView(); }
    bool preparePaint() noexcept override { return true; }
    void paint(CSector& sector) noexcept override
    {
        for (int32_t y = sector.clip.y; y < sector.clip.y + sector.clip.height; ++y)
            for (int32_t x = sector.clip.x; x < sector.clip.x + sector.clip.width; ++x)
                sector.target->row(y)[x] = 0xff302820u;
    }
};

inline const CCreatorEntry kColorPickerTestCreators[] = {
    {"test:backdrop-view", &CBackdropView::create, &CView::initClassInfo},
    // The root view's renderer and its two timers, which nothing starts here: the tests paint by hand.
    {"test:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initClassInfo},
    {"test:render-timer", &CUpdateTimer::create, &CUpdateTimer::initClassInfo},
    {"test:actual-pos-timer", &CIntervalTimer::create, &CIntervalTimer::initClassInfo},
    {"ui:window-shared-data", &CWindowSharedData::create, &CObject::initClassInfo},
    // The windows room's timers need a real window: here the tests tick them by hand.
    {"ui:interval-timer", &CObject::create, &CObject::initClassInfo},
    {"ui:update-timer", &CObject::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The settings stores of the run, in a scratch folder.
class ColorPickerEnvironment : public CSettingsStoresEnvironment
{
public:
    ColorPickerEnvironment() : CSettingsStoresEnvironment("ui-color-picker") {}
};

class ColorPickerFixture : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerObjectServiceCreators());
                           freeError(creators::registerTable(kColorPickerTestCreators));
                           freeError(registerUIResourcesCreators());
                           CResourceReader::setFileFallback(true);
                       });
        registerViewsParamsCreators();
        // The base font and the picker's image sets join the fixture's shared tree.
        ASSERT_EQ(takeErrText(CDataSetLoader::loadXMLData(shared, CString(ZEK_COLOR_PICKER_SHARED), true)),
                  "");
        // Each test starts without the palette's cache item.
        appDataLocal()->writeData(CString("ui-palette-cache"), CBuffer<uint8_t>(), nullptr, kAppDataTagData);
        paletteParam = makeParam("plugin.modMain.uicolor-params.palette", "Palette", {1, 2, 1, 1}, "0", "0",
                                 {0.0}, {{0.0}});
        seedEmptyValue();
        m_first = ui->childCount();
        CErrorRecord* loaded = CDataSetLoader::loadXMLData(ui, CString(ZEK_COLOR_PICKER_DATA), true);
        ASSERT_EQ(errText(loaded), "");
        freeError(loaded);
        deliver();
        root = at<CView>(".root");
        window = at<CWindowRenderer>(".root.window-renderer");
        window->setSurface(&m_surface, true);
        window->setProcessorCount(1);
        // The picker from the product's template, as the colour editor makes it.
        ASSERT_EQ(takeErrText(root->createChild(picker, CString("ui:color-picker"), CString("picker"), true,
                                                nullptr)),
                  "");
        layout();
    }
    void TearDown() override
    {
        if (m_first >= 0)
            while (ui->childCount() > m_first)
                ui->childAt(ui->childCount() - 1)->release();
        UIParamsFixture::TearDown();
    }
    // A stored palette value without records (version 1, then the empty name): every colour takes its
    // defaults at the first load.
    void seedEmptyValue()
    {
        const uint8_t bytes[] = {1, 0, 0, 0, 0, 0, 0, 0};
        CBuffer<uint8_t> block;
        block.setCapacity(int(sizeof bytes));
        std::memcpy(block.data(), bytes, sizeof bytes);
        CAudioParamData items;
        double id = double(items.addRawCopy(block));
        CAudioParamChange change;
        change.data = &items;
        change.count = 1;
        change.toEnd = 1;
        change.layout = paletteParam->values.layout();
        change.values = &id;
        CAudioParamApplyContext context;
        paletteParam->applyChange(change, nullptr, &context);
    }
    // Lays the tree out at a total scale: the tree's visual scale, which the window's renderer takes for its
    // root view and sector grid.
    void layout(double scale = 1.0)
    {
        const std::string visual = std::to_string(scale);
        freeError(root->root()->setAttrFromText(CString("VisualScale"), CString(visual.c_str()), true));
        EXPECT_EQ(takeErrText(window->updateScale(false)), "");
        freeError(root->updateViewArea());
    }

    template<class T = CObject>
    T* at(const char* path)
    {
        T* out = nullptr;
        CErrorRecord* err = ui->findObjectChecked(out, CString(path));
        EXPECT_EQ(errText(err), "") << path;
        freeError(err);
        return out;
    }
    template<class T = CObject>
    T* part(const char* path)
    {
        return at<T>((std::string(".root.picker") + path).c_str());
    }
    CDynamicColor* colour(const char* name)
    {
        return at<CDynamicColor>((".palette." + std::string(name)).c_str());
    }
    CReadOut* readout() { return part<CReadOut>(".color-editor.color-frame.tone-editor.editbox.readout"); }
    CTextView* list() { return part<CTextView>(".color-selector.list"); }
    CUIParam* param(const char* slider)
    {
        return part<CUIParam>(
            (".color-editor.color-frame." + std::string(slider) + ".slider.ui-param").c_str());
    }
    CButton* checkbox()
    {
        return part<CButton>(".color-editor.color-frame.enabled-checkbox.checkbox.button");
    }
    CView* group(const char* name)
    {
        return part<CView>((".color-editor.color-frame." + std::string(name)).c_str());
    }
    CPicture* gradSelector() { return part<CPicture>(".color-editor.grad-frame.grad.selector"); }
    CPicture* specSelector() { return part<CPicture>(".color-editor.spec-frame.spec.selector"); }

    // The pointer at a point relative to a picker part (window pixels), then the event.
    std::string mouse(const char* event, CView* relativeTo, double x, double y)
    {
        const CLayoutRect& r = relativeTo->area()->totalRect();
        CHIDInfo* hid = picker->getHIDInfo();
        hid->x = r.x + x;
        hid->y = r.y + y;
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(hid->x);
        args.findOrInsertChars("y")->setDouble(hid->y);
        return takeErrText(picker->runEvent(CString(event), &args));
    }
    CView* grad() { return part<CView>(".color-editor.grad-frame.grad"); }
    CView* spec() { return part<CView>(".color-editor.spec-frame.spec"); }
    // The user moves a slider.
    void slide(const char* slider, double position)
    {
        CUIParamValues v;
        v.v[0] = position;
        param(slider)->setValues(0, -1, v);
    }

    // The list's index of a colour's item, or -1.
    int32_t indexOf(const char* name)
    {
        const CStringList& items = at<CValueList>(".palette.color-list")->fullValues();
        const std::string suffix = std::string(";") + name;
        for (int32_t i = 0; i < items.count(); ++i)
        {
            const std::string s = text(items[i]);
            if (s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)
                return i;
        }
        return -1;
    }
    // The user picks a list entry.
    std::string select(int32_t index)
    {
        list()->wrapper()->setSelectedParagraph(index);
        return takeErrText(list()->fireEventNoArgs(CString("selected-paragraph-changed")));
    }
    std::string select(const char* name) { return select(indexOf(name)); }
    // The user typed a tone into the read-out.
    std::string type(const char* text)
    {
        freeError(readout()->setAttrFromLiteralText(CString("title"), CString(text), true));
        return takeErrText(readout()->notifyTextChanged());
    }
    // One tick of the picker's timer.
    std::string timerTick() { return takeErrText(part(".update-timer")->fireEventNoArgs(CString("tick"))); }
    // The palette's colour of a name (the top of its ramp) as red, green, blue.
    std::vector<int> rgbOf(const char* name)
    {
        CColor* c = at<CDynamicPalette>(".palette")->findColor(CString(name), 0.0);
        const uint8_t* e = c->entry(255);
        return {e[0], e[1], e[2]};
    }
    std::string title() { return test::text(readout()->getAttrString("title")); }
    std::string tone(const char* name) { return test::text(colour(name)->getAttrString("tone")); }
    // The outer borders the picker gave a selector, in window pixels (the area rounds them).
    static double outerLeft(CView* v) { return v->area()->nodeValue(CViewArea::kOuterLeft); }
    static double outerTop(CView* v) { return v->area()->nodeValue(CViewArea::kOuterTop); }

    // The window painted by its renderer's paint pass, as an RGB picture of 620 x 420 at the scale.
    TestImage paintWindow(double scale)
    {
        const int32_t w = roundToI32(620 * scale), h = roundToI32(420 * scale);
        CLinearBitmap bitmap;
        EXPECT_EQ(takeErrText(window->processRepaintList()), "");
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(0);
        args.findOrInsertChars("y")->setDouble(0);
        args.findOrInsertChars("width")->setDouble(100000);
        args.findOrInsertChars("height")->setDouble(100000);
        EXPECT_EQ(takeErrText(window->runEvent(CString("paint"), &args)), "");
        freeError(bitmap.resize(w, h, true));
        for (const CSectorMapCell* s : window->sectorMap()->sectors())
            bitmap.copyRectOffset(*s->bitmap, {s->windowX, s->windowY}, {0, 0, s->width, s->height});
        EXPECT_EQ(window->sectorMap()->windowFrame().area().width, w);
        EXPECT_EQ(window->sectorMap()->windowFrame().area().height, h);
        TestImage image(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                const uint32_t v = bitmap.row(y)[x];
                uint8_t* px = image.at(x, y);
                px[0] = uint8_t(v);
                px[1] = uint8_t(v >> 8);
                px[2] = uint8_t(v >> 16);
            }
        return image;
    }

    CAudioParam* paletteParam = nullptr;
    CWindowRenderer* window = nullptr;
    CView* root = nullptr;
    CColorPicker* picker = nullptr;

private:
    CUIRecordingSurface m_surface;
    int m_first = -1;
};

} // namespace zek::test
