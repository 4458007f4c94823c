/*
 * Builds a list of display texts and its uncut twin from child objects, and announces a rebuild
 * only when a text or the count differs. Each rebuild goes through updateValues, which assembles
 * the texts in local lists and replaces the members at the end. Subclasses plug in through
 * buildValues, whose output follows the leading items. The two lists keep equal length, so an
 * index found in one is valid in the other.
 */
#include "CValueList.h"

#include "CClassInfo.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kValuesChanged("values-changed");
const CString kReady("value-list-ready");

// True when the lists differ in count or in any text.
bool listsDiffer(const CStringList& a, const CStringList& b) noexcept
{
    if (a.count() != b.count())
        return true;
    for (int i = 0; i < a.count(); ++i)
    {
        if (!sameText(a[i], b[i]))
            return true;
    }
    return false;
}
} // namespace

void CValueList::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CValueList;
    info->addAttribute("max-capacity", &attrThunk<C, &C::attrMaxCapacity>);
    info->addEvent("update-values", &eventThunk<C, &C::onUpdateValues>);
}

CErrorRecord* CValueList::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CValueList::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    m_addEmptyValue = getAttrBool("add-empty-value");
    m_isAddManualItems = getAttrBool("is-add-manual-items");
    m_separator.assign(getAttrString("separator-char"));
    return nullptr;
}

CErrorRecord* CValueList::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return fail(err, __LINE__);
    if (CErrorRecord* err = updateValues())
        return fail(err, __LINE__);
    if (CErrorRecord* err = fireEventNoArgs(kReady))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CValueList::attrMaxCapacity(CAttrValue* value) noexcept
{
    int32_t capacity = 0;
    if (!value || !value->readInt(capacity))
        capacity = 0;
    if (capacity == m_maxCapacity)
        return nullptr;
    m_maxCapacity = capacity;
    // Before the children exist the first build is still to come.
    if (state() < kStateChildsInit)
        return nullptr;
    if (CErrorRecord* err = updateValues())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CValueList::onUpdateValues() noexcept
{
    if (CErrorRecord* err = updateValues())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CValueList::buildValues(CStringList& out) noexcept
{
    // With the flag set, updateValues has already added these items as leading ones; collecting
    // them again would list them twice.
    if (!m_isAddManualItems)
        collectTextParagraphs(this, out);
    return nullptr;
}

CErrorRecord* CValueList::updateValues() noexcept
{
    CStringList cut;
    if (m_addEmptyValue)
        cut.addChars("---");
    if (m_isAddManualItems)
        collectTextParagraphs(this, cut);
    m_leadingCount = cut.count();
    if (CErrorRecord* err = buildValues(cut))
        return fail(err, __LINE__);
    // With a capacity of 3, one leading item and 6 built values, 7 exceeds 4 and the list shrinks
    // to 4. The sum is compared in 64 bits since a huge capacity plus the leading count could
    // overflow; inside the branch it is below the item count and fits.
    if (m_maxCapacity > 0 && int64_t(cut.count()) > int64_t(m_maxCapacity) + m_leadingCount)
        cut.setCount(m_maxCapacity + m_leadingCount);
    // Copied before cutting, because the loop overwrites the entries of cut; without a separator
    // it does not run and both lists stay equal.
    CStringList full(cut);
    CString tail;
    for (int i = 0; i < cut.count() && !m_separator.isEmpty(); ++i)
        splitAtLastSeparator(full[i], m_separator, cut[i], tail);
    // Both lists count: "Bass;3" turning into "Bass;4" with separator ";" leaves the cut text
    // "Bass" alone but changes the full one.
    if (!listsDiffer(m_values, cut) && !listsDiffer(m_fullValues, full))
        return nullptr;
    m_values.assign(cut);
    m_fullValues.assign(full);
    if (CErrorRecord* err = fireEventNoArgs(kValuesChanged))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CValueList::setValues(const CStringList& texts) noexcept
{
    m_values.assign(texts);
    m_fullValues.assign(texts);
    if (CErrorRecord* err = fireEventNoArgs(kValuesChanged))
        return fail(err, __LINE__);
    return nullptr;
}

void CValueList::collectTextParagraphs(CObject* object, CStringList& out) noexcept
{
    CString paragraph;
    collectInto(object, paragraph, out);
    // A last run of texts with no closing paragraph object still becomes an item.
    if (!paragraph.isEmpty())
        out.add(paragraph);
}

void CValueList::collectInto(CObject* object, CString& paragraph, CStringList& out) noexcept
{
    for (int i = 0; i < object->childCount(); ++i)
    {
        CObject* child = object->childAt(i);
        const CString& tag = child->tag();
        if (tag.equalsChars("content"))
            paragraph.append(child->getAttrString("value"));
        else if (tag.equalsChars("ui:textview-br"))
            paragraph.append("[BR]");
        else if (tag.equalsChars("ui:textview-p"))
        {
            // Runs collected so far join this content: "A", a break, "B" and a paragraph with "C"
            // give "A[BR]BC". An empty result adds no item.
            paragraph.append(child->getAttrString("content"));
            if (!paragraph.isEmpty())
            {
                out.add(paragraph);
                paragraph = CString();
            }
            collectTextParagraphs(child, out);
        }
    }
}

} // namespace zek
