// The vtable slot of a virtual member function, for tests that pin a class's virtual order (an ABI, or the
// order a stored vtable layout relies on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace test
{

// Read from the compiler's own pointer-to-member: under the Itanium C++ ABI it holds 1 + the byte offset of
// the function's vtable entry. -1 for a function that is not virtual, or not in the class's own (primary)
// vtable.
template<class M>
long slotOf(M member)
{
    struct
    {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof(member) == sizeof(raw));
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw.ptr & 1) == 0 || raw.adjust != 0)
        return -1;
    return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

} // namespace test
