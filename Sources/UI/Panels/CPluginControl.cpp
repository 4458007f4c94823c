/*
 * Turns events into requests on one listened registry and passes a stored default preset on to it.
 * The listen id filled in by init() gates everything sent: listeningClient() gives no client while
 * the id is -1, so requests before listening or after dropLinks() fall away. The preset goes from
 * the local store through loadDefaultPreset() into m_defaultPreset, and from there through
 * sendDefaultPreset() to the registry.
 */
#include "CPluginControl.h"

#include "CAudioPreset.h"
#include "CClassInfo.h"
#include "CMemoryReader.h"

namespace zek
{

namespace
{
const CString kControlDefaultPresetItem("default-preset");
} // namespace

void CPluginControl::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CPluginControl;
    info->addEvent("on-ab", &eventThunk<C, &C::onAbEvent>);
    info->addEvent("on-copy", &eventThunk<C, &C::onCopyEvent>);
    info->addEvent("on-reset", &eventThunk<C, &C::onResetEvent>);
    info->addEvent("default-preset-update", &eventThunk<C, &C::onDefaultPresetUpdate>);
}

CPluginControl::~CPluginControl()
{
    // Repeats the detach of dropLinks(), so that an object destroyed without that call still
    // leaves the store before its members go.
    m_listener.setNotifier(nullptr, 0);
    delete m_defaultPreset;
}

CErrorRecord* CPluginControl::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    // Deleting first lets init() run again without leaking the earlier preset. The new one is only
    // a placeholder: while m_hasDefaultPreset is false, nothing is sent.
    delete m_defaultPreset;
    m_defaultPreset = new CAudioPreset();
    m_hasDefaultPreset = false;
    loadDefaultPreset();
    const CString& registry = getAttrString("param-registry");
    // The preset is read before this call, so that it is ready when onListenRegistry() sends it.
    if (CAudioInterfaceClient* client = m_client.resolve(); client && !registry.isEmpty())
        client->listenRegistry(registry, this, m_listenId);
    return nullptr;
}

CErrorRecord* CPluginControl::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_listener.setOwner(this);
    CAppData::listenTo(m_listener, appDataLocal(), kControlDefaultPresetItem);
    return nullptr;
}

void CPluginControl::dropLinks() noexcept
{
    m_listener.setNotifier(nullptr, 0);
    m_listener.setOwner(nullptr);
    // The id is reset only after this step, because listeningClient() needs it to return the
    // client.
    if (CParamInterfaceClient* client = listeningClient())
        client->unlistenRegistry(m_listenId);
    m_listenId = -1;
    CObject::dropLinks();
}

CParamInterfaceClient* CPluginControl::listeningClient() noexcept
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

void CPluginControl::loadDefaultPreset() noexcept
{
    CAppData* store = appDataLocal();
    if (!store)
        return;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    store->readData(kControlDefaultPresetItem, bytes, kAppDataTagPreset, false);
    // An item that yields no bytes changes nothing, so a preset read earlier stays and is still
    // the one sent.
    if (bytes.capacity() == 0)
        return;
    // Loaded into a separate object and swapped in only on success, so a read that fails halfway
    // never touches the preset in use.
    auto* preset = new CAudioPreset();
    if (!preset)
        return;
    CMemoryReader reader(bytes.data(), bytes.capacity());
    if (CErrorRecord* err = preset->load(reader))
    {
        logAndFreeError(
            makeError(err, ZEK_HERE, getFullName(),
                      "@zekstr_CPluginControl_load_Damaged The stored default preset is damaged; the "
                      "last one read stays."));
        delete preset;
        return;
    }
    delete m_defaultPreset;
    m_defaultPreset = preset;
    m_hasDefaultPreset = true;
}

void CPluginControl::sendDefaultPreset() noexcept
{
    if (!m_hasDefaultPreset || !m_defaultPreset)
        return;
    if (CParamInterfaceClient* client = listeningClient())
        client->setDefaultPreset(m_listenId, *m_defaultPreset);
}

void CPluginControl::onListenRegistry() noexcept
{
    sendDefaultPreset();
}

CErrorRecord* CPluginControl::onDefaultPresetUpdate() noexcept
{
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

void CPluginControl::onAb() noexcept
{
    if (CParamInterfaceClient* client = listeningClient())
        client->exchangeShadowPreset(m_listenId);
}

void CPluginControl::onCopy() noexcept
{
    if (CParamInterfaceClient* client = listeningClient())
        client->updateShadowPreset(m_listenId);
}

void CPluginControl::onReset() noexcept
{
    // The request carries only the listen id; the preset itself went ahead through
    // sendDefaultPreset().
    if (CParamInterfaceClient* client = listeningClient())
        client->activateDefaultPreset(m_listenId);
}

// The event table needs a handler that returns an error record, while onAb() returns nothing, so
// this wrapper and the two below adapt the calls.
CErrorRecord* CPluginControl::onAbEvent() noexcept
{
    onAb();
    return nullptr;
}

CErrorRecord* CPluginControl::onCopyEvent() noexcept
{
    onCopy();
    return nullptr;
}

CErrorRecord* CPluginControl::onResetEvent() noexcept
{
    onReset();
    return nullptr;
}

} // namespace zek
