// A list of owned strings: split results, argument lists, error-record lines.
#pragma once

#include "CArray.h"
#include "CString.h"

namespace zek
{

// Each item is a separately allocated CString owned by the list; removing, clearing, shrinking or
// destroying the list frees the item's text and then the item. The slots grow by the array rule
// n + n*10/16 + 1. Operations that need memory report a shortage through their result and leave the list
// as it was.
class CStringList
{
public:
    CStringList() noexcept = default;
    // Capacity exactly the source's count (inline up to eight), then a copy of each item.
    CStringList(const CStringList& other) noexcept;
    CStringList& operator=(const CStringList& other) noexcept
    {
        assign(other);
        return *this;
    }
    ~CStringList();

    int count() const noexcept { return m_items.count(); }
    int capacity() const noexcept { return m_items.capacity(); }
    bool isEmpty() const noexcept { return m_items.count() == 0; }
    bool isInline() const noexcept { return m_items.storage().isInline(); }
    CString& operator[](int index) noexcept { return *m_items[index]; }
    const CString& operator[](int index) const noexcept { return *m_items[index]; }
    CString* const* begin() const noexcept { return m_items.begin(); }
    CString* const* end() const noexcept { return m_items.end(); }

    // Appends a new copy of s; returns the new item, or null when memory is short.
    CString* add(const CString& s) noexcept;
    // Appends a new narrow item made from a C string.
    CString* addChars(const char* s) noexcept;
    // Appends a new empty narrow item for the caller to fill.
    CString* addEmpty() noexcept;
    // Inserts a copy of s at index (clamped to 0..count), moving later items up.
    CString* insert(int index, const CString& s) noexcept;
    // Grows with empty items, or frees the items from the last down to index n, so that n remain.
    bool setCount(int n) noexcept;
    // Frees the item and moves the following ones down; an index out of range changes nothing.
    void removeAt(int index) noexcept;
    // Frees the items at indices from - 1 down to to; the count is the caller's.
    void freeItems(int from, int to) noexcept;
    // Frees every item from the last to the first; the slot storage stays.
    void clear() noexcept;
    // Frees this list's items, then appends a copy of each of other's items in order.
    bool assign(const CStringList& other) noexcept;
    // Index of the first item equal to s, -1 when none.
    int indexOf(const CString& s) const noexcept;

    // The items in order with separator between them (none after the last); "" for an empty list.
    static CString join(const CStringList& list, const CString& separator) noexcept;

private:
    static CString* newItem(const CString& s) noexcept;
    static void freeItem(CString* item) noexcept;
    CString* addItem(CString* item) noexcept;

    CArray<CString*> m_items;
};

} // namespace zek
