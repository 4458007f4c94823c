// Basic types of the VST3 binary interface as hosts on Linux x86-64 see it: fixed-width integers,
// UTF-16 characters, 16-byte interface ids and the result codes of the non-Windows build.
#pragma once

#include <cstdint>
#include <cstring>

// Calling convention of interface methods: the platform default on Linux.
#define PLUGIN_API
// Marks the few symbols the module exports; the project builds with hidden visibility by default.
#define SMTG_EXPORT_SYMBOL __attribute__((visibility("default")))

namespace Steinberg
{

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
// UTF-16 code unit. On Linux wchar_t is 32 bits wide, so it must never stand in for this.
using char16 = char16_t;
using TChar = char16;
using CStringA = const char8*;
using FIDString = const char8*;
using TPtrInt = std::uintptr_t;

// Interface and class ids: 16 bytes. Parameters of this type decay to a pointer to the bytes.
using TUID = char[16];

// Result codes of the non-COM build (Linux and macOS); Windows uses HRESULT values instead.
enum : tresult
{
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A constant 16-byte id. The four 32-bit words are stored most significant byte first, so the bytes
// follow the order in which the id is written as text (the non-COM-compatible layout).
struct InterfaceID
{
    char bytes[16];

    constexpr operator const char*() const { return bytes; }
};

constexpr InterfaceID makeInterfaceID(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    const uint32 words[4] = {l1, l2, l3, l4};
    InterfaceID id{};
    for (int w = 0; w < 4; ++w)
    {
        for (int b = 0; b < 4; ++b)
        {
            id.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
        }
    }
    return id;
}

inline bool iidEqual(const void* a, const void* b)
{
    return std::memcmp(a, b, 16) == 0;
}

inline void copyTUID(char* destination, const char* source)
{
    std::memcpy(destination, source, 16);
}

} // namespace Steinberg
