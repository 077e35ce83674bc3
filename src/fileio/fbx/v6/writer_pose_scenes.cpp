// Fbx6FileWriter: character poses, each with its pose scene nested as an FBX 5 record set.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/pose_scenes.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "manager/status.h"
#include "scene/deformation/character_pose.h"

bool Fbx6FileWriter::WriteCharacterPose(FbxObject* object, const Fbx6ObjectStep& step)
{
    if (!object || !object->Is<FbxCharacterPose>() || !WriteObjectHeader(object, step.recordName))
        return false;
    stream_->BeginWriteBlock();
    stream_->BeginWriteField(fbx6::kPoseScene);
    stream_->BeginWriteBlock();
    const bool written = WritePoseScene(static_cast<FbxCharacterPose*>(object));
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    stream_->EndWriteBlock();
    stream_->EndWriteField();
    return written;
}

bool Fbx6FileWriter::WritePoseScene(FbxCharacterPose* pose)
{
    FbxScene* poseScene = pose ? pose->GetPoseScene() : nullptr;
    if (!poseScene)
        return true;
    FbxReturnStatus failure;
    if (fbxv5::WriteNestedPoseScene(GetManager(), GetIOSettings(), *stream_, poseScene, true, &failure))
        return true;
    // The nested writer's reason becomes the file's: a pose scene cut short is a broken file.
    if (!StatusFailed())
        GetStatus() = failure;
    return false;
}
