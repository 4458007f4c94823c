/*
 * Turns requests from interface clients into changes of audio parameters, presets and undo
 * history, and sends the results back as packets through a connector. Event handlers read their
 * arguments from the message reader, look up a listener by its listen id and act on the parameter
 * or registry behind it, while listeners forward later changes to the client that the id belongs
 * to. Edits made under an undo id gather in a pending step until a submit moves it into the
 * history or a remove discards it. The listener maps and the pending steps share the undo lock,
 * which is taken before a parameter's lock where both are needed. init must have found the
 * collector and connector before requests can be served.
 */
#include "CParamInterfaceBase.h"

#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioParamInfo.h"
#include "CAudioParamRegistry.h"
#include "CAudioParamStorage.h"
#include "CAudioParamUndoStep.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceBaseConnector.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"
#include "CParamInterfaceRegistry.h"
#include "CStringList.h"

#include <cmath>
#include <mutex>
#include <type_traits>

namespace zek
{

namespace
{

// Touched-element keys hold the element above 8 bits of group.
constexpr int32_t kMaxTouchedGroup = 255;
// INT32_MAX >> 8 is 8388607. Shifted back up and joined with group 255 it gives exactly
// 2147483647, so the largest key still fits a positive int32_t.
constexpr int32_t kMaxTouchedElement = INT32_MAX >> 8;

// Real values that are not finite never reach a parameter: the message is dropped whole.
bool hasNonFiniteValue(const CAudioParamChange& change) noexcept
{
    // Changes that hold items, and changes without a value array, have no numbers to test here and
    // count as finite.
    if (change.layout.holdsItems() || !change.values)
        return false;
    // The product is formed in 64 bits because count comes from the message, and count times
    // elementSize could overflow 32 bits.
    const int64_t n = int64_t(change.count) * change.layout.elementSize;
    for (int64_t i = 0; i < n; ++i)
        if (!std::isfinite(change.values[i]))
            return true;
    return false;
}
} // namespace

// What both listeners hold: the interface they send through and their listen id; their blocks come from the
// pools.
class CParamInterfaceBase::CListenerBase : public CUpdateListener
{
public:
    // Because this operator is noexcept, a null block makes the new expression yield null without
    // running the constructor. holdListener relies on that to report the lack of memory.
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CListenerBase(CParamInterfaceBase* owner, int32_t listenId) noexcept : owner(owner), listenId(listenId) {}
    // Clearing the notifier here means that unlisten can simply delete a listener, with no detach
    // step of its own.
    ~CListenerBase() override { setNotifier(nullptr, 0); }

    CParamInterfaceBase* owner;
    int32_t listenId;
};

// Hears every change of one parameter for one listen id and sends it to the id's client.
class CParamInterfaceBase::CParamListener final : public CListenerBase
{
public:
    CParamListener(CParamInterfaceBase* owner, CAudioParam* param, int32_t listenId) noexcept
        : CListenerBase(owner, listenId), param(param)
    {
    }
    // Special changes go out together with the parameter's info, in the same message form that
    // sendParamState uses for its first message. Other changes need just the values. Updates
    // without a change are ignored.
    void onUpdate(CUpdateData* data) noexcept override
    {
        auto* update = static_cast<CAudioParamUpdateData*>(data);
        if (!update || !update->change)
            return;
        if (update->change->isSpecial())
            owner->sendParamInfo(listenId, param->info(), update->change);
        else
            owner->sendParamUpdate(listenId, *update->change);
    }

    CAudioParam* param;
};

// Hears the preset-list changes of one registry for one listen id.
class CParamInterfaceBase::CRegistryListener final : public CListenerBase
{
public:
    CRegistryListener(CParamInterfaceBase* owner, CParamInterfaceRegistry* registry,
                      int32_t listenId) noexcept
        : CListenerBase(owner, listenId), registry(registry)
    {
    }
    // Only the user preset list is sent again. The factory list goes out once, when the client
    // starts to listen. A listener may hold a null registry, since onListenRegistry keeps one even
    // when the name was not found.
    void onUpdate(CUpdateData*) noexcept override
    {
        if (registry)
            owner->sendRegistryUpdate(listenId, *registry, false);
    }

    CParamInterfaceRegistry* registry;
};

// Undo and redo through the collector: each change goes to the parameter of its name, and the records of
// one step reach the audio thread as one list.
class CParamInterfaceBase::CUndoTarget final : public CAudioParamUndoTarget
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    explicit CUndoTarget(CAudioParamCollector* collector) noexcept : m_collector(collector) {}
    // A change whose parameter is no longer found by name is skipped, and the rest of the step can
    // still be applied. The context carries the caller's list and sets no undo step, unlike
    // applyClientChange, which records into a step.
    void applyUndoChange(const CString& fullName, const CAudioParamChange& change,
                         CAudioParamChangeList& list) noexcept override
    {
        CAudioParam* param = m_collector->acquireParam(fullName);
        if (!param)
            return;
        CAudioParamLock guard(param, nullptr);
        CAudioParamApplyContext context;
        context.changeList = &list;
        param->applyChange(change, &guard, &context);
    }
    void queueUndoChanges(CAudioParamChangeList& list) noexcept override
    {
        m_collector->queueChangeList(list);
    }

private:
    CAudioParamCollector* m_collector;
};

// Registers the base class's events first, then ties each message id to its handler. A handler
// takes no arguments: it reads the message body itself through reader(), so a new message needs
// both an entry here and a matching read in its handler.
void CParamInterfaceBase::initClassInfo(CClassInfo* info) noexcept
{
    CAudioParamUndo::initClassInfo(info);
    using B = CParamInterfaceBase;
    info->addEvent(msg::kCreateUndoData, &eventThunk<B, &B::onCreateUndoData>);
    info->addEvent(msg::kRemoveUndoData, &eventThunk<B, &B::onRemoveUndoData>);
    info->addEvent(msg::kSubmitUndoData, &eventThunk<B, &B::onSubmitUndoData>);
    info->addEvent(msg::kRequestUndoHistory, &eventThunk<B, &B::onRequestUndoHistory>);
    info->addEvent(msg::kSetUndoHistoryPos, &eventThunk<B, &B::onSetUndoHistoryPos>);
    info->addEvent(msg::kListenParam, &eventThunk<B, &B::onListenParam>);
    info->addEvent(msg::kUnlistenParam, &eventThunk<B, &B::onUnlistenParam>);
    info->addEvent(msg::kChangeParam, &eventThunk<B, &B::onChangeParam>);
    info->addEvent(msg::kResetParam, &eventThunk<B, &B::onResetParam>);
    info->addEvent(msg::kListenRegistry, &eventThunk<B, &B::onListenRegistry>);
    info->addEvent(msg::kUnlistenRegistry, &eventThunk<B, &B::onUnlistenRegistry>);
    info->addEvent(msg::kSetCurrentProgram, &eventThunk<B, &B::onSetCurrentProgram>);
    info->addEvent(msg::kRenamePreset, &eventThunk<B, &B::onRenamePreset>);
    info->addEvent(msg::kActivateFactoryPreset, &eventThunk<B, &B::onActivateFactoryPreset>);
    info->addEvent(msg::kActivatePreset, &eventThunk<B, &B::onActivatePreset>);
    info->addEvent(msg::kRequestPreset, &eventThunk<B, &B::onRequestPreset>);
    info->addEvent(msg::kRequestBank, &eventThunk<B, &B::onRequestBank>);
    info->addEvent(msg::kSetDefaultPreset, &eventThunk<B, &B::onSetDefaultPreset>);
    info->addEvent(msg::kActivateDefaultPreset, &eventThunk<B, &B::onActivateDefaultPreset>);
    info->addEvent(msg::kExchangeShadowPreset, &eventThunk<B, &B::onExchangeShadowPreset>);
    info->addEvent(msg::kUpdateShadowPreset, &eventThunk<B, &B::onUpdateShadowPreset>);
}

CParamInterfaceBase::CParamInterfaceBase() noexcept = default;

// Listeners are detached before any of them is deleted, and the maps are emptied under the undo
// lock. The undo target is unset before its deletion, so the base class does not keep a pointer to
// a freed object.
CParamInterfaceBase::~CParamInterfaceBase()
{
    detachAll();
    {
        std::lock_guard<std::recursive_mutex> lock(undoLock());
        for (auto& node : m_paramListeners)
            delete node.value;
        m_paramListeners.clear();
        for (auto& node : m_registryListeners)
            delete node.value;
        m_registryListeners.clear();
        for (auto& node : m_pending)
            delete node.value;
        m_pending.clear();
    }
    setUndoTarget(nullptr);
    delete m_undoTarget;
}

// The order matters: the undo target stores the collector pointer, so the collector must be found
// first, and the connector learns of this object last, once the links are in place. An error
// leaves the later steps undone. An undo target that already exists is kept.
CErrorRecord* CParamInterfaceBase::init() noexcept
{
    if (CErrorRecord* err = CAudioParamUndo::init())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_connector, "base-connector", true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_collector, "param-collector", true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_undoTarget)
        m_undoTarget = new CUndoTarget(m_collector);
    setUndoTarget(m_undoTarget);
    m_connector->setBaseObject(this);
    return nullptr;
}

// Clears the notifiers but leaves the listeners in their maps, so their ids still resolve until
// they are unlistened or the object is destroyed. Both dropLinks and the destructor call it.
void CParamInterfaceBase::detachAll() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    for (auto& node : m_paramListeners)
        node.value->setNotifier(nullptr, 0);
    for (auto& node : m_registryListeners)
        node.value->setNotifier(nullptr, 0);
}

void CParamInterfaceBase::dropLinks() noexcept
{
    detachAll();
    // The connector is cleared only if it still points here, so that another object which has
    // taken this place in the meantime is not disconnected.
    if (m_connector && m_connector->baseObject() == this)
        m_connector->setBaseObject(nullptr);
    CAudioParamUndo::dropLinks();
}

void CParamInterfaceBase::onMessageStart() noexcept
{
    if (m_collector)
        m_collector->replayAudioChanges();
}

void CParamInterfaceBase::beginParamEdit(CAudioParam*, int32_t, int32_t) noexcept
{
}
void CParamInterfaceBase::endParamEdit(CAudioParam*, int32_t, int32_t) noexcept
{
}

void CParamInterfaceBase::onUndoHistoryChanged() noexcept
{
    sendUndoHistory(kAllClients);
}

// --- senders

void CParamInterfaceBase::sendPacket(int32_t client, CParamInterfaceMessageWriter& w) noexcept
{
    CParamInterfacePacket packet;
    if (m_connector && w.detach(packet))
        m_connector->sendToClient(client, packet);
}

// Unlike sendPacket, this reports the connector's result. It also returns true when there is no
// connector or the writer gives up no packet, so false means that the connector itself did not
// take the packet.
bool CParamInterfaceBase::trySendPacket(int32_t client, CParamInterfaceMessageWriter& w) noexcept
{
    CParamInterfacePacket packet;
    if (m_connector && w.detach(packet))
        return m_connector->trySendToClient(client, packet);
    return true;
}

void CParamInterfaceBase::sendUndoHistory(int32_t client) noexcept
{
    CUpdateUndoHistoryArgs args;
    getHistory(args.entries, args.position);
    CParamInterfaceMessageWriter w;
    args.write(w);
    sendPacket(client, w);
}

// The order written is the order the client must read: the head, the info if hasInfo is set, a
// flag, then the value set if that flag is set. Either pointer may be null. Both are null when a
// parameter has no info yet.
void CParamInterfaceBase::sendParamInfo(int32_t listenId, const CAudioParamInfo* info,
                                        const CAudioParamChange* change) noexcept
{
    CParamInterfaceMessageWriter w;
    CUpdateParamInfoHead head;
    head.listenId = listenId;
    head.hasInfo = info != nullptr;
    head.write(w);
    if (info)
        writeParamInfo(w, *info);
    w.writeFlag(change != nullptr);
    if (change)
        writeValueSet(w, *change);
    sendPacket(clientOfInterfaceId(listenId), w);
}

void CParamInterfaceBase::sendParamUpdate(int32_t listenId, const CAudioParamChange& change) noexcept
{
    CParamInterfaceMessageWriter w;
    CUpdateParamHead head;
    head.listenId = listenId;
    head.write(w);
    writeValueSet(w, change);
    sendPacket(clientOfInterfaceId(listenId), w);
}

// For a registry that is not the master, a factory update is dropped, while a user update is still
// sent with no names and current set to -1, so the client shows an empty list instead of an old
// one.
void CParamInterfaceBase::sendRegistryUpdate(int32_t listenId, CParamInterfaceRegistry& registry,
                                             bool isFactory) noexcept
{
    const bool master = registry.isMaster();
    if (isFactory && !master)
        return;
    CUpdateRegistryArgs args;
    args.registryId = listenId;
    args.factory = isFactory;
    args.id = registry.registryId();
    registry.getPresetNames(isFactory, args.names, args.current);
    if (!master)
    {
        args.names.clear();
        args.current = -1;
    }
    CParamInterfaceMessageWriter w;
    args.write(w);
    sendPacket(clientOfInterfaceId(listenId), w);
}

// --- lookups

CErrorRecord* CParamInterfaceBase::getRegistry(int32_t listenId, CParamInterfaceRegistry*& out) noexcept
{
    out = nullptr;
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    CRegistryListener** listener = m_registryListeners.findValue(listenId);
    if (!listener)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object "
                         "'%1' found.",
                         CString::fromInt(listenId));
    if (!(*listener)->registry)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' "
            "is NULL.",
            CString::fromInt(listenId));
    out = (*listener)->registry;
    return nullptr;
}

// A registry list set in m_registries is used alone: when it lacks the name, the collector is not
// asked. Otherwise the collector's listener supplies its interface registry. Null means that
// nothing was found.
CParamInterfaceRegistry* CParamInterfaceBase::lookupRegistry(const CString& fullName) noexcept
{
    if (m_registries)
        return m_registries->findRegistry(fullName);
    CAudioParamRegistryListener* registry = m_collector ? m_collector->findRegistry(fullName) : nullptr;
    return registry ? registry->interfaceRegistry() : nullptr;
}

// Takes no lock itself, so the caller must hold the undo lock for the lookup and for as long as it
// uses the step. An unknown id gives null, and the edit is then applied without being recorded in
// a step.
CAudioParamUndoStep* CParamInterfaceBase::pendingStep(int32_t undoId) noexcept
{
    CAudioParamUndoStep** step = m_pending.findValue(undoId);
    return step ? *step : nullptr;
}

// Unpacks the keys made by touchElements and ends each edit begun there. Key 1283, for example, is
// group 1283 & 0xFF = 3 and element 1283 >> 8 = 5. Call it once per step, before the step is
// deleted or handed on, or the begin and end calls no longer pair up.
void CParamInterfaceBase::endEditsOf(CAudioParamUndoStep& step) noexcept
{
    for (auto& entry : step.changes)
        for (auto& touched : entry.value.touched)
            endParamEdit(touched.value, touched.key & 0xFF, touched.key >> 8);
}

int32_t CParamInterfaceBase::pendingUndoCount() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    return m_pending.count();
}

int32_t CParamInterfaceBase::paramListenCount() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    return m_paramListeners.count();
}

int32_t CParamInterfaceBase::registryListenCount() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    return m_registryListeners.count();
}

// --- the steps every request shares

namespace
{
// A body that cannot fail returns nothing; one that can returns its record, which passes up as it is.
template<class Body, class... A>
[[nodiscard]] CErrorRecord* runBody(Body& body, A&... a) noexcept
{
    // Lets handlers pass either a void body or one returning an error record, so a body that
    // cannot fail needs no return of nullptr.
    if constexpr (std::is_void_v<std::invoke_result_t<Body&, A&...>>)
    {
        body(a...);
        return nullptr;
    }
    else
        return body(a...);
}

} // namespace

// Reads the whole argument struct before the body runs, so a malformed message returns an error
// and changes nothing. Heads are read in the same way, and their bodies go on reading the rest of
// the message from reader().
template<class Args, class Body>
CErrorRecord* CParamInterfaceBase::withArgs(Body&& body) noexcept
{
    Args args;
    if (CErrorRecord* err = args.read(reader()))
        return wrapError(err, ZEK_HERE, getFullName());
    return runBody(body, args);
}

template<class Args, class Body>
CErrorRecord* CParamInterfaceBase::withArgsLocked(Body&& body) noexcept
{
    return withArgs<Args>(
        [&](Args& args)
        {
            // The lock is taken after the arguments were read, so reading a message does not hold
            // up others that need the undo lock. It stays held until the body returns.
            std::lock_guard<std::recursive_mutex> lock(undoLock());
            return runBody(body, args);
        });
}

// Holds the undo lock and then the parameter's lock around the body, so the body may call
// pendingStep and change the parameter in one piece. An unknown listen id, or a parameter without
// info, is passed over silently and the body does not run.
template<class Body>
void CParamInterfaceBase::withListenedParam(int32_t listenId, Body&& body) noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    CParamListener** listener = m_paramListeners.findValue(listenId);
    if (!listener)
        return;
    CAudioParam* param = (*listener)->param;
    CAudioParamLock guard(param, nullptr);
    if (const CAudioParamInfo* info = param->info())
        body(*param, *info, guard);
}

// Runs the body without the undo lock, because getRegistry releases it on return. Bodies may
// therefore call registry methods that take the registry's own lock. The argument struct needs a
// registryId field.
template<class Args, class Body>
CErrorRecord* CParamInterfaceBase::withRegistry(Body&& body) noexcept
{
    return withArgs<Args>(
        [&](Args& args) -> CErrorRecord*
        {
            CParamInterfaceRegistry* registry = nullptr;
            if (CErrorRecord* err = getRegistry(args.registryId, registry))
                return wrapError(err, ZEK_HERE, getFullName());
            return runBody(body, args, *registry);
        });
}

// Takes ownership of the listener, deleting it if it cannot be stored. A null listener and a
// failed insert end in the same error. An existing entry's value would be overwritten without
// being deleted, so callers check under the undo lock that the id is new.
template<class Listener>
CErrorRecord* CParamInterfaceBase::holdListener(CTreeMap<int32_t, Listener*>& listeners, Listener* listener,
                                                const char* noMemory) noexcept
{
    auto* node = listener ? listeners.findOrInsert(listener->listenId) : nullptr;
    if (!node)
    {
        delete listener;
        return makeError(nullptr, ZEK_HERE, getFullName(), noMemory);
    }
    node->value = listener;
    return nullptr;
}

template<class Listener>
CErrorRecord* CParamInterfaceBase::unlisten(CTreeMap<int32_t, Listener*>& listeners) noexcept
{
    return withArgsLocked<CParamInterfaceIdArgs>(
        [&](CParamInterfaceIdArgs& args)
        {
            // An id that is not listened to counts as success, so a repeated unlisten does no
            // harm. The entry leaves the map before its listener is deleted, so the map does not
            // hold a dangling pointer.
            if (auto* node = listeners.find(args.id))
            {
                Listener* listener = node->value;
                listeners.eraseNode(node);
                delete listener;
            }
        });
}

// For messages whose body starts with a bare registry id instead of an argument struct. It reads
// that one integer and resolves it through getRegistry. On any failure out is left null.
CErrorRecord* CParamInterfaceBase::readRegistry(CParamInterfaceRegistry*& out) noexcept
{
    out = nullptr;
    int32_t id = 0;
    if (CErrorRecord* err = reader().readInt(id))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = getRegistry(id, out))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CParamInterfaceBase::runRegistryAction(void (CParamInterfaceRegistry::*action)()) noexcept
{
    // A failure of these requests carries one location line more than the others' (this one).
    CParamInterfaceRegistry* registry = nullptr;
    if (CErrorRecord* err = readRegistry(registry))
        return wrapError(err, ZEK_HERE, getFullName());
    (registry->*action)();
    return nullptr;
}

// The acquire call writes the preset or bank into the message's own stream, directly behind the
// head, so the head must be written first. The registry and tag are echoed in the head, which lets
// the client match the answer to its request.
template<class Acquire>
void CParamInterfaceBase::sendRegistryData(int32_t registryId, int32_t tag, int32_t kind,
                                           Acquire&& acquire) noexcept
{
    CParamInterfaceMessageWriter w;
    CRegistryDataHead head;
    head.registryId = registryId;
    head.tag = tag;
    head.kind = kind;
    head.write(w);
    // A preset or bank cut short would only fail on the client: the error is logged here and nothing is sent.
    if (CErrorRecord* err = acquire(w.stream()))
    {
        CParamInterfaceMessageWriter::check(wrapError(err, ZEK_HERE, getFullName()));
        return;
    }
    sendPacket(clientOfInterfaceId(registryId), w);
}

// --- undo data

CErrorRecord* CParamInterfaceBase::onCreateUndoData() noexcept
{
    // Opens the pending step that later change and reset messages name by undoId. The new step is
    // built completely before it replaces anything, so running out of memory leaves an older step
    // with the same id untouched.
    return withArgsLocked<CCreateUndoDataArgs>(
        [this](CCreateUndoDataArgs& args) -> CErrorRecord*
        {
            auto* step = new CAudioParamUndoStep();
            // If the step could not be allocated, no map entry is made, so one test of node covers
            // both failures. Deleting a null step is harmless.
            auto* node = step ? m_pending.findOrInsert(args.undoId) : nullptr;
            if (!node)
            {
                delete step;
                return makeError(nullptr, ZEK_HERE, getFullName(),
                                 "@zekstr_CParamInterfaceBase_onCreateUndoData_NoMemory Out of memory.");
            }
            step->name = args.name;
            step->flag = args.undoFlag ? 1 : 0;
            step->position = args.position;
            if (node->value)
            {
                // The replaced step's host edits end here, or the host would keep them open for good.
                endEditsOf(*node->value);
                delete node->value;
            }
            node->value = step;
            return nullptr;
        });
}

// Drops the record of the edits and ends them for the host. Values already applied to the
// parameters are not put back here.
CErrorRecord* CParamInterfaceBase::onRemoveUndoData() noexcept
{
    return withArgsLocked<CParamInterfaceIdArgs>(
        [this](CParamInterfaceIdArgs& args)
        {
            auto* node = m_pending.find(args.id);
            if (!node)
                return;
            CAudioParamUndoStep* step = node->value;
            m_pending.eraseNode(node);
            if (step)
                endEditsOf(*step);
            delete step;
        });
}

CErrorRecord* CParamInterfaceBase::onSubmitUndoData() noexcept
{
    return withArgsLocked<CSubmitUndoDataArgs>(
        [this](CSubmitUndoDataArgs& args)
        {
            auto* node = m_pending.find(args.undoId);
            CAudioParamUndoStep* step = node ? node->value : nullptr;
            if (node)
                m_pending.eraseNode(node);
            if (!step)
                return;
            // The edits end before the step goes to the history, since the step belongs to addStep
            // afterwards and must not be used or deleted here.
            endEditsOf(*step);
            // An empty text keeps the name that was given when the step was created.
            if (!args.text.isEmpty())
                step->name = args.text;
            addStep(step);
        });
}

CErrorRecord* CParamInterfaceBase::onRequestUndoHistory() noexcept
{
    // The id in this message names the client to answer, so only that client gets the history,
    // whereas onUndoHistoryChanged sends it to all of them.
    return withArgs<CParamInterfaceIdArgs>([this](CParamInterfaceIdArgs& args) { sendUndoHistory(args.id); });
}

CErrorRecord* CParamInterfaceBase::onSetUndoHistoryPos() noexcept
{
    // The same argument struct is used as for the other id messages, but here the id is the
    // position in the history to move to.
    return withArgs<CParamInterfaceIdArgs>([this](CParamInterfaceIdArgs& args)
                                           { setHistoryPos(args.id, true); });
}

// --- parameters

CErrorRecord* CParamInterfaceBase::onListenParam() noexcept
{
    return withArgsLocked<CParamInterfaceListenArgs>(
        [this](CParamInterfaceListenArgs& args) -> CErrorRecord*
        {
            // A listen id already in use keeps its first parameter, and the state is not sent a
            // second time. A name the collector does not find is not an error either: no listener
            // is made and the client gets no answer.
            if (m_paramListeners.contains(args.listenId))
                return nullptr;
            CAudioParam* param = m_collector->acquireParam(args.fullName);
            if (!param)
                return nullptr;
            auto* listener = new CParamListener(this, param, args.listenId);
            if (CErrorRecord* err =
                    holdListener(m_paramListeners, listener,
                                 "@zekstr_CParamInterfaceBase_onListenParam_NoMemory Out of memory."))
                return err;
            sendParamState(*listener);
            return nullptr;
        });
}

void CParamInterfaceBase::sendParamState(CParamListener& listener) noexcept
{
    // Under the guard no other change of the parameter can come between the state sent here and the
    // notifications that follow.
    CAudioParam* param = listener.param;
    CAudioParamLock guard(param, nullptr);
    // The parameter's address serves as the key under the collector's notifier, so this listener
    // hears of one parameter only. It is set before the state is read, while the guard is held.
    listener.setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(param)));
    const CAudioParamInfo* info = param->info();
    if (!info)
    {
        sendParamInfo(listener.listenId, nullptr, nullptr);
        return;
    }
    const CAudioParamStorage& storage = param->values;
    CAudioParamChange change;
    // The first message carries the info and the default values, sent as a change of the special
    // group. The same change object is then reused for the real groups, with just its group, count
    // and values replaced.
    change.group = CAudioParamChange::kSpecialGroup;
    change.first = 0;
    change.toEnd = 1;
    change.source = this;
    change.layout = storage.layout();
    // The count is in elements, not values: 8 default values with an element size of 2 give 4. The
    // test for a positive size avoids a division by zero when no layout is set.
    change.count =
        change.layout.elementSize > 0 ? storage.defaultValueCount() / change.layout.elementSize : 0;
    change.values = storage.defaultValues();
    change.data = &storage.items();
    sendParamInfo(listener.listenId, info, &change);
    // A message goes out for every group, even an empty one, which is sent with count 0 and null
    // values. The client thus learns that the group holds nothing.
    for (int32_t g = 0; g < storage.groupCount(); ++g)
    {
        change.group = g;
        const bool held = storage.hasLayout() && storage.elementCount(g) > 0;
        change.count = held ? storage.elementCount(g) : 0;
        change.values = held ? storage.groupValues(g) : nullptr;
        sendParamUpdate(listener.listenId, change);
    }
}

CErrorRecord* CParamInterfaceBase::onUnlistenParam() noexcept
{
    return unlisten(m_paramListeners);
}

CErrorRecord* CParamInterfaceBase::onChangeParam() noexcept
{
    return withArgs<CChangeParamHead>(
        [this](CChangeParamHead& head) -> CErrorRecord*
        {
            CAudioParamValueHolder holder;
            CAudioParamChange change;
            // The value set is read and tested in full before any lock is taken, so a broken or
            // non-finite message does not reach the parameter or the undo step.
            if (CErrorRecord* err = readValueSet(reader(), holder, change, this))
                return wrapError(err, ZEK_HERE, getFullName());
            if (hasNonFiniteValue(change))
                return nullptr;
            withListenedParam(head.listenId,
                              [&](CAudioParam& param, const CAudioParamInfo& info, CAudioParamLock& guard)
                              {
                                  // A change whose layout differs from the parameter's current one
                                  // is ignored without an error. The comparison is made under the
                                  // parameter's lock, so the layout cannot change before the
                                  // values are applied.
                                  if (info.layout() == change.layout)
                                      applyClientChange(param, guard, change, pendingStep(head.undoId));
                              });
            return nullptr;
        });
}

void CParamInterfaceBase::applyClientChange(CAudioParam& param, CAudioParamLock& guard,
                                            const CAudioParamChange& change,
                                            CAudioParamUndoStep* step) noexcept
{
    // Comes first so that the host hears the edits begin before it sees new values. Expects the
    // undo lock, for the step, and the parameter's lock to be held by the caller.
    touchElements(param, step, change.group, change.first, change.count);
    // A user's edit makes the presets shown for this parameter's registries read "User", in the same step.
    param.setPresetNamesToUser(&guard, change.group, step);
    CAudioParamApplyContext context;
    context.undoStep = step;
    param.applyChange(change, &guard, &context);
}

void CParamInterfaceBase::touchElements(CAudioParam& param, CAudioParamUndoStep* step, int32_t group,
                                        int32_t first, int32_t count) noexcept
{
    // Only groups that a touched key can hold are edits the host hears of.
    if (!step || group < 0 || group > kMaxTouchedGroup)
        return;
    CAudioParamUndoChange* entry = step->findOrAddChange(param.fullName());
    for (int32_t i = 0; entry && i < count; ++i)
    {
        // The sum is made in 64 bits, since first plus i could pass the end of int32_t. Elements
        // beyond the key range end the loop: the host does not hear of them, but their values are
        // still applied.
        const int64_t element = int64_t(first) + i;
        if (element > kMaxTouchedElement)
            break;
        const int32_t key = int32_t(element << 8) | group;
        // An edit begins just once per element and step. If ten messages of one drag change group
        // 3, element 5 under the same undoId, the first inserts key 1283 and calls beginParamEdit,
        // and the other nine find the key already there.
        bool inserted = false;
        auto* node = entry->touched.findOrInsert(key, &inserted);
        if (node && inserted)
        {
            node->value = &param;
            beginParamEdit(&param, group, int32_t(element));
        }
    }
}

void CParamInterfaceBase::touchReset(CAudioParam& param, CAudioParamUndoStep* step, int32_t group,
                                     int32_t element) noexcept
{
    // A reset is a change the user made like any other: the host hears its elements' edits begin before
    // the values and end with the step. Group or element -1 covers every one the parameter holds.
    const CAudioParamStorage& storage = param.values;
    if (!step || !storage.hasLayout())
        return;
    // Turns the group into a half-open range. With 3 groups, -1 gives 0 to 3 and 2 gives 2 to 3,
    // while group 5 gives a range the loop never enters, because of its second test.
    const int32_t firstGroup = group == -1 ? 0 : group;
    const int32_t endGroup = group == -1 ? storage.groupCount() : group + 1;
    for (int32_t g = firstGroup; g < endGroup && g < storage.groupCount(); ++g)
    {
        const int32_t n = storage.elementCount(g);
        if (element == -1)
            touchElements(param, step, g, 0, n);
        else if (element < n)
            touchElements(param, step, g, element, 1);
    }
}

CErrorRecord* CParamInterfaceBase::onResetParam() noexcept
{
    return withArgs<CResetParamArgs>(
        [this](CResetParamArgs& args)
        {
            // -1 stands for all groups or all elements. Anything lower has no meaning and is
            // dropped without an error.
            if (args.group < -1 || args.element < -1)
                return;
            withListenedParam(args.listenId,
                              [&](CAudioParam& param, const CAudioParamInfo&, CAudioParamLock& guard)
                              {
                                  CAudioParamApplyContext context;
                                  context.undoStep = pendingStep(args.undoId);
                                  // Must run before resetToDefault, under the same guard, so that
                                  // the edits are open and the element counts used are those from
                                  // before the reset.
                                  touchReset(param, context.undoStep, args.group, args.element);
                                  param.resetToDefault(args.group, args.element, &guard, &context,
                                                       args.resetFlag);
                              });
        });
}

// --- registries

CErrorRecord* CParamInterfaceBase::onListenRegistry() noexcept
{
    // The preset names are sent once the undo lock is let go: they are read under the registry's lock, which
    // is taken after the undo lock nowhere (a preset's activation holds it while it tells its listeners).
    CParamInterfaceRegistry* listened = nullptr;
    int32_t listenId = 0;
    CErrorRecord* failure = withArgsLocked<CParamInterfaceListenArgs>(
        [&](CParamInterfaceListenArgs& args) -> CErrorRecord*
        {
            if (m_registryListeners.contains(args.listenId))
                return nullptr;
            CParamInterfaceRegistry* registry = lookupRegistry(args.fullName);
            // The listener is kept even when no registry was found. The id is then known, so later
            // requests get the error for a null registry and the client can still unlisten.
            auto* listener = new CRegistryListener(this, registry, args.listenId);
            if (CErrorRecord* err =
                    holdListener(m_registryListeners, listener,
                                 "@zekstr_CParamInterfaceBase_onListenRegistry_NoMemory Out of memory."))
                return err;
            if (!registry)
                return nullptr;
            listener->setNotifier(registry->registryNotifier(), 0);
            listened = registry;
            listenId = args.listenId;
            return nullptr;
        });
    // A repeated listen or an unknown registry leaves listened null, and nothing is sent.
    // Otherwise the user list goes first and the factory list second, though sendRegistryUpdate
    // drops the second for a registry that is not the master.
    if (!failure && listened)
    {
        sendRegistryUpdate(listenId, *listened, false);
        sendRegistryUpdate(listenId, *listened, true);
    }
    return failure;
}

CErrorRecord* CParamInterfaceBase::onUnlistenRegistry() noexcept
{
    return unlisten(m_registryListeners);
}

CErrorRecord* CParamInterfaceBase::onSetCurrentProgram() noexcept
{
    return withRegistry<CParamInterfaceIndexArgs>(
        [this](CParamInterfaceIndexArgs& args, CParamInterfaceRegistry& registry)
        { registry.setCurrentProgram(args.index, this); });
}

CErrorRecord* CParamInterfaceBase::onRenamePreset() noexcept
{
    return withRegistry<CRenamePresetArgs>([this](CRenamePresetArgs& args, CParamInterfaceRegistry& registry)
                                           { registry.renamePreset(args.index, args.newName, this); });
}

CErrorRecord* CParamInterfaceBase::onActivateFactoryPreset() noexcept
{
    return withRegistry<CParamInterfaceIndexArgs>(
        [](CParamInterfaceIndexArgs& args, CParamInterfaceRegistry& registry)
        { registry.activateFactoryPreset(args.index); });
}

CErrorRecord* CParamInterfaceBase::onActivatePreset() noexcept
{
    return withRegistry<CActivatePresetHead>(
        [this](CActivatePresetHead& head, CParamInterfaceRegistry& registry) -> CErrorRecord*
        {
            // The preset's data follows the head in the same message, so the registry goes on
            // reading where the head ended. Nothing else may read from reader() in between.
            if (CErrorRecord* err = registry.activatePreset(reader(), false, head.group))
                return wrapError(err, ZEK_HERE, getFullName());
            return nullptr;
        });
}

CErrorRecord* CParamInterfaceBase::onRequestPreset() noexcept
{
    return withRegistry<CRequestPresetArgs>(
        [this](CRequestPresetArgs& args, CParamInterfaceRegistry& registry)
        {
            // A failure to produce the preset is logged inside sendRegistryData and does not fail
            // this request, so the client simply gets no answer. onRequestBank behaves in the same
            // way.
            sendRegistryData(args.registryId, args.tag, kRegistryDataPreset,
                             [&](COutputStream& out)
                             { return registry.acquirePreset(args.factory, args.index, args.group, out); });
        });
}

CErrorRecord* CParamInterfaceBase::onRequestBank() noexcept
{
    return withRegistry<CRequestBankArgs>(
        [this](CRequestBankArgs& args, CParamInterfaceRegistry& registry)
        {
            sendRegistryData(args.registryId, args.tag, kRegistryDataBank,
                             [&](COutputStream& out) { return registry.acquireBank(args.factory, out); });
        });
}

CErrorRecord* CParamInterfaceBase::onSetDefaultPreset() noexcept
{
    // The head gives just the registry. The preset itself is the rest of the message, which the
    // registry takes from the reader.
    return withRegistry<CSetDefaultPresetHead>(
        [this](CSetDefaultPresetHead&, CParamInterfaceRegistry& registry)
        { registry.setDefaultPreset(reader()); });
}

CErrorRecord* CParamInterfaceBase::onActivateDefaultPreset() noexcept
{
    return runRegistryAction(&CParamInterfaceRegistry::activateDefaultPreset);
}

CErrorRecord* CParamInterfaceBase::onExchangeShadowPreset() noexcept
{
    return runRegistryAction(&CParamInterfaceRegistry::exchangeShadowPreset);
}

CErrorRecord* CParamInterfaceBase::onUpdateShadowPreset() noexcept
{
    return runRegistryAction(&CParamInterfaceRegistry::updateShadowPreset);
}

} // namespace zek
