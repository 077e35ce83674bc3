#pragma once
// Nested pose scenes: the private scene of a character pose travels inside the pose's record
// as an FBX 5 record set, in the same field stream as the enclosing file. The FBX 5, 6 and 7
// writers and readers all go through these two calls.

class FbxFieldStream;
class FbxIOSettings;
class FbxReturnStatus;
class FbxScene;
class FbxSdkManager;

namespace fbxv5 {

// Writes the pose scene with the model, material, texture, shape, gobo, pivot, animation,
// global-settings and embedding export options off (their values come back afterwards). With
// setLayout the stream's version-5 layout flag is on for the write and restored after it. On
// failure the nested exporter's status is copied into failure and false comes back.
[[nodiscard]] bool WriteNestedPoseScene(FbxSdkManager& manager, FbxIOSettings* settings, FbxFieldStream& stream,
                                        FbxScene* poseScene, bool setLayout, FbxReturnStatus* failure);

// Reads the pose scene from the current block with the model, material, texture, shape, gobo,
// pivot, animation and global-settings import options off (restored afterwards). With setLayout
// the version-5 layout flag is on for the read and restored after it. Pose scenes nested more
// than eight deep are not read (false).
[[nodiscard]] bool ReadNestedPoseScene(FbxSdkManager& manager, FbxIOSettings* settings, FbxFieldStream& stream,
                                       FbxScene* poseScene, bool setLayout);

} // namespace fbxv5
