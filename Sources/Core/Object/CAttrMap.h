// The ordered map from attribute name to value that every object owns; also the argument set of events.
#pragma once

#include "CAttrValue.h"
#include "CString.h"
#include "CTreeMap.h"

namespace zek
{

class CAttrMap : public CTreeMap<CString, CAttrValue>
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // The value of a name, inserted with kind none when absent; null only when memory runs out.
    CAttrValue* findOrInsertValue(const CString& name) noexcept
    {
        Node* node = findOrInsert(name);
        return node ? &node->value : nullptr;
    }
    CAttrValue* findOrInsertChars(const char* name) noexcept { return findOrInsertValue(CString(name)); }
    // The value of a name given as a C string, found by comparing in place (no key string is built); null
    // when absent.
    CAttrValue* findChars(const char* name) const noexcept;
    CAttrValue* findValueOf(const CString& name) const noexcept
    {
        Node* node = find(name);
        return node ? &node->value : nullptr;
    }
    // Copies every entry of other into this map (entries of this map that other lacks stay). False when
    // memory runs out.
    bool copyEntriesFrom(const CAttrMap& other) noexcept;
};

// The argument set of an event is an attribute map.
using CEventArgs = CAttrMap;

} // namespace zek
