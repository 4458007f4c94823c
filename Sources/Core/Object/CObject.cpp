// The object tree: creation and naming of children, the three initialisation phases, release.
#include "CObject.h"

#include "CConsole.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CTemplateRecord.h"
#include "EventArgs.h"

#include <climits>

namespace zek
{

namespace
{

CObject* g_sharedObject = nullptr;
uint64_t g_treeGeneration = 0;

void treeChanged() noexcept
{
    // Relaxed order loses no increment but orders no other memory: seeing a new count does not
    // mean that the change to the tree is visible too.
    __atomic_add_fetch(&g_treeGeneration, 1, __ATOMIC_RELAXED);
}

const CString kFullNameKey("full-name");
const CString kReleaseChildBridged("release-child-bridged");

// Splits a child name at its first '#': the base name and the wanted index (0 when there is none or the
// text after the '#' is not a number).
void splitChildName(const CString& name, CString& base, int32_t& index) noexcept
{
    // "knob#3" gives base "knob" and index 3; plain "knob" gives index 0, and so does "knob#x".
    int hash = name.findChar('#');
    if (hash < 0)
    {
        base.assign(name);
        index = 0;
        return;
    }
    base = name.substr(0, hash);
    index = name.substr(hash + 1).toInt(0, nullptr);
}

// The name of a child relative to its parent (its full name without the parent's full name and the '.').
CString childNameOf(CObject* parent, CObject* child) noexcept
{
    const CString& full = child->getFullName();
    int prefix = parent->getFullName().length();
    // Under a parent named "main.panel" (10 characters) the child "main.panel.knob" yields "knob"
    // from position 11. A parent with an empty name adds no prefix and no dot, so the full name is
    // the child name.
    if (prefix == 0)
        return CString(full);
    return full.substr(prefix + 1);
}

[[nodiscard]] CErrorRecord* eventReleaseChildBridged(CObject* object, CEventArgs* args) noexcept
{
    CErrorRecord* err = object->onReleaseChildBridged(args);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

} // namespace

// --- creators and class info

CObject::CObject() noexcept = default;

CObject* CObject::create() noexcept
{
    return new CObject();
}

void CObject::initClassInfo(CClassInfo* info) noexcept
{
    info->addEventWithArgs(kReleaseChildBridged, &eventReleaseChildBridged);
}

CErrorRecord* CObject::registerCreator(const CString& tag, CCreateFunction create, CClassInfo* info) noexcept
{
    return creators::enter(tag, create, info);
}

// --- the shared tree

CObject* CObject::sharedObject() noexcept
{
    // Acquire pairs with the release store in setSharedObject: a thread that sees the pointer also
    // sees what was written to the tree before it was published.
    return __atomic_load_n(&g_sharedObject, __ATOMIC_ACQUIRE);
}

// Publishing the tree also affects later initialisation: objects that pass initChilds before this
// call become read-only, those that pass it afterwards stay writable.
void CObject::setSharedObject(CObject* object) noexcept
{
    __atomic_store_n(&g_sharedObject, object, __ATOMIC_RELEASE);
    treeChanged();
}

uint64_t CObject::treeGeneration() noexcept
{
    return __atomic_load_n(&g_treeGeneration, __ATOMIC_RELAXED);
}

bool CObject::isInSharedTree() const noexcept
{
    CObject* shared = sharedObject();
    // Without the null test an object that has no root would count as shared while no shared tree
    // is set.
    return shared && m_root == shared;
}

// --- adding children

CObject* CObject::makeChild(const CString& creatorTag, const CString& name, const CClassInfo*& info) noexcept
{
    // Both paths set info before the object is created, because addChild takes the handler maps
    // from it.
    if (const CCreatorRecord* creator = creators::find(creatorTag))
    {
        info = creator->info;
        return creator->create();
    }
    info = creators::defaultClassInfo();
    // These two tags get a plain object without a console line; another tag without a creator is
    // reported and still gets a plain object.
    if (!creatorTag.equalsChars("template") && !creatorTag.equalsChars("content"))
    {
        // The narrow copies are named so that their text outlives the print call.
        CString n = name.toNarrow();
        CString t = creatorTag.toNarrow();
        const CString& full = getFullName();
        if (full.isEmpty())
            CConsole::printLine("Creating CObject '%s' (tag '%s')", n.narrowText(), t.narrowText());
        else
            CConsole::printLine("Creating CObject '%s' (tag '%s') // %s", n.narrowText(), t.narrowText(),
                                full.toNarrow().narrowText());
    }
    return create();
}

// Enters the child in both indexes of the parent: the ordered m_children array and m_childNames,
// which maps a base name to its used indices. It then writes the child's full name. On failure the
// parent is left as it was and the caller still owns the child.
bool CObject::enterChild(CObject* child, const CString& name) noexcept
{
    // A taken index moves to the largest index present plus one.
    CString base;
    int32_t index = 0;
    splitChildName(name, base, index);
    auto* names = m_childNames.findOrInsert(base);
    if (!names)
        return false;
    if (names->value.find(index))
    {
        // With "knob" and "knob#1" present, a second "knob" finds index 0 taken and becomes
        // "knob#2". Gaps are not reused here. last() has an entry because the find above
        // succeeded.
        int32_t largest = names->value.last()->key;
        if (largest < INT32_MAX)
            index = largest + 1;
        else
            for (index = 0; names->value.find(index); ++index)
            {
            }
    }
    auto* entry = names->value.findOrInsert(index);
    CAttrValue* fullName = child->m_attributes.findOrInsertValue(kFullNameKey);
    // The array is appended to last, so a failure of either insertion leaves nothing to undo
    // there.
    if (!entry || !fullName || !m_children.add(child))
    {
        if (entry)
            names->value.eraseNode(entry);
        // A base name without indices must not stay: the code above and removeChild treat a listed
        // base as having at least one child.
        if (names->value.isEmpty())
            m_childNames.eraseNode(names);
        return false;
    }
    entry->value = child;
    treeChanged();
    // Index 0 is written without a suffix, so a child added as "knob#0" is named "knob".
    CString shortName = index == 0 ? base : CString(CString(base, "#"), CString::fromInt(index, 0, 10));
    const CString& own = getFullName();
    // Written straight into the value, not through setAttr, so naming a child queues no setter.
    fullName->setFromText(own.isEmpty() ? shortName : CString(CString(own, "."), shortName));
    return true;
}

CErrorRecord* CObject::addChild(CObject*& out, const CString& tag, const CString& name,
                                bool fromTemplate) noexcept
{
    // Unlike applyAttributes, which skips a read-only object silently, this reports an error.
    if (m_readOnly)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CObject_addChild_ReadOnly Error adding child to read-only object.");

    // With a template the child is created from the template's content tag, and m_tag records that
    // tag rather than the template's name. A template object without a record falls back to the
    // given tag.
    CObject* templateObject = fromTemplate ? findTemplate(tag) : nullptr;
    const CString& creatorTag = templateObject && templateObject->m_templateRecord
                                    ? templateObject->m_templateRecord->contentTag()
                                    : tag;
    const CClassInfo* info = nullptr;
    CObject* child = makeChild(creatorTag, name, info);
    if (!child)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CObject_addChild_NoMemory Out of memory creating object '%1' (tag '%2').",
                         name, creatorTag);

    child->m_attrHandlers = &info->attrHandlers;
    child->m_eventHandlers = &info->eventHandlers;
    // The parent has to be set before the child can be deleted below: the destructor takes an
    // object with an environment but no parent for a root and destroys the environment.
    child->m_parent = this;
    child->m_env = m_env;
    // Ids come from the environment the tree shares; -1 marks an object without one.
    child->m_objectId = m_env ? m_env->takeObjectId() : -1;
    child->m_root = m_root;
    child->m_tag.assign(creatorTag);
    child->m_templateObject = templateObject;
    child->m_creationAttrs = nullptr;
    child->m_pending = nullptr;
    if (!enterChild(child, name))
    {
        // The child never stayed in the parent's indexes, so a plain delete is enough and release
        // is not needed.
        delete child;
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CObject_addChild_NoMemory Out of memory creating object '%1' (tag '%2').",
                         name, creatorTag);
    }
    // Set before the hook runs: when onChildAdded fails, the caller gets the error and also the
    // child, which remains in the tree.
    out = child;

    if (CErrorRecord* err = onChildAdded(child))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CObject::onChildAdded(CObject*) noexcept
{
    return nullptr;
}

// --- initialisation phases

CErrorRecord* CObject::init() noexcept
{
    // Template attributes go first, so a creation attribute of the same name is stored over the
    // template's value.
    if (m_templateObject && m_templateObject->m_templateRecord)
    {
        if (CErrorRecord* err = m_templateObject->m_templateRecord->applyAttributes(this))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (m_creationAttrs)
    {
        // With false the pending setters are not run here; postInit runs them once both sources
        // have been applied.
        if (CErrorRecord* err = applyAttributes(*m_creationAttrs, false))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    m_state = kStateInit;
    return nullptr;
}

CErrorRecord* CObject::postInit() noexcept
{
    // The setters run before the template's children are created, so those children meet a parent
    // whose attributes have taken effect. A failing setter leaves the state unchanged and creates
    // no children.
    if (CErrorRecord* err = runPendingAttributes())
        return wrapError(err, ZEK_HERE, getFullName());
    m_state = kStatePostInit;
    if (m_templateObject && m_templateObject->m_templateRecord)
    {
        if (CErrorRecord* err = m_templateObject->m_templateRecord->createChildren(this))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CObject::initChilds() noexcept
{
    // While no shared object is published, finishing this phase freezes the object: addChild then
    // fails, and attribute maps and pending setters are ignored.
    m_readOnly = sharedObject() == nullptr ? 1 : 0;
    m_state = kStateChildsInit;
    return nullptr;
}

CErrorRecord* CObject::applyAttributes(const CAttrMap& map, bool runHandlers) noexcept
{
    if (m_readOnly)
        return nullptr;
    for (auto* node = map.first(); node; node = map.next(node))
    {
        // An error ends the loop, but the values stored before it remain.
        if (CErrorRecord* err = setAttr(node->key, node->value, false))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (runHandlers)
    {
        // Running the list after the loop lets a setter read the other attributes of the same map,
        // whatever their order.
        if (CErrorRecord* err = runPendingAttributes())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CObject::runPendingAttributes() noexcept
{
    if (m_readOnly)
        return nullptr;
    CAttrValue* value = m_pending;
    // The list is taken off the object first, so values queued while a setter runs start a new
    // list that this loop does not follow.
    m_pending = nullptr;
    // Most recently queued first.
    while (value)
    {
        // The successor is read before the setter runs, because the setter may queue this value
        // again and so overwrite its link.
        CAttrValue* next = value->nextPending();
        value->setNextPending(nullptr);
        value->setQueued(false);
        // A value whose name has no setter is just taken off the list.
        if (CAttrSetter setter = value->handler())
        {
            if (CErrorRecord* err = setter(this, value))
            {
                // The values not reached leave the list; their queued flags are cleared with them, so a
                // later store queues them again instead of never reaching their setters.
                for (CAttrValue* rest = next; rest;)
                {
                    CAttrValue* after = rest->nextPending();
                    rest->setNextPending(nullptr);
                    rest->setQueued(false);
                    rest = after;
                }
                return wrapError(err, ZEK_HERE, getFullName());
            }
        }
        value = next;
    }
    return nullptr;
}

// --- removal and release

void CObject::removeChild(CObject* child) noexcept
{
    // Removes the child from the array, the name index and, if it is a template, the template map.
    // It neither deletes the child nor clears its m_parent; the destructor relies on that pointer
    // to tell a child from a root.
    treeChanged();
    m_children.removeAt(m_children.indexOf(child));

    CString name = childNameOf(this, child);
    CString base;
    int32_t index = 0;
    splitChildName(name, base, index);
    bool removed = false;
    if (auto* names = m_childNames.find(base))
    {
        // The address check matters when the full name was overwritten: the name may now lead to a
        // sibling, whose entry must stay.
        if (auto* entry = names->value.find(index); entry && entry->value == child)
        {
            names->value.eraseNode(entry);
            if (names->value.isEmpty())
                m_childNames.eraseNode(names);
            removed = true;
        }
    }
    if (!removed)
    {
        // The child's full name no longer tells its entry (the attribute was overwritten): find it by
        // address, so no entry is left pointing at a released object.
        for (auto* names = m_childNames.first(); names && !removed;)
        {
            // Taken before the erase below, which may free the current node.
            auto* nextNames = m_childNames.next(names);
            for (auto* entry = names->value.first(); entry; entry = names->value.next(entry))
            {
                if (entry->value == child)
                {
                    names->value.eraseNode(entry);
                    if (names->value.isEmpty())
                        m_childNames.eraseNode(names);
                    removed = true;
                    break;
                }
            }
            names = nextNames;
        }
    }

    if (child->m_templateRecord)
    {
        // The name is tried first; if it leads elsewhere, the map is searched by address so that
        // findTemplate cannot return a released object.
        auto* entry = m_templates.find(name);
        if (!entry || entry->value != child)
        {
            for (entry = m_templates.first(); entry && entry->value != child; entry = m_templates.next(entry))
            {
            }
        }
        if (entry)
            m_templates.eraseNode(entry);
    }
}

void CObject::detachFromParent() noexcept
{
    if (m_parent)
        m_parent->removeChild(this);
}

// Links are kept on both sides, so each one is also removed from the environment or the other
// object; otherwise they would keep a pointer to this object after its release.
void CObject::dropLinks() noexcept
{
    for (auto* sender = m_listened.first(); sender; sender = m_listened.next(sender))
    {
        if (m_env)
        {
            for (auto* event = sender->value.first(); event; event = sender->value.next(event))
                m_env->removeListener(this, sender->key, event->key);
        }
    }
    m_listened.clear();

    // The call must alter the other object's followers and leave m_sources alone, since the walk
    // is still using it. The followers loop below depends on the same rule.
    for (auto* source = m_sources.first(); source; source = m_sources.next(source))
        source->key->removeFollower(this);
    m_sources.clear();

    for (auto* follower = m_followers.first(); follower; follower = m_followers.next(follower))
        follower->key->removeSource(this);
    m_followers.clear();
}

void CObject::release() noexcept
{
    // Depth first without recursion, so a deep tree cannot exhaust the stack: links are dropped on the way
    // down, and each object is detached and destroyed once its children are gone, the last child first.
    // Each child is taken from the live array, so a child whose release also removes a sibling never
    // leaves a stale pointer behind.
    dropLinks();
    CObject* node = this;
    for (;;)
    {
        // For A with children B and C, where C has a child D, the order of destruction is D, C, B,
        // A. The count is read afresh on each pass, so siblings removed meanwhile are not visited.
        int n = node->m_children.count();
        if (n > 0)
        {
            node = node->m_children[n - 1];
            node->dropLinks();
            continue;
        }
        // Parent and end condition are read now, because node may not be dereferenced after the
        // delete.
        CObject* parent = node->m_parent;
        bool done = node == this;
        node->detachFromParent();
        delete node;
        // Returning here also covers a root, whose parent is null and must not reach the lines
        // below.
        if (done)
            return;
        // A detach that did not remove the child from its parent's array: drop the stale slot here.
        int left = parent->m_children.count();
        if (left > 0 && parent->m_children[left - 1] == node)
            parent->m_children.removeAt(left - 1);
        node = parent;
    }
}

// Asks the parent to release this object through its release event; the parent's
// onReleaseChildBridged does the work. A root has no parent to ask, so the call does nothing.
void CObject::releaseBridged() noexcept
{
    if (!m_parent)
        return;
    CEventArgs args;
    // The id lets the parent tell this object from a later one of the same name.
    if (CAttrValue* id = args.findOrInsertChars("sender-id"))
        id->setInt(m_objectId);
    m_parent->runEventBridged(getFullName(), kReleaseChildBridged, &args);
}

CErrorRecord* CObject::onReleaseChildBridged(CEventArgs* args) noexcept
{
    const CString* name = stringArg(args, "sender");
    if (!name)
        return nullptr;
    // An object that is already gone is not an error, so a repeated request ends here quietly.
    CObject* object = findObject(*name);
    if (!object)
        return nullptr;
    // An id that does not read as a number does not stop it, as none does not.
    if (intArg(args, "sender-id", object->m_objectId) != object->m_objectId)
        return nullptr;
    object->release();
    return nullptr;
}

// Neither detaches the object nor deletes its children; release does both and is the way to
// destroy an object that is in a tree.
CObject::~CObject()
{
    treeChanged();
    // Only a root owns the environment. Children share the pointer, and their m_parent is still
    // set here even after detaching, so they leave the environment alone.
    if (!m_parent && m_env)
    {
        CObjectEnv* env = m_env;
        m_env = nullptr;
        env->destroy();
    }
    delete m_templateRecord;
    m_templateRecord = nullptr;
}

// --- roots, environments, templates

void CObject::initRoot(CObjectEnv* env) noexcept
{
    CClassInfo* info = creators::defaultClassInfo();
    treeChanged();
    m_parent = nullptr;
    m_root = this;
    m_creationAttrs = nullptr;
    m_templateObject = nullptr;
    m_attrHandlers = &info->attrHandlers;
    m_eventHandlers = &info->eventHandlers;
    m_pending = nullptr;
    m_env = env;
    m_objectId = env ? env->takeObjectId() : -1;
}

uint32_t CObject::getEnvId() const noexcept
{
    // 0 stands for an object without an environment.
    return m_env ? m_env->id() : 0;
}

void CObject::setTemplateRecord(CTemplateRecord* record) noexcept
{
    // The object owns its record, so the old one is freed, except when the same record is set
    // again. Passing null removes the record.
    if (m_templateRecord != record)
        delete m_templateRecord;
    m_templateRecord = record;
}

void CObject::enterTemplate(CObject* templateChild) noexcept
{
    // Anything but a direct child that already has its template record is ignored, so
    // setTemplateRecord has to come first.
    if (!templateChild || !templateChild->m_templateRecord || templateChild->m_parent != this)
        return;
    // The key is the name relative to this object, the same one removeChild uses to find the
    // entry; an existing entry of that name is replaced.
    if (auto* node = m_templates.findOrInsert(childNameOf(this, templateChild)))
        node->value = templateChild;
}

// --- lookup error records

CErrorRecord* CObject::makeFindError(const CString& file, int line, const CString& path) noexcept
{
    // File and line are the caller's, so the record points at the failed lookup and not at this
    // helper. The message shows the path both as given and as resolved from this object.
    const CString& own = getFullName();
    return makeError(nullptr, file, line, own,
                     "@zekstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.",
                     path, resolvePath(path), own);
}

CErrorRecord* CObject::makeCastError(const CString& file, int line, const CString& path) noexcept
{
    // For a path that does lead to an object, but one of a different type than the caller asked
    // for.
    const CString& own = getFullName();
    return makeError(
        nullptr, file, line, own,
        "@zekstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' ('%2') at %3.", path,
        resolvePath(path), own);
}

CErrorRecord* CObject::makeAttrEmptyError(const CString& file, int line, const CString& attrName) noexcept
{
    const CString& own = getFullName();
    return makeError(
        nullptr, file, line, own,
        "@zekstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.",
        attrName, own);
}

CErrorRecord* CObject::makeAttrFindError(const CString& file, int line, const CString& attrName,
                                         const CString& text) noexcept
{
    const CString& own = getFullName();
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): text lives in the attribute map
    CString copy(text);
    return makeError(
        nullptr, file, line, own,
        "@zekstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
        "object '%2' ('%3') at %4.",
        attrName, copy, resolvePath(copy), own);
}

CErrorRecord* CObject::makeAttrCastError(const CString& file, int line, const CString& attrName,
                                         const CString& text) noexcept
{
    const CString& own = getFullName();
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): text lives in the attribute map
    CString copy(text);
    return makeError(
        nullptr, file, line, own,
        "@zekstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') "
        "of incompatible type at %4.",
        attrName, copy, resolvePath(copy), own);
}

CErrorRecord* CObject::makeNoTemplateError(const CString& file, int line, const CString& tag) noexcept
{
    return makeError(nullptr, file, line, getFullName(),
                     "@zekstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.", tag);
}

CErrorRecord* CObject::makeInvalidClassError(const CString& file, int line, const CString& tag,
                                             const CString& name) noexcept
{
    return makeError(
        nullptr, file, line, getFullName(),
        "@zekstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag "
        "'%1', child name '%2').",
        tag, name);
}

} // namespace zek
