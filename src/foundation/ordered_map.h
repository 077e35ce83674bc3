#pragma once
// FbxOrderedMap: the library's ordered map and set, a red-black tree with explicit parent links
// and null leaves. Keys are unique. Nodes are single blocks from FbxMemAlloc; keys and values are
// copied in on insert and destroyed when their node is freed (a text key is owned by its node).
//
// Only the search loops are templates; rebalancing, unlinking and walking live once in
// FbxOrderedTreeCore (ordered_map.cpp), shared by every instance.
//
// Compare is a stateless three-way order: compare(a, b) < 0 when a is before b, > 0 when after,
// 0 when equal. Look-ups accept any key type the order accepts (text maps take const char*).
//
// Instances used across the library:
//   FbxTextPtrMap          text -> pointer          (unsigned byte order of the text)
//   FbxTextIntMap          text -> int32
//   FbxTextKeyMap<V>       text -> 64-bit value
//   TextValueMap           64-bit integer -> text
//   StringMap              set of texts             (InsertKey)
//   PointerSet             set of pointers          (unsigned address order)
//   ObjectMap              pointer -> pointer
// Text instances need "foundation/text.h" wherever they are used.

#include "foundation/memory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

class FbxText;

struct FbxOrderedNodeBase {
    FbxOrderedNodeBase* parent;
    FbxOrderedNodeBase* left;
    FbxOrderedNodeBase* right;
    uint32_t colour; // two low bits: 0 red, 1 black; the other bits belong to the owner
};

// The untyped tree: header fields and every structural operation.
struct FbxOrderedTreeCore {
    FbxOrderedNodeBase* root;
    int32_t count;
    uint64_t nodeSize;

    // Hangs a new red node under parent (its right side when right is set; the root when parent
    // is null), counts it and rebalances.
    void Attach(FbxOrderedNodeBase* parent, bool right, FbxOrderedNodeBase* node);
    // Takes node out of the tree and rebalances; the count drops by one; node is not freed and
    // its links are left null.
    void Unlink(FbxOrderedNodeBase* node);
    void InsertFixup(FbxOrderedNodeBase* node);
    void RemoveFixup(FbxOrderedNodeBase* parent, FbxOrderedNodeBase* x);
    void RotateLeft(FbxOrderedNodeBase* x);
    void RotateRight(FbxOrderedNodeBase* x);

    static FbxOrderedNodeBase* First(FbxOrderedNodeBase* root);
    static FbxOrderedNodeBase* Last(FbxOrderedNodeBase* root);
    static FbxOrderedNodeBase* Next(FbxOrderedNodeBase* node);
    static FbxOrderedNodeBase* Prev(FbxOrderedNodeBase* node);
};

// Set instances carry this empty value.
struct FbxOrderedNoValue {
    friend bool operator==(FbxOrderedNoValue, FbxOrderedNoValue) { return true; }
};

// Default order: pointers by unsigned address, other types by operator<.
struct FbxOrderedCompare {
    template <class A, class B>
    int operator()(const A& a, const B& b) const
    {
        if constexpr (std::is_pointer_v<A> && std::is_pointer_v<B>) {
            auto x = reinterpret_cast<uintptr_t>(a);
            auto y = reinterpret_cast<uintptr_t>(b);
            return x < y ? -1 : (y < x ? 1 : 0);
        } else {
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
};

// Text order: unsigned bytes (strcmp compares as unsigned char); a null string reads as "".
struct FbxTextOrder {
    static const char* Str(const char* s) { return s ? s : ""; }
    template <class T>
    static const char* Str(const T& text)
    {
        if constexpr (std::is_convertible_v<const T&, const char*>)
            return Str(static_cast<const char*>(text));
        else
            return Str(text.CStr());
    }
    template <class A, class B>
    int operator()(const A& a, const B& b) const
    {
        return std::strcmp(Str(a), Str(b));
    }
};

template <class Key, class Value = FbxOrderedNoValue, class Compare = FbxOrderedCompare>
class FbxOrderedMap {
public:
    struct Pair {
        Key key;
        [[no_unique_address]] Value value;
    };
    struct Node : FbxOrderedNodeBase {
        Pair pair;
    };
    struct InsertResult {
        Node* node; // null when the node could not be allocated
        bool inserted;
    };

    FbxOrderedMap() : core_{nullptr, 0, sizeof(Node)} {}
    ~FbxOrderedMap() { Destroy(); }
    FbxOrderedMap(const FbxOrderedMap&) = delete;
    FbxOrderedMap& operator=(const FbxOrderedMap&) = delete;
    FbxOrderedMap(FbxOrderedMap&& other) noexcept : core_(other.core_)
    {
        other.core_.root = nullptr;
        other.core_.count = 0;
    }
    FbxOrderedMap& operator=(FbxOrderedMap&& other) noexcept
    {
        if (this != &other) {
            Clear();
            core_.root = other.core_.root;
            core_.count = other.core_.count;
            other.core_.root = nullptr;
            other.core_.count = 0;
        }
        return *this;
    }

    // (existing node, false) when the key is present (its value is left alone); (new node, true)
    // otherwise; (null, false) when allocation failed.
    InsertResult Insert(const Key& key, const Value& value = Value()) { return Emplace(key, value); }
    InsertResult InsertPair(const Pair& pair) { return Emplace(pair.key, pair.value); }
    InsertResult InsertKey(const Key& key) { return Emplace(key, Value()); }

    template <class K>
    Node* Find(const K& key) const
    {
        FbxOrderedNodeBase* x = core_.root;
        while (x) {
            int c = Compare{}(AsNode(x)->pair.key, key);
            if (c < 0)
                x = x->right;
            else if (c > 0)
                x = x->left;
            else
                return AsNode(x);
        }
        return nullptr;
    }
    template <class K>
    bool Contains(const K& key) const
    {
        return Find(key) != nullptr;
    }
    template <class K>
    bool Remove(const K& key)
    {
        Node* n = Find(key);
        if (!n)
            return false;
        RemoveNode(n);
        return true;
    }
    // Unlinks and frees a node of this tree.
    void RemoveNode(Node* node)
    {
        core_.Unlink(node);
        FreeNode(node);
    }
    // Takes a node out without freeing it; the caller owns it afterwards (FreeNode releases it).
    void Unlink(Node* node) { core_.Unlink(node); }
    static void FreeNode(Node* node)
    {
        node->~Node();
        FbxMemFree(node);
    }

    void Clear()
    {
        if (!core_.root)
            return;
        FreeNodes(AsNode(core_.root));
        core_.root = nullptr;
        core_.count = 0;
    }
    // Post-order free of a subtree; depth is bounded by the tree height.
    static void FreeNodes(Node* subtree)
    {
        if (!subtree)
            return;
        FreeNodes(AsNode(subtree->left));
        FreeNodes(AsNode(subtree->right));
        FreeNode(subtree);
    }
    void Destroy() { Clear(); }

    int GetCount() const { return core_.count; }
    bool IsEmpty() const { return core_.count == 0; }
    Node* GetRoot() const { return AsNode(core_.root); }
    Node* First() const { return AsNode(FbxOrderedTreeCore::First(core_.root)); }
    Node* Last() const { return AsNode(FbxOrderedTreeCore::Last(core_.root)); }
    static Node* Next(Node* node) { return AsNode(FbxOrderedTreeCore::Next(node)); }
    static Node* Prev(Node* node) { return AsNode(FbxOrderedTreeCore::Prev(node)); }
    FbxOrderedTreeCore& Core() { return core_; }
    const FbxOrderedTreeCore& Core() const { return core_; }

    class Iterator {
    public:
        explicit Iterator(Node* n) : node_(n) {}
        Pair& operator*() const { return node_->pair; }
        Pair* operator->() const { return &node_->pair; }
        Iterator& operator++()
        {
            node_ = Next(node_);
            return *this;
        }
        bool operator==(const Iterator& o) const { return node_ == o.node_; }
        bool operator!=(const Iterator& o) const { return node_ != o.node_; }
        Node* GetNode() const { return node_; }

    private:
        Node* node_;
    };
    Iterator begin() const { return Iterator(First()); }
    Iterator end() const { return Iterator(nullptr); }

private:
    static Node* AsNode(FbxOrderedNodeBase* n) { return static_cast<Node*>(n); }

    InsertResult Emplace(const Key& key, const Value& value)
    {
        FbxOrderedNodeBase* parent = nullptr;
        int c = 0;
        for (FbxOrderedNodeBase* x = core_.root; x;) {
            parent = x;
            c = Compare{}(AsNode(x)->pair.key, key);
            if (c < 0)
                x = x->right;
            else if (c > 0)
                x = x->left;
            else
                return {AsNode(x), false};
        }
        void* mem = FbxMemAlloc(static_cast<size_t>(core_.nodeSize));
        if (!mem)
            return {nullptr, false};
        Node* n = ::new (mem) Node{{nullptr, nullptr, nullptr, 0}, Pair{key, value}};
        // A key whose copy could not get its memory (a text left empty) would file the node
        // under another key, out of order: that insert fails like the node's own allocation.
        if (Compare{}(n->pair.key, key) != 0) {
            n->~Node();
            FbxMemFree(mem);
            return {nullptr, false};
        }
        core_.Attach(parent, c < 0, n);
        return {n, true};
    }

    FbxOrderedTreeCore core_;
};

template <class Key, class Compare = FbxOrderedCompare>
using FbxOrderedSet = FbxOrderedMap<Key, FbxOrderedNoValue, Compare>;

using FbxTextPtrMap = FbxOrderedMap<FbxText, void*, FbxTextOrder>;
using FbxTextIntMap = FbxOrderedMap<FbxText, int32_t, FbxTextOrder>;
template <class Value>
using FbxTextKeyMap = FbxOrderedMap<FbxText, Value, FbxTextOrder>;
using TextValueMap = FbxOrderedMap<int64_t, FbxText>;
using StringMap = FbxOrderedSet<FbxText, FbxTextOrder>;
using PointerSet = FbxOrderedSet<const void*>;
using ObjectMap = FbxOrderedMap<const void*, void*>;
