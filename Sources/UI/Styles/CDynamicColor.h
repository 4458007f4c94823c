// One named colour of the editor's palette ("ui:dynamic-color"), a child of the palette or, as an alias
// ("is-copy-parent-color"), of another dynamic colour. It is defined by a base tone (six hexadecimal digits
// RRGGBB), optional second and third tones that make it a gradient of "gradient-size" steps, a brightness,
// a contrast, an opacity, an optional hover variant ("is-hoverable", "hover-brightness") and the features
// the colour editor may change ("editable-features": letters b brightness, c contrast, e brightness as an
// on/off switch, o opacity, t tone; "+" and "-" set the value the next letters take).
//
// It computes nothing itself: init registers it with its palette under its short name and hover name and
// takes the palette's record for the name; every later change of an adjustment attribute pushes the values
// into the record, which rebuilds its tables only when a value changed, and the palette then stores the
// change. Views never hold dynamic colours: they ask the palette by name.
//
// Life cycle: not ready after init (attribute changes do nothing); the palette's first parameter load
// applies the stored or default values, sets ready and runs update once. A colour that goes leaves the
// palette's maps; a palette that goes first tells the colours still registered.
//
// Failure: init fails on a missing palette, an alias without a dynamic-colour parent, unknown letters in
// "editable-features" and a "gradient-size" below 1; errors go up wrapped with the passing call's location.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CObject.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CColor;
class CDynamicColorData;
class CDynamicPalette;

// The letters of "editable-features".
struct CEditableFeatures
{
    bool b = false; // brightness
    bool c = false; // contrast
    bool e = false; // brightness as an on/off switch
    bool o = false; // opacity
    bool t = false; // tone
    // Listed by the colour editor and written to the stored palette.
    bool isEditable() const noexcept { return b || c || o || t; }
};

class CDynamicColor : public CObject
{
public:
    static CObject* create() noexcept { return new CDynamicColor(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CDynamicColor() noexcept = default;
    ~CDynamicColor() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Leaves the palette's maps, so that no look-up reaches a colour that is gone.
    void detachFromParent() noexcept override;
    // Setter of "brightness", "contrast", "opacity", "tone", "tone2", "tone3": update once ready.
    [[nodiscard]] virtual CErrorRecord* attrColorAdjustment(CAttrValue* value) noexcept;
    // Setter of "hover-brightness": update once ready, for a hoverable colour only.
    [[nodiscard]] virtual CErrorRecord* attrHoverBrightness(CAttrValue* value) noexcept;

    // Pushes the current attribute values to the record; a change is reported to the palette.
    [[nodiscard]] CErrorRecord* update() noexcept;
    // The gradient entry at a position 0..1 (through aliases); null when the record has no entry.
    CColor* getColor(double position) noexcept;
    // The hover colour, else the gradient entry at the position.
    CColor* getHoverColor(double position) noexcept;

    // Six hexadecimal digits of either case, nothing else: 0xRRGGBB; anything else -1.
    static int32_t parseTone(const CString& text) noexcept;
    // Parses "editable-features"; false on a character other than b, c, e, o, t, '+' and '-'.
    static bool parseFeatures(const CString& text, CEditableFeatures& out) noexcept;
    // name + "_Hover" when name split at '_' (empty pieces skipped) is one piece, else name + "Hover".
    static CString hoverNameOf(const CString& name) noexcept;

    // The colour whose record serves this one: itself, or the parent colour of an alias (null when a parent
    // is missing).
    CDynamicColor* owner() noexcept;

    const CString& name() const noexcept { return m_name; }
    const CString& hoverName() const noexcept { return m_hoverName; }
    const CString& copyDefaultFrom() const noexcept { return m_copyDefaultFrom; }
    CDynamicColorData* colorData() const noexcept { return m_colorData; }
    CDynamicPalette* palette() const noexcept { return m_palette; }
    // The palette is going, with the records it owns: the colour stops reporting to it and computes nothing.
    void forgetPalette() noexcept
    {
        m_palette = nullptr;
        m_colorData = nullptr;
    }
    const CEditableFeatures& features() const noexcept { return m_features; }
    bool isReady() const noexcept { return m_ready; }
    void setReady(bool ready) noexcept { m_ready = ready; }
    bool isLoadedFromParam() const noexcept { return m_loadedFromParam; }
    void setLoadedFromParam(bool loaded) noexcept { m_loadedFromParam = loaded; }
    bool isBrightnessOn() const noexcept { return m_brightnessOn; }
    double editableBrightnessMin() const noexcept { return m_editableBrightnessMin; }
    double editableBrightnessMax() const noexcept { return m_editableBrightnessMax; }
    double defaultBrightness() const noexcept { return m_defaultBrightness; }
    double defaultContrast() const noexcept { return m_defaultContrast; }
    double defaultOpacity() const noexcept { return m_defaultOpacity; }
    int32_t defaultTone() const noexcept { return m_defaultTone; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    CColor* entryAt(double position) noexcept;

    CDynamicColorData* m_colorData = nullptr;
    CDynamicPalette* m_palette = nullptr;
    CString m_name;
    CString m_hoverName;
    CString m_copyDefaultFrom;
    double m_editableBrightnessMin = 0.0;
    double m_editableBrightnessMax = 0.0;
    double m_defaultBrightness = 0.0;
    double m_defaultContrast = 0.0;
    double m_defaultOpacity = 0.0;
    int32_t m_defaultTone = -1;
    int32_t m_defaultTone2 = -1;
    int32_t m_defaultTone3 = -1;
    CEditableFeatures m_features;
    bool m_ready = false;
    bool m_isCopyParentColor = false;
    bool m_brightnessOn = false;
    bool m_loadedFromParam = false;
};

} // namespace zek
