// The scene passes the FBX 7 reader and writer run around a read and a write.
#include "fileio/fbx/v7/reader_test_util.h"
#include "io/exporter.h"
#include "object/object_filter.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"

#include <cstring>

using namespace fbx7test;

namespace {

// Checks, by loading files, what the FBX 7 reader and writer do to a scene beyond copying records.
// One test builds small files from hand-written records and reads the joint's inherit type after
// the load. The other builds a mesh in memory, exports it, loads the result under a new manager
// and follows each polygon to its material. Both find their nodes by name, and a name that is not
// found gives null, which the tests assert on before going further.
FbxNode* FindNode(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->NodeCount(); ++i)
        if (FbxNode* node = scene->NodeAt(i); node && std::strcmp(node->Name(), name) == 0)
            return node;
    return nullptr;
}

// A "Joint" skeleton model with "InheritType" Rrs under a "Parent" model of the given type.
Body SkeletonUnder(const char* parentType, int32_t jointVersion)
{
    // The returned body runs after this function has ended, so both parameters are captured by
    // value. For parentType that copies only the pointer: the text itself must outlive the body,
    // as the string literals in the test table do.
    return [parentType, jointVersion](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Model", "NodeAttribute"});
        Section(s, "Objects", [&](FbxFieldStream& o) {
            Object(o, "NodeAttribute", 4000, "NodeAttribute::ParentAttr", parentType, nullptr);
            Object(o, "NodeAttribute", 4001, "NodeAttribute::JointAttr", "LimbNode", nullptr);
            Object(o, "Model", 3000, "Model::Parent", parentType,
                   [](FbxFieldStream& m) { m.WriteIntField("Version", 232); });
            Object(o, "Model", 3001, "Model::Joint", "LimbNode", [&](FbxFieldStream& m) {
                m.WriteIntField("Version", jointVersion);
                Properties(m, [](FbxFieldStream& p) {
                    // The file always asks for inherit type 2, so a 1 read back can only come from
                    // the load.
                    P(p, "InheritType", "enum", "", "", [](FbxFieldStream& v) { v.WriteIntValue(2); });
                });
            });
        });
        // Each connection names the child first, then its parent, with 0 as the root: model 3001
        // hangs under 3000, and attributes 4000 and 4001 go to models 3000 and 3001.
        Section(s, "Connections", [](FbxFieldStream& c) {
            Connection(c, "OO", 3000, 0);
            Connection(c, "OO", 3001, 3000);
            Connection(c, "OO", 4000, 3000);
            Connection(c, "OO", 4001, 3001);
        });
    };
}

class DriverPassesTest : public ReaderTest {};

TEST_F(DriverPassesTest, OldSkeletonRootsUnderNonSkeletonsInheritRSrs)
{
    struct Case {
        const char* parentType;
        int32_t jointVersion;
        int32_t inheritType;
    };
    // Only the first row changes the stored 2 to 1: it has both a parent that is no skeleton and a
    // joint version below 232. Each other row breaks at least one of these conditions and keeps
    // the 2.
    const Case cases[] = {
        {"Null", 231, 1},
        {"Null", 232, 2},
        {"LimbNode", 231, 2},
        {"LimbNode", 232, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parentType) + " " + std::to_string(c.jointVersion));
        // Each row needs its own scene, or FindNode could return the "Joint" of an earlier row.
        NewManager();
        ASSERT_TRUE(WriteAndLoad(kFormats[0], SkeletonUnder(c.parentType, c.jointVersion))) << status_.Message();
        FbxNode* joint = FindNode(scene_, "Joint");
        ASSERT_NE(joint, nullptr);
        ASSERT_NE(joint->GetSkeleton(), nullptr);
        EXPECT_EQ(joint->inheritType.Get(), c.inheritType);
    }
}

// Materials and textures held only by layer elements reach the file as node connections, and
// each polygon reads back the material it had.
TEST_F(DriverPassesTest, LayerElementMaterialsAndTexturesAreWrittenAsConnections)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    mesh->InitControlPoints(3);
    // Two polygons over the same three control points are enough, as only the material of each
    // polygon matters here.
    for (int32_t p = 0; p < 2; ++p) {
        mesh->BeginPolygon();
        for (int32_t v = 0; v < 3; ++v)
            mesh->AddPolygon(v);
        mesh->EndPolygon();
    }
    mesh->CreateLayer();
    FbxNode* node = FbxNode::Create(scene_, "node");
    node->SetNodeAttribute(mesh);
    scene_->RootNode()->AddChild(node);

    LayerElementMaterial* materials = LayerElementMaterial::Create(mesh, "");
    materials->SetMappingMode(LayerElement::ByPolygon);
    materials->SetReferenceMode(LayerElement::Direct);
    materials->SetOwner(nullptr, 0);
    // The names run against alphabetical order, so a pass that sorted materials by name would fail
    // the checks below.
    for (const char* name : {"second", "first"}) {
        FbxObject* material = FbxSurfaceLambert::Create(scene_, name);
        materials->GetDirectArray()->Add(&material, FbxValueType::Reference);
    }
    // The owner is set back only after the materials are added. Nothing here connects them to the
    // node, so the connections read back must come from the export.
    materials->SetOwner(mesh, 0);
    mesh->GetLayer(0)->SetMaterialElement(materials);
    LayerElementTexture* textures = LayerElementTexture::Create(mesh, "");
    textures->SetMappingMode(LayerElement::AllSame);
    textures->SetReferenceMode(LayerElement::Direct);
    FbxObject* texture = FbxFileTexture::Create(scene_, "wood");
    textures->GetDirectArray()->Add(&texture, FbxValueType::Reference);
    mesh->GetLayer(0)->SetTextureElement(LayerKind::Diffuse, textures);

    const std::string path = Path("links.fbx");
    FbxExporter* exporter = FbxExporter::Create(manager_, "");
    const int32_t writer = manager_->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
    ASSERT_TRUE(exporter->Initialize(path.c_str(), writer, settings_));
    ASSERT_TRUE(exporter->Export(scene_)) << exporter->GetStatus().Message();
    exporter->Dispose();

    // The manager and scene are replaced here, so the checks below use only objects found in the
    // loaded scene.
    NewManager();
    ASSERT_TRUE(Load(path)) << status_.Message();
    FbxNode* read = FindNode(scene_, "node");
    ASSERT_NE(read, nullptr);
    FbxMesh* readMesh = read->GetMesh();
    ASSERT_NE(readMesh, nullptr);
    ASSERT_EQ(read->GetMaterialCount(), 2);
    EXPECT_STREQ(read->GetMaterial(0)->Name(), "second");
    EXPECT_STREQ(read->GetMaterial(1)->Name(), "first");
    FbxObjectFilter textureFilter = FbxObjectFilter::ByClass(FbxTexture::ClassId);
    ASSERT_EQ(read->RootProperty().SourceObjectCount(textureFilter), 1);
    EXPECT_STREQ(read->RootProperty().SourceObjectAt(textureFilter, 0)->Name(), "wood");

    LayerElementMaterial* readMaterials = readMesh->GetLayer(0) ? readMesh->GetLayer(0)->GetMaterialElement() : nullptr;
    ASSERT_NE(readMaterials, nullptr);
    FbxLayerDataArray* indices = readMaterials->GetIndexArray();
    // The element was written as Direct but is read through indices, one for each of the two
    // polygons.
    ASSERT_EQ(indices->GetCount(), 2);
    // The empty storage reads the node's materials at its first lock.
    ASSERT_EQ(readMaterials->GetDirectArray()->GetCount(), 2);
    const char* expected[2] = {"second", "first"};
    for (int32_t p = 0; p < 2; ++p) {
        // Starts as null so that a lookup that succeeds without filling it in is caught below.
        FbxObject* material = nullptr;
        ASSERT_TRUE(readMaterials->GetDirectArray()->GetAt(indices->ValueAt<int32_t>(p), &material,
                                                           FbxValueType::Reference));
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->Name(), expected[p]);
    }
}

} // namespace
