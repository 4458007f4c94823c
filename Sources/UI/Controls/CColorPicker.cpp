/*
 * Keeps a set of child controls and one palette colour in step, in both directions. Loading runs
 * from the selected list item to the colour, and from there into the read-out, sliders, checkbox
 * and selectors. Editing runs back through pending flags, raised by the mouse and control handlers
 * and written out by the timer tick; a typed tone skips the flags and is stored at once. Hue,
 * saturation and value are the picker's own state and become read-out text before they reach the
 * colour. init raises the flags before initChilds binds the references and attempts a first load.
 */
#include "CColorPicker.h"

#include "CButton.h"
#include "CColor.h"
#include "CColorFill.h"
#include "CConsole.h"
#include "CDynamicColor.h"
#include "CMemPool.h"
#include "CPicture.h"
#include "CReadOut.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "CViewArea.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace zek
{

namespace
{
// The rows of the event table, each with the line its thunk names.
// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableColorPickerPath = "Sources/UI/Controls/CColorPicker";

constexpr int kLineBrightness = 55;
constexpr int kLineReadout = 62;
constexpr int kLineIndex = 68;
constexpr int kLineContrast = 74;
constexpr int kLineEnabled = 80;
constexpr int kLineOpacity = 86;
constexpr int kLineFromParam = 92;
constexpr int kLineTimer = 98;
// Where the picker's own records name their cause.
constexpr int kLineInit = 11;

// The surfaces' length and the square selector's offset, in unscaled units.
constexpr double kSurface = 256.0;
// Subtracted from both borders of the square's selector, so the chosen point lies 15 units in from
// its left and top edges: saturation 0 gives a left border of -15, not 0.
constexpr double kSelectorOffset = 15.0;

const CString kTitle("title");
// The load writes the sliders through this constant, while writePending reads them back by the
// same name spelled out as a literal. The two spellings have to stay equal.
const CString kShared("shared-attribute-value");
const CString kOpacity("opacity");
const CString kHidden("is-hidden");
const CString kTone("tone");
const CString kBrightness("brightness");

// The method and the line are template arguments, so each event gets a plain function of its own
// that carries its fixed line. The cast is unchecked: the thunk may be registered only for objects
// that are CColorPicker.
template<CErrorRecord* (CColorPicker::*Method)(), int Line>
[[nodiscard]] CErrorRecord* rowThunk(CObject* object) noexcept
{
    CErrorRecord* err = (static_cast<CColorPicker*>(object)->*Method)();
    return err ? wrapError(err, kTableColorPickerPath, Line) : nullptr;
}

// NaN fails both comparisons and comes out unchanged, which is why loadSelectedColor tests its
// result for finiteness once more.
double clamp01(double x) noexcept
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}
} // namespace

CObject* CColorPicker::create() noexcept
{
    void* block = poolAllocLarge(sizeof(CColorPicker));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(CColorPicker));
    return ::new (block) CColorPicker();
}

void CColorPicker::initClassInfo(CClassInfo* info) noexcept
{
    using C = CColorPicker;
    CView::initClassInfo(info);
    // The event names here have to match the second arguments of the listen calls in initChilds:
    // that pairing is what leads a child's signal to its handler.
    info->addEvent("brightness-update", &rowThunk<&C::onBrightnessUpdate, kLineBrightness>);
    info->addEvent("color-index-update", &rowThunk<&C::onColorIndexUpdate, kLineIndex>);
    info->addEvent("color-readout-changed", &rowThunk<&C::onColorReadoutChanged, kLineReadout>);
    info->addEvent("contrast-update", &rowThunk<&C::onContrastUpdate, kLineContrast>);
    info->addEvent("enabled-update", &rowThunk<&C::onEnabledUpdate, kLineEnabled>);
    info->addEvent("opacity-update", &rowThunk<&C::onOpacityUpdate, kLineOpacity>);
    info->addEvent("palette-updated-from-param", &rowThunk<&C::onPaletteUpdatedFromParam, kLineFromParam>);
    info->addEvent("update-timer", &rowThunk<&C::onUpdateTimer, kLineTimer>);
}

// Looks at the owners only and resolves nothing. A reference added to the class has to be added
// here too, or a picker that has bound it could still count as fresh.
bool CColorPicker::hasNoReferences() const noexcept
{
    return !m_brightnessParam.owner() && !m_colorFill.owner() && !m_colorList.owner() &&
           !m_colorListView.owner() && !m_colorReadout.owner() && !m_contrastParam.owner() &&
           !m_brightnessGroup.owner() && !m_contrastGroup.owner() && !m_enabledGroup.owner() &&
           !m_opacityGroup.owner() && !m_toneGroup.owner() && !m_enabledCheckbox.owner() && !m_grad.owner() &&
           !m_gradSelector.owner() && !m_opacityParam.owner() && !m_spec.owner() && !m_specSelector.owner() &&
           !m_editedColor.owner() && !m_updateTimer.owner();
}

CErrorRecord* CColorPicker::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, kTableColorPickerPath, kLineInit, getFullName());
    m_readoutSyncSuppressed = false;
    m_draggingSquare = false;
    m_draggingSpectrum = false;
    // All five flags start raised, but they cause no write until a colour has been chosen, because
    // writePending returns while the edited path is empty.
    m_brightnessChanged = true;
    m_contrastChanged = true;
    m_enabledChanged = true;
    m_opacityChanged = true;
    m_toneChanged = true;
    return nullptr;
}

CErrorRecord* CColorPicker::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // Each child is found through an attribute of the picker itself: this is passed as owner and
    // again beside the attribute's name, with the path arguments left empty.
    auto bind = [this](auto& ref, const char* attr)
    {
        ref.init(this, CString(), CString(), this, CString(attr));
        ref.reportMissing = 1;
    };
    bind(m_colorFill, "color-fill");
    bind(m_colorList, "color-list");
    bind(m_colorListView, "color-list-object");
    bind(m_colorReadout, "color-readout");
    bind(m_grad, "grad");
    bind(m_gradSelector, "grad-selector");
    bind(m_spec, "spec");
    bind(m_specSelector, "spec-selector");
    bind(m_updateTimer, "update-timer");
    bind(m_brightnessParam, "brightness-param");
    bind(m_contrastParam, "contrast-param");
    bind(m_enabledCheckbox, "enabled-checkbox");
    bind(m_opacityParam, "opacity-param");
    bind(m_brightnessGroup, "edit-group-brightness");
    bind(m_contrastGroup, "edit-group-contrast");
    bind(m_enabledGroup, "edit-group-enabled");
    bind(m_opacityGroup, "edit-group-opacity");
    bind(m_toneGroup, "edit-group-tone");

    // Has to follow the binds, since both calls resolve selectors and the second also the colour
    // fill. The result is saturation 0, value 1 and hue 1, which stays in place if the first load
    // finds no usable item.
    setGradientPosition(0.0, 0.0);
    setSpectrumPosition(0.0);

    m_colorListView.listen(CString("selected-paragraph-changed"), CString("color-index-update"));
    m_brightnessParam.listen(CString("value-changed"), CString("brightness-update"));
    m_colorReadout.listen(CString("text-changed"), CString("color-readout-changed"));
    m_contrastParam.listen(CString("value-changed"), CString("contrast-update"));
    m_enabledCheckbox.listen(CString("state-changed"), CString("enabled-update"));
    m_opacityParam.listen(CString("value-changed"), CString("opacity-update"));
    m_updateTimer.listen(CString("tick"), CString("update-timer"));

    // Called directly, because a selection made before the listens above would send no further
    // event. The palette is followed only afterwards, so its events cannot start a load ahead of
    // this one.
    if (CErrorRecord* err = onColorIndexUpdate())
        return wrapError(err, ZEK_HERE, getFullName());
    listenObject(CString("ui.palette"), CString("palette-updated-from-param"),
                 CString("palette-updated-from-param"));
    return nullptr;
}

// --- the handlers

CErrorRecord* CColorPicker::onBrightnessUpdate() noexcept
{
    // Nothing is written here. Several slider moves between two ticks collapse into one write,
    // which takes the value the slider has when the tick runs.
    m_brightnessChanged = true;
    return nullptr;
}

CErrorRecord* CColorPicker::onContrastUpdate() noexcept
{
    m_contrastChanged = true;
    return nullptr;
}

CErrorRecord* CColorPicker::onEnabledUpdate() noexcept
{
    m_enabledChanged = true;
    return nullptr;
}

CErrorRecord* CColorPicker::onOpacityUpdate() noexcept
{
    m_opacityChanged = true;
    return nullptr;
}

CErrorRecord* CColorPicker::onColorIndexUpdate() noexcept
{
    return loadSelectedColor();
}

CErrorRecord* CColorPicker::onPaletteUpdatedFromParam() noexcept
{
    // The palette stores each write of a tick and reloads at once: the reload waits for the tick's end, so
    // that it does not drop the changes still pending in the same tick.
    if (m_inTick)
    {
        m_reloadPending = true;
        return nullptr;
    }
    return loadSelectedColor();
}

CErrorRecord* CColorPicker::onColorReadoutChanged() noexcept
{
    // Unlike the sliders, a typed tone raises no flag and goes straight into the colour. The
    // square and strip are not touched here; they follow when a load calls syncFromReadout.
    CDynamicColor* colour = m_editedColor.resolve();
    if (!colour || !colour->features().t)
        return nullptr;
    CReadOut* readout = m_colorReadout.resolve();
    if (!readout)
        return nullptr;
    // The user's text: stored as it is, never expanded.
    const CString text = readout->attrText(kTitle);
    if (CErrorRecord* err = colour->setAttrFromLiteralText(kTone, text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- loading the selected colour

CErrorRecord* CColorPicker::loadSelectedColor() noexcept
{
    CString item;
    CTextView* listView = m_colorListView.resolve();
    CValueList* list = m_colorList.resolve();
    if (listView && list && listView->wrapper())
    {
        const int32_t index = listView->wrapper()->selectedParagraph();
        // The selection and the list come from two separate objects, so the index is checked
        // against the list's current count. Out of range, the item stays empty and no new colour
        // is bound.
        if (index >= 0 && index < list->values().count())
            item = list->values()[index];
    }
    CStringList pieces;
    // On this return the edited colour stays bound to the previous choice, and later ticks go on
    // writing to that one.
    if (!item.split(pieces, ';', false, true) || pieces.count() != 2)
        return nullptr;

    // The second piece names the colour: an item "Accent;accent" binds "ui.palette.accent". The
    // rebinding comes before any control is filled, so events raised by the writes below meet the
    // new colour and not the previous one.
    m_editedColor.init(this, CString("ui.palette.", pieces[1]), CString(), this, CString());
    m_editedColor.reportMissing = 1;
    CDynamicColor* colour = m_editedColor.resolve();
    if (!colour)
        return nullptr;
    const CEditableFeatures f = colour->features();
    auto fail = [this](CErrorRecord* err) { return wrapError(err, ZEK_HERE, getFullName()); };

    CReadOut* readout = m_colorReadout.resolve();
    // Has to come before syncFromReadout near the end, which takes the selectors' places from this
    // text and not from the colour.
    if (readout)
        if (CErrorRecord* err = readout->setAttrFromLiteralText(kTitle, colour->attrText(kTone), true))
            return fail(err);
    if (CUIParam* p = m_brightnessParam.resolve())
    {
        // Equal bounds have no position between them: the slider rests at 0 and writes back the bound.
        const double range = colour->editableBrightnessMax() - colour->editableBrightnessMin();
        double position = 0.0;
        if (range != 0.0 && std::isfinite(range))
            position =
                clamp01((colour->getAttrDouble("brightness") - colour->editableBrightnessMin()) / range);
        if (!std::isfinite(position))
            position = 0.0;
        if (CErrorRecord* err = p->setAttrDouble(kShared, position, true))
            return fail(err);
    }
    // The checkbox has two states for a numeric brightness: above 0 counts as on. writePending
    // stores the maximum for on and the minimum for off, so the state survives a round trip as
    // long as the minimum is at most 0 and the maximum above it.
    const int32_t enabled = colour->getAttrDouble("brightness") > 0.0 ? 1 : 0;
    if (CButton* button = m_enabledCheckbox.resolve())
    {
        if (CErrorRecord* err = button->setAttrInt(CString("is-active"), enabled, true))
            return fail(err);
        if (CObject* holder = button->parent())
            if (CErrorRecord* err = holder->setAttrInt(CString("checked"), enabled, true))
                return fail(err);
    }
    // The slider runs against the attribute: contrast 0.25 is shown as 0.75, and writePending
    // subtracts from 1 again to get 0.25. Both places have to keep the inversion.
    if (CUIParam* p = m_contrastParam.resolve())
        if (CErrorRecord* err = p->setAttrDouble(kShared, 1.0 - colour->getAttrDouble("contrast"), true))
            return fail(err);
    if (CUIParam* p = m_opacityParam.resolve())
        if (CErrorRecord* err = p->setAttrDouble(kShared, colour->getAttrDouble("opacity"), true))
            return fail(err);
    // With a fixed tone the surfaces turn transparent through their opacity, while the selectors
    // are taken away through the hidden attribute, hence the opposite values in the two loops.
    for (CPicture* surface : {m_grad.resolve(), m_spec.resolve()})
        if (surface)
            if (CErrorRecord* err = surface->setAttrInt(kOpacity, f.t ? 1 : 0, true))
                return fail(err);
    for (CPicture* selector : {m_gradSelector.resolve(), m_specSelector.resolve()})
        if (selector)
            if (CErrorRecord* err = selector->setAttrInt(kHidden, f.t ? 0 : 1, true))
                return fail(err);
    // The brightness and enabled groups share the b feature because both edit the same attribute.
    // The e feature then decides below which one is hidden: the slider's group when it is set, the
    // checkbox's when it is not.
    const struct
    {
        CView* group;
        bool on;
    } groups[] = {{m_brightnessGroup.resolve(), f.b},
                  {m_contrastGroup.resolve(), f.c},
                  {m_enabledGroup.resolve(), f.b},
                  {m_opacityGroup.resolve(), f.o},
                  {m_toneGroup.resolve(), f.t}};
    for (const auto& g : groups)
        if (g.group)
            if (CErrorRecord* err = g.group->setAttrInt(kOpacity, g.on ? 1 : 0, true))
                return fail(err);
    if (CView* group = m_brightnessGroup.resolve())
        if (CErrorRecord* err = group->setAttrInt(kHidden, f.e ? 1 : 0, true))
            return fail(err);
    if (CView* group = m_enabledGroup.resolve())
        if (CErrorRecord* err = group->setAttrInt(kHidden, f.e ? 0 : 1, true))
            return fail(err);
    syncFromReadout();
    // Cleared last, so flags raised by the control writes above go too, along with unsaved edits
    // of these three made for the previous colour. The brightness and enabled flags are left as
    // they are: if raised, the next tick writes back what the newly loaded control holds.
    m_contrastChanged = false;
    m_opacityChanged = false;
    m_toneChanged = false;
    return nullptr;
}

// --- the write-back

void CColorPicker::logTargetNull() noexcept
{
    CString line("target null");
    const CString& name = getFullName();
    if (!name.isEmpty())
    {
        line.append(" // ");
        line.append(name);
    }
    CConsole::print(line.toNarrow().narrowText(), true);
}

CErrorRecord* CColorPicker::onUpdateTimer() noexcept
{
    // While this is set, onPaletteUpdatedFromParam only notes that a reload is due. It has to be
    // lowered before the reload below, and on every path, or palette changes would no longer load
    // at once.
    m_inTick = true;
    m_reloadPending = false;
    m_toneWritten = false;
    CErrorRecord* err = writePending();
    m_inTick = false;
    // After a failed write the reload is skipped, and the start of the next tick drops the note.
    if (m_reloadPending && !err)
    {
        m_reloadPending = false;
        // The tone just written is the square's and strip's own: the reload leaves the selectors where the
        // pointer put them.
        m_readoutSyncSuppressed = m_toneWritten;
        err = loadSelectedColor();
        m_readoutSyncSuppressed = false;
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return err;
}

// Each step resolves the colour afresh, so a write whose events rebind or remove it leaves no old
// pointer to the next step. A failing write ends the tick, and the steps after it keep their flags
// for the next one.
CErrorRecord* CColorPicker::writePending() noexcept
{
    auto fail = [this](CErrorRecord* err) { return wrapError(err, ZEK_HERE, getFullName()); };
    // Nothing chosen yet: there is no colour to write to, and nothing is missing either. The flags wait
    // for the first choice (a colour that is gone is still reported at every tick below).
    if (m_editedColor.getTargetPath().isEmpty())
        return nullptr;
    if (m_toneChanged)
    {
        CDynamicColor* colour = m_editedColor.resolve();
        if (!colour)
        {
            logTargetNull();
            return nullptr;
        }
        // Lowers m_toneChanged only once the text has reached the read-out. If the read-out does
        // not resolve, the tone stays pending and is tried again at the next tick.
        if (CErrorRecord* err = writeToneReadout())
            return fail(err);
        if (colour->features().t)
            if (CReadOut* readout = m_colorReadout.resolve())
            {
                // A load set off by this write would otherwise place the selectors from the
                // rounded text. That loses information: at value 0 every hue and saturation gives
                // "000000", so the selectors could not return to where the pointer left them.
                m_readoutSyncSuppressed = true;
                const CString text = readout->attrText(kTitle);
                CErrorRecord* err = colour->setAttrFromLiteralText(kTone, text, true);
                m_readoutSyncSuppressed = false;
                m_toneWritten = true;
                if (err)
                    return fail(err);
            }
    }
    if (m_brightnessChanged)
    {
        // Lowered before the write, so a change that arrives while the colour is being stored
        // raises it again for the next tick.
        m_brightnessChanged = false;
        CDynamicColor* colour = m_editedColor.resolve();
        if (!colour)
        {
            logTargetNull();
            return nullptr;
        }
        const CEditableFeatures f = colour->features();
        // Complement of the test in the enabled step: for a colour with the b feature, either the
        // slider or the checkbox writes the brightness, depending on e.
        if (f.b && !f.e)
            if (CUIParam* p = m_brightnessParam.resolve())
            {
                const double lo = colour->editableBrightnessMin();
                const double hi = colour->editableBrightnessMax();
                // The position is stretched over the colour's bounds and stored as a whole number.
                // A slider between two whole steps therefore moves to the nearer one when the
                // colour is loaded again.
                const double v = p->getAttrDouble("shared-attribute-value") * (hi - lo) + lo;
                if (CErrorRecord* err = colour->setAttrInt(kBrightness, roundToI32(v, roundToI32(lo)), true))
                    return fail(err);
            }
    }
    if (m_contrastChanged)
    {
        m_contrastChanged = false;
        CDynamicColor* colour = m_editedColor.resolve();
        if (!colour)
        {
            logTargetNull();
            return nullptr;
        }
        if (colour->features().c)
            if (CUIParam* p = m_contrastParam.resolve())
                if (CErrorRecord* err = colour->setAttrDouble(
                        CString("contrast"), 1.0 - p->getAttrDouble("shared-attribute-value"), true))
                    return fail(err);
    }
    if (m_enabledChanged)
    {
        m_enabledChanged = false;
        CDynamicColor* colour = m_editedColor.resolve();
        if (!colour)
        {
            logTargetNull();
            return nullptr;
        }
        const CEditableFeatures f = colour->features();
        if (f.b && f.e)
            if (CButton* button = m_enabledCheckbox.resolve())
            {
                // Goes through the colour's current bounds and not a fixed 1 and 0, so the two
                // states follow a change of the bounds.
                const double v = button->isActive() ? colour->getAttrDouble("editable-brightness-max")
                                                    : colour->getAttrDouble("editable-brightness-min");
                if (CErrorRecord* err = colour->setAttrDouble(kBrightness, v, true))
                    return fail(err);
            }
    }
    if (m_opacityChanged)
    {
        m_opacityChanged = false;
        CDynamicColor* colour = m_editedColor.resolve();
        if (!colour)
        {
            logTargetNull();
            return nullptr;
        }
        if (colour->features().o)
            if (CUIParam* p = m_opacityParam.resolve())
                if (CErrorRecord* err =
                        colour->setAttrDouble(kOpacity, p->getAttrDouble("shared-attribute-value"), true))
                    return fail(err);
    }
    return nullptr;
}

// --- the square, the strip and the tone text

double CColorPicker::totalScale() const noexcept
{
    // The setters divide by this scale, so a missing area and a zero, negative or non-finite scale
    // all become 1.
    const double scale = area() ? area()->totalScale() : 1.0;
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

void CColorPicker::setGradientPosition(double x, double y) noexcept
{
    const double scale = totalScale();
    // Example at scale 2: the point (256, 128) gives tx 0.5 and ty 0.25, so saturation 0.5 and
    // value 0.75, as value falls from 1 at the top to 0 at the bottom. The selector then gets a
    // left border of (128 - 15) * 2 = 226 and a top border of (64 - 15) * 2 = 98.
    const double tx = x / scale / kSurface;
    const double ty = y / scale / kSurface;
    m_saturation = tx < 0.0 ? 0.0 : clamp01(tx);
    m_value = ty < 0.0 ? 1.0 : 1.0 - std::fmin(1.0, ty);
    if (CPicture* selector = m_gradSelector.resolve())
        if (CViewArea* a = selector->area())
        {
            a->setOuterBorderLeft((m_saturation * kSurface - kSelectorOffset) * scale);
            a->setOuterBorderTop(((1.0 - m_value) * kSurface - kSelectorOffset) * scale);
        }
}

void CColorPicker::setSpectrumPosition(double y) noexcept
{
    const double scale = totalScale();
    const double ty = y / scale / kSurface;
    // Hue runs from 1 at the top of the strip to 0 at its foot: at scale 1, y 64 gives 0.75. The
    // hue colour has to be set before paintColorFill, which reads it.
    const double hue = ty < 0.0 ? 1.0 : 1.0 - std::fmin(1.0, ty);
    CColor::setHue(m_hueColor, hue);
    paintColorFill();
    if (CPicture* selector = m_specSelector.resolve())
        if (CViewArea* a = selector->area())
            a->setOuterBorderTop(hue * -kSurface * scale);
}

void CColorPicker::paintColorFill() noexcept
{
    CColorFill* fill = m_colorFill.resolve();
    if (!fill)
        return;
    // The pure hue at full opacity: contrast 0.5 and brightness 0 leave the tone as it is. A table that
    // cannot be made leaves the fill's colour as it was.
    (void)fill->color().setTone(roundToI32(m_hueColor[0] * 255.0), roundToI32(m_hueColor[1] * 255.0),
                                roundToI32(m_hueColor[2] * 255.0), 0.5, 1.0, 0.0);
    fill->invalidate();
}

CString CColorPicker::toneText(const double (&hue)[3], double saturation, double value) noexcept
{
    int32_t c[3];
    for (int i = 0; i < 3; ++i)
    {
        // Saturation blends each channel from white towards the pure hue, and value then darkens
        // the result. Pure red (1, 0, 0) at saturation 0.8 and value 1 gives 1, 0.2 and 0.2, so
        // 255, 51 and 51, written "ff3333".
        const double mixed = clamp01((1.0 - hue[i]) * (1.0 - saturation) + hue[i]);
        c[i] = roundToI32(mixed * value * 255.0);
    }
    const uint32_t n = uint32_t(c[0]) * 65536u + uint32_t(c[1]) * 256u + uint32_t(c[2]);
    if (n == 0xffffffffu)
        return CString();
    char text[16];
    std::snprintf(text, sizeof(text), "%02x%02x%02x", unsigned(c[0]), unsigned(c[1]), unsigned(c[2]));
    return CString(text);
}

CErrorRecord* CColorPicker::writeToneReadout() noexcept
{
    CDynamicColor* colour = m_editedColor.resolve();
    if (!colour || !colour->features().t)
        return nullptr;
    CReadOut* readout = m_colorReadout.resolve();
    if (!readout)
        return nullptr;
    // The read-out is the only way from the square and strip to the colour: writePending reads
    // this text back and stores it, so what is shown and what is stored agree.
    if (CErrorRecord* err =
            readout->setAttrFromLiteralText(kTitle, toneText(m_hueColor, m_saturation, m_value), true))
        return wrapError(err, ZEK_HERE, getFullName());
    m_toneChanged = false;
    return nullptr;
}

void CColorPicker::syncFromReadout() noexcept
{
    if (m_readoutSyncSuppressed)
        return;
    CReadOut* readout = m_colorReadout.resolve();
    if (!readout)
        return;
    // The "$" prefix has the tone read as hexadecimal, and -1 is the mark for text that is no
    // number. "ff8000" splits into 255, 128 and 0 below.
    const int32_t n = CString("$", readout->attrText(kTitle)).toInt(-1);
    if (n == -1)
        return;
    const uint32_t bits = uint32_t(n);
    const double rgb[3] = {double((bits >> 16) & 0xffu) / 255.0, double((bits >> 8) & 0xffu) / 255.0,
                           double(bits & 0xffu) / 255.0};
    double hsv[3];
    rgbToHsv(rgb, hsv);
    const double scale = totalScale();
    // Undoes the setters' own mapping, so they can be used for pointer and text alike: hue 0.25
    // becomes y 192 times the scale, which setSpectrumPosition turns back into 0.25. Neither call
    // raises m_toneChanged, so following the text causes no write-back.
    setSpectrumPosition((1.0 - hsv[0]) * kSurface * scale);
    setGradientPosition(hsv[1] * kSurface * scale, (1.0 - hsv[2]) * kSurface * scale);
}

void CColorPicker::rgbToHsv(const double (&rgb)[3], double (&hsv)[3]) noexcept
{
    CColor::rgbToHsv(rgb, hsv);
}

// --- the mouse

CErrorRecord* CColorPicker::onMousePress(CEventArgs* args) noexcept
{
    CDynamicColor* colour = m_editedColor.resolve();
    const bool tone = colour && colour->features().t;
    double x = 0.0;
    double y = 0.0;
    // A press on the square or strip is consumed even when the tone cannot be edited, and does not
    // reach the view's own handling. The colour itself is not written here; the raised flag leaves
    // that to the next tick.
    if (CPicture* square = m_grad.resolve(); square && square->getMousePosition(x, y, false, true))
    {
        if (tone)
        {
            m_draggingSquare = true;
            setGradientPosition(x, y);
            m_toneChanged = true;
        }
        return nullptr;
    }
    if (CPicture* strip = m_spec.resolve(); strip && strip->getMousePosition(x, y, false, true))
    {
        if (tone)
        {
            m_draggingSpectrum = true;
            setSpectrumPosition(y);
            m_toneChanged = true;
        }
        return nullptr;
    }
    if (CErrorRecord* err = CView::onMousePress(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CColorPicker::onMouseMove(CEventArgs* args) noexcept
{
    double x = 0.0;
    double y = 0.0;
    if (m_draggingSquare)
    {
        if (CPicture* square = m_grad.resolve())
        {
            // The result is ignored on purpose of the drag: it goes on when the pointer leaves the
            // square, and setGradientPosition clamps the point to the nearest edge.
            square->getMousePosition(x, y, false, true);
            setGradientPosition(x, y);
            m_toneChanged = true;
        }
        return nullptr;
    }
    if (m_draggingSpectrum)
    {
        // The feature is asked for again on each move, since a load during the drag may have bound
        // a colour whose tone is fixed. The move is still consumed in that case.
        CDynamicColor* colour = m_editedColor.resolve();
        if (colour && colour->features().t)
            if (CPicture* strip = m_spec.resolve())
            {
                strip->getMousePosition(x, y, false, true);
                setSpectrumPosition(y);
                m_toneChanged = true;
            }
        return nullptr;
    }
    if (CErrorRecord* err = CView::onMouseMove(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CColorPicker::onMouseRelease(CEventArgs* args) noexcept
{
    // Lowered before the view's handler, so a failure there cannot leave a drag running.
    // m_toneChanged is not touched, and the last position of the drag is still written at the next
    // tick.
    m_draggingSquare = false;
    m_draggingSpectrum = false;
    if (CErrorRecord* err = CView::onMouseRelease(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
