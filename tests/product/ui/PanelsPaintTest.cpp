// What the panels put on screen, painted by the window's real paint pass (headless, over a root that paints
// its Panel) with the text room's fixture font: the delay-time calculator's captions after two typed
// positions, and a control array's objects made from a caption template showing their titles. The pictures
// are written to the test's temporary folder (panels-*.png) for a look.
#include "CCalculatorDelayTime.h"
#include "CControlArray.h"
#include "CReadOut.h"
#include "CodeTemplateSupport.h"
#include "TestImage.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "UIPanelsCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class PanelsPaintTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIControlsCreators());
                           freeError(registerUIPanelsCreators());
                       });
    }
    // Paints the tree and returns the picture, written to the temporary folder under name.
    TestImage paint(CView* root, const char* name)
    {
        EXPECT_EQ(errText(root->updateViewArea()), "");
        EXPECT_EQ(paintWindow(root), "");
        TestImage image = pictureOf(*windowPixels(root));
        const std::string path = ::testing::TempDir() + name;
        EXPECT_TRUE(writePng(path, image)) << path;
        std::printf("picture: %s\n", path.c_str());
        return image;
    }
    // Whether any pixel of the rectangle differs from the root's Panel (32, 64, 160).
    static bool inked(const TestImage& image, int x0, int y0, int w, int h)
    {
        for (int y = y0; y < y0 + h && y < image.height; ++y)
            for (int x = x0; x < x0 + w && x < image.width; ++x)
            {
                const uint8_t* p = image.at(x, y);
                if (p[0] != 32 || p[1] != 64 || p[2] != 160)
                    return true;
            }
        return false;
    }
};

TEST_F(PanelsPaintTest, TheCalculatorShowsTheRateAndTheDelay)
{
    CView* root = makeRoot("root", 200, 40, {{"color-slots", "/Panel"}}, "test:paint-view");
    auto field = [&](CObject* parent, const char* name, const char* tag)
    {
        make(parent, name,
             {{"font-name", "shared::font.fixture"},
              {"text-color", "Text"},
              {"placement", "left"},
              {"width", "100"},
              {"height", "20"}},
             tag);
    };
    CView* calc =
        make(root, "calc",
             {{"placement", "top"},
              {"width", "100%"},
              {"height", "40"},
              {"path-early-pos", ".positions.early"},
              {"path-later-pos", ".positions.later"},
              {"path-sample-rate", ".results.rate"},
              {"path-later-delay", ".results.delay"}},
             "ui:calculator-delay-time",
             [&](CObject* c)
             {
                 make(c, "positions", {{"placement", "top"}, {"width", "100%"}, {"height", "20"}}, "ui:view",
                      [&](CObject* row)
                      {
                          field(row, "early", "ui:readout");
                          field(row, "later", "ui:readout");
                      });
                 make(c, "results", {{"placement", "top"}, {"width", "100%"}, {"height", "20"}}, "ui:view",
                      [&](CObject* row)
                      {
                          field(row, "rate", "ui:caption");
                          field(row, "delay", "ui:caption");
                      });
             });
    auto* early = dynamic_cast<CReadOut*>(calc->findObject(CString(".positions.early")));
    auto* later = dynamic_cast<CReadOut*>(calc->findObject(CString(".positions.later")));
    ASSERT_TRUE(early && later);
    early->wrapper()->setParagraphText(0, CString("100"));
    ASSERT_EQ(errText(early->notifyTextChanged()), "");
    later->wrapper()->setParagraphText(0, CString("99"));
    ASSERT_EQ(errText(later->notifyTextChanged()), "");
    EXPECT_EQ(text(calc->findObject(CString(".results.rate"))->getAttrString("title")), "44100");
    EXPECT_EQ(text(calc->findObject(CString(".results.delay"))->getAttrString("title")), "0.023");
    const TestImage image = paint(root, "panels-calculator.png");
    // The rate at the left of the lower row, the delay at its right.
    EXPECT_TRUE(inked(image, 0, 20, 100, 20));
    EXPECT_TRUE(inked(image, 100, 20, 100, 20));
}

TEST_F(PanelsPaintTest, ControlArrayObjectsShowTheirTitles)
{
    enterCodeTemplate(ui, "title-item",
                      new CCodeTemplate("ui:caption", {{"font-name", "shared::font.fixture"},
                                                       {"text-color", "Text"},
                                                       {"placement", "left"},
                                                       {"width", "50"},
                                                       {"height", "20"}}));
    CView* root = makeRoot("root", 200, 20, {{"color-slots", "/Panel"}}, "test:paint-view");
    CView* array = make(root, "array",
                        {{"placement", "top"},
                         {"width", "100%"},
                         {"height", "20"},
                         {"object-tag", "title-item"},
                         {"object-count", "3"},
                         {"unknown-value-char", "?"}},
                        "ui:control-array");
    ASSERT_TRUE(array);
    auto* a = dynamic_cast<CControlArray*>(array);
    ASSERT_EQ(a->objectCount(), 3);
    // Each caption shows its object's title: the placeholder, then typed ones.
    for (int32_t i = 0; i < 3; ++i)
    {
        CObject* o = a->objectAt(i);
        ASSERT_EQ(
            errText(o->setAttrFromLiteralText(CString("title"), o->getAttrString("object-title"), true)), "");
    }
    ASSERT_EQ(errText(a->objectAt(1)->setAttrFromLiteralText(CString("title"), CString("-inf"), true)), "");
    const TestImage image = paint(root, "panels-control-array.png");
    EXPECT_TRUE(inked(image, 0, 0, 50, 20));
    EXPECT_TRUE(inked(image, 50, 0, 50, 20));
    EXPECT_TRUE(inked(image, 100, 0, 50, 20));
    EXPECT_FALSE(inked(image, 150, 0, 50, 20));
}

} // namespace
} // namespace zek::test
