// The base of every object the framework builds from data: a node of an object tree with named children,
// typed attributes, events and listeners, attribute links, run-time templates and path lookup.
//
// A tree is built, changed and released by one thread at a time; only the listener registry of a tree's
// environment (CObjectEnv) is shared between threads.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"
#include "CCheckedObject.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zek
{

class CObjectEnv;
class CObjectEventBridge;
class CTemplateRecord;

// A name as a range of characters of a string (no copy), for allocation-free lookups.
struct CNameRange
{
    const CString* text = nullptr;
    int start = 0;
    int length = 0;
};

class CObject : public CCheckedObject
{
public:
    // Initialisation states.
    enum State : uint32_t
    {
        kStateMade = 0,
        kStateInit = 1,
        kStatePostInit = 2,
        kStateChildsInit = 3,
        kStateLoaded = 4,
    };

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CObject() noexcept;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject();

    // --- creators and class info
    // A plain object from the pooled allocator; null when memory runs out.
    static CObject* create() noexcept;
    // The plain object's level of every class-init chain: "release-child-bridged" and nothing else.
    static void initClassInfo(CClassInfo* info) noexcept;
    [[nodiscard]] static CErrorRecord* registerCreator(const CString& tag, CCreateFunction create,
                                                       CClassInfo* info) noexcept;

    // --- the tree
    [[nodiscard]] CErrorRecord* addChild(CObject*& out, const CString& tag, const CString& name,
                                         bool fromTemplate) noexcept;
    [[nodiscard]] virtual CErrorRecord* init() noexcept;
    [[nodiscard]] virtual CErrorRecord* postInit() noexcept;
    [[nodiscard]] virtual CErrorRecord* initChilds() noexcept;
    [[nodiscard]] virtual CErrorRecord* onChildAdded(CObject* child) noexcept;
    virtual void removeChild(CObject* child) noexcept;
    virtual void dropLinks() noexcept;
    virtual void detachFromParent() noexcept;
    [[nodiscard]] virtual CErrorRecord* onLinkedAttrChanged(CObject* source, const CString& name,
                                                            const CAttrValue& value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onReleaseChildBridged(CEventArgs* args) noexcept;

    [[nodiscard]] CErrorRecord* applyAttributes(const CAttrMap& map, bool runHandlers) noexcept;
    [[nodiscard]] CErrorRecord* runPendingAttributes() noexcept;
    // Destroys this object and its subtree: every descendant is unlinked and destroyed before its ancestors,
    // the children of one parent last first.
    void release() noexcept;
    // Asks the parent to release this object later, on the thread of the nearest event bridge.
    void releaseBridged() noexcept;
    void initRoot(CObjectEnv* env) noexcept;
    uint32_t getEnvId() const noexcept;

    CObject* parent() const noexcept { return m_parent; }
    CObject* root() const noexcept { return m_root; }
    CObjectEnv* env() const noexcept { return m_env; }
    int32_t objectId() const noexcept { return m_objectId; }
    const CString& tag() const noexcept { return m_tag; }
    uint32_t state() const noexcept { return m_state; }
    void setState(uint32_t state) noexcept { m_state = state; }
    bool isReadOnly() const noexcept { return m_readOnly != 0; }
    int childCount() const noexcept { return m_children.count(); }
    CObject* childAt(int i) const noexcept { return m_children[i]; }
    CObject* templateObject() const noexcept { return m_templateObject; }
    CTemplateRecord* templateRecord() const noexcept { return m_templateRecord; }
    const CAttrMap& attributes() const noexcept { return m_attributes; }

    // --- run-time template seam (the data-set loader fills these)
    // Makes this object a template object owning the record (a previous record is freed).
    void setTemplateRecord(CTemplateRecord* record) noexcept;
    // Enters a child that holds a template record in this object's template map under its short name.
    void enterTemplate(CObject* templateChild) noexcept;

    // --- the shared tree
    static CObject* sharedObject() noexcept;
    // Set once at start-up before the shared tree is loaded; cleared at unload.
    static void setSharedObject(CObject* object) noexcept;
    // True for objects of the shared tree, to which no link from another tree may be made.
    bool isInSharedTree() const noexcept;

    // --- attributes: cached typed reads (defaults when absent or not convertible)
    template<size_t N>
    bool getAttrBool(const char (&name)[N]) noexcept
    {
        return readAttrBool(name);
    }
    template<size_t N>
    int32_t getAttrInt(const char (&name)[N]) noexcept
    {
        return readAttrInt(name);
    }
    template<size_t N>
    double getAttrDouble(const char (&name)[N]) noexcept
    {
        return readAttrDouble(name);
    }
    template<size_t N>
    const CString& getAttrString(const char (&name)[N]) noexcept
    {
        return readAttrString(name);
    }
    bool readAttrBool(const char* name) noexcept;
    int32_t readAttrInt(const char* name) noexcept;
    double readAttrDouble(const char* name) noexcept;
    const CString& readAttrString(const char* name) noexcept;
    const CString& getFullName() noexcept { return readAttrString("full-name"); }
    CString getShortName() noexcept;
    // The value of a name, or null; nothing is inserted.
    CAttrValue* findAttr(const CString& name) noexcept;
    CAttrValue* findAttrChars(const char* name) noexcept;

    // --- attributes: setting
    [[nodiscard]] CErrorRecord* setAttr(const CString& name, const CAttrValue& value,
                                        bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* setAttrFromText(const CString& name, const CString& text,
                                                bool immediate) noexcept;
    // Stores text that is data (read back from a settings item, a preset or a saved state) as it is: kind
    // detection as setAttrFromText, but braces are characters, never references.
    [[nodiscard]] CErrorRecord* setAttrFromLiteralText(const CString& name, const CString& text,
                                                       bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* setAttrInt(const CString& name, int32_t value, bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* setAttrDouble(const CString& name, double value, bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* setAttrPointer(const CString& name, void* value, bool immediate) noexcept;
    [[nodiscard]] CErrorRecord* applyAttrHandler(const CString& name, CAttrValue* value,
                                                 bool immediate) noexcept;
    CString resolveAttrRef(const CString& ref, const CString& attrName, const CString& defaultText,
                           bool localOnly) noexcept;
    // Replaces the brace references of a text; false when it held none. Bounded: a chain of references that
    // keeps reproducing itself, or an expansion that would grow past kMaxExpandedLength characters, ends as
    // the empty text, with a log line.
    bool expandReferences(CString& text, const CString& attrName) noexcept;
    static constexpr int kMaxExpansions = 64;
    static constexpr int kMaxExpandedLength = 1 << 20;

    // --- events
    [[nodiscard]] CErrorRecord* runEvent(const CString& name, CEventArgs* args) noexcept;
    [[nodiscard]] CErrorRecord* runEventNoArgs(const CString& name) noexcept;
    void listenObject(const CString& sender, const CString& event, const CString& handler) noexcept;
    void unlistenObject(const CString& sender, const CString& event) noexcept;
    [[nodiscard]] CErrorRecord* fireEvent(const CString& event, CEventArgs* args,
                                          bool forceBridged = false) noexcept;
    [[nodiscard]] CErrorRecord* fireEventNoArgs(const CString& event, bool forceBridged = false) noexcept;
    void runEventBridged(const CString& sender, const CString& handler, CEventArgs* args) noexcept;
    CObject* findEventBridgeOwner(uint64_t& ownerThread, CObjectEventBridge*& bridge) noexcept;
    // Makes this object the owner of a bridge whose thread is ownerThread (null: no longer an owner). The
    // bridge stays the caller's and must stay alive while attached (a main-thread bridge unhooks itself).
    void attachEventBridge(CObjectEventBridge* bridge, uint64_t ownerThread) noexcept;
    bool isListening(const CString& sender, const CString& event) const noexcept;
    CObjectEventBridge* eventBridge() const noexcept { return m_eventBridge; }

    // --- attribute links and schemes
    CString linkAttribute(const CString& followerAttr, const CString& ref) noexcept;
    [[nodiscard]] CErrorRecord* notifyAttrFollowers(const CString& name, const CAttrValue& value) noexcept;
    [[nodiscard]] CErrorRecord* processSchemeAttribute(const CString& text, bool immediate) noexcept;
    // Changes passed along links nest; a loop of links or schemes ends here, with a log line.
    static constexpr int kMaxLinkDepth = 32;

    // --- paths
    // A count that moves whenever the names of any tree change: a child entered or removed, an object
    // destroyed, the shared object replaced. While it stays, every path finds what it found before (or
    // nothing again), so a caller may keep a lookup's result with the count it was made at.
    static uint64_t treeGeneration() noexcept;
    CObject* findObject(const CString& path) noexcept;
    CString resolvePath(const CString& path) noexcept;
    CObject* findChild(const CString& name) noexcept;
    CString findObjectFullName(const CString& path) noexcept;
    bool isDescendantOf(const CString& fullName) noexcept;
    bool isSelfOrDescendantOf(const CString& fullName) noexcept;
    bool hasTemplate(const CString& name) noexcept;
    CObject* findTemplate(const CString& name) noexcept;

    // --- typed lookups
    template<class T>
    [[nodiscard]] CErrorRecord* findObjectChecked(T*& out, const CString& path) noexcept;
    template<class T>
    [[nodiscard]] CErrorRecord* findObjectByAttr(T*& out, const CString& attrName, bool required) noexcept;

    // --- run-time templates
    template<class T>
    [[nodiscard]] CErrorRecord* createChild(T*& out, const CString& tag, const CString& name,
                                            bool requireTemplate, CAttrMap* creationAttrs) noexcept;

    // Error records of the typed lookups and run-time templates (out of line, built only on failure).
    [[nodiscard]] CErrorRecord* makeFindError(const CString& file, int line, const CString& path) noexcept;
    [[nodiscard]] CErrorRecord* makeCastError(const CString& file, int line, const CString& path) noexcept;
    [[nodiscard]] CErrorRecord* makeAttrEmptyError(const CString& file, int line,
                                                   const CString& attrName) noexcept;
    [[nodiscard]] CErrorRecord* makeAttrFindError(const CString& file, int line, const CString& attrName,
                                                  const CString& text) noexcept;
    [[nodiscard]] CErrorRecord* makeAttrCastError(const CString& file, int line, const CString& attrName,
                                                  const CString& text) noexcept;
    [[nodiscard]] CErrorRecord* makeNoTemplateError(const CString& file, int line,
                                                    const CString& tag) noexcept;
    [[nodiscard]] CErrorRecord* makeInvalidClassError(const CString& file, int line, const CString& tag,
                                                      const CString& name) noexcept;
    const CString& attrText(const CString& attrName) noexcept;

    // Internal: used by the environment's dispatch and the link machinery.
    using ChildIndex = CTreeMap<int32_t, CObject*>;
    using ListenEntry = CTreeMap<CString, CEventHandlerEntry>;
    using NameMap = CTreeMap<CString, CString>;
    const CEventHandlerMap* eventHandlers() const noexcept { return m_eventHandlers; }

private:
    friend class CObjectEnv;

    CObject* makeChild(const CString& creatorTag, const CString& name, const CClassInfo*& info) noexcept;
    bool enterChild(CObject* child, const CString& name) noexcept;
    CObject* lookupChild(const CNameRange& name) noexcept;
    CObject* findUpwardsByName(const CString& name) noexcept;
    CAttrValue* storeEntry(const CString& name) noexcept;
    [[nodiscard]] CErrorRecord* finishStore(const CString& name, CAttrValue* value, bool immediate) noexcept;
    void removeFollower(CObject* follower) noexcept;
    void removeSource(CObject* source) noexcept;
    void linkFollower(CObject* follower, const CString& sourceAttr, const CString& followerAttr) noexcept;

    const CAttrHandlerMap* m_attrHandlers = nullptr;
    CAttrMap m_attributes;
    CAttrValue* m_pending = nullptr;
    CArray<CObject*> m_children;
    CObjectEventBridge* m_eventBridge = nullptr;
    const CEventHandlerMap* m_eventHandlers = nullptr;
    uint32_t m_state = kStateMade;
    uint8_t m_readOnly = 0;
    CTemplateRecord* m_templateRecord = nullptr;
    CAttrMap* m_creationAttrs = nullptr;
    CObject* m_templateObject = nullptr;
    CTreeMap<CString, ChildIndex> m_childNames;
    CTreeMap<CString, ListenEntry> m_listened;
    CObjectEnv* m_env = nullptr;
    CObject* m_parent = nullptr;
    CObject* m_root = nullptr;
    int32_t m_objectId = -1;
    CString m_tag;
    CTreeMap<CString, CObject*> m_templates;
    uint64_t m_bridgeOwnerThread = 0;
    uint8_t m_usesParentBridge = 1;
    CTreeMap<CObject*, NameMap> m_followers;
    CTreeSet<CObject*> m_sources;
};

// --- typed lookups and run-time templates

namespace object_detail
{
// The run-time type test of the typed lookups: the object as a T when its class is T, derives from T, or
// implements T beside CObject; null otherwise. No test for T = CObject.
template<class T>
T* castObject(CObject* object) noexcept
{
    if constexpr (std::is_same_v<T, CObject>)
        return object;
    else
        return object ? dynamic_cast<T*>(object) : nullptr;
}
} // namespace object_detail

template<class T>
CErrorRecord* CObject::findObjectChecked(T*& out, const CString& path) noexcept
{
    CObject* object = findObject(path);
    if (!object)
        return makeFindError(ZEK_HERE, path);
    out = object_detail::castObject<T>(object);
    return out ? nullptr : makeCastError(ZEK_HERE, path);
}

template<class T>
CErrorRecord* CObject::findObjectByAttr(T*& out, const CString& attrName, bool required) noexcept
{
    const CString& text = attrText(attrName);
    if (text.isEmpty())
    {
        out = nullptr;
        return required ? makeAttrEmptyError(ZEK_HERE, attrName) : nullptr;
    }
    CObject* object = findObject(text);
    if (!object)
        return makeAttrFindError(ZEK_HERE, attrName, text);
    out = object_detail::castObject<T>(object);
    return out ? nullptr : makeAttrCastError(ZEK_HERE, attrName, text);
}

template<class T>
CErrorRecord* CObject::createChild(T*& out, const CString& tag, const CString& name, bool requireTemplate,
                                   CAttrMap* creationAttrs) noexcept
{
    out = nullptr;
    if (requireTemplate && !hasTemplate(tag))
        return makeNoTemplateError(ZEK_HERE, tag);
    CObject* child = nullptr;
    if (CErrorRecord* err = addChild(child, tag, name, true))
        return wrapError(err, ZEK_HERE, getFullName());
    out = object_detail::castObject<T>(child);
    if (!out)
    {
        if (child)
            child->release();
        return makeInvalidClassError(ZEK_HERE, tag, name);
    }
    child->m_creationAttrs = creationAttrs;
    CErrorRecord* err = child->init();
    if (!err)
        err = child->postInit();
    if (!err)
        err = child->initChilds();
    child->m_creationAttrs = nullptr;
    return err ? wrapError(err, ZEK_HERE, getFullName()) : nullptr;
}

} // namespace zek
