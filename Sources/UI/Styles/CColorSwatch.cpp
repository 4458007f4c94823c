/*
 * Builds the index-to-name map in one pass over the children, once the base initialisation has
 * succeeded; children without the colour flag are skipped.
 */
#include "CColorSwatch.h"

namespace zek
{

CErrorRecord* CColorSwatch::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (!child->getAttrBool("is-color"))
            continue;
        if (auto* node = m_colors.findOrInsert(child->getAttrInt("index")))
            node->value = child->getAttrString("color");
    }
    return nullptr;
}

} // namespace zek
