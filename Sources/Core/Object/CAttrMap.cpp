/*
 * Finds attribute values by C string and merges one map's entries into another. The lookup walks
 * the tree itself, so its comparison must give the same order the tree was built with.
 */
#include "CAttrMap.h"

namespace zek
{

namespace
{

// CString::compare order of a key against a C string taken as unsigned bytes.
int compareKeyToChars(const CString& key, const char* name) noexcept
{
    // Unsigned bytes keep values above 0x7F after ASCII: 0xE9 compares as 233, not as -23.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(name);
    if (!key.isWide())
    {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(key.narrowText());
        for (;; ++a, ++b)
        {
            // The terminator takes part, so "ab" against "abc" ends at 0 < 'c' with -1.
            if (*a != *b)
                return *a < *b ? -1 : 1;
            if (!*a)
                return 0;
        }
    }
    const char32* a = key.wideText();
    for (;; ++a, ++b)
    {
        int32_t ca = static_cast<int32_t>(*a);
        int32_t cb = *b;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

} // namespace

CAttrValue* CAttrMap::findChars(const char* name) const noexcept
{
    CTreeNode* node = root();
    while (node)
    {
        Node* n = static_cast<Node*>(node);
        int order = compareKeyToChars(n->key, name);
        if (order == 0)
            return &n->value;
        node = order > 0 ? node->left : node->right;
    }
    return nullptr;
}

bool CAttrMap::copyEntriesFrom(const CAttrMap& other) noexcept
{
    for (Node* n = other.first(); n; n = next(n))
    {
        CAttrValue* v = findOrInsertValue(n->key);
        if (!v)
            return false;
        // Pending link, setter and kept flags of the target stay, so merging queues nothing.
        v->copyValueFrom(n->value);
    }
    return true;
}

} // namespace zek
