/*
 * Connects a CAudioVizCollector to the parameters, the audio environment and the listeners around
 * it. init finds these, builds the collector and, if an export slot parameter is named, listens to
 * the parameters that make up the slot names. A change there does not rebuild the names at once:
 * the listener asks for a batch end, and the hook then calls updateSlotNames. writeVizData later
 * tells this object's listeners when the collector reports changed names. The collector calls back
 * into this object for parameter values, times and the enable slots, so it must be deleted before
 * those slots.
 */
#include "CAudioVizCollectorObject.h"

#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioParamDef.h"
#include "CErrorRecord.h"
#include "COutputStream.h"

#include <new>

namespace zek
{

namespace
{
// The position of each path is its index in m_nameParams, so the order must match the constants
// below. Indices 3 and 4 hold the two option parameters, whose names come from attributes instead.
const char* const kNameParamPaths[] = {"plugin.modMain.io-params.group-names", "plugin.modMain.instance-name",
                                       "plugin.modMain.host-track-name"};
constexpr int32_t kGroupNames = 0;
constexpr int32_t kInstanceName = 1;
constexpr int32_t kTrackName = 2;
constexpr int32_t kOption1 = 3;
} // namespace

CAudioVizCollectorObject::CAudioVizCollectorObject() noexcept
{
    m_slotListener.owner = this;
    for (CParamListener& l : m_nameListeners)
        l.owner = this;
    m_namesHook.owner = this;
}

CAudioVizCollectorObject::~CAudioVizCollectorObject()
{
    // The callbacks go first since they reach m_collector, then the collector, and last the enable
    // slots, which it was given as handles.
    m_slotListener.setNotifier(nullptr, 0);
    for (CParamListener& l : m_nameListeners)
        l.setNotifier(nullptr, 0);
    removeNamesHook();
    delete m_collector;
    m_collector = nullptr;
    releaseEnableSlots();
}

CErrorRecord* CAudioVizCollectorObject::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    CObject* shared = CObject::sharedObject();
    if (!shared)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioVizCollector_init_NoShared No shared tree for the definition '%1'.",
                         CString("audio.param-enable-viz"));
    CAudioParamDef* enableDef = nullptr;
    if (CErrorRecord* err = shared->findObjectChecked(enableDef, CString("audio.param-enable-viz")))
        return wrapError(err, ZEK_HERE, getFullName());
    // Kept for prepareSource, which gives it to enable parameters that have no definition yet.
    m_enableDef = &enableDef->info();
    if (CErrorRecord* err = findObjectByAttr(m_env, "env", true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_params, "param-collector", true))
        return wrapError(err, ZEK_HERE, getFullName());
    // A repeated init refreshes the lookups above but keeps the collector, so the hook and the
    // listeners are not added twice.
    if (m_collector)
        return nullptr;

    const CString slotParam = getAttrString("export-slot-param");
    // Without an export slot parameter no name parameter is acquired and neither hook nor
    // listeners are attached.
    const bool exportSlots = !slotParam.isEmpty();
    if (exportSlots)
    {
        m_slotParam = m_params->acquireParam(slotParam);
        for (int32_t k = 0; k < kOption1; ++k)
            m_nameParams[k] = m_params->acquireParam(CString(kNameParamPaths[k]));
        // An empty option attribute names the parameter of the empty name, which has no values (reads 0).
        m_nameParams[kOption1] = m_params->acquireParam(getAttrString("export-opt-param1"));
        m_nameParams[kOption1 + 1] = m_params->acquireParam(getAttrString("export-opt-param2"));
    }
    // The collector reads the parameters through this object while it is built (the first slot names).
    m_collector = new (std::nothrow) CAudioVizCollector(*this, exportSlots);
    if (!m_collector)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioVizCollector_init_NoMemory Out of memory making the collector.");
    if (exportSlots)
    {
        // The hook comes before the listeners: onUpdate reaches the parameter collector through it
        // and would lose a change while the hook is not attached.
        m_params->addBatchHook(&m_namesHook);
        listenTo(m_slotListener, m_slotParam);
        for (int32_t k = 0; k < kNameParamCount; ++k)
            listenTo(m_nameListeners[k], m_nameParams[k]);
    }
    return nullptr;
}

// The parameter collector is the notifier for all parameters; the parameter's address serves as
// the key, so a listener hears only its own. A null parameter leaves the listener unattached.
void CAudioVizCollectorObject::listenTo(CParamListener& listener, CAudioParam* param) noexcept
{
    if (param)
        listener.setNotifier(m_params, int64_t(reinterpret_cast<intptr_t>(param)));
}

void CAudioVizCollectorObject::dropLinks() noexcept
{
    // Ends the callbacks before the collector drops its links. The collector and the enable slots
    // themselves live on until the destructor.
    m_slotListener.setNotifier(nullptr, 0);
    for (CParamListener& l : m_nameListeners)
        l.setNotifier(nullptr, 0);
    removeNamesHook();
    if (m_collector)
        m_collector->dropLinks();
    CObject::dropLinks();
}

void CAudioVizCollectorObject::releaseEnableSlots() noexcept
{
    // Each slot is taken out of its parameter collector before it is deleted, which would
    // otherwise keep a pointer to freed memory.
    for (auto& node : m_enableSlots)
    {
        CAudioParamAudioSlot* slot = node.value;
        // A parameter collector destroyed first has let the slot go already (its parameter is null then).
        if (CAudioParamCollector* owner = slot->param ? slot->param->owner() : nullptr)
            owner->removeAudioSlot(slot);
        delete slot;
    }
    m_enableSlots.clear();
}

// May be called repeatedly, as dropLinks and then the destructor do: once the hook has no
// collector this does nothing.
void CAudioVizCollectorObject::removeNamesHook() noexcept
{
    // A parameter collector destroyed first has let the hook go already.
    if (CAudioParamCollector* params = m_namesHook.collector())
        params->removeBatchHook(&m_namesHook);
}

void CAudioVizCollectorObject::CParamListener::onUpdate(CUpdateData*) noexcept
{
    // Under the changed parameter's guard and the collector's notifier mutex: the rebuild, which takes the
    // guards of the other parameters, waits for the end of the batch.
    if (CAudioParamCollector* params = owner->m_namesHook.collector())
        params->requestBatchEnd(&owner->m_namesHook);
}

void CAudioVizCollectorObject::CNamesHook::onBatchEnd() noexcept
{
    if (owner->m_collector)
        owner->m_collector->updateSlotNames();
}

// --- the request path

CErrorRecord* CAudioVizCollectorObject::writeVizData(COutputStream& out, double rate) noexcept
{
    if (!m_collector)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioVizCollector_writeVizData_NotReady The collector is not initialised.");
    // Set by the collector when the slot names differ from those last reported.
    bool namesChanged = false;
    if (CErrorRecord* err = m_collector->writeVizData(out, rate, &namesChanged))
        return wrapError(err, ZEK_HERE, getFullName());
    if (namesChanged)
    {
        // Sent only after the payload was written without error. The audio interface listens on
        // key 0 and answers by sending the new names to every client.
        CUpdateData data;
        data.source = this;
        data.key = 0;
        notifyListeners(&data);
    }
    return nullptr;
}

CErrorRecord* CAudioVizCollectorObject::writeExportSlotNames(COutputStream& out) noexcept
{
    if (!m_collector)
    {
        // A count of zero is a complete, empty list, so the reader needs no special case.
        const int32_t none = 0;
        return out.write(&none, 4);
    }
    return m_collector->writeExportSlotNames(out);
}

// --- links

CSpinLock& CAudioVizCollectorObject::envLock() noexcept
{
    // The fallback gives callers a lock to hold even before init has found the environment.
    return m_env ? m_env->lock : m_fallbackLock;
}

double CAudioVizCollectorObject::audioTime() noexcept
{
    return m_env ? m_env->time : 0.0;
}

double CAudioVizCollectorObject::chunkTime() const noexcept
{
    // Relaxed order is enough for a lone value when no other data is published through it.
    return m_env ? m_env->chunkEndTime.load(std::memory_order_relaxed) : 0.0;
}

double CAudioVizCollectorObject::chunkTimeLocked() noexcept
{
    // The wrapper stores it (atomically) at the first chunk of each host block.
    return m_env ? m_env->chunkEndTime.load(std::memory_order_relaxed) : 0.0;
}

void CAudioVizCollectorObject::setRequestedUpdateRateLocked(double rate) noexcept
{
    if (m_env)
        m_env->requestedUpdateRate.store(rate, std::memory_order_relaxed);
}

// Returns the enable slot of a source as an opaque handle, one per source name, for
// setSourceEnabled to use later. A source named "meter" gets the parameter "meter-enable". Null
// means there is no slot yet and the caller may ask again.
void* CAudioVizCollectorObject::prepareSource(const CString& sourceName) noexcept
{
    // Parameters are made and guarded on the main thread only; another thread asks again later.
    if (!m_params || !m_params->isMainThread())
        return nullptr;
    bool inserted = false;
    auto* node = m_enableSlots.findOrInsert(sourceName, &inserted);
    if (!node)
        return nullptr;
    if (!inserted && node->value)
        return node->value;
    CAudioParam* param = m_params->acquireParam(CString(sourceName, "-enable"));
    auto* slot = param ? new (std::nothrow) CAudioParamAudioSlot() : nullptr;
    if (!slot)
    {
        // The empty node is removed, so that a failed attempt leaves no entry without a slot.
        m_enableSlots.eraseNode(node);
        return nullptr;
    }
    {
        // The scope releases the guard before the slot is registered. A definition that is already
        // set is left alone.
        CAudioParamLock guard(param, nullptr);
        if (!param->info() && m_enableDef)
            param->setDefinition(m_enableDef, &guard, nullptr);
    }
    // The slot is filled in completely before addAudioSlot, since the parameter collector may use
    // it from then on.
    slot->param = param;
    slot->source = static_cast<CObject*>(this);
    slot->group = 0;
    slot->mode = CAudioParamAudioSlot::kWholeGroup;
    m_params->addAudioSlot(slot, true);
    node->value = slot;
    return slot;
}

void CAudioVizCollectorObject::setSourceEnabled(void* handle, const CString&, bool enabled) noexcept
{
    auto* slot = static_cast<CAudioParamAudioSlot*>(handle);
    CAudioParam* param = slot ? slot->param : nullptr;
    CAudioParamCollector* owner = param ? param->owner() : nullptr;
    // Reached with a null handle, or when the parameter collector was destroyed first and cleared
    // the slot's parameter.
    if (!owner)
        return;
    const double value = enabled ? 1.0 : 0.0;
    // The main thread takes the ordinary way through the guard; the audio thread marks the report slot,
    // which the parameter collector replays on the main thread.
    if (owner->isMainThread())
        param->setValue(0, slot->source, nullptr, value);
    else
        owner->applyFromAudio(*slot, value);
}

// The guard is held while the layout is tested and the value read, so the layout cannot change
// between the two. A missing parameter or one without a layout reads as 0.
double CAudioVizCollectorObject::groupValue(CAudioParam* param, int32_t group) noexcept
{
    if (!param)
        return 0.0;
    CAudioParamLock guard(param, nullptr);
    return param->values.hasLayout() ? param->getValue(group, 0) : 0.0;
}

CString CAudioVizCollectorObject::text(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    if (!param)
        return CString();
    CAudioParamLock guard(param, nullptr);
    // Returned by value, so the caller keeps its own string after the guard is released.
    return param->getValueString(group, element);
}

double CAudioVizCollectorObject::exportSlotValue(int32_t group) noexcept
{
    return groupValue(m_slotParam, group);
}

double CAudioVizCollectorObject::exportOptionValue(int32_t option, int32_t group) noexcept
{
    // Option 1 reads index 3; any other number reads index 4.
    return groupValue(m_nameParams[option == 1 ? kOption1 : kOption1 + 1], group);
}

CString CAudioVizCollectorObject::instanceName() noexcept
{
    return text(m_nameParams[kInstanceName], 0, 0);
}

CString CAudioVizCollectorObject::hostTrackName() noexcept
{
    return text(m_nameParams[kTrackName], 0, 0);
}

CString CAudioVizCollectorObject::groupName(int32_t group) noexcept
{
    // Group names are elements of a single group, so the group number is passed as the element:
    // group 2 reads element 2 of group 0.
    return text(m_nameParams[kGroupNames], 0, group);
}

} // namespace zek
