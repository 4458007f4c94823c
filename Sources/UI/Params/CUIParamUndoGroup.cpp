/*
 * Collects the changes that several ui-params make during one gesture into a single undo entry,
 * named at the end. addParam hands the pending entry's id to a member's bridge; submit asks the
 * bridges which of them changed, gathers their names by group, and submitEntry has composeName
 * build the text. Each ending clears the members before the next entry is created, because
 * createEntry does not pass a new id to members already tied.
 */
#include "CUIParamUndoGroup.h"

#include "CParamBridge.h"
#include "CUIParam.h"

namespace zek
{

CAudioInterfaceClient* CUIParamUndoGroup::client() noexcept
{
    return m_client ? m_client->get() : nullptr;
}

void CUIParamUndoGroup::init(CTarget<CAudioInterfaceClient*>* client) noexcept
{
    m_client = client;
    createEntry(0);
}

int32_t CUIParamUndoGroup::createEntry(uint8_t mergeFlag) noexcept
{
    // Cleared first, so a missing client leaves -1 and not the old id; a returned 0 is stored as
    // -1 too, the one value the other methods test for.
    m_undoId = -1;
    if (CAudioInterfaceClient* c = client())
    {
        const int32_t id = c->createUndoData(CString(), mergeFlag != 0, -1);
        m_undoId = id == 0 ? -1 : id;
    }
    return m_undoId;
}

void CUIParamUndoGroup::addParam(CUIParam* param) noexcept
{
    CParamBridge* bridge = param ? param->bridge() : nullptr;
    if (!bridge || !bridge->hasInfo())
        return;
    for (CUIParam* member : m_members)
    {
        if (member == param)
            return;
    }
    if (!m_members.add(param))
        return;
    // One such member is enough to make composeName add group names, until clearParams sets the
    // flag back.
    if (!bridge->isSingleGroup())
        m_allSingleGroup = false;
    bridge->setUndoDataId(m_undoId);
}

void CUIParamUndoGroup::clearParams() noexcept
{
    for (CUIParam* member : m_members)
    {
        if (CParamBridge* bridge = member->bridge())
            bridge->setUndoDataId(-1);
    }
    m_members.clear();
    m_allSingleGroup = true;
}

void CUIParamUndoGroup::submit(const CString& text) noexcept
{
    m_names.clear();
    if (m_undoId != -1)
    {
        CAudioInterfaceClient* c = client();
        for (CUIParam* member : m_members)
        {
            CParamBridge* bridge = member->bridge();
            if (!c || !bridge || !bridge->isChanged())
                continue;
            auto* node = m_names.findOrInsert(c->getGroupName(member->group()));
            if (!node)
                continue;
            const CString& name = bridge->visualName();
            bool held = false;
            for (int32_t i = 0; i < node->value.count() && !held; ++i)
                held = node->value[i].length() == name.length() && node->value[i].compare(name) == 0;
            if (!held)
                node->value.add(name);
        }
        submitEntry(text);
        m_undoId = -1;
    }
    // Comes after the naming, because the loop reads the members and composeName reads the flag
    // that clearParams resets.
    clearParams();
    createEntry(0);
}

void CUIParamUndoGroup::restart() noexcept
{
    submit(CString());
    // The fresh entry that submit opened would stay pending for ever: withdraw it before its successor.
    if (m_undoId != -1)
    {
        if (CAudioInterfaceClient* c = client())
            c->removeUndoData(m_undoId);
        m_undoId = -1;
    }
    createEntry(1);
}

int32_t CUIParamUndoGroup::reset() noexcept
{
    if (m_undoId != -1)
    {
        if (CAudioInterfaceClient* c = client())
            c->removeUndoData(m_undoId);
        m_undoId = -1;
    }
    clearParams();
    return createEntry(0);
}

void CUIParamUndoGroup::submitEntry(const CString& text) noexcept
{
    CAudioInterfaceClient* c = client();
    if (!c || m_undoId == -1)
        return;
    if (!m_names.first())
        c->removeUndoData(m_undoId);
    else
        c->submitUndoData(m_undoId, composeName(text));
}

CString CUIParamUndoGroup::composeName(const CString& text) const noexcept
{
    CString out;
    auto* first = m_names.first();
    // With "Delay" and "Gain" under the first group, an empty text gives "Delay change", while the
    // text "Reset" is used as given because the count is 2; with "Delay" alone the text is
    // ignored.
    if (first && first->value.count() >= 1 && (text.isEmpty() || first->value.count() == 1))
    {
        out = first->value[0];
        out.append(CString(" change"));
    }
    else
        out = text;
    if (!m_allSingleGroup)
    {
        for (auto* node = m_names.first(); node; node = m_names.next(node))
        {
            out.append(CString(" ("));
            out.append(node->key);
            out.append(CString(")"));
        }
    }
    return out;
}

} // namespace zek
