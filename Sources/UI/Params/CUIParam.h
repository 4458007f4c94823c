// The non-visual child through which a control reads and writes one value ("ui:ui-param"). It binds in one
// of three ways: to an element of an audio parameter through a CParamBridge ("bridge", "element"); to a
// plain number kept in its own attribute "shared-attribute-value" ("is-simple-attr", with the range
// "simple-min-value" .. "simple-max-value"); or to a CSharedAttribute ("shared-attribute"). Its parent must
// be a CUIParamUpdateHandler, which it tells when it becomes active or inactive and when its value may have
// changed.
//
// Addressing: an element offset is added to the ui-param's element; a negative group means the ui-param's
// group, which is a number or follows a group selector ("group-selector": an integer text, or the path of
// a CUIParamGroupSource whose "group-change" it follows; empty is group 0).
//
// Activity: a bridge binding is active while the element is at least 0 and the bridge holds its
// parameter's information; every reader and writer recomputes it first (checkActive), so a ui-param
// becomes active at its first use after the information arrived. Inactive readers give 0, null or an empty
// text; inactive writers send nothing.
//
// The change bracket (one gesture, one undo entry): beginChange records the request at the outermost
// level; the first write consumes it and opens the bridge's undo entry; the outermost endChange submits it
// (unless skip-submit, when a CUIParamUndoGroup that the bridge is tied to submits) and drops a request
// that no write consumed, so a later write outside a bracket never opens an entry that nobody submits.
// endChange without a matching beginChange does nothing.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CBuffer.h"
#include "CObject.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CParamBridge;
class CSharedAttribute;
class CUIParamGroupSource;
class CUIParamUpdateHandler;

// One element as the controls see it: components 0 to 3. Components at or beyond the parameter's element
// size read as 0 and are ignored on writing; a parameter with more components keeps the others.
struct CUIParamValues
{
    static constexpr int32_t kCount = 4;
    double v[kCount] = {0.0, 0.0, 0.0, 0.0};
};

class CUIParam : public CObject
{
public:
    static CObject* create() noexcept { return new CUIParam(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CUIParam() noexcept = default;
    ~CUIParam() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Unbinds itself from its handler before the listenings go.
    void dropLinks() noexcept override;

    // --- attribute setters and event handlers
    [[nodiscard]] virtual CErrorRecord* attrBridge(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrElement(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrSharedAttributeValue(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onGroupChange(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onParamChange(CEventArgs* args) noexcept;

    bool checkActive() noexcept;

    // --- readers
    CUIParamValues getValues(int32_t elementOffset, int32_t group) noexcept;
    CUIParamValues getNormalized(int32_t elementOffset, int32_t group) noexcept;
    void getValueText(int32_t elementOffset, CString& out, int32_t textMode, int32_t group,
                      int32_t component) noexcept;
    const CBuffer<uint8_t>* getDataItem(int32_t elementOffset, int32_t component) noexcept;
    double getDefaultValue(int32_t elementOffset, int32_t component) noexcept;
    double getNormalizedDefault(int32_t elementOffset, int32_t component) noexcept;
    CString getDefaultText(int32_t elementOffset, int32_t component, int32_t textMode) noexcept;
    double getMinValue(int32_t component) noexcept;
    double getMaxValue(int32_t component) noexcept;
    int32_t getElementCount() noexcept;
    int32_t getGroupElementCount(int32_t group) noexcept;
    double valueToNormalizedClamped(int32_t component, double value) noexcept;
    double normalizedToValueAlt(int32_t component, double normalized) noexcept;

    // --- writers
    void setValues(int32_t elementOffset, int32_t group, const CUIParamValues& normalized) noexcept;
    void setPlainValues(int32_t elementOffset, int32_t group, const CUIParamValues& values) noexcept;
    // Four doubles per element.
    void setNormalizedRange(int32_t elementOffset, int32_t count, const double* normalized, bool toEnd,
                            int32_t group) noexcept;
    void setValueText(int32_t elementOffset, const CString& text, int32_t component) noexcept;
    void setValueIndexed(int32_t elementOffset, int32_t component, CBuffer<uint8_t>& block) noexcept;
    // A reset to the default; held: see CParamBridge::resetWithUndo.
    void resetValue(int32_t elementOffset, bool doCreateUndo, bool useFirstElement, int32_t group,
                    int32_t undoId, CArray<int32_t>* held = nullptr) noexcept;
    // Submits the steps held resets left pending (ending the host's edits) and empties the list.
    void submitHeldResets(CArray<int32_t>& held) noexcept;

    // --- the change bracket
    void beginChange(uint8_t mergeFlag, int32_t position, const CArray<uint32_t>* groups, bool tied) noexcept;
    void endChange(bool skipSubmit) noexcept;
    void openPendingUndo() noexcept;
    void copyGroupFrom(int32_t group) noexcept;
    void copyGroupTo(int32_t group) noexcept;

    // --- state
    CParamBridge* bridge() const noexcept { return m_bridge; }
    int32_t element() const noexcept { return m_element; }
    int32_t group() const noexcept { return m_group; }
    // The group selector the ui-param follows ("group-selector" naming one), or null.
    CUIParamGroupSource* groupSource() const noexcept { return m_selector; }
    bool isActive() const noexcept { return m_active; }
    const CString& valueText() const noexcept { return m_valueText; }
    uint32_t bracketDepth() const noexcept { return m_depth; }
    CUIParamUpdateHandler* handler() const noexcept { return m_handler; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    // The parameter element of an offset; -1 when the sum leaves the i32 range.
    int32_t elementAt(int32_t offset) const noexcept;
    int32_t groupOf(int32_t group) const noexcept { return group < 0 ? m_group : group; }
    bool isAttrBinding() const noexcept { return !m_bridge && (m_shared || m_simple); }
    bool computeActive() const noexcept;
    double parsedValueText() const noexcept;
    void consumePending() noexcept;
    void clearRequest() noexcept;
    void copyGroup(int32_t receiving, int32_t source) noexcept;
    [[nodiscard]] CErrorRecord* notifyActivity() noexcept;
    [[nodiscard]] CErrorRecord* setAttrValue(double value) noexcept;
    [[nodiscard]] CErrorRecord* setAttrText(const CString& text, bool flag) noexcept;

    CParamBridge* m_bridge = nullptr;
    int32_t m_element = 0;
    int32_t m_group = 0;
    CUIParamGroupSource* m_selector = nullptr;
    bool m_active = false;
    bool m_simple = false;
    bool m_anyGroup = false;
    CUIParamUpdateHandler* m_handler = nullptr;
    CSharedAttribute* m_shared = nullptr;
    CString m_valueText;
    double m_min = 0.0;
    double m_max = 1.0;

    // The change bracket.
    uint32_t m_depth = 0;
    bool m_pending = false;
    bool m_opened = false;
    uint8_t m_mergeFlag = 0;
    int32_t m_position = -1;
    bool m_tied = false;
    CArray<uint32_t> m_groups;
};

} // namespace zek
