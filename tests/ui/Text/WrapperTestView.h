// A test view that paints its wrapper's model by the wrapper's drawing rule (an element's x: the line's x
// plus the widths before it and the justify gap after each earlier space; its y: the line's y plus the line's
// content shift plus the element's shift), in the text colour or text colour 1 or 2, an inline image in its
// own palette colour. Registered as "test:wrapper-view" by registerWrapperTestView.
#pragma once

#include "CDynamicPalette.h"
#include "CImage.h"
#include "CImageLayerDrawSource.h"
#include "CRounding.h"
#include "CTextWrapper.h"
#include "CView.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <mutex>
#include <vector>

namespace zek::test
{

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

inline const CCreatorEntry kWrapperViewCreators[] = {
    {"test:wrapper-view", &CWrapperTestView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

inline void registerWrapperTestView()
{
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(kWrapperViewCreators)); });
}

} // namespace zek::test
