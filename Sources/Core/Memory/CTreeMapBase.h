// Key-independent part of the ordered maps: red-black rebalancing and node removal.
#pragma once

#include <cstdint>

namespace zek
{

// Link part of every tree node. Colour 1 is red, 0 black.
struct CTreeNode
{
    CTreeNode* left = nullptr;
    CTreeNode* right = nullptr;
    CTreeNode* parent = nullptr;
    uint32_t colour = 1;
};

constexpr uint32_t kTreeRed = 1;
constexpr uint32_t kTreeBlack = 0;

class CTreeMapBase
{
public:
    int count() const noexcept { return m_count; }
    bool isEmpty() const noexcept { return m_count == 0; }

protected:
    CTreeMapBase() noexcept = default;
    ~CTreeMapBase() = default;

    // Links node (red, no children) below parent (null for an empty tree) and restores the red-black
    // invariants. Raises the count.
    void linkAndRebalance(CTreeNode* node, CTreeNode* parent, bool asLeft) noexcept;
    // Red-black insertion fix-up from a freshly linked red node.
    void rebalanceAfterInsert(CTreeNode* node) noexcept;
    // Unlinks node, relinking (never copying) the others: a node with two children first trades places and
    // colours with its in-order successor. Nodes keep their addresses. Does not free node or lower the count.
    void removeNode(CTreeNode* node) noexcept;

    static CTreeNode* leftmost(CTreeNode* node) noexcept;
    static CTreeNode* rightmost(CTreeNode* node) noexcept;
    static CTreeNode* successor(CTreeNode* node) noexcept;
    static CTreeNode* predecessor(CTreeNode* node) noexcept;

    CTreeNode* m_root = nullptr;
    int32_t m_count = 0;

private:
    void rebalanceAfterRemove(CTreeNode* node) noexcept;
    void swapWithSuccessor(CTreeNode* node, CTreeNode* next) noexcept;
    void replaceChild(CTreeNode* parent, CTreeNode* from, CTreeNode* to) noexcept;
    void rotateLeft(CTreeNode* node) noexcept;
    void rotateRight(CTreeNode* node) noexcept;
};

} // namespace zek
