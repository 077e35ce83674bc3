#pragma once
// The scene of the FBX 6 and FBX 7 reader tests of types that "Definitions" leaves out: node
// "Tri" under the root with a three-point mesh, its material "Paint" (diffuse 0.25, 0.5, 0.75)
// and a bind pose of the node whose matrix moves X by 0.5. Each test writes it in its own
// format's records; both check what a read made of it the same way.

#include "fileio/fbx/v7/writer_fixture.h"
#include "scene/deformation/pose.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <string>

namespace posedtriangle {

// Which types a file's "Definitions" lists.
enum class Listed { All, ModelAndGeometry, Nothing };

inline void ExpectScene(FbxScene* scene)
{
    ASSERT_EQ(scene->PoseCount(), 1);
    FbxPose* pose = scene->PoseAt(0);
    EXPECT_TRUE(pose->IsBindPose());
    ASSERT_EQ(pose->GetCount(), 1);
    FbxNode* tri = pose->GetNode(0);
    ASSERT_NE(tri, nullptr);
    EXPECT_STREQ(tri->Name(), "Tri");
    EXPECT_EQ(pose->GetMatrix(0)[3][0], 0.5);
    ASSERT_EQ(tri->GetMaterialCount(), 1);
    EXPECT_STREQ(tri->GetMaterial(0)->Name(), "Paint");
    EXPECT_EQ(tri->GetMaterial(0)->FindProperty("DiffuseColor").GetVector3()[0], 0.25);
    ASSERT_NE(tri->GetMesh(), nullptr);
    EXPECT_EQ(tri->GetMesh()->GetControlPointsCount(), 3);
}

// The scene as our FBX 7 writer writes it, with a fixed clock: two reads that made the same
// scene give the same text. Its "Definitions" are left out: they list the types in the order
// the read met them, which for a file without definitions is the file's own.
inline std::string SceneText(FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene)
{
    FbxSetLocalClock(FixedWriterClock);
    MemoryByteStream out;
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
    const bool ok = id >= 0 && exporter->InitializeFromStream(&out, nullptr, id, settings) && exporter->Export(scene);
    exporter->Dispose();
    FbxSetLocalClock(nullptr);
    EXPECT_TRUE(ok);
    const size_t begin = out.data.find("\nDefinitions:  {\n");
    const size_t end = begin == std::string::npos ? begin : out.data.find("\n}\n", begin);
    EXPECT_NE(end, std::string::npos);
    return end == std::string::npos ? out.data : out.data.erase(begin, end + 2 - begin);
}

} // namespace posedtriangle
