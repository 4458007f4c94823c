// The editor's colour scheme ("ui:dynamic-palette", "ui.palette"): the one object every view asks for a
// colour by name. Its children in the interface data are the named dynamic colours, a modifier object with
// shared values ("cmods"), group titles for the colour editor, the value list the editor shows
// ("color-list") and the ui-param ".ui-param-palette" through which it reads and writes its stored state:
// the audio parameter "plugin.modMain.uicolor-params.palette" (one element whose value is a data item),
// reached through the bridge "ui.uicolor-palette-bridge". Each stored edit is therefore one undo step, and
// the parameter's shared storage mirrors it into the local settings item "uicolor-palette".
//
// Per colour name it keeps the computed record (CDynamicColorData); findColor answers by name (then by
// hover name) and position; a name nobody registered gets the grey default ramp and one console line.
// The local settings item "ui-palette-cache" keeps the records, tables included, between two starts, so an
// unchanged scheme starts without computing a ramp.
//
// Stored value (the parameter's data item, little-endian, strings as u32 length + UTF-8): i32 version 1;
// records {name, f64 brightness, contrast, opacity, i32 tone, tone2, tone3} for every editable colour in
// name order; an empty name. Cache: i32 version 2, i32 count, count times {name, record}.
//
// Events fired: "dynamic-palette-updated" after every parameter load and every stored colour change;
// "palette-updated-from-param" after every update of the palette parameter while running.
//
// Life cycle: init loads the cache and registers the ui-param; the colours' init takes their records and
// registers their names; initChilds applies the stored value (or the colours' defaults), computes every
// colour once and fills the colour list; detaching saves the cache when a record changed.
//
// Failure: the cache and the parameter's value come from a user's file or a host: both are checked whole
// before they change anything. A damaged, empty or other-version cache item is logged and the embedded
// default read instead, and the next save replaces the item; a damaged parameter value is logged and changes
// nothing (a palette that holds no value yet takes its colours' defaults); when neither cache gives records
// the colours' defaults are computed at start, so that whatever the items hold the built-in scheme is drawn;
// neither fails the palette. Other errors go up wrapped with the passing call's location and the
// palette's full name.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CBuffer.h"
#include "CColor.h"
#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"
#include "CUIParamUpdateHandler.h"

#include <cstdint>

namespace zek
{

class CAppData;
class CDynamicColor;
class CDynamicColorData;
class CUIParam;

class CDynamicPalette : public CObject, public CUIParamUpdateHandler
{
public:
    static constexpr int32_t kCacheVersion = 2;
    static constexpr int32_t kValueVersion = 1;

    static CObject* create() noexcept { return new CDynamicPalette(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CDynamicPalette() noexcept;
    // Frees the default colour's table, the name maps' nodes and every record with its tables.
    ~CDynamicPalette() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Saves the cache (when a record changed), tells the colours still registered that it goes, then
    // detaches.
    void detachFromParent() noexcept override;
    // The palette parameter changed (undo, a scheme preset, a restored state): reload it.
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;

    // The colour of that name (then hover name) at a position 0..1; never null. A view's "hover" colour
    // state asks for name + "_hover": the hover colour of that name, or its own colour when it has none.
    CColor* findColor(const CString& name, double position) noexcept;
    // The record of a name, made anew when missing or when its shape (entry count, hover colour) does not
    // fit. Null only when memory is short.
    CDynamicColorData* getColorData(const CString& name, int32_t gradientSize, bool hoverable) noexcept;
    // Enters owner under name and, when not empty, hoverName (a later registration replaces).
    void registerColor(CDynamicColor* owner, const CString& name, const CString& hoverName) noexcept;
    // Removes every entry of the colour from the name maps (the colour is going).
    void forgetColor(CDynamicColor* colour) noexcept;
    // A record changed: mark the cache and, while running, store the palette and tell the views.
    [[nodiscard]] CErrorRecord* onColorChanged() noexcept;

    // Applies the stored value to the colours (defaults where it has no record) and computes them.
    [[nodiscard]] CErrorRecord* loadFromParam() noexcept;
    // The same for a value from elsewhere (the build's palette tool): a damaged value is logged and changes
    // nothing (the defaults when no value was applied yet); an empty one does nothing.
    [[nodiscard]] CErrorRecord* applyValue(const uint8_t* bytes, int32_t size) noexcept;
    // Writes every editable colour into the parameter as one undo step.
    [[nodiscard]] CErrorRecord* storeToParam() noexcept;
    // The stored value of the current colours.
    [[nodiscard]] CErrorRecord* writeValue(CBuffer<uint8_t>& out) noexcept;
    // Saves the cache item now when a record changed since the last save.
    void saveCache() noexcept;
    // The cache bytes of the current records; false (logged) when a record cannot be written.
    bool writeCache(CBuffer<uint8_t>& out) noexcept;
    // Reads a whole cache item's bytes; the records replace the palette's only when all of them were read.
    // Another version reads as empty.
    [[nodiscard]] CErrorRecord* readCache(const CBuffer<uint8_t>& bytes) noexcept;

    // Six lower-case hexadecimal digits; -1 gives the empty text.
    static CString toneToText(int32_t tone) noexcept;

    const CTreeMap<CString, CDynamicColorData*>& colorData() const noexcept { return m_colorData; }
    const CTreeMap<CString, CDynamicColor*>& colorsByName() const noexcept { return m_colorsByName; }
    const CColor& defaultColor() const noexcept { return m_defaultColor; }
    bool isCacheDirty() const noexcept { return m_cacheDirty; }
    // The ui-param bound under the palette's registration while it is active, else null.
    CUIParam* paletteParam() noexcept;

private:
    struct ValueRecord;
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    void loadCache() noexcept;
    void freeRecords() noexcept;
    bool isRunning() const noexcept { return state() >= kStateLoaded; }
    [[nodiscard]] CErrorRecord* applyDefaults(CDynamicColor* colour) noexcept;
    // Sets the colours from the records (the colours' defaults where none names them) and computes them.
    [[nodiscard]] CErrorRecord* applyRecords(ValueRecord* const* records, int count) noexcept;
    [[nodiscard]] CErrorRecord* fillColorList() noexcept;
    // The colour whose "hover" colour state name is given (its name + "_hover"), else null.
    CDynamicColor* hoverStateOwner(const CString& name) noexcept;

    CTreeMap<CString, CDynamicColorData*> m_colorData;
    CTreeMap<CString, CDynamicColor*> m_colorsByName;
    CTreeMap<CString, CDynamicColor*> m_colorsByHoverName;
    CColor m_defaultColor;
    CAppData* m_store = nullptr;
    int32_t m_paramId = -1;
    bool m_cacheDirty = false;
    bool m_loadingFromParam = false;
    // A value (or the defaults) was applied since init.
    bool m_valueApplied = false;
    // Neither the cache item nor the embedded default gave records: initChilds computes the defaults.
    bool m_computeDefaults = false;
};

} // namespace zek
