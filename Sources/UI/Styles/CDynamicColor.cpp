/*
 * Turns the attributes of a colour element into values pushed to a record that the palette hands
 * out, and answers colour look-ups from that record. init reads the declared values and registers
 * the names, but pushes nothing; the attribute setters stay idle until the ready flag is set, then
 * funnel into update. Look-ups first walk from an alias up to the colour that has a record, then
 * pick an entry by position.
 */
#include "CDynamicColor.h"

#include "CDynamicColorData.h"
#include "CDynamicPalette.h"
#include "CRounding.h"
#include "CStringList.h"

namespace zek
{

void CDynamicColor::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CDynamicColor;
    for (const char* name : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
        info->addAttribute(name, &attrThunk<C, &C::attrColorAdjustment>);
    info->addAttribute("hover-brightness", &attrThunk<C, &C::attrHoverBrightness>);
}

CErrorRecord* CDynamicColor::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

int32_t CDynamicColor::parseTone(const CString& text) noexcept
{
    // One to eight digits are accepted, so the shifts below never push a digit out of the 32 bits.
    // An empty text gives -1, which stands for no tone.
    const int n = text.length();
    if (n < 1 || n > 8)
        return -1;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
    {
        const char32 c = text.charAt(i);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return -1;
        // Each digit moves the earlier ones up four bits: "1aF" goes 0x1, 0x1A, 0x1AF.
        value = value << 4 | digit;
    }
    return int32_t(value);
}

bool CDynamicColor::parseFeatures(const CString& text, CEditableFeatures& out) noexcept
{
    out = CEditableFeatures();
    // A sign holds for all letters after it until the next sign, and letters before any sign are
    // switched on: "bc-o+t" gives b, c and t true, o false. On a bad character, out keeps what was
    // parsed so far.
    bool current = true;
    for (int i = 0; i < text.length(); ++i)
    {
        switch (text.charAt(i))
        {
            case '+':
                current = true;
                break;
            case '-':
                current = false;
                break;
            case 'b':
                out.b = current;
                break;
            case 'c':
                out.c = current;
                break;
            case 'e':
                out.e = current;
                break;
            case 'o':
                out.o = current;
                break;
            case 't':
                out.t = current;
                break;
            default:
                return false;
        }
    }
    return true;
}

CString CDynamicColor::hoverNameOf(const CString& name) noexcept
{
    CStringList pieces;
    // The piece count decides the joint: "Button" is one piece and gives "Button_Hover",
    // "Button_Text" is two and gives "Button_TextHover".
    name.split(pieces, '_', true, true);
    return CString(name, pieces.count() == 1 ? "_Hover" : "Hover");
}

CErrorRecord* CDynamicColor::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    if (CErrorRecord* err = findObjectByAttr(m_palette, "palette", true))
        return fail(err, __LINE__);
    m_copyDefaultFrom = getAttrString("copy-default-from");
    m_ready = false;
    m_isCopyParentColor = getAttrBool("is-copy-parent-color");
    // This check is what makes the static_cast of the parent at the end of init valid.
    if (m_isCopyParentColor && !dynamic_cast<CDynamicColor*>(parent()))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.");
    // The defaults are captured here as declared, before a parameter load can put stored values
    // into the same attributes.
    m_defaultBrightness = getAttrDouble("brightness");
    m_defaultContrast = getAttrDouble("contrast");
    m_defaultOpacity = getAttrDouble("opacity");
    m_defaultTone = parseTone(getAttrString("tone"));
    m_defaultTone2 = parseTone(getAttrString("tone2"));
    m_defaultTone3 = parseTone(getAttrString("tone3"));
    m_brightnessOn = false;
    if (!parseFeatures(getAttrString("editable-features"), m_features))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CDynamicColor_init_BadEditableFeatures Invalid characters in "
                         "editable-features attribute.");
    m_editableBrightnessMin = getAttrDouble("editable-brightness-min");
    m_editableBrightnessMax = getAttrDouble("editable-brightness-max");
    m_name = getShortName();
    m_hoverName = hoverNameOf(m_name);
    // An alias takes no record and needs no gradient size; its m_colorData stays null and look-ups
    // go through owner.
    if (!m_isCopyParentColor)
    {
        const int32_t gradientSize = getAttrInt("gradient-size");
        if (gradientSize < 1)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CDynamicColor_init_BadGradientSize Gradient size not defined.");
        m_colorData = m_palette->getColorData(m_name, gradientSize, getAttrBool("is-hoverable"));
        if (!m_colorData)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CDynamicColor_init_NoMemory Not enough memory.");
    }
    // An alias registers its parent under the alias's own names, so asking the palette for either
    // name leads to the parent colour.
    CDynamicColor* registered = m_isCopyParentColor ? static_cast<CDynamicColor*>(parent()) : this;
    m_palette->registerColor(registered, m_name, m_hoverName);
    return nullptr;
}

void CDynamicColor::detachFromParent() noexcept
{
    // The palette is told while the pointer is still held; clearing it afterwards makes a second
    // detach skip this step.
    if (m_palette)
        m_palette->forgetColor(this);
    m_palette = nullptr;
    CObject::detachFromParent();
}

CErrorRecord* CDynamicColor::attrColorAdjustment(CAttrValue*) noexcept
{
    // The passed value is not needed, since update reads all the adjustment attributes again.
    return m_ready ? update() : nullptr;
}

CErrorRecord* CDynamicColor::attrHoverBrightness(CAttrValue*) noexcept
{
    if (!m_ready || !getAttrBool("is-hoverable"))
        return nullptr;
    return update();
}

CErrorRecord* CDynamicColor::update() noexcept
{
    // Refreshed before the early return, so that an alias, which has no record to push to, still
    // keeps its on/off state current.
    m_brightnessOn = getAttrDouble("brightness") > 0.0;
    if (m_isCopyParentColor || !m_colorData)
        return nullptr;
    const bool changed =
        m_colorData->set(getAttrDouble("brightness"), getAttrDouble("contrast"), getAttrDouble("opacity"),
                         getAttrDouble("hover-brightness"), parseTone(getAttrString("tone")),
                         parseTone(getAttrString("tone2")), parseTone(getAttrString("tone3")));
    // set returns false when no value differs, and the palette is then not notified, so repeating
    // a setting causes no further work there.
    if (changed && m_palette)
        if (CErrorRecord* err = m_palette->onColorChanged())
            return fail(err, __LINE__);
    return nullptr;
}

CDynamicColor* CDynamicColor::owner() noexcept
{
    // Starts at this colour, so one with its own record returns itself at once. The walk is cut
    // after 64 steps; a chain still on an alias by then, or broken by a parent of another type,
    // gives null.
    CDynamicColor* colour = this;
    // An alias of an alias resolves to the first colour that has data of its own.
    for (int depth = 0; colour && colour->m_isCopyParentColor && depth < 64; ++depth)
        colour = dynamic_cast<CDynamicColor*>(colour->parent());
    return colour && !colour->m_isCopyParentColor ? colour : nullptr;
}

CColor* CDynamicColor::entryAt(double position) noexcept
{
    CDynamicColor* colour = owner();
    CDynamicColorData* data = colour ? colour->m_colorData : nullptr;
    const int32_t n = data ? data->entryCount() : 0;
    if (n < 1)
        return nullptr;
    // Positions map to the nearest of n entries: with n = 5, position 0.5 gives 4 * 0.5 = 2. An
    // index outside the range falls back to entry 0, not to the nearest end, so position 2.0
    // (index 8) also gives the first entry.
    int32_t i = roundToI32(double(n - 1) * position, 0);
    if (i < 0 || i >= n)
        i = 0;
    return data->entry(i);
}

CColor* CDynamicColor::getColor(double position) noexcept
{
    return entryAt(position);
}

CColor* CDynamicColor::getHoverColor(double position) noexcept
{
    // The hover colour ignores the position; only a record without one falls back to the gradient.
    CDynamicColor* colour = owner();
    if (colour && colour->m_colorData && colour->m_colorData->hover())
        return colour->m_colorData->hover();
    return entryAt(position);
}

} // namespace zek
