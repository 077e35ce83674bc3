// Files written by our own writer read back into the scene that was written: objects, names,
// properties, connections and mesh arrays compared one by one.
#include "fileio/fbx/v7/reader_test_util.h"
#include "io/exporter.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/node/node.h"
#include "object/object_filter.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/video.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

using namespace fbx7test;

namespace {

// Materials are keyed by name only: their class rides on the writer's "ShadingModel" record.
std::string Key(const FbxObject* o)
{
    if (o->Is<FbxSurfaceMaterial>())
        return std::string("material::") + o->Name();
    // Joins class and name, so a node and a mesh that share a name get different keys.
    return std::string(o->RuntimeClassId().GetName()) + "::" + o->Name();
}

// Objects are matched by key because pointers mean nothing across two scenes. Where two objects
// share a key the later one replaces the earlier, so the names in a compared scene should differ
// within a class. Empty slots are skipped.
std::map<std::string, FbxObject*> ObjectsByKey(FbxScene* scene)
{
    std::map<std::string, FbxObject*> out;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i))
            out[Key(o)] = o;
    return out;
}

// Lists the keys of the connected sources in connection order, each followed by a semicolon. Two
// properties compare equal only if they have the same sources in the same order.
std::string Sources(const FbxPropertyRef& p)
{
    std::string out;
    for (int32_t i = 0; i < p.SourceObjectCountUnfiltered(); ++i)
        out += Key(p.SourceObjectAtUnfiltered(i)) + ";";
    return out;
}

// Vector elements compared on X, Y, Z only (files before 7200 carry no W).
bool SameXYZ(FbxLayerDataArray* a, FbxLayerDataArray* b)
{
    // A missing array fails here even when both are missing, unlike in SameArray below.
    if (!a || !b || a->GetCount() != b->GetCount())
        return false;
    for (int32_t i = 0; i < a->GetCount(); ++i)
        for (int c = 0; c < 3; ++c)
            if (a->GetVec4At(i)[c] != b->GetVec4At(i)[c])
                return false;
    return true;
}

// Byte comparison of two arrays, for any element type. Two missing arrays are equal, a missing and
// an empty one are not.
bool SameArray(FbxLayerDataArray* a, FbxLayerDataArray* b)
{
    if (!a || !b)
        return a == b;
    if (a->GetCount() != b->GetCount() || a->GetElementSize() != b->GetElementSize())
        return false;
    const size_t bytes = static_cast<size_t>(a->GetCount()) * static_cast<size_t>(a->GetElementSize());
    // With no bytes the result is settled before the storage is touched, so empty arrays need
    // none.
    return bytes == 0 || std::memcmp(a->GetStorage()->Data(), b->GetStorage()->Data(), bytes) == 0;
}

// Each count is asserted before the data behind it, because memcmp takes its length from a and
// would read past the end of a shorter b.
void ExpectSameMesh(FbxMesh* a, FbxMesh* b, bool keepsW)
{
    ASSERT_EQ(a->GetControlPointsCount(), b->GetControlPointsCount());
    EXPECT_EQ(std::memcmp(a->GetControlPoints(), b->GetControlPoints(),
                          static_cast<size_t>(a->GetControlPointsCount()) * sizeof(FbxVec4)),
              0);
    ASSERT_EQ(a->GetPolygonVertexCount(), b->GetPolygonVertexCount());
    EXPECT_EQ(std::memcmp(a->GetPolygonVertices(), b->GetPolygonVertices(),
                          static_cast<size_t>(a->GetPolygonVertexCount()) * sizeof(int32_t)),
              0);
    ASSERT_EQ(a->GetPolygonCount(), b->GetPolygonCount());
    // The vertex list alone does not show where polygons end: six vertices can be two triangles or
    // a quad and a pair.
    for (int32_t p = 0; p < a->GetPolygonCount(); ++p)
        EXPECT_EQ(a->GetPolygonSize(p), b->GetPolygonSize(p));
    ASSERT_EQ(a->GetMeshEdgeCount(), b->GetMeshEdgeCount());
    EXPECT_EQ(std::memcmp(a->GetMeshEdges(), b->GetMeshEdges(), static_cast<size_t>(a->GetMeshEdgeCount()) * 4), 0);
    ASSERT_EQ(a->GetLayerCount(), b->GetLayerCount());
    for (int32_t l = 0; l < a->GetLayerCount(); ++l) {
        for (int32_t kind = 1; kind <= 30; ++kind) {
            for (bool uv : {false, true}) {
                // The UV variant is asked for only from the Diffuse kind upwards; lower kinds are
                // checked once.
                if (uv && kind < LayerKind::Diffuse)
                    continue;
                SCOPED_TRACE("layer " + std::to_string(l) + " kind " + std::to_string(kind));
                LayerElement* ea = a->GetLayer(l)->GetLayerElementOfType(kind, uv);
                LayerElement* eb = b->GetLayer(l)->GetLayerElementOfType(kind, uv);
                // After this, ea and eb are both null or both set, so testing ea alone is enough
                // below.
                ASSERT_EQ(ea == nullptr, eb == nullptr);
                if (!ea)
                    continue;
                EXPECT_STREQ(ea->GetName(), eb->GetName());
                EXPECT_EQ(ea->GetMappingMode(), eb->GetMappingMode());
                EXPECT_EQ(ea->GetReferenceMode(), eb->GetReferenceMode());
                // A material element's direct array holds the node's materials, not file data.
                const bool vectors = kind == LayerKind::Normal || kind == LayerKind::Binormal || kind == LayerKind::Tangent;
                // Without W in the file the fourth component cannot match, so these three kinds
                // fall back to X, Y and Z. Every other kind is compared in full whatever the
                // version.
                if (vectors && !keepsW) {
                    EXPECT_TRUE(SameXYZ(ea->GetDirectArray(), eb->GetDirectArray()));
                } else if (kind != LayerKind::Material) {
                    EXPECT_TRUE(SameArray(ea->GetDirectArray(), eb->GetDirectArray()));
                }
                // Index arrays are compared for materials too: they say which polygon uses which
                // of the node's materials.
                EXPECT_TRUE(SameArray(ea->GetIndexArray(), eb->GetIndexArray()));
            }
        }
    }
}

// Walks the objects and properties of a and looks up each one in b, so the written scene goes
// first and the one read back second. keepsW is only passed on to the mesh comparison.
void ExpectSameScene(FbxScene* a, FbxScene* b, bool keepsW)
{
    auto objectsA = ObjectsByKey(a);
    auto objectsB = ObjectsByKey(b);
    for (const auto& [key, oa] : objectsA) {
        SCOPED_TRACE(key);
        auto it = objectsB.find(key);
        ASSERT_NE(it, objectsB.end());
        FbxObject* ob = it->second;
        // Connections from object to object hang on the root property; those to a single property
        // are compared in the loop below.
        EXPECT_EQ(Sources(oa->RootProperty()), Sources(ob->RootProperty()));
        for (FbxPropertyRef p = oa->FirstProperty(); p.IsValid(); p = oa->NextProperty(p)) {
            const FbxText name = p.GetHierarchicalName();
            SCOPED_TRACE(name.CStr());
            FbxPropertyRef q = ob->FindPropertyHierarchical(name.CStr());
            ASSERT_TRUE(q.IsValid());
            const FbxValueType type = p.GetValueType();
            // A clip's relative name is measured for the file written (checked on its own).
            const bool measured = oa->Is<FbxVideo>() && name == FbxText("RelPath");
            // Properties of these two types, and the measured name, are still checked for flags
            // and sources.
            if (type != FbxValueType::None && type != FbxValueType::Reference && !measured) {
                EXPECT_TRUE(p.IsValueEqual(q));
            }
            // The bits that the flag text of a P record can carry. Others may differ rightly, such
            // as the one that marks a property as added by the reader.
            constexpr uint32_t kFileFlags = 0x2 | 0x4 | 0x10 | 0x20 | 0x780 | 0x7800;
            EXPECT_EQ(p.GetFlags() & kFileFlags, q.GetFlags() & kFileFlags);
            EXPECT_EQ(Sources(p), Sources(q));
        }
        // The cast of ob is sound because the class name is part of the key that matched the two
        // objects.
        if (oa->Is<FbxMesh>())
            ExpectSameMesh(static_cast<FbxMesh*>(oa), static_cast<FbxMesh*>(ob), keepsW);
        // Shading and culling mode are read from the node directly, apart from the property walk
        // above.
        if (oa->Is<FbxNode>()) {
            auto* na = static_cast<FbxNode*>(oa);
            auto* nb = static_cast<FbxNode*>(ob);
            EXPECT_EQ(na->GetShadingMode(), nb->GetShadingMode());
            EXPECT_EQ(na->cullingMode, nb->cullingMode);
        }
    }
}

class ReaderRoundTripTest : public ReaderTest {};

// Loads one fixture scene, then writes it in five combinations of format and version, reading each
// file into a new scene to compare with the first.
TEST_F(ReaderRoundTripTest, WrittenFilesReadBackEqual)
{
    // keepsW is false for the FBX201100 targets, whose files have no W for normals, binormals and
    // tangents.
    struct Target {
        const char* description;
        const char* version;
        bool keepsW;
    } targets[] = {
        {"FBX ascii (*.fbx)", "FBX201900", true},  {"FBX binary (*.fbx)", "FBX201900", true},
        {"FBX binary (*.fbx)", "FBX201400", true}, {"FBX binary (*.fbx)", "FBX201100", false},
        {"FBX ascii (*.fbx)", "FBX201100", false},
    };
    ASSERT_TRUE(Load(std::string(FBX_TEST_FIXTURES) + "/fbx7/r_cube.fbx")) << status_.Message();
    // Load reads into scene_, so the fixture scene is set aside here and every target is exported
    // from it, not from an earlier copy.
    FbxScene* original = scene_;
    for (const Target& t : targets) {
        SCOPED_TRACE(std::string(t.description) + " " + t.version);
        const std::string path = Path(std::string("out") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(t.description);
        ASSERT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        // The version is chosen between Initialize and Export, so it applies to this one file.
        exporter->SetExportVersion(t.version, 0);
        ASSERT_TRUE(exporter->Export(original)) << exporter->GetStatus().Message();
        exporter->Dispose();

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        ExpectSameScene(original, scene_, t.keepsW);
        // Drops the copy and puts the original back, so the next round and the end of the test
        // find scene_ as it was.
        scene_->Dispose();
        scene_ = original;
    }
}

// A file texture's names travel as the video the writer gives it, and come back to the texture
// when the video is connected again on reading.
TEST_F(ReaderRoundTripTest, FileTextureNamesTravelThroughTheirVideo)
{
    FbxSurfaceLambert* material = FbxSurfaceLambert::Create(scene_, "wood");
    FbxFileTexture* texture = FbxFileTexture::Create(scene_, "woodTex");
    texture->SetFileName("/scenes/img/wood.png");
    texture->SetRelativeFileName("img/wood.png");
    // The texture is reached through the material's diffuse property, and no video is created
    // here; the one counted below comes from the export.
    material->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(texture);
    FbxScene* original = scene_;
    for (const char* description : {"FBX ascii (*.fbx)", "FBX binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        const std::string path = Path(std::string("media") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        ASSERT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        ASSERT_TRUE(exporter->Export(original)) << exporter->GetStatus().Message();
        exporter->Dispose();
        // Holds after the second export as well, so the writer takes the video it already made
        // instead of adding another.
        ASSERT_EQ(original->VideoCount(), 1);

        scene_ = FbxScene::Create(manager_, "copy");
        ASSERT_TRUE(Load(path)) << status_.Message();
        // The original now owns a video too, so the copy must have one with the same key and
        // connections.
        ExpectSameScene(original, scene_, true);
        ASSERT_EQ(scene_->VideoCount(), 1);
        FbxVideo* video = scene_->VideoAt(0);
        EXPECT_STREQ(video->GetFileName().CStr(), "/scenes/img/wood.png");
        // The relative name is measured again from the folder written into.
        std::string relative;
        // One step up for each folder between the root and the file. A file in /tmp/t gives
        // "../../", so the expected name is "../../scenes/img/wood.png" and not the "img/wood.png"
        // set on the texture.
        for (const auto& part : std::filesystem::path(path).parent_path().relative_path()) {
            (void)part;
            relative += "../";
        }
        relative += "scenes/img/wood.png";
        EXPECT_EQ(std::string(video->GetRelativeFileName().CStr()), relative);
        // The video is the source of the connection and the texture its destination, so the
        // texture is looked up from the video.
        FbxObject* read = video->RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxFileTexture::ClassId), 0);
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->Name(), "woodTex");
        EXPECT_STREQ(static_cast<FbxFileTexture*>(read)->GetFileName(), "/scenes/img/wood.png");
        // The texture takes over the measured name as well, not the one it was given before the
        // export.
        EXPECT_EQ(std::string(static_cast<FbxFileTexture*>(read)->GetRelativeFileName()), relative);
        scene_->Dispose();
        scene_ = original;
    }
}

} // namespace

// NURBS stored with U and V swapped are written exchanged; the file reads back as the exchanged
// surface and writes again to the same records.
TEST_F(ReaderRoundTripTest, SwappedNurbsWriteExchangedAndRoundTrip)
{
    // Gives the geometry a node under the root, named after the attribute.
    auto addNode = [&](FbxNodeAttribute* attribute) {
        FbxNode* node = FbxNode::Create(scene_, attribute->Name());
        ASSERT_TRUE(scene_->RootNode()->AddChild(node));
        node->SetNodeAttribute(attribute);
    };
    // 3 x 2 grids: point (i, j) = (i, j, 10 i + j); U order 3 open, V order 2 periodic.
    auto fill = [](auto* s) {
        // Generic so that both surface classes get the same data through methods of the same
        // names. U and V differ in order, count, form, step and knots, so an exchange that misses
        // one of them shows up.
        s->SetOrder(3, 2);
        ASSERT_TRUE(s->InitControlPoints(3, 2, 2, 0));
        s->SetStep(4, 6);
        // U runs fastest: point (2, 1) lies at 1 * 3 + 2 = 5 and holds 10 * 2 + 1 = 21 in Z. The Z
        // value thus tells which grid place a point came from.
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                s->GetControlPoints()[j * 3 + i] = FbxVec4(i, j, 10 * i + j, 1);
        // U knots count from 0 and V knots from 50, so a knot's value shows which direction it
        // belonged to.
        for (int k = 0; k < s->GetUKnotCount(); ++k)
            s->GetUKnotVector()[k] = k;
        for (int k = 0; k < s->GetVKnotCount(); ++k)
            s->GetVKnotVector()[k] = 50 + k;
        s->SetSwapUV(true);
    };
    FbxNurbs* nurbs = FbxNurbs::Create(scene_, "nurbs");
    fill(nurbs);
    addNode(nurbs);
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
    fill(surface);
    addNode(surface);

    // Exports a scene as ASCII and returns the file's bytes; both writes go through it, so their
    // texts differ only by the scene.
    auto write = [&](FbxScene* scene, const std::string& name) {
        const std::string path = Path(name);
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
        EXPECT_TRUE(exporter->Initialize(path.c_str(), id, settings_));
        EXPECT_TRUE(exporter->Export(scene)) << exporter->GetStatus().Message();
        exporter->Dispose();
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The geometry records from the first surface field to the end of the knots.
    auto records = [](const std::string& text, const char* first) {
        // Cuts from the marker to the first closing brace after KnotVectorV. If the marker is not
        // found, the later searches start from npos and fail too, and the result is empty.
        const size_t from = text.find(first);
        const size_t knots = text.find("KnotVectorV", from);
        const size_t to = knots == std::string::npos ? knots : text.find('}', knots);
        return from == std::string::npos || to == std::string::npos ? std::string() : text.substr(from, to - from);
    };
    const std::string first = write(scene_, "swapped1.fbx");
    // The stored surfaces are not changed by writing.
    EXPECT_EQ(nurbs->GetUCount(), 3);
    EXPECT_TRUE(nurbs->GetSwapUV());
    // Index 1 is still point (1, 0) with Z = 10, so the exchange took place on the way to the file
    // and not in the scene.
    EXPECT_EQ(nurbs->GetControlPointAt(1)[2], 10.0);

    FbxScene* original = scene_;
    scene_ = FbxScene::Create(manager_, "read");
    ASSERT_TRUE(Load(Path("swapped1.fbx"))) << status_.Message();
    // Counts the surfaces that ran through all checks. Without it the test would pass if the file
    // held none, or if an assertion left the lambda early.
    int checked = 0;
    for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i) {
        FbxObject* o = scene_->SourceObjectAt(i);
        auto check = [&](auto* s) {
            SCOPED_TRACE(o->Name());
            EXPECT_EQ(s->GetUCount(), 2);
            EXPECT_EQ(s->GetVCount(), 3);
            EXPECT_EQ(s->GetUOrder(), 2);
            EXPECT_EQ(s->GetVOrder(), 3);
            EXPECT_EQ(s->GetUForm(), 0);
            EXPECT_EQ(s->GetVForm(), 2);
            // SetStep(4, 6) gave V the 6, which is now the step of U.
            EXPECT_EQ(s->GetUStep(), 6);
            // Source (i = 2, j = 1) is read as (i = 1, j = 2): index 2 * 2 + 1.
            EXPECT_EQ(s->GetControlPointAt(5)[2], 21.0);
            // This index tells the orders apart: exchanged it is source point (0, 1) with Z = 1,
            // while the stored order has 10 there. Index 5 is the last point either way.
            EXPECT_EQ(s->GetControlPointAt(1)[2], 1.0);
            // The new U is the old periodic V with count 2 and order 2, which makes 5 knots, 50 to
            // 54.
            ASSERT_EQ(s->GetUKnotCount(), 2 + 2 * 2 - 1);
            EXPECT_EQ(s->GetUKnotVector()[0], 50.0);
            // The new V has the old U knots, 0 to 5, and this is the last of them.
            EXPECT_EQ(s->GetVKnotVector()[5], 5.0);
            ++checked;
        };
        if (o->Is<FbxNurbs>())
            check(static_cast<FbxNurbs*>(o));
        else if (o->Is<FbxNurbsSurface>())
            check(static_cast<FbxNurbsSurface*>(o));
    }
    EXPECT_EQ(checked, 2);
    const std::string second = write(scene_, "swapped2.fbx");
    // Checked first because records returns an empty text for a missing marker, and two empty
    // texts would compare equal.
    EXPECT_FALSE(records(first, "NurbVersion").empty());
    // Only the surface records are compared, not the whole files. Equal text means that a surface
    // already exchanged is not exchanged again by the second write.
    EXPECT_EQ(records(first, "NurbVersion"), records(second, "NurbVersion"));
    EXPECT_FALSE(records(first, "NurbsSurfaceVersion").empty());
    EXPECT_EQ(records(first, "NurbsSurfaceVersion"), records(second, "NurbsSurfaceVersion"));
    scene_->Dispose();
    scene_ = original;
}
