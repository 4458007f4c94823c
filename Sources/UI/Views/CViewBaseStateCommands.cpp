// The command registry of a view and the command interpreter.
#include "CConsole.h"
#include "CSharedAttribute.h"
#include "CStringList.h"
#include "CView.h"
#include "CViewBaseState.h"

namespace zek
{

namespace
{

// Tag that runEventAction demands of each child of the parameter object; a child with another tag
// ends the action with an error.
const CString kParamData("ui:param-data");
// Name of the event argument that carries the parameter object's "popup-tag" text to the target.
const CString kPopupTag("popup-tag");

// A copy of a command's attribute text (the command may go away while the run goes on).
CString attrOf(CObject* o, const char* name) noexcept
{
    return CString(o->readAttrString(name));
}

// An object path resolved from an object; the empty path denotes the object itself.
CObject* resolve(CObject* from, const CString& path) noexcept
{
    // The result may be null for a path that leads nowhere. The callers differ then: a state step
    // is skipped, while the attribute steps fall back to this view.
    return path.isEmpty() ? from : from->findObject(path);
}

CString cut(const CString& text, int limit) noexcept
{
    return text.length() > limit ? text.substr(0, limit) : text;
}

} // namespace

// Lists a command under an event. The list order is the order in which runCommand takes the
// commands, and a command already listed for the event is not added twice.
void CViewBaseState::addCommand(const CString& event, CObject* command) noexcept
{
    // The state data is made on demand here. If it is still missing afterwards, the command stays
    // unregistered and nothing is reported.
    ensureStateData();
    if (!m_stateData)
        return;
    auto* node = m_stateData->commands.findOrInsert(event);
    if (!node || node->value.indexOf(command) >= 0)
        return;
    node->value.add(command);
}

// Needs the same event text the command was added under; with another text the command stays
// listed.
void CViewBaseState::removeCommand(const CString& event, CObject* command) noexcept
{
    if (!m_stateData)
        return;
    auto* node = m_stateData->commands.find(event);
    if (!node)
        return;
    const int i = node->value.indexOf(command);
    if (i >= 0)
        node->value.removeAt(i);
    // An emptied list goes together with its node. A run in progress is not hurt by that, since
    // runCommand looks the node up afresh on each pass and keeps no pointer to it across a
    // command.
    if (node->value.isEmpty())
        m_stateData->commands.eraseNode(node);
}

// Compares the pointer without reading the object behind it, so the question may be asked about a
// command that has been released meanwhile.
bool CViewBaseState::isCommandListed(const CString& event, CObject* command) const noexcept
{
    if (!m_stateData)
        return false;
    auto* node = m_stateData->commands.find(event);
    return node && node->value.indexOf(command) >= 0;
}

// Runs the commands listed for an event, one at a time, until none is left that has not run or one
// returns an error. No state data and no commands both count as success.
CErrorRecord* CViewBaseState::runCommand(const CString& eventName, CEventArgs* args) noexcept
{
    if (!m_stateData)
        return nullptr;
    // Our own copy: the caller's text may belong to an object that a command of the run releases.
    const CString event(eventName); // NOLINT(performance-unnecessary-copy-initialization)
    auto* first = m_stateData->commands.find(event);
    if (!first || first->value.isEmpty())
        return nullptr;
    // A command may release this very view. After each one the guard tells whether members may
    // still be touched.
    LivenessGuard live(this);
    // The list is looked up again before each command: one removed meanwhile is not run, one appended is.
    CTreeSet<CObject*> done;
    // With the list A, B, where A removes B and appends C, the passes run A and then C. The done
    // set keeps a command that stays listed from running twice.
    for (;;)
    {
        auto* node = m_stateData ? m_stateData->commands.find(event) : nullptr;
        if (!node)
            return nullptr;
        CObject* next = nullptr;
        for (CObject* c : node->value)
            if (!done.contains(c))
            {
                next = c;
                break;
            }
        // A command that cannot be recorded as done would be picked again on the next pass, so the
        // run ends here instead of looping.
        if (!next || !done.insert(next))
            return nullptr;
        bool stopped = false;
        CErrorRecord* err = runOneCommand(next, event, args, live, stopped);
        // Once the view is gone its full name cannot be read, so the error is wrapped without it.
        if (!live.alive())
            return err ? wrapError(err, ZEK_HERE) : nullptr;
        // The first error ends the run; commands later in the list are not reached.
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
}

// Tests the command's conditions, then carries out its actions in a fixed order: event, states,
// set attribute, toggle attribute, shared reset. After an action that can release things, gone
// decides whether the next may start. The state data must exist, which runCommand has made sure of
// by finding the command in it.
CErrorRecord* CViewBaseState::runOneCommand(CObject* c, const CString& event, CEventArgs* args,
                                            const LivenessGuard& live, bool& stopped) noexcept
{
    CViewStateData& sd = *m_stateData;
    // While a look or value morph runs, a command with either condition is turned down whatever
    // the states are; one without conditions still runs.
    const bool morphing = sd.lookMorphRunning || sd.valueMorphRunning;
    const CString condSet = attrOf(c, "condition-state-set");
    if (!condSet.isEmpty() && (!sd.states.contains(condSet) || morphing))
        return nullptr;
    const CString condUnset = attrOf(c, "condition-state-unset");
    if (!condUnset.isEmpty() && (sd.states.contains(condUnset) || morphing))
        return nullptr;

    // Everything the actions need, read now: an action may release the command.
    const CString setStates = attrOf(c, "set-state");
    const CString unsetStates = attrOf(c, "unset-state");
    const CString toggle = attrOf(c, "toggle-state");
    const CString stateTarget = attrOf(c, "state-target");
    const CString setAttr = attrOf(c, "set-attr");
    const CString setAttrTarget = attrOf(c, "set-attr-target");
    const CString setAttrValue = attrOf(c, "set-attr-value");
    const CString toggleAttr = attrOf(c, "toggle-attr");
    const CString toggleAttrTarget = attrOf(c, "toggle-attr-target");
    const CString resetShared = attrOf(c, "reset-shared-attr");

    // Liveness is tested first because isCommandListed reads this view's members. A command that
    // was taken off its event's list ends its remaining actions too, even if the object still
    // exists.
    auto gone = [&]() noexcept
    {
        stopped = !live.alive() || !isCommandListed(event, c);
        return stopped;
    };

    if (!attrOf(c, "run-event").isEmpty())
    {
        CErrorRecord* err = runEventAction(c, event, args, live, stopped);
        // The event action sets stopped when it notices a loss between two targets; gone covers a
        // loss caused by the last target.
        if (err || stopped || gone())
            return err;
    }
    struct StateStep
    {
        const CString& names;
        int kind; // 0 set, 1 unset, 2 toggle
    };
    // Set comes before unset and unset before toggle, so for a name given in several of these
    // attributes the later step acts last.
    const StateStep steps[] = {{setStates, 0}, {unsetStates, 1}, {toggle, 2}};
    for (const StateStep& step : steps)
    {
        if (step.names.isEmpty())
            continue;
        // The target is looked up again for each step, as the step before may have changed the
        // tree. A target that is missing or keeps no states is passed over silently.
        auto* v = dynamic_cast<CViewBaseState*>(resolve(this, stateTarget));
        if (!v)
            continue;
        CErrorRecord* err = step.kind == 0   ? v->setState(step.names, false)
                            : step.kind == 1 ? v->unsetState(step.names, false)
                                             : v->toggleState(step.names, false);
        if (err || gone())
            return err;
    }
    if (!setAttr.isEmpty())
    {
        // An empty target path means this view, and so does a path that finds nothing.
        CObject* t = resolve(this, setAttrTarget);
        CErrorRecord* err = (t ? t : this)->setAttrFromText(setAttr, setAttrValue, true);
        if (err || gone())
            return err;
    }
    if (!toggleAttr.isEmpty())
    {
        CObject* t = resolve(this, toggleAttrTarget);
        if (!t)
            t = this;
        // A missing attribute, or one that does not read as a boolean, counts as false, so its
        // first toggle writes 1 and the next one 0.
        bool current = false;
        CAttrValue* value = t->findAttr(toggleAttr);
        if (!value || !value->readBool(current))
            current = false;
        CErrorRecord* err = t->setAttrInt(toggleAttr, current ? 0 : 1, true);
        if (err || gone())
            return err;
    }
    if (!resetShared.isEmpty())
    {
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(resetShared)))
            if (CErrorRecord* err = shared->setValue(CString(shared->readAttrString("def-value"))))
            {
                // In a CView the failed save is shown to the user and the command still counts as
                // done, so the run goes on. Elsewhere the error is returned and ends the run.
                if (auto* view = dynamic_cast<CView*>(this))
                    view->showSaveError(
                        CString("The setting could not be saved; its reset holds for this session only."),
                        err);
                else
                    return err;
            }
    }
    return nullptr;
}

// Sends the command's event to its targets in the order they are written. The arguments come from
// the parameter object, then its popup tag, then the forwarded values of the incoming event.
CErrorRecord* CViewBaseState::runEventAction(CObject* c, const CString& event, CEventArgs* args,
                                             const LivenessGuard& live, bool& stopped) noexcept
{
    const CString runEvent = attrOf(c, "run-event");
    const CString paramsPath = attrOf(c, "run-event-params");
    const CString forward = attrOf(c, "run-event-forward-params");
    const bool bridged = c->getAttrBool("is-run-event-bridged");
    CStringList targets;
    attrOf(c, "run-event-target").split(targets, U' ', true, true);
    for (int i = 0; i < targets.count(); ++i)
    {
        // The event sent to the previous target may have released the view or the command, and
        // both are read below. The first target needs no test, as nothing has run yet.
        if (i > 0 && (!live.alive() || !isCommandListed(event, c)))
        {
            stopped = true;
            return nullptr;
        }
        const CString& path = targets[i];
        CObject* target = findObject(path);
        // Built anew for each target, so that what one handler changes in its arguments does not
        // reach the next.
        CEventArgs a;
        // With an empty path the command itself holds the parameters as its children. A path that
        // finds nothing leaves them out, and the event is still sent.
        if (CObject* q = resolve(c, paramsPath))
        {
            for (int k = 0; k < q->childCount(); ++k)
            {
                CObject* param = q->childAt(k);
                if (!(param->tag() == kParamData))
                    return makeError(
                        nullptr, ZEK_HERE, getFullName(),
                        "@zekstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected "
                        "<param>.",
                        param->tag());
                // Two parameters with the same "attr" share one value, and the later text replaces
                // the earlier.
                if (CAttrValue* v = a.findOrInsertValue(CString(param->readAttrString("attr"))))
                    v->setFromText(CString(param->readAttrString("value")));
            }
            const CString popupTag(q->readAttrString("popup-tag"));
            if (!popupTag.isEmpty())
                if (CAttrValue* v = a.findOrInsertValue(kPopupTag))
                    v->setFromText(popupTag);
        }
        // Forwarded values are copied after the parameters and win over them: a parameter "index"
        // of 3 and a forwarded "index" of 7 give 7. Names the incoming event lacks are skipped.
        if (args && !forward.isEmpty())
        {
            CStringList names;
            forward.split(names, U' ', true, true);
            for (int k = 0; k < names.count(); ++k)
            {
                CAttrValue* incoming = args->findValueOf(names[k]);
                if (!incoming)
                    continue;
                if (CAttrValue* v = a.findOrInsertValue(names[k]))
                    v->copyValueFrom(*incoming);
            }
        }
        if (target && bridged)
            target->runEventBridged(getFullName(), runEvent, &a);
        else if (target)
        {
            // Wrapped without the full name, because the target's event may have released this
            // view.
            if (CErrorRecord* err = target->runEvent(runEvent, &a))
                return wrapError(err, ZEK_HERE);
        }
        else
        {
            // A missing target is logged and is no error; the targets after it still get the
            // event.
            CString line("Target not found: '");
            line.append(path);
            line.append("' (command ");
            line.append(event);
            line.append(")");
            // Cutting first leaves room for the view's name: 1023 characters plus the 4 of the
            // separator leave 252 for the name within 1279.
            line = cut(line, 1023);
            const CString& name = getFullName();
            if (!name.isEmpty())
                line = cut(CString(CString(line, " // "), name), 1279);
            CString narrow = line.toNarrow();
            CConsole::print(narrow.narrowText(), true);
        }
    }
    return nullptr;
}

} // namespace zek
