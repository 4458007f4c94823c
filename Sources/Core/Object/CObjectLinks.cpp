// Attribute links ({*path attr} references) and schemes: an attribute of one object follows an attribute of
// another; a store on the source is passed on to every follower.
#include "CObject.h"

#include "CConsole.h"

namespace zek
{

namespace
{

// Calls fn(piece) for every non-empty piece of text between separators; stops early when fn returns false.
template<typename Fn>
void forEachPiece(const CString& text, char32 separator, Fn fn) noexcept
{
    int n = text.length();
    int start = 0;
    for (int i = 0; i <= n; ++i)
    {
        if (i < n && text.charAt(i) != separator)
            continue;
        if (i > start && !fn(text.substr(start, i - start)))
            return;
        start = i + 1;
    }
}

// Depth of changes passed along links on this thread; a loop of links or schemes stops at the limit.
thread_local int t_linkDepth = 0;

// The first follower whose address lies above after (the first one of all when after is null), found in
// the live map so that followers added or removed by a follower's setter are never stale.
CTreeMap<CObject*, CObject::NameMap>::Node* followerAfter(const CTreeMap<CObject*, CObject::NameMap>& map,
                                                          CObject* after) noexcept
{
    using Node = CTreeMap<CObject*, CObject::NameMap>::Node;
    if (!after)
        return map.first();
    Node* best = nullptr;
    for (CTreeNode* node = map.root(); node;)
    {
        Node* n = static_cast<Node*>(node);
        if (std::less<CObject*>()(after, n->key))
        {
            best = n;
            node = node->left;
        }
        else
            node = node->right;
    }
    return best;
}

} // namespace

CObject* CObject::findUpwardsByName(const CString& name) noexcept
{
    for (CObject* o = this; o; o = o->m_parent)
    {
        if (CObject* child = o->findChild(name))
            return child;
    }
    return nullptr;
}

void CObject::linkFollower(CObject* follower, const CString& sourceAttr, const CString& followerAttr) noexcept
{
    auto* entry = m_followers.findOrInsert(follower);
    if (!entry)
        return;
    if (auto* name = entry->value.findOrInsert(sourceAttr))
        name->value.assign(followerAttr);
    follower->m_sources.insert(this);
}

void CObject::removeFollower(CObject* follower) noexcept
{
    m_followers.erase(follower);
}

void CObject::removeSource(CObject* source) noexcept
{
    m_sources.erase(source);
}

CString CObject::linkAttribute(const CString& followerAttr, const CString& ref) noexcept
{
    CString pieces[2];
    int count = 0;
    forEachPiece(ref, ' ',
                 [&](CString piece)
                 {
                     pieces[count++] = static_cast<CString&&>(piece);
                     return count < 2;
                 });
    if (count < 2)
        return CString();

    const CString& first = pieces[0];
    CObject* source = first.charAt(0) == '/' ? findObject(first.substr(1)) : findUpwardsByName(first);
    // No links into the shared tree: it is shared by every instance and thread.
    if (!source || source->m_readOnly || source->isInSharedTree() || source == this)
        return CString();

    const CString& sourceAttr = pieces[1];
    source->linkFollower(this, sourceAttr, followerAttr);
    if (sourceAttr.equalsChars("scheme"))
        return CString();
    CAttrValue* value = source->m_attributes.findValueOf(sourceAttr);
    const CString* text = value ? value->readString() : nullptr;
    return text ? CString(*text) : CString();
}

CErrorRecord* CObject::notifyAttrFollowers(const CString& name, const CAttrValue& value) noexcept
{
    if (m_followers.isEmpty())
        return nullptr;
    if (t_linkDepth >= kMaxLinkDepth)
    {
        CConsole::printLine("Attribute link loop: '%s' not passed on after %d links // %s",
                            name.toNarrow().narrowText(), kMaxLinkDepth,
                            getFullName().toNarrow().narrowText());
        return nullptr;
    }
    ++t_linkDepth;
    CErrorRecord* result = nullptr;
    // Ascending addresses; each step looks the next follower up in the live map, so a follower's setter
    // may add or remove followers without leaving this walk on a stale node.
    for (CObject* last = nullptr;;)
    {
        auto* node = followerAfter(m_followers, last);
        if (!node)
            break;
        CObject* follower = node->key;
        last = follower;
        CErrorRecord* err = nullptr;
        if (node->value.isEmpty())
        {
            // A whole-scheme follower takes every attribute but the source's identity.
            if (!name.equalsChars("full-name"))
                err = follower->onLinkedAttrChanged(this, name, value);
        }
        else if (auto* mapped = node->value.find(name))
        {
            CString target(mapped->value);
            err = follower->onLinkedAttrChanged(this, target, value);
        }
        if (err)
        {
            result = wrapError(err, ZEK_HERE, getFullName());
            break;
        }
    }
    --t_linkDepth;
    return result;
}

CErrorRecord* CObject::onLinkedAttrChanged(CObject*, const CString& name, const CAttrValue& value) noexcept
{
    if (CErrorRecord* err = setAttr(name, value, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CObject::processSchemeAttribute(const CString& text, bool immediate) noexcept
{
    CString first;
    forEachPiece(text, ' ',
                 [&](CString piece)
                 {
                     first = static_cast<CString&&>(piece);
                     return false;
                 });
    if (first.isEmpty())
        return nullptr;
    CObject* scheme = first.charAt(0) == '/' ? findObject(first.substr(1)) : findUpwardsByName(first);
    if (!scheme)
        return nullptr;
    if (scheme->m_readOnly || scheme->isInSharedTree())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CObject_processSchemeAttribute_ReadOnlyScheme Attaching to read-only scheme '%1' "
            "is an error.",
            first);
    if (scheme == this)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CObject_processSchemeAttribute_CircularSchemeRef Circular scheme '%1' reference.",
            first);

    auto* entry = scheme->m_followers.findOrInsert(this);
    if (!entry)
        return nullptr;
    CErrorRecord* err = nullptr;
    int index = 0;
    forEachPiece(text, ' ',
                 [&](const CString& piece)
                 {
                     if (index++ == 0)
                         return true;
                     CString names[2];
                     int count = 0;
                     forEachPiece(piece, '=',
                                  [&](CString part)
                                  {
                                      names[count++] = static_cast<CString&&>(part);
                                      return count < 2;
                                  });
                     if (count == 0)
                         return true;
                     const CString& from = names[0];
                     const CString& to = count > 1 ? names[1] : names[0];
                     // The scheme's map may have been touched by a setter: look the entry up again.
                     if (auto* live = scheme->m_followers.findOrInsert(this))
                     {
                         if (auto* mapped = live->value.findOrInsert(from))
                             mapped->value.assign(to);
                     }
                     if (!from.equalsChars("scheme"))
                     {
                         if (CAttrValue* value = scheme->m_attributes.findValueOf(from))
                             err = setAttr(to, *value, immediate);
                     }
                     return err == nullptr;
                 });
    if (index == 1 && !err)
    {
        // One piece: every attribute of the scheme, under its own name, now and from then on.
        // Its full name stays its own: copying the scheme's would change where the object is found.
        for (auto* node = scheme->m_attributes.first(); node && !err; node = scheme->m_attributes.next(node))
        {
            if (!node->key.equalsChars("full-name"))
                err = setAttr(node->key, node->value, immediate);
        }
    }
    if (err)
        return wrapError(err, ZEK_HERE, getFullName());
    m_sources.insert(scheme);
    return nullptr;
}

} // namespace zek
