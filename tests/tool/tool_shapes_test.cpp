// Blend shapes through the tool: each target moves with its grounded mesh, so a shape's offsets
// from its base come out as they went in, whether the input was an FBX 5, 6 or 7 file.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tooltest {
namespace {

struct Point {
    double x, y, z;
};

// A triangle and the targets of its one channel, as whole positions.
struct TriangleScene {
    Point base[3];
    std::vector<std::vector<Point>> targets;
};

bool WriteScene(const std::string& path, const TriangleScene& source, int format)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* node = FbxNode::Create(in, "Tri");
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(in, "TriMesh");
    node->SetNodeAttribute(mesh);
    bool ok = mesh->InitControlPoints(3);
    for (int32_t i = 0; ok && i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(source.base[i].x, source.base[i].y, source.base[i].z, 0), i);
    mesh->BeginPolygon();
    for (int32_t i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    FbxBlendShape* blend = FbxBlendShape::Create(in, "TriBlend");
    ok = ok && mesh->AddDeformer(blend) >= 0;
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(in, "Up");
    ok = ok && blend->AddBlendShapeChannel(channel);
    for (size_t t = 0; ok && t < source.targets.size(); ++t) {
        FbxShape* shape = FbxShape::Create(in, t == 0 ? "Up" : ("Up" + std::to_string(t)).c_str());
        ok = shape->InitControlPoints(3);
        for (int32_t i = 0; ok && i < 3; ++i) {
            const Point& p = source.targets[t][size_t(i)];
            shape->SetControlPointAt(FbxVec4(p.x, p.y, p.z, 0), i);
        }
        const double fullWeight = 100.0 * double(t + 1) / double(source.targets.size());
        ok = ok && channel->AddTargetShape(shape, fullWeight);
    }
    if (ok && format == 5) {
        FbxReturnStatus status;
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(Fbx5FileWriter::kAscii);
        ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
        ok = writer.FileClose() && ok;
    } else if (ok) {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const char* description = format == 6 ? "FBX 6.0 ascii (*.fbx)" : "FBX ascii (*.fbx)";
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(description);
        ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings) && exporter->Export(scene);
        exporter->Dispose();
    }
    manager->Destroy();
    return ok;
}

// The arrays of the shape records of an ASCII FBX 7 file, in file order, without the records'
// names (FBX 5 input does not keep them).
std::vector<std::string> ShapeArrays(const std::string& text)
{
    std::vector<std::string> found;
    for (size_t at = text.find("\", \"Shape\" {\n"); at != std::string::npos;
         at = text.find("\", \"Shape\" {\n", at + 1)) {
        const size_t begin = text.find("\t\tIndexes:", at);
        const size_t end = text.find("\n\t}\n", at);
        if (begin == std::string::npos || end == std::string::npos || begin > end)
            break;
        found.push_back(text.substr(begin, end - begin));
    }
    return found;
}

std::string Array(const char* name, const std::string& values, int count)
{
    return std::string("\t\t") + name + ": *" + std::to_string(count) + " {\n\t\t\ta: " + values + "\n\t\t} ";
}

// Every target's points, read back from the tool's output.
std::vector<std::vector<Point>> TargetsOf(const std::string& path)
{
    std::vector<std::vector<Point>> targets;
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene)) {
        FbxNode* node = scene->RootNode()->FindChild("Tri");
        FbxMesh* mesh = node ? node->GetMesh() : nullptr;
        auto* blend = mesh && mesh->GetDeformerCount(FbxBlendShape::kDeformerType) == 1
                          ? static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxBlendShape::kDeformerType, nullptr))
                          : nullptr;
        FbxBlendShapeChannel* channel = blend ? blend->GetBlendShapeChannel(0) : nullptr;
        for (int32_t t = 0; channel && t < channel->GetTargetShapeCount(); ++t) {
            FbxShape* shape = channel->GetTargetShape(t);
            std::vector<Point>& points = targets.emplace_back();
            for (int32_t i = 0; shape && i < shape->GetControlPointsCount(); ++i) {
                const FbxVec4 p = shape->GetControlPointAt(i);
                points.push_back({p[0], p[1], p[2]});
            }
        }
    }
    importer->Dispose();
    manager->Destroy();
    return targets;
}

void ExpectTargetsGrounded(const std::vector<std::vector<Point>>& read, const TriangleScene& source)
{
    const double lowest = std::min({source.base[0].z, source.base[1].z, source.base[2].z});
    ASSERT_EQ(read.size(), source.targets.size());
    for (size_t t = 0; t < read.size(); ++t) {
        ASSERT_EQ(read[t].size(), 3u) << t;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(read[t][i].x, source.targets[t][i].x) << t << " " << i;
            EXPECT_EQ(read[t][i].y, source.targets[t][i].y) << t << " " << i;
            EXPECT_EQ(read[t][i].z, source.targets[t][i].z - lowest) << t << " " << i;
        }
    }
}

// One scene written as FBX 5, 6 and 7: the three outputs hold the same shape record, the offsets
// the scene was made with, and targets as far above the grounded mesh as they were above it.
TEST_F(ToolTest, ShapesMoveWithTheirGroundedMeshWhateverTheInputVersion)
{
    // Values exact in binary, so that the offsets come out exactly from any form of the shape.
    const TriangleScene source{{{0, 0, -1.25}, {1, 0, 0.5}, {0, 1, 2}},
                               {{{0, 0, -1.75}, {1.25, 0, 0.5}, {0, 1, 2.375}}}};
    const std::vector<std::string> expected = {Array("Indexes", "0,1,2", 3) + "\n" +
                                               Array("Vertices", "0,0,-0.5,0.25,0,0,0,0,0.375", 9)};
    for (int format : {5, 6, 7}) {
        SCOPED_TRACE(format);
        const std::string name = "in" + std::to_string(format) + ".fbx";
        ASSERT_TRUE(WriteScene((folder_ / name).string(), source, format));
        const RunResult r = Run(FBX_TOOL_PATH, name);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(ShapeArrays(Read(name)), expected);
        ExpectTargetsGrounded(TargetsOf((folder_ / name).string()), source);
    }
}

// The smallest case, by hand: a triangle at Z = -1 and a shape lifting its point 2 by 1.
TEST_F(ToolTest, HandWrittenFbx6ShapeKeepsItsOffset)
{
    Write("tri.fbx", "; FBX 6.1.0 project file\n"
                     "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                     "Definitions:  {\n\tObjectType: \"Model\" {\n\t\tCount: 1\n\t}\n}\n"
                     "Objects:  {\n\tModel: \"Model::Tri\", \"Mesh\" {\n\t\tVersion: 232\n"
                     "\t\tVertices: 0,0,-1,1,0,-1,0,1,-1\n\t\tPolygonVertexIndex: 0,1,-3\n"
                     "\t\tShape: \"Up\" {\n\t\t\tIndexes: 2\n\t\t\tVertices: 0,0,1\n\t\t}\n\t}\n}\n"
                     "Connections:  {\n\tConnect: \"OO\", \"Model::Tri\", \"Model::Scene\"\n}\n");
    const RunResult r = Run(FBX_TOOL_PATH, "tri.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ShapeArrays(Read("tri.fbx")),
              (std::vector<std::string>{Array("Indexes", "2", 1) + "\n" + Array("Vertices", "0,0,1", 3)}));
}

// An FBX 7 shape keeps the offsets its file stored to the last bit, in-between targets too,
// though offsets worked out again from the moved points would round differently
// (0.5 + 1.7 - (0.3 + 1.7) is not 0.2).
TEST_F(ToolTest, Fbx7ShapeOffsetsStayAsStored)
{
    const TriangleScene source{{{0, 0, -1.7}, {1, 0, 0.3}, {0, 1, 0.3}},
                               {{{0, 0, -1.7}, {1, 0, 0.4}, {0, 1, 0.3}}, {{0, 0, -1.7}, {1, 0, 0.5}, {0, 1, 0.3}}}};
    ASSERT_TRUE(WriteScene((folder_ / "in7.fbx").string(), source, 7));
    const RunResult r = Run(FBX_TOOL_PATH, "in7.fbx");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> arrays = ShapeArrays(Read("in7.fbx"));
    ASSERT_EQ(arrays.size(), 2u);
    // Each offset is what the file was written with: 0.4 - 0.3 and 0.5 - 0.3 in double.
    EXPECT_EQ(arrays[0], Array("Indexes", "1", 1) + "\n" + Array("Vertices", "0,0,0.10000000000000003", 3));
    EXPECT_EQ(arrays[1], Array("Indexes", "1", 1) + "\n" + Array("Vertices", "0,0,0.2", 3));
}

} // namespace
} // namespace tooltest
