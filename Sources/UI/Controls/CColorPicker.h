// The colour editor's picker ("ui:color-picker"): turns list selections, slider moves, typed tones and drags
// on the hue strip and the saturation/value square into edits of one colour of the palette "ui.palette". It
// paints nothing itself; its children, laid out by the interface data, are the visible parts, each reached
// by the path one of its attributes holds: "color-list" (the palette's value list) and "color-list-object"
// (the text view showing it), "grad" and "grad-selector" (the square, 256 x 256 units, and its selector),
// "color-fill" (the pure hue under the square), "spec" and "spec-selector" (the strip, 256 high), the tone
// read-out "color-readout", the ui-params "brightness-param", "contrast-param", "opacity-param", the button
// "enabled-checkbox", the five frames "edit-group-*" and the interval timer "update-timer".
//
// Events handled: "brightness-update", "contrast-update", "enabled-update", "opacity-update" (set a pending
// flag), "color-readout-changed" (the typed tone into the colour), "color-index-update" and
// "palette-updated-from-param" (load the selected colour), "update-timer" (write the pending changes:
// tone, brightness, contrast, enabled, opacity, each at most once a tick). It fires none.
//
// Life cycle: made zero-filled (every reference empty); init sets every pending flag; initChilds binds the
// references, places the selectors at the top-left and red, follows the children's events, loads the
// selected colour and then follows the palette. The selectors move through their outer left and top borders
// in unscaled units x the window's total scale, so a scale change needs no new write.
// Threads: the user interface's thread only. Failure: errors of the phases, handlers and attribute writes
// come back at the header's path with the handler rows' fixed lines and the picker's full name; a
// reference that does not resolve is logged by the reference and skips the step that needs it; a selected
// colour that is gone is one console line "target null // <name>" per tick, the pending flags kept.
#pragma once

#include "CTarget.h"
#include "CView.h"

#include <cstdint>

namespace zek
{

class CButton;
class CColorFill;
class CDynamicColor;
class CPicture;
class CReadOut;
class CTextView;
class CUIParam;
class CValueList;

class CColorPicker : public CView
{
public:
    // A zero-filled picker from the large-block allocator; null when allocation fails.
    static CObject* create() noexcept;
    // The view's entries, then the eight events.
    static void initClassInfo(CClassInfo* info) noexcept;

    CColorPicker() noexcept = default;

    // Handler of "brightness-update": brightness changed.
    [[nodiscard]] virtual CErrorRecord* onBrightnessUpdate() noexcept;
    // Handler of "color-readout-changed": the read-out's text into the colour's "tone" (t only).
    [[nodiscard]] virtual CErrorRecord* onColorReadoutChanged() noexcept;
    // Handler of "color-index-update": loadSelectedColor.
    [[nodiscard]] virtual CErrorRecord* onColorIndexUpdate() noexcept;
    // Handler of "contrast-update": contrast changed.
    [[nodiscard]] virtual CErrorRecord* onContrastUpdate() noexcept;
    // Handler of "enabled-update": enabled changed.
    [[nodiscard]] virtual CErrorRecord* onEnabledUpdate() noexcept;
    // Handler of "opacity-update": opacity changed.
    [[nodiscard]] virtual CErrorRecord* onOpacityUpdate() noexcept;
    // Handler of "palette-updated-from-param": loadSelectedColor.
    [[nodiscard]] virtual CErrorRecord* onPaletteUpdatedFromParam() noexcept;
    // Handler of "update-timer": the pending write-backs.
    [[nodiscard]] virtual CErrorRecord* onUpdateTimer() noexcept;

    // The view's, then the flags: nothing dragged, every change pending.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The view's, then the references, the selectors' first places, the listens and the first load.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // A press on the square or the strip starts a drag there (tone editable only); elsewhere the view's.
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    // A drag follows the pointer, clamped to the surface; without one the view's.
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    // Ends either drag, then the view's.
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;

    // The selected colour into the controls; an item text without exactly one ';' changes nothing.
    [[nodiscard]] CErrorRecord* loadSelectedColor() noexcept;
    // Saturation and value from a point in window pixels relative to the square; places its selector.
    void setGradientPosition(double x, double y) noexcept;
    // Hue from a point relative to the strip (y only); repaints the colour fill and places the selector.
    void setSpectrumPosition(double y) noexcept;
    // The tone of the square and strip into the read-out (t only).
    [[nodiscard]] CErrorRecord* writeToneReadout() noexcept;
    // The read-out's tone into the square and strip; a text that is no tone leaves them.
    void syncFromReadout() noexcept;

    // Red, green, blue (0..1) to hue, saturation and value.
    static void rgbToHsv(const double (&rgb)[3], double (&hsv)[3]) noexcept;
    // The tone text of a hue colour at a saturation and value: six lower-case hexadecimal digits.
    static CString toneText(const double (&hue)[3], double saturation, double value) noexcept;

    double saturation() const noexcept { return m_saturation; }
    double value() const noexcept { return m_value; }
    const double (&hueColor() const noexcept)[3] { return m_hueColor; }
    bool isToneChanged() const noexcept { return m_toneChanged; }
    bool isBrightnessChanged() const noexcept { return m_brightnessChanged; }
    bool isContrastChanged() const noexcept { return m_contrastChanged; }
    bool isEnabledChanged() const noexcept { return m_enabledChanged; }
    bool isOpacityChanged() const noexcept { return m_opacityChanged; }
    // The edited colour's path ("ui.palette.<name>"), empty before a selection.
    CString editedColorPath() const noexcept { return m_editedColor.getTargetPath(); }
    // Whether every reference is still unbound (a fresh picker).
    bool hasNoReferences() const noexcept;

private:
    // The window's total scale through the picker's area (1 without one).
    double totalScale() const noexcept;
    // The edited colour's features; false when it does not resolve.
    bool features(bool& b, bool& c, bool& e, bool& o, bool& t) noexcept;
    // The "target null" console line.
    void logTargetNull() noexcept;
    // The steps of a tick, in their order; the first failure ends them. Before any colour is chosen there is
    // nothing to write and nothing is reported.
    [[nodiscard]] CErrorRecord* writePending() noexcept;
    // Repaints the colour fill in the pure hue.
    void paintColorFill() noexcept;

    CTarget<CUIParam*> m_brightnessParam;
    CTarget<CColorFill*> m_colorFill;
    CTarget<CValueList*> m_colorList;
    CTarget<CTextView*> m_colorListView;
    CTarget<CReadOut*> m_colorReadout;
    CTarget<CUIParam*> m_contrastParam;
    CTarget<CView*> m_brightnessGroup;
    CTarget<CView*> m_contrastGroup;
    CTarget<CView*> m_enabledGroup;
    CTarget<CView*> m_opacityGroup;
    CTarget<CView*> m_toneGroup;
    CTarget<CButton*> m_enabledCheckbox;
    CTarget<CPicture*> m_grad;
    CTarget<CPicture*> m_gradSelector;
    double m_saturation = 0.0;
    double m_value = 0.0;
    bool m_readoutSyncSuppressed = false;
    bool m_draggingSquare = false;
    bool m_draggingSpectrum = false;
    CTarget<CUIParam*> m_opacityParam;
    bool m_brightnessChanged = false;
    bool m_contrastChanged = false;
    bool m_enabledChanged = false;
    bool m_opacityChanged = false;
    bool m_toneChanged = false;
    CTarget<CPicture*> m_spec;
    double m_hueColor[3] = {0.0, 0.0, 0.0};
    CTarget<CPicture*> m_specSelector;
    CTarget<CDynamicColor*> m_editedColor;
    // The interval timer lives in the windows room: followed as a plain object by its "tick".
    CTarget<CObject*> m_updateTimer;
    // A tick is writing; a palette reload during it waits for its end (pending); the tick wrote the tone.
    bool m_inTick = false;
    bool m_reloadPending = false;
    bool m_toneWritten = false;
};

} // namespace zek
