// Two small definitions that a process definition holds among its children and reads when it builds a
// process; neither acts by itself.
//
// CAudioParamRemapDef ("audio:param-remap"): pairs of parameter names; a module addressing the first name
// gets the parameter of the second. One pair from the attributes "orig" and "new" (both non-empty), then
// pairs from the text content: "a = b; c = d;" (pieces at ';', or at blanks when there is no ';'), names
// trimmed. Read in the children phase, once the text children exist.
//
// CAudioParamSharedStorage ("audio:param-shared-storage"): a parameter whose value is mirrored into a
// settings-store item, shared between instances: "param", "data-name" and "storage-type" ("local", "group"
// or "global", exact case), all required; "visual-name", what the user calls the setting ("colour scheme"),
// named when it cannot be saved (the parameter's visual name when empty).
// Threads: made and initialised on the main thread with the shared data; read-only afterwards, so the
// processes built from it read it from any thread without a lock.
#pragma once

#include "CArray.h"
#include "CObject.h"

namespace zek
{

class CAppData;

struct CAudioParamRemapPair
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CString from;
    CString to;
};

class CAudioParamRemapDef : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioParamRemapDef(); }
    ~CAudioParamRemapDef() override;

    CErrorRecord* initChilds() noexcept override;

    int count() const noexcept { return m_pairs.count(); }
    const CAudioParamRemapPair& pair(int i) const noexcept { return *m_pairs[i]; }
    // Appends a pair (a registry builds its own list from its "def-name-remap" attribute); false when memory
    // is short.
    bool addPair(const CString& from, const CString& to) noexcept;

private:
    [[nodiscard]] CErrorRecord* parseText(const CString& text) noexcept;

    CArray<CAudioParamRemapPair*> m_pairs;
};

class CAudioParamSharedStorage : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioParamSharedStorage(); }

    CErrorRecord* init() noexcept override;

    const CString& param() const noexcept { return m_param; }
    const CString& dataName() const noexcept { return m_dataName; }
    const CString& visualName() const noexcept { return m_visualName; }
    // The module's settings store of that type (null before the object services have started).
    CAppData* store() const noexcept { return m_store; }

private:
    CString m_param;
    CString m_dataName;
    CString m_visualName;
    CAppData* m_store = nullptr;
};

} // namespace zek
