/*
 * Turns a caption, plain characters mixed with image tags of the form [IMG=set#image:colour], into
 * positioned layers and draws them. nextGlyph is the one parser; measure and addGlyphRun both step
 * through the text with it, so they agree on what counts as a glyph. layout rebuilds the glyph
 * list, with shadow runs before the text run, and draw only replays that list. textWidth and
 * textHeight are read, not computed, during layout, so they must match the current text, font and
 * scale beforehand.
 */
#include "CCaptionText.h"

#include "CConsole.h"
#include "CDynamicPalette.h"
#include "CFont.h"
#include "CFontObject.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSetObject.h"
#include "CLinearBitmap.h"
#include "CRounding.h"
#include "CSector.h"
#include "CView.h"
#include "CViewColorSlots.h"

#include <cmath>

namespace zek
{

namespace
{

const CFont* regularFont(const CFontObject* object) noexcept
{
    return object ? object->font(CFontObject::kRegular) : nullptr;
}

// Half away from zero on a 1/128 grid.
double toGrid(double v) noexcept
{
    // For example 10.3 x 128 = 1318.4 rounds to 1318, giving 10.296875.
    return roundHalfAway(v * 128.0) / 128.0;
}

// The first layer of an image, or null.
const CImageLayer* firstLayer(const CImage* image) noexcept
{
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

// The position of c in text from `from` up to (not including) `to`, or -1.
int32_t findBefore(const CString& text, char32 c, int32_t from, int32_t to) noexcept
{
    // A hit at or beyond `to` counts as no hit, which keeps a tag's search from running into the
    // text after it.
    const int32_t at = text.findChar(c, from);
    return at >= 0 && at < to ? at : -1;
}

// The colour name "Text" (compared by length and characters).
bool isTextColorName(const CString& name) noexcept
{
    return name.length() == 4 && name.charAt(0) == 'T' && name.charAt(1) == 'e' && name.charAt(2) == 'x' &&
           name.charAt(3) == 't';
}

} // namespace

void CCaptionText::logError() const noexcept
{
    const CString narrow = text.toNarrow();
    CConsole::printLine("Errors in caption: %s", narrow.narrowText());
}

// Reads the glyph at position. For a tag it moves position to the closing "]", so the caller's own
// increment steps past it; for a character position stays. A null layer means nothing to draw
// there. Callers tell the two kinds apart by colorName: empty for a font character, the colour's
// name for an image.
void CCaptionText::nextGlyph(int32_t& position, const CImageLayer*& layer, CString& colorName) const noexcept
{
    layer = nullptr;
    if (!colorName.isEmpty())
        colorName = CString::empty;
    const int32_t length = text.length();
    if (position < 0 || position >= length)
        return;
    if (text.charAt(position) != '[')
    {
        const CFont* font = regularFont(fontObject);
        if (!font)
            return;
        const char32 c = text.charAt(position);
        // The character code is the index of the font's image. Comparing in 64 bits keeps a large
        // code from turning negative before the range test; a character without an image or layer
        // falls back to image 164 if the font has that many.
        const CImageLayer* found =
            int64_t(c) < font->imageCount() ? firstLayer(font->image(int32_t(c))) : nullptr;
        if (!found && font->imageCount() >= 165)
            found = firstLayer(font->image(164));
        layer = found;
        return;
    }
    // Every search of a tag ends at the tag's own "]": a later tag's "]" or ":" never belongs to it.
    const int32_t close = text.findChar(']', position + 1);
    // The length test guarantees that the four characters compared below exist.
    bool isImage = position + 4 < length;
    for (int32_t k = 0; isImage && k < 4; ++k)
        isImage = text.charAt(position + 1 + k) == char32("IMG="[k]);
    if (!isImage)
    {
        logError();
        // A malformed tag is skipped whole: in "A[x]B" position moves from 1 to 3 and the caller
        // goes on with B. Without a "]" the rest of the text is dropped.
        position = close >= 0 ? close : length - 1;
        return;
    }
    const int32_t nameStart = position + 5;
    const int32_t hash = close >= 0 ? findBefore(text, '#', nameStart, close) : -1;
    if (hash < 0)
    {
        logError();
        position = close >= 0 ? close : length - 1;
        return;
    }
    // In "[IMG=Icons#Gear:Red]" at position 0 the name starts at 5, "#" is at 10, ":" at 15 and
    // "]" at 19, giving "Icons", "Gear" and "Red". Without a ":" the image name runs up to "]" and
    // the colour is "Text". An image that is not found leaves layer null, but the tag is still
    // passed over.
    const int32_t colon = findBefore(text, ':', hash + 1, close);
    const CString setName = text.substr(nameStart, hash - nameStart);
    const int32_t imageEnd = colon >= 0 ? colon : close;
    const CString imageName = text.substr(hash + 1, imageEnd - hash - 1);
    colorName = colon >= 0 ? text.substr(colon + 1, close - colon - 1) : CString("Text");
    layer = firstLayer(CImageSetObject::findImage(setName, imageName, true));
    position = close;
}

void CCaptionText::measure(double& width, double& height, bool precise) const noexcept
{
    width = 0.0;
    height = 0.0;
    const CFont* font = regularFont(fontObject);
    if (!font || text.isEmpty())
        return;
    const double scale = visualScale;
    // The height starts as the font's line height, even if no glyph is found, and grows only for a
    // taller image.
    height = font->metrics().ascent * scale + font->metrics().descent * scale;
    const int32_t length = text.length();
    // Affects only a character at the very end of the text: an advance of 7.4567 counts as 7.457
    // when precise and as 7 otherwise. Earlier characters are rounded down and images to whole
    // pixels in both modes.
    const double m = precise ? 1000.0 : 1.0;
    for (int32_t position = 0; position < length; ++position)
    {
        const CImageLayer* layer = nullptr;
        CString colorName;
        nextGlyph(position, layer, colorName);
        if (!layer)
            continue;
        const double inverse = layer->inverseScale();
        if (!colorName.isEmpty())
        {
            width += roundHalfAway(double(layer->width() + layer->widthDelta()) * scale * inverse);
            const double h = double(layer->height() + layer->heightDelta()) * scale * inverse;
            if (h > height)
                height = h;
        }
        else if (position == length - 1)
            width += roundHalfAway(scale * m * layer->advance() * inverse) / m;
        else
            width += std::floor(scale * layer->advance() * inverse);
    }
}

bool CCaptionText::layout() noexcept
{
    // Without a font object the old glyphs stay; every later return leaves the list cleared or
    // rebuilt.
    if (!fontObject)
        return false;
    glyphs.clear();
    if (text.isEmpty())
        return true;
    const CFont* font = regularFont(fontObject);
    if (!font)
        return false;
    if (shadowColorSlot >= 0 && owner && owner->colorSlots())
    {
        const CColor* shadow = owner->colorSlots()->getSlotColor(shadowColorSlot);
        // Four copies, each one pixel to the left, up, right and down whatever the scale, form an
        // outline. They are added first because draw paints in list order and the text must end up
        // on top.
        static const double kOutline[4][2] = {{-1.0, 0.0}, {0.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
        for (const auto& offset : kOutline)
            addGlyphRun(*font, shadow, offset[0], offset[1]);
        // The drop shadow is drawn in whole steps along the diagonal up to 0.75 x scale: at scale
        // 2, k is 2 and the offsets are 0.75 and 1.5. A scale that rounds to 0 skips the loop, so
        // k never divides as zero.
        const int32_t k = roundToI32(visualScale);
        for (int32_t j = 1; j <= k; ++j)
        {
            const double d = visualScale * 0.75 * j / k;
            addGlyphRun(*font, shadow, d, d);
        }
    }
    addGlyphRun(*font, nullptr, 0.0, 0.0);
    return true;
}

void CCaptionText::addGlyphRun(const CFont& font, const CColor* runColor, double dx, double dy) noexcept
{
    const double scale = visualScale;
    double x = areaX;
    // 1 aligns right, 0 centres and other values stay left. Centring never starts left of the
    // area: a width of 100 with text of 60 shifts by 20, with text of 120 by 0. The vertical
    // centring below has no such limit.
    if (alignmentH == 1)
        x += areaWidth - textWidth - rightSideGap * scale - insetRight;
    else if (alignmentH == 0)
        x += std::fmax(0.0, (areaWidth - textWidth) * 0.5);
    double y = areaY;
    if (alignmentV == 1)
        y += areaHeight - textHeight;
    else if (alignmentV == 0)
        y += (areaHeight - textHeight) * 0.5;
    if (text.isEmpty())
        return;
    x += dx;
    const double ascent = font.metrics().ascent * scale;
    const double descent = font.metrics().descent * scale;
    // An image can make textHeight exceed ascent plus descent; half the surplus goes above the
    // text. With ascent 10, descent 4 and height 20 that is 3. The grid removes tiny
    // floating-point errors, so a baseline meant to be at .5 rounds the same way each time.
    const double baseline = toGrid(y + dy + ascent + (textHeight - ascent - descent) * 0.5);
    CViewColorSlots* slots = owner ? owner->colorSlots() : nullptr;
    const int32_t length = text.length();
    for (int32_t position = 0; position < length; ++position)
    {
        const CImageLayer* layer = nullptr;
        CString colorName;
        nextGlyph(position, layer, colorName);
        if (!layer)
            continue;
        const double inverse = layer->inverseScale();
        Glyph glyph;
        // Only the stored position is snapped; x keeps its fraction, so snapping errors do not add
        // up along the line.
        glyph.x = snapToPixel(x);
        double advance = 0.0;
        const CColor* color = runColor;
        if (!colorName.isEmpty())
        {
            const double fullHeight = double(layer->height() + layer->heightDelta()) * scale * inverse;
            // Images are centred on the area itself, so alignmentV and dy do not move them.
            glyph.y = snapToPixel(areaHeight * 0.5 + areaY - fullHeight * 0.5);
            advance = roundHalfAway(double(layer->width() + layer->widthDelta()) * scale * inverse);
            // The colour is chosen in order: the run's colour, then the palette colour named in
            // the tag, then the caption's slot colour. "Text" skips the palette and takes the
            // slot, as does a name the palette does not find.
            if (!color && !isTextColorName(colorName) && slots)
            {
                slots->refresh();
                if (CDynamicPalette* palette = slots->palette())
                    color = palette->findColor(colorName, 0.0);
            }
        }
        else
        {
            glyph.y = roundToI32(baseline);
            const double a = scale * layer->advance() * inverse;
            advance = position == length - 1 ? roundHalfAway(a) : std::floor(a);
        }
        if (!color && slots)
            color = slots->getSlotColor(colorSlot);
        if (color && owner)
            owner->prepareImageLayer(glyph.layer, *layer, color, false, 0, 1.0);
        // glyph.layer is filled only by prepareImageLayer, so without a colour or an owner the
        // glyph is left out while x still advances. Stored glyphs therefore have a layer, which
        // draw relies on when it dereferences it.
        if (glyph.layer)
            glyphs.add(glyph);
        x += advance;
    }
}

void CCaptionText::draw(CSector& sector) const noexcept
{
    if (!sector.target)
        return;
    // Glyph positions share the coordinates of the area; subtracting the sector's window origin
    // converts them to the target's.
    for (const Glyph& g : glyphs)
        sector.target->drawLayer(*g.layer, g.x - sector.windowX, g.y - sector.windowY, sector.clip);
}

} // namespace zek
