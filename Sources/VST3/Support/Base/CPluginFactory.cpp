/*
 * Keeps a list of registered classes, describes them to the host and creates instances of them.
 * The three registration forms all end in addEntry, which stores an 8-bit and a UTF-16 record side
 * by side, so that later queries only copy one out. acquire publishes a single factory through
 * gPluginFactory, and release and the destructor withdraw it under the same mutex. The class list
 * itself has no lock, so registration has to be finished before other threads use the factory;
 * acquire publishes only after make has returned.
 */
#include "Base/CPluginFactory.h"

#include "Base/UString.h"

#include <cstring>
#include <mutex>

namespace Steinberg
{

// A borrowed pointer: publication adds no reference of its own, so the factory lives only as long
// as its callers hold it.
IPluginFactory* gPluginFactory = nullptr;

namespace
{

// Guards gPluginFactory, its publication and the release that takes a factory's last reference.
std::mutex& publicationMutex()
{
    // A function-local static is built on first use, so the mutex is ready even when acquire runs
    // during another file's static initialization.
    static std::mutex mutex;
    return mutex;
}

PClassInfo2 narrowInfo(const PClassInfoW& wide)
{
    // Value-initialized, so the bytes behind each text are zero and no stack contents reach the
    // host.
    PClassInfo2 info{};
    copyTUID(info.cid, wide.cid);
    info.cardinality = wide.cardinality;
    strncpy8(info.category, wide.category, sizeof info.category);
    utf16ToUtf8(info.name, wide.name, sizeof info.name);
    info.classFlags = wide.classFlags;
    strncpy8(info.subCategories, wide.subCategories, sizeof info.subCategories);
    utf16ToUtf8(info.vendor, wide.vendor, sizeof info.vendor);
    utf16ToUtf8(info.version, wide.version, sizeof info.version);
    utf16ToUtf8(info.sdkVersion, wide.sdkVersion, sizeof info.sdkVersion);
    return info;
}

PClassInfoW widenInfo(const PClassInfo2& narrow)
{
    PClassInfoW info{};
    copyTUID(info.cid, narrow.cid);
    info.cardinality = narrow.cardinality;
    strncpy8(info.category, narrow.category, sizeof info.category);
    // UTF-16 capacities are given in units; sizeof would count bytes and allow twice the room
    // there is.
    utf8ToUtf16(info.name, narrow.name, PClassInfo::kNameSize);
    info.classFlags = narrow.classFlags;
    strncpy8(info.subCategories, narrow.subCategories, sizeof info.subCategories);
    utf8ToUtf16(info.vendor, narrow.vendor, PClassInfo2::kVendorSize);
    utf8ToUtf16(info.version, narrow.version, PClassInfo2::kVersionSize);
    utf8ToUtf16(info.sdkVersion, narrow.sdkVersion, PClassInfo2::kVersionSize);
    return info;
}

// Copies a record's fixed-size texts so that each ends with a zero, whatever the caller filled in.
template<size_t N>
void terminate8(char8 (&text)[N])
{
    text[N - 1] = 0;
}

} // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo(info)
{
    terminate8(factoryInfo.vendor);
    terminate8(factoryInfo.url);
    terminate8(factoryInfo.email);
}

CPluginFactory::~CPluginFactory()
{
    // Takes the publication mutex, so a factory must not be destroyed by a thread that already
    // holds it.
    std::lock_guard<std::mutex> guard(publicationMutex());
    if (gPluginFactory == this)
    {
        gPluginFactory = nullptr;
    }
}

IPluginFactory* CPluginFactory::acquire(MakeFunction make)
{
    // Held across make() as well, so two first callers cannot build two factories. The mutex is
    // not recursive: make must not call acquire, destroy a factory or give up a last reference.
    std::lock_guard<std::mutex> guard(publicationMutex());
    if (gPluginFactory)
    {
        // The count is at least 1 here, because a last release lowers it and withdraws the pointer
        // under this same lock.
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    CPluginFactory* factory = make ? make() : nullptr;
    // The count starts at 1, and that reference goes to the caller. A null from make is stored
    // too, so the next call tries again.
    gPluginFactory = factory;
    return factory;
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction create, void* context)
{
    if (!info)
    {
        return false;
    }
    // The short record has no subcategories, vendor or versions; these stay empty in the extended
    // one.
    PClassInfo2 info2{};
    copyTUID(info2.cid, info->cid);
    info2.cardinality = info->cardinality;
    strncpy8(info2.category, info->category, sizeof info2.category);
    strncpy8(info2.name, info->name, sizeof info2.name);
    return registerClass(&info2, create, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction create, void* context)
{
    if (!info)
    {
        return false;
    }
    // Works on a copy, because the caller's record is const and its texts must end with a zero
    // before widenInfo scans them.
    PClassInfo2 info8 = *info;
    terminate8(info8.category);
    terminate8(info8.name);
    terminate8(info8.subCategories);
    terminate8(info8.vendor);
    terminate8(info8.version);
    terminate8(info8.sdkVersion);
    return addEntry(info8, widenInfo(info8), create, context);
}

bool CPluginFactory::registerClass(const PClassInfoW* info, CreateFunction create, void* context)
{
    if (!info)
    {
        return false;
    }
    PClassInfoW info16 = *info;
    info16.name[PClassInfo::kNameSize - 1] = 0;
    info16.vendor[PClassInfo2::kVendorSize - 1] = 0;
    info16.version[PClassInfo2::kVersionSize - 1] = 0;
    info16.sdkVersion[PClassInfo2::kVersionSize - 1] = 0;
    terminate8(info16.category);
    terminate8(info16.subCategories);
    return addEntry(narrowInfo(info16), info16, create, context);
}

bool CPluginFactory::addEntry(const PClassInfo2& info8, const PClassInfoW& info16, CreateFunction create,
                              void* context)
{
    // A repeated class id leaves the first registration in place, so createInstance has one match
    // per id.
    if (!create || isClassRegistered(info8.cid))
    {
        return false;
    }
    classes.push_back(ClassEntry{info8, info16, create, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const TUID cid) const
{
    for (const ClassEntry& entry : classes)
    {
        if (iidEqual(entry.info8.cid, cid))
        {
            return true;
        }
    }
    return false;
}

// The pointer leads into the vector, and a later registration may move the entries, so it must not
// be kept.
const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    if (index < 0 || static_cast<size_t>(index) >= classes.size())
    {
        return nullptr;
    }
    return &classes[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
    {
        return kInvalidArgument;
    }
    if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, IPluginFactory::iid) ||
        iidEqual(iid, IPluginFactory2::iid) || iidEqual(iid, IPluginFactory3::iid))
    {
        // One pointer serves all four ids, since each factory interface extends the one before it.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
    return static_cast<uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API CPluginFactory::release()
{
    int32 current = refCount.load(std::memory_order_relaxed);
    // While other references remain, the count drops without the lock. A failed exchange reloads
    // current, so the test is repeated on the fresh value: 2 becomes 1 and returns, but a reload
    // of 1 leaves the loop for the locked path.
    while (current > 1)
    {
        if (refCount.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel))
        {
            return static_cast<uint32>(current - 1);
        }
    }
    // What may be the last reference is given up under the publication lock, so that no caller of acquire
    // takes the factory between the count reaching zero and its withdrawal.
    int32 remaining = 0;
    {
        std::lock_guard<std::mutex> guard(publicationMutex());
        // acquire may have added a reference before the lock was taken. The count is then 2,
        // remaining is 1, and the factory stays published.
        remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (remaining == 0 && gPluginFactory == this)
        {
            gPluginFactory = nullptr;
        }
    }
    // Deletion waits until the lock is released, because the destructor locks the same mutex.
    if (remaining == 0)
    {
        delete this;
    }
    return static_cast<uint32>(remaining);
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
    {
        return kInvalidArgument;
    }
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
    {
        return kInvalidArgument;
    }
    // Served from the 8-bit record, so a class registered with UTF-16 texts reports its name as
    // UTF-8.
    copyTUID(info->cid, entry->info8.cid);
    info->cardinality = entry->info8.cardinality;
    strncpy8(info->category, entry->info8.category, sizeof info->category);
    strncpy8(info->name, entry->info8.name, sizeof info->name);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
    {
        return kInvalidArgument;
    }
    *info = entry->info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry)
    {
        return kInvalidArgument;
    }
    *info = entry->info16;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
    {
        return kInvalidArgument;
    }
    *obj = nullptr;
    if (!cid || !iid)
    {
        return kInvalidArgument;
    }
    for (const ClassEntry& entry : classes)
    {
        // Despite its string type, cid is compared as a binary class id, not as text.
        if (!iidEqual(entry.info8.cid, cid))
        {
            continue;
        }
        FUnknown* instance = entry.create(entry.context);
        if (!instance)
        {
            return kOutOfMemory;
        }
        // The interface asked for carries its own reference; the creation reference is dropped.
        const tresult result = instance->queryInterface(iid, obj);
        // After a failed query this gives up the creation reference, the only one this method
        // holds, so the unused instance is not leaked.
        instance->release();
        if (result != kResultOk)
        {
            *obj = nullptr;
            // Whatever code the instance returned, the host gets kNoInterface together with a null
            // pointer.
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown*)
{
    return kNotImplemented;
}

} // namespace Steinberg
