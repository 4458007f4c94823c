// A parameter definition of the shared data set ("audio:param"): reads the parameter's layout, storage
// flags, names, converters with their ranges, state names, switches and default values from its attributes
// once, at its first initialisation phase, into the information record it embeds. Read-only afterwards:
// every thread reads the record without a lock.
//
// Attributes: "element-size" (at least 1), "data-type" ("string", "raw", else floating point; exact case),
// "is-single-group", "is-single-element", "is-persistent", "is-storable" (only when not persistent),
// "is-global" (only when neither: persistent and storable parameters are global), "visual-name",
// "param-registry", "converter" and "converter2".."converterN" (one per component), "min-values" and
// "max-values" (blank-separated per component), "state-names", "switch-values" and "switch-names"
// (comma-separated), "def-values" (the default-value text of CAudioParamStorage::parseDefValues).
#pragma once

#include "CAudioParamInfo.h"
#include "CObject.h"

namespace zek
{

class CAudioParamDef : public CObject
{
public:
    static CObject* create() noexcept { return new CAudioParamDef(); }

    CErrorRecord* init() noexcept override;

    const CAudioParamInfo& info() const noexcept { return m_info; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* inner, int line, const CString& message = CString::empty,
                                     const CString& a1 = CString::empty) noexcept;
    void readSwitches() noexcept;

    CAudioParamInfo m_info;
};

} // namespace zek
