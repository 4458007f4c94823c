// Fuzzes the compiled data-set loader on arbitrary bytes, read in place (as an embedded resource) and copied
// (as a file): a load either fails with an error record or builds a tree; every template of a loaded tree is
// then instantiated, which reads the template's content a second time. Nothing may read past the input.
#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CoreTextGlobals.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

using namespace zek;

void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    poolInit();
    initCoreTextGlobals();
    creators::initDefaultClassInfo();
    freeError(creators::registerTable(creators::kObjectCreatorTable));
    CObject* shared = CObject::create();
    shared->initRoot(nullptr);
    CObject::setSharedObject(shared);
}

void instantiateTemplates(CObject* object, int depth)
{
    for (int i = 0; i < object->childCount() && depth < 8; ++i)
    {
        CObject* child = object->childAt(i);
        if (child->templateRecord())
        {
            CObject* made = nullptr;
            freeError(object->createChild(made, child->getShortName(), "made", true, nullptr));
            if (made)
                made->release();
        }
        else
            instantiateTemplates(child, depth + 1);
    }
}

void loadOnce(const uint8_t* data, size_t size, bool inPlace)
{
    CObject* root = CObject::create();
    root->initRoot(new CObjectEnv());
    CErrorRecord* err;
    if (inPlace)
    {
        CMemoryReaderStatic reader(data, static_cast<int32_t>(size));
        err = CDataSetLoader::loadXMLStream(root, reader, "fuzz.xml", true);
    }
    else
    {
        CMemoryReader reader(data, static_cast<int32_t>(size));
        err = CDataSetLoader::loadXMLStream(root, reader, "fuzz.xml", true);
    }
    if (err)
    {
        // A refused set adds nothing.
        if (root->childCount() != 0)
            std::abort();
        freeError(err);
    }
    else
        instantiateTemplates(root, 0);
    root->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUpOnce();
    if (size > (1u << 20))
        return 0;
    loadOnce(data, size, true);
    loadOnce(data, size, false);
    return 0;
}
