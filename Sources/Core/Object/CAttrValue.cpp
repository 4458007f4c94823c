/*
 * Keeps one attribute value as a stored kind plus cached forms of it. A store writes one field,
 * and beginStore then marks that field as the sole valid cache. A read returns its cache when the
 * flag is set; otherwise it converts from the field of the stored kind and sets the flag. Reads
 * therefore modify the value, so threads that share one need a lock even for reading.
 */
#include "CAttrValue.h"

#include "CRounding.h"

#include <cmath>
#include <limits>

namespace zek
{

// The members start from their defaults, so a copy has no pending link, no setter and neither kept
// flag, whatever the source has.
CAttrValue::CAttrValue(const CAttrValue& other) noexcept
{
    copyValueFrom(other);
}

CAttrValue& CAttrValue::operator=(const CAttrValue& other) noexcept
{
    if (this != &other)
        copyValueFrom(other);
    return *this;
}

void CAttrValue::setFromText(const CString& text) noexcept
{
    bool ok = false;
    int32_t v = text.toInt(0, &ok);
    if (ok)
    {
        // Only the canonical decimal form is an int: "007", "-0", "0x10" stay texts.
        CString canonical = CString::fromInt(v, 0, 10);
        if (canonical.length() == text.length() && canonical.compare(text) == 0)
        {
            setInt(v);
            return;
        }
    }
    if (text.isEmpty())
    {
        // No cache is valid for kind none; the reads then convert to false, 0, 0.0 and the empty
        // text.
        beginStore(kNone, 0);
        return;
    }
    if (text.equalsChars("true") || text.equalsChars("false"))
    {
        setBool(text.equalsChars("true"));
        return;
    }
    setString(text);
}

void CAttrValue::setInt(int32_t v) noexcept
{
    m_int = v;
    beginStore(kInt, kIntValid);
}

void CAttrValue::setDouble(double v) noexcept
{
    m_double = v;
    beginStore(kDouble, kDoubleValid);
}

void CAttrValue::setPointer(void* p) noexcept
{
    m_pointer = p;
    beginStore(kPointer, kPointerValid);
}

void CAttrValue::setBool(bool v) noexcept
{
    m_bool = v ? 1 : 0;
    beginStore(kBool, kBoolValid);
}

void CAttrValue::setString(const CString& s) noexcept
{
    // The argument may be this value's own string cache, as returned by readString; then only the
    // kind and flags change.
    if (&s != &m_string)
        m_string.assign(s);
    beginStore(kString, kStringValid);
}

void CAttrValue::copyValueFrom(const CAttrValue& other) noexcept
{
    uint8_t f = other.m_flags;
    if (f & kDoubleValid)
        m_double = other.m_double;
    if (f & kPointerValid)
        m_pointer = other.m_pointer;
    if (f & kIntValid)
        m_int = other.m_int;
    if ((f & kStringValid) && &other != this)
        m_string.assign(other.m_string);
    if (f & kBoolValid)
        m_bool = other.m_bool;
    m_kind = other.m_kind;
    // The place flags come from this value and the cache flags from the other: 0x24 (queued, int)
    // with 0x0A (string, double) gives 0x2A.
    m_flags = static_cast<uint8_t>((m_flags & kKeptFlags) | (f & ~kKeptFlags));
}

bool CAttrValue::readBool(bool& out) noexcept
{
    // On failure out is left untouched, and since nothing is cached the conversion is tried again
    // at the next read.
    if (!(m_flags & kBoolValid) && !convertToBool())
        return false;
    out = m_bool != 0;
    return true;
}

bool CAttrValue::readInt(int32_t& out) noexcept
{
    if (!(m_flags & kIntValid) && !convertToInt())
        return false;
    out = m_int;
    return true;
}

bool CAttrValue::readDouble(double& out) noexcept
{
    if (!(m_flags & kDoubleValid) && !convertToDouble())
        return false;
    out = m_double;
    return true;
}

const CString* CAttrValue::readString() noexcept
{
    if (!(m_flags & kStringValid) && !convertToString())
        return nullptr;
    return &m_string;
}

// The conversions start from the stored kind, not from another cache, so the order of earlier
// reads cannot change a result. The kind's own field needs no flag check, because a store
// validates it.
bool CAttrValue::convertToBool() noexcept
{
    bool v = false;
    switch (m_kind)
    {
        case kDouble:
            // 0.4 reads false, 0.5 and -0.5 read true; NaN fails both comparisons and reads false.
            v = m_double <= -0.5 || m_double >= 0.5;
            break;
        case kInt:
            v = m_int != 0;
            break;
        case kString:
        {
            bool ok = false;
            v = m_string.toBool(false, &ok);
            if (!ok)
                return false;
            break;
        }
        case kNone:
            break;
        default: // pointer
            return false;
    }
    m_bool = v ? 1 : 0;
    m_flags |= kBoolValid;
    return true;
}

bool CAttrValue::convertToInt() noexcept
{
    int32_t v = 0;
    switch (m_kind)
    {
        case kBool:
            v = m_bool;
            break;
        case kDouble:
            v = roundToI32(m_double);
            break;
        case kString:
        {
            bool ok = false;
            v = m_string.toInt(0, &ok);
            if (!ok)
                return false;
            break;
        }
        case kNone:
            break;
        default:
            return false;
    }
    m_int = v;
    m_flags |= kIntValid;
    return true;
}

bool CAttrValue::convertToDouble() noexcept
{
    double v = 0.0;
    switch (m_kind)
    {
        case kInt:
            v = m_int;
            break;
        case kString:
        {
            bool ok = false;
            v = parseDouble(m_string, &ok);
            if (!ok)
                return false;
            break;
        }
        case kNone:
            break;
        default: // a bool does not read as a number of this kind, nor does a pointer
            return false;
    }
    m_double = v;
    m_flags |= kDoubleValid;
    return true;
}

bool CAttrValue::convertToString() noexcept
{
    switch (m_kind)
    {
        case kBool:
            m_string = m_bool ? "true" : "false";
            break;
        case kDouble:
            // Four decimals are kept: 1.23456 is scaled to 12345.6 and rounded to 12346 before it
            // is formatted.
            m_string = CString::fromFixedPoint(roundToI64(m_double * 10000.0), 4);
            break;
        case kInt:
            m_string = CString::fromInt(m_int, 0, 10);
            break;
        case kNone:
            m_string.assign(CString::empty);
            break;
        default:
            return false;
    }
    m_flags |= kStringValid;
    return true;
}

} // namespace zek
