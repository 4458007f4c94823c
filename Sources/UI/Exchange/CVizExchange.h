// The user interface's hub for visualisation data ("ui:viz-exchange"). Displays (CVizListener) register by
// visualisation name; each registration becomes a listening of the interface client ("interface-client").
// On every tick of its timer (made from "timer-tag" at the first "fps" setting) the exchange asks the audio
// side for data at its own measured tick rate (1 to 144 per second) when the audio side has any (below),
// hands each record that arrives to the listeners of its name (telling every listener when a reply begins and
// when it has been handed out), holds back records stamped later than the audio side's time until a reply's
// time reaches them, resets a listener that received nothing for "inactive-timeout" seconds (0.5 when below
// 0.01), and keeps the export slot names (firing "export-slot-names-changed" when they are replaced).
//
// A request goes when the audio side has something a request would fetch: its data sequence moved since the
// last request, or its time reached a held record (both read through the client without a request,
// CParamInterfaceEndpoint.h), or they cannot be read there; otherwise a reply would bring nothing but the
// audio side's time. A request also goes when the rate to send has differed from the one sent last for
// kRateSettleTicks ticks in a row, so that the audio side still follows the measured rate while it has
// nothing to send (an estimate hovering at a half does not send each flip; a request that goes sends the
// rounded rate as always). The timer asks the exchange before each tick (CTickDue.h): a tick is posted when a
// listener is to be reset or a request would go; a tick without either is not posted, and the exchange then
// counts the idle ticks and measures the rate as the tick would.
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
#include "CTickDue.h"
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

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor, public CTickDue
{
public:
    static constexpr double kMaxRequestRate = 144.0;
    static constexpr double kDefaultTimeout = 0.5;
    // Ticks in a row with one new rate before a request goes for the rate alone.
    static constexpr int32_t kRateSettleTicks = 8;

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

    // --- CTickDue, for the timer (see above)
    bool isTickDue() noexcept override;
    // The tick's idle counting (which resets nobody then) and rate measurement, without the request.
    void onTickSkipped() noexcept override;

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
    // The rate sent with the last request (0 before the first; ticks that send nothing keep it).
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
    // The smoothed tick interval and rate after a tick at now.
    struct RateState
    {
        double stage1;
        double stage2;
        double estimate;
    };
    void countIdleTicks() noexcept;
    // Whether the next tick's counting resets a listener.
    bool isResetDue() const noexcept;
    RateState measuredAt(uint64_t now) const noexcept;
    void takeRate(const RateState& rate, uint64_t now) noexcept;
    // The rate a request sends for an estimate: rounded, at least 1.
    static int32_t requestRate(double estimate) noexcept;
    // Whether a request would fetch something, given the audio side's data mark (readable: it could be read).
    bool hasNews(bool readable, const CParamInterfaceDataMark& mark) const noexcept;
    // The ticks in a row, this one included, whose rate to send is the estimate's and differs from the rate
    // sent last (0 when it is the same).
    int32_t rateRunWith(double estimate) const noexcept;
    void takeRateRun(double estimate) noexcept;
    [[nodiscard]] CErrorRecord* failAt(CErrorRecord* err, int line) noexcept;

    CTarget<CAudioInterfaceClient*> m_client;
    CKeptTarget<CAudioInterfaceClient*> m_tickClient; // the client as every tick looks it up
    Clock m_clock;
    bool m_active = true;
    double m_configuredRate = 1.0;
    double m_stage1 = 1.0;
    double m_stage2 = 1.0;
    double m_rateEstimate = 1.0;
    uint64_t m_lastTick = 0;
    int32_t m_idleLimit = 0;
    int32_t m_requestedRate = 0;
    // The audio side's data sequence read before the last request (valid once seen).
    uint32_t m_seenSequence = 0;
    bool m_hasSeenSequence = false;
    // The run of ticks with one rate other than the one sent last.
    int32_t m_rateRun = 0;
    int32_t m_rateRunValue = 0;

    CObject* m_timer = nullptr;
    CTreeMap<int32_t, CString> m_slotNames;
    CTreeMap<CString, ListenerMap> m_listeners;
    CTreeMap<double, HeldList> m_held;
};

} // namespace zek
