#pragma once
// Events: typed notices sent to the handlers of an emitter. An event type is identified at run
// time by a small integer from a process-wide registry of type names (dense, from 2, in the
// order first asked for; never written to files). Each event class asks for its id once and
// caches it in a static.

#include "object/property_ref.h"

#include <cstdint>

class FbxEventTypeRegistry {
public:
    // The id of the name, assigning the next one on first request. Only the map's one-time
    // creation is guarded; first requests for new names must not race.
    static int32_t GetId(const char* name);
};

class FbxEventBase {
public:
    FbxEventBase() = default;
    virtual ~FbxEventBase() { Destroy(); }
    virtual int32_t GetTypeId() const = 0;
    virtual const char* GetEventName() const = 0;
    void Destroy() {}
};

// The typed level: T provides `static const char* TypeName()`.
template <class T>
class FbxEvent : public FbxEventBase {
public:
    static int32_t GetStaticTypeId()
    {
        if (typeId_ == 0)
            typeId_ = FbxEventTypeRegistry::GetId(T::TypeName());
        return typeId_;
    }
    int32_t GetTypeId() const override { return GetStaticTypeId(); }
    const char* GetEventName() const override { return T::TypeName(); }

private:
    static inline int32_t typeId_ = 0;
};

// Sent by FbxObject::PropertyNotify when a property value was set.
class FbxObjectPropertyChanged final : public FbxEvent<FbxObjectPropertyChanged> {
public:
    explicit FbxObjectPropertyChanged(const FbxPropertyRef& property) : property(property) {}
    static const char* TypeName() { return "FbxObjectPropertyChanged"; }
    static const char* GetTypeName() { return TypeName(); }

    FbxPropertyRef property;
};
