// A small numbered list of palette colour names ("ui:color-swatch") from which controls take a colour by
// index: a knob looks its colour index up here and asks the palette for the name. The interface data holds
// "color-swatch" (0..7 -> "Custom1".."Custom8") and "color-swatch-spectrum" (0..15 -> "CustomSpec1"..).
//
// Life cycle: filled once by initChilds from the children whose "is-color" is set ("index", 0 when absent;
// "color"; a later child of the same index replaces the name); never resolves colours.
//
// Failure: errors of the children go up wrapped with the passing call's location and the swatch's full name.
// Threads: the user interface's main thread only.
#pragma once

#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CColorSwatch : public CObject
{
public:
    static CObject* create() noexcept { return new CColorSwatch(); }

    CColorSwatch() noexcept = default;
    ~CColorSwatch() override = default;

    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // The colour name of an index, or null.
    const CString* colorName(int32_t index) const noexcept { return m_colors.findValue(index); }
    const CTreeMap<int32_t, CString>& colors() const noexcept { return m_colors; }

private:
    CTreeMap<int32_t, CString> m_colors;
};

} // namespace zek
