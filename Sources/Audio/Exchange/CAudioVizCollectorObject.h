// The visualisation collector of one plug-in instance in its object tree ("audio:viz-collector"): the
// CAudioVizCollector that the modules, the wrapper and the audio interface use, bound to the instance's
// audio environment and live parameters.
//
// Attributes: "env" (the CAudioEnv) and "param-collector" (the CAudioParamCollector), both required;
// "export-slot-param" (full name of the parameter that chooses each channel group's export slot; empty: the
// instance has no export slots), "export-opt-param1" and "export-opt-param2" (the two option parameters whose
// values travel in the slot names). init also needs the definition "audio.param-enable-viz" in the shared
// tree: the "<source>-enable" parameter of every source takes it when it has no definition of its own.
//
// The update notifier (key 0) tells listeners that the export slot names changed (found by a reply to
// "request-viz-data").
//
// Threads: created, initialised and dropped on the main thread. The enable parameters are made on the main
// thread (when a module registers its source or a user interface listens); the audio thread sets them
// through report slots of the parameter collector, so it takes no guard. The slot and name parameters are
// read only on the main thread, when a change batch that changed one of them ends: the listeners only ask
// for the rebuild (a batch hook of the parameter collector), because reading the other parameters under
// their guards from inside the notification would take a guard after the collector's notifier mutex,
// against the order of every change.
#pragma once

#include "CAudioParamCollector.h"
#include "CAudioVizCollector.h"
#include "CAudioVizCollectorLinks.h"
#include "CObject.h"
#include "CTreeMap.h"
#include "CUpdateNotifier.h"

#include <cstdint>

namespace zek
{

class CAudioEnv;
class CAudioParam;
class CAudioParamInfo;
class COutputStream;

class CAudioVizCollectorObject : public CObject, public CUpdateNotifier, public CAudioVizCollectorLinks
{
public:
    static constexpr int32_t kNameParamCount = 5;

    static CObject* create() noexcept { return new CAudioVizCollectorObject(); }

    CAudioVizCollectorObject() noexcept;
    ~CAudioVizCollectorObject() override;

    // The lookups, the collector (joining the slot table when "export-slot-param" is set), the parameter
    // listeners and the first slot names.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Detaches the parameter listeners, releases the owned export slots and the instance's slot names.
    void dropLinks() noexcept override;

    // Null before init.
    CAudioVizCollector* collector() const noexcept { return m_collector; }

    // --- the request path (the audio interface)
    // The "viz-data" payload; when the slot names moved since the last reply, the listeners of key 0 hear
    // it after a reply written without error.
    [[nodiscard]] CErrorRecord* writeVizData(COutputStream& out, double rate) noexcept;
    [[nodiscard]] CErrorRecord* writeExportSlotNames(COutputStream& out) noexcept;
    // The time of the latest processing chunk, read without the environment's lock (0 before init).
    double chunkTime() const noexcept;

    // --- CAudioVizCollectorLinks
    CSpinLock& envLock() noexcept override;
    double audioTime() noexcept override;
    double chunkTimeLocked() noexcept override;
    void setRequestedUpdateRateLocked(double rate) noexcept override;
    void* prepareSource(const CString& sourceName) noexcept override;
    void setSourceEnabled(void* handle, const CString& sourceName, bool enabled) noexcept override;
    double exportSlotValue(int32_t group) noexcept override;
    double exportOptionValue(int32_t option, int32_t group) noexcept override;
    CString instanceName() noexcept override;
    CString hostTrackName() noexcept override;
    CString groupName(int32_t group) noexcept override;

private:
    // Hears one of the six parameters; a change of the export-slot parameter or of a name part asks for the
    // rebuild of the slot names at the end of its batch.
    class CParamListener final : public CUpdateListener
    {
    public:
        ~CParamListener() override { setNotifier(nullptr, 0); }
        void onUpdate(CUpdateData* data) noexcept override;
        CAudioVizCollectorObject* owner = nullptr;
    };
    // Rebuilds the slot names (and hands the slots to the audio thread), outside every guard.
    class CNamesHook final : public CAudioParamBatchHook
    {
    public:
        void onBatchEnd() noexcept override;
        CAudioVizCollectorObject* owner = nullptr;
    };

    void listenTo(CParamListener& listener, CAudioParam* param) noexcept;
    // The first component of group `group`, element 0, under the parameter's guard; 0 without values.
    static double groupValue(CAudioParam* param, int32_t group) noexcept;
    static CString text(CAudioParam* param, int32_t group, int32_t element) noexcept;
    void releaseEnableSlots() noexcept;
    void removeNamesHook() noexcept;

    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_params = nullptr;
    const CAudioParamInfo* m_enableDef = nullptr;
    CAudioVizCollector* m_collector = nullptr;
    CAudioParam* m_slotParam = nullptr;
    // Group names, instance name, host track name, option 1, option 2.
    CAudioParam* m_nameParams[kNameParamCount] = {};
    CParamListener m_slotListener;
    CParamListener m_nameListeners[kNameParamCount];
    CNamesHook m_namesHook;
    // Source name -> the report slot through which the audio thread sets "<name>-enable" (main thread).
    CTreeMap<CString, CAudioParamAudioSlot*> m_enableSlots;
    CSpinLock m_fallbackLock; // stands in for the environment's lock before init
};

} // namespace zek
