/*
 * Answers pose queries by going from a private scene to its first character, from there to a link
 * record and, for positions, on to the linked node. Construction and Reset leave the scene with
 * one fresh character, and Copy swaps in a clone. The shared state is one scene pointer that may
 * be null, so the queries report failure instead of assuming a scene.
 */
#include "scene/deformation/character_pose.h"

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/deformation/character.h"
#include "scene/node/node.h"
#include "scene/scene.h"

FBX_OBJECT_IMPLEMENT(FbxCharacterPose);

void FbxCharacterPose::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    scene_ = FbxScene::Create(OwningManager(), "");
    if (!scene_)
        return;
    scene_->Clear();
    scene_->AddCharacter(kPoseCharacterName);
}

void FbxCharacterPose::DisposeScene()
{
    if (!scene_)
        return;
    FbxScene* scene = scene_;
    // The member is cleared before the disposals start, so a call that reaches the pose meanwhile
    // finds no scene rather than one half taken down.
    scene_ = nullptr;
    // Stops when a disposal leaves the member in place, so the loop always ends.
    for (int32_t count = scene->SourceObjectCount(); count > 0;) {
        scene->SourceObjectAt(0)->Dispose(false);
        const int32_t left = scene->SourceObjectCount();
        if (left >= count)
            break;
        count = left;
    }
    scene->Dispose(false);
}

void FbxCharacterPose::Destruct(bool recursive)
{
    // While the manager destroys everything it disposes of the pose scene itself.
    if (!FbxIsDestroyingAll())
        DisposeScene();
    // When DisposeScene was skipped above, the pointer is dropped without touching the scene.
    scene_ = nullptr;
    FbxObject::Destruct(recursive);
}

FbxObject& FbxCharacterPose::Copy(const FbxObject& source)
{
    if (&source == this || !IsSameClassAs(&source))
        return *this;
    const auto& other = static_cast<const FbxCharacterPose&>(source);
    FbxObject::Copy(source);
    // The old scene goes first, so a failed clone leaves the pose without one. The self-copy test
    // above matters here: without it the source scene would be gone before it is cloned.
    DisposeScene();
    if (other.scene_) {
        FbxScene* copied = other.scene_->Clone(FbxCloneReference, nullptr, nullptr);
        if (copied)
            scene_ = copied;
    }
    return *this;
}

FbxObject* FbxCharacterPose::Clone(int32_t cloneType, FbxObject* container) const
{
    // Both clone types copy, and a copy takes a clone of this pose's scene.
    return FbxObject::Clone(cloneType, container);
}

FbxNode* FbxCharacterPose::GetRootNode() const
{
    return scene_ ? scene_->RootNode() : nullptr;
}

FbxCharacter* FbxCharacterPose::GetCharacter() const
{
    return scene_ ? scene_->CharacterAt(0) : nullptr;
}

bool FbxCharacterPose::GetOffset(int32_t linkId, FbxAffineMatrix44& out) const
{
    const FbxCharacter* character = GetCharacter();
    // A link with a name but no node counts as set, so its offsets are returned here although
    // LinkedNode gives null for it.
    CharacterLinkRecord link;
    if (!character || !character->GetLink(linkId, &link))
        return false;
    out.SetTRS(link.tOffset, link.rOffset, link.sOffset);
    return true;
}

FbxNode* FbxCharacterPose::LinkedNode(int32_t linkId) const
{
    const FbxCharacter* character = GetCharacter();
    CharacterLinkRecord link;
    if (!character || !character->GetLink(linkId, &link))
        return nullptr;
    return link.node;
}

bool FbxCharacterPose::GetLocalPosition(int32_t linkId, FbxVec4& translation, FbxVec4& rotation,
                                        FbxVec4& scaling) const
{
    FbxNode* node = LinkedNode(linkId);
    if (!node)
        return false;
    const FbxTimeValue time = FbxTimeValue::Infinite();
    translation = node->EvaluateLocalTranslation(time);
    rotation = node->EvaluateLocalRotation(time);
    scaling = node->EvaluateLocalScaling(time);
    return true;
}

bool FbxCharacterPose::GetGlobalPosition(int32_t linkId, FbxAffineMatrix44& out) const
{
    FbxNode* node = LinkedNode(linkId);
    if (!node)
        return false;
    out = node->EvaluateGlobalTransform(FbxTimeValue::Infinite());
    return true;
}

void FbxCharacterPose::Reset()
{
    if (!scene_)
        return;
    // Clearing comes first because GetCharacter reads index 0: the new character has to be the
    // first one.
    scene_->Clear();
    scene_->AddCharacter(kPoseCharacterName);
}
