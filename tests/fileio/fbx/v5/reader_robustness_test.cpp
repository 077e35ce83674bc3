// Malformed FBX 5 record sets: truncated files, values of the wrong type, counts far beyond the
// values present, negative and out-of-range indexes. Each read ends with a clear status or a
// sound scene, never a crash, and nothing is sized by a count the values do not back.
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v5/reader_env.h"

#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads an index array into a vector for comparison as a whole. A null array ends the loop at once
// and gives an empty list; an entry that GetAt does not fill stays 0.
std::vector<int32_t> Ints(FbxLayerDataArray* array)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; array && i < array->GetCount(); ++i) {
        int32_t v = 0;
        (void)array->GetAt(i, &v, FbxValueType::Integer);
        out.push_back(v);
    }
    return out;
}

// Gives the node's mesh, or null when the node is missing, has no attribute or has one of another
// type. The type is tested before the cast, so callers need a single null check.
FbxMesh* MeshOf(Fbx5ReaderEnv& env, const char* name)
{
    FbxNode* node = env.Node(name);
    FbxNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute && attribute->Is<FbxMesh>() ? static_cast<FbxMesh*>(attribute) : nullptr;
}

// Builds blocks inside one another around one "Default" record. Nested(2) opens two "Channel"
// blocks, writes the record and closes both. The braces match at any depth, so a failed read of
// this text is due to the depth and not to the syntax.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "Channel: \"C\" {\n";
    text += "Default: 1\n";
    for (int i = 0; i < depth; ++i)
        text += "}\n";
    return text;
}

// The return value and the status code are kept apart because they can disagree: a read may return
// true and keep the scene while the code still reports bad data, as with a polygon index past the
// points.
struct Case {
    const char* name;
    std::string body;
    bool ok;
    int32_t code; // status code after the read
    // May be null when the status is all there is to test. It is called only after an import that
    // returned true.
    std::function<void(Fbx5ReaderEnv&)> check;
};

} // namespace

TEST(Fbx5ReaderRobustness, MalformedRecordSetsEndCleanly)
{
    // Three points and one triangle. A negative index ends a polygon and stands for its value's
    // complement: -3 is point 2. In the same way, the -100 used further down is point 99, far past
    // the three points there.
    const std::string triangle = "Vertices: 0,0,0,1,0,0,0,1,0\nPolygonVertexIndex: 0,1,-3\n";
    const std::vector<Case> cases = {
        {"values of the wrong type",
         "Model: \"Model::A\" {\n\tVertices: \"x\",\"y\",\"z\"\n\tChildren: 5, 6\n\tLimits: 3\n\tHidden: 7\n"
         "\tPolygonVertexIndex: \"a\",\"b\"\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) { ASSERT_NE(env.Node("A"), nullptr); }},
        // An array ('*' count and block) is no FBX 5 value: the record fails the read.
        {"points as an array",
         "Model: \"Model::A\" {\n\tVertices: *9 {\n\t\ta: 0,0,0,1,0,0,0,1,0\n\t}\n\tPolygonVertexIndex: 0,1,-3\n}\n",
         false, FbxReturnStatus::InvalidFile, nullptr},
        {"polygon index past the points",
         "Model: \"Model::A\" {\n\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 0,1,-100\n}\n", true,
         FbxReturnStatus::UnknownError, nullptr},
        {"NURBS grid far beyond its points",
         "Model: \"Model::N\" {\n\tType: \"Nurb\"\n\tNurbOrder: 4,4\n\tDimensions: 100000,100000\n"
         "\tForm: \"Open\",\"Open\"\n\tPoints: 0,0,0,1\n}\n",
         true, FbxReturnStatus::UnknownError,
         [](Fbx5ReaderEnv& env) {
             // 100000 by 100000 is 10,000,000,000 points, more than 32 bits hold, while "Points"
             // has the four values of a single one. The NURBS still exists after the read, but
             // without points.
             auto* nurbs = static_cast<FbxNurbs*>(env.Node("N")->GetNodeAttribute());
             ASSERT_NE(nurbs, nullptr);
             EXPECT_EQ(nurbs->GetControlPointsCount(), 0);
         }},
        // An order needs as many points in its direction: reported, the NURBS kept as read.
        {"NURBS order and no grid",
         "Model: \"Model::N\" {\n\tType: \"Nurb\"\n\tNurbOrder: 100000000,100000000\n}\n", true,
         FbxReturnStatus::UnknownError,
         [](Fbx5ReaderEnv& env) {
             // The exact message is compared because other faults share this status code; the code
             // alone would not show that the order was the reason.
             EXPECT_STREQ(env.status.Message(), "Order larger than the control points it orders (invalid data)");
             auto* nurbs = static_cast<FbxNurbs*>(env.Node("N")->GetNodeAttribute());
             ASSERT_NE(nurbs, nullptr);
             EXPECT_EQ(nurbs->GetControlPointsCount(), 0);
         }},
        {"NURBS form unknown",
         "Model: \"Model::N\" {\n\tType: \"Nurb\"\n\tForm: \"Twisted\",\"Open\"\n}\n", true,
         FbxReturnStatus::InvalidParameter, nullptr},
        {"patch grid far beyond its points",
         "Model: \"Model::P\" {\n\tType: \"Patch\"\n\tDimensions: 2000000000,2\n\tPoints: 0,0,0\n}\n", true,
         FbxReturnStatus::UnknownError,
         [](Fbx5ReaderEnv& env) {
             auto* patch = static_cast<FbxPatch*>(env.Node("P")->GetNodeAttribute());
             ASSERT_NE(patch, nullptr);
             // 2000000000 by 2 also passes the 32-bit range, and the three values make one point.
             // The grid is refused and the patch stays empty.
             EXPECT_EQ(patch->GetControlPointsCount(), 0);
         }},
        {"shape indexes outside the points",
         "Model: \"Model::A\" {\n\t" + triangle + "\tShape: \"S\" {\n\t\tIndexes: -5,1000,2\n"
         "\t\tVertices: 1,1,1,2,2,2,0,0,3\n\t}\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) { ASSERT_NE(MeshOf(env, "A"), nullptr); }},
        {"layer UV count and ids beyond the values",
         "Model: \"Model::A\" {\n\t" + triangle +
             "\tGeometryLayer:  {\n\t\tLayerIndex: 0\n\t\tLayerTextureInfo:  {\n\t\t\tTextureMode: 0\n"
             "\t\t\tUVMode: 4\n\t\t\tUVCount: 2000000000\n\t\t\tUV: 0,0,1,1\n\t\t\tUVId: 1,-3,7\n\t\t}\n\t}\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) {
             FbxMesh* mesh = MeshOf(env, "A");
             ASSERT_NE(mesh, nullptr);
             // Layer 0 belongs to the mesh's older fields, so the block with "LayerIndex" 0 ends
             // up in layer 1.
             ASSERT_EQ(mesh->GetLayerCount(), 2);
             LayerElementUV* uv = mesh->GetLayer(1)->GetUVElement(LayerKind::Diffuse);
             ASSERT_NE(uv, nullptr);
             // Four values make two UVs. The size follows the values, not the "UVCount" of
             // 2000000000.
             EXPECT_EQ(uv->GetDirectArray()->GetCount(), 2);
             // -3 and 7 name no UV: stored as 0.
             EXPECT_EQ(Ints(uv->GetIndexArray()), (std::vector<int32_t>{1, 0, 0}));
         }},
        {"material indexes past the materials",
         "Model: \"Model::A\" {\n\tMaterial: \"Material::M\" {\n\t}\n\t" + triangle +
             "\tMaterialAssignation: \"ByPolygon\"\n\tMaterials: 7,-3\n\tPolygonGroup: 9,9,9\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) {
             // One material and one polygon, but two material indexes, neither of them valid. The
             // mesh has to come through this as well as through the group list checked below.
             FbxMesh* mesh = MeshOf(env, "A");
             ASSERT_NE(mesh, nullptr);
             EXPECT_EQ(mesh->GetPolygonGroup(0), 0); // three groups for one polygon: none taken
         }},
        {"vertex colours that do not fit",
         "Model: \"Model::A\" {\n\t" + triangle +
             "\tVertexColorInfo:  {\n\t\tMappingInformationType: \"ByVertice\"\n\t\tColors: 1,0,0,1,0,1,0,1\n"
             "\t\tColorIndex: 0,1,9\n\t}\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) {
             FbxMesh* mesh = MeshOf(env, "A");
             ASSERT_NE(mesh, nullptr);
             LayerElementVertexColor* colors = mesh->GetLayer(0)->GetVertexColorElement();
             ASSERT_NE(colors, nullptr);
             // Eight values make two colours for three points, and index 9 is past them. The
             // element is created, but its arrays stay empty; no partial list is kept.
             EXPECT_EQ(colors->GetDirectArray()->GetCount(), 0);
             EXPECT_EQ(colors->GetIndexArray()->GetCount(), 0);
         }},
        {"channels nested past the depth limit", "Model: \"Model::A\" {\n" + Nested(80) + "}\n", false,
         FbxReturnStatus::InvalidFile, nullptr},
        {"children that name each other",
         "Model: \"Model::A\" {\n\tChildren: \"Model::B\"\n}\nModel: \"Model::B\" {\n\tChildren: \"Model::A\"\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) {
             FbxNode* a = env.Node("A");
             FbxNode* b = env.Node("B");
             ASSERT_NE(a, nullptr);
             ASSERT_NE(b, nullptr);
             // A is read first and takes B. B then names A, its own parent, and that link is
             // dropped without an error, so A stays under the root.
             EXPECT_EQ(a->GetParent(), env.scene->RootNode());
             EXPECT_EQ(b->GetParent(), a);
         }},
        {"targets and children that name nothing",
         "Model: \"Model::A\" {\n\tLookAtModel: \"Model::Nobody\"\n\tChildren: \"Model::Ghost\", \"\", \"Model::X\"\n}\n",
         true, FbxReturnStatus::Success,
         [](Fbx5ReaderEnv& env) {
             ASSERT_NE(env.Node("A"), nullptr);
             // An unknown target leaves the look-at node unset and the status at success. The
             // three child names, one of them empty, are skipped in the same way.
             EXPECT_EQ(env.Node("A")->GetLookAtNode(), nullptr);
             EXPECT_EQ(env.Node("A")->GetChildCount(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that a status left by one case cannot pass for the result
        // of the next.
        Fbx5ReaderEnv env;
        const bool ok = env.ImportText("5000", c.body);
        EXPECT_EQ(ok, c.ok) << env.status.Message();
        // Compared even when the import returned true, because several cases expect an error code
        // together with a usable scene.
        EXPECT_EQ(env.status.Code(), c.code) << env.status.Message();
        // The checks go straight to the nodes, so they are skipped after a failed import, where
        // the scene may lack them.
        if (c.check && ok)
            c.check(env);
    }
}

TEST(Fbx5ReaderRobustness, TruncatedBinaryFilesFailWithAClearStatus)
{
    // The input is a real file from the writer, cut short afterwards, so the bytes before each cut
    // are well formed and the cut is the fault under test.
    Fbx5WriterEnv writer;
    for (const char* name : {"Box", "Lid"}) {
        FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(writer.scene), name);
        writer.scene->RootNode()->AddChild(node);
    }
    const std::string bytes = writer.Write(Fbx5FileWriter::kBinary);
    // Finds where the second node's name first appears. The assertion guards the cut below, which
    // is computed from this position.
    const size_t record = bytes.find("Lid");
    ASSERT_NE(record, std::string::npos);
    // Three kinds of cut: close to the start of the file, inside a name (record + 2 keeps "Li" of
    // "Lid"), and halfway through the bytes.
    for (const size_t cut : {size_t{30}, record + 2, bytes.size() / 2}) {
        SCOPED_TRACE(cut);
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's file.
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("fbx5_cut_" + std::to_string(::getpid()) + ".fbx"))
                                     .string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before Import opens it. Binary mode stops the platform from changing
        // line-end bytes.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        Fbx5ReaderEnv env;
        EXPECT_FALSE(env.Import(path));
        // A false return is not enough: the caller must also get an error code and a message that
        // is not empty.
        EXPECT_NE(env.status.Code(), FbxReturnStatus::Success);
        EXPECT_STRNE(env.status.Message(), "");
        // With an error code argument, remove reports a failure here instead of throwing, so
        // cleanup cannot fail the test.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
}

// Texture ids are positions in the list of the model's own texture records: an id at or past
// the list names nothing and never grows a direct array (read straight into a mesh: the
// scene's material conversion would move the textures out of the layers).
TEST(Fbx5ReaderRobustness, TextureIdsPastTheTextureListNameNothing)
{
    // Four points and two triangles, (0, 1, 2) and (1, 3, 2), so each texture list needs two
    // entries. Both lists begin with the valid id 1; the second entry is far too large in the
    // older field and negative in the layer block.
    const std::string body =
        "Model: \"Model::A\" {\n\tTexture: \"Texture::T0\" {\n\t}\n\tTexture: \"Texture::T1\" {\n\t}\n"
        "\tGeometryVersion: 100\n\tVertices: 0,0,0,1,0,0,0,1,0,1,1,0\n\tPolygonVertexIndex: 0,1,-3,1,3,-3\n"
        "\tTextureMode: \"ByPolygon\"\n\tTextureId: 1,2000000000\n"
        "\tGeometryLayer:  {\n\t\tLayerIndex: 0\n\t\tLayerTextureInfo:  {\n\t\t\tTextureMode: 6\n"
        "\t\t\tTextureId: 1,-4\n\t\t}\n\t}\n}\n";
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx5_texture_ids_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
    // The header is written by hand because the reader is driven directly here and the text does
    // not pass through ImportText. The temporary stream closes the file at the end of the
    // statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "; FBX 5.0.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 5000\n}\n"
        << body;
    Fbx5ReaderEnv env;
    FbxReturnStatus status;
    {
        // The inner block ends the reader's life before the file is removed. The status is
        // declared outside it, so it outlives the reader that was given it.
        Fbx5FileReader reader(*env.manager, nullptr, 0, status);
        reader.SetIOSettings(env.settings);
        ASSERT_TRUE(reader.FileOpen(path.c_str())) << status.Message();
        FbxFieldStream* s = reader.Stream();
        // The order matters: the main section is opened, the layout flag set, the model found and
        // its block entered, because ReadMesh reads from the block the stream stands in.
        // LeaveBlock undoes the EnterBlock.
        ASSERT_TRUE(s->OpenMainSection());
        Fbx5FileReader::SetLayoutFlag(*s);
        ASSERT_TRUE(s->FindField("Model"));
        ASSERT_TRUE(s->EnterBlock());
        FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(env.scene), "");
        EXPECT_TRUE(reader.ReadMesh(mesh));
        s->LeaveBlock();
        // The model has two texture records of its own; this list is what the ids are positions
        // in.
        EXPECT_EQ(reader.TextureList().GetCount(), 2);
        ASSERT_EQ(mesh->GetLayerCount(), 2);
        LayerElementTexture* layer0 = mesh->GetLayer(0)->GetTextureElement(LayerKind::Diffuse);
        ASSERT_NE(layer0, nullptr);
        // Completed up to the list's two textures at most; the id past the list names nothing.
        EXPECT_EQ(layer0->GetDirectArray()->GetCount(), 2);
        // Id 1 keeps its value because the direct array holds both textures in list order.
        // 2000000000 becomes -1, which means no texture for the second polygon.
        EXPECT_EQ(Ints(layer0->GetIndexArray()), (std::vector<int32_t>{1, -1}));
        LayerElementTexture* layer1 = mesh->GetLayer(1)->GetTextureElement(LayerKind::Diffuse);
        ASSERT_NE(layer1, nullptr);
        EXPECT_EQ(layer1->GetMappingMode(), LayerElement::ByPolygon);
        // Here the direct array holds just the one texture in use. Id 1 is therefore renumbered to
        // position 0, and -4 becomes -1.
        EXPECT_EQ(layer1->GetDirectArray()->GetCount(), 1);
        EXPECT_EQ(Ints(layer1->GetIndexArray()), (std::vector<int32_t>{0, -1}));
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Long chains of child names in any file order, a loop of child names, and a name reference
// per model (look-at targets, up vectors, cluster links) resolve as they would one by one: the
// chain whole, the loop cut where its second link would close it, every reference to the node
// of that name. One ancestor forest and one name map serve them all.
TEST(Fbx5ReaderRobustness, LongChainsAndManyReferencesResolve)
{
    constexpr int kCount = 300;
    auto name = [](int i) { return "n" + std::to_string(i); };
    std::vector<std::string> models;
    for (int i = 0; i < kCount; ++i) {
        // Model i looks at model 299 - i and has model (i + 7) % 300 as its up vector: n0 refers
        // to n299 and n7, n295 to n4 and n2. Many of these names are not yet known when the record
        // is read, whatever the order of the file.
        std::string m = "Model: \"Model::" + name(i) + "\" {\n\tVersion: 194\n\tLookAtModel: \"Model::" +
                        name(kCount - 1 - i) + "\"\n\tUpVectorModel: \"Model::" + name((i + 7) % kCount) + "\"\n";
        // The last model has no child, which ends the chain.
        if (i + 1 < kCount)
            m += "\tChildren: \"Model::" + name(i + 1) + "\"\n";
        models.push_back(m + "}\n");
    }
    std::string links = "Model: \"Model::m\" {\n\tVersion: 194\n\tGeometryVersion: 124\n"
                        "\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 0,1,-3\n";
    // 37 and 300 have no common factor, so i * 37 % 300 reaches each model exactly once, in mixed
    // order: 0, 37, 74, and for i = 9, 333 % 300 = 33.
    for (int i = 0; i < kCount; ++i)
        links += "\tLink: \"Model::" + name((i * 37) % kCount) + "\" {\n\t\tIndexes: 0\n\t\tWeights: 1\n\t}\n";
    links += "}\n";
    const std::string loop = "Model: \"Model::c0\" {\n\tChildren: \"Model::c1\"\n}\n"
                             "Model: \"Model::c1\" {\n\tChildren: \"Model::c0\"\n}\n";
    // 0 keeps the chain's order, 1 reverses it so that children come before their parents, and 2
    // shuffles it with a fixed seed, so repeated runs of one build see the same order.
    for (const int order : {0, 1, 2}) {
        SCOPED_TRACE(order);
        std::vector<std::string> shuffled = models;
        if (order == 1)
            std::reverse(shuffled.begin(), shuffled.end());
        else if (order == 2)
            std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
        std::string body;
        for (const std::string& m : shuffled)
            body += m;
        Fbx5ReaderEnv env;
        // The mesh and the loop follow the chain in each order. This keeps c0 ahead of c1, which
        // the last two checks depend on.
        ASSERT_TRUE(env.ImportText("5000", body + links + loop)) << env.status.Message();
        // Indexed by the number in the name, not by file order, so the same expectations serve the
        // three orders.
        std::vector<FbxNode*> chain;
        for (int i = 0; i < kCount; ++i) {
            chain.push_back(env.Node(name(i).c_str()));
            ASSERT_NE(chain.back(), nullptr) << i;
        }
        EXPECT_EQ(chain[0]->GetParent(), env.scene->RootNode());
        // n0 is the one chain node under the root; from n1 on, each parent is the model before it.
        // The assertion is fatal, so a broken chain gives one report, not hundreds.
        for (int i = 1; i < kCount; ++i)
            ASSERT_EQ(chain[size_t(i)]->GetParent(), chain[size_t(i - 1)]) << i;
        for (int i = 0; i < kCount; ++i) {
            EXPECT_EQ(chain[size_t(i)]->GetLookAtNode(), chain[size_t(kCount - 1 - i)]) << i;
            EXPECT_EQ(chain[size_t(i)]->GetUpVectorNode(), chain[size_t((i + 7) % kCount)]) << i;
        }
        FbxMesh* mesh = MeshOf(env, "m");
        ASSERT_NE(mesh, nullptr);
        // The link records share one skin, with a cluster for each.
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
        auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
        ASSERT_EQ(skin->GetClusterCount(), kCount);
        // Cluster i must come from link record i, so the order of the records is tested along with
        // the names.
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(skin->GetCluster(i)->GetLink(), chain[size_t((i * 37) % kCount)]) << i;
        // Read in name order, c0 takes c1 first; c1 taking c0 would close the loop.
        FbxNode* c0 = env.Node("c0");
        FbxNode* c1 = env.Node("c1");
        ASSERT_TRUE(c0 && c1);
        EXPECT_EQ(c0->GetParent(), env.scene->RootNode());
        EXPECT_EQ(c1->GetParent(), c0);
    }
}
