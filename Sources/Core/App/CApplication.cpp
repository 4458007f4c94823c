/*
 * Brings the framework up in a fixed order: class defaults, creator rows, embedded resources and
 * last the shared tree. The shared object decides which root can be made: initSharedObject()
 * refuses once it is set, and initRootObject() refuses until it is. Both fill their new root
 * through fillRoot() and wrap its error with their own position before handing it up. init() is
 * where such errors end, since it logs and frees them.
 */
#include "CApplication.h"

#include "CConsole.h"
#include "CDataSetLoader.h"
#include "CEmbeddedResources.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ObjectServices.h"

#include <new>

namespace zek
{

namespace
{

// The creator tables registered at start-up, in this order. The product's subsystems add their tables here
// as they join the module.
const CCreatorEntry* const kCreatorTables[] = {
    creators::kObjectCreatorTable,
    kObjectServiceCreatorTable,
};

// Fills a new root: from a data set when one is named, else through the three initialisation phases.
[[nodiscard]] CErrorRecord* fillRoot(CObject* root, const CString& dataName) noexcept
{
    if (!dataName.isEmpty())
        return CDataSetLoader::loadXMLData(root, dataName, true);
    // Each phase runs only when the one before it returned null, so the first error is the one
    // returned and the later phases are skipped.
    CErrorRecord* err = root->init();
    if (!err)
        err = root->postInit();
    if (!err)
        err = root->initChilds();
    return err;
}

} // namespace

CErrorRecord* CApplication::init(const CEmbeddedResourceEntry* resources) noexcept
{
    CConsole::print("Initializing application...", true);
    creators::initDefaultClassInfo();
    // An error ends only its own table: if a row of the first table fails, the second table is
    // still registered.
    for (const CCreatorEntry* table : kCreatorTables)
        logAndFreeError(registerCreators(table));
    if (!registerEmbeddedResources(resources))
        logAndFreeError(makeError(nullptr, ZEK_HERE, CString::empty,
                                  "@zekstr_CApplication_init_NoMemory Out of memory registering the embedded "
                                  "resources."));
    logAndFreeError(initSharedObject(CString(kSharedDataName)));
    return nullptr;
}

void CApplication::finalize() noexcept
{
    CConsole::print("Finalizing application...", true);
    // The destructor is called by hand because the block goes back through poolFree(). The object
    // must come from the pool, and the caller's pointer is dead afterwards.
    this->~CApplication();
    poolFree(this);
}

CErrorRecord* CApplication::initSharedObject(const CString& dataName) noexcept
{
    if (CObject::sharedObject())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CApplication_initSharedObject Shared object already exists.");
    CObject* shared = CObject::create();
    if (!shared)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CApplication_initSharedObject_NoMemory Out of memory creating the shared "
                         "object.");
    // Set before anything is loaded, so that the shared tree's own objects can already reach it.
    CObject::setSharedObject(shared);
    shared->initRoot(nullptr);
    // As the shared object is already set here, a second call after a failed load is refused
    // rather than retried.
    if (CErrorRecord* err = fillRoot(shared, dataName))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CApplication::initRootObject(CObject*& out, const CString& dataName) noexcept
{
    if (!CObject::sharedObject())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CApplication_initRootObject No shared object created.");
    CObject* root = CObject::create();
    // The environment is made only when the root was, so one null test covers both failures;
    // deleting a null root does nothing.
    CObjectEnv* env = root ? new CObjectEnv() : nullptr;
    if (!env)
    {
        delete root;
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CApplication_initRootObject_NoMemory Out of memory creating a root object.");
    }
    root->initRoot(env);
    if (CErrorRecord* err = fillRoot(root, dataName))
    {
        err = wrapError(err, ZEK_HERE);
        root->release(); // takes its environment with it
        return err;
    }
    out = root;
    return nullptr;
}

CErrorRecord* CApplication::registerCreators(const CCreatorEntry* table) noexcept
{
    // The table ends at the first row without a create function, even if that row has a tag. A
    // null table registers nothing, and rows done before an error stay registered.
    for (const CCreatorEntry* row = table; row && row->create; ++row)
    {
        CClassInfo* info = newClassInfo();
        if (!info)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CApplication_registerCreators_NoMemory Out of memory registering '%1'.",
                             row->tag);
        // The optional classInit runs first, so the registry receives class information that is
        // already filled in.
        if (row->classInit)
            row->classInit(info);
        if (CErrorRecord* err = CObject::registerCreator(CString(row->tag), row->create, info))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CClassInfo* CApplication::newClassInfo() noexcept
{
    return creators::newClassInfo();
}

} // namespace zek
