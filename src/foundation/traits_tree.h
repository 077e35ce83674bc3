#pragma once
// TraitsTree: an ordered red-black tree whose key and value types are described at run time by a
// TraitsTreeTraits record, so that one body of tree code serves every key/value pair.
//
// The header doubles as the end position: its left link is the leftmost node, its right link the
// rightmost node and its parent link the root (whose parent is the header); its colour is always
// red. Erased nodes wait on a spare list (linked through their right link) and are reused before
// new blocks are allocated; only FreeSpareNodes (and Destroy) return memory.
//
// TraitsTreeTypedTraits<Key, Value, Less> builds a traits record for ordinary C++ types, with
// typed bound searches; owners with special needs fill the record by hand.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

struct TraitsTree;

struct TraitsTreeNode {
    TraitsTreeNode* left;
    TraitsTreeNode* right;
    TraitsTreeNode* parent;
    int32_t colour; // 1 red, 0 black
};

struct TraitsTreeTraits {
    int32_t nodeSize;    // bytes per node: links, colour, key and value
    int32_t keyOffset;   // of the key inside a node
    int32_t valueOffset; // of the value inside a node
    bool (*less)(const void* a, const void* b);
    void (*constructKey)(void* dst, const void* srcKey, const TraitsTreeTraits* traits);
    void (*copyValue)(void* dst, const void* srcValue); // optional
    void (*defaultValue)(void* dst);                    // optional
    void (*destroyKey)(void* key);                      // optional
    void (*destroyValue)(void* value);                  // optional
    // Disposes of every node of a subtree; TraitsTreeSpareSubtree is the usual choice.
    void (*destroyAll)(TraitsTree* tree, TraitsTreeNode* root);
    // Searches; null entries fall back to the generic versions below, which call less.
    TraitsTreeNode* (*lowerBound)(TraitsTree* tree, const void* key);
    TraitsTreeNode* (*upperBound)(TraitsTree* tree, const void* key);
    // Walks to the insertion parent of key (left when key is before the node's key, else right);
    // stores the last node visited (the header when empty); true when the last step went left.
    bool (*descend)(TraitsTree* tree, const void* key, TraitsTreeNode** parent);
};

// Runs destroy key / destroy value on every node of the subtree and puts each on the spare list.
void TraitsTreeSpareSubtree(TraitsTree* tree, TraitsTreeNode* root);
TraitsTreeNode* TraitsTreeLowerBoundGeneric(TraitsTree* tree, const void* key);
TraitsTreeNode* TraitsTreeUpperBoundGeneric(TraitsTree* tree, const void* key);
bool TraitsTreeDescendGeneric(TraitsTree* tree, const void* key, TraitsTreeNode** parent);

struct TraitsTreeRange {
    TraitsTreeNode* first;
    TraitsTreeNode* last;
};

struct TraitsTree {
    TraitsTreeNode header; // left = leftmost, right = rightmost, parent = root, colour = 1
    int32_t count;
    const TraitsTreeTraits* traits;
    TraitsTreeNode* spare;

    explicit TraitsTree(const TraitsTreeTraits* t) { Init(t); }
    TraitsTree(const TraitsTree& other) { CopyConstruct(other); }
    TraitsTree& operator=(const TraitsTree& other)
    {
        CopyFrom(other);
        return *this;
    }
    ~TraitsTree() { Destroy(); }

    void Init(const TraitsTreeTraits* t);
    void CopyConstruct(const TraitsTree& other);
    // False when a node could not be obtained; the nodes copied so far stay.
    bool CopyFrom(const TraitsTree& other);

    // Inserts return the new node, the existing node with an equal key (unique forms), or the
    // header when no node could be obtained. A null value runs the traits' default value.
    TraitsTreeNode* InsertUnique(const void* key, const void* value, bool* inserted = nullptr);
    TraitsTreeNode* InsertUniqueKey(const void* key, bool* inserted = nullptr)
    {
        return InsertUnique(key, nullptr, inserted);
    }
    TraitsTreeNode* InsertUniqueHint(TraitsTreeNode* hint, const void* key, const void* value,
                                     bool* inserted = nullptr);
    TraitsTreeNode* InsertUniqueHintKey(TraitsTreeNode* hint, const void* key, bool* inserted = nullptr)
    {
        return InsertUniqueHint(hint, key, nullptr, inserted);
    }
    TraitsTreeNode* InsertMulti(const void* key, const void* value);
    TraitsTreeNode* InsertMultiKey(const void* key) { return InsertMulti(key, nullptr); }
    TraitsTreeNode* InsertMultiHint(TraitsTreeNode* hint, const void* key, const void* value);
    TraitsTreeNode* InsertMultiHintKey(TraitsTreeNode* hint, const void* key)
    {
        return InsertMultiHint(hint, key, nullptr);
    }
    // Address of the value of key's node, inserted with a default value when absent; null when
    // no node could be obtained.
    void* FindOrInsert(const void* key);

    TraitsTreeNode* Find(const void* key);
    TraitsTreeNode* LowerBound(const void* key);
    TraitsTreeNode* UpperBound(const void* key);
    TraitsTreeRange EqualRange(const void* key);
    int Count(const void* key);

    void EraseNode(TraitsTreeNode* node);
    void EraseRange(TraitsTreeNode* first, TraitsTreeNode* last);
    int EraseKey(const void* key);
    void Clear();

    TraitsTreeNode* Successor(TraitsTreeNode* node);
    TraitsTreeNode* Predecessor(TraitsTreeNode* node);

    void DestroyNodes();
    void FreeSpareNodes();
    void Destroy();
    void PushSpare(TraitsTreeNode* node);

    // Links a new node under parent (the header makes it the root). Left when force-right is not
    // set and (force-left is set or key is before the parent's key).
    TraitsTreeNode* InsertNode(TraitsTreeNode* parent, const void* key, const void* value, bool forceLeft,
                               bool forceRight);
    void InsertRebalance(TraitsTreeNode* node);

    TraitsTreeNode* End() { return &header; }
    TraitsTreeNode* Begin() { return header.left; }
    TraitsTreeNode* Root() const { return header.parent; }
    int GetCount() const { return count; }
    void* KeyOf(TraitsTreeNode* n) const { return reinterpret_cast<char*>(n) + traits->keyOffset; }
    void* ValueOf(TraitsTreeNode* n) const { return reinterpret_cast<char*>(n) + traits->valueOffset; }

private:
    void ResetHeader();
    TraitsTreeNode* ObtainNode(const void* key, const void* value);
    bool Less(const void* a, const void* b) const { return traits->less(a, b); }
    bool DescendTo(const void* key, TraitsTreeNode** parent)
    {
        return traits->descend ? traits->descend(this, key, parent) : TraitsTreeDescendGeneric(this, key, parent);
    }
};

struct TraitsTreeDefaultLess {
    template <class T>
    bool operator()(const T& a, const T& b) const
    {
        return a < b;
    }
};

// Traits for standard-layout Key and Value types. Less is a stateless strict order.
template <class Key, class Value, class Less = TraitsTreeDefaultLess>
struct TraitsTreeTypedTraits {
    struct Node {
        TraitsTreeNode links;
        Key key;
        Value value;
    };
    static_assert(std::is_standard_layout_v<Node>, "keys and values must be standard-layout types");

    static const Key& KeyAt(const void* p) { return *static_cast<const Key*>(p); }
    static const Key& NodeKey(const TraitsTreeNode* n) { return reinterpret_cast<const Node*>(n)->key; }
    static Value& NodeValue(TraitsTreeNode* n) { return reinterpret_cast<Node*>(n)->value; }

    static bool LessKeys(const void* a, const void* b) { return Less{}(KeyAt(a), KeyAt(b)); }
    static void ConstructKey(void* dst, const void* src, const TraitsTreeTraits*) { ::new (dst) Key(KeyAt(src)); }
    static void CopyValue(void* dst, const void* src) { ::new (dst) Value(*static_cast<const Value*>(src)); }
    static void DefaultValue(void* dst) { ::new (dst) Value(); }
    static void DestroyKey(void* key) { static_cast<Key*>(key)->~Key(); }
    static void DestroyValue(void* value) { static_cast<Value*>(value)->~Value(); }

    static TraitsTreeNode* LowerBound(TraitsTree* tree, const void* keyPtr)
    {
        const Key& key = KeyAt(keyPtr);
        TraitsTreeNode* y = tree->End();
        for (TraitsTreeNode* x = tree->Root(); x;) {
            if (!Less{}(NodeKey(x), key)) {
                y = x;
                x = x->left;
            } else {
                x = x->right;
            }
        }
        return y;
    }
    static TraitsTreeNode* UpperBound(TraitsTree* tree, const void* keyPtr)
    {
        const Key& key = KeyAt(keyPtr);
        TraitsTreeNode* y = tree->End();
        for (TraitsTreeNode* x = tree->Root(); x;) {
            if (Less{}(key, NodeKey(x))) {
                y = x;
                x = x->left;
            } else {
                x = x->right;
            }
        }
        return y;
    }
    static bool Descend(TraitsTree* tree, const void* keyPtr, TraitsTreeNode** parent)
    {
        const Key& key = KeyAt(keyPtr);
        TraitsTreeNode* y = tree->End();
        bool left = true;
        for (TraitsTreeNode* x = tree->Root(); x;) {
            y = x;
            left = Less{}(key, NodeKey(x));
            x = left ? x->left : x->right;
        }
        *parent = y;
        return left;
    }

    static constexpr TraitsTreeTraits kTraits = {
        static_cast<int32_t>(sizeof(Node)),
        static_cast<int32_t>(offsetof(Node, key)),
        static_cast<int32_t>(offsetof(Node, value)),
        &LessKeys,
        &ConstructKey,
        &CopyValue,
        &DefaultValue,
        &DestroyKey,
        &DestroyValue,
        &TraitsTreeSpareSubtree,
        &LowerBound,
        &UpperBound,
        &Descend,
    };
};
