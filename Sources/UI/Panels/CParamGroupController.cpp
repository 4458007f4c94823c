/*
 * Copies or resets one parameter group across a set of bridges, with one undo entry per command.
 * initChilds() collects the bridge references from the children, and both commands then start in
 * commandContext(), which finds the client and the current group. Each command creates the undo
 * entry, passes its id to the bridges that resolve, and submits it last. The controller owns the
 * references in m_bridges, not the bridges themselves.
 */
#include "CParamGroupController.h"

#include "CClassInfo.h"
#include "EventArgs.h"
#include "UIConventions.h"

namespace zek
{

void CParamGroupController::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CParamGroupController;
    info->addEventWithArgs("copy-group-from", &eventArgsThunk<C, &C::onCopyGroupFrom>);
    info->addEventWithArgs("group-change", &eventArgsThunk<C, &C::onGroupChange>);
    info->addEvent("reset-group", &eventThunk<C, &C::onResetGroup>);
}

CParamGroupController::~CParamGroupController()
{
    dropBridges();
}

// Called from dropLinks() and again from the destructor; clearing the array makes the second call
// find nothing to delete.
void CParamGroupController::dropBridges() noexcept
{
    for (int32_t i = m_bridges.count() - 1; i >= 0; --i)
        delete m_bridges[i];
    m_bridges.clear();
}

CErrorRecord* CParamGroupController::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    m_selector.init(this, CString::empty, CString::empty, this, CString("group-selector"));
    m_selector.reportMissing = 1;
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* child = childAt(i);
        const CString& bridge = child->getAttrString("bridge");
        // A child with both attributes counts as a bridge only, since the continue below skips its
        // "object".
        if (!bridge.isEmpty())
        {
            auto* target = new CTarget<CParamBridge*>();
            if (!target)
                continue;
            target->init(child, bridge, CString::empty, child, CString::empty);
            // The array did not take the reference, so nothing else would free it.
            if (!m_bridges.add(target))
                delete target;
            continue;
        }
        const CString& other = child->getAttrString("object");
        auto* controller =
            other.isEmpty() ? nullptr : dynamic_cast<CParamGroupController*>(findObject(other));
        // The test against this matters: a child naming its own controller would append to the
        // very list being walked, and bridgeCount(), read anew on each pass, would grow along with
        // it. A controller whose own initChilds() has not run yet has no bridges to give.
        for (int32_t j = 0; controller && controller != this && j < controller->bridgeCount(); ++j)
        {
            // The same target, held by this controller under its full name, so that the copy never
            // outlives an owner of the other controller's.
            CTarget<CParamBridge*>* source = controller->bridgeAt(j);
            const CString full = source->owner()->resolvePath(source->getTargetPath());
            auto* target = new CTarget<CParamBridge*>();
            if (!target)
                continue;
            target->init(this, full, CString::empty, this, CString::empty);
            if (!m_bridges.add(target))
                delete target;
        }
    }
    return nullptr;
}

void CParamGroupController::dropLinks() noexcept
{
    // Some references have a child as their owner, so they go before the base class drops its
    // links.
    dropBridges();
    CObject::dropLinks();
}

// Callers may use the two outputs only after true: on false, client may already be set while the
// selector is missing or current is negative.
bool CParamGroupController::commandContext(CAudioInterfaceClient*& client, int32_t& current) noexcept
{
    client = m_client.resolve();
    CParamGroupSelector* selector = m_selector.resolve();
    if (!client || !selector)
        return false;
    current = selector->getGroupIndex();
    // -1 is no group yet; "reset-param" would take it as every group.
    return current >= 0;
}

CErrorRecord* CParamGroupController::onCopyGroupFrom(CEventArgs* args) noexcept
{
    // With "x;3" the tail "3" is parsed, so n is 3 and the source is group index 2.
    CString text = textArg(args, "text");
    CString head;
    CString tail;
    if (splitAtLastSeparator(text, CString(";"), head, tail))
        text = tail;
    const int32_t n = text.toInt(0);
    CAudioInterfaceClient* client = nullptr;
    int32_t current = -1;
    // The order of the tests matters: commandContext() fills current before the last test compares
    // with it. Copying a group onto itself ends here, before an undo entry is made.
    if (n <= 0 || !commandContext(client, current) || n - 1 == current)
        return nullptr;
    const int32_t source = n - 1;
    CString undoText("Group ");
    undoText.append(client->getGroupName(source));
    undoText.append(" to ");
    undoText.append(client->getGroupName(current));
    undoText.append(" copy");
    const CString& title = getAttrString("title");
    if (!title.isEmpty())
    {
        undoText.append(" (");
        undoText.append(title);
        undoText.append(")");
    }
    // One id is shared by all the bridges, which makes the whole copy a single undo step. The
    // values are sent even when no entry could be made; only the submit depends on the id.
    const int32_t id = client->createUndoData(undoText, false, -1);
    for (int32_t i = 0; i < m_bridges.count(); ++i)
    {
        if (CParamBridge* bridge = m_bridges[i]->resolve())
            bridge->sendGroupValues(source, current, id);
    }
    // 0: no entry could be made.
    if (id > 0)
        client->submitUndoData(id, CString::empty);
    return nullptr;
}

// Nothing here can go stale on a group change, because commandContext() asks the selector again
// for each command.
CErrorRecord* CParamGroupController::onGroupChange(CEventArgs*) noexcept
{
    return nullptr;
}

CErrorRecord* CParamGroupController::onResetGroup() noexcept
{
    CAudioInterfaceClient* client = nullptr;
    int32_t current = -1;
    if (!commandContext(client, current))
        return nullptr;
    const CString& title = getAttrString("title");
    CString undoText;
    if (!title.isEmpty())
    {
        undoText.append(title);
        undoText.append(" (");
        undoText.append(client->getGroupName(current));
        undoText.append(") reset");
    }
    else
    {
        undoText.append("Group ");
        undoText.append(client->getGroupName(current));
        undoText.append(" reset");
    }
    const int32_t id = client->createUndoData(undoText, false, -1);
    for (int32_t i = 0; i < m_bridges.count(); ++i)
    {
        if (CParamBridge* bridge = m_bridges[i]->resolve())
            bridge->resetWithUndo(current, -1, id, false, false);
    }
    if (id > 0)
        client->submitUndoData(id, CString::empty);
    return nullptr;
}
} // namespace zek
