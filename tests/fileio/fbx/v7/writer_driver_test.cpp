#include "fileio/fbx/v7/writer.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/node/node.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void BuildHierarchy(FbxScene* scene)
{
    FbxNode* a = FbxNode::Create(scene, "A");
    FbxNode* b = FbxNode::Create(scene, "B");
    FbxNode* c = FbxNode::Create(scene, "C");
    scene->RootNode()->AddChild(a);
    a->AddChild(b);
    scene->RootNode()->AddChild(c);
}

TEST(Fbx7WriterDriverTest, Explore)
{
    WriterEnv env;
    BuildHierarchy(env.scene);
    std::string text = env.ExportText(kAscii);
    std::ofstream("/tmp/w/hier.fbx") << text;
}

TEST(Fbx7WriterDriverTest, ExploreMesh)
{
    WriterEnv env;
    FbxNode* node = FbxNode::Create(env.scene, "Cube");
    env.scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(env.scene, "CubeMesh");
    node->SetNodeAttribute(mesh);
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i * 0.1, i * 1.5, -2.0 + i, 1.0), i);
    mesh->BeginPolygon();
    for (int i = 0; i < 4; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    LayerElementNormal* normals = mesh->CreateElementNormal();
    normals->SetMappingMode(LayerElement::ByControlPoint);
    for (int i = 0; i < 4; ++i) {
        FbxDouble4 n{{0.0, 0.0, 1.0, 0.0}};
        normals->GetDirectArray()->Add(&n, FbxValueType::Vector4);
    }
    LayerElementUV* uv = mesh->CreateElementUV("map1");
    uv->SetMappingMode(LayerElement::ByPolygonVertex);
    uv->SetReferenceMode(LayerElement::IndexToDirect);
    for (int i = 0; i < 2; ++i) {
        FbxDouble2 t{{0.25 * i, 1.0 / 3.0}};
        uv->GetDirectArray()->Add(&t, FbxValueType::Vector2);
    }
    for (int i = 0; i < 4; ++i) {
        int32_t index = i % 2;
        uv->GetIndexArray()->Add(&index, FbxValueType::Integer);
    }
    FbxNode* camNode = FbxNode::Create(env.scene, "Cam");
    env.scene->RootNode()->AddChild(camNode);
    camNode->SetNodeAttribute(FbxCamera::Create(env.scene, "CamAttr"));
    FbxNode* lightNode = FbxNode::Create(env.scene, "Lamp");
    env.scene->RootNode()->AddChild(lightNode);
    lightNode->SetNodeAttribute(FbxLight::Create(env.scene, "LampAttr"));
    std::string text = env.ExportText(kAscii);
    std::ofstream("/tmp/w/mesh.fbx") << text;
    MemoryByteStream out;
    EXPECT_TRUE(env.Export(out, kBinary)) << env.status.Message();
    std::ofstream("/tmp/w/mesh_bin.fbx") << out.data;
}

} // namespace
namespace {
TEST(Fbx7WriterDriverTest, ExploreDump)
{
    WriterEnv env;
    std::ifstream a("/tmp/w/mesh.fbx"), b("/tmp/w/mesh_bin.fbx", std::ios::binary);
    std::string ta((std::istreambuf_iterator<char>(a)), {}), tb((std::istreambuf_iterator<char>(b)), {});
    Dump da = DumpFile(ta), db = DumpFile(tb);
    std::ofstream oa("/tmp/w/dump_a.txt"), ob("/tmp/w/dump_b.txt");
    for (auto& l : da) oa << l.path << " = " << l.values << "\n";
    for (auto& l : db) ob << l.path << " = " << l.values << "\n";
}
}
