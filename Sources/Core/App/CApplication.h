// The framework's application: started once when the module loads, it fills the creator registry and the
// embedded-resource map, loads the shared tree and makes the roots of instance and user-interface trees.
//
// It holds no state of its own. The application object is an empty pooled block whose existence tells the
// rest of the system that the framework has started (see Application.h); every operation works on module
// globals: the creator registry, the resource map and the shared object.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CZekMemAllocator.h"

namespace zek
{

class CObject;
struct CEmbeddedResourceEntry;

class CApplication : public CZekMemAllocator
{
public:
    // The data set loaded into the shared tree at start-up.
    static constexpr const char* kSharedDataName = "SharedData.xml";

    // Start-up of the framework: the creator tables, the module's embedded-resource table (null: none), the
    // shared tree. Failures are logged and the start-up goes on; always returns null.
    [[nodiscard]] CErrorRecord* init(const CEmbeddedResourceEntry* resources) noexcept;
    // Logs the end and returns this object's block to the pooled allocator. The shared tree, the registry
    // and the resource map stay: the module's exit handlers free them.
    void finalize() noexcept;

    // Makes the shared object (a root without environment) and fills it from a compiled data set; an empty
    // name runs the three initialisation phases instead. Refused when a shared object exists. On a load
    // error the shared object stays set with what was loaded.
    [[nodiscard]] static CErrorRecord* initSharedObject(const CString& dataName) noexcept;
    // Makes a new root with an environment of its own (the next environment id) and fills it like the
    // shared object. out is set only on success; on error the root and its environment are released.
    [[nodiscard]] static CErrorRecord* initRootObject(CObject*& out, const CString& dataName) noexcept;

    // Registers every row of one creator table; the first failing row ends it.
    [[nodiscard]] static CErrorRecord* registerCreators(const CCreatorEntry* table) noexcept;
    static CClassInfo* newClassInfo() noexcept;
};

} // namespace zek
