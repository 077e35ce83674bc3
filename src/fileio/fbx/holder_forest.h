#pragma once
// The forest of first holders (a node's first parent node, a document's first containing
// document) a reader meets while it links objects, for the question "is a an ancestor of b?".
// A walk to the root per link makes a chain of n links cost n^2/2 steps; here the forest is kept
// as a link-cut tree (root paths cut into preferred paths, each in a splay tree ordered by depth),
// so a link or a question costs amortised O(log n) whatever the order of the links. Objects enter
// on first sight with the chain of holders they already have.

#include "foundation/dyn_array.h"
#include "foundation/memory.h"

#include <cstdint>
#include <functional>
#include <unordered_map>

class FbxObject;

class HolderForest {
public:
    using HolderOf = const FbxObject* (*)(const FbxObject*);
    using HolderCount = int32_t (*)(const FbxObject*);

    // holderCount (optional) counts all holders of an object: Branched() tells whether an object
    // met had more than one, when the first holders alone no longer describe every path.
    explicit HolderForest(HolderOf holderOf, HolderCount holderCount = nullptr)
        : holderOf_(holderOf), holderCount_(holderCount)
    {
    }

    bool Branched() const { return branched_; }

    // The index of object; -1 once memory ran out, since a chain met in part would answer wrong.
    int32_t IndexOf(const FbxObject* object);

    // Reads the first holder of object (index x) again after a link: a document placed in
    // another leaves the one it was in, a node's further parent changes nothing.
    void Update(int32_t x, const FbxObject* object);

    // Whether a is b or lies on the path from b to its root.
    bool IsAncestor(int32_t a, int32_t b);

    // The holder of the node forest: a node's first parent node.
    static const FbxObject* ParentNodeOf(const FbxObject* node);

private:
    struct Entry {
        int32_t parent = -1; // splay parent, or for a splay root the path's holder
        int32_t left = -1;   // shallower
        int32_t right = -1;  // deeper
        int32_t holder = -1; // the first holder's index
    };

    void Link(int32_t x, int32_t y);
    void Cut(int32_t x);
    int32_t Register(const FbxObject* object);
    bool IsSplayRoot(int32_t x) const;
    void Rotate(int32_t x);
    void Splay(int32_t x);
    void Access(int32_t x);

    HolderOf holderOf_;
    HolderCount holderCount_;
    bool branched_ = false;
    bool broken_ = false;
    FbxDynArray<Entry> entries_;
    std::unordered_map<const FbxObject*, int32_t, std::hash<const FbxObject*>, std::equal_to<const FbxObject*>,
                       FbxHandlerAllocator<std::pair<const FbxObject* const, int32_t>>>
        index_;
};
