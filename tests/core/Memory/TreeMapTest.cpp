/*
 * Exercises the tree map and set through their public calls, then checks the node graph behind
 * them. One helper walks a whole tree and verifies the red-black rules, and the larger tests call
 * it after batches of changes, because lookups alone would still succeed in an unbalanced tree.
 * Node addresses are compared as well as keys and values, since callers may hold a node pointer
 * across unrelated inserts and erases. The ownership tests look at the pool instead: a block just
 * released has to be what the next request of its class gets.
 */
#include "CArray.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace zek;

namespace
{

// Checks the red-black invariants, the parent links and the key order of a subtree; returns its black
// height, or -1 after reporting a failure.
template<typename Node>
int checkSubtree(const CTreeNode* node, const CTreeNode* parent, const Node*& previous, int& count)
{
    // An empty subtree counts as black height 1, so a lone black node yields 2 and a lone red one
    // yields 1.
    if (!node)
        return 1;
    if (node->parent != parent)
    {
        ADD_FAILURE() << "broken parent link";
        return -1;
    }
    // A red root passes here because it has no parent; isValidRedBlackTree tests the root's colour
    // itself.
    if (node->colour == kTreeRed && parent && parent->colour == kTreeRed)
    {
        ADD_FAILURE() << "red node with a red parent";
        return -1;
    }
    // The walk is in key order: the left subtree, this node, then the right subtree. That way
    // previous, shared by reference through the whole recursion, holds the node just before this
    // one even when it sits in another branch. A failure on the left is only acted on after the
    // right side has been walked.
    int left = checkSubtree<Node>(node->left, node, previous, count);
    auto* self = static_cast<const Node*>(node);
    // Only operator< is used, and the test is strict, so a duplicate key fails as well as a
    // misplaced one.
    if (previous && !(previous->key < self->key))
    {
        ADD_FAILURE() << "keys out of order";
        return -1;
    }
    previous = self;
    ++count;
    int right = checkSubtree<Node>(node->right, node, previous, count);
    // Failures must be caught before the heights are compared: -1 on both sides would count as
    // equal, and a black parent would turn it into 0, which the caller takes for success.
    if (left < 0 || right < 0)
        return -1;
    if (left != right)
    {
        ADD_FAILURE() << "unequal black heights";
        return -1;
    }
    return left + (node->colour == kTreeBlack ? 1 : 0);
}

// Returns a bool so that callers can stop their test with ASSERT_TRUE. The nodes reached by the
// walk must also match the map's own count, which exposes a counter that drifted or a subtree that
// got lost.
template<typename Map>
bool isValidRedBlackTree(const Map& map)
{
    using Node = std::remove_pointer_t<decltype(map.root())>;
    if (map.root() && map.root()->colour != kTreeBlack)
    {
        ADD_FAILURE() << "red root";
        return false;
    }
    const Node* previous = nullptr;
    int count = 0;
    if (checkSubtree<Node>(map.root(), nullptr, previous, count) < 0)
        return false;
    EXPECT_EQ(count, map.count());
    return count == map.count();
}

// Height in nodes, not edges: 0 for an empty tree, 1 for a lone root.
int height(const CTreeNode* node)
{
    return node ? 1 + std::max(height(node->left), height(node->right)) : 0;
}

} // namespace

TEST(TreeMap, FindOrInsertCreatesZeroedValuesOnce)
{
    CTreeMap<int, int> map;
    bool inserted = false;
    auto* node = map.findOrInsert(5, &inserted);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(node->key, 5);
    EXPECT_EQ(node->value, 0);
    EXPECT_EQ(map.root(), node);
    EXPECT_EQ(node->colour, kTreeBlack);
    node->value = 50;

    // The second call has to find the node with its value of 50 intact; creating or zeroing it
    // again would lose what the caller stored.
    EXPECT_EQ(map.findOrInsert(5, &inserted), node);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.count(), 1);
    EXPECT_EQ(*map.findValue(5), 50);
    EXPECT_EQ(map.findValue(6), nullptr);
    EXPECT_FALSE(map.erase(6));
    EXPECT_TRUE(map.erase(5));
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.root(), nullptr);
}

TEST(TreeMap, KeysInOrderStayBalanced)
{
    // Ascending keys are the worst case for a tree that does not rebalance: it would become a
    // chain 1000 nodes high. The red-black bound is 2 * log2(1001), about 19.9, so at most 19
    // levels pass.
    CTreeMap<int, int> map;
    for (int key = 1; key <= 1000; ++key)
        map.findOrInsert(key)->value = -key;
    ASSERT_TRUE(isValidRedBlackTree(map));
    EXPECT_LE(height(map.root()), 2 * std::log2(1000.0 + 1));

    int expected = 1;
    for (auto& node : map)
    {
        EXPECT_EQ(node.key, expected);
        EXPECT_EQ(node.value, -expected);
        ++expected;
    }
    // Reaching 1001 shows that the iteration did not end early; the checks inside the loop cannot
    // tell.
    EXPECT_EQ(expected, 1001);
    EXPECT_EQ(map.last()->key, 1000);
    EXPECT_EQ((CTreeMap<int, int>::prev(map.last())->key), 999);
}

TEST(TreeMap, SignedAndPointerKeyOrder)
{
    CTreeSet<int> numbers;
    for (int key : {3, -7, 0, 12, -1})
    {
        SCOPED_TRACE(testing::Message() << "key " << key);
        EXPECT_TRUE(numbers.insert(key));
    }
    EXPECT_FALSE(numbers.insert(0));
    std::vector<int> order;
    for (auto& node : numbers)
        order.push_back(node.key);
    EXPECT_EQ(order, (std::vector<int>{-7, -1, 0, 3, 12}));

    // The elements are never read, only their addresses matter. Being in one array, their address
    // order is their index order.
    int items[4];
    CTreeSet<int*> pointers;
    for (int i : {2, 0, 3, 1})
        pointers.insert(&items[i]);
    std::vector<int*> byAddress;
    for (auto& node : pointers)
        byAddress.push_back(node.key);
    EXPECT_EQ(byAddress, (std::vector<int*>{&items[0], &items[1], &items[2], &items[3]}));
}

// Removal relinks nodes: a node with two children goes away without any other node moving or changing.
TEST(TreeMap, RemovingANodeWithTwoChildrenMovesNothingElse)
{
    CTreeMap<int, int> map;
    std::map<int, CTreeMapNode<int, int>*> nodes;
    for (int key = 0; key < 64; ++key)
    {
        auto* node = map.findOrInsert(key);
        node->value = key * 10;
        nodes[key] = node;
    }
    // In a valid tree of 64 nodes the root has two children, which makes it the harder removal
    // case.
    auto* victim = map.root();
    ASSERT_NE(victim->left, nullptr);
    ASSERT_NE(victim->right, nullptr);
    // The key is copied first because the node is gone after eraseNode.
    const int victimKey = victim->key;
    map.eraseNode(victim);
    nodes.erase(victimKey);

    ASSERT_TRUE(isValidRedBlackTree(map));
    for (auto& [key, node] : nodes)
    {
        EXPECT_EQ(map.find(key), node);
        EXPECT_EQ(node->value, key * 10);
    }
}

// Random inserts and erases against a reference, checking that every surviving node keeps its address.
TEST(TreeMap, RandomInsertsAndErasesKeepTheInvariants)
{
    CTreeMap<int, int> map;
    std::map<int, CTreeMapNode<int, int>*> reference;
    // The fixed seed makes a failure repeatable. With 5001 possible keys and 100000 steps, keys
    // recur often, so inserts of present keys and erases of absent ones are both exercised.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> keys(0, 5000);
    for (int step = 0; step < 100000; ++step)
    {
        int key = keys(random);
        if (random() % 3 == 0)
        {
            bool present = reference.erase(key) > 0;
            ASSERT_EQ(map.erase(key), present);
        }
        else
        {
            bool inserted = false;
            auto* node = map.findOrInsert(key, &inserted);
            ASSERT_NE(node, nullptr);
            if (inserted)
            {
                // The value is derived from the key, so the final pass can detect a node whose
                // contents were swapped or overwritten.
                node->value = key + 1;
                ASSERT_TRUE(reference.emplace(key, node).second);
            }
            else
            {
                ASSERT_EQ(reference.at(key), node);
            }
        }
        // The check visits the whole tree, so it runs once per 1000 steps rather than after each
        // one.
        if (step % 1000 == 0)
        {
            ASSERT_TRUE(isValidRedBlackTree(map));
        }
    }
    ASSERT_TRUE(isValidRedBlackTree(map));
    ASSERT_EQ(map.count(), int(reference.size()));
    for (auto& [key, node] : reference)
    {
        ASSERT_EQ(map.find(key), node);
        ASSERT_EQ(node->value, key + 1);
    }
    // Erase everything in random order down to an empty tree.
    std::vector<int> remaining;
    for (auto& entry : reference)
        remaining.push_back(entry.first);
    std::shuffle(remaining.begin(), remaining.end(), random);
    for (size_t i = 0; i < remaining.size(); ++i)
    {
        ASSERT_TRUE(map.erase(remaining[i]));
        if (i % 500 == 0)
        {
            ASSERT_TRUE(isValidRedBlackTree(map));
        }
    }
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.root(), nullptr);
}

// Erased and cleared nodes go straight back to their pool class.
TEST(TreeMap, NodesReturnToThePool)
{
    using Node = CTreeMapNode<int, int>;
    CTreeMap<int, int> map;
    std::set<void*> nodes;
    for (int key = 0; key < 3; ++key)
        nodes.insert(map.findOrInsert(key));
    map.clear();
    EXPECT_TRUE(map.isEmpty());
    // All three blocks are taken before any is given back, so they are distinct. Comparing sets
    // leaves open the order in which clear releases the nodes.
    std::set<void*> reused;
    for (int i = 0; i < 3; ++i)
        reused.insert(poolAlloc(sizeof(Node)));
    EXPECT_EQ(reused, nodes);
    for (void* block : reused)
        poolFree(block);

    auto* node = map.findOrInsert(9);
    map.erase(9);
    void* block = poolAlloc(sizeof(Node));
    EXPECT_EQ(block, node);
    poolFree(block);
}

// Values that own storage are destroyed with their node, nested maps included.
TEST(TreeMap, OwningValuesAreReleased)
{
    CTreeMap<int, CArray<int>> lists;
    CArray<int>& list = lists.findOrInsert(1)->value;
    for (int i = 0; i < 40; ++i)
        list.add(i);
    // Read after the last add, since growing the array may move its storage.
    const int* storage = list.data();
    lists.erase(1);
    void* block = poolAlloc(poolBlockSize(storage));
    EXPECT_EQ(block, storage);
    poolFree(block);

    CTreeMap<int, CTreeMap<int, int>> nested;
    for (int outer = 0; outer < 10; ++outer)
    {
        auto& inner = nested.findOrInsert(outer)->value;
        EXPECT_TRUE(inner.isEmpty());
        for (int key = 0; key < 20; ++key)
            inner.findOrInsert(key)->value = outer * key;
    }
    EXPECT_EQ(*nested.findValue(3)->findValue(7), 21);
    nested.erase(3);
    EXPECT_EQ(nested.count(), 9);
}

TEST(TreeMap, AssignCopiesShapeAndColours)
{
    CTreeMap<int, int> source;
    // 101 is prime, so the 100 keys are distinct but arrive out of order: 0, 7, 14 up to 98, then
    // 4.
    for (int key = 0; key < 100; ++key)
        source.findOrInsert(key * 7 % 101)->value = key;
    CTreeMap<int, int> copy;
    // This entry must be gone after assign, which replaces the contents rather than merging;
    // otherwise the counts would differ.
    copy.findOrInsert(-5);
    ASSERT_TRUE(copy.assign(source));
    ASSERT_TRUE(isValidRedBlackTree(copy));
    EXPECT_EQ(copy.count(), source.count());
    for (auto a = source.begin(), b = copy.begin(); a != source.end(); ++a, ++b)
    {
        EXPECT_NE(&*a, &*b);
        EXPECT_EQ(a->key, b->key);
        EXPECT_EQ(a->value, b->value);
        // Equal colours and equal height show that the structure itself was copied; inserting the
        // keys afresh in sorted order could give a different tree.
        EXPECT_EQ(a->colour, b->colour);
    }
    EXPECT_EQ(height(copy.root()), height(source.root()));
    source.clear();
    EXPECT_EQ(copy.count(), 100);
}

TEST(TreeMapStrings, NarrowAndWideKeysFindTheSameNode)
{
    CTreeMap<CString, CString> map;
    auto* node = map.findOrInsert(CString("gain"));
    node->value = CString("knob");
    EXPECT_EQ(map.find(CString(U"gain")), node);
    bool inserted = true;
    // The flag starts as true, so reading false afterwards proves that the call wrote it.
    EXPECT_EQ(map.findOrInsert(CString(U"gain"), &inserted), node);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.count(), 1);
    EXPECT_TRUE(map.findValue(CString("gain"))->equalsChars("knob"));
}

TEST(TreeMapStrings, ValuesStartEmpty)
{
    CTreeMap<int, CString> names;
    EXPECT_EQ(names.findOrInsert(4)->value.length(), 0);
    CTreeMap<CString, CStringList> lists;
    CStringList& list = lists.findOrInsert(CString("row"))->value;
    EXPECT_TRUE(list.isEmpty());
    for (int i = 0; i < 20; ++i)
        list.addChars("an item long enough to need a block of its own");
    lists.erase(CString("row"));
    EXPECT_TRUE(lists.isEmpty());
}

// Releasing a map returns each node and each key and value text to the pool: they are the next blocks of
// their classes to be handed out.
TEST(TreeMapStrings, ClearReturnsNodesAndTexts)
{
    // One letter plus 100 makes 101 characters, 102 bytes with the terminator, which falls in the
    // 112-byte class.
    const std::string longText(100, 'x');
    std::set<void*> texts;
    std::set<void*> nodes;
    {
        CTreeMap<CString, CString> map;
        for (char c : {'a', 'b', 'c'})
        {
            auto* node = map.findOrInsert(CString((c + longText).c_str()));
            node->value = CString((longText + c).c_str());
            nodes.insert(node);
            texts.insert(const_cast<char*>(node->key.narrowText()));
            texts.insert(const_cast<char*>(node->value.narrowText()));
        }
        // Three keys and three values must sit in six separate buffers; a shared one would make
        // the set smaller and the reuse check below meaningless.
        ASSERT_EQ(texts.size(), 6u);
        ASSERT_EQ(poolClassOf(poolBlockSize(*texts.begin())), poolClassOf(102));
    }
    std::set<void*> reusedTexts;
    for (int i = 0; i < 6; ++i)
        reusedTexts.insert(poolAlloc(102));
    std::set<void*> reusedNodes;
    for (int i = 0; i < 3; ++i)
        reusedNodes.insert(poolAlloc(sizeof(CTreeMapNode<CString, CString>)));
    EXPECT_EQ(reusedTexts, texts);
    EXPECT_EQ(reusedNodes, nodes);
    for (void* block : reusedTexts)
        poolFree(block);
    for (void* block : reusedNodes)
        poolFree(block);
}

TEST(TreeMapStrings, AssignCopiesKeysAndValues)
{
    CTreeMap<CString, CString> source;
    for (const char* name : {"mode", "channel", "a-name-long-enough-for-a-pool-block", "z"})
        source.findOrInsert(CString(name))->value = CString(CString(name), "-value");
    CTreeMap<CString, CString> copy;
    ASSERT_TRUE(copy.assign(source));
    ASSERT_TRUE(isValidRedBlackTree(copy));
    // Cleared before the copy is read, so the copy's texts have to outlive the source's nodes.
    source.clear();
    ASSERT_EQ(copy.count(), 4);
    EXPECT_TRUE(copy.findValue(CString("a-name-long-enough-for-a-pool-block"))
                    ->equalsChars("a-name-long-enough-for-a-pool-block-value"));
    EXPECT_TRUE(copy.first()->key.equalsChars("a-name-long-enough-for-a-pool-block"));
    EXPECT_TRUE(copy.last()->key.equalsChars("z"));
}
