#pragma once
// IntrusiveList: a circular doubly linked list whose nodes are embedded in the objects they link
// (event handlers, plug-ins). The list can destroy the owners of its nodes: an owner lives in a
// block from FbxMemAlloc that starts at the owner's address; it is destroyed through its (virtual)
// destructor and the block is then handed to FbxMemFree.

#include "foundation/memory.h"


struct IntrusiveLink {
    IntrusiveLink* next = nullptr;
    IntrusiveLink* prev = nullptr;

    bool IsLinked() const { return next != nullptr; }
    // Joins the neighbours to each other and nulls the links; harmless when not linked.
    void Unlink()
    {
        if (next) {
            next->prev = prev;
            prev->next = next;
        }
        next = nullptr;
        prev = nullptr;
    }
};

// A node knows its owner and leaves its list when destroyed, so an owner's destruction always
// unlinks it.
template <class Owner>
struct IntrusiveListNode : IntrusiveLink {
    Owner* owner = nullptr;

    IntrusiveListNode() = default;
    explicit IntrusiveListNode(Owner* o) : owner(o) {}
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;
    ~IntrusiveListNode() { Unlink(); }
};

template <class Owner>
class IntrusiveList {
public:
    using Node = IntrusiveListNode<Owner>;

    IntrusiveList() { head_.next = head_.prev = &head_; }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;
    ~IntrusiveList() { UnlinkAll(); }

    bool IsEmpty() const { return head_.next == &head_ && head_.prev == &head_; }

    // Links a node (taken out of any list it was in) at the end or the front.
    void PushBack(Node* node)
    {
        node->Unlink();
        LinkBefore(&head_, node);
    }
    void PushFront(Node* node)
    {
        node->Unlink();
        LinkBefore(head_.next, node);
    }

    Node* First() const { return head_.next == &head_ ? nullptr : static_cast<Node*>(head_.next); }
    Node* Next(const Node* node) const
    {
        return node->next == &head_ ? nullptr : static_cast<Node*>(node->next);
    }
    int GetCount() const
    {
        int n = 0;
        for (const IntrusiveLink* l = head_.next; l != &head_; l = l->next)
            ++n;
        return n;
    }

    // Empties the list without destroying owners: every node's links become null. The head is
    // left empty and ready for use.
    void UnlinkAll()
    {
        while (head_.next != &head_)
            head_.next->Unlink();
        head_.next = head_.prev = &head_;
    }

    // Destroys every owner (each destruction unlinks its node), then empties the list.
    void DestroyAll()
    {
        while (head_.next != &head_)
            DestroyNodeOwner(static_cast<Node*>(head_.next));
        UnlinkAll();
    }

    // Destroys the owner of the first node whose owner is the object; true when one was found.
    bool DestroyOwner(const Owner* object)
    {
        for (Node* n = First(); n; n = Next(n)) {
            if (n->owner == object) {
                DestroyNodeOwner(n);
                return true;
            }
        }
        return false;
    }

private:
    static void LinkBefore(IntrusiveLink* at, Node* node)
    {
        node->next = at;
        node->prev = at->prev;
        at->prev->next = node;
        at->prev = node;
    }
    // The node leaves the list before its owner is destroyed, so a node that is not embedded in
    // its owner cannot stay behind.
    static void DestroyNodeOwner(Node* n)
    {
        Owner* owner = n->owner;
        n->Unlink();
        if (!owner)
            return; // an ownerless node only leaves the list
        owner->~Owner();
        FbxMemFree(owner);
    }

    IntrusiveLink head_;
};
