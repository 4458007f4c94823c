/*
 * Registers the creators that the glue data set needs, then builds a fresh shared tree from that
 * data set on each load. Registration happens once per process, while the tree belongs to the
 * caller.
 */
#include "GlueTestSetup.h"

#include "AudioEngineCreators.h"
#include "AudioModuleDefs.h"
#include "AudioParamsModule.h"
#include "CAudioCreatorTable.h"
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "ExchangeCreators.h"
#include "FilterCreators.h"
#include "GlueTestModules.h"

namespace zek::test
{

void glueRegisterCreators() noexcept
{
    // The static's initialiser runs once, even with concurrent callers. Errors are logged and
    // freed one by one, so a failing table does not keep the later ones from being registered.
    static const bool done = []
    {
        logAndFreeError(registerAudioParamsCreators());
        for (const CCreatorEntry* table :
             {creators::kFilterCreatorTable, creators::kAudioCreatorTable, kAudioEngineCreatorTable,
              kAudioModuleCreatorTable, &kGlueTestModuleCreatorTable[0]})
            logAndFreeError(creators::registerTable(table));
        logAndFreeError(registerExchangeCreators());
        return true;
    }();
    (void)done;
}

CErrorRecord* glueLoadSharedTree(const CString& name, CObject*& out) noexcept
{
    out = nullptr;
    glueRegisterCreators();
    CObject* shared = CObject::create();
    if (!shared)
        return makeError(nullptr, ZEK_HERE, CString::empty, "Out of memory creating the shared object.");
    // Set before the load, so that the definitions resolve their converters through it.
    CObject::setSharedObject(shared);
    shared->initRoot(nullptr);
    if (CErrorRecord* err = CDataSetLoader::loadXMLData(shared, name, true))
    {
        // The global pointer is cleared before the release so that it does not dangle; out stays
        // null.
        CObject::setSharedObject(nullptr);
        shared->release();
        return err;
    }
    out = shared;
    return nullptr;
}

} // namespace zek::test
