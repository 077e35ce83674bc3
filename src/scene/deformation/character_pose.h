#pragma once
// FbxCharacterPose: a reference pose of a character kept as a small private scene — a node
// hierarchy and one character "PoseCharacter" whose links point at those nodes. The pose owns
// the scene: it is made on the manager, outside every container, and disposed of with the pose.
//
// Copying a pose replaces its scene by a clone of the other pose's scene (or by none when the
// other has none), so no pose data is lost and no scene is shared between two poses.

#include "object/object.h"

#include <cstdint>

class FbxAffineMatrix44;
class FbxCharacter;
class FbxNode;
class FbxScene;
class FbxVec4;

class FbxCharacterPose : public FbxObject {
    FBX_OBJECT_DECLARE(FbxCharacterPose, FbxObject)
public:
    static constexpr char kPoseCharacterName[] = "PoseCharacter";

    static FbxCharacterPose* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    FbxObject& Copy(const FbxObject& source) override;
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

    // May be null (after a copy from a pose without scene).
    FbxScene* GetPoseScene() const { return scene_; }
    FbxNode* GetRootNode() const;
    // The first character of the pose scene, or null.
    FbxCharacter* GetCharacter() const;

    // The link's T, R (Euler degrees) and S offsets as one matrix; false without character or
    // for an unset link.
    bool GetOffset(int32_t linkId, FbxAffineMatrix44& out) const;
    // The linked node's local transform parts / global transform at time plus infinity; false
    // without character or when the link has no node.
    bool GetLocalPosition(int32_t linkId, FbxVec4& translation, FbxVec4& rotation, FbxVec4& scaling) const;
    bool GetGlobalPosition(int32_t linkId, FbxAffineMatrix44& out) const;

    // Empties the pose scene and gives it a new "PoseCharacter".
    void Reset();

protected:
    FbxCharacterPose(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    // The linked node of a set link of the pose character, or null.
    FbxNode* LinkedNode(int32_t linkId) const;
    // Disposes of every object of the pose scene and of the scene; the pose has none afterwards.
    void DisposeScene();

    FbxScene* scene_ = nullptr;
};
