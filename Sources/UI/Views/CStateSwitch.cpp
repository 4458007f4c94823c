/*
 * Switches attributes and child objects according to parameter values. At creation the tree below
 * the switch is walked, each state-data node becomes a state, its 'if' text is parsed into groups
 * of conditions, and a parameter is made for each bridge that has none yet. Parameters enter the
 * switch through onRegisterUIParam and report changes through onUIParamUpdate, which evaluates the
 * states again and applies those that hold, or the default state when none does. Conditions find
 * their parameters in m_params by the bridge's full name, so that key must be the same at parsing,
 * registration and evaluation.
 */
#include "CStateSwitch.h"

#include "CConsole.h"
#include "CParamBridge.h"
#include "CRounding.h"
#include "CStringList.h"
#include "CUIParam.h"

namespace zek
{

namespace
{

const CString kStateData("ui:state-data");
const CString kUIParamTag("ui:ui-param");
// Attributes that steer the switch itself; state-attrs may not list them, or they would be applied
// to the targets.
const char* const kReserved[] = {"full-name", "if", "state-attrs", "state-tag", "state-target"};

bool isTrimmed(char32 c) noexcept
{
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

// Spaces, tabs, CR and LF off both ends.
CString trim(const CString& s) noexcept
{
    int start = 0;
    int end = s.length();
    while (start < end && isTrimmed(s.charAt(start)))
        ++start;
    while (end > start && isTrimmed(s.charAt(end - 1)))
        --end;
    return start == 0 && end == s.length() ? s : s.substr(start, end - start);
}

bool isSwitchReserved(const CString& name) noexcept
{
    for (const char* r : kReserved)
        if (name.equalsChars(r))
            return true;
    return false;
}

template<class T, int N>
void deleteAll(CArray<T*, N>& items) noexcept
{
    for (T* item : items)
        delete item;
    items.clear();
}

} // namespace

CStateSwitch::CCondGroup::~CCondGroup()
{
    deleteAll(conditions);
}

CStateSwitch::CState::~CState()
{
    deleteAll(expression);
}

CStateSwitch::~CStateSwitch()
{
    // Only the entries go: the map does not own the parameters. The targets and states below are
    // owned and deleted.
    m_params.clear();
    for (int i = m_targets.count() - 1; i >= 0; --i)
        delete m_targets[i];
    m_targets.clear();
    deleteAll(m_states);
}

// --- creation

CErrorRecord* CStateSwitch::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    CStringList paths;
    getAttrString("target").split(paths, U' ', true, true);
    for (int i = 0; i < paths.count(); ++i)
        addTarget(paths[i]);
    // The default bridge must be known before registerState, because a condition without a name,
    // such as "1 2", takes it while being parsed.
    m_defaultBridge = getAttrString("bridge");
    if (m_defaultBridge.isEmpty() && getAttrBool("is-simple-value"))
        m_defaultBridge = CString(kSimpleValue);
    if (CErrorRecord* err = registerState(this))
        return wrapError(err, ZEK_HERE, getFullName());
    // The forced update applies the initial state although m_following is still false; until then,
    // reports from parameters being created are ignored, so no half-built list of states is
    // evaluated.
    if (CErrorRecord* err = update(true))
        return wrapError(err, ZEK_HERE, getFullName());
    // From here on every parameter change updates the switch, however it was made (data set or run time).
    m_following = true;
    return nullptr;
}

void CStateSwitch::addTarget(const CString& path) noexcept
{
    auto* target = new CTarget<CObject*>();
    if (!target)
        return;
    target->init(this, path, CString(), this, CString());
    target->reportMissing = 1;
    // The list owns the target once it is added; when adding fails, it must be deleted here.
    if (!m_targets.add(target))
        delete target;
}

// Visits the node and then its subtree in order, so the states in m_states keep the order in which
// the tree lists them. That order matters, since update applies them one after another.
CErrorRecord* CStateSwitch::registerState(CObject* node) noexcept
{
    if (node->tag() == kStateData)
    {
        const CString ifText(node->readAttrString("if"));
        const CString tag(node->readAttrString("state-tag"));
        const CString stateTarget(node->readAttrString("state-target"));
        const CString attrs(node->readAttrString("state-attrs"));
        CStringList names;
        attrs.split(names, U' ', false, true);
        if (attrs.isEmpty() && tag.isEmpty())
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are empty "
                "in %1",
                node->getFullName());
        CAttrMap scratch;
        // The test on attrs skips the loop for a node that has just a state-tag, whatever split
        // makes of an empty text.
        for (int i = 0; !attrs.isEmpty() && i < names.count(); ++i)
        {
            if (isSwitchReserved(names[i]))
                return makeError(
                    nullptr, ZEK_HERE, getFullName(),
                    "@zekstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                    "specified in state-attrs in %1",
                    node->getFullName());
            // A listed attribute that the node does not carry is stored as empty text, not left
            // out, so applying the state still sets it on the target.
            CAttrValue* own = node->findAttr(names[i]);
            const CString* text = own ? own->readString() : nullptr;
            if (CAttrValue* v = scratch.findOrInsertValue(names[i]))
                v->setFromText(text ? *text : CString());
        }
        // A node without 'if' adds to the default state. Several such nodes share it, and a later
        // non-empty state-tag replaces an earlier one.
        CState* state = &m_default;
        if (!ifText.isEmpty())
        {
            state = new CState();
            // From here m_states owns the state, so the error returns further down need not delete
            // it.
            if (!state || !m_states.add(state))
            {
                delete state;
                return makeError(nullptr, ZEK_HERE, getFullName(), CString());
            }
            if (CErrorRecord* err = buildExpression(ifText, *state))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        if (!tag.isEmpty())
            state->tag = tag;
        // Sets are keyed by the state-target text as written; applyState splits it into paths
        // later.
        if (auto* set = state->attrSets.findOrInsert(stateTarget))
            set->value.copyEntriesFrom(scratch);
    }
    // Children created meanwhile (the parameters made for the conditions) are visited too.
    for (int i = 0; i < node->childCount(); ++i)
    {
        if (CErrorRecord* err = registerState(node->childAt(i)))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// --- the 'if' language

CErrorRecord* CStateSwitch::buildExpression(const CString& text, CState& out) noexcept
{
    CStringList groups;
    text.split(groups, U'|', true, true);
    if (groups.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be empty: "
            "'%1'",
            text);
    for (int g = 0; g < groups.count(); ++g)
    {
        CStringList conds;
        groups[g].split(conds, U'&', true, true);
        if (conds.isEmpty())
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                groups[g]);
        auto* group = new CCondGroup();
        if (!group || !out.expression.add(group))
        {
            delete group;
            return makeError(nullptr, ZEK_HERE, getFullName(), CString());
        }
        for (int c = 0; c < conds.count(); ++c)
        {
            if (CErrorRecord* err = parseCondition(conds[c], *group))
                return err;
        }
    }
    return nullptr;
}

// Parses one condition and leaves it in the group with its parameter ensured. For "mode[1]!=2 3"
// the pieces are "mode[1]!" and "2 3"; the '!' sets negate, the brackets give index 1, the name
// becomes "mode" and the values 2 and 3. It then holds when value 1 of that parameter is neither 2
// nor 3.
CErrorRecord* CStateSwitch::parseCondition(const CString& text, CCondGroup& group) noexcept
{
    CStringList pieces;
    text.split(pieces, U'=', true, true);
    CString name;
    CString list;
    if (pieces.count() == 2)
    {
        name = trim(pieces[0]);
        list = trim(pieces[1]);
    }
    else if (pieces.count() == 1)
    {
        if (m_defaultBridge.isEmpty())
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
        name = m_defaultBridge;
        list = trim(pieces[0]);
    }
    else // more pieces, or none at all ("=")
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");

    // The condition is added to its group before it is filled, so that the group frees it on every
    // error below.
    auto* cond = new CCondition();
    if (!cond || !group.conditions.add(cond))
    {
        delete cond;
        return makeError(nullptr, ZEK_HERE, getFullName(), CString());
    }
    // Splitting at '=' leaves the '!' of "!=" at the end of the name. It must come off before the
    // brackets are read and the path is looked up.
    if (!name.isEmpty() && name.charAt(name.length() - 1) == U'!')
    {
        cond->negate = true;
        name = trim(name.substr(0, name.length() - 1));
        // "!=0" is a negated condition on the default bridge.
        if (name.isEmpty())
        {
            if (m_defaultBridge.isEmpty())
                return makeError(
                    nullptr, ZEK_HERE, getFullName(),
                    "@zekstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
            name = m_defaultBridge;
        }
    }
    const int open = name.findChar(U'[');
    const int close = open >= 0 ? name.findChar(U']', open + 1) : -1;
    if (open >= 0 && close > open)
    {
        cond->index = name.substr(open + 1, close - open - 1).toInt(0);
        name = trim(name.substr(0, open));
    }
    // The second way to negate, as in "mode=!2 3". Both ways set the same flag, so "mode!=!2" is
    // negated once, not twice.
    if (!list.isEmpty() && list.charAt(0) == U'!')
    {
        cond->negate = true;
        list = trim(list.substr(1));
    }
    cond->name = name;
    CStringList items;
    list.split(items, U' ', true, true);
    if (items.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                         text);
    for (int i = 0; i < items.count(); ++i)
    {
        if (items[i].charAt(0) == U'!')
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed before "
                "the list of values: '%1'",
                list);
        // The flag tells a text that is no integer from a genuine 0, as both could return 0.
        bool ok = false;
        const int32_t v = items[i].toInt(0, &ok);
        if (!ok)
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                             items[i]);
        cond->values.add(v);
    }
    CString key;
    if (CErrorRecord* err = ensureUIParam(name, key))
        return wrapError(err, ZEK_HERE, getFullName());
    // The written path is replaced by the key under which the parameter is registered, so
    // differently written paths to one bridge share one parameter.
    cond->name = key;
    return nullptr;
}

// --- the parameters

CErrorRecord* CStateSwitch::ensureUIParam(const CString& name, CString& key) noexcept
{
    key = name;
    if (m_params.contains(name))
        return nullptr;
    CParamBridge* bridge = nullptr;
    // The empty path denotes the switch itself, which is no bridge: the error names the path as written.
    if (name.isEmpty())
        return makeCastError(ZEK_HERE, name);
    if (CErrorRecord* err = findObjectChecked(bridge, name))
        return err;
    key = bridge->getFullName();
    if (m_params.contains(key))
        return nullptr;
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrInsertChars("bridge"))
        v->setFromText(key);
    if (CAttrValue* v = attrs.findOrInsertChars("element"))
        v->setFromText(CString("{*/^ element}"));
    if (CAttrValue* v = attrs.findOrInsertChars("group-selector"))
        v->setFromText(getAttrString("group-selector"));
    CUIParam* param = nullptr;
    // No map entry is made here; it comes from onRegisterUIParam, which must have run for this
    // parameter before a condition on it can be evaluated.
    return createChild(param, kUIParamTag, CString("ui-param-dynamic"), true, &attrs);
}

void CStateSwitch::onRegisterUIParam(CUIParam* param) noexcept
{
    // A parameter without a bridge goes under kSimpleValue, the same name initChilds uses as
    // default bridge for is-simple-value. A second parameter with the same key replaces the first
    // in the map.
    const CString key = param->bridge() ? CString(param->bridge()->getFullName()) : CString(kSimpleValue);
    if (auto* node = m_params.findOrInsert(key))
        node->value = param;
}

CErrorRecord* CStateSwitch::onUIParamUpdate(CUIParam*, int32_t, int32_t) noexcept
{
    // Which parameter changed does not matter: all states are evaluated again.
    return update(false);
}

// --- evaluation and application

CErrorRecord* CStateSwitch::update(bool force) noexcept
{
    if (!force && !m_following)
        return nullptr;
    bool any = false;
    for (int i = 0; i < m_states.count(); ++i)
    {
        if (!evaluateExpression(*m_states[i]))
            continue;
        any = true;
        if (CErrorRecord* err = applyState(*m_states[i]))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (!any)
    {
        if (CErrorRecord* err = applyState(m_default))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// True as soon as one group has no failing condition; an expression without groups is false.
bool CStateSwitch::evaluateExpression(const CState& state) noexcept
{
    for (CCondGroup* group : state.expression)
    {
        bool holds = true;
        for (CCondition* cond : group->conditions)
        {
            auto* node = m_params.find(cond->name);
            if (!node || !node->value)
            {
                CString line("No UIParam for ");
                line.append(cond->name);
                if (!getFullName().isEmpty())
                {
                    line.append(" // ");
                    line.append(getFullName());
                }
                CString narrow = line.toNarrow();
                CConsole::print(narrow.narrowText(), true);
                // A condition without a parameter is reported and then left out of the group's
                // result; the remaining conditions decide.
                continue;
            }
            // The parameter's value is a real number and the listed ones are integers, so it is
            // rounded first: 1.9999 matches 2.
            const int32_t v = roundToI32(node->value->getValues(cond->index, -1).v[0]);
            bool listed = false;
            for (int32_t item : cond->values)
                listed = listed || item == v;
            // The condition fails when both flags agree. For the value 2 and the list "2 3",
            // listed is true: a plain condition passes, a negated one fails. For the value 5 it is
            // the reverse.
            if (listed == cond->negate)
            {
                holds = false;
                break;
            }
        }
        if (holds)
            return true;
    }
    return false;
}

CErrorRecord* CStateSwitch::applyState(const CState& state) noexcept
{
    // The tag comes first because it replaces the target objects; the paths below are looked up
    // afterwards and so reach the new objects, which then receive the attributes.
    if (!state.tag.isEmpty())
    {
        if (CErrorRecord* err = applyTag(state.tag))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    for (auto& set : state.attrSets)
    {
        CStringList paths;
        set.key.split(paths, U' ', true, true);
        for (int i = 0; i < paths.count(); ++i)
        {
            CObject* target = nullptr;
            // Paths are resolved at each application, since an earlier tag change may have
            // replaced the object. The first failure ends the call, and attributes set before it
            // stay.
            if (CErrorRecord* err = findObjectChecked(target, paths[i]))
                return wrapError(err, ZEK_HERE, getFullName());
            if (CErrorRecord* err = target->applyAttributes(set.value, true))
                return wrapError(err, ZEK_HERE, getFullName());
        }
    }
    return nullptr;
}

CErrorRecord* CStateSwitch::applyTag(const CString& tag) noexcept
{
    // Without this test each parameter change would destroy and rebuild the targets even when the
    // tag stays the same.
    if (tag == m_currentTag)
        return nullptr;
    // Every target's replacement must be possible before anything is released.
    for (CTarget<CObject*>* ref : m_targets)
    {
        CObject* object = ref->resolve();
        if (object && object->parent() && !object->parent()->hasTemplate(tag))
            return object->parent()->makeNoTemplateError(ZEK_HERE, tag);
    }
    for (CTarget<CObject*>* ref : m_targets)
    {
        CObject* object = ref->get();
        if (!object || !object->parent())
            continue; // a target that does not resolve is skipped
        // Parent and short name are read before the release, after which the object must not be
        // used. The replacement takes over the same short name under the same parent.
        CObject* parent = object->parent();
        const CString shortName = object->getShortName();
        object->release();
        CObject* made = nullptr;
        if (CErrorRecord* err = parent->createChild(made, tag, shortName, true, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
        // The reference is set anew to the replacement's full name, so the next tag change finds
        // it.
        ref->init(this, made->getFullName(), CString(), this, CString());
        ref->reportMissing = 1;
    }
    // Stored only after all targets went through; after an error the old tag stays, and the next
    // call with this tag tries again.
    m_currentTag = tag;
    return nullptr;
}

} // namespace zek
