/*
 * Derives a set of style attributes from three palette flags and three switches, and repaints the
 * open windows afterwards. init binds the references; after that the switch setters and the
 * palette event all lead to updateStyle, which reads every input afresh, so no derived state is
 * kept in members and the order in which switches arrive does not matter. Errors are wrapped on
 * the way up, first where the attribute was set, then in the handler, then in the thunk.
 */
#include "CStyle.h"

#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CStyleLinks.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableStylePath = "Sources/UI/CStyle";

// The class-information entries of the switches and of "palette-updated" wrap a failure at the fixed line of
// the class's header for each entry.
template<CErrorRecord* (CStyle::*Method)(CAttrValue*), int Line>
[[nodiscard]] CErrorRecord* switchThunk(CObject* object, CAttrValue* value) noexcept
{
    // Unchecked cast, so these thunks belong only in the class information of CStyle or a class
    // derived from it. The full name is built only when there is a failure to wrap.
    auto* style = static_cast<CStyle*>(object);
    CErrorRecord* err = (style->*Method)(value);
    return err ? wrapError(err, kTableStylePath, Line, style->getFullName()) : nullptr;
}
template<CErrorRecord* (CStyle::*Method)(), int Line>
[[nodiscard]] CErrorRecord* eventThunkAt(CObject* object) noexcept
{
    auto* style = static_cast<CStyle*>(object);
    CErrorRecord* err = (style->*Method)();
    return err ? wrapError(err, kTableStylePath, Line, style->getFullName()) : nullptr;
}

bool flagOf(CTarget<CDynamicColor*>& colour, bool missing) noexcept
{
    // The reference is resolved on each call, and missing is the answer when there is no such
    // colour: updateStyle passes true for flat panels and false for the two borders.
    CDynamicColor* c = colour.resolve();
    return c ? c->isBrightnessOn() : missing;
}

} // namespace

void CStyle::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CStyle;
    info->addAttribute("ui-flat-panels", &switchThunk<&C::attrUiFlatPanels, 27>);
    info->addAttribute("ui-shadows", &switchThunk<&C::attrUiShadows, 28>);
    info->addAttribute("ui-spotlight", &switchThunk<&C::attrUiSpotlight, 29>);
    info->addAttribute("ui-textures", &switchThunk<&C::attrUiTextures, 30>);
    info->addEvent("palette-updated", &eventThunkAt<&C::onPaletteUpdated, 31>);
}

CErrorRecord* CStyle::init() noexcept
{
    // The base class goes first, and its failure leaves the references unbound.
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, kTableStylePath, 11, getFullName());
    m_palette.init(this, CString("ui.palette"), CString::empty, nullptr, CString::empty);
    m_palette.reportMissing = 1;
    // The palette's event is received under this object's own event name, which initClassInfo ties
    // to onPaletteUpdated. The three colour references have no listener of their own, so a change
    // of a flag colour reaches the style through this event.
    m_palette.listen(CString("dynamic-palette-updated"), CString("palette-updated"));
    m_flatPanels.init(this, CString("ui.palette.FlatPanels"), CString::empty, nullptr, CString::empty);
    m_largerPanelBorder.init(this, CString("ui.palette.LargerPanelBorder"), CString::empty, nullptr,
                             CString::empty);
    m_meterInnerBorder.init(this, CString("ui.palette.MeterInnerBorder"), CString::empty, nullptr,
                            CString::empty);
    m_windows.init(this, CString("ui.window-shared-data"), CString::empty, nullptr, CString::empty);
    m_windows.reportMissing = 1;
    return nullptr;
}

CErrorRecord* CStyle::attrUiFlatPanels(CAttrValue*) noexcept
{
    // The argument is ignored here and in the other switch setters: updateStyle reads the switches
    // by attribute name, so the stored attributes decide the result. Each setter runs the whole
    // derivation, so applying all four switches derives and repaints four times.
    CErrorRecord* err = updateStyle();
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}
CErrorRecord* CStyle::attrUiShadows(CAttrValue*) noexcept
{
    CErrorRecord* err = updateStyle();
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}
CErrorRecord* CStyle::attrUiSpotlight(CAttrValue*) noexcept
{
    CErrorRecord* err = updateStyle();
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}
CErrorRecord* CStyle::attrUiTextures(CAttrValue*) noexcept
{
    CErrorRecord* err = updateStyle();
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}
CErrorRecord* CStyle::onPaletteUpdated() noexcept
{
    CErrorRecord* err = updateStyle();
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CStyle::updateStyle() noexcept
{
    // All inputs are read before the first output is set, so one pass works from a single set of
    // flags even if setting an attribute has effects elsewhere.
    const bool f = flagOf(m_flatPanels, true);
    const bool l = flagOf(m_largerPanelBorder, false);
    const bool m = flagOf(m_meterInnerBorder, false);
    const bool s = getAttrBool("ui-shadows");
    const bool p = getAttrBool("ui-spotlight");
    const bool t = getAttrBool("ui-textures");

    struct Text
    {
        const char* name;
        const char* value;
    };
    const Text texts[] = {
        {"title-frame-spread", l ? "0.25" : "1"},
        {"title-frame-caption-border", l ? "B4" : "B5.5"},
        {"title-frame-spread-overlays", l ? "-1.75" : "-1"},
        {"meter-inner-border", m ? "1" : "0"},
        {"meter-inner-border-spread", m ? "3" : "2"},
        {"meter-inner-border-spread2", m ? "5" : "4"},
    };
    // A failure here or in a later step returns at once: attributes already set keep their new
    // values, the rest keep the old ones, and no repaint is requested.
    for (const Text& text : texts)
        if (CErrorRecord* err = setAttrFromText(CString(text.name), CString(text.value), true))
            return wrapError(err, ZEK_HERE, getFullName());
    // These attributes say "hidden", so the switches are inverted: spotlight on gives 0.
    if (CErrorRecord* err = setAttrInt(CString("is-global-light-hidden"), p ? 0 : 1, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrInt(CString("is-shadow-hidden"), s ? 0 : 1, true))
        return wrapError(err, ZEK_HERE, getFullName());
    // Flat panels win over the spotlight for the gradient: F gives 0 whatever P is, otherwise P
    // gives 0.66 and no spotlight 1. The overlay texture depends on T and F together: with
    // textures 0.75 flat and 1 otherwise, without them 0 flat and 0.33 otherwise.
    const struct
    {
        const char* name;
        double value;
    } numbers[] = {
        {"overlay-gradient-opacity", f   ? 0.0
                                     : p ? 0.66
                                         : 1.0},
        {"scroller-shadow-opacity", s ? 0.33 : 0.0},
        {"overlay-texture-opacity", t ? (f ? 0.75 : 1.0) : (f ? 0.0 : 0.33)},
        {"overlay-texture-opacity-bg", t ? 1.0 : 0.0},
    };
    for (const auto& number : numbers)
        if (CErrorRecord* err = setAttrDouble(CString(number.name), number.value, true))
            return wrapError(err, ZEK_HERE, getFullName());
    // The two names follow different conditions: flat panels without textures use "Panel" together
    // with "RealisticPanelGradient", because only the panel colour looks at F.
    const Text colours[] = {
        {"panel-color", t || f ? "Panel" : "RealisticPanel"},
        {"panel-gradient-color", t ? "PanelGradient" : "RealisticPanelGradient"},
    };
    for (const Text& text : colours)
        if (CErrorRecord* err = setAttrFromText(CString(text.name), CString(text.value), true))
            return wrapError(err, ZEK_HERE, getFullName());
    // Comes last so that views repaint with the complete set of new values.
    repaintWindows();
    return nullptr;
}

void CStyle::repaintWindows() noexcept
{
    COpenWindowList* windows = m_windows.resolve();
    if (!windows)
        return;
    // The count is read once, so nothing called inside the loop may shorten the list; an index
    // must stay below openWindowCount.
    const int32_t count = windows->openWindowCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CObject* renderer = findObject(windows->openWindowPath(i));
        if (!renderer)
            continue;
        // The view is the renderer's parent, not the renderer itself. The cast also covers a null
        // parent, which yields null and is skipped.
        if (auto* view = dynamic_cast<CInvalidatableView*>(renderer->parent()))
            view->invalidateWhole();
    }
}

} // namespace zek
