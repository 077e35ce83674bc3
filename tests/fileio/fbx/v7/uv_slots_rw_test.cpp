// Where every reader puts a UV set: a mesh a program builds with two UV sets of the UV kind
// (layers 0 and 1), written by each writer and read back, holds each diffuse set in the UV
// kind's slot as well, as Layer::SetUVElement places it; and the read scene written again
// carries each set once.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "fileio/fbx/v7/clocked_reader_test.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"
#include "geometry/conversion/geometry_conversion.h"
#include "scene/scene_check.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// SaveScene and LoadScene recognise the encrypted kind by comparing addresses with this constant,
// not by comparing text, so a row of the table has to use kEncrypted itself; a literal with the
// same words may have another address, and then no password would be set.
constexpr const char* kEncrypted = "FBX encrypted (*.fbx)";
constexpr const char* kPassword = "uv-secret";

struct Writer {
    const char* name;
    const char* description; // null: the FBX 5 writer
    const char* version;
    // Read only when description is null; the rows that go through Save leave it 0.
    int32_t fbx5Type;
    int32_t sets; // the UV sets the file carries
};

// FBX 5 keeps a UV set past layer 0 only in a texture layer: this mesh has no texture.
const Writer kWriters[] = {
    {"fbx7500_ascii", kAscii, "FBX201600", 0, 2},      {"fbx7500_binary", kBinary, "FBX201600", 0, 2},
    {"fbx7500_encrypted", kEncrypted, "FBX201600", 0, 2}, {"fbx7400_ascii", kAscii, "FBX201400", 0, 2},
    {"fbx7400_binary", kBinary, "FBX201400", 0, 2},    {"fbx7400_encrypted", kEncrypted, "FBX201400", 0, 2},
    {"fbx7100_ascii", kAscii, "FBX201100", 0, 2},      {"fbx7100_binary", kBinary, "FBX201100", 0, 2},
    {"fbx7100_encrypted", kEncrypted, "FBX201100", 0, 2}, {"fbx6100_ascii", "FBX 6.0 ascii (*.fbx)", "FBX201000", 0, 2},
    {"fbx6100_binary", "FBX 6.0 binary (*.fbx)", "FBX201000", 0, 2},
    {"fbx5_ascii", nullptr, nullptr, Fbx5FileWriter::kAscii, 1},
    {"fbx5_binary", nullptr, nullptr, Fbx5FileWriter::kBinary, 1},
};

// GoogleTest takes only letters, digits and underscores in a parameter name, which is why the
// names in the table are spelled that way.
std::string WriterName(const ::testing::TestParamInfo<Writer>& info) { return info.param.name; }

class UVSlotsRoundTrip : public ClockedReaderTest, public ::testing::WithParamInterface<Writer> {
protected:
    // Writes scene_ to path in one of two ways: a null description drives the FBX 5 writer into
    // memory and copies the bytes to disk, and every other row goes through Save.
    bool SaveScene(const std::string& path)
    {
        const Writer& w = GetParam();
        if (!w.description) {
            MemoryByteStream out;
            FbxReturnStatus status;
            Fbx5FileWriter writer(*manager_, nullptr, 0, status);
            writer.SetIOSettings(settings_);
            writer.SetFileType(w.fbx5Type);
            const bool ok = writer.FileCreateOnStream(&out, nullptr) && writer.Write(scene_);
            // FileClose stands first in the condition so that it runs even when creating or
            // writing failed; with the operands swapped, a false ok would skip it.
            EXPECT_TRUE(writer.FileClose() && ok) << status.Message();
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is complete when LoadScene opens it.
            std::ofstream(path, std::ios::binary) << out.data;
            return ok;
        }
        // Set on each call, so the second save, which comes after NewManager, has the password as
        // well.
        if (w.description == kEncrypted) {
            settings_->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
            settings_->SetString("Export|AdvOptGrp|Fbx|Password", FbxText(kPassword));
        }
        return Save(scene_, path, w.description, w.version);
    }
    bool LoadScene(const std::string& path)
    {
        return Load(path, GetParam().description == kEncrypted ? kPassword : nullptr);
    }
};

// The UV sets of the mesh, each element once, in layer and channel order.
std::vector<LayerElementUV*> UVSets(FbxMesh* mesh)
{
    std::vector<LayerElementUV*> out;
    // One element can be reached through several channels, since a diffuse set also sits in the UV
    // kind's slot. insert().second is true only for the first sight of a pointer, so such a set is
    // counted once.
    std::set<LayerElementUV*> seen;
    for (int32_t l = 0; l < mesh->GetLayerCount(); ++l)
        for (int32_t c = LayerKind::FirstChannel; c <= LayerKind::LastChannel; ++c)
            if (LayerElementUV* uv = mesh->GetLayer(l)->GetUVElement(c); uv && seen.insert(uv).second)
                out.push_back(uv);
    return out;
}

// Gives the first mesh among the scene's source objects, or null if there is none, which the
// caller has to check.
FbxMesh* OnlyMesh(FbxScene* scene)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && o->Is<FbxMesh>())
            return static_cast<FbxMesh*>(o);
    return nullptr;
}

TEST_P(UVSlotsRoundTrip, DiffuseSetsFillTheUVKindSlotAndAreWrittenOnce)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "quadMesh");
    ASSERT_TRUE(mesh->InitControlPoints(4));
    // The two low bits of i are x and y: points 0 to 3 become (0,0), (1,0), (0,1) and (1,1).
    for (int32_t i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i & 1, i >> 1, 0, 1), i);
    mesh->BeginPolygon();
    // Points 2 and 3 are swapped to walk round the square; the order 0, 1, 2, 3 would make a
    // polygon that crosses itself.
    for (int32_t c : {0, 1, 3, 2})
        mesh->AddPolygon(c);
    mesh->EndPolygon();
    mesh->CreateLayer();
    mesh->CreateLayer();
    for (int32_t l = 0; l < 2; ++l) {
        LayerElement* uv = mesh->GetLayer(l)->CreateLayerElementOfType(LayerKind::UV);
        ASSERT_NE(uv, nullptr);
        // The quad has four corners and four control points, so both mappings need exactly four
        // values and the later count of 4 holds for either layer.
        uv->SetMappingMode(l == 0 ? LayerElement::ByPolygonVertex : LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < 4; ++i) {
            // Adding l keeps the two sets apart, so a swap would show: layer 0 starts at (0.125,
            // 0.5) and layer 1 ends at (1.5, 0.3125). All values are sums of powers of two, exact
            // in a double, which lets the final checks compare with EXPECT_EQ.
            const FbxDouble2 v{{0.125 * (i + 1) + l, 0.5 - 0.0625 * i}};
            ASSERT_GE(uv->GetDirectArray()->Add(&v, FbxValueType::Vector2), 0);
        }
    }
    FbxNode* node = FbxNode::Create(scene_, "quad");
    node->SetNodeAttribute(mesh);
    scene_->RootNode()->AddChild(node);

    const std::string path = Path("uv.fbx");
    size_t counts[2] = {0, 0};
    // The second pass saves what the first one loaded, so the slots filled by a reader reach the
    // writer.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "the program's scene written" : "the read scene written again");
        ASSERT_TRUE(SaveScene(path)) << exportStatus_.Message();
        // From here on mesh and node are not used again; the checks look only at what LoadScene
        // brings in.
        NewManager();
        ASSERT_TRUE(LoadScene(path)) << status_.Message();
        FbxMesh* read = OnlyMesh(scene_);
        ASSERT_NE(read, nullptr);
        for (int32_t l = 0; l < read->GetLayerCount(); ++l) {
            Layer* layer = read->GetLayer(l);
            // Layers without a diffuse set are passed over. For the others the two slots must hold
            // the same pointer, not merely equal values.
            if (LayerElementUV* uv = layer->GetUVElement(LayerKind::Diffuse)) {
                EXPECT_EQ(layer->GetLayerElementOfType(LayerKind::UV), uv) << "layer " << l;
            }
        }
        const std::vector<LayerElementUV*> sets = UVSets(read);
        counts[pass] = sets.size();
        if (pass == 1) {
            // The checker and the triangulation walk the slots too: each set counts once.
            FbxDynArray<FbxText*> details;
            FbxReturnStatus status;
            EXPECT_TRUE(FbxSceneCheck(scene_, &status, &details).Validate(FbxSceneCheck::kGeometry)) << status.Message();
            GeometryConversion conversion(manager_);
            // The elements in sets belong to read and are used again in the value checks below, so
            // the source mesh has to outlive the triangulation.
            FbxNodeAttribute* made = conversion.Triangulate(read, false);
            ASSERT_TRUE(made && made->Is<FbxMesh>());
            auto* triangles = static_cast<FbxMesh*>(made);
            EXPECT_EQ(triangles->GetPolygonCount(), 2);
            const std::vector<LayerElementUV*> kept = UVSets(triangles);
            EXPECT_EQ(kept.size(), sets.size());
            for (int32_t l = 0; l < triangles->GetLayerCount(); ++l) {
                Layer* layer = triangles->GetLayer(l);
                LayerElementUV* uv = layer->GetUVElement(LayerKind::Diffuse);
                // Unlike the check on the read mesh, this one also covers a layer without a
                // diffuse set: its UV kind slot must then be null too.
                EXPECT_EQ(layer->GetLayerElementOfType(LayerKind::UV), uv) << "triangulated layer " << l;
                // Per corner: six corners of two triangles.
                if (uv && uv->GetMappingMode() == LayerElement::ByPolygonVertex) {
                    // Takes the array that has one entry per corner: the values themselves for
                    // Direct, otherwise the indices.
                    FbxLayerDataArray* corners = uv->GetReferenceMode() == LayerElement::Direct ? uv->GetDirectArray()
                                                                                                : uv->GetIndexArray();
                    EXPECT_EQ(corners->GetCount(), 6) << "triangulated layer " << l;
                }
            }
            made->Dispose();
        }
        // Values as built: layer l's set holds 0.125 * (i + 1) + l, 0.5 - 0.0625 * i.
        for (size_t l = 0; l < sets.size(); ++l) {
            // UVSets goes through the layers in order, so position l in the list stands for the
            // layer the values were built on. With the FBX 5 writers only set 0 is there to
            // compare.
            ASSERT_EQ(sets[l]->GetDirectArray()->GetCount(), 4) << "set " << l;
            for (int32_t i = 0; i < 4; ++i) {
                const FbxVec2 v = sets[l]->GetDirectArray()->GetVec2At(i);
                EXPECT_EQ(v[0], 0.125 * (i + 1) + double(l)) << "set " << l << " value " << i;
                EXPECT_EQ(v[1], 0.5 - 0.0625 * i) << "set " << l << " value " << i;
            }
        }
    }
    // Equal counts in both passes show that the second slot of a set did not turn into another set
    // in the file: 2 and 2 for most rows, 1 and 1 for FBX 5.
    EXPECT_EQ(counts[0], size_t(GetParam().sets));
    EXPECT_EQ(counts[1], size_t(GetParam().sets));
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, UVSlotsRoundTrip, ::testing::ValuesIn(kWriters), WriterName);

} // namespace
