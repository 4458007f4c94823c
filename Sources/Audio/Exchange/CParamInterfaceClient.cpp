/*
 * Turns calls from the user interface into request packets and incoming messages into listener
 * calls and a local undo history. On the way out, a method fills an argument struct, writes it to
 * a message writer, and send or sendFor detaches the packet and gives it to the connector. On the
 * way in, a parameter or registry handler reads an id from reader(), finds the listener in a tree
 * map and passes on the decoded data. The id counters tie both directions together, so init must
 * number them before a listening or undo step is opened.
 */
#include "CParamInterfaceClient.h"

#include "CAudioParamChange.h"
#include "CAudioParamStorage.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CParamInterfaceArgs.h"
#include "CParamInterfaceClientConnector.h"
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfaceMessages.h"

namespace zek
{

// The default bodies of the registry listener ignore what arrives, so a listener overrides just
// the notifications it needs.
void CParamInterfaceRegistryListener::onRegistryUpdate(bool, const CString&, const CStringList&,
                                                       int32_t) noexcept
{
}

CErrorRecord* CParamInterfaceRegistryListener::onPresetReceived(int32_t, CAudioPreset&) noexcept
{
    // Null means success: onRegistryData then reports an ignored preset as handled rather than
    // failed.
    return nullptr;
}

CErrorRecord* CParamInterfaceRegistryListener::onBankReceived(int32_t, CAudioPresetBank&) noexcept
{
    return nullptr;
}

void CParamInterfaceClient::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CParamInterfaceClient;
    // The handlers take no parameters. They pull their arguments from reader() in a fixed order,
    // so the order of reads in a handler is part of the message format and must change together
    // with the sender.
    info->addEvent(msg::kUpdateUndoHistory, &eventThunk<C, &C::onUpdateUndoHistory>);
    info->addEvent(msg::kUpdateParamInfo, &eventThunk<C, &C::onUpdateParamInfo>);
    info->addEvent(msg::kUpdateParam, &eventThunk<C, &C::onUpdateParam>);
    info->addEvent(msg::kUpdateRegistry, &eventThunk<C, &C::onUpdateRegistry>);
    info->addEvent(msg::kRegistryData, &eventThunk<C, &C::onRegistryData>);
}

CParamInterfaceClient::~CParamInterfaceClient()
{
    // Clears the registration only while it still names this client. dropLinks may have cleared it
    // already, and setClientObject overwrites without asking, so another client may be registered
    // by now and must stay.
    if (m_connector && m_connector->clientObject() == this)
        m_connector->clearClientObject();
}

CErrorRecord* CParamInterfaceClient::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectByAttr(m_connector, "client-connector", true))
        return wrapError(err, ZEK_HERE, getFullName());
    // Registration comes before the check because the same call stores the client and returns the
    // number. A connector that has been assigned none returns its initial -1, and the failure path
    // has to take the stored pointer out again.
    const int32_t number = m_connector->setClientObject(this);
    if (number < 0 || number > kMaxClientNumber)
    {
        m_connector->clearClientObject();
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CParamInterfaceClient_init_NoClientNumber The connector '%1' has no client "
                         "number for this client.",
                         m_connector->getFullName());
    }
    m_clientNumber = number;
    // The client number forms the upper part of each id, which keeps the ids of different clients
    // apart. With client number 2 the ids run from 131073 (2 << 16, plus 1) to 196607; with client
    // number 0 they start at 1, so 0 stays free to mean that no id was given.
    m_undoIds.reset(number);
    m_paramIds.reset(number);
    m_registryIds.reset(number);
    // Comes last because the request carries m_clientNumber.
    requestUndoHistory();
    return nullptr;
}

// Says goodbye to the audio side while the connector is still linked. The sends must come before
// clearClientObject and the base class's dropLinks, as they go through m_connector.
void CParamInterfaceClient::dropLinks() noexcept
{
    if (m_connector)
    {
        // Steps still being built would keep their host edits open on the audio side.
        while (m_undoIds.heldCount() > 0)
        {
            // Releasing the id is what ends the loop: each turn takes the first held id and lowers
            // heldCount by one.
            const int32_t id = m_undoIds.firstHeld();
            sendId(msg::kRemoveUndoData, id);
            m_undoIds.release(id);
        }
        // The map key is the listen id itself, so the messages need nothing from the entry.
        for (auto& node : m_paramListeners)
            sendId(msg::kUnlistenParam, node.key);
        for (auto& node : m_registryListeners)
            sendId(msg::kUnlistenRegistry, node.key);
        if (m_connector->clientObject() == this)
            m_connector->clearClientObject();
    }
    CObject::dropLinks();
}

// --- requests

bool CParamInterfaceClient::baseDataMark(CParamInterfaceDataMark& mark) noexcept
{
    return m_connector && m_connector->baseDataMark(mark);
}

// Returns false without reaching the connector when there is none or when the writer yields no
// packet; otherwise the result is that of sendToBase. The plain request methods discard it, while
// activatePreset uses sendFor to learn the reason.
bool CParamInterfaceClient::send(CParamInterfaceMessageWriter& w) noexcept
{
    CParamInterfacePacket packet;
    if (!m_connector || !w.detach(packet))
        return false;
    return m_connector->sendToBase(packet);
}

// Both failure kinds come back as a record that the caller must free or pass on: one made here
// when no packet could be handed over, or the connector's own. Null means the request ran.
CErrorRecord* CParamInterfaceClient::sendFor(CParamInterfaceMessageWriter& w) noexcept
{
    CParamInterfacePacket packet;
    if (!m_connector || !w.detach(packet))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CParamInterfaceClient_sendFor_NotSent The request could not be sent.");
    return m_connector->sendToBaseFor(packet);
}

// Shared path for requests whose single argument is an integer. Depending on the message this is a
// listen id, an undo id, a registry id, a history position or the client number.
void CParamInterfaceClient::sendId(const char* name, int32_t id) noexcept
{
    CParamInterfaceIdArgs args;
    args.id = id;
    CParamInterfaceMessageWriter w;
    args.write(w, name);
    send(w);
}

void CParamInterfaceClient::requestUndoHistory() noexcept
{
    sendId(msg::kRequestUndoHistory, m_clientNumber);
}

// Leaves m_historyPosition alone. The local copy follows when onUpdateUndoHistory reads the
// position from the audio side, so historyPosition() may still give the old value right after this
// call.
void CParamInterfaceClient::setUndoHistoryPos(int32_t position) noexcept
{
    sendId(msg::kSetUndoHistoryPos, position);
}

int32_t CParamInterfaceClient::createUndoData(const CString& stepName, bool undoFlag,
                                              int32_t position) noexcept
{
    CCreateUndoDataArgs args;
    // The id is chosen on this side, so the caller can use it in changeParam at once without
    // waiting for an answer. When none is free the method returns before anything is written.
    args.undoId = m_undoIds.acquire();
    if (args.undoId == 0)
        return 0;
    args.name = stepName;
    args.undoFlag = undoFlag;
    args.position = position;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
    return args.undoId;
}

void CParamInterfaceClient::removeUndoData(int32_t undoId) noexcept
{
    // The message goes out before the release, so the counter cannot give the id to a new step
    // ahead of the removal of the old one.
    sendId(msg::kRemoveUndoData, undoId);
    m_undoIds.release(undoId);
}

void CParamInterfaceClient::submitUndoData(int32_t undoId, const CString& entryText) noexcept
{
    CSubmitUndoDataArgs args;
    args.undoId = undoId;
    args.text = entryText;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
    // Submitting ends the client's hold on the id just as removal does. The caller must not use it
    // afterwards, since the counter may hand it out again.
    m_undoIds.release(undoId);
}

int32_t CParamInterfaceClient::listenParam(const CString& fullName,
                                           CParamInterfaceParamListener* listener) noexcept
{
    const int32_t id = m_paramIds.acquire();
    if (id == 0)
        return 0;
    // The entry is in the map before the request is sent, so a notification for this id finds its
    // listener.
    auto* node = m_paramListeners.findOrInsert(id);
    if (!node)
    {
        // Without an entry nobody could ever unlisten this id, so it goes back to the counter
        // here.
        m_paramIds.release(id);
        return 0;
    }
    node->value.name = fullName;
    node->value.listener = listener;
    CParamInterfaceListenArgs args;
    args.fullName = node->value.name;
    args.listenId = id;
    CParamInterfaceMessageWriter w;
    args.write(w, msg::kListenParam);
    send(w);
    return id;
}

// An id that is unknown or already unlistened is ignored, so a second call sends nothing and
// releases nothing. Once the entry is erased, an update still queued for the id finds no listener
// and is dropped by the handler.
void CParamInterfaceClient::unlistenParam(int32_t listenId) noexcept
{
    auto* node = m_paramListeners.find(listenId);
    if (!node)
        return;
    sendId(msg::kUnlistenParam, listenId);
    m_paramListeners.eraseNode(node);
    m_paramIds.release(listenId);
}

void CParamInterfaceClient::changeParam(int32_t listenId, const CAudioParamChange& change,
                                        int32_t undoId) noexcept
{
    CChangeParamHead head;
    head.listenId = listenId;
    head.undoId = undoId;
    CParamInterfaceMessageWriter w;
    // The head goes first and the values follow in the same message. The listen id is not looked
    // up in m_paramListeners, so the caller must pass one that it still holds.
    head.write(w);
    writeValueSet(w, change);
    send(w);
}

void CParamInterfaceClient::resetParam(int32_t listenId, int32_t group, int32_t element, int32_t undoId,
                                       bool flag) noexcept
{
    CResetParamArgs args;
    args.listenId = listenId;
    args.group = group;
    args.element = element;
    args.undoId = undoId;
    args.resetFlag = flag;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
}

// Works like listenParam, but hands the id out through a reference. A listener that passes its own
// member as id can therefore already use it inside onListenRegistry, which a return value would
// not allow.
void CParamInterfaceClient::listenRegistry(const CString& fullName, CParamInterfaceRegistryListener* listener,
                                           int32_t& id) noexcept
{
    id = m_registryIds.acquire();
    if (id == 0)
        return;
    auto* node = m_registryListeners.findOrInsert(id);
    if (!node)
    {
        m_registryIds.release(id);
        // Tells the caller that the listening failed; onListenRegistry is not called in this case.
        id = 0;
        return;
    }
    node->value.name = fullName;
    node->value.listener = listener;
    CParamInterfaceListenArgs args;
    args.fullName = fullName;
    args.listenId = id;
    CParamInterfaceMessageWriter w;
    args.write(w, msg::kListenRegistry);
    send(w);
    // A null listener is accepted: the entry exists and the request is sent, but the handlers skip
    // its notifications.
    if (listener)
        listener->onListenRegistry();
}

void CParamInterfaceClient::unlistenRegistry(int32_t listenId) noexcept
{
    auto* node = m_registryListeners.find(listenId);
    if (!node)
        return;
    // Sends, erases and releases in the same order as unlistenParam, so the id becomes free only
    // after the audio side has been told.
    sendId(msg::kUnlistenRegistry, listenId);
    m_registryListeners.eraseNode(node);
    m_registryIds.release(listenId);
}

void CParamInterfaceClient::setCurrentProgram(int32_t registryId, int32_t index) noexcept
{
    CParamInterfaceIndexArgs args;
    args.registryId = registryId;
    args.index = index;
    CParamInterfaceMessageWriter w;
    args.write(w, msg::kSetCurrentProgram);
    send(w);
}

void CParamInterfaceClient::renamePreset(int32_t registryId, int32_t index, const CString& newName) noexcept
{
    CRenamePresetArgs args;
    args.registryId = registryId;
    args.index = index;
    args.newName = newName;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
}

void CParamInterfaceClient::activateFactoryPreset(int32_t registryId, int32_t index) noexcept
{
    CParamInterfaceIndexArgs args;
    args.registryId = registryId;
    args.index = index;
    CParamInterfaceMessageWriter w;
    args.write(w, msg::kActivateFactoryPreset);
    send(w);
}

bool CParamInterfaceClient::activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group,
                                           CErrorRecord** reason) noexcept
{
    CActivatePresetHead head;
    head.registryId = registryId;
    head.group = group;
    CParamInterfaceMessageWriter w;
    head.write(w);
    writePreset(w, preset);
    // Uses sendFor because the caller needs to know whether the preset was taken.
    CErrorRecord* err = sendFor(w);
    const bool sent = err == nullptr;
    // The record has one owner. With reason given it passes to the caller, and *reason becomes
    // null on success; without it the record is freed here.
    if (reason)
        *reason = err;
    else
        freeError(err);
    return sent;
}

// Returns without the preset. The answer arrives in a later delivery through onRegistryData, which
// gives the listener a tag along with the preset.
void CParamInterfaceClient::requestPreset(int32_t registryId, int32_t tag, bool factory, int32_t index,
                                          int32_t group) noexcept
{
    CRequestPresetArgs args;
    args.registryId = registryId;
    args.tag = tag;
    args.factory = factory;
    args.index = index;
    args.group = group;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
}

void CParamInterfaceClient::requestBank(int32_t registryId, int32_t tag, bool factory) noexcept
{
    CRequestBankArgs args;
    args.registryId = registryId;
    args.tag = tag;
    args.factory = factory;
    CParamInterfaceMessageWriter w;
    args.write(w);
    send(w);
}

void CParamInterfaceClient::setDefaultPreset(int32_t registryId, const CAudioPreset& preset) noexcept
{
    CSetDefaultPresetHead head;
    head.registryId = registryId;
    CParamInterfaceMessageWriter w;
    // The registry id must precede the preset, since both share one message and are told apart by
    // position alone.
    head.write(w);
    writePreset(w, preset);
    send(w);
}

void CParamInterfaceClient::activateDefaultPreset(int32_t registryId) noexcept
{
    sendId(msg::kActivateDefaultPreset, registryId);
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t registryId) noexcept
{
    sendId(msg::kExchangeShadowPreset, registryId);
}

void CParamInterfaceClient::updateShadowPreset(int32_t registryId) noexcept
{
    sendId(msg::kUpdateShadowPreset, registryId);
}

// --- notifications

CErrorRecord* CParamInterfaceClient::onUpdateUndoHistory() noexcept
{
    // Read straight into the copy: a list cut short leaves what arrived, and no event is fired.
    m_history.clear();
    CParamInterfacePacketReader& r = reader();
    // The position comes before the entries in the message, so it is already replaced when a later
    // read fails.
    if (CErrorRecord* err = r.readInt(m_historyPosition))
        return wrapError(err, ZEK_HERE, getFullName());
    int32_t n = 0;
    if (CErrorRecord* err = r.readCount(n, 4))
        return wrapError(err, ZEK_HERE, getFullName());
    for (int32_t i = 0; i < n; ++i)
    {
        CString text;
        if (CErrorRecord* err = r.readText(text))
            return wrapError(err, ZEK_HERE, getFullName());
        m_history.add(text);
    }
    // Fired after the last entry is stored, so a display that reads historyEntries() in response
    // sees the whole list. An empty list (n = 0) fires it too, which lets displays clear
    // themselves.
    if (CErrorRecord* err = fireEventNoArgs("undo-history-changed"))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CParamInterfaceClient::onUpdateParamInfo() noexcept
{
    int32_t id = 0;
    if (CErrorRecord* err = reader().readInt(id))
        return wrapError(err, ZEK_HERE, getFullName());
    ParamEntry* entry = m_paramListeners.findValue(id);
    // No listener is not an error: the listening may have ended while the message was waiting. The
    // rest of the message is left unread.
    if (!entry || !entry->listener)
        return nullptr;
    // The listener reads from the same reader and must consume exactly its own part. One value too
    // many or too few would make the flag below come from the wrong place.
    if (CErrorRecord* err = entry->listener->onParamInfo(reader()))
        return wrapError(err, ZEK_HERE, getFullName());
    bool hasValues = false;
    if (CErrorRecord* err = reader().readFlag(hasValues))
        return wrapError(err, ZEK_HERE, getFullName());
    if (!hasValues)
        return nullptr;
    // Both locals must live until onParamChange returns. A listener that needs the values later
    // has to copy them.
    CAudioParamValueHolder holder;
    CAudioParamChange change;
    if (CErrorRecord* err = readValueSet(reader(), holder, change, this))
        return wrapError(err, ZEK_HERE, getFullName());
    entry->listener->onParamChange(change);
    return nullptr;
}

CErrorRecord* CParamInterfaceClient::onUpdateParam() noexcept
{
    int32_t id = 0;
    if (CErrorRecord* err = reader().readInt(id))
        return wrapError(err, ZEK_HERE, getFullName());
    ParamEntry* entry = m_paramListeners.findValue(id);
    if (!entry || !entry->listener)
        return nullptr;
    CAudioParamValueHolder holder;
    CAudioParamChange change;
    // The values follow the id directly here, without the information and the flag that
    // onUpdateParamInfo reads first.
    if (CErrorRecord* err = readValueSet(reader(), holder, change, this))
        return wrapError(err, ZEK_HERE, getFullName());
    entry->listener->onParamChange(change);
    return nullptr;
}

CErrorRecord* CParamInterfaceClient::onUpdateRegistry() noexcept
{
    CUpdateRegistryArgs args;
    // The id is read alone so that a message without a listener is dropped before its names are
    // decoded.
    if (CErrorRecord* err = reader().readInt(args.registryId))
        return wrapError(err, ZEK_HERE, getFullName());
    RegistryEntry* entry = m_registryListeners.findValue(args.registryId);
    if (!entry || !entry->listener)
        return nullptr;
    CParamInterfacePacketReader& r = reader();
    if (CErrorRecord* err = r.readFlag(args.factory))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = r.readText(args.id))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = r.readInt(args.current))
        return wrapError(err, ZEK_HERE, getFullName());
    int32_t n = 0;
    if (CErrorRecord* err = r.readCount(n, 4))
        return wrapError(err, ZEK_HERE, getFullName());
    for (int32_t i = 0; i < n; ++i)
    {
        CString text;
        if (CErrorRecord* err = r.readText(text))
            return wrapError(err, ZEK_HERE, getFullName());
        args.names.add(text);
    }
    // The strings and the name list are locals of this handler, passed by reference and gone after
    // the call.
    entry->listener->onRegistryUpdate(args.factory, args.id, args.names, args.current);
    return nullptr;
}

CErrorRecord* CParamInterfaceClient::onRegistryData() noexcept
{
    CRegistryDataHead head;
    if (CErrorRecord* err = head.read(reader()))
        return wrapError(err, ZEK_HERE, getFullName());
    RegistryEntry* entry = m_registryListeners.findValue(head.registryId);
    if (!entry || !entry->listener)
        return nullptr;
    // A bank has its own branch; any other kind is loaded as a preset.
    if (head.kind == kRegistryDataBank)
    {
        CAudioPresetBank bank;
        if (CErrorRecord* err = bank.load(reader()))
            return wrapError(err, ZEK_HERE, getFullName());
        // The listener sees the bank only after a complete load. An error it returns becomes the
        // error of this handler.
        if (CErrorRecord* err = entry->listener->onBankReceived(head.tag, bank))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    CAudioPreset preset;
    if (CErrorRecord* err = preset.load(reader()))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = entry->listener->onPresetReceived(head.tag, preset))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
