/*
 * Turns the user interface's audio requests into messages and incoming audio messages into stored
 * values, events or calls on the visualisation processor. After init has sent its four requests,
 * each reply reaches a handler through the event table, is read from the shared reader, stored,
 * and announced by an event of the same name. Visualisation messages are not interpreted here but
 * passed on with the reader. Group names take a separate path: a parameter listener keeps the
 * layout and values that getGroupName later formats.
 */
#include "CAudioInterfaceClient.h"

#include "AudioParamStreams.h"
#include "CAudioInterfaceMessages.h"
#include "CAudioParamConverter.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CParamInterfaceMessageWriter.h"

namespace zek
{

// The message names double as event names, so an incoming message finds its handler through this
// table; a new message needs a row here as well as a method.
void CAudioInterfaceClient::initClassInfo(CClassInfo* info) noexcept
{
    CParamInterfaceClient::initClassInfo(info);
    using C = CAudioInterfaceClient;
    info->addEvent(amsg::kClearClient, &eventThunk<C, &C::onClearClient>);
    info->addEvent(amsg::kStartViz, &eventThunk<C, &C::onStartViz>);
    info->addEvent(amsg::kStopViz, &eventThunk<C, &C::onStopViz>);
    info->addEvent(amsg::kUpdateInternalChannelCount, &eventThunk<C, &C::onUpdateInternalChannelCount>);
    info->addEvent(amsg::kUpdateGroupCount, &eventThunk<C, &C::onUpdateGroupCount>);
    info->addEvent(amsg::kUpdateIoChannelCounts, &eventThunk<C, &C::onUpdateIoChannelCounts>);
    info->addEvent(amsg::kUpdateSampleRate, &eventThunk<C, &C::onUpdateSampleRate>);
    info->addEvent(amsg::kVizData, &eventThunk<C, &C::onVizData>);
    info->addEvent(amsg::kExportSlotNames, &eventThunk<C, &C::onExportSlotNames>);
    info->addEvent(amsg::kImportChannelLabels, &eventThunk<C, &C::onImportChannelLabels>);
}

CAudioInterfaceClient::~CAudioInterfaceClient()
{
    // Owned here, since the listener loads it for this object; the visualisation processor is only
    // borrowed.
    delete m_groupNamesInfo;
}

CErrorRecord* CAudioInterfaceClient::failAt(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CAudioInterfaceClient::init() noexcept
{
    if (CErrorRecord* err = CParamInterfaceClient::init())
        return failAt(err, __LINE__);
    // The starting values are set before the requests go out, so that a reply replaces them and
    // not the other way round.
    internalChannelCount = groupCount = inputChannelCount = outputChannelCount = 2;
    sidechainChannelCount = 0;
    sampleRate = 44100.0;
    isSampleRateReported = false;
    sendClientRequest(amsg::kRequestInternalChannelCount);
    sendClientRequest(amsg::kRequestGroupCount);
    sendClientRequest(amsg::kRequestIoChannelCounts);
    sendClientRequest(amsg::kRequestSampleRate);
    const CString& name = getAttrString("group-names-param");
    // Without the attribute no listening starts, the information stays null and getGroupName falls
    // back to numbers.
    if (!name.isEmpty())
        listenParam(name, &m_groupNamesListener);
    return nullptr;
}

void CAudioInterfaceClient::dropLinks() noexcept
{
    // The messages go out before the base class drops its own links. Nothing is erased during the
    // walk.
    for (auto& node : m_vizListens)
    {
        CParamInterfaceMessageWriter w;
        w.begin(amsg::kUnlistenViz);
        w.writeInt(node.key);
        send(w);
    }
    CParamInterfaceClient::dropLinks();
}

// --- requests

void CAudioInterfaceClient::sendClientRequest(const char* name) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(name);
    w.writeInt(clientNumber());
    send(w);
}

int32_t CAudioInterfaceClient::listenViz(int32_t exportSlot, const CString& vizName) noexcept
{
    // The client number fills the upper half and a running count from 1 the lower: client 3 gets
    // 196609 for its first listening (3 * 65536 + 1), then 196610. The sum is made unsigned
    // because a signed shift could overflow.
    const int32_t id = int32_t((uint32_t(clientNumber()) << 16) + m_vizListenCounter + 1);
    ++m_vizListenCounter;
    if (auto* node = m_vizListens.findOrInsert(id))
    {
        node->value.exportSlot = exportSlot;
        node->value.vizName = vizName;
    }
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kListenViz);
    w.writeInt(exportSlot);
    w.writeText(vizName);
    w.writeInt(id);
    send(w);
    return id;
}

void CAudioInterfaceClient::unlistenViz(int32_t listenId) noexcept
{
    auto* node = m_vizListens.find(listenId);
    // The entry is erased below, so a second call with the same id ends here and sends nothing.
    if (!node)
        return;
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kUnlistenViz);
    w.writeInt(listenId);
    send(w);
    m_vizListens.eraseNode(node);
}

void CAudioInterfaceClient::requestVizData(double updateRate) noexcept
{
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kRequestVizData);
    w.writeInt(clientNumber());
    // The rate travels as the eight raw bytes of the double, after the client number.
    CParamInterfaceMessageWriter::check(w.stream().write(&updateRate, 8));
    send(w);
}

void CAudioInterfaceClient::requestExportSlotNames() noexcept
{
    sendClientRequest(amsg::kRequestExportSlotNames);
}

CErrorRecord* CAudioInterfaceClient::onImportChannelLabels() noexcept
{
    // Unlike the requests above, this message carries no client number.
    CParamInterfaceMessageWriter w;
    w.begin(amsg::kImportChannelLabels);
    send(w);
    return nullptr;
}

// --- notifications

CErrorRecord* CAudioInterfaceClient::fire(const char* event) noexcept
{
    if (CErrorRecord* err = fireEventNoArgs(CString(event), false))
        return failAt(err, __LINE__);
    return nullptr;
}

// The value is stored before the event fires, so whoever handles the event already reads the new
// count. If the read fails, no event is fired.
CErrorRecord* CAudioInterfaceClient::onUpdateInternalChannelCount() noexcept
{
    if (CErrorRecord* err = reader().readInt(internalChannelCount))
        return failAt(err, __LINE__);
    return fire(amsg::kUpdateInternalChannelCount);
}

CErrorRecord* CAudioInterfaceClient::onUpdateGroupCount() noexcept
{
    if (CErrorRecord* err = reader().readInt(groupCount))
        return failAt(err, __LINE__);
    return fire(amsg::kUpdateGroupCount);
}

CErrorRecord* CAudioInterfaceClient::onUpdateIoChannelCounts() noexcept
{
    // The order on the wire is input, output, sidechain.
    int32_t counts[3] = {};
    for (int32_t& count : counts)
        if (CErrorRecord* err = reader().readInt(count))
            return failAt(err, __LINE__);
    // Only a complete triple is taken.
    inputChannelCount = counts[0];
    outputChannelCount = counts[1];
    sidechainChannelCount = counts[2];
    return fire(amsg::kUpdateIoChannelCounts);
}

CErrorRecord* CAudioInterfaceClient::onUpdateSampleRate() noexcept
{
    int32_t serial = 0;
    double rate = 0.0;
    if (CErrorRecord* err = reader().readInt(serial))
        return failAt(err, __LINE__);
    if (CErrorRecord* err = reader().read(&rate, 8))
        return failAt(err, __LINE__);
    // Both fields are read before the serials are compared. With 5 as the last serial taken, a
    // message with 4 is dropped without an event, while 5 or 6 is taken.
    if (serial < sampleRateSerial)
        return nullptr;
    sampleRateSerial = serial;
    sampleRate = rate;
    isSampleRateReported = true;
    return fire(amsg::kUpdateSampleRate);
}

CErrorRecord* CAudioInterfaceClient::onClearClient() noexcept
{
    if (m_vizProcessor)
        m_vizProcessor->onClearClient();
    return nullptr;
}

CErrorRecord* CAudioInterfaceClient::onStartViz() noexcept
{
    if (m_vizProcessor)
        m_vizProcessor->onStartViz();
    return nullptr;
}

CErrorRecord* CAudioInterfaceClient::onStopViz() noexcept
{
    if (m_vizProcessor)
        m_vizProcessor->onStopViz();
    return nullptr;
}

CErrorRecord* CAudioInterfaceClient::onVizData() noexcept
{
    // Without a processor the rest of the message stays unread and is no error.
    if (!m_vizProcessor)
        return nullptr;
    if (CErrorRecord* err = m_vizProcessor->onVizData(reader()))
        return failAt(err, __LINE__);
    return nullptr;
}

CErrorRecord* CAudioInterfaceClient::onExportSlotNames() noexcept
{
    if (!m_vizProcessor)
        return nullptr;
    if (CErrorRecord* err = m_vizProcessor->onExportSlotNames(reader()))
        return failAt(err, __LINE__);
    return nullptr;
}

// --- group names

CString CAudioInterfaceClient::getGroupName(int32_t group) noexcept
{
    // Groups count from 0 but are shown from 1, so group 0 reads "1".
    if (!m_groupNamesInfo)
        return CString::fromInt(group + 1);
    double value = 0.0;
    // The stored value wins, then the default of the same element, then the default of element 0.
    // With two stored elements and four defaults, group 1 comes from the storage, group 3 from its
    // own default and group 5 from the default of element 0. The group count is tested first, as
    // elementCount(0) asks about group 0.
    if (m_groupNames.hasLayout() && m_groupNames.groupCount() > 0 && m_groupNames.elementCount(0) > group)
        value = m_groupNames.getValue(0, group, 0);
    else if (m_groupNames.defaultElementCount() > group)
        value = m_groupNames.defaultValue(group, 0);
    else
        value = m_groupNames.defaultValue(0, 0);
    const CAudioParamConverter* cvt = m_groupNamesInfo->converter(0);
    return cvt ? cvt->formatText(*m_groupNamesInfo, 0, value, m_groupNames.items(), 0) : CString();
}

CErrorRecord* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& reader) noexcept
{
    int32_t hasInfo = 0;
    if (CErrorRecord* err = audio_streams::readI32(reader, hasInfo))
        return err;
    // A zero flag means there is no information to mirror: layout and values go together, and the
    // pointer is nulled because getGroupName and the destructor both look at it.
    if (hasInfo)
        return CAudioParamInfo::loadNew(m_owner->m_groupNamesInfo, reader);
    delete m_owner->m_groupNamesInfo;
    m_owner->m_groupNamesInfo = nullptr;
    m_owner->m_groupNames.clear();
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamChange(const CAudioParamChange& change) noexcept
{
    // Values are later read and formatted through the information held here, so a change made for
    // another layout, or one that comes before any information, is dropped.
    if (m_owner->m_groupNamesInfo && change.layout == m_owner->m_groupNamesInfo->layout())
        m_owner->m_groupNames.applyChange(change);
}

} // namespace zek
