/*
 * Keeps the list as an array of pointers, each to a CString built in its own pool block. Additions
 * pass through newItem, which copies the text, and addItem, which stores the pointer or frees the
 * item; a shortage travels back up as null. freeItems frees strings but only nulls their slots, so
 * its callers set the array's count afterwards.
 */
#include "CStringList.h"

#include "CMemPool.h"

#include <new>

namespace zek
{

CString* CStringList::newItem(const CString& s) noexcept
{
    void* block = poolAlloc(sizeof(CString));
    if (!block)
        return nullptr;
    CString* item = new (block) CString(s);
    // The CString copy reports no failure, it just ends up empty, so a differing length is what
    // reveals it.
    if (item->length() != s.length())
    {
        // The copy could not get its text block.
        freeItem(item);
        return nullptr;
    }
    return item;
}

void CStringList::freeItem(CString* item) noexcept
{
    if (!item)
        return;
    item->~CString();
    poolFree(item);
}

// Takes ownership: an item that finds no slot is freed here, and a null from newItem passes
// straight through.
CString* CStringList::addItem(CString* item) noexcept
{
    if (!item)
        return nullptr;
    if (!m_items.add(item))
    {
        freeItem(item);
        return nullptr;
    }
    return item;
}

CStringList::CStringList(const CStringList& other) noexcept
{
    if (!m_items.setCapacity(other.count()))
        return;
    for (const CString* s : other)
        if (!add(*s))
            return;
}

CStringList::~CStringList()
{
    clear();
}

CString* CStringList::add(const CString& s) noexcept
{
    return addItem(newItem(s));
}

CString* CStringList::addChars(const char* s) noexcept
{
    CString text(s);
    return add(text);
}

CString* CStringList::addEmpty() noexcept
{
    return addItem(newItem(CString::empty));
}

CString* CStringList::insert(int index, const CString& s) noexcept
{
    int n = count();
    if (index < 0)
        index = 0;
    if (index > n)
        index = n;
    // Appending first means a failure moves nothing. With n = 3 and index 1, the pointers in slots
    // 2 and 1 then move to 3 and 2, overwriting the appended slot, whose pointer item still holds.
    CString* item = add(s);
    if (!item)
        return nullptr;
    for (int i = n; i > index; --i)
        m_items[i] = m_items[i - 1];
    m_items[index] = item;
    return item;
}

bool CStringList::setCount(int n) noexcept
{
    if (n < 0)
        return false;
    int old = count();
    if (n <= old)
    {
        freeItems(old, n);
        return m_items.setCount(n);
    }
    if (!m_items.reserve(n))
        return false;
    while (count() < n)
    {
        if (!addEmpty())
        {
            // Only the items added by this call go, so the old ones survive the failure.
            freeItems(count(), old);
            m_items.setCount(old);
            return false;
        }
    }
    return true;
}

void CStringList::removeAt(int index) noexcept
{
    if (index < 0 || index >= count())
        return;
    freeItem(m_items[index]);
    m_items.removeAt(index);
}

void CStringList::freeItems(int from, int to) noexcept
{
    if (from > count())
        from = count();
    if (to < 0)
        to = 0;
    for (int i = from - 1; i >= to; --i)
    {
        freeItem(m_items[i]);
        // A null slot makes a second pass harmless, because freeItem ignores null.
        m_items[i] = nullptr;
    }
}

void CStringList::clear() noexcept
{
    freeItems(count(), 0);
    m_items.clear();
}

bool CStringList::assign(const CStringList& other) noexcept
{
    // Without this test clear() would destroy the source before it is copied.
    if (this == &other)
        return true;
    clear();
    if (!m_items.reserve(other.count()))
        return false;
    for (const CString* s : other)
    {
        if (!add(*s))
        {
            clear();
            return false;
        }
    }
    return true;
}

int CStringList::indexOf(const CString& s) const noexcept
{
    for (int i = 0; i < count(); ++i)
        if (m_items[i]->length() == s.length() && m_items[i]->compare(s) == 0)
            return i;
    return -1;
}

CString CStringList::join(const CStringList& list, const CString& separator) noexcept
{
    CString out;
    for (int i = 0; i < list.count(); ++i)
    {
        if (i)
            out.append(separator);
        out.append(list[i]);
    }
    return out;
}

} // namespace zek
