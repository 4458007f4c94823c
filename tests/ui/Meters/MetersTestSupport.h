// The meters room's rig: the windows room's fixture (real window shared data, renderer as the views'
// window) with the views' data set loaded into "ui" (a palette of plain tones, "Mark", "Accent", "Text" ...),
// the text room's fixture font at "shared::font.fixture", and a tree of a root view over a full background
// "bg", with a box at (16, 10) holding rulers and, in the room they leave, the 40 x 150 ruled view "meter"
// (which draws nothing: the grid shows over the background);
// the range "ui.range" (-1 .. 1).
#pragma once

#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CResourceReader.h"
#include "CRuler.h"
#include "CRulerArea.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "UIListsCreators.h"
#include "UIMetersCreators.h"
#include "UIParamsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "ViewsPaintSupport.h"
#include "WindowsTestSupport.h"

#include <vector>

namespace zek::test
{

using AttrList = std::vector<std::pair<const char*, const char*>>;

// A side ruler's attributes with its length over the whole side of its box (the width under a "bottom"
// placement, else the height).
inline AttrList alongItsSide(const AttrList& attrs)
{
    const char* placement = "";
    for (const auto& [attr, value] : attrs)
        if (std::string(attr) == "placement")
            placement = value;
    AttrList all(attrs);
    all.emplace_back(std::string(placement) == "bottom" ? "width" : "height", "100%");
    return all;
}

// The product's value ruler beside its meter (left of it), and its label area.
inline AttrList scaleRulerAttrs()
{
    return {{"placement", "left"},
            {"ruled-view", "^meter"},
            {"min-max", "ui.range"},
            {"ruler-size", "34"},
            {"label-size", "13"},
            {"label-shift", "12"},
            {"label-format", "%.2f"},
            {"label-text-align", "right"},
            {"ruler-stepping", "0.125/0.25/0.5"},
            {"hairline-lengths", "4 5 6 8"},
            {"is-hairline-inward", "true"},
            {"is-show-hairlines", "true"},
            {"is-show-labels", "true"},
            {"color", "Mark"},
            {"font-name", "shared::font.fixture"},
            {"label-area-path", ".label-area"},
            {"is-hide-overlapping-labels", "true"}};
}

// The product's frequency ruler below the meter: title mode.
inline AttrList freqRulerAttrs()
{
    return {{"placement", "bottom"},
            {"ruled-view", "^meter"},
            {"is-labels-linear", "true"},
            {"titles", "ui.freqs"},
            {"ruler-size", "14"},
            {"label-size", "40"},
            {"label-shift", "1"},
            {"label-format", "%.0f"},
            {"label-text-align", "center"},
            {"hairline-lengths", "4 5 6 8"},
            {"is-show-hairlines", "true"},
            {"is-show-labels", "true"},
            {"color", "Mark"},
            {"font-name", "shared::font.fixture"},
            {"label-area-path", ".label-area"}};
}

inline AttrList labelAreaAttrs()
{
    return {{"placement", "window-overlay"},
            {"is-decorative", "true"},
            {"unclip-level", "-1"},
            {"color", "Mark"},
            {"text-color", "Text"}};
}

class MetersFixture : public WindowsFixture
{
protected:
    void SetUp() override
    {
        barePalette = false;
        WindowsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIListsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerUIResourcesCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIMetersCreators());
                           freeError(registerUIParamsCreators());
                           freeError(creators::registerTable(kMetersTestCreators));
                           registerViewsImageSet();
                           CResourceReader::setFileFallback(true);
                       });
        ASSERT_EQ(TextFixtureTree::get().error, "");
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
        auto* palette = ui->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        for (int32_t i = 0; i < palette->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
            {
                ASSERT_EQ(errText(colour->update()), "");
            }
        build(ui, "ui:min-max", "range", {{"min", "-1"}, {"max", "1"}, {"scale-power", "1"}});
    }

    // A window root of width x height at the visual scale with the ruled view "meter" (40 x 150, at 50, 10
    // unscaled) and the rulers given (each with its label area unless withArea is false).
    CWindowRenderer* tree(const char* scale, const std::vector<std::pair<const char*, AttrList>>& rulers,
                          bool withArea = true, int width = 120, int height = 200)
    {
        freeError(root->setAttrFromText(CString("VisualScale"), CString(scale), true));
        const std::string w = std::to_string(width), h = std::to_string(height);
        CWindowRenderer* window = this->window(ui, "root", {{"width", w.c_str()}, {"height", h.c_str()}},
                                               {{"is-main-window", "1"}});
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        // The rulers sit beside the meter in a box at (16, 10): 34 wide on the left, 14 tall below.
        bool hasBottom = false;
        for (const auto& ruler : rulers)
            for (const auto& [attr, value] : ruler.second)
                hasBottom = hasBottom || (std::string(attr) == "placement" && std::string(value) == "bottom");
        const std::string boxHeight = hasBottom ? "164" : "150";
        CView* rootView = window->rootView();
        buildWith(rootView, "test:meter", "bg",
                  {{"placement", "overlay"},
                   {"alignment-h", "left"},
                   {"alignment-v", "top"},
                   {"width", "100%"},
                   {"height", "100%"},
                   {"color", "Disabled"}},
                  nullptr, [](CObject*) {});
        auto* box = static_cast<CView*>(buildWith(rootView, "ui:view", "box",
                                                  {{"placement", "overlay"},
                                                   {"alignment-h", "left"},
                                                   {"alignment-v", "top"},
                                                   {"outer-border", "L16 T10"},
                                                   {"width", "74"},
                                                   {"height", boxHeight.c_str()}},
                                                  nullptr, [](CObject*) {}));
        rootView = box;
        for (const auto& [name, attrs] : rulers)
        {
            buildChecked(rootView, "ui:ruler", name, alongItsSide(attrs),
                         {.beforeChildren = [&](CObject* r)
                          {
                              if (withArea)
                                  buildWith(r, "ui:ruler-area", "label-area", labelAreaAttrs(), nullptr,
                                            [](CObject*) {});
                          }});
        }
        buildWith(rootView, "ui:view", "meter",
                  {{"placement", "overlay"},
                   {"alignment-h", "left"},
                   {"alignment-v", "top"},
                   {"outer-border", "L34 T0"},
                   {"width", "40"},
                   {"height", "150"},
                   {"color", "Panel"}},
                  nullptr, [](CObject*) {});
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        return window;
    }
    CRuler* rulerOf(CWindowRenderer* window, const char* name)
    {
        return dynamic_cast<CRuler*>(
            window->rootView()->findObject(CString((std::string(".box.") + name).c_str())));
    }
    CView* boxOf(CWindowRenderer* window)
    {
        return dynamic_cast<CView*>(window->rootView()->findObject(CString(".box")));
    }

    // The ruled view: a plain view filled with its colour.
    class CMeterView : public CView
    {
    public:
        static CObject* create() noexcept { return new CMeterView(); }
        void paint(CSector& sector) noexcept override { fillRegion(sector, 1, slotColor(sector, 0), 255); }
    };
    static inline const CCreatorEntry kMetersTestCreators[] = {
        {"test:meter", &CMeterView::create, &CView::initClassInfo},
        {nullptr, nullptr, nullptr},
    };
};

} // namespace zek::test
