// One attribute value of an object: the stored kind (bool, double, int, string, pointer or none) plus a cache
// per kind, filled on demand by fixed conversions and invalidated by the next store.
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

class CObject;
class CAttrValue;
class CErrorRecord;

// The setter of one attribute of a class: applies the object's stored value to the object.
using CAttrSetter = CErrorRecord* (*)(CObject* object, CAttrValue* value);

class CAttrValue
{
public:
    enum Kind : uint8_t
    {
        kBool = 0,
        kDouble = 1,
        kInt = 2,
        kString = 3,
        kPointer = 4,
        kNone = 5,
    };
    enum Flag : uint8_t
    {
        kBoolValid = 0x01,
        kDoubleValid = 0x02,
        kIntValid = 0x04,
        kStringValid = 0x08,
        kPointerValid = 0x10,
        kQueued = 0x20,
        kHandlerResolved = 0x40,
        // The two flags that belong to the value's place in its object, not to the stored form.
        kKeptFlags = kQueued | kHandlerResolved,
        kCacheFlags = 0x1F,
    };

    CAttrValue() noexcept = default;
    CAttrValue(const CAttrValue& other) noexcept;
    CAttrValue& operator=(const CAttrValue& other) noexcept;

    // --- stores (the queued and handler-resolved flags survive every store)
    // Kind detection: a canonical decimal integer becomes an int, "" none, "true"/"false" a bool, anything
    // else a string (so "0.5" and "007" stay strings and are parsed when read).
    void setFromText(const CString& text) noexcept;
    void setInt(int32_t v) noexcept;
    void setDouble(double v) noexcept;
    void setPointer(void* p) noexcept;
    void setBool(bool v) noexcept;
    void setString(const CString& s) noexcept;
    // Takes over the other record's kind, its valid caches and their contents.
    void copyValueFrom(const CAttrValue& other) noexcept;

    // --- conversions: false (and nothing cached) when the stored form does not convert
    bool readBool(bool& out) noexcept;
    bool readInt(int32_t& out) noexcept;
    bool readDouble(double& out) noexcept;
    // The string cache, converted on first use; null when the stored form has no text (a pointer).
    const CString* readString() noexcept;

    Kind kind() const noexcept { return static_cast<Kind>(m_kind); }
    uint8_t flags() const noexcept { return m_flags; }
    bool hasFlag(uint8_t f) const noexcept { return (m_flags & f) != 0; }
    void* pointer() const noexcept { return m_kind == kPointer ? m_pointer : nullptr; }
    // The string cache as it is (valid whenever the kind is string).
    const CString& storedString() const noexcept { return m_string; }

    // --- the value's place in its object's pending list (see CObject::applyAttrHandler)
    CAttrValue* nextPending() const noexcept { return m_nextPending; }
    void setNextPending(CAttrValue* v) noexcept { m_nextPending = v; }
    CAttrSetter handler() const noexcept { return m_handler; }
    void setHandler(CAttrSetter h) noexcept
    {
        m_handler = h;
        m_flags |= kHandlerResolved;
    }
    void setQueued(bool on) noexcept { m_flags = on ? (m_flags | kQueued) : (m_flags & ~kQueued); }

private:
    void beginStore(Kind kind, uint8_t validFlag) noexcept
    {
        m_kind = kind;
        m_flags = static_cast<uint8_t>((m_flags & kKeptFlags) | validFlag);
    }
    bool convertToBool() noexcept;
    bool convertToInt() noexcept;
    bool convertToDouble() noexcept;
    bool convertToString() noexcept;

    CAttrValue* m_nextPending = nullptr;
    CAttrSetter m_handler = nullptr;
    double m_double = 0.0;
    void* m_pointer = nullptr;
    int32_t m_int = 0;
    CString m_string;
    uint8_t m_bool = 0;
    uint8_t m_kind = kNone;
    uint8_t m_flags = 0;
};

} // namespace zek
