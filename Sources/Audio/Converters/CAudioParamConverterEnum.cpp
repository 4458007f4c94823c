/*
 * Converts between integer parameter values and state names. The attribute setters fill two
 * parallel lists, full names and short names, which parsing and formatting then read together with
 * the lists of the parameter information. Parsing tries an integer first and a name lookup second,
 * and numbers the names from a base: the rounded minimum for clamped parsing, 0 for unclamped.
 * Formatting reverses this by subtracting the rounded minimum from the rounded value to get a list
 * index.
 */
#include "CAudioParamConverterEnum.h"

#include "CAudioParamInfo.h"

namespace zek
{

namespace
{

// t must already be lower case, since only the list entries are folded here. The first match wins,
// and index is left untouched when nothing matches.
bool matchesLower(const CStringList& list, const CString& t, int32_t& index) noexcept
{
    for (int i = 0; i < list.count(); ++i)
    {
        if (CAudioParamConverterEnum::asciiLower(list[i]) == t)
        {
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace

void CAudioParamConverterEnum::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("is-boolean",
                       &attrThunk<CAudioParamConverterEnum, &CAudioParamConverterEnum::attrIsBoolean>);
    info->addAttribute("state-names",
                       &attrThunk<CAudioParamConverterEnum, &CAudioParamConverterEnum::attrStateNames>);
}

CString CAudioParamConverterEnum::asciiLower(const CString& s) noexcept
{
    CString out;
    for (int i = 0; i < s.length(); ++i)
    {
        const char32 c = s.charAt(i);
        out.appendCodePoint(c >= U'A' && c <= U'Z' ? c + 32 : c);
    }
    return out;
}

CErrorRecord* CAudioParamConverterEnum::attrIsBoolean(CAttrValue* value) noexcept
{
    bool b = false;
    // A missing or unreadable value gives false.
    m_boolean = value && value->readBool(b) && b;
    return nullptr;
}

CErrorRecord* CAudioParamConverterEnum::attrStateNames(CAttrValue* value) noexcept
{
    const CString* text = value ? value->readString() : nullptr;
    // Both lists are cleared before the null check, so a missing value removes earlier names as
    // well.
    m_names.clear();
    m_shortNames.clear();
    if (!text)
        return nullptr;
    text->split(m_names, U';', true, true);
    for (int i = 0; i < m_names.count(); ++i)
    {
        CStringList pieces;
        m_names[i].split(pieces, U'|', true, true);
        // "Low Pass|LP;High" gives the names "Low Pass" and "High" with the short names "LP" and
        // "High". Exactly one short name is added per name, which keeps the lists parallel; pieces
        // after the second are ignored.
        if (pieces.count() >= 2)
        {
            m_names[i] = pieces[0];
            m_shortNames.add(pieces[1].substr(0, kShortNameLength));
        }
        else
        {
            m_shortNames.add(m_names[i].substr(0, kShortNameLength));
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::lookup(const CString& text, int32_t base, int32_t& index,
                                      const CAudioParamInfo& info) const noexcept
{
    const CString t = asciiLower(text.trimmed());
    // The boolean words give 0 and 1 directly, without adding base.
    if (m_boolean)
    {
        if (t.equalsChars("false") || t.equalsChars("0"))
        {
            index = 0;
            return true;
        }
        if (t.equalsChars("true") || t.equalsChars("1"))
        {
            index = 1;
            return true;
        }
    }
    int32_t i = 0;
    const CString t7 = t.substr(0, kShortNameLength);
    // Full names go before short ones, so a long text is cut to 7 characters only after its
    // complete form has failed. The chain stops at the first hit, and i holds the position in that
    // list.
    if (matchesLower(m_names, t, i) || matchesLower(info.stateNames, t, i) ||
        matchesLower(m_shortNames, t7, i) || matchesLower(info.shortStateNames, t7, i))
    {
        // With base 5, the third name gives 5 + 2 = 7.
        index = base + i;
        return true;
    }
    return false;
}

double CAudioParamConverterEnum::parseWithBase(const CAudioParamInfo& info, const CString& text, int32_t base,
                                               bool* ok) const noexcept
{
    bool isInt = false;
    const int32_t v = text.toInt(base, &isInt);
    if (ok)
        *ok = true;
    if (isInt)
        return double(v);
    int32_t index = base;
    if (lookup(text, base, index, info))
        return double(index);
    if (ok)
        *ok = false;
    return double(base);
}

double CAudioParamConverterEnum::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                           bool* ok) const noexcept
{
    return clampToRange(info, c, parseWithBase(info, text, round32(info.minValue(c)), ok));
}

double CAudioParamConverterEnum::parseTextUnclamped(const CAudioParamInfo& info, int, const CString& text,
                                                    bool* ok) const noexcept
{
    // Base 0 makes a name parse to its plain position in the list.
    return parseWithBase(info, text, 0, ok);
}

CString CAudioParamConverterEnum::formatText(const CAudioParamInfo& info, int c, double value,
                                             const CAudioParamData&, int mode) const noexcept
{
    const int32_t i = round32(value);
    const int32_t own = m_names.count();
    const int32_t infoCount = info.stateNames.count();
    if (own == 0 && infoCount == 0)
        return CString::fromInt(i);
    // The subtraction is done in 64 bits, since the difference of two 32-bit values can overflow.
    // With a minimum of 1, the value 3 gives index 2.
    const int64_t k = int64_t(i) - round32(info.minValue(c));
    if (k < 0 || (k >= own && k >= infoCount))
        return mode == kTextShort ? CString("Rsv") : CString("Reserve");
    // The converter's own names cover the first indexes; the information's names serve those
    // beyond them.
    const CStringList& names = k < own ? m_names : info.stateNames;
    const CStringList& shorts = k < own ? m_shortNames : info.shortStateNames;
    const int index = int(k);
    // The information's short list may have fewer entries than its name list; such a state gets an
    // empty short name.
    const CString& shortName = index < shorts.count() ? shorts[index] : CString::empty;
    if (mode == kTextShort)
        return shortName.substr(0, 3);
    if (mode == kTextHost)
        return shortName;
    return names[index];
}

} // namespace zek
