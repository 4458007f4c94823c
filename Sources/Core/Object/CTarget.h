// A reference from one object of a tree (the owner) to another (the target), named by a path that one of
// the owner's attributes holds, or by a fixed default path.
//
// The reference never keeps its target alive and never answers from memory: every resolve and get reads
// the attribute, walks the path and checks the type again. The remembered target only serves to notice a
// change. The owner's listens to the target are registered under the target's full name, so a target that
// does not exist yet, or is released and built again under the same name, still reaches the owner.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CObject.h"
#include "CString.h"
#include "CTreeMap.h"

#include <type_traits>

namespace zek
{

namespace target_detail
{
// Log lines of a missing target (plain lines through the console, cut to 1023 bytes).
void logNotFound(const CString& path, const CString& pathAttr, CObject* owner) noexcept;
void logNullUsage(const CString& path, CObject* owner) noexcept;
// Runs an event without arguments on an object; an error is logged and freed.
void runLogged(CObject* object, const CString& event) noexcept;
extern const CString kViewAreaUpdate;         // "view-area-update"
extern const CString kRequestViewAreaUpdates; // "request-view-area-updates"
} // namespace target_detail

template<class T>
class CTarget : public CCheckedObject
{
    static_assert(std::is_pointer_v<T>, "CTarget takes a pointer type");
    using Object = std::remove_pointer_t<T>;

public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CTarget() noexcept = default;
    CTarget(const CTarget&) = delete;
    CTarget& operator=(const CTarget&) = delete;
    virtual ~CTarget() { reset(); }

    // Attaches the reference to its owner (never null), or points an attached reference elsewhere, and
    // moves the recorded listens to the new path. Does not look the target up.
    void init(CObject* owner, const CString& defaultPath, const CString& changeEvent, CObject* listener,
              const CString& pathAttr) noexcept;
    // Makes the owner follow one event of the target with one of its own handlers.
    void listen(const CString& event, const CString& handler) noexcept;
    CString getTargetPath() const noexcept { return targetPath(); }
    // The path as it reads now (the owner's attribute or the default path), without a copy.
    const CString& pathText() const noexcept { return targetPath(); }
    // The target, or null when it is missing or of another type. Runs onTargetChanged on a change.
    T resolve() noexcept;
    // As resolve, and logs the misuse when the target is missing.
    T get() noexcept;
    void onTargetChanged() noexcept;
    void reset() noexcept;

    // When set (after init), a missing target is logged on each resolve.
    uint8_t reportMissing = 0;

    const CString& resolvedFullName() const noexcept { return m_resolvedFullName; }
    CObject* owner() const noexcept { return m_owner; }

private:
    static T cast(CObject* object) noexcept
    {
        if (!object)
            return nullptr;
        if constexpr (std::is_same_v<Object, CObject>)
            return object;
        else
            return dynamic_cast<T>(object);
    }
    static CObject* asObject(T target) noexcept
    {
        if constexpr (std::is_base_of_v<CObject, Object>)
            return target;
        else
            return target ? dynamic_cast<CObject*>(target) : nullptr;
    }
    // The path as a reference into the owner's attribute cache or the default path: no copy.
    const CString& targetPath() const noexcept
    {
        if (!m_owner || m_pathAttr.isEmpty())
            return m_defaultPath;
        return m_owner->attrText(m_pathAttr);
    }

    CString m_pathAttr;
    CString m_changeEvent;
    CObject* m_listener = nullptr;
    CString m_resolvedFullName;
    T m_target = nullptr;
    CTreeMap<CString, CString> m_listened;
    uint8_t m_viewAreaUpdate = 0;
    CString m_defaultPath;
    CString m_currentPath;
    CObject* m_owner = nullptr;
};

// The answer of a CTarget kept between the calls of a path that runs every tick: the target is looked up
// again only when the tree's names (CObject::treeGeneration) or the target's path changed since it was found.
// A missing target is looked up (and reported) every time, as by CTarget::resolve.
template<class T>
class CKeptTarget
{
public:
    T resolve(CTarget<T>& target) noexcept
    {
        const uint64_t generation = CObject::treeGeneration();
        if (m_found && generation == m_generation && target.pathText() == m_path)
            return m_found;
        m_found = target.resolve();
        m_generation = generation;
        m_path.assign(target.pathText());
        return m_found;
    }

private:
    T m_found = nullptr;
    uint64_t m_generation = 0;
    CString m_path;
};

template<class T>
void CTarget<T>::init(CObject* owner, const CString& defaultPath, const CString& changeEvent,
                      CObject* listener, const CString& pathAttr) noexcept
{
    m_pathAttr.assign(pathAttr);
    m_changeEvent.assign(changeEvent);
    m_listener = listener ? listener : owner;
    reportMissing = 0;
    m_target = nullptr;
    m_defaultPath.assign(defaultPath);
    m_owner = owner;

    const CString& path = targetPath();
    m_resolvedFullName = owner->resolvePath(path);
    CString previous = m_currentPath.isEmpty() ? CString() : owner->resolvePath(m_currentPath);
    for (auto* node = m_listened.first(); node; node = m_listened.next(node))
    {
        if (!m_currentPath.isEmpty())
            owner->unlistenObject(previous, node->key);
        if (!path.isEmpty())
            owner->listenObject(m_resolvedFullName, node->key, node->value);
    }
    m_currentPath.assign(path);
    onTargetChanged();
}

template<class T>
void CTarget<T>::listen(const CString& event, const CString& handler) noexcept
{
    m_listened.findOrInsert(event)->value.assign(handler);
    const CString& path = targetPath();
    if (!path.isEmpty() && m_owner)
    {
        m_resolvedFullName = m_owner->resolvePath(path);
        m_owner->listenObject(m_resolvedFullName, event, handler);
    }
    if (event.compare(target_detail::kViewAreaUpdate) == 0)
        m_viewAreaUpdate = 1;
}

template<class T>
T CTarget<T>::resolve() noexcept
{
    if (!m_owner)
    {
        if (reportMissing)
            target_detail::logNotFound(m_defaultPath, m_pathAttr, nullptr);
        return nullptr;
    }
    T found = cast(m_owner->findObject(targetPath()));
    if (found != m_target)
    {
        m_target = found;
        onTargetChanged();
    }
    if (reportMissing && !m_target)
        target_detail::logNotFound(targetPath(), m_pathAttr, m_owner);
    return m_target;
}

template<class T>
T CTarget<T>::get() noexcept
{
    T t = resolve();
    if (!t)
        target_detail::logNullUsage(targetPath(), m_owner);
    return t;
}

template<class T>
void CTarget<T>::onTargetChanged() noexcept
{
    if (!m_changeEvent.isEmpty() && m_listener)
        target_detail::runLogged(m_listener, m_changeEvent);
    if (m_viewAreaUpdate && m_target)
    {
        if (CObject* object = asObject(m_target))
            target_detail::runLogged(object, target_detail::kRequestViewAreaUpdates);
    }
}

template<class T>
void CTarget<T>::reset() noexcept
{
    if (!m_resolvedFullName.isEmpty() && m_owner)
    {
        for (auto* node = m_listened.first(); node; node = m_listened.next(node))
            m_owner->unlistenObject(m_resolvedFullName, node->key);
        m_resolvedFullName.assign(CString::empty);
    }
    m_pathAttr.assign(CString::empty);
    m_changeEvent.assign(CString::empty);
    m_defaultPath.assign(CString::empty);
    m_listener = nullptr;
    m_target = nullptr;
    m_owner = nullptr;
    reportMissing = 0;
    m_viewAreaUpdate = 0;
    m_listened.clear();
}

} // namespace zek
