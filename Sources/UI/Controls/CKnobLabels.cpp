/*
 * Keeps a row of caption children in step with a list of texts and lays them out on a circle about
 * the parent's centre. A change event sets a dirty flag and goes to updateLabels, which resizes
 * the array, rewrites the titles and then places the captions; a layout enters the same method
 * without the flag and so only places them. Array index and text index stay equal throughout, with
 * null entries where no caption is wanted, because the angle is worked out from the index.
 */
#include "CKnobLabels.h"

#include "CCaption.h"
#include "CRounding.h"
#include "CValueList.h"
#include "CViewArea.h"

#include <cmath>

namespace zek
{

namespace
{
const CString kLabel("label");
const CString kLabelsTitle("title");
// The arc of the labels: 0.7 of a turn starting 0.15 of a turn in.
constexpr double kArcShare = 0.7;
constexpr double kArcStart = 0.15;
constexpr double kPi = 3.141592653589793;
constexpr double kQuarterTurn = 1.5707963267948966;
} // namespace

void CKnobLabels::initClassInfo(CClassInfo* info) noexcept
{
    using C = CKnobLabels;
    CView::initClassInfo(info);
    // The name must equal the one initChilds passes to listen, or list changes never reach the
    // handler.
    info->addEvent("scale-values-change", &eventThunk<C, &C::onScaleValuesChange>);
}

CErrorRecord* CKnobLabels::init() noexcept
{
    if (CErrorRecord* err = CPicture::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // A parent that is no view has no centre to read: 0, and the labels are never placed.
    if (CView* knob = dynamic_cast<CView*>(parent()))
    {
        m_knobCenterX = knob->getAttrDouble("center-x");
        m_knobCenterY = knob->getAttrDouble("center-y");
    }
    m_labelRadius = getAttrDouble("label-radius");
    m_useSmallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CErrorRecord* CKnobLabels::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_scaleList.init(this, CString(".scale"), CString(), nullptr, CString());
    m_scaleList.reportMissing = 1;
    m_scaleList.listen(CString("values-changed"), CString("scale-values-change"));
    // Called directly for the first build, which does not wait for a change to be announced.
    if (CErrorRecord* err = onScaleValuesChange())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnobLabels::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CPicture::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // Follows the base layout because placing depends on the view's rectangle; the dirty flag is
    // left as it is, so a plain resize creates no captions.
    if (CErrorRecord* err = updateLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CKnobLabels::paint(CSector& sector) noexcept
{
    if (!m_useSmallCircles)
        CPicture::paint(sector);
}

CErrorRecord* CKnobLabels::onScaleValuesChange() noexcept
{
    m_labelsDirty = true;
    if (CErrorRecord* err = updateLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnobLabels::updateLabels() noexcept
{
    CValueList* list = m_scaleList.resolve();
    // Leaving before the flag is cleared keeps a pending rebuild alive until a later call finds
    // both the list and a parent view.
    if (!list || !dynamic_cast<CView*>(parent()))
        return nullptr;
    const CStringList& texts = list->values();
    const int32_t n = texts.count();
    if (m_labelsDirty)
    {
        m_labelsDirty = false;
        if (m_labels.count() > n)
        {
            // Captions past the new count are released before setCount drops their pointers; null
            // entries have nothing to release.
            for (int32_t i = n; i < m_labels.count(); ++i)
                if (m_labels[i])
                    m_labels[i]->releaseBridged();
            m_labels.setCount(n);
        }
        const CString tag = getAttrString("label-tag");
        for (int32_t i = m_labels.count(); i < n; ++i)
        {
            CCaption* caption = nullptr;
            // The test uses the absolute index, so growth keeps the pattern: going from 4 to 8
            // texts with small circles adds a caption at 6 and nulls at 4, 5 and 7.
            if (!m_useSmallCircles || i % 3 == 0)
                if (CErrorRecord* err = createChild<CCaption>(caption, tag, kLabel, false, nullptr))
                    return wrapError(err, ZEK_HERE, getFullName());
            // Null is added too, to keep the indices aligned. When the array cannot grow, the new
            // caption has no entry to be reached by, so it is released and the array stays shorter
            // than the text list.
            if (!m_labels.add(caption))
            {
                if (caption)
                    caption->release();
                break;
            }
        }
        // The texts are the parameters' values: set as they are, never expanded.
        for (int32_t i = 0; i < n && i < m_labels.count(); ++i)
            if (m_labels[i])
                if (CErrorRecord* err = m_labels[i]->setAttrFromLiteralText(kLabelsTitle, texts[i], true))
                    return wrapError(err, ZEK_HERE, getFullName());
    }
    if (!m_labels.isEmpty())
        placeLabels();
    return nullptr;
}

void CKnobLabels::placeLabels() noexcept
{
    auto* knob = dynamic_cast<CView*>(parent());
    CValueList* list = m_scaleList.resolve();
    if (!knob || !list)
        return;
    const double scale = area() ? area()->totalScale() : 1.0;
    const CLayoutRect& k = knob->lastTotalRect();
    const CLayoutRect& own = lastTotalRect();
    // The knob's centre relative to this view's own corner: with the knob at x 100 and 40 wide,
    // this view at x 90 and a centre of 0.5, that is 10 + 20 = 30.
    const double cx = snapToPixel((k.x - own.x) + k.w * m_knobCenterX);
    const double cy = snapToPixel((k.y - own.y) + k.h * m_knobCenterY);
    const int32_t count = m_labels.count();
    for (int32_t i = 0; i < count; ++i)
    {
        CCaption* caption = m_labels[i];
        if (!caption || !caption->area())
            continue;
        // One label alone, or (after a failed creation) one entry for several texts, stands in the middle.
        const double t = count > 1 && list->values().count() != 1 ? double(i) / double(count - 1) : 0.5;
        // Index 0 gives 54 - 90 = -36 degrees, the middle 180 - 90 = 90, the last 306 - 90 = 216.
        // The offsets are subtracted from the centre below, so a positive cosine moves left and a
        // positive sine moves up.
        const double theta = ((t * kArcShare + kArcStart) * kPi) * 2.0 - kQuarterTurn;
        double w = 0.0, h = 0.0;
        caption->measure(w, h, false);
        // Half the caption's size is added so that its middle, not its corner, lands on the
        // circle: at 90 degrees with radius 50, scale 1 and height 10, the top lies 55 above the
        // centre and the middle 50.
        const double dx = snapToPixel(m_labelRadius * scale * std::cos(theta) + w / 2.0);
        const double dy = snapToPixel(m_labelRadius * scale * std::sin(theta) + h / 2.0);
        caption->area()->setOuterBorderLeft(cx - dx);
        caption->area()->setOuterBorderTop(cy - dy);
    }
}
} // namespace zek
