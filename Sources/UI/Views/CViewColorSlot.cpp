#include "CViewColorSlot.h"

#include "CView.h"

namespace zek
{

CErrorRecord* CViewColorSlot::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_view = dynamic_cast<CView*>(parent());
    if (!m_view)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");
    CViewColorSlots* table = m_view->colorSlots();
    // An index from data sizes the table: only 0 to kMaxSlotIndex are taken.
    // A text that is no number reads as the default 0.
    const CString indexText = getAttrString("slot-index");
    const int32_t index = indexText.toInt(0);
    if (index < 0 || index > kMaxSlotIndex)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewColorSlot_init_InvalidSlotIndex Invalid slot index '%1'.", indexText);
    if (!table)
        return nullptr;
    CString name = getAttrString("color");
    if (getAttrBool("is-color-abs-path"))
        name = CString("/", name);
    table->setSlotName(index, name);
    return nullptr;
}

} // namespace zek
