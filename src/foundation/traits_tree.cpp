/*
 * Keeps an ordered red-black tree whose key and value handling comes from a table of function
 * pointers, the traits. The header node doubles as the end position: its parent link is the root,
 * its left link the first node and its right link the last, and inserts and erases keep all three
 * current. An insert descends to a free child slot, obtains a node, links it and rebalances; an
 * erase unlinks and rebalances before destroying the contents. Erased nodes wait on a spare list
 * for reuse until Destroy frees them. Init has to run first.
 */
#include "foundation/traits_tree.h"

#include "foundation/memory.h"

namespace {

using Node = TraitsTreeNode;
constexpr int32_t kRed = 1;
constexpr int32_t kBlack = 0;

Node* Minimum(Node* x)
{
    while (x->left)
        x = x->left;
    return x;
}

Node* Maximum(Node* x)
{
    while (x->right)
        x = x->right;
    return x;
}

// A null child counts as black, so callers can test a missing child without a separate check.
bool IsBlack(const Node* x) { return !x || x->colour == kBlack; }

// The root's parent is the header, so rotations at the root only need the root link updated.
void RotateLeft(Node* x, Node*& root)
{
    Node* y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    if (x == root)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void RotateRight(Node* x, Node*& root)
{
    Node* y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    if (x == root)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

// Takes z out of the structure (a node with two children is replaced by its successor, links and
// colours exchanged) and restores the red-black rules.
void RebalanceForErase(Node* z, Node*& root, Node*& leftmost, Node*& rightmost)
{
    // y is the node that gives up its place and x the child that moves into it. x may be null and
    // then has no parent link to read, so xParent is tracked separately.
    Node* y = z;
    Node* x = nullptr;
    Node* xParent = nullptr;
    if (!y->left) {
        x = y->right;
    } else if (!y->right) {
        x = y->left;
    } else {
        y = Minimum(y->right);
        x = y->right;
    }
    if (y != z) {
        z->left->parent = y;
        y->left = z->left;
        // When the successor is z's own right child it keeps its right subtree; relinking as in
        // this branch would make it its own child.
        if (y != z->right) {
            xParent = y->parent;
            if (x)
                x->parent = y->parent;
            y->parent->left = x;
            y->right = z->right;
            z->right->parent = y;
        } else {
            xParent = y;
        }
        if (root == z)
            root = y;
        else if (z->parent->left == z)
            z->parent->left = y;
        else
            z->parent->right = y;
        y->parent = z->parent;
        // The successor takes over z's colour, so that position stays balanced. After the swap
        // y->colour is the colour missing from the successor's old place. With 2 over 1 and 3, all
        // black, and a red 4 under 3, erasing 2 moves 3 up and the missing black is made good by
        // blackening 4.
        int32_t c = y->colour;
        y->colour = z->colour;
        z->colour = c;
        y = z;
    } else {
        xParent = y->parent;
        if (x)
            x->parent = y->parent;
        if (root == z)
            root = x;
        else if (z->parent->left == z)
            z->parent->left = x;
        else
            z->parent->right = x;
        // Only a node with at most one child can be first or last, so the two-child branch above
        // leaves these links alone. Erasing the sole node sets both back to the header, its
        // parent.
        if (leftmost == z)
            leftmost = z->right ? Minimum(x) : z->parent;
        if (rightmost == z)
            rightmost = z->left ? Maximum(x) : z->parent;
    }
    // Losing a red node changes no path's black count, so nothing needs repair.
    if (y->colour == kRed)
        return;
    // Paths through x are one black node short. The sibling w is therefore never null: its side
    // still has at least one black node more.
    while (x != root && IsBlack(x)) {
        if (x == xParent->left) {
            Node* w = xParent->right;
            // Turning a red sibling up gives x a black sibling, which the cases below require.
            if (w->colour == kRed) {
                w->colour = kBlack;
                xParent->colour = kRed;
                RotateLeft(xParent, root);
                w = xParent->right;
            }
            // Reddening w makes both sides equally short, so the shortage moves up to the parent
            // and the loop goes on from there.
            if (IsBlack(w->left) && IsBlack(w->right)) {
                w->colour = kRed;
                x = xParent;
                xParent = xParent->parent;
            } else {
                // Only the child of w nearer to x is red here; this rotation moves the red to the
                // far side, where the last step needs it.
                if (IsBlack(w->right)) {
                    w->left->colour = kBlack;
                    w->colour = kRed;
                    RotateRight(w, root);
                    w = xParent->right;
                }
                // The rotation adds a black node on x's side and ends the repair. With 2 over 1
                // and 3, all black, and a red 4 under 3, erasing 1 leaves 3 over 2 and 4, all
                // black.
                w->colour = xParent->colour;
                xParent->colour = kBlack;
                if (w->right)
                    w->right->colour = kBlack;
                RotateLeft(xParent, root);
                break;
            }
        } else {
            // Mirror image of the branch above, with left and right exchanged.
            Node* w = xParent->left;
            if (w->colour == kRed) {
                w->colour = kBlack;
                xParent->colour = kRed;
                RotateRight(xParent, root);
                w = xParent->left;
            }
            if (IsBlack(w->left) && IsBlack(w->right)) {
                w->colour = kRed;
                x = xParent;
                xParent = xParent->parent;
            } else {
                if (IsBlack(w->left)) {
                    w->right->colour = kBlack;
                    w->colour = kRed;
                    RotateLeft(w, root);
                    w = xParent->left;
                }
                w->colour = xParent->colour;
                xParent->colour = kBlack;
                if (w->left)
                    w->left->colour = kBlack;
                RotateRight(xParent, root);
                break;
            }
        }
    }
    if (x)
        x->colour = kBlack;
}

} // namespace

// Destroys children before their parent and does no relinking or rebalancing. The header and count
// still describe the old nodes afterwards, so the caller must reset them, as Clear does.
void TraitsTreeSpareSubtree(TraitsTree* tree, TraitsTreeNode* root)
{
    // Recursion depth is bounded by the tree height (at most twice log2 of the count).
    if (!root)
        return;
    TraitsTreeNode* right = root->right;
    TraitsTreeSpareSubtree(tree, root->left);
    TraitsTreeSpareSubtree(tree, right);
    const TraitsTreeTraits* t = tree->traits;
    if (t->destroyKey)
        t->destroyKey(tree->KeyOf(root));
    if (t->destroyValue)
        t->destroyValue(tree->ValueOf(root));
    tree->PushSpare(root);
}

// Remembers the last node not less than key while moving left in search of an earlier one. In 1,
// 3, 3, 5 the key 3 gives the first 3; a key above 5 gives the end.
TraitsTreeNode* TraitsTreeLowerBoundGeneric(TraitsTree* tree, const void* key)
{
    TraitsTreeNode* y = tree->End();
    for (TraitsTreeNode* x = tree->Root(); x;) {
        if (!tree->traits->less(tree->KeyOf(x), key)) {
            y = x;
            x = x->left;
        } else {
            x = x->right;
        }
    }
    return y;
}

// Differs from the lower bound only in passing over equal keys: in 1, 3, 3, 5 the key 3 gives 5.
TraitsTreeNode* TraitsTreeUpperBoundGeneric(TraitsTree* tree, const void* key)
{
    TraitsTreeNode* y = tree->End();
    for (TraitsTreeNode* x = tree->Root(); x;) {
        if (tree->traits->less(key, tree->KeyOf(x))) {
            y = x;
            x = x->left;
        } else {
            x = x->right;
        }
    }
    return y;
}

// Finds the free slot for a new key: *parent receives the last node visited and the result tells
// whether the slot is on its left. Equal keys go right, so a new one lands after its equals. An
// empty tree gives the header and true.
bool TraitsTreeDescendGeneric(TraitsTree* tree, const void* key, TraitsTreeNode** parent)
{
    TraitsTreeNode* y = tree->End();
    bool left = true;
    for (TraitsTreeNode* x = tree->Root(); x;) {
        y = x;
        left = tree->traits->less(key, tree->KeyOf(x));
        x = left ? x->left : x->right;
    }
    *parent = y;
    return left;
}

// Drops the links without freeing anything, so it is for a tree that holds no nodes yet.
void TraitsTree::Init(const TraitsTreeTraits* t)
{
    traits = t;
    spare = nullptr;
    ResetHeader();
}

void TraitsTree::ResetHeader()
{
    // An empty tree has its first and last links on the header itself, so Begin equals End. These
    // links point into this object, and the root's parent does too, so the tree cannot be moved by
    // copying its bytes.
    header.left = &header;
    header.right = &header;
    header.parent = nullptr;
    header.colour = kRed;
    count = 0;
}

void TraitsTree::CopyConstruct(const TraitsTree& other)
{
    Init(other.traits);
    CopyFrom(other);
}

// Replaces the contents with copies of the other tree's nodes. Returns false when a node cannot be
// obtained, and the nodes copied up to then stay in the tree.
bool TraitsTree::CopyFrom(const TraitsTree& other)
{
    // Without this test, copying a tree onto itself would clear the source first.
    if (&other == this)
        return true;
    Clear();
    TraitsTree& src = const_cast<TraitsTree&>(other);
    for (TraitsTreeNode* n = src.Begin(); n != src.End(); n = src.Successor(n)) {
        const void* key = src.KeyOf(n);
        TraitsTreeNode* parent = nullptr;
        // The source is walked in ascending order and equal keys descend to the right, so equal
        // keys keep their relative order.
        bool left = DescendTo(key, &parent);
        if (InsertNode(parent, key, src.ValueOf(n), left, !left) == &header)
            return false;
    }
    return true;
}

// Takes a spare node or allocates one, then builds the key and value in it. A null value asks for
// the default one. Links and colour are left for InsertNode to set.
TraitsTreeNode* TraitsTree::ObtainNode(const void* key, const void* value)
{
    TraitsTreeNode* node = spare;
    if (node) {
        spare = node->right;
    } else {
        node = static_cast<TraitsTreeNode*>(FbxMemAlloc(static_cast<size_t>(traits->nodeSize)));
        if (!node)
            return nullptr;
    }
    traits->constructKey(KeyOf(node), key, traits);
    if (value) {
        if (traits->copyValue)
            traits->copyValue(ValueOf(node), value);
    } else if (traits->defaultValue) {
        traits->defaultValue(ValueOf(node));
    }
    return node;
}

// Links a new node under parent, whose slot on the chosen side must be free. With neither side
// forced, the key comparison picks it. Returns the header when no node can be obtained, leaving
// the tree unchanged.
TraitsTreeNode* TraitsTree::InsertNode(TraitsTreeNode* parent, const void* key, const void* value, bool forceLeft,
                                       bool forceRight)
{
    TraitsTreeNode* z = ObtainNode(key, value);
    if (!z)
        return &header;
    // The header is the parent only in an empty tree; the new node then becomes root, first and
    // last at once.
    if (parent == &header) {
        parent->left = z;
        header.parent = z;
        header.right = z;
    } else if (!forceRight && (forceLeft || Less(key, KeyOf(parent)))) {
        parent->left = z;
        if (parent == header.left)
            header.left = z;
    } else {
        parent->right = z;
        if (parent == header.right)
            header.right = z;
    }
    z->parent = parent;
    z->left = nullptr;
    z->right = nullptr;
    InsertRebalance(z);
    ++count;
    return z;
}

void TraitsTree::InsertRebalance(TraitsTreeNode* x)
{
    // A reference to the header's link, so a rotation at the top updates the root directly.
    TraitsTreeNode*& root = header.parent;
    x->colour = kRed;
    // A red parent cannot be the root, which is black, so the grandparent is a real node and not
    // the header.
    while (x != root && x->parent->colour == kRed) {
        TraitsTreeNode* xp = x->parent;
        TraitsTreeNode* xpp = xp->parent;
        if (xp == xpp->left) {
            TraitsTreeNode* y = xpp->right;
            // A red uncle allows recolouring alone, but the grandparent turns red and may now
            // clash with its own parent, so the loop continues there.
            if (y && y->colour == kRed) {
                xp->colour = kBlack;
                y->colour = kBlack;
                xpp->colour = kRed;
                x = xpp;
            } else {
                // An inner grandchild is first turned to the outside, so that one rotation at the
                // grandparent finishes. Inserting 1, 2, 3 takes the mirrored branch without this
                // step: 2 turns black, 1 red, and 2 becomes the root.
                if (x == xp->right) {
                    x = xp;
                    RotateLeft(x, root);
                }
                x->parent->colour = kBlack;
                x->parent->parent->colour = kRed;
                RotateRight(x->parent->parent, root);
            }
        } else {
            TraitsTreeNode* y = xpp->left;
            if (y && y->colour == kRed) {
                xp->colour = kBlack;
                y->colour = kBlack;
                xpp->colour = kRed;
                x = xpp;
            } else {
                if (x == xp->left) {
                    x = xp;
                    RotateRight(x, root);
                }
                x->parent->colour = kBlack;
                x->parent->parent->colour = kRed;
                RotateLeft(x->parent->parent, root);
            }
        }
    }
    // The recolouring step can redden the root, and a first node starts red.
    root->colour = kBlack;
}

// Returns the new node, the existing node with an equal key (its value stays as it was), or the
// header when no node can be obtained. Only the first case sets *inserted to true.
TraitsTreeNode* TraitsTree::InsertUnique(const void* key, const void* value, bool* inserted)
{
    if (inserted)
        *inserted = false;
    TraitsTreeNode* y = nullptr;
    bool left = DescendTo(key, &y);
    TraitsTreeNode* j = y;
    if (left) {
        if (y == header.left) {
            TraitsTreeNode* n = InsertNode(y, key, value, true, false);
            if (inserted)
                *inserted = n != &header;
            return n;
        }
        // Equal keys descend to the right, so an existing equal key can only be just before the
        // free slot. With 2 as root and 5 on its right, the key 2 ends left of 5, and the
        // predecessor is the equal node.
        j = Predecessor(y);
    }
    if (Less(KeyOf(j), key)) {
        TraitsTreeNode* n = InsertNode(y, key, value, left, !left);
        if (inserted)
            *inserted = n != &header;
        return n;
    }
    return j;
}

// Tries to place the key directly beside the hint, without a descent. A hint that does not fit
// costs a few comparisons and falls back to InsertUnique, so it affects speed and not the result.
TraitsTreeNode* TraitsTree::InsertUniqueHint(TraitsTreeNode* hint, const void* key, const void* value,
                                             bool* inserted)
{
    if (inserted)
        *inserted = false;
    TraitsTreeNode* parent = nullptr;
    bool left = false;
    if (hint == &header) {
        if (count > 0 && Less(KeyOf(header.right), key))
            parent = header.right;
    } else if (Less(key, KeyOf(hint))) {
        if (hint == header.left) {
            parent = hint;
            left = true;
        } else {
            TraitsTreeNode* before = Predecessor(hint);
            if (Less(KeyOf(before), key)) {
                // Of two neighbours in order, either the earlier has no right child or the later
                // has no left child, so one of these two slots is always free.
                if (!before->right) {
                    parent = before;
                } else {
                    parent = hint;
                    left = true;
                }
            }
        }
    } else if (Less(KeyOf(hint), key)) {
        if (hint == header.right) {
            parent = hint;
        } else {
            TraitsTreeNode* after = Successor(hint);
            if (Less(key, KeyOf(after))) {
                if (!hint->right) {
                    parent = hint;
                } else {
                    parent = after;
                    left = true;
                }
            }
        }
    } else {
        return hint; // equal key
    }
    if (!parent)
        return InsertUnique(key, value, inserted);
    TraitsTreeNode* n = InsertNode(parent, key, value, left, !left);
    if (inserted)
        *inserted = n != &header;
    return n;
}

TraitsTreeNode* TraitsTree::InsertMulti(const void* key, const void* value)
{
    TraitsTreeNode* parent = nullptr;
    bool left = DescendTo(key, &parent);
    return InsertNode(parent, key, value, left, !left);
}

// Here the hint also decides the place among equal keys: with two equal 3s, hinting at the first
// puts a new 3 before it, while InsertMulti puts it after both.
TraitsTreeNode* TraitsTree::InsertMultiHint(TraitsTreeNode* hint, const void* key, const void* value)
{
    TraitsTreeNode* parent = nullptr;
    bool left = false;
    if (hint == &header) {
        if (count > 0 && !Less(key, KeyOf(header.right)))
            parent = header.right;
    } else if (!Less(KeyOf(hint), key)) {
        // key is not after the hint: it goes just before it.
        if (hint == header.left) {
            parent = hint;
            left = true;
        } else {
            TraitsTreeNode* before = Predecessor(hint);
            if (!Less(key, KeyOf(before))) {
                if (!before->right) {
                    parent = before;
                } else {
                    parent = hint;
                    left = true;
                }
            }
        }
    } else {
        if (hint == header.right) {
            parent = hint;
        } else {
            TraitsTreeNode* after = Successor(hint);
            if (!Less(KeyOf(after), key)) {
                if (!hint->right) {
                    parent = hint;
                } else {
                    parent = after;
                    left = true;
                }
            }
        }
    }
    if (!parent)
        return InsertMulti(key, value);
    return InsertNode(parent, key, value, left, !left);
}

void* TraitsTree::FindOrInsert(const void* key)
{
    TraitsTreeNode* n = LowerBound(key);
    if (n != &header && !Less(key, KeyOf(n)))
        return ValueOf(n);
    // The lower bound is the node the new key must directly precede, so as a hint it fits at once.
    // The null value requests a default one.
    n = InsertUniqueHint(n, key, nullptr);
    return n == &header ? nullptr : ValueOf(n);
}

TraitsTreeNode* TraitsTree::Find(const void* key)
{
    // The lower bound is not less than key; if key is not less than it either, the two are equal.
    TraitsTreeNode* n = LowerBound(key);
    return (n == &header || Less(key, KeyOf(n))) ? &header : n;
}

TraitsTreeNode* TraitsTree::LowerBound(const void* key)
{
    return traits->lowerBound ? traits->lowerBound(this, key) : TraitsTreeLowerBoundGeneric(this, key);
}

TraitsTreeNode* TraitsTree::UpperBound(const void* key)
{
    return traits->upperBound ? traits->upperBound(this, key) : TraitsTreeUpperBoundGeneric(this, key);
}

TraitsTreeRange TraitsTree::EqualRange(const void* key) { return {LowerBound(key), UpperBound(key)}; }

// Steps through the equal nodes one by one, so the cost grows with the number of duplicates.
int TraitsTree::Count(const void* key)
{
    TraitsTreeRange r = EqualRange(key);
    int n = 0;
    for (TraitsTreeNode* x = r.first; x != r.last; x = Successor(x))
        ++n;
    return n;
}

// Other nodes are relinked and never copied, so pointers to them stay valid. Null and the end
// position are ignored.
void TraitsTree::EraseNode(TraitsTreeNode* node)
{
    if (!node || node == &header)
        return;
    RebalanceForErase(node, header.parent, header.left, header.right);
    if (traits->destroyKey)
        traits->destroyKey(KeyOf(node));
    if (traits->destroyValue)
        traits->destroyValue(ValueOf(node));
    PushSpare(node);
    --count;
}

void TraitsTree::EraseRange(TraitsTreeNode* first, TraitsTreeNode* last)
{
    if (first == header.left && last == &header) {
        Clear();
        return;
    }
    while (first != last && first != &header) {
        // The successor must be read before the erase, because the node's right link is then
        // reused for the spare list.
        TraitsTreeNode* next = Successor(first);
        EraseNode(first);
        first = next;
    }
}

int TraitsTree::EraseKey(const void* key)
{
    // key is not read after this line, so it may belong to a node that is about to be erased.
    TraitsTreeRange r = EqualRange(key);
    int before = count;
    EraseRange(r.first, r.last);
    return before - count;
}

void TraitsTree::Clear()
{
    // destroyAll is called without a null test, unlike destroyKey and destroyValue, so the traits
    // must supply it whenever nodes exist.
    if (count > 0)
        traits->destroyAll(this, header.parent);
    ResetHeader();
}

// Goes to the leftmost node of the right subtree, or else climbs until it leaves a left subtree.
// The last node is handled first, so the climb always ends at a real node. The end is its own
// successor.
TraitsTreeNode* TraitsTree::Successor(TraitsTreeNode* node)
{
    if (node == &header || node == header.right)
        return &header;
    if (node->right)
        return Minimum(node->right);
    TraitsTreeNode* y = node->parent;
    while (node == y->right) {
        node = y;
        y = y->parent;
    }
    return y;
}

// Stepping back from the end gives the last node, and from the first node gives the end.
TraitsTreeNode* TraitsTree::Predecessor(TraitsTreeNode* node)
{
    if (node == &header)
        return header.right;
    if (node == header.left)
        return &header;
    if (node->left)
        return Maximum(node->left);
    TraitsTreeNode* y = node->parent;
    while (node == y->left) {
        node = y;
        y = y->parent;
    }
    return y;
}

void TraitsTree::DestroyNodes()
{
    // The header is reset as well: it must not keep pointing at nodes that now sit on the spare
    // list (a later Destroy or insert would walk them).
    Clear();
}

// Spare nodes have already had their keys and values destroyed, so only their memory is released.
void TraitsTree::FreeSpareNodes()
{
    while (spare) {
        TraitsTreeNode* next = spare->right;
        FbxMemFree(spare);
        spare = next;
    }
}

// The order matters: live nodes have to reach the spare list before that list is freed.
void TraitsTree::Destroy()
{
    DestroyNodes();
    FreeSpareNodes();
}

void TraitsTree::PushSpare(TraitsTreeNode* node)
{
    node->right = spare;
    spare = node;
}
