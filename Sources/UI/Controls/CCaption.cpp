/*
 * Shows one line of text by feeding a caption text object that measures, lays out and draws it.
 * Setters store the new value there and invalidate the view; a new font or title is also measured
 * again, since it can change the compact size. Layout updates bring in the area and the visual
 * scale. preparePaint then lays the glyphs out, and paint draws that result.
 */
#include "CCaption.h"

#include "CFontObject.h"
#include "CLayoutGraph.h"
#include "CRounding.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>
#include <typeinfo>

namespace zek
{

namespace
{
// A missing value or one that is not a string reads as empty text, which attrFontName rejects, the
// alignments take as -1 and attrTitle takes as an empty title.
CString textOf(CAttrValue* value) noexcept
{
    const CString* s = value ? value->readString() : nullptr;
    return s ? *s : CString();
}

// "right" / "bottom" 1, "center" 0, anything else -1.
int32_t captionAlignmentOf(const CString& text, const char* far) noexcept
{
    if (text.equalsChars(far))
        return 1;
    return text.equalsChars("center") ? 0 : -1;
}
} // namespace

void CCaption::initClassInfo(CClassInfo* info) noexcept
{
    using C = CCaption;
    CView::initClassInfo(info);
    info->addAttribute("font-name", &attrThunk<C, &C::attrFontName>);
    info->addAttribute("text-alignment", &attrThunk<C, &C::attrTextAlignment>);
    info->addAttribute("text-alignment-v", &attrThunk<C, &C::attrTextAlignmentV>);
    info->addAttribute("text-color", &attrThunk<C, &C::attrTextColor>);
    info->addAttribute("title", &attrThunk<C, &C::attrTitle>);
}

CErrorRecord* CCaption::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_captionText.owner = this;
    m_captionText.rightSideGap = getAttrDouble("right-side-gap");
    m_captionText.visualScale = visualScale();
    return nullptr;
}

CErrorRecord* CCaption::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // A fixed size is copied over once as text. "compact" is skipped here because
    // updateCompactSize writes the measured number for it.
    const CString width = getAttrString("width");
    if (!width.equalsChars("compact"))
        if (CErrorRecord* err = setAttrFromText(CString("compact-width"), width, true))
            return wrapError(err, ZEK_HERE, getFullName());
    const CString height = getAttrString("height");
    if (!height.equalsChars("compact"))
        if (CErrorRecord* err = setAttrFromText(CString("compact-height"), height, true))
            return wrapError(err, ZEK_HERE, getFullName());
    nameSlot(0, getAttrString("text-color"));
    m_captionText.colorSlot = 0;
    const CString shadow = getAttrString("shadow-color");
    if (!shadow.isEmpty())
    {
        nameSlot(1, shadow);
        m_captionText.shadowColorSlot = 1;
    }
    else
        m_captionText.shadowColorSlot = -1;
    return nullptr;
}

void CCaption::nameSlot(int32_t i, const CString& name) noexcept
{
    // Shared slots are left alone, because a name set here would also apply to the other users of
    // those slots.
    CViewColorSlots* slots = colorSlots();
    if (slots && !sharesColorSlots())
        slots->setSlotName(i, name);
}

double CCaption::visualScale() const noexcept
{
    if (!area())
        return 1.0;
    const CViewAreaScale& s = area()->scale();
    // A total scale of 3 with a pixel scale of 2 (invPixel 0.5) gives 1.5.
    return s.total * s.invPixel;
}

CErrorRecord* CCaption::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CView::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    CViewArea* a = area();
    if (!a)
        return nullptr;
    m_captionText.insetRight = a->nodeValue(CViewArea::kInnerRight);
    m_captionText.areaX = total.x;
    m_captionText.areaY = total.y;
    m_captionText.areaWidth = total.w;
    m_captionText.areaHeight = total.h;
    const double scale = visualScale();
    if (scale != m_captionText.visualScale)
    {
        // Stored before the next update is requested, so a pass that arrives with the same scale
        // finds it equal and does not ask again. Without this the layout would keep being
        // notified.
        m_captionText.visualScale = scale;
        if (a->graph())
            a->graph()->addNotifyArea(a);
    }
    return nullptr;
}

CErrorRecord* CCaption::updateCompactSize() noexcept
{
    m_captionText.visualScale = visualScale();
    // The extent is kept in the caption text even when neither size is "compact".
    m_captionText.measure(m_captionText.textWidth, m_captionText.textHeight, false);
    // The text is measured at the visual scale, so the sizes are divided back to unscaled units:
    // at scale 1.5 a width of 90 becomes 60. The height is rounded up before the division, so 20.2
    // becomes 21 and then 14.
    const double scale = m_captionText.visualScale;
    if (getAttrString("width").equalsChars("compact"))
        if (CErrorRecord* err =
                setAttrDouble(CString("compact-width"), m_captionText.textWidth / scale, true))
            return wrapError(err, ZEK_HERE, getFullName());
    if (getAttrString("height").equalsChars("compact"))
        if (CErrorRecord* err =
                setAttrDouble(CString("compact-height"), std::ceil(m_captionText.textHeight) / scale, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CCaption::attrFontName(CAttrValue* value) noexcept
{
    const CString name = textOf(value);
    if (name.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // A missing object and one that is not a font both end as null here and give the same error;
    // the previous font stays in use.
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CCaption_attrFontName_NoFont Font '%1' not found.", name);
    // The same font again costs neither a measurement nor a repaint.
    if (font == m_captionText.fontObject)
        return nullptr;
    m_captionText.fontObject = font;
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

CErrorRecord* CCaption::attrTextAlignment(CAttrValue* value) noexcept
{
    // Alignment moves the text inside the area but does not change its extent, so a repaint is
    // enough and the compact size stays.
    const int32_t a = captionAlignmentOf(textOf(value), "right");
    if (a != m_captionText.alignmentH)
    {
        m_captionText.alignmentH = a;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CCaption::attrTextAlignmentV(CAttrValue* value) noexcept
{
    const int32_t a = captionAlignmentOf(textOf(value), "bottom");
    if (a != m_captionText.alignmentV)
    {
        m_captionText.alignmentV = a;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CCaption::attrTextColor(CAttrValue* value) noexcept
{
    nameSlot(0, textOf(value));
    invalidate();
    return nullptr;
}

CErrorRecord* CCaption::attrTitle(CAttrValue* value) noexcept
{
    // Setting the same title again ends here, so "title-changed" is not fired for it.
    const CString title = textOf(value);
    if (title == m_captionText.text)
        return nullptr;
    m_captionText.text = title;
    if (CErrorRecord* err = updateCompactSize())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    // Fired last, so listeners find the new text and compact size in place. If measuring fails,
    // the text is already replaced but the event is not sent.
    if (CErrorRecord* err = fireEventNoArgs(CString("title-changed")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CCaption::measure(double& width, double& height, bool precise) noexcept
{
    // Refreshes the stored scale but writes the extent to the caller's variables, leaving the
    // stored text width and height to updateCompactSize.
    m_captionText.visualScale = visualScale();
    m_captionText.measure(width, height, precise);
}

bool CCaption::preparePaint() noexcept
{
    return m_captionText.layout();
}

bool CCaption::keepsPreparedPaint() const noexcept
{
    // A class built on it answers for itself.
    return typeid(*this) == typeid(CCaption);
}

void CCaption::paint(CSector& sector) noexcept
{
    m_captionText.draw(sector);
}
} // namespace zek
