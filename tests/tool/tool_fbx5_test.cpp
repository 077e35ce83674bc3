// The tool on FBX 5 files written by Fbx5FileWriter: it grounds the meshes and saves the scene as
// FBX 7.5 with every other value kept; a second run changes nothing but the creation time.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/property_ref.h"
#include "scene/geometry/mesh.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/scene.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {
namespace {

// Root -> Stand (null, moved) -> Block (mesh); root -> Lamp (light).
bool WriteFbx5Scene(const std::string& path, int32_t fileType)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxNode* stand = FbxNode::Create(scene, "Stand");
    scene->RootNode()->AddChild(stand);
    stand->SetNodeAttribute(FbxNull::Create(scene, ""));
    // Eight units up on the parent, so the heights expected later show whether grounding looks at
    // the mesh's own points or at their place in the world.
    stand->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2, 8}});
    FbxNode* block = FbxNode::Create(scene, "Block");
    stand->AddChild(block);
    FbxMesh* mesh = FbxMesh::Create(scene, "");
    block->SetNodeAttribute(mesh);
    // The lowest point is 3.0, the amount that grounding has to take off each height.
    const double heights[] = {3.0, 4.5, 7.0, 3.25};
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i, -i, heights[i], 1.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    FbxNode* lamp = FbxNode::Create(scene, "Lamp");
    scene->RootNode()->AddChild(lamp);
    FbxLight* light = FbxLight::Create(scene, "");
    light->FindProperty("Intensity").Set(65.0);
    lamp->SetNodeAttribute(light);

    FbxReturnStatus status;
    bool ok = false;
    {
        // The writer refers to the manager and the status, so the inner block ends its life before
        // the manager is destroyed.
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(fileType);
        ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
        // FileClose stands first so that it also runs after a failed write; the other order would
        // skip it.
        ok = writer.FileClose() && ok;
    }
    manager->Destroy();
    return ok;
}

// Plain copies of what the test compares, so they outlive the manager and scene that Load
// destroys. After a failed import the defaults remain, and major 0 makes the version checks fail.
struct Contents {
    int32_t major = 0;
    std::vector<std::string> tree; // "parent/name" in depth-first order
    std::vector<double> heights;
    double translation[3] = {};
    double intensity = 0;
};

void Walk(FbxNode* node, const std::string& parent, Contents& out)
{
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        FbxNode* child = node->GetChild(i);
        // Only the direct parent's name is kept, not the full path. The root is passed as an empty
        // name, so its children read "/Stand" and a grandchild reads "Stand/Block".
        out.tree.push_back(parent + "/" + child->Name());
        Walk(child, child->Name(), out);
    }
}

Contents Load(const std::string& path)
{
    Contents out;
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    int32_t minor = 0, revision = 0;
    // The format index -1 leaves it to the importer to find the reader from the file.
    if (importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene)) {
        importer->FileVersion(out.major, minor, revision);
        Walk(scene->RootNode(), "", out);
        if (FbxNode* block = scene->RootNode()->FindChild("Block"))
            if (FbxMesh* mesh = block->GetMesh())
                for (int32_t p = 0; p < mesh->GetControlPointsCount(); ++p)
                    out.heights.push_back(mesh->GetControlPointAt(p)[2]);
        if (FbxNode* stand = scene->RootNode()->FindChild("Stand")) {
            const FbxDouble3 t = stand->FindProperty("Lcl Translation").GetVector3();
            for (int c = 0; c < 3; ++c)
                out.translation[c] = t.data[c];
        }
        if (FbxNode* lamp = scene->RootNode()->FindChild("Lamp"))
            if (FbxLight* light = lamp->GetLight())
                out.intensity = light->FindProperty("Intensity").GetDouble();
    }
    importer->Dispose();
    manager->Destroy();
    return out;
}

} // namespace

TEST_F(ToolTest, Fbx5FileIsGroundedAndSavedAsFbx75)
{
    const struct {
        const char* name;
        int32_t type;
    } forms[] = {{"ascii", Fbx5FileWriter::kAscii}, {"binary", Fbx5FileWriter::kBinary}};
    // Both forms use the same file name, so the second pass first overwrites the FBX 7.5 file left
    // by the first.
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string path = (folder_ / "five.fbx").string();
        ASSERT_TRUE(WriteFbx5Scene(path, form.type));
        const Contents before = Load(path);
        ASSERT_EQ(before.major, 5) << "the file is an FBX 5 file";
        // Checked before the tool runs, so that a fault in writing or loading the FBX 5 file is
        // not taken for one in the tool.
        ASSERT_EQ(before.heights, (std::vector<double>{3.0, 4.5, 7.0, 3.25}));

        RunResult r = Run(FBX_TOOL_PATH, "five.fbx");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("FBX file format version for file 'five.fbx' is 5.8.0\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(kSuccess), std::string::npos) << r.out;
        // The result starts with the ASCII header for both forms, so a binary input is saved as
        // text too.
        EXPECT_EQ(Read("five.fbx").rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_FALSE(Exists("five.fbx.tmp"));

        const Contents after = Load(path);
        EXPECT_EQ(after.major, 7);
        // Each height loses the minimum of 3.0: 4.5 becomes 1.5, 7.0 becomes 4.0 and 3.25 becomes
        // 0.25. Stand's offset of 8 plays no part. These values are exact in binary, so plain
        // equality works.
        EXPECT_EQ(after.heights, (std::vector<double>{0.0, 1.5, 4.0, 0.25}));
        EXPECT_EQ(after.tree, before.tree);
        // FBX 5 files place the top models under the root in name order.
        EXPECT_EQ(after.tree, (std::vector<std::string>{"/Lamp", "/Stand", "Stand/Block"}));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(after.translation[c], before.translation[c]);
        // Pins a known value, since two failed reads would both give 0 and still compare equal;
        // the check for 65.0 does the same for the light.
        EXPECT_DOUBLE_EQ(before.translation[0], 1.5);
        EXPECT_EQ(after.intensity, before.intensity);
        EXPECT_DOUBLE_EQ(after.intensity, 65.0);

        // A second run leaves the file as the first wrote it, but for the creation time.
        const std::string first = Read("five.fbx");
        // The lowest point is now at 0, so grounding has nothing left to move.
        r = Run(FBX_TOOL_PATH, "five.fbx");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(WithoutCreationTime(Read("five.fbx")), WithoutCreationTime(first));
    }
}

} // namespace tooltest
