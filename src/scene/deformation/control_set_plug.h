#pragma once
// FbxControlSetPlug: a character's control set as a scene object. Each FK slot is an object
// property named after its link (user tag 1000 + link id), each effector one named after the
// effector (user tag 1000 + effector id); nodes are the properties' sources, the effector's own
// node first, then its auxiliary nodes. ControlSet::FromPlug / ToPlug move content both ways.

#include "foundation/dyn_array.h"
#include "object/object.h"
#include "object/property_ref.h"

#include <cstdint>

class FbxControlSetPlug : public FbxObject {
    FBX_OBJECT_DECLARE(FbxControlSetPlug, FbxObject)
public:
    static constexpr int32_t kTagBase = 1000;

    static FbxControlSetPlug* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    ~FbxControlSetPlug() override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;

    // Link ids without an FK property: the hips translation, props, game-mode parents and the
    // hand floor contacts.
    static bool HasFKProperty(int32_t linkId);

    int32_t GetFKPropertyCount() const { return fkProperties_.GetCount(); }
    FbxPropertyRef GetFKProperty(int32_t index) const;
    int32_t GetIKPropertyCount() const { return ikProperties_.GetCount(); }
    FbxPropertyRef GetIKProperty(int32_t index) const;

    FbxPropertyT<int32_t> ControlSetType; // enum index: "Node", "FK IK", "IK Only"
    FbxPropertyT<bool> UseAxis;
    FbxPropertyRef Character;

protected:
    FbxControlSetPlug(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    FbxDynArray<FbxPropertyRef> fkProperties_;
    FbxDynArray<FbxPropertyRef> ikProperties_;
};
