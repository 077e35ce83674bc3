#pragma once
// The listener list an object carries: handlers registered here receive the events the owner
// emits. One pointer, null until the first handler is added; the list owns its handlers
// (handlers live in blocks from FbxMemAlloc and are destroyed and freed by the list).

#include "foundation/intrusive_list.h"

#include <cstdint>

class FbxEventBase;

class FbxEventHandler {
public:
    FbxEventHandler() : node(this) {}
    FbxEventHandler(const FbxEventHandler&) = delete;
    FbxEventHandler& operator=(const FbxEventHandler&) = delete;
    // Unlinks the handler from its list.
    virtual ~FbxEventHandler() = default;

    // The event type id the handler was registered for.
    virtual int32_t HandledTypeId() const = 0;
    virtual void Receive(const FbxEventBase& event) = 0;
    virtual void Reserved() {}

    IntrusiveListNode<FbxEventHandler> node;
};

// A handler calling a member function of a listener for events of type E (E::GetStaticTypeId).
template <class E, class Listener>
class FbxMemberFuncEventHandler final : public FbxEventHandler {
public:
    using Callback = void (Listener::*)(const E* event);
    FbxMemberFuncEventHandler(Listener* listener, Callback callback) : listener_(listener), callback_(callback) {}
    int32_t HandledTypeId() const override { return E::GetStaticTypeId(); }
    void Receive(const FbxEventBase& event) override { (listener_->*callback_)(static_cast<const E*>(&event)); }

private:
    Listener* listener_;
    Callback callback_;
};

class FbxEventEmitter {
public:
    FbxEventEmitter() = default;
    FbxEventEmitter(const FbxEventEmitter&) = delete;
    FbxEventEmitter& operator=(const FbxEventEmitter&) = delete;
    ~FbxEventEmitter() { Clear(); }

    // Links the handler at the end; the list takes ownership. Nothing is added when the list
    // head cannot be allocated.
    void AddListener(FbxEventHandler* handler);
    // Destroys and frees the first handler that is this one; nothing when absent.
    void RemoveListener(FbxEventHandler* handler);
    // Destroys and frees every handler and the list head.
    void Clear();
    // Calls every handler registered for the event's type, in registration order.
    void Emit(const FbxEventBase& event) const;

    bool HasListeners() const { return list_ != nullptr && !list_->IsEmpty(); }
    IntrusiveList<FbxEventHandler>* GetList() const { return list_; }

private:
    IntrusiveList<FbxEventHandler>* list_ = nullptr;
};
