// Base of the support classes: an atomic reference count, interface lookup for FUnknown and FObject,
// run-time class names for isA/isTypeOf queries, and the change notification that parameters use.
#pragma once

#include "Base/FUnknown.h"

#include <atomic>

namespace Steinberg
{

using FClassID = const char*;

class FObject : public FUnknown
{
public:
    // Notification messages passed to changed().
    enum : int32
    {
        kChanged = 0,
        kWillChange = 1,
        kWillDestroy = 2,
        kDestroyed = 3,
    };

    FObject() = default;
    FObject(const FObject&) = delete;
    FObject& operator=(const FObject&) = delete;
    virtual ~FObject() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // Run-time class information: the class's own name, and whether it is, or derives from, a class.
    virtual FClassID isA() const { return getFClassID(); }
    virtual bool isA(FClassID name) const { return isTypeOf(name, true); }
    virtual bool isTypeOf(FClassID name, bool askBaseClass = true) const;
    static FClassID getFClassID() { return "FObject"; }

    // Tells the object that it changed; parameters hook their value hand-over here.
    virtual void changed(int32 message = kChanged);

    int32 getRefCount() const { return refCount.load(std::memory_order_relaxed); }

    // An id of this layer's own for asking an object for its FObject base; hosts never use it.
    static constexpr InterfaceID iid = makeInterfaceID(0xDE6B6B43, 0x7B5E4B53, 0x91E07C4D, 0x2E6E0F0B);

protected:
    static bool classIDsEqual(FClassID a, FClassID b);

private:
    std::atomic<int32> refCount{1};
};

// Casts an object to class C when its run-time class is C or derives from it, else null. C must
// declare its own name with ZEK_VST3_OBJ_METHODS.
template<class C>
C* FCast(FObject* object)
{
    return object && object->isTypeOf(C::getFClassID(), true) ? static_cast<C*>(object) : nullptr;
}

// Declares a derived class's run-time name and chains isTypeOf to its base.
#define ZEK_VST3_OBJ_METHODS(className, baseClass)                                                           \
    static ::Steinberg::FClassID getFClassID()                                                               \
    {                                                                                                        \
        return #className;                                                                                   \
    }                                                                                                        \
    ::Steinberg::FClassID isA() const override                                                               \
    {                                                                                                        \
        return className::getFClassID();                                                                     \
    }                                                                                                        \
    bool isA(::Steinberg::FClassID name) const override                                                      \
    {                                                                                                        \
        return isTypeOf(name, true);                                                                         \
    }                                                                                                        \
    bool isTypeOf(::Steinberg::FClassID name, bool askBaseClass = true) const override                       \
    {                                                                                                        \
        return classIDsEqual(name, #className) || (askBaseClass && baseClass::isTypeOf(name, true));         \
    }

} // namespace Steinberg
