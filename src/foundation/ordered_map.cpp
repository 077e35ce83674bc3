/*
 * Keeps a red-black tree balanced and walks it in order without ever looking at a key: the caller
 * has already chosen where a node goes. Attach links a node and lets InsertFixup repair colours
 * upwards; Unlink takes one out and lets RemoveFixup make up for a lost black node. Between calls
 * the root is black, no red node has a red child, and every path from a node down to a null leaf
 * passes the same number of black nodes. Rotations change the shape but not the order, and keep
 * root up to date.
 */
#include "foundation/ordered_map.h"

namespace {

using Node = FbxOrderedNodeBase;
constexpr uint32_t kColourMask = 3;
constexpr uint32_t kBlack = 1;

// A null leaf counts as black, so the fixups can test uncles and nephews without null checks.
bool IsRed(const Node* n) { return n && (n->colour & kColourMask) == 0; }
bool IsBlack(const Node* n) { return !IsRed(n); }
void SetRed(Node* n) { n->colour &= ~kColourMask; }
// The owner's bits survive: 12 becomes 13 when blackened and 12 again when reddened.
void SetBlack(Node* n) { n->colour = (n->colour & ~kColourMask) | kBlack; }
void CopyColour(Node* to, const Node* from)
{
    to->colour = (to->colour & ~kColourMask) | (from->colour & kColourMask);
}

} // namespace

// Needs a right child. With x = 10, y = 20 and 15 as y's left child, 20 moves up, 10 becomes its
// left child and 15 becomes 10's right child, so the order 10, 15, 20 is kept.
void FbxOrderedTreeCore::RotateLeft(Node* x)
{
    Node* y = x->right;
    x->right = y->left;
    if (y->left)
        y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

// Mirror of RotateLeft; needs a left child.
void FbxOrderedTreeCore::RotateRight(Node* x)
{
    Node* y = x->left;
    x->left = y->right;
    if (y->right)
        y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

void FbxOrderedTreeCore::Attach(Node* parent, bool right, Node* node)
{
    node->parent = parent;
    node->left = nullptr;
    node->right = nullptr;
    // A red node adds no black to its path, so the only rule it can break is red under red.
    SetRed(node);
    if (!parent)
        root = node;
    else if (right)
        parent->right = node;
    else
        parent->left = node;
    ++count;
    InsertFixup(node);
}

void FbxOrderedTreeCore::InsertFixup(Node* z)
{
    Node* p;
    while ((p = z->parent) && IsRed(p)) {
        Node* g = p->parent; // a red parent is never the root
        if (p == g->left) {
            Node* u = g->right;
            // With a red uncle, recolouring is enough: black counts stay equal, and any remaining
            // conflict moves two levels up to g.
            if (IsRed(u)) {
                SetBlack(p);
                SetBlack(u);
                SetRed(g);
                z = g;
                continue;
            }
            // An inner child is first turned into an outer one. For g = 30, p = 10, z = 20, this
            // puts 20 above 10; the steps below then make 20 the black top with red 10 and 30
            // beneath it.
            if (z == p->right) {
                z = p;
                RotateLeft(z);
                p = z->parent;
            }
            SetBlack(p);
            SetRed(g);
            RotateRight(g);
        } else {
            Node* u = g->left;
            if (IsRed(u)) {
                SetBlack(p);
                SetBlack(u);
                SetRed(g);
                z = g;
                continue;
            }
            if (z == p->left) {
                z = p;
                RotateRight(z);
                p = z->parent;
            }
            SetBlack(p);
            SetRed(g);
            RotateLeft(g);
        }
    }
    // Recolouring may have reddened the root, and a first node arrives red; blackening the root
    // adds one to every path alike.
    SetBlack(root);
}

// The subtree at x is one black node short. parent is passed separately because a null x cannot
// lead to it.
void FbxOrderedTreeCore::RemoveFixup(Node* parent, Node* x)
{
    // x may be null; its sibling is then never null (the removed black node left a black debt).
    while (x != root && IsBlack(x)) {
        if (x == parent->left) {
            Node* w = parent->right;
            // A red sibling is rotated above parent, so the cases below start from a black one.
            if (IsRed(w)) {
                SetBlack(w);
                SetRed(parent);
                RotateLeft(parent);
                w = parent->right;
            }
            if (IsBlack(w->left) && IsBlack(w->right)) {
                // Reddening w makes both sides equally short, so the shortage moves up to parent.
                // If parent is red, the loop ends and the last step blackens it.
                SetRed(w);
                x = parent;
                parent = x->parent;
            } else {
                // Only the near nephew is red; this rotation puts a red node on the far side, as
                // the final rotation needs.
                if (IsBlack(w->right)) {
                    SetBlack(w->left);
                    SetRed(w);
                    RotateRight(w);
                    w = parent->right;
                }
                // w takes over parent's place and colour, and parent turns black on x's side,
                // which supplies the missing black node and ends the work.
                CopyColour(w, parent);
                SetBlack(parent);
                SetBlack(w->right);
                RotateLeft(parent);
                x = root;
                break;
            }
        } else {
            Node* w = parent->left;
            if (IsRed(w)) {
                SetBlack(w);
                SetRed(parent);
                RotateRight(parent);
                w = parent->left;
            }
            if (IsBlack(w->left) && IsBlack(w->right)) {
                SetRed(w);
                x = parent;
                parent = x->parent;
            } else {
                if (IsBlack(w->left)) {
                    SetBlack(w->right);
                    SetRed(w);
                    RotateLeft(w);
                    w = parent->left;
                }
                CopyColour(w, parent);
                SetBlack(parent);
                SetBlack(w->left);
                RotateRight(parent);
                x = root;
                break;
            }
        }
    }
    // x is null here only when the tree has become empty. A red child that replaced a black node
    // skips the loop and is simply blackened.
    if (x)
        SetBlack(x);
}

namespace {

// Removes a node with at most one child from the structure, rebalancing when it was black.
void UnlinkLeaf(FbxOrderedTreeCore& tree, Node* n)
{
    Node* k = n->left ? n->left : n->right;
    Node* p = n->parent;
    if (k)
        k->parent = p;
    if (!p)
        tree.root = k;
    else if (p->left == n)
        p->left = k;
    else
        p->right = k;
    // Removing a red node changes no black count, so nothing needs repair.
    if (IsBlack(n))
        tree.RemoveFixup(p, k);
}

} // namespace

void FbxOrderedTreeCore::Unlink(Node* n)
{
    if (n->left && n->right) {
        // The successor leaves its own place first, then takes n's place and colour.
        Node* s = First(n->right);
        // The successor has no left child, so it meets the one-child condition. n's links and
        // colour are copied only afterwards, because the rebalancing may rotate or recolour n, and
        // s may have been n's own right child.
        UnlinkLeaf(*this, s);
        CopyColour(s, n);
        s->parent = n->parent;
        s->left = n->left;
        s->right = n->right;
        if (s->left)
            s->left->parent = s;
        if (s->right)
            s->right->parent = s;
        if (!n->parent)
            root = s;
        else if (n->parent->left == n)
            n->parent->left = s;
        else
            n->parent->right = s;
    } else {
        UnlinkLeaf(*this, n);
    }
    n->parent = nullptr;
    n->left = nullptr;
    n->right = nullptr;
    --count;
}

Node* FbxOrderedTreeCore::First(Node* n)
{
    // An empty tree gives null, which makes begin() equal end().
    if (n)
        while (n->left)
            n = n->left;
    return n;
}

Node* FbxOrderedTreeCore::Last(Node* n)
{
    if (n)
        while (n->right)
            n = n->right;
    return n;
}

Node* FbxOrderedTreeCore::Next(Node* n)
{
    if (n->right)
        return First(n->right);
    Node* p = n->parent;
    // Without a right subtree, the next node is the first ancestor reached from its left side. If
    // 20 has left child 10 and 10 has right child 15, Next(15) climbs past 10 to 20. After the
    // last node the result is null.
    while (p && n == p->right) {
        n = p;
        p = p->parent;
    }
    return p;
}

Node* FbxOrderedTreeCore::Prev(Node* n)
{
    if (n->left)
        return Last(n->left);
    Node* p = n->parent;
    // Mirror of Next: climbs until it arrives from a right side, and gives null before the first
    // node.
    while (p && n == p->left) {
        n = p;
        p = p->parent;
    }
    return p;
}
