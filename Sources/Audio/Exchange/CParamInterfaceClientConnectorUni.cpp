/*
 * Connects one client to the base connector found in the tree, calling it directly instead of
 * going through a transport. Requests run inside the caller's call, while messages the other way
 * wait on the base under this client's number until a poll fetches them. A non-null
 * m_baseConnector is the mark of being registered: init sets it last, unregister and
 * forgetBaseConnector clear it, and the sends, polls and tick checks test it first. The first
 * "fps" setting creates the timer whose tick leads to poll.
 */
#include "CParamInterfaceClientConnectorUni.h"

#include "CAttrMap.h"
#include "CErrorRecord.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

namespace
{
const CString kBaseConnectorAttr("base-connector");
const CString kTimerTagAttr("timer-tag");
const CString kFpsAttr("fps");
const CString kTimerName("timer");
const CString kTickEvent("tick");
const CString kTimerHandler("timer");
} // namespace

void CParamInterfaceClientConnectorUni::initClassInfo(CClassInfo* info) noexcept
{
    CParamInterfaceClientConnector::initClassInfo(info);
    info->addAttribute(
        kFpsAttr, &attrThunk<CParamInterfaceClientConnectorUni, &CParamInterfaceClientConnectorUni::attrFps>);
    info->addEvent(
        kTimerHandler,
        &eventThunk<CParamInterfaceClientConnectorUni, &CParamInterfaceClientConnectorUni::onTimer>);
}

CErrorRecord* CParamInterfaceClientConnectorUni::init() noexcept
{
    if (CErrorRecord* err = CParamInterfaceClientConnector::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    // In a plug-in the editor's tree is not the audio instance's: the host glue leaves the address of the
    // field holding the instance's root on the editor's root.
    CObject* searchRoot = root() ? root() : this;
    if (CAttrValue* pointer = searchRoot->findAttrChars("BaseConnectorRootPtr"))
    {
        // Two steps of indirection: the attribute holds the address of a field, and that field
        // holds the root. If either is null, the search stays in this connector's own tree.
        auto* field = static_cast<CObject**>(pointer->pointer());
        if (field && *field)
            searchRoot = *field;
    }
    CParamInterfaceBaseConnectorUni* base = nullptr;
    if (CErrorRecord* err = searchRoot->findObjectChecked(base, getAttrString("base-connector")))
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    // A negative number means refusal. Nothing has been stored in this object by then, so it stays
    // unregistered.
    int32_t number = base->registerClient(this);
    if (number < 0)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CParamInterfaceClientConnectorUni_init_NoClientNumber No client number left at "
            "'%1' (%2 client numbers have been handed out).",
            base->getFullName(), CString::fromInt(kMaxClientNumber + 1));
    // Stored only after registration succeeded, so the number is valid whenever this pointer is
    // set.
    m_baseConnector = base;
    m_clientNumber = number;
    return nullptr;
}

void CParamInterfaceClientConnectorUni::unregister() noexcept
{
    if (!m_baseConnector)
        return;
    // The number must go to the base before the pointer is cleared; m_clientNumber itself keeps
    // its old value, so use it only while m_baseConnector is set.
    m_baseConnector->unregisterClient(m_clientNumber);
    m_baseConnector = nullptr;
}

void CParamInterfaceClientConnectorUni::forgetBaseConnector(CParamInterfaceBaseConnectorUni* gone) noexcept
{
    // Only clears the pointer, without calling back into the base that is being destroyed. A base
    // other than the current one changes nothing.
    if (m_baseConnector == gone)
        m_baseConnector = nullptr;
}

void CParamInterfaceClientConnectorUni::detachFromParent() noexcept
{
    unregister();
    CParamInterfaceClientConnector::detachFromParent();
}

bool CParamInterfaceClientConnectorUni::sendToBase(CParamInterfacePacket& packet) noexcept
{
    CErrorRecord* err = sendToBaseFor(packet);
    // Taken before freeError, since the record is gone afterwards.
    const bool ok = err == nullptr;
    freeError(err);
    return ok;
}

CErrorRecord* CParamInterfaceClientConnectorUni::sendToBaseFor(CParamInterfacePacket& packet) noexcept
{
    CErrorRecord* err = nullptr;
    if (m_baseConnector)
    {
        CParamInterfacePacketReader reader(packet);
        err = m_baseConnector->processClientData(reader);
    }
    else
        err = makeError(nullptr, ZEK_HERE, getFullName(),
                        "@zekstr_CParamInterfaceClientConnectorUni_send_Unregistered The connector is not "
                        "registered with an audio side.");
    // The reader works on this packet, so it is emptied only once the base has finished. This
    // happens on failure too: a caller that wants to retry must build the message again.
    clearPacket(packet);
    return err;
}

CErrorRecord* CParamInterfaceClientConnectorUni::poll() noexcept
{
    if (!m_baseConnector)
        return nullptr;
    if (uint32_t dropped = m_baseConnector->takeDroppedCount(m_clientNumber))
    {
        // Logged rather than returned, so that the packets still queued are delivered in this same
        // poll. The count is widened because an unsigned 3000000000 would turn negative as a
        // 32-bit int.
        CErrorRecord* err = makeError(nullptr, ZEK_HERE, getFullName(),
                                      "@zekstr_CParamInterfaceClientConnectorUni_poll_Dropped %1 messages to "
                                      "client %2 were dropped: its queue was full.",
                                      CString::fromInt64(int64_t(dropped)), CString::fromInt(m_clientNumber));
        CErrorRecord::log(err);
        freeError(err);
    }
    CParamInterfacePacket packet;
    // A handler run by queueBaseData may unregister this connector (an editor closing itself).
    while (m_baseConnector && m_baseConnector->takePacket(m_clientNumber, packet))
        queueBaseData(packet);
    return nullptr;
}

CErrorRecord* CParamInterfaceClientConnectorUni::attrFps(CAttrValue* value) noexcept
{
    double fps = 0.0;
    // A missing or unreadable value counts as 0, whatever a failed read left in fps.
    if (!value || !value->readDouble(fps))
        fps = 0.0;
    if (m_timer)
    {
        if (CErrorRecord* err = m_timer->setAttrDouble(kFpsAttr, fps, true))
            return makeError(err, ZEK_HERE, getFullName(), CString::empty);
        return nullptr;
    }
    // The rate travels in the creation attributes, so the new timer has it from the start and
    // needs no second setting.
    CAttrMap attrs;
    CAttrValue* v = attrs.findOrInsertValue(kFpsAttr);
    if (!v)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CParamInterfaceClientConnectorUni_attrFps_NoMemory Out of memory creating the "
            "delivery timer.");
    v->setDouble(fps);
    CObject* timer = nullptr;
    if (CErrorRecord* err = createChild(timer, getAttrString("timer-tag"), kTimerName, false, &attrs))
    {
        // A timer whose initialisation failed is not kept: no timer exists until a setting succeeds.
        if (timer)
            timer->release();
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    }
    // Set only after creation succeeded; after a failure it stays null and the next "fps" setting
    // tries again.
    m_timer = timer;
    listenObject(timer->getFullName(), kTickEvent, kTimerHandler);
    // A timer that is not gated simply ticks every time, and poll then finds nothing to take when
    // the queue is empty.
    if (auto* gated = dynamic_cast<CTickGated*>(timer))
        gated->setTickDue(this);
    return nullptr;
}

bool CParamInterfaceClientConnectorUni::baseDataMark(CParamInterfaceDataMark& mark) noexcept
{
    return m_baseConnector && m_baseConnector->baseDataMark(mark);
}

bool CParamInterfaceClientConnectorUni::isTickDue() noexcept
{
    return m_baseConnector && m_baseConnector->hasWaiting(m_clientNumber);
}

CErrorRecord* CParamInterfaceClientConnectorUni::onTimer() noexcept
{
    return poll();
}

} // namespace zek
