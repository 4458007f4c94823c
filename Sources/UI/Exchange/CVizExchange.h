// The user interface's hub for visualisation data ("ui:viz-exchange"). Displays (CVizListener) register by
// visualisation name; each registration becomes a listening of the interface client ("interface-client").
// On every tick of its timer (made from "timer-tag" at the first "fps" setting) the exchange asks the audio
// side for data at its own measured tick rate (1 to 144 per second), hands each record that arrives to the
// listeners of its name (telling every listener when a reply begins and when it has been handed out), holds
// back records stamped later than the audio side's time until a reply's time reaches them, resets a listener
// that received nothing for "inactive-timeout" seconds (0.5 when below 0.01), and keeps the export slot names
// (firing "export-slot-names-changed" when they are replaced).
//
// A listener is reset once its idle ticks reach or pass the idle limit (so a lower "fps", which lowers the
// limit below a count already made, still resets it), and not again until data reaches it.
//
// Threads: the user interface's main thread only (the timer is a main-loop timer; replies arrive through the
// client connector's delivery). No locks.
#pragma once

#include "CAudioInterfaceClient.h"
#include "CObject.h"
#include "CString.h"
#include "CTarget.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CAudioVizData;

// A display of visualisation data.
class CVizListener : public CCheckedObject
{
public:
    virtual ~CVizListener() = default;
    // Show no data.
    virtual void onVizReset() noexcept = 0;
    // One record of the name; valid only during the call (the exchange owns it).
    virtual void onVizData(const CString& vizName, const CAudioVizData* record) noexcept = 0;
    // A reply of the audio side begins (true), then has been handed out (false), whether it was whole or
    // not: the records between are one update, which a display may finish once at the end. Records can
    // also arrive outside a reply.
    virtual void onVizReply(bool begun) noexcept { (void)begun; }
};

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor
{
public:
    static constexpr double kMaxRequestRate = 144.0;
    static constexpr double kDefaultTimeout = 0.5;

    // A monotonic clock in nanoseconds; tests give their own.
    using Clock = uint64_t (*)() noexcept;

    static CObject* create() noexcept { return new CVizExchange(); }
    // The object's entries plus the attribute "fps" and the handler "on-timer".
    static void initClassInfo(CClassInfo* info) noexcept;

    CVizExchange() noexcept;
    ~CVizExchange() override;

    // The smoothing state from "fps", the client, then this exchange as the client's processor and a request
    // for the export slot names.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Leaves the client (processor cleared, every listening taken back), then the object's own.
    void dropLinks() noexcept override;

    // Setter of "fps": the configured rate (at least 1), the idle limit, and the timer (made at the first
    // setting, its "fps" set at later ones).
    [[nodiscard]] virtual CErrorRecord* attrFps(CAttrValue* value) noexcept;
    // Handler of "on-timer", run by each tick: idle counting, rate measurement, the data request.
    [[nodiscard]] virtual CErrorRecord* onTimer() noexcept;

    // --- CAudioInterfaceVizProcessor
    void onStartViz() noexcept override { m_active = true; }
    void onStopViz() noexcept override { m_active = false; }
    void onClearClient() noexcept override;
    [[nodiscard]] CErrorRecord* onVizData(CInputStream& reader) noexcept override;
    [[nodiscard]] CErrorRecord* onExportSlotNames(CInputStream& reader) noexcept override;

    // Registers a listener under a name (once; a second registration changes nothing). exportSlot -1: the
    // instance's own data; groupFilter and channelFilter -1: any.
    void addListener(CVizListener* listener, const CString& vizName, int32_t exportSlot, int32_t groupFilter,
                     int32_t channelFilter) noexcept;
    void removeListener(CVizListener* listener, const CString& vizName) noexcept;

    void setClock(Clock clock) noexcept;
    bool isActive() const noexcept { return m_active; }
    double configuredRate() const noexcept { return m_configuredRate; }
    int32_t idleLimit() const noexcept { return m_idleLimit; }
    // The rate sent with the last request (0 before the first).
    int32_t requestedRate() const noexcept { return m_requestedRate; }
    const CTreeMap<int32_t, CString>& exportSlotNames() const noexcept { return m_slotNames; }
    int32_t heldRecordCount() const noexcept;

private:
    struct ListenState
    {
        int32_t listenId = 0;
        int32_t exportSlot = -1;
        int32_t groupFilter = -1;
        int32_t channelFilter = -1;
        uint32_t idleTicks = 0;
        bool reset = true; // reset and no data since
    };
    using ListenerMap = CTreeMap<CVizListener*, ListenState>;
    struct HeldRecord
    {
        CString vizName;
        CAudioVizData* record = nullptr;
        HeldRecord* next = nullptr;
    };
    struct HeldList
    {
        HeldRecord* first = nullptr;
        HeldRecord* last = nullptr;
    };

    void deliver(const CString& vizName, const CAudioVizData& record) noexcept;
    void releaseHeld(double now) noexcept;
    // Tells every listener a reply begins or has been handed out.
    void tellReply(bool begun) noexcept;
    [[nodiscard]] CErrorRecord* readReply(CInputStream& reader) noexcept;
    bool hold(const CString& vizName, CAudioVizData* record) noexcept;
    void dropHeld() noexcept;
    static void freeHeld(HeldList& list) noexcept;
    void countIdleTicks() noexcept;
    void measureRate() noexcept;
    [[nodiscard]] CErrorRecord* failAt(CErrorRecord* err, int line) noexcept;

    CTarget<CAudioInterfaceClient*> m_client;
    Clock m_clock;
    bool m_active = true;
    double m_configuredRate = 1.0;
    double m_stage1 = 1.0;
    double m_stage2 = 1.0;
    double m_rateEstimate = 1.0;
    uint64_t m_lastTick = 0;
    int32_t m_idleLimit = 0;
    int32_t m_requestedRate = 0;
    CObject* m_timer = nullptr;
    CTreeMap<int32_t, CString> m_slotNames;
    CTreeMap<CString, ListenerMap> m_listeners;
    CTreeMap<double, HeldList> m_held;
};

} // namespace zek
