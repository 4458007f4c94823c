// The user interface's copy of one audio parameter ("ui:param-bridge"): listens to the parameter through
// the audio interface client, keeps its information and a copy of its values, converts between values,
// normalized positions and texts with the parameter's converters, and turns edits into "change-param",
// "reset-param" and undo-data requests. Every edit is applied to the copy at once (echo) and sent; the
// audio side's notifications keep the copy in step and fire "param-change" on the bridge.
//
// Attributes: "param" (the parameter's full name; its setter (re)starts listening), "interface-client"
// (path of the CAudioInterfaceClient, resolved at every use: a released client is never reached).
// Event handled: "reset" ("group", "element", "undo-id", "do-create-undo", "use-first-element").
// Event fired: "param-change" ("group", "element-offset", "element-count", "is-replacing").
//
// Until the information has arrived (or when the audio side knows no such parameter) the readers answer
// 0, 0.5 for a normalized default, an empty text or the empty block, and the writers send nothing. Every
// request goes under the pending undo-data id: one of the bridge's own (openUndoData, a reset entry) or one
// that a CUIParamUndoGroup tied it to, which stays the group's.
//
// Groups: a single-group parameter is read and written at group 0 whatever group is asked; a negative group
// or one beyond the stream limit (256 groups) sends nothing. Values that are not finite send nothing; the
// others are clamped into their component's range before they go.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CAudioInterfaceClient.h"
#include "CAudioParamInfo.h"
#include "CAudioParamStorage.h"
#include "CBuffer.h"
#include "CObject.h"
#include "CParamInterfaceClient.h"
#include "CString.h"
#include "CTarget.h"

#include <cstdint>

namespace zek
{

class CParamBridge : public CObject, public CParamInterfaceParamListener
{
public:
    static CObject* create() noexcept { return new CParamBridge(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamBridge() noexcept = default;
    ~CParamBridge() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Stops listening and withdraws a pending undo entry of the bridge's own.
    void dropLinks() noexcept override;

    // --- attribute and event handlers
    [[nodiscard]] virtual CErrorRecord* attrParam(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onReset(CEventArgs* args) noexcept;

    // --- listener operations (called by the client)
    [[nodiscard]] CErrorRecord* onParamInfo(CInputStream& reader) noexcept override;
    void onParamChange(const CAudioParamChange& change) noexcept override;

    // --- state
    bool hasInfo() const noexcept { return m_info != nullptr; }
    const CAudioParamInfo* info() const noexcept { return m_info; }
    const CAudioParamStorage& values() const noexcept { return m_values; }
    int32_t elementSize() const noexcept { return m_info ? m_info->layout().elementSize : 0; }
    bool isSingleGroup() const noexcept { return m_info && m_info->layout().singleGroup != 0; }
    const CString& visualName() const noexcept { return m_info ? m_info->visualName : CString::empty; }
    bool isChanged() const noexcept { return m_changed; }
    int32_t undoDataId() const noexcept { return m_undoId; }
    int32_t listenId() const noexcept { return m_listenId; }
    // The group a request uses: 0 for a single-group parameter, else the group given.
    int32_t requestGroup(int32_t group) const noexcept { return isSingleGroup() ? 0 : group; }

    // --- readers (0, 0.5, empty without the information)
    // Copies min(element size, capacity) current values of the element; returns the element size.
    int32_t getElementValues(int32_t group, int32_t element, double* out, int32_t capacity) const noexcept;
    // The same through each component's valueToNormalized.
    void getNormalizedValues(int32_t group, int32_t element, double* out, int32_t capacity) const noexcept;
    double getDefaultValue(int32_t element, int32_t component) const noexcept;
    double getNormalizedDefault(int32_t element, int32_t component) const noexcept;
    // The elements the group holds. A group within the plug-in's group count that holds none (the audio side
    // has sent it no values, or an empty run) holds the default elements, as its values read; 0 for a
    // negative group and for an empty one beyond the plug-in's group count.
    int32_t getGroupElementCount(int32_t group) noexcept;
    void getValueText(int32_t group, int32_t element, int32_t component, CString& out,
                      int32_t textMode) const noexcept;
    const CBuffer<uint8_t>& getDataItem(int32_t group, int32_t element, int32_t component) const noexcept;

    // --- conversions of component c
    double normalizedToValue(int32_t c, double normalized) const noexcept;
    double valueToNormalized(int32_t c, double value) const noexcept;
    double normalizedToValueAlt(int32_t c, double normalized) const noexcept;
    double valueToNormalizedClamped(int32_t c, double value) const noexcept;
    CString valueToText(int32_t c, int32_t textMode, double value) const noexcept;
    CString normalizedToText(int32_t c, int32_t textMode, double normalized) const noexcept;
    double textToValue(const CString& text, int32_t c) const noexcept;

    // --- writers
    // The central request: values holds count x element size doubles.
    void sendValues(int32_t group, int32_t first, int32_t count, const double* values, bool toEnd,
                    bool echo) noexcept;
    // given: how many components values holds; the others keep the element's current values.
    void setValues(int32_t group, int32_t element, const double* values, int32_t given) noexcept;
    void setNormalized(int32_t group, int32_t element, const double* normalized, int32_t given) noexcept;
    // Four normalized values per element (components beyond the fourth keep their current values).
    void setNormalizedRange(int32_t group, int32_t first, int32_t count, const double* normalized,
                            bool toEnd) noexcept;
    void setValueText(int32_t group, int32_t element, int32_t component, const CString& text) noexcept;
    void setRawData(int32_t group, int32_t element, int32_t component, CBuffer<uint8_t>& block) noexcept;
    void sendGroupValues(int32_t sourceGroup, int32_t targetGroup, int32_t undoId) noexcept;
    // group -1 resets every group. A reset outside any entry is an undo step of its own, submitted at once;
    // with held, its id is added there instead and the step stays pending (the host's edit open) until
    // submitHeldReset (submitted at once when the list has no room).
    void resetWithUndo(int32_t group, int32_t element, int32_t undoId, bool doCreateUndo,
                       bool useFirstElement, CArray<int32_t>* held = nullptr) noexcept;
    // Submits a step a held reset left pending, which ends the host's edit of what it reset.
    void submitHeldReset(int32_t undoId) noexcept;

    // --- undo entries
    void openUndoData(int32_t group, uint8_t mergeFlag, int32_t position, const CArray<uint32_t>* groups,
                      bool tied) noexcept;
    void submitUndoData() noexcept;
    // Ties the bridge to another object's entry, or unties it with -1.
    void setUndoDataId(int32_t undoId) noexcept;

    // The client, or null (the reference logs a missing one).
    CAudioInterfaceClient* client() noexcept;

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    // The element's current value: stored when the group holds it, else the element's default.
    double currentValue(int32_t group, int32_t element, int32_t component) const noexcept;
    // Fills out with the current values of count elements from first, element after element; false when
    // the room for them cannot be had.
    bool currentElements(int32_t group, int32_t first, int32_t count, CArray<double>& out) const noexcept;
    // The information has arrived and component is one of the element's.
    bool isComponent(int32_t component) const noexcept;
    // Component c's converter; null without the information.
    const CAudioParamConverter* converter(int32_t c) const noexcept;
    // A normalized position, clamped to 0..1, as component c's value; false for a position that is not
    // finite, which sends nothing.
    bool positionToValue(int32_t c, double normalized, double& value) const noexcept;
    // Sends one element's edited values (all of its components), echoed; the elements after it stay.
    void sendElement(int32_t group, int32_t element, const CArray<double>& values) noexcept;
    bool isRequestGroup(int32_t group) const noexcept;
    // The plug-in's group count as the client last heard it; 0 without the client.
    int32_t pluginGroupCount() noexcept;
    void dropInfo() noexcept;
    void firePollRequest(CAudioInterfaceClient* c) noexcept;

    int32_t m_listenId = -1;
    bool m_changed = false;
    CAudioParamInfo* m_info = nullptr;
    CAudioParamStorage m_values;
    int32_t m_undoId = -1;
    // True while m_undoId is an entry of the bridge's own (not a group's).
    bool m_ownsUndo = false;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zek
