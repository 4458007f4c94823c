// Class-info records and the creator registry: a creator tag ("core:object", "ui:knob", ...) names a creator
// function and the record that maps the class's attribute names to setters and its event names to handlers.
//
// The registry is filled once at start-up, before any object exists, and only read afterwards (without a
// lock, from every thread that builds objects).
#pragma once

#include "CArray.h"
#include "CAttrValue.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CObject;
class CAttrMap;
using CEventArgs = CAttrMap;

using CEventPlainHandler = CErrorRecord* (*)(CObject* object);
using CEventArgsHandler = CErrorRecord* (*)(CObject* object, CEventArgs* args);

struct CEventHandlerEntry
{
    CEventPlainHandler plain = nullptr;   // used when takesArgs is 0
    CEventArgsHandler withArgs = nullptr; // used when takesArgs is 1
    uint8_t takesArgs = 0;
};

using CAttrHandlerMap = CTreeMap<CString, CAttrSetter>;
using CEventHandlerMap = CTreeMap<CString, CEventHandlerEntry>;

class CClassInfo
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    // Entering a name that a base class entered replaces its handler: the most derived class wins.
    void addAttribute(const CString& name, CAttrSetter setter) noexcept;
    void addEvent(const CString& name, CEventPlainHandler handler) noexcept;
    void addEventWithArgs(const CString& name, CEventArgsHandler handler) noexcept;

    CAttrHandlerMap attrHandlers;
    CEventHandlerMap eventHandlers;
};

using CCreateFunction = CObject* (*)();
using CClassInitFunction = void (*)(CClassInfo* info);

// A row of a creator table; a table ends with a row whose create is null.
struct CCreatorEntry
{
    const char* tag;
    CCreateFunction create;
    CClassInitFunction classInit;
};

struct CCreatorRecord
{
    CCreateFunction create = nullptr;
    CClassInfo* info = nullptr;
};

namespace creators
{
// Appends a new record, both maps empty, to the class-info list (which owns it) and returns it; null when
// memory runs out.
CClassInfo* newClassInfo() noexcept;
// Enters a tag into the creator map; an error names a tag registered before (the first registration stays).
[[nodiscard]] CErrorRecord* enter(const CString& tag, CCreateFunction create, CClassInfo* info) noexcept;
// Registers every row of one table, in order; the first failing row ends the table (its error is returned,
// the later rows stay unregistered).
[[nodiscard]] CErrorRecord* registerTable(const CCreatorEntry* table) noexcept;
// The record of a tag, or null; tags compare code unit by code unit.
const CCreatorRecord* find(const CString& tag) noexcept;
// The record of objects that no creator made (roots, unknown tags). Holds only "release-child-bridged"
// once initDefaultClassInfo has run.
CClassInfo* defaultClassInfo() noexcept;
void initDefaultClassInfo() noexcept;
// Unload: frees the class-info records (last first), the creator map and the default record's maps.
void freeAll() noexcept;

// The object model's own rows: the plain object under its four tags.
extern const CCreatorEntry kObjectCreatorTable[];
} // namespace creators

// Handler thunks: each calls one virtual operation of a class and wraps its error with its own location and
// the object's full name (which names the object, and so its class), so a subclass that overrides the
// operation needs no registration of its own.
template<class C, CErrorRecord* (C::*Method)(CAttrValue*)>
[[nodiscard]] CErrorRecord* attrThunk(CObject* object, CAttrValue* value) noexcept
{
    CErrorRecord* err = (static_cast<C*>(object)->*Method)(value);
    return err ? wrapError(err, ZEK_HERE, static_cast<C*>(object)->getFullName()) : nullptr;
}

template<class C, CErrorRecord* (C::*Method)()>
[[nodiscard]] CErrorRecord* eventThunk(CObject* object) noexcept
{
    CErrorRecord* err = (static_cast<C*>(object)->*Method)();
    return err ? wrapError(err, ZEK_HERE, static_cast<C*>(object)->getFullName()) : nullptr;
}

template<class C, CErrorRecord* (C::*Method)(CEventArgs*)>
[[nodiscard]] CErrorRecord* eventArgsThunk(CObject* object, CEventArgs* args) noexcept
{
    CErrorRecord* err = (static_cast<C*>(object)->*Method)(args);
    return err ? wrapError(err, ZEK_HERE, static_cast<C*>(object)->getFullName()) : nullptr;
}

} // namespace zek
