/*
 * Links a read-out and two step events to the session bank of one registry. Reports from the
 * registry store the names and the current index here, and the read-out's title is built from that
 * copy. Steps and renames send requests with the listening id and leave the copy alone, so the
 * view changes only when the registry reports again. The id m_listenId gates these requests: at -1
 * none is sent.
 */
#include "CInstancePresetSelector.h"

#include "CClassInfo.h"
#include "CPresetManager.h"

namespace zek
{

void CInstancePresetSelector::initClassInfo(CClassInfo* info) noexcept
{
    CView::initClassInfo(info);
    using C = CInstancePresetSelector;
    info->addEvent("next-preset", &eventThunk<C, &C::onNextPreset>);
    info->addEvent("prev-preset", &eventThunk<C, &C::onPrevPreset>);
    info->addEvent("text-changed", &eventThunk<C, &C::onTextChanged>);
}

CErrorRecord* CInstancePresetSelector::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    m_readout.init(this, CString::empty, CString::empty, this, CString("preset-name-readout"));
    m_readout.reportMissing = 1;
    // The read-out's event is passed on under the same name to this view's own "text-changed"
    // entry, which runs onTextChanged.
    m_readout.listen(CString("text-changed"), CString("text-changed"));
    return nullptr;
}

CErrorRecord* CInstancePresetSelector::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    const CString& registry = getAttrString("param-registry");
    // With an empty registry name or no client, m_listenId stays -1 and steps and renames do
    // nothing.
    if (CAudioInterfaceClient* client = m_client.resolve(); client && !registry.isEmpty())
        client->listenRegistry(registry, this, m_listenId);
    return nullptr;
}

void CInstancePresetSelector::dropLinks() noexcept
{
    // The registry is left while the id is still valid; resetting it afterwards keeps a second
    // call from leaving twice.
    if (CParamInterfaceClient* client = listeningClient())
        client->unlistenRegistry(m_listenId);
    m_listenId = -1;
    CView::dropLinks();
}

CParamInterfaceClient* CInstancePresetSelector::listeningClient() noexcept
{
    return m_listenId == -1 ? nullptr : m_client.resolve();
}

void CInstancePresetSelector::onRegistryUpdate(bool isFactory, const CString&, const CStringList& presetNames,
                                               int32_t currentIndex) noexcept
{
    // The stored names and index belong to the session bank; a factory report must not overwrite
    // them.
    if (isFactory)
        return;
    m_sessionNames = presetNames;
    m_currentProgram = currentIndex;
    logAndFreeError(updateReadout());
}

CErrorRecord* CInstancePresetSelector::updateReadout() noexcept
{
    CReadOut* readout = m_readout.resolve();
    if (!readout)
        return nullptr;
    // An index of -1, or one past the names of a shorter bank, gives an empty title instead of
    // reading outside the list.
    const CString text = m_currentProgram >= 0 && m_currentProgram < m_sessionNames.count()
                             ? CPresetManager::getDisplayName(m_sessionNames[m_currentProgram])
                             : CString::empty;
    // A preset's name is data: braces in it are characters, never references.
    if (CErrorRecord* err = readout->setAttrFromLiteralText(CString("title"), text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Wraps at both ends: with 3 names, a step of 1 from index 2 gives 3 and so 0, and a step of -1
// from 0 gives 2. Without a current program (-1), next gives 0 and previous gives 2.
void CInstancePresetSelector::step(int32_t by) noexcept
{
    CParamInterfaceClient* client = listeningClient();
    const int32_t n = m_sessionNames.count();
    if (!client || n == 0)
        return;
    int32_t next = m_currentProgram + by;
    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;
    // m_currentProgram is not advanced here, so a second step before the next report starts from
    // the same program.
    client->setCurrentProgram(m_listenId, next);
}

CErrorRecord* CInstancePresetSelector::onNextPreset() noexcept
{
    step(1);
    return nullptr;
}

CErrorRecord* CInstancePresetSelector::onPrevPreset() noexcept
{
    step(-1);
    return nullptr;
}

CErrorRecord* CInstancePresetSelector::onTextChanged() noexcept
{
    CReadOut* readout = m_readout.resolve();
    CParamInterfaceClient* client = listeningClient();
    if (!readout || !client || m_currentProgram < 0)
        return nullptr;
    // The stored name stays as it was until the registry reports the new one.
    client->renamePreset(m_listenId, m_currentProgram, readout->getAttrString("title"));
    return nullptr;
}

} // namespace zek
