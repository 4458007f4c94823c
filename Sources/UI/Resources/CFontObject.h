// The "font" resource object: gathers up to five styles of one bitmap font (CFont), each loaded from the
// embedded resource (or file) its child names. Text views take the five fonts for their five styles.
//
// Life cycle: the children ("is-font-style" true, "file", named by the style) are read once, in initChilds,
// on the loading thread: each style's resource is opened there, but decoded only when its font is first
// asked for (font), so that a module whose editor never opens decodes no glyphs. A decoded font keeps its
// glyphs packed, its decoded payload gone: a glyph is built the first time a text asks for it
// (CImageSet::packImages). The fonts are kept until the
// object is released. Slots of styles not declared stay null; a later child of the same style replaces the
// earlier one.
//
// Failure: an unknown style name ("Unknown font style '%1'.") ends the walk at that child, a resource that
// does not open ends it with the open's error (the slot keeps an empty font); styles named before stay.
// Errors carry their call's location and the object's full name. A font that fails to decode at its first use
// is logged once (the same location) and stays empty. Threads: read on the main thread. font may be called
// from several threads at once (the first caller of a style decodes it under the object's lock, the others
// wait); the fonts are read-only afterwards.
#pragma once

#include "CObject.h"
#include "CString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zek
{

class CFont;

class CFontObject : public CObject
{
public:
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

    // The font of a style, decoded at its first call, or null (not declared, or out of range).
    CFont* font(int32_t style) const noexcept
    {
        if (style < 0 || style >= m_slotCount)
            return nullptr;
        CFont* f = m_fonts[style].load(std::memory_order_acquire);
        return f || !m_pending[style].load(std::memory_order_acquire) ? f : decodeFont(style);
    }
    // Whether a declared style's font has been decoded (or failed to), for tests.
    bool isDecoded(int32_t style) const noexcept;
    // Slots held: 0 before initChilds, kStyleCount after.
    int32_t slotCount() const noexcept { return m_slotCount; }
    // The slot of a style name (exact comparison), or -1.
    static int32_t styleOf(const CString& name) noexcept;

private:
    CFont* decodeFont(int32_t style) const noexcept;
    void clearSlots() noexcept;

    mutable std::atomic<CFont*> m_fonts[kStyleCount] = {};
    // The resource of each declared style until its font is decoded (then empty), under m_decodeLock;
    // m_pending tells without the lock that a style waits for its decode.
    mutable CString m_files[kStyleCount];
    mutable std::atomic<bool> m_pending[kStyleCount] = {};
    mutable std::mutex m_decodeLock;
    int32_t m_slotCount = 0;
};

} // namespace zek
