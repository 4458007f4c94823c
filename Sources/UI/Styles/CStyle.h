// The style ("ui:style", the object "ui.style"): turns a few user switches and palette flags into the
// concrete style values that views read through attribute links such as "{*/ui.style is-shadow-hidden}":
// panel colour names, frame spreads and borders, shadow, light and texture opacities.
//
// Inputs: the palette colours "FlatPanels" (F; on when missing), "LargerPanelBorder" (L) and
// "MeterInnerBorder" (M; both off when missing), each on while its brightness is above 0, and the style's
// own switches "ui-shadows" (S), "ui-spotlight" (P) and "ui-textures" (T). "ui-flat-panels" only triggers a
// derivation. Every switch change and every "dynamic-palette-updated" of the palette derives all values
// again, then asks every open window (COpenWindowList of "ui.window-shared-data") to repaint its view.
//
// Life cycle: init binds the references; the switches' setters, run when the data applies them, derive
// the values the first time.
//
// Failure: the first error while setting a derived attribute stops the derivation and goes up wrapped with
// the call's location; a missing palette or window list is logged by the references; windows whose path finds
// no view are skipped.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CObject.h"
#include "CTarget.h"

namespace zek
{

class CDynamicColor;
class CDynamicPalette;
class COpenWindowList;

class CStyle : public CObject
{
public:
    static CObject* create() noexcept { return new CStyle(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CStyle() noexcept = default;
    ~CStyle() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] virtual CErrorRecord* attrUiFlatPanels(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrUiShadows(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrUiSpotlight(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrUiTextures(CAttrValue* value) noexcept;
    // Handler of "palette-updated" (the palette's "dynamic-palette-updated").
    [[nodiscard]] virtual CErrorRecord* onPaletteUpdated() noexcept;

    // Derives and sets every style attribute, then repaints the open windows.
    [[nodiscard]] CErrorRecord* updateStyle() noexcept;

private:
    void repaintWindows() noexcept;

    CTarget<CDynamicColor*> m_flatPanels;
    CTarget<CDynamicColor*> m_largerPanelBorder;
    CTarget<CDynamicColor*> m_meterInnerBorder;
    CTarget<CDynamicPalette*> m_palette;
    CTarget<COpenWindowList*> m_windows;
};

} // namespace zek
