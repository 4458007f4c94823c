// Object paths: "." and "^" steps, names with '#' indices, "/" and "shared::" starts. Every step is one
// indexed lookup among the direct children or one step to the parent; nothing searches the tree, nothing
// allocates on the way (names are compared in place).
#include "CObject.h"

#include <cstring>

namespace zek
{

namespace
{

const char kSharedPrefix[] = "shared::";
// Counts the characters without the terminating zero. findObject and resolvePath begin reading
// names at this position, so it must change together with the text.
constexpr int kSharedPrefixLength = 8;

bool startsWithShared(const CString& path) noexcept
{
    // Tested first so that charAt below never reads past the end of a shorter path.
    if (path.length() < kSharedPrefixLength)
        return false;
    for (int i = 0; i < kSharedPrefixLength; ++i)
    {
        if (path.charAt(i) != static_cast<unsigned char>(kSharedPrefix[i]))
            return false;
    }
    return true;
}

// Ordering of a key against a range of characters, consistent with CString::compare: code points compared
// one by one (8-bit characters as 0 to 255, 32-bit ones as signed values), the shorter text first.
int compareKeyToRange(const CString& key, const CNameRange& r) noexcept
{
    const CString& t = *r.text;
    int n = key.length() < r.length ? key.length() : r.length;
    // Raw bytes can be compared only when both texts are 8-bit; memcmp takes them as unsigned,
    // which gives the 0 to 255 order. If either text is wide, the loop goes character by
    // character.
    if (!key.isWide() && !t.isWide())
    {
        int c = std::memcmp(key.narrowText(), t.narrowText() + r.start, static_cast<size_t>(n));
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            int32_t a = static_cast<int32_t>(key.charAt(i));
            int32_t b = static_cast<int32_t>(t.charAt(r.start + i));
            if (a != b)
                return a < b ? -1 : 1;
        }
    }
    // The common part is equal, so the length decides: key "ab" against the range "abc" gives -1.
    if (key.length() == r.length)
        return 0;
    return key.length() < r.length ? -1 : 1;
}

// Returns the offset from the start of the range, not of the text, or -1; lookupChild uses it
// directly as the length of the base name. For narrow text c must fit in 8 bits, because memchr
// compares only its low byte.
int findCharInRange(const CNameRange& r, char32 c) noexcept
{
    if (!r.text->isWide())
    {
        const char* begin = r.text->narrowText() + r.start;
        const void* hit = std::memchr(begin, static_cast<int>(c), static_cast<size_t>(r.length));
        return hit ? static_cast<int>(static_cast<const char*>(hit) - begin) : -1;
    }
    for (int i = 0; i < r.length; ++i)
    {
        if (r.text->charAt(r.start + i) == c)
            return i;
    }
    return -1;
}

// Position of the next '.' or '^' at or after pos, or the length.
int nextSeparator(const CString& path, int pos) noexcept
{
    int n = path.length();
    if (!path.isWide())
    {
        const char* text = path.narrowText();
        for (; pos < n; ++pos)
        {
            if (text[pos] == '.' || text[pos] == '^')
                return pos;
        }
        return n;
    }
    for (; pos < n; ++pos)
    {
        char32 c = path.charAt(pos);
        if (c == '.' || c == '^')
            return pos;
    }
    return n;
}

} // namespace

// Children are kept in two levels, base name and then index. "item" gives the first entry of the
// inner map, "item#" the last, and "item#2" the one stored under key 2, whatever its position. An
// unknown name or index gives null.
CObject* CObject::lookupChild(const CNameRange& name) noexcept
{
    // The base name is the text before the first '#'.
    int hash = findCharInRange(name, '#');
    CNameRange base = name;
    if (hash >= 0)
        base.length = hash;

    using NameNode = CTreeMap<CString, ChildIndex>::Node;
    const ChildIndex* inner = nullptr;
    // Descends by hand because the name is a range inside a longer path, and a CString key would
    // need a copy. This works only while compareKeyToRange agrees with the order the map was built
    // in; a positive result means the node's key is larger, so the search goes left.
    for (CTreeNode* node = m_childNames.root(); node;)
    {
        NameNode* n = static_cast<NameNode*>(node);
        int c = compareKeyToRange(n->key, base);
        if (c == 0)
        {
            inner = &n->value;
            break;
        }
        node = c > 0 ? node->left : node->right;
    }
    if (!inner || inner->isEmpty())
        return nullptr;
    if (hash < 0)
        return inner->first()->value;
    if (hash == name.length - 1)
        return inner->last()->value;
    // An index text is short: the copy stays inline.
    CString indexText = name.text->substr(name.start + hash + 1, name.length - hash - 1);
    bool ok = false;
    int32_t index = indexText.toInt(0, &ok);
    // An index that toInt rejects finds nothing; it does not fall back to the first child.
    if (!ok)
        return nullptr;
    auto* found = inner->find(index);
    return found ? found->value : nullptr;
}

// Takes the whole text as one name: '.' and '^' are not steps here, but a '#' index still works.
CObject* CObject::findChild(const CString& name) noexcept
{
    return lookupChild(CNameRange{&name, 0, name.length()});
}

// Returns null as soon as a step fails. A leading '.' or '^' starts at this object, "shared::" at
// the shared object, and other paths at the root, with or without a leading '/'. For example
// "a.b^c" finds a, drops b unread, steps from a up to the root and looks up c there.
CObject* CObject::findObject(const CString& path) noexcept
{
    int n = path.length();
    if (n == 0)
        return nullptr;
    CObject* current;
    int pos = 0;
    char32 first = path.charAt(0);
    if (first == '.' || first == '^')
        current = this;
    else if (startsWithShared(path))
    {
        current = sharedObject();
        pos = kSharedPrefixLength;
    }
    else
    {
        current = m_root;
        if (first == '/')
            pos = 1;
    }
    if (!current)
        return nullptr;

    // From separator to separator: a name is looked up when a '.' or the end closes it; '^' drops it.
    int nameStart = pos;
    for (;;)
    {
        pos = nextSeparator(path, pos);
        if (pos == n)
            break;
        if (path.charAt(pos) == '.')
        {
            // An empty name is no step, so a leading '.' stays on this object and "a..b" reads as
            // "a.b".
            if (pos > nameStart)
            {
                current = current->lookupChild(CNameRange{&path, nameStart, pos - nameStart});
                if (!current)
                    return nullptr;
            }
        }
        else
        {
            current = current->m_parent;
            if (!current)
                return nullptr;
        }
        // Moves past the separator; otherwise nextSeparator would return the same position again.
        nameStart = ++pos;
    }
    // No separator closes the last name. A path that ends in one, such as "a.", gives the object
    // reached so far.
    if (pos > nameStart)
        current = current->lookupChild(CNameRange{&path, nameStart, pos - nameStart});
    return current;
}

// Gives a full name even when the object does not exist, which lets CTarget register listens for a
// target still to be built. The result is empty for an empty path, when there is no object to
// start from, or when '^' leads above the top.
CString CObject::resolvePath(const CString& path) noexcept
{
    int n = path.length();
    if (n == 0)
        return CString();
    CObject* current;
    int pos = 0;
    char32 first = path.charAt(0);
    // For '/' this start is provisional: the loop meets the character at position 0 and switches
    // to the root.
    if (first == '.' || first == '^' || first == '/')
        current = this;
    else if (startsWithShared(path))
    {
        current = sharedObject();
        pos = kSharedPrefixLength;
        if (!current)
            return CString();
    }
    else
        current = m_root;
    if (!current)
        return CString();

    int nameStart = pos;
    for (; pos < n; ++pos)
    {
        char32 c = path.charAt(pos);
        if (c == '/')
        {
            // Restarts at the root, dropping any name read before the '/'. An object without a
            // root stands in for it.
            current = m_root ? m_root : this;
            nameStart = pos + 1;
        }
        else if (c == '^')
        {
            current = current->m_parent;
            if (!current)
                return CString();
            if (pos == n - 1)
                return CString(current->getFullName());
            nameStart = pos + 1;
        }
        else if (c == '.')
        {
            if (pos == nameStart)
            {
                if (pos == n - 1)
                    return CString(current->getFullName());
            }
            else
            {
                CObject* child = current->lookupChild(CNameRange{&path, nameStart, pos - nameStart});
                if (!child)
                {
                    // Missing name: the full name the object would have, the rest of the path unchanged.
                    const CString& base = current->getFullName();
                    // With a found and b missing, "a.b.c" stops at position 3: the base "a" and
                    // the rest "b.c" give "a.b.c" again. An empty base gets no dot in front.
                    return base.isEmpty() ? path.substr(nameStart)
                                          : CString(CString(base, "."), path.substr(nameStart));
                }
                current = child;
            }
            nameStart = pos + 1;
        }
    }
    if (pos > nameStart)
    {
        CObject* child = current->lookupChild(CNameRange{&path, nameStart, pos - nameStart});
        if (child)
            return CString(child->getFullName());
        const CString& base = current->getFullName();
        CString name = path.substr(nameStart);
        return base.isEmpty() ? name : CString(CString(base, "."), name);
    }
    return CString(current->getFullName());
}

// Unlike resolvePath, gives an empty text when the object does not exist.
CString CObject::findObjectFullName(const CString& path) noexcept
{
    CObject* found = findObject(path);
    return found ? CString(found->getFullName()) : CString();
}

bool CObject::isDescendantOf(const CString& fullName) noexcept
{
    if (fullName.isEmpty())
        return true;
    const CString& own = getFullName();
    int n = fullName.length();
    // The dot must follow directly, so "a.bc" is not below "a.b": position 3 holds 'c'. The length
    // test keeps charAt in range and also rules out the object itself.
    if (own.length() < n + 1 || own.charAt(n) != '.')
        return false;
    return compareKeyToRange(fullName, CNameRange{&own, 0, n}) == 0;
}

bool CObject::isSelfOrDescendantOf(const CString& fullName) noexcept
{
    if (fullName.isEmpty())
        return true;
    const CString& own = getFullName();
    if (own.length() == fullName.length() && own.compare(fullName) == 0)
        return true;
    return isDescendantOf(fullName);
}

// The nearest definition wins: this object, then each ancestor, and the shared object only when
// none of them has the name.
CObject* CObject::findTemplate(const CString& name) noexcept
{
    for (CObject* o = this; o; o = o->m_parent)
    {
        if (auto* node = o->m_templates.find(name))
            return node->value;
    }
    if (CObject* shared = sharedObject())
    {
        if (auto* node = shared->m_templates.find(name))
            return node->value;
    }
    return nullptr;
}

bool CObject::hasTemplate(const CString& name) noexcept
{
    return findTemplate(name) != nullptr;
}

} // namespace zek
