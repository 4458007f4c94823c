/*
 * Answers a user interface's audio requests and sends it audio-side notifications. A request
 * arrives as an event registered in initClassInfo; its handler reads the arguments from reader()
 * in message order, then either changes the listening map or calls the matching send, which frames
 * a message in a writer and passes it to sendPacket. Channel counts and the sample rate come from
 * the data provider, with fixed defaults while there is none; visualisation data and slot names
 * come from the collector found in init. The listening map records what the collector counts for
 * this object, so that dropLinks can take it back.
 */
#include "CAudioInterfaceBase.h"

#include "CAudioInterfaceDataProvider.h"
#include "CAudioInterfaceMessages.h"
#include "CAudioVizCollectorObject.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfaceMessageWriter.h"

#include <mutex>

namespace zek
{

namespace
{

// Appends the eight bytes of the value as they lie in memory; onRequestVizData reads its rate in
// the same raw form.
void writeDouble(CParamInterfaceMessageWriter& w, double value) noexcept
{
    CParamInterfaceMessageWriter::check(w.stream().write(&value, 8));
}
} // namespace

void CAudioInterfaceBase::initClassInfo(CClassInfo* info) noexcept
{
    CParamInterfaceBase::initClassInfo(info);
    using B = CAudioInterfaceBase;
    info->addEvent(amsg::kListenViz, &eventThunk<B, &B::onListenViz>);
    info->addEvent(amsg::kUnlistenViz, &eventThunk<B, &B::onUnlistenViz>);
    info->addEvent(amsg::kRequestVizData, &eventThunk<B, &B::onRequestVizData>);
    info->addEvent(amsg::kRequestExportSlotNames, &eventThunk<B, &B::onRequestExportSlotNames>);
    info->addEvent(amsg::kRequestInternalChannelCount, &eventThunk<B, &B::onRequestInternalChannelCount>);
    info->addEvent(amsg::kRequestGroupCount, &eventThunk<B, &B::onRequestGroupCount>);
    info->addEvent(amsg::kRequestIoChannelCounts, &eventThunk<B, &B::onRequestIoChannelCounts>);
    info->addEvent(amsg::kRequestSampleRate, &eventThunk<B, &B::onRequestSampleRate>);
    info->addEvent(amsg::kImportChannelLabels, &eventThunk<B, &B::onImportChannelLabels>);
}

CAudioInterfaceBase::CAudioInterfaceBase() noexcept
{
    // onUpdate uses owner without a check, so it is set here, before init attaches the listener.
    m_slotNameListener.owner = this;
}

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    // Detached first, because a slot name change arriving later would send through an object being
    // torn down.
    m_slotNameListener.setNotifier(nullptr, 0);
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    // Only the records go here; giving the counts back to the collector is the work of dropLinks.
    m_vizListens.clear();
}

// Takes the caller's line so that the error names the step that failed rather than this helper.
CErrorRecord* CAudioInterfaceBase::failAt(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CAudioInterfaceBase::init() noexcept
{
    // The collector first: a base that fails here has not yet taken its connector over from another.
    if (CErrorRecord* err = findObjectByAttr(m_collector, "viz-collector", true))
        return failAt(err, __LINE__);
    if (CErrorRecord* err = CParamInterfaceBase::init())
        return failAt(err, __LINE__);
    // Attached last, so a failed init leaves no listening behind. Key 0 is the key under which the
    // collector object announces changed slot names.
    m_slotNameListener.setNotifier(m_collector, 0);
    return nullptr;
}

// Gives back one count by the route it was taken: slot and name for an export slot, the source
// pointer for the instance's own source. The record itself stays in the map.
void CAudioInterfaceBase::unlisten(CVizListenRecord& record) noexcept
{
    CAudioVizCollector* viz = m_collector ? m_collector->collector() : nullptr;
    // Taken back once: dropping the links twice, or an unlisten after the drop, counts nothing again.
    if (!viz || !record.counted)
        return;
    record.counted = false;
    if (record.exportSlot >= 0)
        viz->unlistenExport(record.exportSlot, record.vizName);
    else
        viz->unlistenSource(record.source);
}

void CAudioInterfaceBase::dropLinks() noexcept
{
    // Silenced before the counts are returned, so that no slot names are sent while the links come
    // apart.
    m_slotNameListener.setNotifier(nullptr, 0);
    // The records stay: only the collector stops counting them.
    for (auto& node : m_vizListens)
        unlisten(node.value);
    CParamInterfaceBase::dropLinks();
}

int32_t CAudioInterfaceBase::vizListenCount() noexcept
{
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    return m_vizListens.count();
}

// --- sends

void CAudioInterfaceBase::sendClearClient() noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kClearClient);
    sendPacket(kAllClients, w);
}

void CAudioInterfaceBase::sendStartViz(int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kStartViz);
    sendPacket(client, w);
}

void CAudioInterfaceBase::sendStopViz(int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kStopViz);
    sendPacket(client, w);
}

// Shared form of the messages that carry a single integer after their name.
void CAudioInterfaceBase::sendCount(const char* name, int32_t value, int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(name);
    w.writeInt(value);
    sendPacket(client, w);
}

void CAudioInterfaceBase::sendInternalChannelCount(int32_t client) noexcept
{
    sendCount(amsg::kUpdateInternalChannelCount, m_provider ? m_provider->getInternalChannelCount() : 1,
              client);
}

void CAudioInterfaceBase::sendGroupCount(int32_t client) noexcept
{
    sendCount(amsg::kUpdateGroupCount, m_provider ? m_provider->getGroupCount() : 1, client);
}

// The order inputs, outputs, sidechain is part of the message. Inputs include the sidechain, so a
// stereo layout with a stereo sidechain goes out as 4, 2, 2; without a provider it is 1, 1, 0.
void CAudioInterfaceBase::writeIoChannelCounts(CParamInterfaceMessageWriter& w) noexcept
{
    w.begin(amsg::kUpdateIoChannelCounts);
    w.writeInt(m_provider ? m_provider->getInputChannelCount() : 1);
    w.writeInt(m_provider ? m_provider->getOutputChannelCount() : 1);
    w.writeInt(m_provider ? m_provider->getSidechainChannelCount() : 0);
}

void CAudioInterfaceBase::sendIoChannelCounts(int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    writeIoChannelCounts(w);
    sendPacket(client, w);
}

// With mayWait the result is true whatever happens to the packet; false comes only from the try
// path, and the caller then has to repeat the message itself.
bool CAudioInterfaceBase::sendProcessingMessage(ProcessingMessage message, bool mayWait) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(message == kStartVizMessage  ? amsg::kStartViz
            : message == kStopVizMessage ? amsg::kStopViz
                                         : amsg::kClearClient);
    if (!mayWait)
        return trySendPacket(kAllClients, w);
    sendPacket(kAllClients, w);
    return true;
}

// Builds the same message as sendIoChannelCounts and differs only in reporting a packet that could
// not go now.
bool CAudioInterfaceBase::trySendIoChannelCounts(int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    writeIoChannelCounts(w);
    return trySendPacket(client, w);
}

void CAudioInterfaceBase::sendSampleRate(int32_t client) noexcept
{
    // Held from the count to the send: otherwise one thread could take serial 7, another send 8
    // first, and the client would see them out of order. The mutex is recursive because
    // onRequestSampleRate already runs under it.
    std::lock_guard<std::recursive_mutex> lock(requestMutex());
    ++m_updateSerial;
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kUpdateSampleRate);
    w.writeInt(m_updateSerial);
    writeDouble(w, m_provider ? m_provider->getSampleRate() : kDefaultSampleRate);
    sendPacket(client, w);
}

// Without a collector the list is sent with a count of 0, so the client still gets a well-formed
// reply.
void CAudioInterfaceBase::sendExportSlotNames(int32_t client) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kExportSlotNames);
    if (m_collector)
    {
        if (CErrorRecord* err = m_collector->writeExportSlotNames(w.stream()))
            CParamInterfaceMessageWriter::check(wrapError(err, ZEK_HERE, getFullName()));
    }
    else
        w.writeInt(0);
    sendPacket(client, w);
}

void CAudioInterfaceBase::CExportSlotNameListener::onUpdate(CUpdateData*) noexcept
{
    // Nobody asked for this update, so it goes to every client instead of one recipient.
    owner->sendExportSlotNames(kAllClients);
}

// --- requests

CErrorRecord* CAudioInterfaceBase::readClient(int32_t& client, int line) noexcept
{
    if (CErrorRecord* err = reader().readInt(client))
        return failAt(err, line);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onListenViz() noexcept
{
    // All three arguments are read before anything is changed, so a truncated message leaves the
    // map and the collector's counts as they were.
    int32_t slot = -1;
    int32_t listenId = 0;
    CString name;
    if (CErrorRecord* err = reader().readInt(slot))
        return failAt(err, __LINE__);
    if (CErrorRecord* err = reader().readText(name))
        return failAt(err, __LINE__);
    if (CErrorRecord* err = reader().readInt(listenId))
        return failAt(err, __LINE__);
    CAudioVizCollector* viz = m_collector ? m_collector->collector() : nullptr;
    // The source (made when no module registered it yet, so that its data flows once one does) and its
    // enable parameter are made before the undo lock, which parameter changes take inside their guards.
    CVizSource* source = slot < 0 && viz ? viz->getVizSource(name) : nullptr;
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    bool inserted = false;
    // The listen id is the key. A repeated id keeps the first listening and counts nothing: id 5
    // sent twice makes one record, which a single unlisten removes. A failed insertion also ends
    // here without an error.
    auto* node = m_vizListens.findOrInsert(listenId, &inserted);
    if (!node || !inserted)
        return nullptr;
    CVizListenRecord& record = node->value;
    // Any negative slot is the instance's own source.
    record.exportSlot = slot < 0 ? -1 : slot;
    if (record.exportSlot < 0)
    {
        // The pointer is kept so that unlisten needs no second lookup by name.
        record.source = source;
        if (viz)
            viz->listenSource(record.source);
        record.counted = viz != nullptr;
    }
    else
    {
        record.vizName = name;
        if (viz)
            viz->listenExport(record.exportSlot, name);
        // Without a collector the record is held but not counted, and a later unlisten only erases
        // it.
        record.counted = viz != nullptr;
    }
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onUnlistenViz() noexcept
{
    int32_t listenId = 0;
    if (CErrorRecord* err = reader().readInt(listenId))
        return failAt(err, __LINE__);
    std::lock_guard<std::recursive_mutex> lock(undoLock());
    auto* node = m_vizListens.find(listenId);
    // An unknown id is no error: it may have been removed already or never registered.
    if (!node)
        return nullptr;
    // The count is returned before the node is erased, because unlisten reads the slot, name and
    // source from it.
    unlisten(node->value);
    m_vizListens.eraseNode(node);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onRequestVizData() noexcept
{
    int32_t client = 0;
    double rate = 0.0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    if (CErrorRecord* err = reader().read(&rate, 8))
        return failAt(err, __LINE__);
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kVizData);
    // Without a collector the message goes out with no payload, so the request is still answered.
    if (m_collector)
    {
        // Also hands the rate to the audio thread (clamped there) and takes every record queued since the
        // last request.
        if (CErrorRecord* err = m_collector->writeVizData(w.stream(), rate))
            CParamInterfaceMessageWriter::check(wrapError(err, ZEK_HERE, getFullName()));
    }
    sendPacket(client, w);
    return nullptr;
}

// On false the mark is left untouched, and the caller must not read it.
bool CAudioInterfaceBase::dataMark(CParamInterfaceDataMark& mark) noexcept
{
    CAudioVizCollector* viz = m_collector ? m_collector->collector() : nullptr;
    if (!viz)
        return false;
    mark.sequence = viz->dataSequence();
    mark.time = m_collector->chunkTime();
    return true;
}

CErrorRecord* CAudioInterfaceBase::onRequestExportSlotNames() noexcept
{
    int32_t client = 0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    sendExportSlotNames(client);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onRequestInternalChannelCount() noexcept
{
    int32_t client = 0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    sendInternalChannelCount(client);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onRequestGroupCount() noexcept
{
    int32_t client = 0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    sendGroupCount(client);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onRequestIoChannelCounts() noexcept
{
    int32_t client = 0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    sendIoChannelCounts(client);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onRequestSampleRate() noexcept
{
    int32_t client = 0;
    if (CErrorRecord* err = readClient(client, __LINE__))
        return err;
    sendSampleRate(client);
    return nullptr;
}

CErrorRecord* CAudioInterfaceBase::onImportChannelLabels() noexcept
{
    // The request has no arguments and no reply; without a provider it does nothing.
    if (m_provider)
        m_provider->importChannelLabels();
    return nullptr;
}

// Passes the start of an edit on to the host wrapper. Without a provider the bracket is dropped
// here, and endParamEdit drops its end in the same way.
void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    if (m_provider)
        m_provider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, int32_t group, int32_t element) noexcept
{
    if (m_provider)
        m_provider->endParamEdit(param, group, element);
}

} // namespace zek
