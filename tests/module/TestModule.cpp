// A module built like the product's: the load-time constructor starts the framework, exit handlers stop it
// at unload. The test program loads it with dlopen and looks inside through these few exported functions.
#include "Application.h"
#include "CApplication.h"
#include "CBenchCounter.h"
#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CImageLayer.h"
#include "CObject.h"
#include "RecordText.h"

#include <cstdint>
#include <cstring>

#define ZEK_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The module's embedded-resource table: the product's, or a damaged copy of its shared data set.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

using namespace zek;

namespace
{

// The module's resources, handed to the start-up as the product's entry does; no creators of its own.
const CModuleRegistration kModule({zekEmbeddedResources, nullptr});

// A constant longer than a string's inline text: its block comes from the pools while the module's static
// initialisers run, and its destructor returns it at unload, which must still find the pools alive.
const CString kLongConstant("a module constant longer than the inline text of a string");

int copyText(const CString& text, char* out, int size)
{
    CString narrow = text.toNarrow();
    if (size <= 0)
        return narrow.length();
    std::strncpy(out, narrow.narrowText(), static_cast<size_t>(size) - 1);
    out[size - 1] = 0;
    return narrow.length();
}

// The first line of an error record (freed), or "" for none.
int copyFirstLine(CErrorRecord* err, char* out, int size)
{
    return copyText(CString(test::firstLine(err).c_str()), out, size);
}

} // namespace

ZEK_TEST_EXPORT int zekTestHasApplication()
{
    return theApplication() != nullptr && !kLongConstant.isInline();
}

// The shared object's state and child count; -1 without a shared object.
ZEK_TEST_EXPORT int zekTestSharedState(int* childCount)
{
    CObject* shared = CObject::sharedObject();
    *childCount = shared ? shared->childCount() : -1;
    return shared ? static_cast<int>(shared->state()) : -1;
}

// An attribute of an object of the shared tree, by path; -1 when the object is missing.
ZEK_TEST_EXPORT int zekTestSharedAttr(const char* path, const char* name, char* out, int size)
{
    CObject* shared = CObject::sharedObject();
    CObject* object = shared ? shared->findObject(CString(path)) : nullptr;
    if (!object)
        return -1;
    return copyText(object->readAttrString(name), out, size);
}

// Makes count roots with an empty data name, records their environment ids, object ids and states, and
// releases them.
ZEK_TEST_EXPORT int zekTestMakeRoots(int count, uint32_t* envIds, int32_t* objectIds, uint32_t* states)
{
    int made = 0;
    for (; made < count; ++made)
    {
        CObject* root = nullptr;
        CErrorRecord* err = CApplication::initRootObject(root, CString::empty);
        if (err || !root)
        {
            freeError(err);
            break;
        }
        envIds[made] = root->getEnvId();
        objectIds[made] = root->objectId();
        states[made] = root->state();
        if (!root->getFullName().isEmpty())
            states[made] = 0xFFFF;
        root->release();
    }
    return made;
}

// initRootObject with a data set that does not exist: the error's first line; out must stay as it was.
ZEK_TEST_EXPORT int zekTestRootFromMissingData(char* out, int size, int* outUnchanged)
{
    CObject* sentinel = reinterpret_cast<CObject*>(uintptr_t(0x1234));
    CObject* root = sentinel;
    int n = copyFirstLine(CApplication::initRootObject(root, CString("NoSuchSet.xml")), out, size);
    *outUnchanged = root == sentinel;
    return n;
}

// A second initSharedObject: the error's first line; the first shared tree must stay.
ZEK_TEST_EXPORT int zekTestSecondSharedObject(char* out, int size)
{
    return copyFirstLine(CApplication::initSharedObject(CString(CApplication::kSharedDataName)), out, size);
}

// Counts one call on two bench counters, so that their report lines show when the module is unloaded.
ZEK_TEST_EXPORT void zekTestCountBench()
{
    g_benchCounters[0].calls = 1;
    g_benchCounters[3].calls = 1;
}

// Makes a scaled copy of a small layer, so that a resampler work area waits in the copies' pool until the
// module is unloaded: its exit handler frees it (a leak checker reports it otherwise). 1 when the copy was
// made.
ZEK_TEST_EXPORT int zekTestScaledCopy()
{
    CImageLayer layer;
    const uint8_t pixels[2 * 2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 128};
    CErrorRecord* err = layer.setup(0, 2, 2, 0, 0, 0, 0, 0, 4, -1, pixels, 32, 2.0, 0.0);
    if (!err)
        err = layer.copyRawPixels(pixels);
    const bool ready = err == nullptr;
    freeError(err);
    return ready && layer.getScaledCopy(1.0) != nullptr;
}
