// A module built like the product's, with the product's resources and creator tables: the test program
// loads it with dlopen and asks through these exported functions what its start-up made of the shared data.
#include "Application.h"
#include "CAudioFilterGen.h"
#include "CAudioParamConverter.h"
#include "CAudioParamDef.h"
#include "CEmbeddedResources.h"
#include "CObject.h"
#include "ProductCreators.h"

// The product's embedded-resource table (zek_product_resources).
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

#define ZEK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zek;

namespace
{

// The product's resources and creators, registered with the start-up as the product's entry does.
const CModuleRegistration kProduct({zekEmbeddedResources, &registerProductCreators});

CObject* sharedAt(const char* path)
{
    CObject* shared = CObject::sharedObject();
    return shared ? shared->findObject(CString(path)) : nullptr;
}

} // namespace

// The shared object's initialisation state; -1 without one.
ZEK_TEST_EXPORT int zekTestSharedState()
{
    CObject* shared = CObject::sharedObject();
    return shared ? static_cast<int>(shared->state()) : -1;
}

// What the object at path was made as: 1 a parameter definition, 2 a converter, 3 a filter generator, 0 any
// other object, -1 none.
ZEK_TEST_EXPORT int zekTestKindOf(const char* path)
{
    CObject* object = sharedAt(path);
    if (!object)
        return -1;
    if (dynamic_cast<CAudioParamDef*>(object))
        return 1;
    if (dynamic_cast<CAudioParamConverter*>(object))
        return 2;
    if (dynamic_cast<CAudioFilterGen*>(object))
        return 3;
    return 0;
}
