/*
 * Links, unlinks and walks red-black tree nodes through their parent and child pointers alone,
 * without reading a key or managing a node's memory. CTreeCore searches for the position and
 * allocates the node before linkAndRebalance, and destroys the node after removeNode. Between
 * calls the root is black, no red node has a red child, and every path from a node down to a null
 * link crosses equally many black nodes. Linking raises m_count, whereas unlinking leaves the
 * count to the caller.
 */
#include "CTreeMapBase.h"

namespace zek
{

namespace
{

// A null link counts as black, so the rebalancing code can test a missing uncle or nephew without
// a check of its own.
bool isRed(const CTreeNode* node)
{
    return node && node->colour == kTreeRed;
}

} // namespace

// Changes only the downward link, or m_root when parent is null; the caller sets to->parent. Any
// from that is not the left child is taken to be the right one.
void CTreeMapBase::replaceChild(CTreeNode* parent, CTreeNode* from, CTreeNode* to) noexcept
{
    if (!parent)
        m_root = to;
    else if (parent->left == from)
        parent->left = to;
    else
        parent->right = to;
}

// Needs a right child. With 10 above right child 20, whose left child is 15, 20 rises, 10 becomes
// its left child and 15 becomes the right child of 10: key order holds, and colours are left to
// the caller.
void CTreeMapBase::rotateLeft(CTreeNode* node) noexcept
{
    CTreeNode* up = node->right;
    node->right = up->left;
    if (up->left)
        up->left->parent = node;
    up->parent = node->parent;
    // Must run while node->parent still names the old parent; after the last line it would be up
    // itself.
    replaceChild(node->parent, node, up);
    up->left = node;
    node->parent = up;
}

void CTreeMapBase::rotateRight(CTreeNode* node) noexcept
{
    CTreeNode* up = node->left;
    node->left = up->right;
    if (up->right)
        up->right->parent = node;
    up->parent = node->parent;
    replaceChild(node->parent, node, up);
    up->right = node;
    node->parent = up;
}

void CTreeMapBase::linkAndRebalance(CTreeNode* node, CTreeNode* parent, bool asLeft) noexcept
{
    node->left = nullptr;
    node->right = nullptr;
    node->parent = parent;
    // A red node adds no black to its path, so the only rule the insertion can break is red under
    // red.
    node->colour = kTreeRed;
    if (!parent)
        m_root = node;
    else if (asLeft)
        parent->left = node;
    else
        parent->right = node;
    ++m_count;
    rebalanceAfterInsert(node);
}

void CTreeMapBase::rebalanceAfterInsert(CTreeNode* node) noexcept
{
    while (isRed(node->parent))
    {
        CTreeNode* parent = node->parent;
        CTreeNode* grand = parent->parent; // exists: a red parent is never the root
        if (parent == grand->left)
        {
            CTreeNode* uncle = grand->right;
            if (isRed(uncle))
            {
                // Recolouring keeps the black count of each path but may put the red grand under a
                // red parent, so the check resumes two levels up.
                parent->colour = kTreeBlack;
                uncle->colour = kTreeBlack;
                grand->colour = kTreeRed;
                node = grand;
                continue;
            }
            if (node == parent->right)
            {
                rotateLeft(parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kTreeBlack;
            grand->colour = kTreeRed;
            rotateRight(grand);
        }
        else
        {
            CTreeNode* uncle = grand->left;
            if (isRed(uncle))
            {
                parent->colour = kTreeBlack;
                uncle->colour = kTreeBlack;
                grand->colour = kTreeRed;
                node = grand;
                continue;
            }
            if (node == parent->left)
            {
                // Turns an inner grandchild into an outer one, which a single rotation can then
                // fix. Inserting 10, 20, 15: 15 rises above 20 here, then above 10 below, ending
                // as a black root with red children 10 and 20.
                rotateRight(parent);
                node = parent;
                parent = node->parent;
            }
            parent->colour = kTreeBlack;
            grand->colour = kTreeRed;
            rotateLeft(grand);
        }
    }
    // Covers a first node, linked red, and a root that recolouring turned red.
    m_root->colour = kTreeBlack;
}

// next is the leftmost node of node's right subtree, so it has no left child.
void CTreeMapBase::swapWithSuccessor(CTreeNode* node, CTreeNode* next) noexcept
{
    // The nodes trade places by relinking, not by copying keys, so pointers to the surviving node
    // stay valid. All old links are read before the first is overwritten.
    CTreeNode* nodeParent = node->parent;
    CTreeNode* nodeLeft = node->left;
    CTreeNode* nodeRight = node->right;
    CTreeNode* nextParent = next->parent;
    CTreeNode* nextRight = next->right;

    replaceChild(nodeParent, node, next);
    next->parent = nodeParent;
    next->left = nodeLeft;
    nodeLeft->parent = next;
    // When next is node's own right child, nodeRight is next, and the general branch would make it
    // its own child.
    if (nextParent == node)
    {
        next->right = node;
        node->parent = next;
    }
    else
    {
        next->right = nodeRight;
        nodeRight->parent = next;
        nextParent->left = node;
        node->parent = nextParent;
    }
    node->left = nullptr;
    node->right = nextRight;
    if (nextRight)
        nextRight->parent = node;

    // Colours stay with the positions, so the black counts are unchanged by the swap.
    uint32_t colour = node->colour;
    node->colour = next->colour;
    next->colour = colour;
}

// node is a black node without children, still linked: the path through it is about to lose one black,
// so the fix-up treats it as carrying an extra black and pushes that up or resolves it by rotation.
void CTreeMapBase::rebalanceAfterRemove(CTreeNode* node) noexcept
{
    while (node != m_root && !isRed(node))
    {
        CTreeNode* parent = node->parent;
        if (node == parent->left)
        {
            // Never null: node's side holds an extra black, so the other side must have at least
            // one black node.
            CTreeNode* sibling = parent->right;
            if (isRed(sibling))
            {
                // Brings up a black sibling, a former nephew, without changing black counts; the
                // cases below rely on it.
                sibling->colour = kTreeBlack;
                parent->colour = kTreeRed;
                rotateLeft(parent);
                sibling = parent->right;
            }
            if (!isRed(sibling->left) && !isRed(sibling->right))
            {
                // Takes one black off the sibling's side too, so both sides match and the shortage
                // moves to parent. A red parent ends the loop and turns black at the end.
                sibling->colour = kTreeRed;
                node = parent;
                continue;
            }
            if (!isRed(sibling->right))
            {
                // Only the near nephew is red: this rotation moves the red to the far side, where
                // the final rotation needs it.
                sibling->left->colour = kTreeBlack;
                sibling->colour = kTreeRed;
                rotateRight(sibling);
                sibling = parent->right;
            }
            sibling->colour = parent->colour;
            parent->colour = kTreeBlack;
            sibling->right->colour = kTreeBlack;
            rotateLeft(parent);
            // The rotation has settled the shortage, so this just ends the loop.
            node = m_root;
        }
        else
        {
            CTreeNode* sibling = parent->left;
            if (isRed(sibling))
            {
                sibling->colour = kTreeBlack;
                parent->colour = kTreeRed;
                rotateRight(parent);
                sibling = parent->left;
            }
            if (!isRed(sibling->left) && !isRed(sibling->right))
            {
                sibling->colour = kTreeRed;
                node = parent;
                continue;
            }
            if (!isRed(sibling->left))
            {
                sibling->right->colour = kTreeBlack;
                sibling->colour = kTreeRed;
                rotateLeft(sibling);
                sibling = parent->left;
            }
            sibling->colour = parent->colour;
            parent->colour = kTreeBlack;
            sibling->left->colour = kTreeBlack;
            rotateRight(parent);
            node = m_root;
        }
    }
    node->colour = kTreeBlack;
}

void CTreeMapBase::removeNode(CTreeNode* node) noexcept
{
    if (node->left && node->right)
        swapWithSuccessor(node, leftmost(node->right));

    // At most one child now. A black node with a child has a red one, which simply turns black in its place;
    // a black leaf needs the fix-up, run while it is still linked.
    CTreeNode* child = node->left ? node->left : node->right;
    if (node->colour == kTreeBlack)
    {
        if (child)
            child->colour = kTreeBlack;
        else
            rebalanceAfterRemove(node);
    }
    // The parent is read only now because the fix-up's rotations may have changed it.
    replaceChild(node->parent, node, child);
    if (child)
        child->parent = node->parent;
    if (m_root)
        m_root->colour = kTreeBlack;
    node->left = node->right = node->parent = nullptr;
}

// Null gives null, so first() works on an empty tree.
CTreeNode* CTreeMapBase::leftmost(CTreeNode* node) noexcept
{
    while (node && node->left)
        node = node->left;
    return node;
}

CTreeNode* CTreeMapBase::rightmost(CTreeNode* node) noexcept
{
    while (node && node->right)
        node = node->right;
    return node;
}

// Without a right subtree, the next node is the first ancestor reached from its left side. With
// root 20 over 10 and 30, 10 leads to 20, while 30 climbs past the root and gives null, which
// equals end(). node itself must not be null.
CTreeNode* CTreeMapBase::successor(CTreeNode* node) noexcept
{
    if (node->right)
        return leftmost(node->right);
    CTreeNode* parent = node->parent;
    while (parent && node == parent->right)
    {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

// Mirror of successor: null before the smallest key, and node must not be null, so a backward walk
// starts from last().
CTreeNode* CTreeMapBase::predecessor(CTreeNode* node) noexcept
{
    if (node->left)
        return rightmost(node->left);
    CTreeNode* parent = node->parent;
    while (parent && node == parent->left)
    {
        node = parent;
        parent = parent->parent;
    }
    return parent;
}

} // namespace zek
