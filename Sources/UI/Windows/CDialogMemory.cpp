/*
 * Remembers, for the whole process, where dialogs stood and which were open, in two lists keyed by
 * instance id and opener name. Both are filled through put, which keeps one entry per key, newest
 * last, within a fixed limit. Reading a place leaves it stored, while takeOpen removes what it
 * reads. An id of 0, which instanceOf gives when it finds no instance, is neither stored nor
 * matched.
 */
#include "CDialogMemory.h"

#include "CArray.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CObjectEnv.h"

namespace zek
{

namespace
{

struct Entry
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    uint64_t instance = 0;
    CString opener;
    int32_t x = 0;
    int32_t y = 0;
};

CArray<Entry*>& places() noexcept
{
    static CArray<Entry*> list;
    return list;
}

CArray<Entry*>& openDialogs() noexcept
{
    static CArray<Entry*> list;
    return list;
}

int32_t indexOf(const CArray<Entry*>& list, uint64_t instance, const CString& opener) noexcept
{
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i]->instance == instance && list[i]->opener.compare(opener) == 0)
            return i;
    return -1;
}

// The list holds plain pointers and owns them, so the entry is freed before its slot goes.
void removeAt(CArray<Entry*>& list, int32_t i) noexcept
{
    delete list[i];
    list.removeAt(i);
}

// Adds (or moves to the end) the entry, dropping the oldest beyond the limit.
void put(CArray<Entry*>& list, uint64_t instance, const CString& opener, int32_t x, int32_t y) noexcept
{
    const int32_t i = indexOf(list, instance, opener);
    if (i >= 0)
        removeAt(list, i);
    while (list.count() >= CDialogMemory::kMaxEntries)
        removeAt(list, 0);
    auto* e = new Entry();
    // Entry's operator new is noexcept, so a failed allocation arrives here as null.
    if (!e)
        return;
    e->instance = instance;
    e->opener = opener;
    e->x = x;
    e->y = y;
    if (!list.add(e))
        delete e;
}

} // namespace

uint64_t CDialogMemory::instanceOf(CObject* treeRoot) noexcept
{
    // The attribute holds the address of a pointer, not the instance itself, hence the second
    // dereference.
    CAttrValue* v = treeRoot ? treeRoot->findAttrChars("BaseConnectorRootPtr") : nullptr;
    auto* slot = v ? static_cast<CObject* const*>(v->pointer()) : nullptr;
    CObject* instance = slot ? *slot : nullptr;
    return instance && instance->env() ? instance->env()->id() : 0;
}

void CDialogMemory::rememberPlace(uint64_t instance, const CString& opener, int32_t x, int32_t y) noexcept
{
    if (instance && !opener.isEmpty())
        put(places(), instance, opener, x, y);
}

bool CDialogMemory::findPlace(uint64_t instance, const CString& opener, int32_t& x, int32_t& y) noexcept
{
    const int32_t i = instance ? indexOf(places(), instance, opener) : -1;
    if (i < 0)
        return false;
    x = places()[i]->x;
    y = places()[i]->y;
    return true;
}

void CDialogMemory::rememberOpen(uint64_t instance, const CString& opener) noexcept
{
    if (instance && !opener.isEmpty())
        put(openDialogs(), instance, opener, 0, 0);
}

void CDialogMemory::takeOpen(uint64_t instance, CString* out, int32_t capacity, int32_t& count) noexcept
{
    count = 0;
    CArray<Entry*>& list = openDialogs();
    for (int32_t i = 0; i < list.count();)
    {
        if (list[i]->instance != instance)
        {
            ++i;
            continue;
        }
        // Entries beyond the capacity are not copied out but are still removed below.
        if (count < capacity)
            out[count++] = list[i]->opener;
        // The index stays put, because the next entry moves into this slot.
        removeAt(list, i);
    }
}

} // namespace zek
