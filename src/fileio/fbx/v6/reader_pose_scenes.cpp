// Fbx6FileReader: the pose scene of a character pose, nested as an FBX 5 record set.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/pose_scenes.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/record_names.h"
#include "scene/deformation/character_pose.h"

// Finds the pose scene field and hands its nested block to the FBX 5 record reader, which fills
// the pose's own scene. It returns false for another class of object, a pose with no scene, or a
// missing field or block. A field once found is ended on both paths.
bool Fbx6FileReader::ReadPoseScene(FbxObject* object, const ObjectRecord&)
{
    if (!object || !object->Is<FbxCharacterPose>())
        return false;
    FbxScene* poseScene = static_cast<FbxCharacterPose*>(object)->GetPoseScene();
    FbxFieldStream* s = Stream();
    if (!poseScene || !s->FindField(fbx6::kPoseScene))
        return false;
    if (!s->EnterBlock()) {
        s->EndField();
        return false;
    }
    const bool result = fbxv5::ReadNestedPoseScene(GetManager(), GetIOSettings(), *s, poseScene, true);
    s->LeaveBlock();
    s->EndField();
    return result;
}
