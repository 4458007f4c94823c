// The named-states converter ("audio:cvt-enum"): integer values numbered from round(min), shown and parsed
// by state names. Names come from the converter's own "state-names" first, then from the parameter
// information's state names.
// Threads: as every converter's (CAudioParamConverter.h): read-only after initialisation on the main thread,
// then called from any thread at once without a lock; the text operations allocate.
#pragma once

#include "CAudioParamConverter.h"
#include "CStringList.h"

namespace zek
{

class CAudioParamConverterEnum : public CAudioParamConverterRound
{
public:
    static constexpr int kShortNameLength = 7;

    static CObject* create() noexcept { return new CAudioParamConverterEnum(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    // "is-boolean": "true"/"1" and "false"/"0" parse as 1 and 0 as well.
    [[nodiscard]] virtual CErrorRecord* attrIsBoolean(CAttrValue* value) noexcept;
    // "state-names": names separated by ';', each optionally "Name|Short"; the short name is at most 7
    // characters (of the short piece, else of the name). Nothing is trimmed.
    [[nodiscard]] virtual CErrorRecord* attrStateNames(CAttrValue* value) noexcept;

    // An integer text is the value itself; otherwise a state name (trimmed, ASCII case ignored), then the
    // first 7 characters against the short names. Not found: round(min) with ok false.
    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    // The state's name (mode 1: the first 3 characters of its short name; mode 2: its short name); "Reserve"
    // ("Rsv" in mode 1) for a value without a state; the integer text when there are no names at all.
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;

    const CStringList& names() const noexcept { return m_names; }
    const CStringList& shortNames() const noexcept { return m_shortNames; }

    // Lower-cases A to Z only: the process locale must not change what a state text matches.
    static CString asciiLower(const CString& s) noexcept;

private:
    bool lookup(const CString& text, int32_t base, int32_t& index,
                const CAudioParamInfo& info) const noexcept;
    double parseWithBase(const CAudioParamInfo& info, const CString& text, int32_t base,
                         bool* ok) const noexcept;

    bool m_boolean = false;
    CStringList m_names;
    CStringList m_shortNames;
};

} // namespace zek
