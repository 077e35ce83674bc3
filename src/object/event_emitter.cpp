/*
 * Builds the list head on the first AddListener and tears it down in Clear, which the destructor
 * also runs; Emit walks the nodes in between.
 */
#include "object/event_emitter.h"

#include "object/event.h"

#include <new>

void FbxEventEmitter::AddListener(FbxEventHandler* handler)
{
    if (!handler)
        return;
    if (!list_) {
        void* block = FbxMemAlloc(sizeof(IntrusiveList<FbxEventHandler>));
        if (!block)
            return;
        list_ = new (block) IntrusiveList<FbxEventHandler>();
    }
    // Emit gets from a linked node back to its handler through this field.
    handler->node.owner = handler;
    list_->PushBack(&handler->node);
}

void FbxEventEmitter::RemoveListener(FbxEventHandler* handler)
{
    if (list_)
        list_->DestroyOwner(handler);
}

void FbxEventEmitter::Clear()
{
    if (!list_)
        return;
    list_->DestroyAll();
    // The head was built by placement new, so its destructor is run by hand before the block is
    // freed.
    list_->~IntrusiveList<FbxEventHandler>();
    FbxMemFree(list_);
    // A null head makes a second Clear do nothing and lets AddListener start a new list.
    list_ = nullptr;
}

void FbxEventEmitter::Emit(const FbxEventBase& event) const
{
    if (!list_ || list_->IsEmpty())
        return;
    const int32_t typeId = event.GetTypeId();
    // The next node is taken before the call so that a handler may remove itself.
    for (auto* n = list_->First(); n;) {
        auto* next = list_->Next(n);
        FbxEventHandler* handler = n->owner;
        if (handler && handler->HandledTypeId() == typeId)
            handler->Receive(event);
        n = next;
    }
}
