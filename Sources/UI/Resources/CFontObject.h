// The "font" resource object: gathers up to five styles of one bitmap font (CFont), each loaded from the
// embedded resource (or file) its child names. Text views take the five fonts for their five styles.
//
// Life cycle: the children ("is-font-style" true, "file", named by the style) are read once, in initChilds,
// on the loading thread; the fonts are kept until the object is released. Slots of styles not declared
// stay null; a later child of the same style replaces the earlier font.
//
// Failure: an unknown style name ("Unknown font style '%1'.") ends the walk at that child, a failing load
// ends it with the load's error (the slot keeps its empty font); fonts loaded before stay. Errors carry
// kHeaderPath and the object's full name.
// Threads: loaded on the main thread; the fonts are read-only afterwards.
#pragma once

#include "CArray.h"
#include "CObject.h"

#include <cstdint>

namespace zek
{

class CFont;

class CFontObject : public CObject
{
public:
    static constexpr const char* kHeaderPath = "Sources/UI/Resources/CFontObject.h";
    enum Style : int32_t
    {
        kBold = 0,
        kBoldItalic = 1,
        kItalic = 2,
        kRegular = 3,
        kSuperscript = 4,
        kStyleCount = 5,
    };

    static CObject* create() noexcept { return new CFontObject(); }

    CFontObject() noexcept = default;
    // Destroys the fonts, the last slot first.
    ~CFontObject() override;

    // Runs the plain object's child initialisation, then fills the five style slots from the children.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // The font of a style, or null (not declared, or out of range).
    CFont* font(int32_t style) const noexcept
    {
        return style >= 0 && style < m_fonts.count() ? m_fonts[style] : nullptr;
    }
    // Slots held: 0 before initChilds, kStyleCount after.
    int32_t slotCount() const noexcept { return m_fonts.count(); }
    // The slot of a style name (exact comparison), or -1.
    static int32_t styleOf(const CString& name) noexcept;

private:
    CArray<CFont*, 8> m_fonts;
};

} // namespace zek
