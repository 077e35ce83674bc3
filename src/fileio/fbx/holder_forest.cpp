// Link-cut forest of first holders; see holder_forest.h.
#include "fileio/fbx/holder_forest.h"

#include "scene/node/node.h"

int32_t HolderForest::IndexOf(const FbxObject* object)
{
    if (broken_)
        return -1;
    try {
        const int32_t index = Register(object);
        broken_ = index < 0;
        return index;
    } catch (...) {
        broken_ = true;
        return -1;
    }
}

void HolderForest::Update(int32_t x, const FbxObject* object)
{
    if (broken_)
        return;
    const FbxObject* holder = holderOf_(object);
    int32_t h = -1;
    if (holder) {
        const auto found = index_.find(holder);
        if (found == index_.end()) {
            broken_ = true;
            return;
        }
        h = found->second;
    }
    if (holderCount_ && holderCount_(object) > 1)
        branched_ = true;
    if (h == entries_[x].holder)
        return;
    Cut(x);
    if (h >= 0 && IsAncestor(x, h)) {
        broken_ = true; // a loop made some other way: answer by walking from now on
        return;
    }
    if (h >= 0)
        Link(x, h);
}

bool HolderForest::IsAncestor(int32_t a, int32_t b)
{
    if (a == b)
        return true;
    // After Access(b) the splay tree at b holds exactly b's root path; splaying a moves b
    // off the top only when a is in that tree.
    Access(b);
    Splay(a);
    return !IsSplayRoot(b);
}

// Puts root x under y; y must not lie below x.
void HolderForest::Link(int32_t x, int32_t y)
{
    Access(x);
    entries_[x].parent = y;
    entries_[x].holder = y;
}

// Takes x (and what lies below it) from its holder.
void HolderForest::Cut(int32_t x)
{
    Access(x);
    if (const int32_t above = entries_[x].left; above >= 0) {
        entries_[above].parent = -1;
        entries_[x].left = -1;
    }
    entries_[x].holder = -1;
}

int32_t HolderForest::Register(const FbxObject* object)
{
    if (const auto found = index_.find(object); found != index_.end())
        return found->second;
    int32_t first = -1, below = -1;
    for (const FbxObject* o = object; o; o = holderOf_(o)) {
        const auto [entry, inserted] = index_.emplace(o, entries_.GetCount());
        if (!inserted) {
            // A chain that already loops keeps its last link out: the forest stays a forest.
            if (below >= 0 && !IsAncestor(below, entry->second))
                Link(below, entry->second);
            break;
        }
        if (entries_.Add(Entry{}) < 0)
            return -1;
        const int32_t added = entries_.GetCount() - 1;
        if (holderCount_ && holderCount_(o) > 1)
            branched_ = true;
        if (below >= 0)
            Link(below, added);
        if (first < 0)
            first = added;
        below = added;
    }
    return first;
}

bool HolderForest::IsSplayRoot(int32_t x) const
{
    const int32_t p = entries_[x].parent;
    return p < 0 || (entries_[p].left != x && entries_[p].right != x);
}

void HolderForest::Rotate(int32_t x)
{
    Entry* e = entries_.GetData();
    const int32_t p = e[x].parent;
    const int32_t g = e[p].parent;
    const bool pIsRoot = IsSplayRoot(p);
    int32_t moved;
    if (e[p].left == x) {
        moved = e[x].right;
        e[p].left = moved;
        e[x].right = p;
    } else {
        moved = e[x].left;
        e[p].right = moved;
        e[x].left = p;
    }
    if (moved >= 0)
        e[moved].parent = p;
    e[p].parent = x;
    e[x].parent = g;
    if (!pIsRoot) {
        if (e[g].left == p)
            e[g].left = x;
        else
            e[g].right = x;
    }
}

void HolderForest::Splay(int32_t x)
{
    while (!IsSplayRoot(x)) {
        const int32_t p = entries_[x].parent;
        if (!IsSplayRoot(p)) {
            const int32_t g = entries_[p].parent;
            const bool sameSide = (entries_[g].left == p) == (entries_[p].left == x);
            Rotate(sameSide ? p : x);
        }
        Rotate(x);
    }
}

// Makes the path from x's root to x one splay tree, with x at its top.
void HolderForest::Access(int32_t x)
{
    int32_t last = -1;
    for (int32_t y = x; y >= 0; y = entries_[y].parent) {
        Splay(y);
        entries_[y].right = last;
        last = y;
    }
    Splay(x);
}

const FbxObject* HolderForest::ParentNodeOf(const FbxObject* node)
{
    return static_cast<const FbxNode*>(node)->GetParent();
}
