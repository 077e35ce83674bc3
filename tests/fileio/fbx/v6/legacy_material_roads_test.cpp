// Materials, their texture channels and their animation through the writers that keep materials
// in layer elements (FBX 6 and FBX 5, ASCII and binary): every material a node holds comes back
// in its slot, polygons used or not, with each texture on its channel, every animated material
// channel comes back connected to its property, and a second generation reads back as the first.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "foundation/memory_byte_stream.h"
#include "object/object_filter.h"
#include "object/property_ref.h"
#include "scene/animation/anim_curve.h"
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

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// How a mesh refers to its materials. With None, BuildNode adds no material element; with AllSame
// it stores one index for the whole mesh; with ByPolygon it stores one index per polygon.
enum class MaterialElement { None, AllSame, ByPolygon };

// One texture to link to one material property. Summary looks for the texture's object name under
// the property's name, so both strings appear in the compared text.
struct TexturedChannel {
    const char* channel;
    const char* texture;
};

// Curve lines identify an animation by material name and property only, so material names must
// stay unique across the whole table for a swapped connection to show.
struct MaterialCase {
    const char* name;
    bool phong;
    std::vector<TexturedChannel> textures;
    const char* animated; // a colour channel keyed on X, Y and Z, or null
};

// The entries of polygonMaterials are slots in materials, and Expected indexes with them
// unchecked, so each must be below materials.size(). The list also sets the polygon count of the
// mesh, and AllSame reads its first entry, so it must not be empty.
struct NodeCase {
    const char* node;
    MaterialElement element;
    std::vector<int32_t> polygonMaterials; // one per polygon; all-same and none take the first
    std::vector<MaterialCase> materials;
};

// Every polygon on the first material, with no material element or with an all-same one; three
// textured materials over polygons that skip the second; an untextured animated Phong.
const std::vector<NodeCase> kNodes = {
    {"bare",
     MaterialElement::None,
     {0, 0},
     {{"Clay", false, {{"DiffuseColor", "ClayMap"}, {"TransparentColor", "ClayAlpha"}}, "DiffuseColor"},
      {"Shine", true, {{"DiffuseColor", "ShineMap"}, {"ShininessExponent", "ShineGloss"}}, "DiffuseColor"}}},
    {"same",
     MaterialElement::AllSame,
     {0, 0},
     {{"Mud", false, {{"DiffuseColor", "MudMap"}}, nullptr},
      {"Gloss", true, {{"SpecularColor", "GlossSpec"}, {"Bump", "GlossBump"}}, nullptr}}},
    {"spread",
     MaterialElement::ByPolygon,
     {0, 2, 0},
     {{"Ash", false, {{"DiffuseColor", "AshMap"}}, nullptr},
      {"Brass", true, {{"DiffuseColor", "BrassMap"}, {"EmissiveColor", "BrassGlow"}}, "AmbientColor"},
      {"Coal", false, {{"AmbientColor", "CoalMap"}}, nullptr}}},
    {"glow", MaterialElement::AllSame, {0}, {{"Glow", true, {}, "DiffuseColor"}, {"Dull", false, {}, nullptr}}},
};

constexpr int kKeys = 12;

// Key k of channel c of an animated material: distinct everywhere, exact in a float.
float KeyValue(int c, int k)
{
    // Every value is a multiple of 1/8, so adding keys in a double loses nothing and both sides
    // print the same sum. The sums tell the channels apart: 0.125 * 66 = 8.25 for X, then 20.25
    // for Y and 32.25 for Z.
    return 0.125f * float(k) + float(c);
}
int64_t KeyTime(int k)
{
    // Dividing first makes each key a whole multiple of one quarter-second step. The last key, k =
    // 11, falls at 2.75 seconds.
    return FbxTimeValue::kTicksPerSecond / 4 * k;
}

// Builds one table row as a mesh node under the root, with its materials, textures and curves. The
// curve nodes are made on the given layer, which must therefore exist already.
FbxNode* BuildNode(FbxScene* scene, FbxAnimLayer* layer, const NodeCase& row)
{
    const int32_t polygons = int32_t(row.polygonMaterials.size());
    FbxMesh* mesh = FbxMesh::Create(scene, "");
    mesh->InitControlPoints(2 * polygons + 2);
    // The points form a strip two high: i / 2 is an integer division giving the column, i % 2 the
    // row. Two polygons need 2 * 2 + 2 = 6 points, since neighbouring quads share an edge.
    for (int32_t i = 0; i < 2 * polygons + 2; ++i)
        mesh->SetControlPointAt(FbxVec4(i / 2, i % 2, 0.0, 1.0), i);
    for (int32_t p = 0; p < polygons; ++p) {
        mesh->BeginPolygon();
        // Goes round the quad instead of zigzagging. For p = 1 the points are 2, 4, 5, 3, that is
        // (1,0), (2,0), (2,1), (1,1).
        for (int32_t i : {2 * p, 2 * p + 2, 2 * p + 3, 2 * p + 1})
            mesh->AddPolygon(i);
        mesh->EndPolygon();
    }
    if (row.element != MaterialElement::None) {
        // The element is created on layer 0, so that layer has to exist before GetLayer(0) is
        // used.
        if (mesh->GetLayerCount() == 0)
            mesh->CreateLayer();
        auto* element =
            static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        // The values added below are indices, not materials: each names a slot in the node's
        // material list, which is filled further down.
        element->SetReferenceMode(LayerElement::IndexToDirect);
        element->SetMappingMode(row.element == MaterialElement::AllSame ? LayerElement::AllSame
                                                                         : LayerElement::ByPolygon);
        // AllSame adds just the first index, whatever the number of polygons; ByPolygon adds them
        // all, so "spread" stores 0, 2, 0.
        for (size_t p = 0; p < (row.element == MaterialElement::AllSame ? 1 : row.polygonMaterials.size()); ++p)
            element->GetIndexArray()->Add(&row.polygonMaterials[p], FbxValueType::Integer);
    }
    FbxNode* node = FbxNode::Create(scene, row.node);
    node->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(node);
    for (const MaterialCase& m : row.materials) {
        FbxSurfaceMaterial* material = nullptr;
        if (m.phong)
            material = FbxSurfacePhong::Create(scene, m.name);
        else
            material = FbxSurfaceLambert::Create(scene, m.name);
        // Materials are added in table order, so a material's position in the row is the slot that
        // the polygon indices refer to.
        node->AddMaterial(material);
        for (const TexturedChannel& t : m.textures) {
            FbxFileTexture* texture = FbxFileTexture::Create(scene, t.texture);
            EXPECT_TRUE(texture->SetFileName((std::string(t.texture) + ".png").c_str()));
            EXPECT_TRUE(material->FindProperty(t.channel).LinkSource(texture)) << t.channel;
        }
        if (!m.animated)
            continue;
        const FbxPropertyRef property = material->FindProperty(m.animated);
        (void)property.ModifyFlag(FbxPropertyFlags::FlagAnimatable, true);
        FbxAnimCurveNode* curveNode = property.GetCurveNode(layer, true);
        EXPECT_NE(curveNode, nullptr);
        // EXPECT_NE records the failure but lets the function go on, so the null has to be caught
        // here. ASSERT_NE is no option, because it returns without a value and this function
        // returns a node.
        if (!curveNode)
            continue;
        // One curve per colour component, named after the material: for Clay they are ClayCurveX,
        // ClayCurveY and ClayCurveZ.
        for (int c = 0; c < 3; ++c) {
            FbxAnimCurveKFCurve* curve =
                FbxAnimCurveKFCurve::CreateInContainer(scene, (std::string(m.name) + "Curve" + char('X' + c)).c_str());
            // Keys are appended in rising time order.
            for (int k = 0; k < kKeys; ++k)
                curve->GetKFCurve()->KeyAppend(KeyTime(k), KeyValue(c, k));
            EXPECT_TRUE(curveNode->ConnectToChannel(curve, c));
        }
    }
    return node;
}

// The stack and its layer come first, because BuildNode hangs the curve nodes of every animated
// material on that layer.
void BuildScene(FbxScene* scene)
{
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "base");
    stack->AddMember(layer);
    scene->SetCurrentAnimStack(stack);
    for (const NodeCase& row : kNodes)
        BuildNode(scene, layer, row);
}

// Must match character for character the line Summary builds for a keyed curve node. The letters
// X, Y and Z therefore also check the channel names that come back.
std::string AnimationLine(const char* owner, const char* property)
{
    std::ostringstream out;
    out << "curves of " << owner << "." << property << ":";
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (int k = 0; k < kKeys; ++k)
            sum += KeyValue(c, k);
        out << " " << char('X' + c) << " " << kKeys << " keys " << KeyTime(0) << ".." << KeyTime(kKeys - 1) << " sum "
            << sum;
    }
    return out.str();
}

// What the scene must hold, worked out from the table: per node its materials in order, each
// with its channels' textures, and the polygons' materials; then every keyed curve node and the
// property it animates. The FBX 5 layout has texture records for the diffuse channel only, and
// ties a texture to a material through the polygons alone: there a material no polygon uses
// comes back without textures.
std::string Expected(bool fbx5)
{
    std::vector<std::string> lines;
    // Curve lines are kept apart and sorted, since the order in which the scene lists its curve
    // nodes is not under test. Nodes and materials keep their table order.
    std::vector<std::string> curves;
    for (const NodeCase& row : kNodes) {
        lines.push_back(std::string("node ") + row.node);
        for (size_t index = 0; index < row.materials.size(); ++index) {
            const MaterialCase& m = row.materials[index];
            lines.push_back(std::string("  material ") + m.name + (m.phong ? " phong" : " lambert"));
            // In "spread" the polygons use slots 0, 2, 0, so Brass in slot 1 counts as unused and
            // its BrassMap is not expected from FBX 5. Clay is used and keeps ClayMap there, but
            // not ClayAlpha, which is on another channel.
            const bool used = std::count(row.polygonMaterials.begin(), row.polygonMaterials.end(), int32_t(index)) > 0;
            std::vector<TexturedChannel> sorted;
            for (const TexturedChannel& t : m.textures)
                if (!fbx5 || (used && std::string(t.channel) == "DiffuseColor"))
                    sorted.push_back(t);
            // Summary sorts whole lines while this sorts by channel name. The two orders agree as
            // long as no channel name within a material is the beginning of another and no channel
            // holds two textures.
            std::sort(sorted.begin(), sorted.end(), [](const TexturedChannel& a, const TexturedChannel& b) {
                return std::string(a.channel) < b.channel;
            });
            for (const TexturedChannel& t : sorted)
                lines.push_back(std::string("    ") + t.channel + ": " + t.texture);
            // Added whether or not a polygon uses the material and for FBX 5 as well, so the
            // AmbientColor curves of Brass are expected on every road even where its textures are
            // not.
            if (m.animated)
                curves.push_back(AnimationLine(m.name, m.animated));
        }
        // For "spread" this gives "polygons: Ash Coal Ash".
        std::string polygons = "  polygons:";
        for (int32_t index : row.polygonMaterials)
            polygons += std::string(" ") + row.materials[size_t(index)].name;
        lines.push_back(polygons);
    }
    std::sort(curves.begin(), curves.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    for (const std::string& line : curves)
        text += line + "\n";
    return text;
}

// The same, read from a scene.
std::string Summary(FbxScene* scene)
{
    std::string text;
    for (const NodeCase& row : kNodes) {
        text += std::string("node ") + row.node + "\n";
        FbxNode* node = nullptr;
        // Stops at the first node with the wanted name. Nodes are looked up by name, so their
        // order in the scene does not affect the text.
        for (int32_t i = 0; i < scene->NodeCount() && !node; ++i)
            if (std::string(scene->NodeAt(i)->Name()) == row.node)
                node = scene->NodeAt(i);
        // A lost node becomes a line of its own, so the comparison fails with readable text and
        // the rest of the scene is still reported.
        if (!node) {
            text += "  missing\n";
            continue;
        }
        // Walks the slots in order, so swapped, extra or lost materials all change the text.
        for (int32_t m = 0; m < node->GetMaterialCount(); ++m) {
            FbxSurfaceMaterial* material = node->GetMaterial(m);
            if (!material) {
                text += "  material null\n";
                continue;
            }
            // Phong is asked first because in the FBX class tree it derives from Lambert, so a
            // Phong material would also pass the Lambert test.
            const char* kind = material->Is<FbxSurfacePhong>()     ? " phong"
                               : material->Is<FbxSurfaceLambert>() ? " lambert"
                                                                   : " other";
            text += std::string("  material ") + material->Name() + kind + "\n";
            std::vector<std::string> channels;
            // Goes through every property instead of the channels in the table, so a texture that
            // lands on a wrong channel shows up as an unexpected line.
            for (FbxPropertyRef p = material->FirstProperty(); p.IsValid(); p = material->NextProperty(p)) {
                const FbxObjectFilter textures = FbxObjectFilter::ByClass(FbxTexture::ClassId);
                for (int32_t t = 0, tn = p.SourceObjectCount(textures); t < tn; ++t)
                    channels.push_back("    " + std::string(p.GetName().CStr()) + ": " +
                                       p.SourceObjectAt(textures, t)->Name());
            }
            std::sort(channels.begin(), channels.end());
            for (const std::string& line : channels)
                text += line + "\n";
        }
        std::string polygons = "  polygons:";
        FbxMesh* mesh = node->GetMesh();
        LayerElementMaterial* element =
            mesh && mesh->GetLayerCount() > 0 ? mesh->GetLayer(0)->GetMaterialElement() : nullptr;
        for (int32_t p = 0; mesh && p < mesh->GetPolygonCount(); ++p) {
            // Slot 0 stands when there is no material element. That is why "bare" reads the same
            // whether its mesh comes back without an element or with an all-same one holding 0.
            int32_t index = 0;
            if (element && element->GetMappingMode() == LayerElement::ByPolygon)
                (void)element->GetIndexArray()->GetAt(p, &index, FbxValueType::Integer);
            else if (element)
                (void)element->GetIndexArray()->GetAt(0, &index, FbxValueType::Integer);
            // Printing the material's name instead of the index ties the polygon to the material
            // actually in that slot; a null one prints "none".
            FbxSurfaceMaterial* material = node->GetMaterial(index);
            polygons += std::string(" ") + (material ? material->Name() : "none");
        }
        text += polygons + "\n";
    }
    std::vector<std::string> curves;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (!object || !object->Is<FbxAnimCurveNode>())
            continue;
        auto* curveNode = static_cast<FbxAnimCurveNode*>(object);
        // A curve node counts as soon as one of its channels has a key. Nodes without keys are
        // left out, so they do not disturb the comparison.
        bool keyed = false;
        for (int32_t c = 0; c < curveNode->GetChannelCount(); ++c)
            keyed = keyed || (curveNode->GetCurve(c) && curveNode->GetCurve(c)->KeyGetCount() > 0);
        if (!keyed)
            continue;
        std::string line = "curves of ";
        // Keys that survive without their connection are reported as belonging to nothing, which
        // no expected line matches.
        if (curveNode->RootProperty().DestinationPropertyCount() == 0)
            line += "nothing";
        // Several destinations are joined with commas, so a curve node connected to one property
        // too many also fails the comparison.
        for (int32_t d = 0; d < curveNode->RootProperty().DestinationPropertyCount(); ++d) {
            const FbxPropertyRef destination = curveNode->RootProperty().DestinationPropertyAt(d);
            line += std::string(d ? "," : "") + (destination.GetOwner() ? destination.GetOwner()->Name() : "?") + "." +
                    destination.GetName().CStr();
        }
        std::ostringstream out;
        out << ":";
        for (int32_t c = 0; c < curveNode->GetChannelCount(); ++c) {
            FbxAnimCurve* curve = curveNode->GetCurve(c);
            // A channel without a curve reports 0 keys, the range -1..-1 and sum 0, so the missing
            // curve is visible in the text and no null is followed.
            const int32_t keys = curve ? curve->KeyGetCount() : 0;
            double sum = 0;
            for (int32_t k = 0; k < keys; ++k)
                sum += curve->KeyGetValue(k);
            out << " " << curveNode->GetChannelName(c).CStr() << " " << keys << " keys "
                << (keys ? curve->KeyGetTime(0).Get() : -1) << ".." << (keys ? curve->KeyGetTime(keys - 1).Get() : -1)
                << " sum " << sum;
        }
        curves.push_back(line + out.str());
    }
    std::sort(curves.begin(), curves.end());
    for (const std::string& line : curves)
        text += line + "\n";
    return text;
}

// One writer and format to test. The file type is read only when the description is null, so the
// FBX 6 rows leave it at 0.
struct Road {
    const char* name;
    const char* fbx6Description; // null: the FBX 5 writer
    int32_t fbx5FileType;
};

// GoogleTest finds this by argument-dependent lookup and prints the road's name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

const Road kRoads[] = {
    {"fbx6_ascii", "FBX 6.0 ascii (*.fbx)", 0},
    {"fbx6_binary", "FBX 6.0 binary (*.fbx)", 0},
    {"fbx5_ascii", nullptr, Fbx5FileWriter::kAscii},
    {"fbx5_binary", nullptr, Fbx5FileWriter::kBinary},
};

class LegacyMaterialRoads : public fbx7test::ClockedReaderTest, public ::testing::WithParamInterface<Road> {
protected:
    // Both routes end in a file at path, so the test can load either in the same way. The FBX 5
    // writer is driven directly, into memory first.
    bool Write(FbxScene* scene, const std::string& path)
    {
        if (GetParam().fbx6Description)
            return Save(scene, path, GetParam().fbx6Description, "FBX201000");
        MemoryByteStream out;
        FbxReturnStatus status;
        Fbx5FileWriter writer(*manager_, nullptr, 0, status);
        writer.SetIOSettings(settings_);
        writer.SetFileType(GetParam().fbx5FileType);
        // The scene is written only if the stream could be opened.
        const bool ok = writer.FileCreateOnStream(&out, nullptr) && writer.Write(scene);
        // FileClose stands on the left of && so that it runs even after a failed write. Its own
        // failure fails the test here but does not alter the returned value.
        EXPECT_TRUE(writer.FileClose() && ok) << status.Message();
        // Copied after the close, so that whatever closing still adds is included. The temporary
        // stream is destroyed at the end of the statement, which completes the file before
        // anything loads it; binary mode keeps the bytes unchanged.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out.data;
        return ok;
    }
};

TEST_P(LegacyMaterialRoads, EveryMaterialChannelAndCurveComesBackAndStays)
{
    BuildScene(scene_);
    // Checks the built scene against the table before any file is involved, so a later mismatch
    // comes from writing or reading. Nothing is lost yet, hence the full expectation even for the
    // FBX 5 roads.
    ASSERT_EQ(Summary(scene_), Expected(false));
    const std::string first = Path("first.fbx");
    ASSERT_TRUE(Write(scene_, first)) << exportStatus_.Message();
    // The write leaves the scene as it was.
    EXPECT_EQ(Summary(scene_), Expected(false));
    // A null description marks an FBX 5 road, the same test that Write uses to choose its writer.
    const std::string expected = Expected(!GetParam().fbx6Description);

    NewManager();
    ASSERT_TRUE(Load(first)) << status_.Message();
    EXPECT_EQ(Summary(scene_), expected) << "first generation";

    // Written from the scene just loaded, not from the built one. The expectation stays the same
    // because what FBX 5 drops, such as BrassMap, is already gone after the first pass and nothing
    // more may go.
    const std::string second = Path("second.fbx");
    ASSERT_TRUE(Write(scene_, second)) << exportStatus_.Message();
    NewManager();
    ASSERT_TRUE(Load(second)) << status_.Message();
    EXPECT_EQ(Summary(scene_), expected) << "second generation";
}

// The name becomes part of the test's name, so it must be unique among the roads and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryWriter, LegacyMaterialRoads, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

} // namespace
