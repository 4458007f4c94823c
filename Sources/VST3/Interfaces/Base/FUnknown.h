// The root interface of every VST3 object, and the two smart pointers that manage its references.
//
// Interface classes here carry no virtual destructor and no other virtual than their methods: the
// declaration order is the vtable order that hosts call through.
#pragma once

#include "Base/Types.h"

#include <utility>

namespace Steinberg
{

class FUnknown
{
public:
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Holds one reference to an interface. Construction from a raw pointer adds a reference; use
// owned() to adopt a pointer that already carries one for the holder.
template<class I>
class IPtr
{
public:
    IPtr() = default;
    IPtr(I* pointer, bool addReference = true) : ptr(pointer)
    {
        if (ptr && addReference)
        {
            ptr->addRef();
        }
    }
    IPtr(const IPtr& other) : IPtr(other.ptr) {}
    IPtr(IPtr&& other) noexcept : ptr(std::exchange(other.ptr, nullptr)) {}
    ~IPtr() { reset(); }

    IPtr& operator=(const IPtr& other)
    {
        if (this != &other)
        {
            reset(other.ptr);
        }
        return *this;
    }
    IPtr& operator=(IPtr&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            ptr = std::exchange(other.ptr, nullptr);
        }
        return *this;
    }

    // Replaces the held pointer, adding a reference to the new one before dropping the old one.
    void reset(I* pointer = nullptr)
    {
        if (pointer)
        {
            pointer->addRef();
        }
        I* old = std::exchange(ptr, pointer);
        if (old)
        {
            old->release();
        }
    }
    // Hands the held reference to the caller.
    I* take() { return std::exchange(ptr, nullptr); }

    I* get() const { return ptr; }
    I* operator->() const { return ptr; }
    operator I*() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }

private:
    I* ptr = nullptr;
};

template<class I>
IPtr<I> owned(I* pointer)
{
    return IPtr<I>(pointer, false);
}

// Asks an object for interface I and holds the answer (null when the object does not have it).
template<class I>
class FUnknownPtr : public IPtr<I>
{
public:
    explicit FUnknownPtr(FUnknown* unknown)
    {
        void* obj = nullptr;
        if (unknown && unknown->queryInterface(I::iid, &obj) == kResultOk && obj)
        {
            IPtr<I>::operator=(owned(static_cast<I*>(obj)));
        }
    }
};

} // namespace Steinberg
