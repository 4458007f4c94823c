/*
 * Owns the captions through bare pointers, so the code here pairs each allocation with one delete,
 * on removal or in the destructor.
 */
#include "CRulerArea.h"

#include "CViewColorSlots.h"

#include <new>

namespace zek
{

CRulerArea::~CRulerArea()
{
    for (int32_t i = m_captions.count() - 1; i >= 0; --i)
        delete m_captions[i];
    m_captions.clear();
}

CErrorRecord* CRulerArea::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    CViewColorSlots* slots = colorSlots();
    if (slots && !sharesColorSlots())
        slots->setSlotName(0, getAttrString("text-color"));
    return nullptr;
}

CCaptionText* CRulerArea::appendCaption() noexcept
{
    CCaptionText* caption = new (std::nothrow) CCaptionText;
    // Without a place in the array nothing would own the caption, so it is freed and the caller
    // gets null.
    if (caption && !m_captions.add(caption))
    {
        delete caption;
        caption = nullptr;
    }
    return caption;
}

void CRulerArea::removeCaption(int32_t index) noexcept
{
    if (index < 0 || index >= m_captions.count())
        return;
    delete m_captions[index];
    // The pointer must leave the array too, or the destructor would delete the caption a second
    // time.
    m_captions.removeAt(index);
}

bool CRulerArea::preparePaint() noexcept
{
    for (CCaptionText* caption : m_captions)
        if (!caption->layout())
            return false;
    return true;
}

void CRulerArea::paint(CSector& sector) noexcept
{
    for (const CCaptionText* caption : m_captions)
        caption->draw(sector);
}

} // namespace zek
