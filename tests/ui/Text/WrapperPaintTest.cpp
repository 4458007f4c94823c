// A wrapped, marked-up paragraph painted from the wrapper's model by a test view that follows the wrapper's
// drawing rule (an element's x: the line's x plus the widths before it and the justify gap after each earlier
// space; its y: the line's y plus the line's content shift plus the element's shift), in the text colour or
// text colour 1 or 2, an inline image in its own palette colour, at 100 and 175 % against PNG goldens.
#include "CImage.h"
#include "CImageLayerDrawSource.h"
#include "CRounding.h"
#include "CTextWrapper.h"
#include "TextTestSupport.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

constexpr uint32_t kBackground = 0xff302010;

// Paints its wrapper's lines: colour slots 0, 1 and 2 are the text colour and text colours 1 and 2.
class CWrapperTestView : public CView
{
public:
    static CObject* create() noexcept { return new CWrapperTestView(); }
    CTextWrapper wrapper;
    struct Placed
    {
        int32_t x;
        int32_t y;
        CImageLayerDrawSource* layer;
    };
    std::vector<Placed> placed;

    bool preparePaint() noexcept override
    {
        placed.clear();
        const CViewAreaScale& s = area()->scale();
        wrapper.setVisualScale(s.total * s.invPixel);
        wrapper.setAvailableWidth(area()->totalRect().w);
        wrapper.updateLayout();
        const double ox = area()->totalRect().x;
        const double oy = area()->totalRect().y;
        for (int32_t p = 0; p < wrapper.paragraphCount(); ++p)
        {
            const CTextWrapper::Paragraph& para = wrapper.paragraph(p);
            for (const CTextWrapper::Line* line : para.lines)
            {
                double x = line->x;
                for (const CTextWrapper::Char& c : line->chars)
                {
                    const CColor* colour =
                        c.usesTextColor
                            ? colorSlots()->getSlotColor(int32_t(c.colorMode))
                            : colorSlots()->palette()->findColor(para.colorNames[c.colorIndex], 0.0);
                    Placed g{snapToPixel(ox + x), snapToPixel(oy + line->y + line->contentShiftY + c.shiftY),
                             nullptr};
                    prepareImageLayer(g.layer, *c.image->layer(0), colour, false, 0, 1.0);
                    if (g.layer)
                        placed.push_back(g);
                    x += c.width + (c.isSpace ? line->justifyGap : 0.0);
                }
            }
        }
        return true;
    }
    void paint(CSector& sector) noexcept override
    {
        for (const Placed& g : placed)
            sector.target->drawLayer(*g.layer, g.x - sector.windowX, g.y - sector.windowY, sector.clip);
    }
};

const CCreatorEntry kWrapperViewCreators[] = {
    {"test:wrapper-view", &CWrapperTestView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class WrapperPaintTest : public ViewClassFixture, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kWrapperViewCreators)); });
    }
};

TEST_P(WrapperPaintTest, AWrappedMarkedUpParagraph)
{
    const int percent = GetParam();
    const double scale = percent / 100.0;
    CView* root = makeRoot("root", 130, 60);
    root->area()->setScales(scale, 1.0);
    auto* v = dynamic_cast<CWrapperTestView*>(
        make(root, "w", {{"width", "130"}, {"height", "60"}, {"color-slots", "Text|/Accent|/Mark"}},
             "test:wrapper-view"));
    ASSERT_TRUE(v);
    ASSERT_EQ(textOfError(v->wrapper.setFontObject(
                  dynamic_cast<CFontObject*>(shared->findObject(CString("font.fixture"))))),
              "");
    v->wrapper.setTextWrapped(true);
    v->wrapper.setTextAlignment(CTextWrapper::kJustify);
    v->wrapper.addParagraph(
        CString("[B]Delay[/B] [C1]12.5 ms[/C1] [IMG=is.button#Dot:Mark] to [I]group[/I] [C2]L[/C2] "
                "and x[SUP]2[/SUP][BR]last line"));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    const int w = roundToI32(130 * scale), h = roundToI32(60 * scale);
    CFakePaintPass pass(w, h, 64, 32, kBackground);
    pass.paint(root, 1);
    ASSERT_GE(v->wrapper.paragraph(0).lines.count(), 3);
    EXPECT_TRUE(matchesGolden(pictureOf(*pass.window()), ZEK_TEXT_GOLDENS,
                              "wrapped-markup-" + std::to_string(percent)));
}

INSTANTIATE_TEST_SUITE_P(Scales, WrapperPaintTest, ::testing::Values(100, 175));

} // namespace
} // namespace zek::test
