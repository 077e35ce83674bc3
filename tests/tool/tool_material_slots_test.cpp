// The tool on FBX 6 and FBX 5 files whose mesh has a texture layer, every polygon on material 0
// and two materials: "Clay" textured and animated on "DiffuseColor", "Shine" untextured and
// animated too. The FBX 7.5 output holds both materials on the node, in that order, the texture
// on Clay's channel and each curve node on its material's property. The inputs are written by
// our FBX 6 writer (FBX 6.1, ASCII and binary) and FBX 5 writer (ASCII and binary).
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve_kf_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/animation/kfcurve.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace tooltest {
namespace {

// Both the geometry and the material indices of the box are sized by this count, but the
// "Materials: 0,0,0,0,0,0" text in the first test spells out six zeros, so the two must change
// together.
constexpr int kPolygons = 6;

// Box: six quads, a by-polygon material element of zeros; Clay with "ClayMap" on its diffuse
// channel, Shine without texture, both with 12 keys on X, Y and Z of "DiffuseColor".
void BuildScene(FbxScene* scene)
{
    // The curve nodes further down are requested for this layer, so the stack and layer are set up
    // before the materials.
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "base");
    stack->AddMember(layer);
    scene->SetCurrentAnimStack(stack);
    FbxMesh* mesh = FbxMesh::Create(scene, "");
    // Neighbouring quads share an edge of two points, so n quads need 2n + 2 points: 14 for six.
    mesh->InitControlPoints(2 * kPolygons + 2);
    // The integer division and remainder lay the points out in pairs. Point 4 is (2, 0, 5) and
    // point 5 is (2, 1, 6), and the growing z keeps all the positions distinct.
    for (int i = 0; i < 2 * kPolygons + 2; ++i)
        mesh->SetControlPointAt(FbxVec4(i / 2, i % 2, 1.0 + i, 1.0), i);
    for (int p = 0; p < kPolygons; ++p) {
        mesh->BeginPolygon();
        // The quad walks around its outline: p = 0 uses 0, 2, 3, 1, and p = 5 uses 10, 12, 13, 11,
        // where 13 is the last control point. Taking the points in numeric order would give a
        // self-crossing quad.
        for (int i : {2 * p, 2 * p + 2, 2 * p + 3, 2 * p + 1})
            mesh->AddPolygon(i);
        mesh->EndPolygon();
    }
    // GetLayer(0) is dereferenced just below, so the mesh must have a layer by then.
    if (mesh->GetLayerCount() == 0)
        mesh->CreateLayer();
    // The cast to LayerElementMaterial depends on the kind requested here being Material; change
    // both together.
    auto* element =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    element->SetMappingMode(LayerElement::ByPolygon);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    // Add takes the address of the value together with a type tag, hence a named int32_t rather
    // than a literal.
    const int32_t zero = 0;
    for (int p = 0; p < kPolygons; ++p)
        element->GetIndexArray()->Add(&zero, FbxValueType::Integer);
    FbxNode* node = FbxNode::Create(scene, "Box");
    node->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(node);
    FbxSurfaceLambert* clay = FbxSurfaceLambert::Create(scene, "Clay");
    FbxSurfacePhong* shine = FbxSurfacePhong::Create(scene, "Shine");
    // The order of these two calls sets the slots: Clay becomes material 0, the one every polygon
    // uses, and Shine becomes material 1, which no polygon refers to. The test checks this order
    // in the output.
    node->AddMaterial(clay);
    node->AddMaterial(shine);
    FbxFileTexture* map = FbxFileTexture::Create(scene, "ClayMap");
    // The test looks at the texture's connection to Clay, not at this path.
    map->SetFileName("/nowhere/clay.png");
    clay->FindProperty("DiffuseColor").LinkSource(map);
    FbxSurfaceMaterial* const materials[] = {clay, shine};
    for (FbxSurfaceMaterial* material : materials) {
        const FbxPropertyRef property = material->FindProperty("DiffuseColor");
        (void)property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        // A null curve node skips the loop, so the failure shows up later as a wrong curve count
        // or a missing connection in the test.
        for (int c = 0; curveNode && c < 3; ++c) {
            // Each curve is named after its material and axis, from "ClayX" to "ShineZ". Two
            // materials with three curves each give the six AnimationCurve objects the test
            // counts.
            FbxAnimCurveKFCurve* curve = FbxAnimCurveKFCurve::CreateInContainer(
                scene, (std::string(material->Name()) + char('X' + c)).c_str());
            // Keys are a quarter of a second apart, from 0 to 2.75 seconds. The value rises by
            // 0.125 per key and starts at the channel number, so key 4 on Y is 0.5 + 1 = 1.5.
            for (int k = 0; k < 12; ++k)
                curve->GetKFCurve()->KeyAppend(FbxTimeValue::kTicksPerSecond / 4 * k, 0.125f * float(k) + float(c));
            curveNode->ConnectToChannel(curve, c);
        }
    }
}

// Writes the box scene to path and returns whether every step succeeded. A non-null
// fbx6Description picks the exporter plugin with that description, and fbx5FileType is then
// ignored; a null one picks the FBX 5 writer with that file type.
bool WriteInput(const std::string& path, const char* fbx6Description, int32_t fbx5FileType)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    BuildScene(scene);
    bool ok = false;
    if (fbx6Description) {
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(fbx6Description);
        // A negative id means no writer has this description; the short circuit then keeps it from
        // reaching Initialize.
        ok = id >= 0 && exporter->Initialize(path.c_str(), id, settings);
        if (ok) {
            exporter->SetExportVersion("FBX201000", 0);
            ok = exporter->Export(scene);
        }
        exporter->Dispose();
    } else {
        FbxReturnStatus status;
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(fbx5FileType);
        ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
        // FileClose stands first so that it runs even when creating or writing failed; with the
        // operands swapped, a false ok would skip it.
        ok = writer.FileClose() && ok;
    }
    manager->Destroy();
    return ok;
}

// Counts the occurrences of what in text. The search resumes one character after each hit, so
// overlapping matches would count too.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Adds nothing to ToolTest; it only gives the tests below a suite name of their own.
class ToolMaterialSlotsTest : public ToolTest {};

TEST_F(ToolMaterialSlotsTest, EveryMaterialAndItsAnimationComeBackThroughTheTool)
{
    const struct {
        const char* name;
        const char* fbx6Description;
        int32_t fbx5FileType;
        const char* version;
    } inputs[] = {
        {"fbx6_ascii", "FBX 6.0 ascii (*.fbx)", 0, "6.1.0"},
        {"fbx6_binary", "FBX 6.0 binary (*.fbx)", 0, "6.1.0"},
        {"fbx5_ascii", nullptr, Fbx5FileWriter::kAscii, "5.8.0"},
        {"fbx5_binary", nullptr, Fbx5FileWriter::kBinary, "5.8.0"},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string file = std::string(input.name) + ".fbx";
        ASSERT_TRUE(WriteInput((folder_ / file).string(), input.fbx6Description, input.fbx5FileType));
        // Only the ASCII form can be checked by searching for text. This must happen before the
        // tool runs, because the output is read back under the same file name.
        if (input.fbx6Description && std::string(input.name) == "fbx6_ascii") {
            // The input has the shape at stake: a texture element, every polygon on material 0,
            // both materials on the model.
            const std::string text = Read(file);
            EXPECT_NE(text.find("LayerElementTexture: 0"), std::string::npos);
            EXPECT_NE(text.find("Materials: 0,0,0,0,0,0"), std::string::npos);
            EXPECT_NE(text.find("Connect: \"OO\", \"Material::Shine\", \"Model::Box\""), std::string::npos);
        }
        const RunResult r = Run(FBX_TOOL_PATH, file);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("FBX file format version for file '" + file + "' is " + input.version), std::string::npos)
            << r.out;
        const std::string out = Read(file);
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test. It also shows that the input has been replaced by the FBX 7.5 output before the
        // other checks search it.
        ASSERT_EQ(out.rfind("; FBX 7.5.0 project file", 0), 0u);
        // Both materials, once each, on the node and in its order.
        EXPECT_EQ(Count(out, "\tMaterial: "), 2u) << out;
        // These are the comment lines above each connection, child first and parent second, so
        // their positions in the text give the order of the materials on the node.
        const size_t clay = out.find(";Material::Clay, Model::Box\n");
        const size_t shine = out.find(";Material::Shine, Model::Box\n");
        EXPECT_NE(clay, std::string::npos) << out;
        EXPECT_NE(shine, std::string::npos) << out;
        // npos is the largest size_t, so this comparison alone would pass if Shine were missing;
        // the checks above rule that out.
        EXPECT_LT(clay, shine);
        EXPECT_NE(out.find(";Texture::ClayMap, Material::Clay\n"), std::string::npos) << out;
        // Each curve node animates its material's "DiffuseColor".
        for (const char* material : {"Clay", "Shine"}) {
            const std::string link = std::string(";AnimCurveNode::DiffuseColor, Material::") + material + "\n";
            const size_t at = out.find(link);
            ASSERT_NE(at, std::string::npos) << material << "\n" << out;
            // The link text ends in a newline, so this is the start of the connection line that
            // the comment describes. An "OP" connection joins an object to a property, whose name
            // closes the line.
            const size_t line = at + link.size();
            const std::string connection = out.substr(line, out.find('\n', line) - line);
            EXPECT_EQ(connection.rfind("\tC: \"OP\",", 0), 0u) << connection;
            EXPECT_NE(connection.find(", \"DiffuseColor\""), std::string::npos) << connection;
        }
        // The colon right after the name keeps AnimationCurveNode objects out of the count.
        EXPECT_EQ(Count(out, "\tAnimationCurve: "), 6u);
    }
}

// "Strip": six triangles on materials 0 1 2 3 0 1 of Same (0.5), Same (0.5), Other, Same
// (0.75), written by our FBX 5 writer. The merge of the two equal materials named Same leaves
// the node three materials, and each polygon keeps the material it had.
bool WriteStrip(const std::string& path, int32_t fileType)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    // Polygon p uses the material at slot polygons[p], counted in the order of the AddMaterial
    // calls below.
    const int32_t polygons[] = {0, 1, 2, 3, 0, 1};
    FbxMesh* mesh = FbxMesh::Create(scene, "");
    mesh->InitControlPoints(8);
    for (int i = 0; i < 8; ++i)
        mesh->SetControlPointAt(FbxVec4(i / 2, i % 2, 0.0, 1.0), i);
    for (int p = 0; p < 6; ++p) {
        mesh->BeginPolygon();
        // Each triangle shares two points with the one before it; the last, p = 5, uses 5, 6 and
        // 7, which is why eight points are enough.
        for (int i : {p, p + 1, p + 2})
            mesh->AddPolygon(i);
        mesh->EndPolygon();
    }
    if (mesh->GetLayerCount() == 0)
        mesh->CreateLayer();
    auto* element =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    element->SetMappingMode(LayerElement::ByPolygon);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    for (int32_t index : polygons)
        element->GetIndexArray()->Add(&index, FbxValueType::Integer);
    FbxNode* node = FbxNode::Create(scene, "Strip");
    node->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(node);
    // Only the first two entries agree in both name and colour. Other has their colour under
    // another name, and the last Same has their name with another red, so neither may be merged
    // with them.
    const struct {
        const char* name;
        double red;
    } materials[] = {{"Same", 0.5}, {"Same", 0.5}, {"Other", 0.5}, {"Same", 0.75}};
    for (const auto& m : materials) {
        FbxSurfaceLambert* material = FbxSurfaceLambert::Create(scene, m.name);
        material->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{m.red, 0.25, 0.125}});
        node->AddMaterial(material);
    }
    FbxReturnStatus status;
    Fbx5FileWriter writer(*manager, nullptr, 0, status);
    writer.SetIOSettings(settings);
    writer.SetFileType(fileType);
    bool ok = writer.FileCreate(path.c_str()) && writer.Write(scene);
    ok = writer.FileClose() && ok;
    manager->Destroy();
    return ok;
}

TEST_F(ToolMaterialSlotsTest, EqualMaterialsOfOneNodeKeepEachPolygonsMaterial)
{
    for (const int32_t type : {int32_t(Fbx5FileWriter::kAscii), int32_t(Fbx5FileWriter::kBinary)}) {
        SCOPED_TRACE(type);
        // The type is part of the name, so the ASCII and binary runs use separate files.
        const std::string file = "strip" + std::to_string(type) + ".fbx";
        ASSERT_TRUE(WriteStrip((folder_ / file).string(), type));
        const RunResult r = Run(FBX_TOOL_PATH, file);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string out = Read(file);
        ASSERT_EQ(out.rfind("; FBX 7.5.0 project file", 0), 0u);
        EXPECT_EQ(Count(out, "\tMaterial: "), 3u) << out;
        // The node's materials in order: Same (0.5), Other, Same (0.75).
        const size_t first = out.find(";Material::Same, Model::Strip\n");
        const size_t other = out.find(";Material::Other, Model::Strip\n");
        // Both remaining Same materials produce identical text, so the second is found by
        // searching on from just past the first.
        const size_t last = out.find(";Material::Same, Model::Strip\n", first + 1);
        ASSERT_NE(first, std::string::npos) << out;
        ASSERT_NE(other, std::string::npos) << out;
        ASSERT_NE(last, std::string::npos) << out;
        EXPECT_LT(first, other);
        EXPECT_LT(other, last);
        // Polygons 0 1 2 3 4 5 on Same (0.5) Same (0.5) Other Same (0.75) Same (0.5) Same (0.5).
        const size_t element = out.find("LayerElementMaterial: 0");
        ASSERT_NE(element, std::string::npos) << out;
        // Each search starts where the previous one ended, so the array found belongs to the
        // material element. The *6 is the array length, one index per polygon.
        const size_t values = out.find("Materials: *6 {", element);
        ASSERT_NE(values, std::string::npos) << out;
        const size_t a = out.find("a: ", values);
        ASSERT_NE(a, std::string::npos);
        // After the merge, old slots 0 and 1 both become 0, slot 2 becomes 1 and slot 3 becomes 2,
        // so 0 1 2 3 0 1 turns into 0,0,1,2,0,0. Indices left unadjusted would put polygon 1 on
        // Other and point polygon 3 past the three materials.
        EXPECT_EQ(out.substr(a, out.find('\n', a) - a), "a: 0,0,1,2,0,0");
    }
}

} // namespace
} // namespace tooltest
