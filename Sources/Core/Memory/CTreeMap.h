// Ordered map (CTreeMap) and ordered set (CTreeSet) on a red-black tree of pool-allocated nodes.
#pragma once

#include "CMemPool.h"
#include "CTreeMapBase.h"

#include <functional>
#include <new>
#include <type_traits>

namespace zek
{

// Key order: a key type with compare() (CString) is ordered by it; numbers by value, pointers by address.
template<typename K>
int compareTreeKeys(const K& a, const K& b) noexcept
{
    if constexpr (requires { a.compare(b); })
        return a.compare(b);
    else if constexpr (std::is_pointer_v<K>)
        return std::less<K>()(a, b) ? -1 : std::less<K>()(b, a) ? 1 : 0;
    else
        return a < b ? -1 : b < a ? 1 : 0;
}

template<typename K, typename V>
struct CTreeMapNode : CTreeNode
{
    explicit CTreeMapNode(const K& k) : key(k), value() {}
    CTreeMapNode(const CTreeMapNode& other) : CTreeNode(other), key(other.key), value(other.value) {}

    K key;
    V value;
};

template<typename K>
struct CTreeSetNode : CTreeNode
{
    explicit CTreeSetNode(const K& k) : key(k) {}
    CTreeSetNode(const CTreeSetNode& other) : CTreeNode(other), key(other.key) {}

    K key;
};

// The tree operations shared by maps and sets, on nodes of type Node (with a key member). The tree owns
// its nodes, each one pool block that never moves: a pointer to a node, its key or its value stays valid
// until that node is erased.
template<typename Node>
class CTreeCore : public CTreeMapBase
{
public:
    using Key = decltype(Node::key);

    CTreeCore() noexcept = default;
    ~CTreeCore() { clear(); }
    CTreeCore(const CTreeCore&) = delete;
    CTreeCore& operator=(const CTreeCore&) = delete;

    Node* root() const noexcept { return static_cast<Node*>(m_root); }

    // The node with key, or null.
    Node* find(const Key& key) const noexcept
    {
        CTreeNode* node = m_root;
        while (node)
        {
            int order = compareTreeKeys(key, asNode(node)->key);
            if (order == 0)
                return asNode(node);
            node = order < 0 ? node->left : node->right;
        }
        return nullptr;
    }
    bool contains(const Key& key) const noexcept { return find(key) != nullptr; }

    // The node with key, inserted (key copied, value default-initialised: zero for numbers and flags) when
    // absent. Null when no memory is left; inserted, when given, tells whether the node is new.
    Node* findOrInsert(const Key& key, bool* inserted = nullptr) noexcept
    {
        if (inserted)
            *inserted = false;
        CTreeNode* parent = nullptr;
        bool asLeft = false;
        for (CTreeNode* node = m_root; node;)
        {
            int order = compareTreeKeys(key, asNode(node)->key);
            if (order == 0)
                return asNode(node);
            parent = node;
            asLeft = order < 0;
            node = asLeft ? node->left : node->right;
        }
        void* block = poolAlloc(sizeof(Node));
        if (!block)
            return nullptr;
        Node* created = new (block) Node(key);
        linkAndRebalance(created, parent, asLeft);
        if (inserted)
            *inserted = true;
        return created;
    }

    // Removes the node with key; false when absent.
    bool erase(const Key& key) noexcept
    {
        Node* node = find(key);
        if (!node)
            return false;
        eraseNode(node);
        return true;
    }

    // Removes a node of this tree; the other nodes keep their addresses.
    void eraseNode(Node* node) noexcept
    {
        removeNode(node);
        destroyNode(node);
        --m_count;
    }

    void clear() noexcept
    {
        freeNodes(root());
        m_root = nullptr;
        m_count = 0;
    }

    // Replaces this tree's contents with a copy of other's, same shape and colours. False when memory ran
    // out; this tree is then empty.
    bool assign(const CTreeCore& other) noexcept
    {
        if (this == &other)
            return true;
        clear();
        if (!other.m_root)
            return true;
        bool complete = true;
        m_root = cloneNodes(other.root(), nullptr, complete);
        if (!complete)
        {
            clear();
            return false;
        }
        m_count = other.m_count;
        return true;
    }

    Node* first() const noexcept { return asNode(leftmost(m_root)); }
    Node* last() const noexcept { return asNode(rightmost(m_root)); }
    static Node* next(Node* node) noexcept { return asNode(successor(node)); }
    static Node* prev(Node* node) noexcept { return asNode(predecessor(node)); }

    class Iterator
    {
    public:
        explicit Iterator(Node* node) noexcept : m_node(node) {}
        Node& operator*() const noexcept { return *m_node; }
        Node* operator->() const noexcept { return m_node; }
        Iterator& operator++() noexcept
        {
            m_node = next(m_node);
            return *this;
        }
        bool operator==(const Iterator&) const noexcept = default;

    private:
        Node* m_node;
    };
    // In key order. Erasing the current node invalidates only that iterator.
    Iterator begin() const noexcept { return Iterator(first()); }
    Iterator end() const noexcept { return Iterator(nullptr); }

protected:
    static Node* asNode(CTreeNode* node) noexcept { return static_cast<Node*>(node); }

private:
    static void destroyNode(Node* node) noexcept
    {
        node->~Node();
        poolFree(node);
    }

    // Post-order: both subtrees, then the node's key and value, then the node.
    static void freeNodes(Node* node) noexcept
    {
        if (!node)
            return;
        freeNodes(asNode(node->left));
        freeNodes(asNode(node->right));
        destroyNode(node);
    }

    // Copies the subtree under parent. Each copy is linked as soon as it exists, so that a copy cut short by
    // lack of memory is still a well-formed subtree that clear() can release.
    static Node* cloneNodes(const Node* node, Node* parent, bool& complete) noexcept
    {
        void* block = poolAlloc(sizeof(Node));
        if (!block)
        {
            complete = false;
            return nullptr;
        }
        Node* copy = new (block) Node(*node);
        copy->parent = parent;
        copy->left = nullptr;
        copy->right = nullptr;
        if (node->left && complete)
            copy->left = cloneNodes(asNode(node->left), copy, complete);
        if (node->right && complete)
            copy->right = cloneNodes(asNode(node->right), copy, complete);
        return copy;
    }
};

// Ordered map with unique keys.
template<typename K, typename V>
class CTreeMap : public CTreeCore<CTreeMapNode<K, V>>
{
public:
    using Node = CTreeMapNode<K, V>;

    // The value stored under key, or null.
    V* findValue(const K& key) const noexcept
    {
        Node* node = this->find(key);
        return node ? &node->value : nullptr;
    }
};

// Ordered set of unique keys.
template<typename K>
class CTreeSet : public CTreeCore<CTreeSetNode<K>>
{
public:
    // True when key was added, false when it was present or memory is short.
    bool insert(const K& key) noexcept
    {
        bool inserted = false;
        this->findOrInsert(key, &inserted);
        return inserted;
    }
};

} // namespace zek
