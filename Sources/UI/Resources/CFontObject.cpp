#include "CFontObject.h"

#include "CFont.h"

namespace zek
{

namespace
{
const CString kPath(CFontObject::kHeaderPath);
// Where the record names its cause, as the font object's error sites have always been numbered.
constexpr int kLineChildInit = 11;
constexpr int kLineUnknownStyle = 56;
constexpr int kLineLoad = 62;
} // namespace

CFontObject::~CFontObject()
{
    for (int32_t i = m_fonts.count() - 1; i >= 0; --i)
        delete m_fonts[i];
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
        return wrapError(err, kPath, kLineChildInit, getFullName());
    for (int32_t i = m_fonts.count() - 1; i >= kStyleCount; --i)
        delete m_fonts[i];
    if (m_fonts.count() > kStyleCount)
        m_fonts.setCount(kStyleCount);
    else if (!m_fonts.setCount(kStyleCount))
        return makeError(nullptr, kPath, kLineChildInit, getFullName(),
                         "@zekstr_CFontObject_initChilds_NoMemory Not enough memory for the font styles.");
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        if (!child->getAttrBool("is-font-style"))
            continue;
        const CString name = child->getShortName();
        const int32_t style = styleOf(name);
        if (style < 0)
            return makeError(nullptr, kPath, kLineUnknownStyle, getFullName(),
                             "@zekstr_CFontObject_initChilds_UnknownFontStyle Unknown font style '%1'.",
                             name);
        delete m_fonts[style];
        m_fonts[style] = new CFont();
        if (!m_fonts[style])
            return makeError(
                nullptr, kPath, kLineLoad, getFullName(),
                "@zekstr_CFontObject_initChilds_NoMemory Not enough memory for the font styles.");
        if (CErrorRecord* err = m_fonts[style]->load(child->getAttrString("file")))
            return wrapError(err, kPath, kLineLoad, getFullName());
    }
    return nullptr;
}

} // namespace zek
