/*
 * Asks the audio side for visualisation data at a steady pace and hands the records that come back
 * to the listeners they match. A timer drives it: on each tick the real tick rate is estimated and
 * a request is sent if there is news or the rate has settled on a new value. When the timer is
 * gated, isTickDue first decides whether onTimer or onTickSkipped follows, and the two must keep
 * the same books. Replies come in through onVizData; records dated ahead of the reply wait in a
 * map sorted by time until a later reply reaches them. Listeners that get nothing for long enough
 * are reset once.
 */
#include "CVizExchange.h"

#include "CAttrMap.h"
#include "CAttrValue.h"
#include "CAudioVizData.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CInputStream.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <new>

namespace zek
{

namespace
{
const CString kFpsAttr("fps");
const CString kTimerName("timer");
const CString kTickEvent("tick");
const CString kTimerHandler("on-timer");
const CString kSlotNamesChanged("export-slot-names-changed");

uint64_t monotonicRawNs() noexcept
{
    // The raw monotonic clock is neither set nor slewed by time synchronisation. Its zero point
    // means nothing, so only differences are used.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
} // namespace

void CVizExchange::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute(kFpsAttr, &attrThunk<CVizExchange, &CVizExchange::attrFps>);
    info->addEvent(kTimerHandler, &eventThunk<CVizExchange, &CVizExchange::onTimer>);
}

CVizExchange::CVizExchange() noexcept : m_clock(&monotonicRawNs)
{
    // Starting from now keeps the first interval from reaching back to the clock's zero point.
    m_lastTick = m_clock();
}

CVizExchange::~CVizExchange()
{
    dropHeld();
}

CErrorRecord* CVizExchange::failAt(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

void CVizExchange::setClock(Clock clock) noexcept
{
    // Null brings back the default clock. The last tick is read again because times of two
    // different clocks can't be subtracted.
    m_clock = clock ? clock : &monotonicRawNs;
    m_lastTick = m_clock();
}

CErrorRecord* CVizExchange::attrFps(CAttrValue* value) noexcept
{
    double fps = 0.0;
    // Written as !(fps >= 1.0) so that NaN also falls back to 1; infinity needs the separate test.
    if (!value || !value->readDouble(fps) || !(fps >= 1.0) || !std::isfinite(fps))
        fps = 1.0;
    m_configuredRate = fps;
    double timeout = getAttrDouble("inactive-timeout");
    if (!(timeout >= 0.01))
        timeout = kDefaultTimeout;
    // The timeout in seconds becomes a number of ticks: 60 per second with 0.5 s gives 30. Very
    // large products are capped first, since converting them to int32_t would be undefined.
    const double limit = std::ceil(m_configuredRate * timeout);
    m_idleLimit = limit < 2147483647.0 ? int32_t(limit) : 2147483647;
    // An existing timer is retuned; a second one would double the ticks.
    if (m_timer)
    {
        if (CErrorRecord* err = m_timer->setAttrDouble(kFpsAttr, m_configuredRate, true))
            return failAt(err, __LINE__);
        return nullptr;
    }
    CAttrMap attrs;
    CAttrValue* fpsValue = attrs.findOrInsertValue(kFpsAttr);
    // A null order covers both failures, as the second insertion is tried only after the first has
    // succeeded.
    CAttrValue* order = fpsValue ? attrs.findOrInsertValue(CString("order-asc")) : nullptr;
    if (!order)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CVizExchange_attrFps_NoMemory Out of memory creating the refresh timer.");
    fpsValue->setDouble(m_configuredRate);
    order->setInt(-1000);
    CObject* timer = nullptr;
    if (CErrorRecord* err = createChild(timer, getAttrString("timer-tag"), kTimerName, false, &attrs))
    {
        // The failed call may still have handed out an object, which has to be released here.
        if (timer)
            timer->release();
        return failAt(err, __LINE__);
    }
    m_timer = timer;
    // The time before the timer existed must not count as a tick interval.
    m_lastTick = m_clock();
    listenObject(timer->getFullName(), kTickEvent, kTimerHandler);
    // Only a timer with this interface can ask isTickDue beforehand.
    if (auto* gated = dynamic_cast<CTickGated*>(timer))
        gated->setTickDue(this);
    return nullptr;
}

CErrorRecord* CVizExchange::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return failAt(err, __LINE__);
    double fps = getAttrDouble("fps");
    if (!(fps >= 1.0) || !std::isfinite(fps))
        fps = 1.0;
    m_configuredRate = fps;
    // The estimate starts where requests can go: a huge configured rate would take it far too long to fall.
    m_rateEstimate = std::min(fps, kMaxRequestRate);
    // The filter stages hold seconds per tick, not a rate. Starting both at the nominal interval
    // means that ticks arriving on time leave the estimate where it is.
    m_stage1 = m_stage2 = 1.0 / m_rateEstimate;
    m_client.init(this, CString::empty, CString::empty, nullptr, CString("interface-client"));
    m_client.reportMissing = 1;
    m_active = true;
    if (CAudioInterfaceClient* client = m_client.resolve())
    {
        // The processor is set before the names are requested, because the client ignores a names
        // message while it has none.
        client->setVizProcessor(this);
        client->requestExportSlotNames();
    }
    return nullptr;
}

void CVizExchange::dropLinks() noexcept
{
    // The timer must stop asking this object first. The processor is cleared only if it is still
    // this one, so that a successor is not unhooked.
    if (auto* gated = dynamic_cast<CTickGated*>(m_timer))
        gated->setTickDue(nullptr);
    if (CAudioInterfaceClient* client = m_client.resolve())
    {
        if (client->vizProcessor() == this)
            client->setVizProcessor(nullptr);
        for (auto& name : m_listeners)
            for (auto& listener : name.value)
                client->unlistenViz(listener.value.listenId);
    }
    CObject::dropLinks();
}

// --- the timer

void CVizExchange::countIdleTicks() noexcept
{
    const uint32_t limit = m_idleLimit > 0 ? uint32_t(m_idleLimit) : 0;
    for (auto& name : m_listeners)
        for (auto& node : name.value)
        {
            ListenState& state = node.value;
            // With a limit of 30, thirty ticks without data bring the count to 30 and the next one
            // resets the listener. The flag keeps the reset from repeating until deliver clears
            // it.
            if (state.idleTicks < limit)
                ++state.idleTicks;
            else if (!state.reset)
            {
                // At or past the limit: a limit lowered below a count already made resets as well.
                node.key->onVizReset();
                state.reset = true;
            }
        }
}

// Has to test the same condition as countIdleTicks, on the count before the tick. Otherwise a
// reset would be run from a tick that was meant to be skipped.
bool CVizExchange::isResetDue() const noexcept
{
    const uint32_t limit = m_idleLimit > 0 ? uint32_t(m_idleLimit) : 0;
    for (auto& name : m_listeners)
        for (auto& node : name.value)
            if (node.value.idleTicks >= limit && !node.value.reset)
                return true;
    return false;
}

// Works out the next filter state without storing it, so isTickDue can look ahead and the tick
// itself still counts the interval just once. takeRate stores the result.
CVizExchange::RateState CVizExchange::measuredAt(uint64_t now) const noexcept
{
    // Through the signed conversion, a clock reading slightly behind the last tick gives a small
    // negative interval instead of a huge one.
    const double dt = double(int64_t(now - m_lastTick)) * 1e-9;
    const double x = m_rateEstimate;
    const double t = std::tanh(x / 60.0);
    // The weight of a new interval falls as the rate rises: about 0.35 at 1 per second, 0.18 at
    // 60, and towards 0.05 far above that. Fast ticks are thus smoothed over more samples.
    const double a = 0.35 - 0.3 * t * t;
    RateState out{m_stage1, m_stage2, x};
    // Two smoothing steps in a row, the second fed by the new output of the first.
    out.stage1 += (dt - out.stage1) * a;
    out.stage2 += (out.stage1 - out.stage2) * a;
    // The tiny addend avoids a division by zero; a negative or NaN result ends up at 1 through the
    // negated test below.
    double r = 1.0 / (out.stage2 + 1e-15);
    if (!(r >= 1.0))
        r = 1.0;
    else if (r > kMaxRequestRate)
        r = kMaxRequestRate;
    const double d = r - x;
    // Small differences are followed at about 2 percent of the weight, large ones almost fully, so
    // jitter hardly moves the estimate while a real change gets through. From 60 with a measured
    // 52, d is -8, the factor about 0.77 and the weight 0.18, which gives about 58.9.
    out.estimate = x + (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125)) * a * d;
    // The estimate stays within 1..kMaxRequestRate; a value that is not (NaN) starts it afresh.
    if (!(out.estimate >= 1.0 && out.estimate <= kMaxRequestRate))
        out.estimate = std::isnan(out.estimate) ? std::min(m_configuredRate, kMaxRequestRate)
                                                : std::clamp(out.estimate, 1.0, kMaxRequestRate);
    return out;
}

void CVizExchange::takeRate(const RateState& rate, uint64_t now) noexcept
{
    m_stage1 = rate.stage1;
    m_stage2 = rate.stage2;
    m_rateEstimate = rate.estimate;
    m_lastTick = now;
}

int32_t CVizExchange::requestRate(double estimate) noexcept
{
    // Rounds half up and never goes below 1: 59.5 becomes 60, 0.6 and 1.4 become 1.
    const double rounded = std::floor(estimate + 0.5);
    return rounded < 2.0 ? 1 : int32_t(rounded);
}

CErrorRecord* CVizExchange::onTimer() noexcept
{
    if (m_active)
        countIdleTicks();
    const uint64_t now = m_clock();
    takeRate(measuredAt(now), now);
    CAudioInterfaceClient* client = m_tickClient.resolve(m_client);
    if (!client)
    {
        m_requestedRate = requestRate(m_rateEstimate);
        return nullptr;
    }
    // Read before the request, so that whatever comes after the request's take moves it again.
    CParamInterfaceDataMark mark;
    const bool readable = client->baseDataMark(mark);
    takeRateRun(m_rateEstimate);
    // With nothing new to fetch, a request goes out only to announce a rate that has held for
    // kRateSettleTicks ticks.
    if (!hasNews(readable, mark) && m_rateRun < kRateSettleTicks)
        return nullptr;
    // From here on, news and rate changes are measured against what this request has seen and
    // asked for. An unreadable mark leaves the next tick counted as news.
    m_rateRun = 0;
    m_hasSeenSequence = readable;
    m_seenSequence = mark.sequence;
    m_requestedRate = requestRate(m_rateEstimate);
    client->requestVizData(double(m_requestedRate));
    return nullptr;
}

int32_t CVizExchange::rateRunWith(double estimate) const noexcept
{
    // Counts how many ticks in a row the estimate has rounded to the same new rate. With 60
    // requested, estimates of 58, 58, 59 give runs of 1, 2, 1, and a return to 60 gives 0.
    const int32_t rate = requestRate(estimate);
    if (rate == m_requestedRate)
        return 0;
    return rate == m_rateRunValue ? m_rateRun + 1 : 1;
}

void CVizExchange::takeRateRun(double estimate) noexcept
{
    // The run must be computed before the value is replaced, as rateRunWith compares with the
    // previous one.
    m_rateRun = rateRunWith(estimate);
    m_rateRunValue = requestRate(estimate);
}

bool CVizExchange::hasNews(bool readable, const CParamInterfaceDataMark& mark) const noexcept
{
    // When it can't be told whether anything changed, the answer is yes: a needless request costs
    // less than missed data.
    if (!readable || !m_hasSeenSequence || mark.sequence != m_seenSequence)
        return true;
    // A held record whose time the audio side has reached is released by the next reply.
    const auto* earliest = m_held.first();
    return earliest && earliest->key <= mark.time;
}

bool CVizExchange::isTickDue() noexcept
{
    // This method changes neither the counts nor the rate state; the tick or the skip that follows
    // does that.
    if (m_active && isResetDue())
        return true;
    // Without a client a tick does what a skipped one does, and keeps the rate it would request.
    const double estimate = measuredAt(m_clock()).estimate;
    CAudioInterfaceClient* client = m_tickClient.resolve(m_client);
    if (!client)
        return requestRate(estimate) != m_requestedRate;
    if (rateRunWith(estimate) >= kRateSettleTicks)
        return true;
    CParamInterfaceDataMark mark;
    const bool readable = client->baseDataMark(mark);
    return hasNews(readable, mark);
}

void CVizExchange::onTickSkipped() noexcept
{
    // Keeps idle counts and rate up to date as a real tick would. If the last tick were not moved
    // on, the next interval would look twice as long and the estimate would sink.
    if (m_active)
        countIdleTicks();
    const uint64_t now = m_clock();
    takeRate(measuredAt(now), now);
    takeRateRun(m_rateEstimate);
}

// --- listeners

void CVizExchange::addListener(CVizListener* listener, const CString& vizName, int32_t exportSlot,
                               int32_t groupFilter, int32_t channelFilter) noexcept
{
    // Without a client nothing is registered, so the caller has to add the listener again later.
    CAudioInterfaceClient* client = m_client.resolve();
    if (!listener || !client)
        return;
    auto* name = m_listeners.findOrInsert(vizName);
    if (!name)
        return;
    bool inserted = false;
    auto* node = name->value.findOrInsert(listener, &inserted);
    // A listener already registered under this name keeps its first slot and filters; to change
    // them it must be removed first.
    if (!node || !inserted)
        return;
    ListenState& state = node->value;
    state.listenId = client->listenViz(exportSlot, vizName);
    state.exportSlot = exportSlot;
    state.groupFilter = groupFilter;
    state.channelFilter = channelFilter;
    state.idleTicks = 0;
    // Nothing has been shown yet, so no reset is due until a first record has arrived.
    state.reset = true;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& vizName) noexcept
{
    auto* name = m_listeners.find(vizName);
    auto* node = name ? name->value.find(listener) : nullptr;
    if (!node)
        return;
    // The local entry goes even when no client is left to be told.
    if (CAudioInterfaceClient* client = m_client.resolve())
        client->unlistenViz(node->value.listenId);
    name->value.eraseNode(node);
    if (name->value.isEmpty())
        m_listeners.eraseNode(name);
}

// --- data

void CVizExchange::deliver(const CString& vizName, const CAudioVizData& record) noexcept
{
    auto* name = m_listeners.find(vizName);
    if (!name)
        return;
    for (auto& node : name->value)
    {
        ListenState& state = node.value;
        if (record.exportSlot != state.exportSlot)
            continue;
        // The group filter counts only for records without an export slot; for a slot's records it
        // is ignored.
        if (record.exportSlot < 0 && state.groupFilter != -1 && record.groupIndex != state.groupFilter)
            continue;
        // A channel of -1 on either side matches: a filter of 1 takes records of channel 1 and of
        // -1, but not of 0.
        if (state.channelFilter != -1 && record.channel != -1 && record.channel != state.channelFilter)
            continue;
        // Only a record that passes the filters restarts the idle count and makes a later reset
        // possible again.
        state.idleTicks = 0;
        state.reset = false;
        // The record is only lent for the call and is deleted afterwards, so a listener copies
        // what it wants to keep.
        node.key->onVizData(vizName, &record);
    }
}

void CVizExchange::freeHeld(HeldList& list) noexcept
{
    for (HeldRecord* h = list.first; h;)
    {
        HeldRecord* next = h->next;
        delete h->record;
        delete h;
        h = next;
    }
    list.first = list.last = nullptr;
}

void CVizExchange::releaseHeld(double now) noexcept
{
    // Goes through the times in ascending order and fetches the first node anew each round, as the
    // previous one has been erased.
    for (auto* node = m_held.first(); node && node->key <= now; node = m_held.first())
    {
        // Taken out first: a listener may not reach this map, but the walk stays valid whatever it does.
        HeldList list = node->value;
        m_held.eraseNode(node);
        for (HeldRecord* h = list.first; h; h = h->next)
            deliver(h->vizName, *h->record);
        freeHeld(list);
    }
}

// True means the map now owns the record; on false it still belongs to the caller.
bool CVizExchange::hold(const CString& vizName, CAudioVizData* record) noexcept
{
    auto* node = m_held.findOrInsert(record->time);
    auto* held = node ? new (std::nothrow) HeldRecord() : nullptr;
    if (!held)
        return false;
    held->vizName = vizName;
    held->record = record;
    HeldList& list = node->value;
    // Appending at the end keeps records with the same time in the order they arrived.
    if (list.last)
        list.last->next = held;
    else
        list.first = held;
    list.last = held;
    return true;
}

void CVizExchange::dropHeld() noexcept
{
    // The map's lists hold plain pointers, so their records are freed before the nodes go.
    for (auto& node : m_held)
        freeHeld(node.value);
    m_held.clear();
}

int32_t CVizExchange::heldRecordCount() const noexcept
{
    int32_t n = 0;
    for (auto& node : m_held)
        for (HeldRecord* h = node.value.first; h; h = h->next)
            ++n;
    return n;
}

void CVizExchange::tellReply(bool begun) noexcept
{
    for (auto& name : m_listeners)
        for (auto& node : name.value)
            node.key->onVizReply(begun);
}

CErrorRecord* CVizExchange::onVizData(CInputStream& reader) noexcept
{
    tellReply(true);
    // The error is kept until the listeners have heard that the reply is over, so a begun reply is
    // closed even when reading fails.
    CErrorRecord* err = readReply(reader);
    tellReply(false);
    return err;
}

CErrorRecord* CVizExchange::readReply(CInputStream& reader) noexcept
{
    double now = 0.0;
    if (CErrorRecord* err = reader.read(&now, 8))
        return failAt(err, __LINE__);
    // Records that have come due go out before those of this reply.
    releaseHeld(now);
    for (;;)
    {
        // The reply is a time followed by blocks of count, name and that many records; a count of
        // 0 ends it.
        int32_t count = 0;
        if (CErrorRecord* err = reader.read(&count, 4))
            return failAt(err, __LINE__);
        if (count == 0)
            return nullptr;
        if (count < 0)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CVizExchange_onVizData_BadCount Invalid record count %1.",
                             CString::fromInt(count));
        CString name;
        if (CErrorRecord* err = reader.readString(name))
            return failAt(err, __LINE__);
        for (int32_t i = 0; i < count; ++i)
        {
            CAudioVizData* record = nullptr;
            if (CErrorRecord* err = CAudioVizData::create(reader, record))
                return failAt(err, __LINE__);
            if (!record)
                continue; // a kind this side does not know
            // With a reply time of 10.0, a record for 10.02 waits for a reply that has reached
            // 10.02, while one for 9.99 is delivered at once. If holding fails for lack of memory,
            // the record is delivered early rather than lost.
            if (record->time > now && hold(name, record))
                continue;
            deliver(name, *record);
            delete record;
        }
    }
}

void CVizExchange::onClearClient() noexcept
{
    // Held records are dropped first, so none from before the clearing can reach a listener after
    // its reset.
    dropHeld();
    for (auto& name : m_listeners)
        for (auto& node : name.value)
        {
            node.key->onVizReset();
            // Marked as reset so that countIdleTicks does not do it a second time.
            node.value.reset = true;
        }
}

CErrorRecord* CVizExchange::onExportSlotNames(CInputStream& reader) noexcept
{
    int32_t n = 0;
    if (CErrorRecord* err = reader.read(&n, 4))
        return failAt(err, __LINE__);
    // The message carries the full list, so the old names go first; a count of 0 leaves it empty
    // and still fires the event.
    m_slotNames.clear();
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t slot = 0;
        if (CErrorRecord* err = reader.read(&slot, 4))
            return failAt(err, __LINE__);
        auto* node = m_slotNames.findOrInsert(slot);
        // If no node could be made, the name is read anyway, to leave the reader at the next slot
        // number.
        CString ignored;
        if (CErrorRecord* err = reader.readString(node ? node->value : ignored))
            return failAt(err, __LINE__);
    }
    if (CErrorRecord* err = fireEventNoArgs(kSlotNamesChanged))
        return failAt(err, __LINE__);
    return nullptr;
}

} // namespace zek
