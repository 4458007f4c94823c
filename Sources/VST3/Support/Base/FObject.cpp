/*
 * Implements shared reference counting and the root of the run-time class name chain.
 */
#include "Base/FObject.h"

#include <cstring>

namespace Steinberg
{

tresult PLUGIN_API FObject::queryInterface(const TUID queriedIid, void** obj)
{
    if (!obj)
    {
        return kInvalidArgument;
    }
    if (iidEqual(queriedIid, FUnknown::iid) || iidEqual(queriedIid, FObject::iid))
    {
        addRef();
        *obj = static_cast<FUnknown*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API FObject::addRef()
{
    // Relaxed order is enough, because the caller already holds a reference that keeps the object
    // alive.
    return static_cast<uint32>(refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 PLUGIN_API FObject::release()
{
    // Acquire-release order makes other threads' earlier writes visible before the delete.
    const int32 remaining = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining == 0)
    {
        delete this;
    }
    return static_cast<uint32>(remaining);
}

// The chain ends here, so askBaseClass has no effect.
bool FObject::isTypeOf(FClassID name, bool) const
{
    return classIDsEqual(name, getFClassID());
}

void FObject::changed(int32)
{
}

bool FObject::classIDsEqual(FClassID a, FClassID b)
{
    // Compares text, not addresses; a null name matches nothing.
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace Steinberg
