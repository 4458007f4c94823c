/*
 * Builds a table from small integers to filter generators and answers lookups in it. Each item
 * resolves its generator and index in init; the array's initChilds then places the items in slots,
 * and getGenerator goes from slot to item to generator. The slots hold plain pointers to child
 * objects and own nothing.
 */
#include "CAudioFilterGenArray.h"

#include "CAudioFilterGen.h"

namespace zek
{

CErrorRecord* CAudioFilterGenArray::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_items.clear();
    for (int c = 0; c < childCount(); ++c)
    {
        auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(childAt(c));
        if (!item)
            continue;
        const int32_t i = item->index();
        if (i < 0 || i > kMaxIndex)
            continue;
        // Grows only when needed, since items may come in any order: index 3 after index 0 takes
        // the count from 1 to 4 and leaves slots 1 and 2 null.
        if (i >= m_items.count())
        {
            if (!m_items.setCount(i + 1)) // new slots start null
                return makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CAudioFilterGenArray_initChilds_NoMemory Out of memory sizing the "
                                 "generator array.");
        }
        m_items[i] = item;
    }
    return nullptr;
}

CAudioFilterGen* CAudioFilterGenArray::getGenerator(int32_t index) const noexcept
{
    if (index < 0 || index >= m_items.count())
        return nullptr;
    const CAudioFilterGenArrayItem* item = m_items[index];
    return item ? item->generator() : nullptr;
}

CErrorRecord* CAudioFilterGenArrayItem::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    if (!dynamic_cast<CAudioFilterGenArray*>(parent()))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent "
            "expected.");
    if (CErrorRecord* err = findObjectByAttr<CAudioFilterGen>(m_generator, "fltgen", true))
    {
        // A failed lookup leaves no generator behind, so generator() returns null for this item.
        m_generator = nullptr;
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    }
    m_index = getAttrInt("index");
    return nullptr;
}

} // namespace zek
