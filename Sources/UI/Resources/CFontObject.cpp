#include "CFontObject.h"

#include "CErrorRecord.h"
#include "CFont.h"
#include "CResourceReader.h"

namespace zek
{

namespace
{
// Where the record names its cause, as the font object's error sites have always been numbered.
// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableFontObjectPath = "Sources/UI/Resources/CFontObject";

constexpr int kLineChildInit = 11;
constexpr int kLineUnknownStyle = 56;
constexpr int kLineLoad = 62;
} // namespace

CFontObject::~CFontObject()
{
    clearSlots();
}

void CFontObject::clearSlots() noexcept
{
    for (int32_t i = kStyleCount - 1; i >= 0; --i)
    {
        delete m_fonts[i].exchange(nullptr);
        m_files[i] = CString::empty;
        m_pending[i].store(false);
    }
}

int32_t CFontObject::styleOf(const CString& name) noexcept
{
    static const char* const kNames[kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                    "superscript"};
    for (int32_t i = 0; i < kStyleCount; ++i)
    {
        if (name == CString(kNames[i]))
            return i;
    }
    return -1;
}

CErrorRecord* CFontObject::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, kTableFontObjectPath, kLineChildInit, getFullName());
    std::lock_guard<std::mutex> lock(m_decodeLock);
    m_slotCount = kStyleCount;
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (!child->getAttrBool("is-font-style"))
            continue;
        const CString name = child->getShortName();
        const int32_t style = styleOf(name);
        if (style < 0)
            return makeError(nullptr, kTableFontObjectPath, kLineUnknownStyle, getFullName(),
                             "@zekstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                             name);
        delete m_fonts[style].exchange(nullptr);
        m_files[style] = CString::empty;
        m_pending[style].store(false, std::memory_order_release);
        const CString& file = child->getAttrString("file");
        CResourceReader reader;
        if (CErrorRecord* err = reader.open(file))
        {
            m_fonts[style].store(new CFont(), std::memory_order_release);
            return wrapError(err, kTableFontObjectPath, kLineLoad, getFullName());
        }
        m_files[style] = file;
        m_pending[style].store(true, std::memory_order_release);
    }
    return nullptr;
}

bool CFontObject::isDecoded(int32_t style) const noexcept
{
    std::lock_guard<std::mutex> lock(m_decodeLock);
    return style >= 0 && style < m_slotCount && m_files[style].isEmpty();
}

CFont* CFontObject::decodeFont(int32_t style) const noexcept
{
    std::lock_guard<std::mutex> lock(m_decodeLock);
    CFont* f = m_fonts[style].load(std::memory_order_acquire);
    if (f || m_files[style].isEmpty())
        return f;
    f = new CFont();
    if (!f)
        return nullptr;
    // Kept for drawing only: the decoded payload goes, each glyph kept as a record beside its packed pixels
    // and built the first time a text measures or draws it.
    f->keepImagesPacked(true);
    if (CErrorRecord* err = f->load(m_files[style]))
        logAndFreeError(
            wrapError(err, kTableFontObjectPath, kLineLoad, const_cast<CFontObject*>(this)->getFullName()));
    (void)f->packImages(); // a file whose glyphs are not in order was read as usual
    m_files[style] = CString::empty;
    m_fonts[style].store(f, std::memory_order_release);
    m_pending[style].store(false, std::memory_order_release);
    return f;
}

} // namespace zek
