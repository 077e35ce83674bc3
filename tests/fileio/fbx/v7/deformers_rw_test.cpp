// Skins, clusters, vertex-cache deformers, caches and bind/rest poses: written records, hand-made
// files with damaged arrays, and write -> read round trips in ASCII and binary.
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "foundation/memory_byte_stream.h"
#include "io/exporter.h"
#include "object/object_filter.h"
#include "object/property_type.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "cache/cache.h"
#include "cache/vertex/mc_cache_file.h"
#include "geometry/conversion/weighted_mapping.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// 16 values row by row; the values are dyadic so that products and inverses of these
// matrices are exact and a second write gives the same digits.
FbxAffineMatrix44 Affine(std::initializer_list<double> values)
{
    // The list's length is not compared with the matrix's size, so a caller has to pass exactly 16
    // values: a longer list would be copied past the end of m, and a shorter one would leave the
    // tail as the default constructor set it. Values 12 to 14 are the translation.
    FbxAffineMatrix44 m;
    std::copy(values.begin(), values.end(), m.Data());
    return m;
}

// The counterpart for matrices that need not be affine. The pose entries and the associated
// model's bind matrix are of this type, and the same rule of exactly 16 values holds.
FbxMatrix44 Full(std::initializer_list<double> values)
{
    FbxMatrix44 m;
    std::copy(values.begin(), values.end(), m.Data());
    return m;
}

// Turns a raw run of n doubles into a vector, so that EXPECT_EQ compares by value and prints both
// lists on failure. The default of 16 covers a whole matrix. The caller has to know that data
// holds at least n values, which is why the tests assert a count before they pass a shorter
// length.
std::vector<double> Values(const double* data, int n = 16) { return std::vector<double>(data, data + n); }

// Walks the scene's source objects in order and gives the first one that is of type T and has
// exactly this name, or nullptr. The Is test comes before the cast, so an object of another type
// with the same name is passed over. Hand-made files write names such as "Deformer::cl" and the
// tests then search for "cl", the part after the prefix.
template <class T>
T* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::strcmp(o->Name(), name) == 0)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// The fixed scene: a mesh skinned to two bones, with a bind pose and a rest pose.
const FbxAffineMatrix44 kLink0 = Affine({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
// A plain move by (0, 4, 0), with no rotation or scale. The hip's link scales by 2 as well, so of
// the two it is the one that shows whether scale is undone when a transform is made relative to
// its link.
const FbxAffineMatrix44 kLink1 = Affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1});
// A quarter turn about z with a translation. In the file it is made relative to kLink0, whose
// inverse scales by 0.5 and moves by (-0.5, -1, -1.5). The translation (0.5, -1.25, 8) thus
// becomes (0.25 - 0.5, -0.625 - 1, 4 - 1.5) = (-0.25, -1.625, 2.5), which is the last row that
// WrittenRecordsFollowTypesModesAndVersions expects. Changing this matrix or kLink0 means working
// that text out again.
const FbxAffineMatrix44 kTransform0 = Affine({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, -1.25, 8, 1});
const FbxAffineMatrix44 kTransform1 = Affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, -2, 1});
const FbxAffineMatrix44 kAssociate0 = Affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25, 0.5, 0.75, 1});
const FbxAffineMatrix44 kParent0 = Affine({4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, -8, 16, 2, 1});
const FbxMatrix44 kPoseMesh = Full({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1});
// These values have no exact binary form, yet ExpectSkinnedScene compares pose matrices with
// EXPECT_EQ. The round trip holds only if the writer gives enough digits in ASCII for each double
// to read back to the same bits.
const FbxMatrix44 kPoseBone0 = Full({0.1, 0.2, 0.3, 0, 0.4, 0.5, 0.6, 0, 0.7, 0.8, 0.9, 0, 1.1, 2.2, 3.3, 1});
const FbxMatrix44 kPoseBone1 = Full({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 4, 0, 1});

// Bare pointers to the nodes created by BuildSkinnedScene. The nodes belong to the scene, so the
// struct must not be used after that scene is disposed of.
struct SkinnedScene {
    FbxNode* meshNode;
    FbxNode* bone0;
    FbxNode* bone1;
};

// Fills an empty scene with the fixed content that ExpectSkinnedScene checks value by value. The
// two functions mirror each other: a value changed here has to be changed there, and the
// written-record test also spells out several of these numbers as text.
SkinnedScene BuildSkinnedScene(FbxScene* scene)
{
    SkinnedScene out{};
    FbxMesh* mesh = FbxMesh::Create(scene, "body");
    // Four points are enough for indexes 0 to 3, the range that the skin and both clusters refer
    // to. Point i lies at (i, 2i, 0), so point 3 is (3, 6, 0).
    mesh->InitControlPoints(4);
    for (int32_t i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i, 2.0 * i, 0, 1), i);
    out.meshNode = FbxNode::Create(scene, "bodyNode");
    out.meshNode->SetNodeAttribute(mesh);
    out.bone0 = FbxNode::Create(scene, "hip");
    out.bone1 = FbxNode::Create(scene, "knee");
    scene->RootNode()->AddChild(out.meshNode);
    scene->RootNode()->AddChild(out.bone0);
    out.bone0->AddChild(out.bone1);

    FbxSkin* skin = FbxSkin::Create(scene, "skin");
    skin->SetDeformAccuracy(25.5);
    skin->SetSkinningType(FbxSkin::kSkinningBlend);
    // The indexes go in as 3 and then 0, out of order, so a writer or reader that sorted them, or
    // paired a weight with the wrong index, would fail the checks for {3, 0} and {0.25, 0.75}.
    skin->AddControlPointIndex(3, 0.25);
    skin->AddControlPointIndex(0, 0.75);
    mesh->AddDeformer(skin);

    // This cluster carries the optional parts: a mode other than normalize, user data, an
    // associated model with its matrix, and a parent matrix. The second cluster leaves them out,
    // so the pair covers both the presence and the absence of each record.
    FbxCluster* c0 = FbxCluster::Create(scene, "hipCluster");
    c0->SetLink(out.bone0);
    c0->SetLinkMode(FbxCluster::kLinkTotalOne);
    c0->SetUserData("uid", "some data");
    c0->AddControlPointIndex(0, 1.0);
    c0->AddControlPointIndex(1, 0.5);
    c0->AddControlPointIndex(2, 0.125);
    c0->SetTransformMatrix(kTransform0);
    c0->SetTransformLinkMatrix(kLink0);
    c0->SetAssociateModel(out.meshNode);
    c0->SetAssociateModelMatrix(kAssociate0);
    c0->SetTransformParentMatrix(kParent0);
    // The order of the two AddCluster calls decides the positions 0 and 1 by which
    // ExpectSkinnedScene fetches the clusters after a read.
    skin->AddCluster(c0);

    FbxCluster* c1 = FbxCluster::Create(scene, "kneeCluster");
    c1->SetLink(out.bone1);
    c1->SetLinkMode(FbxCluster::kLinkNormalize);
    // Point 1 is shared: 0.5 from the hip cluster and 0.5 from this one. Each cluster has to keep
    // its own entry for it through the round trip.
    c1->AddControlPointIndex(1, 0.5);
    c1->AddControlPointIndex(3, 1.0);
    c1->SetTransformMatrix(kTransform1);
    c1->SetTransformLinkMatrix(kLink1);
    skin->AddCluster(c1);

    // The bind pose holds the mesh node and both bones, three entries in all, while the rest pose
    // below holds just the bones. The different counts show up as "3" and "2" in the NbPoseNodes
    // records.
    FbxPose* bind = FbxPose::Create(scene, "bindPose");
    bind->SetIsBindPose(true);
    bind->Add(out.meshNode, kPoseMesh);
    bind->Add(out.bone0, kPoseBone0);
    bind->Add(out.bone1, kPoseBone1);
    FbxPose* rest = FbxPose::Create(scene, "restPose");
    rest->SetIsBindPose(false);
    // The third argument marks the matrix as local. The two bones get different flags, so one flag
    // applied to the whole pose would be noticed.
    rest->Add(out.bone0, kPoseBone0, true);
    rest->Add(out.bone1, kPoseBone1, false);
    return out;
}

// The cluster's getters recompose rotations through angles, so they are compared closely.
void ExpectNear(const double* actual, const std::vector<double>& expected, const char* what)
{
    // The length comes from expected, so actual must point to at least as many doubles. In a
    // failure message element e stands for row e / 4 and column e % 4: element 13 is row 3, column
    // 1, the y translation.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " element " << i;
}

// Compares two affine matrices through ExpectNear, within 1e-12 for each of the 16 elements. The
// label tells apart the several matrices of a cluster in a failure message.
void ExpectMatrix(const FbxAffineMatrix44& actual, const FbxAffineMatrix44& expected, const char* what)
{
    ExpectNear(actual.DataConst(), Values(expected.DataConst()), what);
}

// Everything the skinned scene holds, compared with the values it was built from.
void ExpectSkinnedScene(FbxScene* scene)
{
    // Objects are looked up by name and not by pointer, which lets the same checks run on the
    // scene that was built and on a copy read from a file, where the objects are new ones.
    FbxNode* meshNode = FindByName<FbxNode>(scene, "bodyNode");
    FbxNode* bone0 = FindByName<FbxNode>(scene, "hip");
    FbxNode* bone1 = FindByName<FbxNode>(scene, "knee");
    FbxMesh* mesh = FindByName<FbxMesh>(scene, "body");
    FbxSkin* skin = FindByName<FbxSkin>(scene, "skin");
    // The lookups are dereferenced below, so a missing object has to stop the checks here. An
    // ASSERT in a helper returns from the helper alone; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(meshNode && bone0 && bone1 && mesh && skin);

    EXPECT_EQ(skin->GetGeometry(), mesh);
    EXPECT_EQ(skin->GetDeformAccuracy(), 25.5);
    EXPECT_EQ(skin->GetSkinningType(), FbxSkin::kSkinningBlend);
    ASSERT_EQ(skin->GetControlPointIndicesCount(), 2);
    // The vector is built from a raw pointer and a fixed length of 2, which is valid because the
    // count was asserted just before. The other array checks below follow the same pattern.
    EXPECT_EQ(std::vector<int32_t>(skin->GetControlPointIndices(), skin->GetControlPointIndices() + 2),
              (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(Values(skin->GetControlPointBlendWeights(), 2), (std::vector<double>{0.25, 0.75}));

    ASSERT_EQ(skin->GetClusterCount(), 2);
    FbxCluster* c0 = skin->GetCluster(0);
    FbxCluster* c1 = skin->GetCluster(1);
    // Names are asserted before the details because the clusters were fetched by position. If the
    // order were wrong, the checks below would compare one cluster's values with the other's and
    // hide the real cause.
    ASSERT_STREQ(c0->Name(), "hipCluster");
    ASSERT_STREQ(c1->Name(), "kneeCluster");
    EXPECT_EQ(c0->GetLink(), bone0);
    EXPECT_EQ(c1->GetLink(), bone1);
    EXPECT_EQ(c0->GetLinkMode(), FbxCluster::kLinkTotalOne);
    EXPECT_EQ(c1->GetLinkMode(), FbxCluster::kLinkNormalize);
    EXPECT_STREQ(c0->GetUserDataId(), "uid");
    EXPECT_STREQ(c0->GetUserData(), "some data");
    ASSERT_EQ(c0->GetControlPointIndexCount(), 3);
    EXPECT_EQ(std::vector<int32_t>(c0->GetControlPointIndices(), c0->GetControlPointIndices() + 3),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Values(c0->GetControlPointWeights(), 3), (std::vector<double>{1.0, 0.5, 0.125}));
    ASSERT_EQ(c1->GetControlPointIndexCount(), 2);
    EXPECT_EQ(Values(c1->GetControlPointWeights(), 2), (std::vector<double>{0.5, 1.0}));

    // One matrix serves as the output argument of each getter in turn. A result has to be compared
    // before the next call, which overwrites it.
    FbxAffineMatrix44 m;
    // The file holds this matrix relative to the link, so after a read the check also proves that
    // the reader multiplied the link back in. Getting kTransform0 again takes both the writer's
    // division and the reader's product.
    ExpectMatrix(c0->GetTransformMatrix(m), kTransform0, "transform 0");
    ExpectMatrix(c0->GetTransformLinkMatrix(m), kLink0, "link 0");
    ExpectMatrix(c0->GetAssociateModelMatrix(m), kAssociate0, "associate model 0");
    EXPECT_EQ(c0->GetAssociateModel(), meshNode);
    ASSERT_TRUE(c0->IsTransformParentSet());
    ExpectMatrix(c0->GetTransformParentMatrix(m), kParent0, "parent 0");
    ExpectMatrix(c1->GetTransformMatrix(m), kTransform1, "transform 1");
    ExpectMatrix(c1->GetTransformLinkMatrix(m), kLink1, "link 1");
    // The knee cluster was given neither an associated model nor a parent matrix, and a read must
    // not invent them.
    EXPECT_EQ(c1->GetAssociateModel(), nullptr);
    EXPECT_FALSE(c1->IsTransformParentSet());

    FbxPose* bind = FindByName<FbxPose>(scene, "bindPose");
    FbxPose* rest = FindByName<FbxPose>(scene, "restPose");
    ASSERT_TRUE(bind && rest);
    // Counts the poses of the whole scene, which catches a pose created twice by a read; the
    // lookup by name would find the first of them and notice nothing.
    EXPECT_EQ(scene->PoseCount(), 2);
    EXPECT_TRUE(bind->IsBindPose());
    EXPECT_TRUE(rest->IsRestPose());
    struct Entry {
        FbxPose* pose;
        FbxNode* node;
        FbxMatrix44 matrix;
        bool local;
    };
    // One row for each of the five pose entries: three in the bind pose, none of them local, and
    // two in the rest pose, where only the hip is local.
    const Entry entries[] = {
        {bind, meshNode, kPoseMesh, false}, {bind, bone0, kPoseBone0, false}, {bind, bone1, kPoseBone1, false},
        {rest, bone0, kPoseBone0, true},    {rest, bone1, kPoseBone1, false},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.pose->Name()) + "/" + e.node->Name());
        // The position of an entry is looked up by node, so the order of entries in a pose is left
        // open. The assertion guards the two calls that use i as an index.
        const int32_t i = e.pose->Find(e.node);
        ASSERT_GE(i, 0);
        // Pose matrices are compared exactly, unlike the cluster matrices above, because a pose
        // keeps its 16 numbers and does not rebuild them from angles.
        EXPECT_EQ(Values(e.pose->GetMatrix(i).DataConst()), Values(e.matrix.DataConst()));
        EXPECT_EQ(e.pose->IsLocalMatrix(i), e.local);
    }
    EXPECT_EQ(bind->GetCount(), 3);
    EXPECT_EQ(rest->GetCount(), 2);
}

// What a second write must repeat: the records of this family and the connections (whose
// order follows the scene's object order, which a read does not keep). A reference property's
// empty "P" record is written only while the property is marked as set, which a read does not
// restore; it carries no value.
std::vector<std::string> FamilyLines(const std::string& bytes)
{
    // Two lists are kept because their order is treated differently: family records must repeat in
    // file order, while connections are sorted and appended at the end, so that only their content
    // counts.
    std::vector<std::string> lines, connections;
    for (const DumpLine& line : DumpFile(bytes)) {
        if (line.path == "Connections/C") {
            connections.push_back(line.values);
            continue;
        }
        // rfind with position 0 can match at the very start only, which makes it a test for a
        // prefix. It lets through a record and its nested fields alike, for example both
        // "Objects/Deformer" and "Objects/Deformer/Weights".
        const bool family = line.path.rfind("Objects/Deformer", 0) == 0 || line.path.rfind("Objects/Pose", 0) == 0 ||
                            line.path.rfind("Objects/Cache", 0) == 0;
        // Two kinds of line are left out: the one whose values begin with the reference property's
        // name, and a deformer's Properties70 line that has no values. Either could stand in the
        // first write and be missing from the second without any loss of data.
        const bool emptyReference = line.values.rfind("SrcModelReference ", 0) == 0 ||
                                    (line.path == "Objects/Deformer/Properties70" && line.values.empty());
        if (family && !emptyReference)
            lines.push_back(line.path + " " + line.values);
    }
    std::sort(connections.begin(), connections.end());
    lines.insert(lines.end(), connections.begin(), connections.end());
    return lines;
}

// Each test gets a scene from the base fixture and runs under a fixed clock, so no export depends
// on the time of day. ExportBytes writes a document into memory, and LoadBytes puts such bytes on
// disk and reads them into a new scene_. Most tests chain the two: export, load, compare, then
// export again and compare the records.
class DeformersRwTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        FbxSetLocalClock(FixedWriterClock);
    }
    void TearDown() override
    {
        // The clock is a process-wide setting, so it is taken away here to keep it from reaching
        // tests of other fixtures. Tear-down undoes SetUp in reverse order.
        FbxSetLocalClock(nullptr);
        ReaderTest::TearDown();
    }

    // Exports the document into a memory stream and returns the bytes. A failure is recorded with
    // EXPECT and does not end the test, so a caller may get back an empty or partial string and
    // should expect follow-on failures from whatever reads it.
    std::string ExportBytes(FbxDocument* document, const char* description, const char* version = "FBX201900")
    {
        MemoryByteStream out;
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        // A negative id means that no writer has this description. The && then skips the
        // initialization, and the export below is skipped as well.
        bool ok = id >= 0 && exporter->InitializeFromStream(&out, nullptr, id, settings_);
        if (ok) {
            // The version is set after the initialization, which chooses the writer, and before
            // Export, which uses it.
            exporter->SetExportVersion(version, 0);
            ok = exporter->Export(document);
        }
        // The status is read from the exporter, so the check has to stand before Dispose.
        EXPECT_TRUE(ok) << exporter->GetStatus().Message();
        exporter->Dispose();
        return out.data;
    }

    // The bytes as a file in the test folder, loaded into a fresh scene of the same name.
    bool LoadBytes(const std::string& bytes, const std::string& name)
    {
        const std::string path = Path(name);
        // The stream is a temporary that closes at the end of this statement. Its data is
        // therefore flushed to disk before Load opens the same path.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // scene_ is overwritten without disposing of the scene it pointed to. A test that still
        // needs the earlier scene keeps its own pointer, and after the comparison disposes of the
        // new scene and puts the old one back.
        scene_ = FbxScene::Create(manager_, "scene");
        return Load(path);
    }
};

// Takes the skinned scene through a write and a read in both formats. The values are compared by
// ExpectSkinnedScene, and for ASCII the records of a second write are compared with those of the
// first, which catches differences that the getters do not show.
TEST_F(DeformersRwTest, SkinnedMeshWithPosesRoundTrips)
{
    BuildSkinnedScene(scene_);
    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = ExportBytes(original, description);
        // The write leaves the caller's scene as it was.
        ExpectSkinnedScene(original);

        // files_ is raised for each file, so no pass of the loop reads a file left by an earlier
        // one.
        ASSERT_TRUE(LoadBytes(first, std::string("skinned") + std::to_string(++files_) + ".fbx"))
            << status_.Message();
        // Load returning true is not enough here: a read can succeed and still leave a warning in
        // the status, as the tests with damaged arrays show. An undamaged file must give neither.
        EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
        FbxScene* copy = scene_;
        ExpectSkinnedScene(copy);
        if (std::strcmp(description, kAscii) == 0) {
            EXPECT_EQ(FamilyLines(first), FamilyLines(ExportBytes(copy, description)));
        }
        // The copy goes and scene_ points to the built scene again, so the next format starts from
        // the same source and not from a scene that has already been read once.
        copy->Dispose();
        scene_ = original;
    }
}

// Looks at the written records themselves and not at a scene read back. One scene is written three
// times: in the current version, in the 2011 version, and once more after the root node has joined
// the rest pose. Each step checks which records appear and with what text.
TEST_F(DeformersRwTest, WrittenRecordsFollowTypesModesAndVersions)
{
    // The environment brings a scene of its own, so scene_ of the fixture plays no part in this
    // test.
    WriterEnv env;
    BuildSkinnedScene(env.scene);
    FbxSkin* skin = FindByName<FbxSkin>(env.scene, "skin");
    // The builder made a blend skin. As a linear one it still has its two indexes, so the checks
    // below can show that Indexes is written without a matching BlendWeights.
    skin->SetSkinningType(FbxSkin::kSkinningLinear);

    const Dump current = DumpFile(env.ExportText(kAscii));
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/SkinningType"), std::vector<std::string>{"Linear"});
    // ValuesAt gives one string for each record at the path, in file order. The skin is written
    // before its clusters, so front() is the skin's own [3,0].
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/Indexes").front(), "[3,0]");
    EXPECT_TRUE(ValuesAt(current, "Objects/Deformer/BlendWeights").empty());
    // Only the Total1 cluster has a mode; only the first cluster has the two optional matrices.
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/Mode"), std::vector<std::string>{"Total1"});
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/AssociateModel/Transform").size(), 1u);
    // The knee cluster adds nothing to either list. A size of 2 would mean that the writer gives
    // matrices that were never set.
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/TransformParent").size(), 1u);
    // The transform is stored relative to the link: inverse(L0) x T0.
    EXPECT_EQ(ValuesAt(current, "Objects/Deformer/Transform").front(),
              "[0,0.5,0,0,-0.5,0,0,0,0,0,0.5,0,-0.25,-1.625,2.5,1]");
    // A bind pose never writes "Local"; a rest pose writes it for every entry.
    EXPECT_EQ(ValuesAt(current, "Objects/Pose/Type"), (std::vector<std::string>{"BindPose", "RestPose"}));
    EXPECT_EQ(ValuesAt(current, "Objects/Pose/NbPoseNodes"), (std::vector<std::string>{"3", "2"}));
    // There are five pose entries but two values: the hip's 1 and the knee's 0, both from the rest
    // pose.
    EXPECT_EQ(ValuesAt(current, "Objects/Pose/PoseNode/Local"), (std::vector<std::string>{"1", "0"}));

    // Up to 2011 a skin has neither type nor blend arrays.
    const Dump old = DumpFile(env.ExportText(kAscii, "FBX201100"));
    EXPECT_TRUE(ValuesAt(old, "Objects/Deformer/SkinningType").empty());
    // In the current version the skin adds an Indexes record of its own, which would make three.
    EXPECT_EQ(ValuesAt(old, "Objects/Deformer/Indexes").size(), 2u); // the two clusters'
    EXPECT_EQ(ValuesAt(old, "Objects/Deformer/Link_DeformAcuracy"), std::vector<std::string>{"25.5"});

    // The scene's root node as a pose entry is written as id 0.
    FbxPose* rest = FindByName<FbxPose>(env.scene, "restPose");
    // The entry is added last to the pose that was created last, so its Node record is the last
    // one in the file and back() finds it below.
    rest->Add(env.scene->RootNode(), FbxMatrix44(), false);
    const Dump withRoot = DumpFile(env.ExportText(kBinary));
    EXPECT_EQ(ValuesAt(withRoot, "Objects/Pose/PoseNode/Node").back(), "0");
}

// Hand-made files: a cluster and a blend skin whose arrays differ in length keep every index (0
// where the weight is missing) with a warning; a pose count larger than its records, unknown ids
// and short matrices.
class DeformersHandMadeTest : public ReaderTest {
protected:
    // Writes the smallest Model record that the tests need. The id is what a pose's Node field
    // refers to, and the part of the name after the prefix becomes the node's name.
    void Model(FbxFieldStream& s, int64_t id, const char* name)
    {
        Object(s, "Model", id, name, "Null", [](FbxFieldStream& b) { b.WriteIntField("Version", 232); });
    }
};

// Writes a cluster and a blend skin with the same pair of arrays into one file, reads it, and
// checks both against one table row. The rule under test is that the indexes decide the count: a
// missing weight becomes 0, and a surplus weight is dropped.
TEST_F(DeformersHandMadeTest, ParallelArraysKeepEveryIndex)
{
    struct Case {
        const char* name;
        std::vector<int32_t> indexes;
        std::vector<double> weights; // written only when absentWeights is false
        bool absentWeights;
        int32_t count; // of the cluster and of the skin: every index stays
        bool warns;
    };
    // Two rows trace the rule. "fewer weights" has indexes 0 to 3 and three weights, so four
    // entries remain with weights 0.5, 0.25, 1 and 0, and a warning is left. "weights only" has no
    // indexes, so nothing is kept, and this counts as no disagreement: the status stays at
    // success.
    const Case cases[] = {
        {"equal", {0, 1, 2}, {0.5, 0.25, 1}, false, 3, false},
        {"fewer weights", {0, 1, 2, 3}, {0.5, 0.25, 1}, false, 4, true},
        {"more weights", {0, 1}, {0.5, 0.25, 1}, false, 2, true},
        {"no weights", {4, 5}, {}, true, 2, true},
        {"weights only", {}, {0.5}, false, 0, false},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            // A new manager for each row keeps objects and status of the previous file out of this
            // one.
            NewManager();
            // Writes the two arrays for either object; only the name of the weights field differs,
            // "Weights" for a cluster and "BlendWeights" for a skin. c is captured by reference,
            // which holds because the lambda is used within the same pass of the loop.
            auto arrays = [&c](FbxFieldStream& b, const char* weightsName) {
                // An empty index list leaves the whole record out and does not write an array of
                // length 0. For the weights the separate flag absentWeights decides, so an absent
                // record can be told from an empty one.
                if (!c.indexes.empty()) {
                    b.BeginWriteField("Indexes");
                    b.WriteIntArray(static_cast<int64_t>(c.indexes.size()), c.indexes.data());
                    b.EndWriteField();
                }
                if (!c.absentWeights) {
                    b.BeginWriteField(weightsName);
                    b.WriteDoubleArray(static_cast<int64_t>(c.weights.size()), c.weights.data());
                    b.EndWriteField();
                }
            };
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Deformer"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "Deformer", 10, "Deformer::cl", "Cluster", [&](FbxFieldStream& b) {
                        b.WriteIntField("Version", 100);
                        arrays(b, "Weights");
                    });
                    Object(o, "Deformer", 11, "Deformer::sk", "Skin", [&](FbxFieldStream& b) {
                        // The version matters: the arrays of a skin of version 100 are not read,
                        // as ClusterModesMatricesAndPosesFromTheFile shows, so this record has to
                        // say 101.
                        b.WriteIntField("Version", 101);
                        // Written in lower case, while the writer's own spelling is "Blend"; the
                        // check below expects the same type, so case must not matter to the
                        // reader.
                        b.WriteStringField("SkinningType", "blend");
                        arrays(b, "BlendWeights");
                    });
                });
            })) << status_.Message();
            FbxCluster* cluster = FindByName<FbxCluster>(scene_, "cl");
            FbxSkin* skin = FindByName<FbxSkin>(scene_, "sk");
            ASSERT_TRUE(cluster && skin);
            // Both counts are asserted before the loops, which read the arrays through raw
            // pointers and would otherwise run past their ends if the reader had kept fewer
            // entries.
            ASSERT_EQ(cluster->GetControlPointIndexCount(), c.count);
            ASSERT_EQ(skin->GetControlPointIndicesCount(), c.count);
            EXPECT_EQ(skin->GetSkinningType(), FbxSkin::kSkinningBlend);
            for (int32_t k = 0; k < c.count; ++k) {
                EXPECT_EQ(cluster->GetControlPointIndices()[k], c.indexes[k]);
                // Past the end of the weights the expected value is 0. In the row with three
                // weights, k = 3 fails the test 3 < 3 and so expects 0.0.
                EXPECT_EQ(cluster->GetControlPointWeights()[k], size_t(k) < c.weights.size() ? c.weights[k] : 0.0);
            }
            for (int32_t k = 0; k < c.count; ++k) {
                EXPECT_EQ(skin->GetControlPointIndices()[k], c.indexes[k]);
                EXPECT_EQ(skin->GetControlPointBlendWeights()[k], size_t(k) < c.weights.size() ? c.weights[k] : 0.0);
            }
            if (c.warns) {
                // The load itself has returned true, so a status other than success acts as a
                // warning here: the scene is usable, and the message says what was changed.
                EXPECT_EQ(status_.Code(), FbxReturnStatus::UnknownError);
                EXPECT_NE(std::string(status_.Message()).find("an index without a weight gets 0"), std::string::npos)
                    << status_.Message();
            } else {
                EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
            }
        }
    }
}

// A blend skin and a cluster whose file gives fewer weights than indexes keep all their indexes,
// the missing weight 0; written, read and written again, the arrays are the same, value for value.
TEST_F(DeformersRwTest, BlendSkinWithAMissingWeightKeepsEveryIndex)
{
    // Four indexes against three weights. Index 5 is the one left without a weight and has to come
    // back paired with 0.
    const int32_t indexes[] = {0, 2, 3, 5};
    const double weights[] = {0.5, 0.25, 1};
    // Runs with the first two entries of kFormats as the source; both writes further down are
    // ASCII, so that the arrays can be compared as text.
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Deformer"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Object(o, "Deformer", 11, "Deformer::sk", "Skin", [&](FbxFieldStream& b) {
                    b.WriteIntField("Version", 101);
                    b.WriteStringField("SkinningType", "Blend");
                    b.BeginWriteField("Indexes");
                    b.WriteIntArray(4, indexes);
                    b.EndWriteField();
                    b.BeginWriteField("BlendWeights");
                    b.WriteDoubleArray(3, weights);
                    b.EndWriteField();
                });
                Object(o, "Deformer", 12, "SubDeformer::cl", "Cluster", [&](FbxFieldStream& b) {
                    b.WriteIntField("Version", 100);
                    b.BeginWriteField("Indexes");
                    b.WriteIntArray(4, indexes);
                    b.EndWriteField();
                    b.BeginWriteField("Weights");
                    b.WriteDoubleArray(3, weights);
                    b.EndWriteField();
                });
            });
        })) << status_.Message();
        // Confirms that the file was recognized as damaged. Without this check the test could pass
        // on a reader that filled in the 0 and told nobody.
        EXPECT_NE(std::string(status_.Message()).find("indexes and weights differ"), std::string::npos)
            << status_.Message();
        FbxCluster* cluster = FindByName<FbxCluster>(scene_, "cl");
        ASSERT_NE(cluster, nullptr);
        ASSERT_EQ(cluster->GetControlPointIndexCount(), 4);
        EXPECT_EQ(std::vector<int32_t>(cluster->GetControlPointIndices(), cluster->GetControlPointIndices() + 4),
                  (std::vector<int32_t>{0, 2, 3, 5}));
        EXPECT_EQ(Values(cluster->GetControlPointWeights(), 4), (std::vector<double>{0.5, 0.25, 1, 0}));
        FbxSkin* skin = FindByName<FbxSkin>(scene_, "sk");
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->GetControlPointIndicesCount(), 4);
        EXPECT_EQ(std::vector<int32_t>(skin->GetControlPointIndices(), skin->GetControlPointIndices() + 4),
                  (std::vector<int32_t>{0, 2, 3, 5}));
        EXPECT_EQ(Values(skin->GetControlPointBlendWeights(), 4), (std::vector<double>{0.5, 0.25, 1, 0}));

        const std::string first = ExportBytes(scene_, kAscii);
        const Dump written = DumpFile(first);
        // One entry for the skin and one for the cluster, in the order in which the source file
        // holds them.
        EXPECT_EQ(ValuesAt(written, "Objects/Deformer/Indexes"), (std::vector<std::string>{"[0,2,3,5]", "[0,2,3,5]"}));
        EXPECT_EQ(ValuesAt(written, "Objects/Deformer/BlendWeights"), std::vector<std::string>{"[0.5,0.25,1,0]"});
        EXPECT_EQ(ValuesAt(written, "Objects/Deformer/Weights"), std::vector<std::string>{"[0.5,0.25,1,0]"});
        ASSERT_TRUE(LoadBytes(first, std::string("blend") + std::to_string(++files_) + ".fbx")) << status_.Message();
        // The first write put four weights beside four indexes, with the 0 spelled out. Reading it
        // again finds nothing to repair, so the warning of the first read must not return.
        EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
        // The second write is compared with the first and not with literals. Equal arrays mean
        // that the repair is stable and does not add or lose an entry with each round.
        const Dump again = DumpFile(ExportBytes(scene_, kAscii));
        EXPECT_EQ(ValuesAt(again, "Objects/Deformer/Indexes"), ValuesAt(written, "Objects/Deformer/Indexes"));
        EXPECT_EQ(ValuesAt(again, "Objects/Deformer/BlendWeights"), ValuesAt(written, "Objects/Deformer/BlendWeights"));
        EXPECT_EQ(ValuesAt(again, "Objects/Deformer/Weights"), ValuesAt(written, "Objects/Deformer/Weights"));
    }
}

// Older files keep clusters as "Link" records inside the geometry, their arrays either as array
// values or as plain values; the geometry gets one skin for them.
TEST_F(DeformersHandMadeTest, LinkRecordsInsideAGeometryBecomeClustersOfOneSkin)
{
    // Row-major matrices with the translation in the last row.
    auto translation = [](double x, double y, double z) {
        return std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    };
    // The first two rows differ in how the numbers are stored and expect the same result. The
    // third has the same file as the first but turns the import option off, so any difference in
    // its result comes from the option.
    struct Case {
        const char* name;
        bool arrays;
        bool option;
    } cases[] = {{"array values", true, true}, {"plain values", false, true}, {"option off", true, false}};
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            // With the option off the geometry is still loaded, and its Link records are passed
            // over.
            settings_->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Link", c.option);
            // Writes one field in either of two forms: a single array value, or one value after
            // another inside the same field. doubles below does the same, and the Link records are
            // built through these two alone, so the flag changes the form of their indexes,
            // weights and matrices together.
            auto ints = [&c](FbxFieldStream& b, const char* name, const std::vector<int32_t>& v) {
                b.BeginWriteField(name);
                if (c.arrays)
                    b.WriteIntArray(int64_t(v.size()), v.data());
                else
                    for (int32_t x : v)
                        b.WriteIntValue(x);
                b.EndWriteField();
            };
            auto doubles = [&c](FbxFieldStream& b, const char* name, const std::vector<double>& v) {
                b.BeginWriteField(name);
                if (c.arrays)
                    b.WriteDoubleArray(int64_t(v.size()), v.data());
                else
                    for (double x : v)
                        b.WriteDoubleValue(x);
                b.EndWriteField();
            };
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"Geometry"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "Geometry", 10, "Geometry::tri", "Mesh", [&](FbxFieldStream& b) {
                        // Three points, so the indexes 0, 1 and 2 used by the two links are all in
                        // range.
                        const double points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
                        b.BeginWriteField("Vertices");
                        b.WriteDoubleArray(9, points);
                        b.EndWriteField();
                        b.BeginWriteField("Link");
                        // The file has no Model of this name. The bone is known by name only,
                        // which is why the checks below read GetLinkName and not GetLink.
                        b.WriteStringValue("Model::BoneA");
                        b.BeginWriteBlock();
                        b.WriteStringField("Mode", "additive");
                        b.BeginWriteField("UserData");
                        b.WriteStringValue("id");
                        b.WriteStringValue("data");
                        b.EndWriteField();
                        ints(b, "Indexes", {0, 2});
                        doubles(b, "Weights", {0.25, 0.75});
                        doubles(b, "Transform", translation(1, 2, 3));
                        doubles(b, "TransformLink", translation(10, 0, 0));
                        // The associated model is given by name too, and its matrix sits in a
                        // block nested inside the field.
                        b.BeginWriteField("AssociateModel");
                        b.WriteStringValue("Model::Assoc");
                        b.BeginWriteBlock();
                        doubles(b, "Transform", translation(0, 5, 0));
                        b.EndWriteBlock();
                        b.EndWriteField();
                        doubles(b, "TransformParent", translation(0, 0, 7));
                        b.EndWriteBlock();
                        b.EndWriteField();
                        // A second link with nothing but indexes and weights. It shows what a
                        // cluster gets when its record names no mode, and that it joins the skin
                        // made for the first link.
                        b.BeginWriteField("Link");
                        b.WriteStringValue("Model::BoneB");
                        b.BeginWriteBlock();
                        ints(b, "Indexes", {1});
                        doubles(b, "Weights", {1});
                        b.EndWriteBlock();
                        b.EndWriteField();
                    });
                });
            })) << status_.Message();
            EXPECT_EQ(status_.Code(), 0) << status_.Message();
            FbxMesh* mesh = FindByName<FbxMesh>(scene_, "tri");
            ASSERT_NE(mesh, nullptr);
            // The mesh was found, so the geometry survives without its links. The remaining checks
            // need a skin, hence the continue.
            if (!c.option) {
                EXPECT_EQ(mesh->GetDeformerCount(), 0);
                continue;
            }
            ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
            // The lookup asked for the first deformer of the skin type, and the count of that type
            // was asserted to be 1, so the cast is valid.
            auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
            ASSERT_EQ(skin->GetClusterCount(), 2);
            FbxCluster* a = skin->GetCluster(0);
            EXPECT_STREQ(a->GetLinkName(), "Model::BoneA");
            EXPECT_EQ(a->GetLinkMode(), FbxCluster::kLinkAdditive);
            EXPECT_STREQ(a->GetUserDataId(), "id");
            EXPECT_STREQ(a->GetUserData(), "data");
            ASSERT_EQ(a->GetControlPointIndexCount(), 2);
            EXPECT_EQ(a->GetControlPointIndices()[1], 2);
            EXPECT_EQ(a->GetControlPointWeights()[1], 0.75);
            // The transform follows its link: (1, 2, 3) then (10, 0, 0).
            FbxAffineMatrix44 m;
            // Transform and associate-model matrices are relative to the link and get its (10, 0,
            // 0) added: (1, 2, 3) becomes (11, 2, 3), and (0, 5, 0) becomes (10, 5, 0). The parent
            // matrix is not combined with the link and stays (0, 0, 7). Each translation is stored
            // by value in the table, so reusing m for the next getter does no harm.
            const struct {
                FbxVec4 got;
                FbxVec4 expected;
            } matrices[] = {
                {a->GetTransformMatrix(m).GetTranslation(), FbxVec4(11, 2, 3, 1)},
                {a->GetTransformLinkMatrix(m).GetTranslation(), FbxVec4(10, 0, 0, 1)},
                {a->GetAssociateModelMatrix(m).GetTranslation(), FbxVec4(10, 5, 0, 1)},
                {a->GetTransformParentMatrix(m).GetTranslation(), FbxVec4(0, 0, 7, 1)},
            };
            // Three components are compared; the fourth, which is no part of the translation, is
            // left out.
            for (const auto& mt : matrices)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(mt.got[k], mt.expected[k]);
            EXPECT_STREQ(a->GetAssociateModelName(), "Model::Assoc");
            EXPECT_TRUE(a->IsTransformParentSet());
            FbxCluster* b = skin->GetCluster(1);
            EXPECT_STREQ(b->GetLinkName(), "Model::BoneB");
            // No Mode record means normalize, the same result that a mode with an unknown name
            // gives in the next test.
            EXPECT_EQ(b->GetLinkMode(), FbxCluster::kLinkNormalize);
            ASSERT_EQ(b->GetControlPointIndexCount(), 1);
            EXPECT_EQ(b->GetControlPointWeights()[0], 1.0);
        }
    }
}

// One file gathers incomplete or odd records of clusters, skins and poses: short matrices, an
// unknown mode, an old skin version, a pose count far too large, node ids that belong to nothing,
// and an unknown kind of pose. The read must succeed and give each of them the fallback checked
// below.
TEST_F(DeformersHandMadeTest, ClusterModesMatricesAndPosesFromTheFile)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Model", "Deformer", "Pose"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Model(o, 1, "Model::a");
                Model(o, 2, "Model::b");
                Object(o, "Deformer", 10, "Deformer::lower", "Cluster", [](FbxFieldStream& b) {
                    b.WriteStringField("Mode", "additive");
                    // Twelve values where a matrix has sixteen. They fill the first three rows,
                    // and the fourth has to come from the reader.
                    const double twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                    b.BeginWriteField("Transform");
                    b.WriteDoubleArray(12, twelve);
                    b.EndWriteField();
                });
                Object(o, "Deformer", 11, "Deformer::odd", "Cluster", [](FbxFieldStream& b) {
                    b.WriteStringField("Mode", "Sideways");
                });
                Object(o, "Deformer", 12, "Deformer::old", "Skin", [](FbxFieldStream& b) {
                    // Version 100 with a blend type and an index array, both of which a
                    // version-101 skin would take over. The version number alone makes the reader
                    // pass over them.
                    b.WriteIntField("Version", 100);
                    b.WriteStringField("SkinningType", "Blend");
                    const int32_t indexes[1] = {0};
                    b.BeginWriteField("Indexes");
                    b.WriteIntArray(1, indexes);
                    b.EndWriteField();
                });
                Object(o, "Pose", 20, "Pose::p", "RestPose", [](FbxFieldStream& b) {
                    // The largest 32-bit number, while four records follow. A reader that looped
                    // or reserved memory by this count would fail, so the records actually present
                    // have to decide.
                    b.WriteIntField("NbPoseNodes", 2147483647);
                    const double twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                    // Ids 1 and 2 are the models a and b. No object has the id 99 or -1, so those
                    // two records are to be dropped and the pose ends with two entries, a and then
                    // b.
                    for (int64_t id : {int64_t(1), int64_t(99), int64_t(-1), int64_t(2)}) {
                        b.BeginWriteField("PoseNode");
                        b.BeginWriteBlock();
                        b.WriteInt64Field("Node", id);
                        // Only the entry for a gets a matrix, and a short one; the entry for b has
                        // none.
                        if (id == 1) {
                            b.BeginWriteField("Matrix");
                            b.WriteDoubleArray(12, twelve);
                            b.EndWriteField();
                        }
                        b.WriteIntField("Local", 1);
                        b.EndWriteBlock();
                        b.EndWriteField();
                    }
                });
                Object(o, "Pose", 21, "Pose::q", "BindPose", [](FbxFieldStream& b) {
                    b.WriteIntField("NbPoseNodes", 1);
                    b.BeginWriteField("PoseNode");
                    b.BeginWriteBlock();
                    b.WriteInt64Field("Node", 2);
                    // The flag is set on purpose in a bind pose: the check below expects the entry
                    // to read as not local, so the kind of pose outweighs the field.
                    b.WriteIntField("Local", 1);
                    b.EndWriteBlock();
                    b.EndWriteField();
                });
                // An unknown kind of pose, with no body at all. The read goes on, and no pose of
                // this name may turn up in the scene.
                Object(o, "Pose", 22, "Pose::other", "SomethingElse", nullptr);
            });
        })) << status_.Message();

        FbxCluster* lower = FindByName<FbxCluster>(scene_, "lower");
        FbxCluster* odd = FindByName<FbxCluster>(scene_, "odd");
        FbxSkin* old = FindByName<FbxSkin>(scene_, "old");
        ASSERT_TRUE(lower && odd && old);
        EXPECT_EQ(lower->GetLinkMode(), FbxCluster::kLinkAdditive);
        EXPECT_EQ(odd->GetLinkMode(), FbxCluster::kLinkNormalize);
        // A short "Transform" leaves a zero last row, kept for writing back as read; no
        // "TransformLink" is the identity.
        FbxAffineMatrix44 m;
        lower->GetTransformLinkMatrix(m);
        EXPECT_TRUE(m.IsIdentity(1e-12));
        // This getter gives the twelve numbers with four zeros after them, the form that is
        // written back. GetTransformMatrix rebuilds its result from parts and is not used for this
        // check.
        EXPECT_EQ(Values(lower->GetTransformMatrixForFile().DataConst()),
                  (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}));
        // This cluster has neither of the two matrices in its record, and the product of two
        // missing ones is again the identity.
        odd->GetTransformMatrix(m);
        EXPECT_TRUE(m.IsIdentity(1e-12));
        // A version-100 skin keeps its type and reads no blend arrays.
        EXPECT_EQ(old->GetSkinningType(), FbxSkin::kSkinningDefault);
        EXPECT_EQ(old->GetControlPointIndicesCount(), 0);

        FbxPose* rest = FindByName<FbxPose>(scene_, "p");
        FbxPose* bind = FindByName<FbxPose>(scene_, "q");
        ASSERT_TRUE(rest && bind);
        EXPECT_EQ(FindByName<FbxPose>(scene_, "other"), nullptr);
        // Two of the four records are left. The order a, b checked below is that of the file, with
        // the unknown ids removed and no gaps in their place.
        ASSERT_EQ(rest->GetCount(), 2);
        EXPECT_STREQ(rest->GetNode(0)->Name(), "a");
        EXPECT_STREQ(rest->GetNode(1)->Name(), "b");
        // A short pose matrix is padded with zeros in the same way as the cluster's transform
        // above.
        EXPECT_EQ(Values(rest->GetMatrix(0).DataConst()),
                  (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}));
        EXPECT_TRUE(rest->IsLocalMatrix(0));
        ASSERT_EQ(bind->GetCount(), 1);
        EXPECT_FALSE(bind->IsLocalMatrix(0));
        // An entry without a Matrix record holds what a default-constructed matrix holds.
        EXPECT_EQ(Values(bind->GetMatrix(0).DataConst()), Values(FbxMatrix44().DataConst()));
    }
}

// A cluster's stored transform is L x F with F applied first (row-vector products).
TEST_F(DeformersHandMadeTest, ClusterTransformComposesWithTheLink)
{
    // The names follow the comment above: f is the stored transform, a move by (1, 2, 3); l is the
    // link, a quarter turn about z and a move by (10, 0, 0); a is the associated model's matrix, a
    // scale by 2 and a move by (0, 0, 1). With the link on the wrong side of the product the
    // results would differ, so these values fix the order.
    const double f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    const double l[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const double a[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1};
    ASSERT_TRUE(WriteAndLoad(kFormats[1], [&](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Deformer"});
        Section(s, "Objects", [&](FbxFieldStream& o) {
            Object(o, "Deformer", 10, "Deformer::c", "Cluster", [&](FbxFieldStream& b) {
                for (auto [name, values] : {std::pair{"Transform", f}, std::pair{"TransformLink", l}}) {
                    b.BeginWriteField(name);
                    b.WriteDoubleArray(16, values);
                    b.EndWriteField();
                }
                // Here the field has no name value before its block, unlike the one in the Link
                // record test, and its matrix must be found all the same.
                b.BeginWriteField("AssociateModel");
                b.BeginWriteBlock();
                b.BeginWriteField("Transform");
                b.WriteDoubleArray(16, a);
                b.EndWriteField();
                b.EndWriteBlock();
                b.EndWriteField();
            });
        });
    })) << status_.Message();
    FbxCluster* c = FindByName<FbxCluster>(scene_, "c");
    ASSERT_NE(c, nullptr);
    FbxAffineMatrix44 m;
    // The point (x, y, z) moves by F's translation, then L rotates it and moves by (10, 0, 0).
    ExpectNear(c->GetTransformMatrix(m).DataConst(), {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 8, 1, 3, 1}, "transform");
    // The associate-model matrix goes through the same product. Its translation (0, 0, 1) is not
    // changed by the turn about z and moves to (10, 0, 1), and the scale by 2 shows in the rotated
    // rows as 2 and -2.
    ExpectNear(c->GetAssociateModelMatrix(m).DataConst(), {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 10, 0, 1, 1},
               "associate model");
}

// A vertex-cache deformer and its cache travel with their properties and connections.
TEST_F(DeformersRwTest, VertexCacheDeformerAndCacheRoundTrip)
{
    FbxMesh* mesh = FbxMesh::Create(scene_, "cached");
    FbxNode* node = FbxNode::Create(scene_, "cachedNode");
    node->SetNodeAttribute(mesh);
    scene_->RootNode()->AddChild(node);
    FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(scene_, "vcd");
    mesh->AddDeformer(deformer);
    FbxCache* cache = FbxCache::Create(scene_, "cache");
    // The cache is attached as a source of the deformer's root property, which the file has to
    // record as a connection. After the read the same link is looked up from the deformer's side,
    // with a filter for the cache class.
    deformer->RootProperty().LinkSource(cache);
    const FbxPropertyType& text = FbxBuiltinDataType(FbxDataTypeIndex::KString);
    FbxPropertyRef::CreateOnObject(deformer, text, "ChannelName").SetString("points");
    FbxPropertyRef::CreateOnObject(deformer, FbxBuiltinDataType(FbxDataTypeIndex::Bool), "Active").SetBool(true);
    FbxPropertyRef::CreateOnObject(cache, text, "CacheFileName").SetString("caches/c.mc");
    // The folder does not exist, and nothing lies beside the FBX file either, so the reader has no
    // better path to put in. CacheBesideTheFileRepairsItsAbsoluteName covers the case where it
    // has.
    FbxPropertyRef::CreateOnObject(cache, text, "CacheAbsoluteFileName").SetString("/nowhere/caches/c.mc");

    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = ExportBytes(original, description);
        ASSERT_TRUE(LoadBytes(first, std::string("vc") + std::to_string(++files_) + ".fbx")) << status_.Message();
        FbxScene* copy = scene_;
        auto* d = FindByName<FbxVertexCacheDeformer>(copy, "vcd");
        auto* c = FindByName<FbxCache>(copy, "cache");
        auto* m = FindByName<FbxMesh>(copy, "cached");
        ASSERT_TRUE(d && c && m);
        EXPECT_EQ(d->FindProperty("ChannelName").GetString(), FbxText("points"));
        EXPECT_TRUE(d->FindProperty("Active").GetBool());
        EXPECT_EQ(c->FindProperty("CacheFileName").GetString(), FbxText("caches/c.mc"));
        // Neither file exists: the names stay as written.
        EXPECT_EQ(c->FindProperty("CacheAbsoluteFileName").GetString(), FbxText("/nowhere/caches/c.mc"));
        // Exactly one deformer, and it is the object found by name: the mesh must be tied to the
        // deformer that was read and not to a second one.
        ASSERT_EQ(m->GetDeformerCount(), 1);
        EXPECT_EQ(m->GetDeformer(0), d);
        EXPECT_EQ(d->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxCache::ClassId), 0), c);
        // The records are compared for ASCII; for binary the property and connection checks above
        // have to do.
        if (std::strcmp(description, kAscii) == 0) {
            EXPECT_EQ(FamilyLines(first), FamilyLines(ExportBytes(copy, description)));
        }
        copy->Dispose();
        scene_ = original;
    }
}

// After a read each deformer's channel type follows the interpretation its MC cache gives the
// named channel: the first word found ("position", "normal" but not "binormal", "uv",
// "tangent", "binormal") whose value differs from the type read.
TEST_F(DeformersRwTest, ChannelTypesFollowTheCacheInterpretation)
{
    // In each row written is the channel type stored in the FBX file and expected the one after
    // the read. Row "p" is stored as 3, and "worldPosition" names 0, which differs, so it becomes
    // 0. Row "b" must give 4 and not 1, although "binormals" contains "normal". Row "x" has no
    // known word and keeps its 2.
    const struct {
        const char* channel;
        const char* interpretation;
        int32_t written;
        int32_t expected;
    } kCases[] = {
        {"n", "Normal", 0, 1},
        {"b", "binormals", 0, 4},
        {"t", "tangentSpace", 0, 3},
        {"u", "UV", 0, 2},
        {"p", "worldPosition", 3, 0},
        // Position names value 0, already set; normal comes next in the test order.
        {"pn", "positionNormal", 0, 1},
        {"x", "colour", 2, 2},
    };
    // The cache file goes into the test folder, to which the FBX files are written too. The
    // trailing slash makes the path a folder that the name "interp" can be added to.
    McCacheFile mc;
    ASSERT_TRUE(mc.Create((Path("") + "/").c_str(), "interp", 0, "mcc", 250));
    // Each channel is added under the name that a deformer will use below; this name is how the
    // deformer and the interpretation find each other.
    for (const auto& c : kCases) {
        int index = 0;
        ASSERT_TRUE(mc.AddChannel(c.channel, c.interpretation, 3, index));
    }
    const double values[3] = {1, 2, 3};
    ASSERT_TRUE(mc.BeginFrame(0));
    // Channels are addressed by their position, which is the order in which the table was added
    // above. Each one gets a single set of three values, so no channel is declared and then left
    // without data.
    for (int i = 0; i < int(std::size(kCases)); ++i)
        ASSERT_TRUE(mc.WriteChannelData(i, 0, values, 1));
    // The frame is closed before the description is written. The cache object below refers to
    // interp.xml, so without this step there would be no interpretation to read.
    ASSERT_TRUE(mc.EndFrame() && mc.WriteDescription());

    FbxMesh* mesh = FbxMesh::Create(scene_, "cached");
    FbxNode* node = FbxNode::Create(scene_, "cachedNode");
    node->SetNodeAttribute(mesh);
    scene_->RootNode()->AddChild(node);
    FbxCache* cache = FbxCache::Create(scene_, "cache");
    // The type is set before the file names so that the names are taken as those of an MC cache.
    ASSERT_TRUE(cache->SetFileType(FbxCache::eMcCache));
    (void)cache->SetFileNames("interp.xml", Path("interp.xml").c_str());
    // One deformer for each row, all on the same mesh and all sharing one cache object. Naming it
    // after the channel lets FindByName fetch it again after the read.
    for (const auto& c : kCases) {
        FbxVertexCacheDeformer* deformer = FbxVertexCacheDeformer::Create(scene_, c.channel);
        deformer->ChannelName.Set(FbxText(c.channel));
        deformer->ChannelType.Set(c.written);
        deformer->SetCache(cache);
        mesh->AddDeformer(deformer);
    }
    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        ASSERT_TRUE(LoadBytes(ExportBytes(original, description), std::string("ct") + std::to_string(++files_) + ".fbx"))
            << status_.Message();
        for (const auto& c : kCases) {
            auto* d = FindByName<FbxVertexCacheDeformer>(scene_, c.channel);
            ASSERT_NE(d, nullptr) << c.channel;
            EXPECT_EQ(d->ChannelType.Get(), c.expected) << c.channel;
            ASSERT_NE(d->GetCache(), nullptr);
            // The reader has to open the cache to learn the interpretations. Since several
            // deformers share it, this also checks that it is closed after the last of them and
            // not left open by any.
            EXPECT_FALSE(d->GetCache()->IsOpen()) << "closed after the pass";
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// ---- Geometry weighted maps ----------------------------------------------------------------------

// The records of the weighted maps and the connections, as lines a second write must repeat.
std::vector<std::string> WeightedMapLines(const std::string& bytes)
{
    // Works as FamilyLines does, with the weighted maps as the family: records stay in file order,
    // and connections are sorted so that their order does not count.
    std::vector<std::string> lines, connections;
    for (const DumpLine& line : DumpFile(bytes)) {
        if (line.path == "Connections/C")
            connections.push_back(line.values);
        else if (line.path.rfind("Objects/GeometryWeightedMap", 0) == 0)
            lines.push_back(line.path + " " + line.values);
    }
    std::sort(connections.begin(), connections.end());
    lines.insert(lines.end(), connections.begin(), connections.end());
    return lines;
}

// (source element, destination element, weight) of every pair, source side first.
std::vector<std::string> Pairs(const FbxWeightedMapping* mapping)
{
    std::vector<std::string> out;
    for (int32_t side = 0; side < 2 && mapping; ++side) {
        for (int32_t e = 0; e < mapping->GetElementCount(side); ++e) {
            for (int32_t k = 0; k < mapping->GetRelationCount(side, e); ++k) {
                const WeightedRelation* r = mapping->GetRelation(side, e, k);
                // std::to_string prints six decimals, so weights that differ by less than that
                // compare as equal. The test values need no more than two.
                out.push_back(std::to_string(side) + ":" + std::to_string(e) + ">" + std::to_string(r->index) + "@" +
                              std::to_string(r->weight));
            }
        }
    }
    return out;
}

// Builds a map between two meshes beside a map without values, and checks the written text, the
// pairs read back, the connections seen from each end, and the records of a second write.
TEST_F(DeformersRwTest, GeometryWeightedMapRoundTrips)
{
    FbxMesh* from = FbxMesh::Create(scene_, "from");
    FbxMesh* to = FbxMesh::Create(scene_, "to");
    from->InitControlPoints(3);
    to->InitControlPoints(8);
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(scene_, "map");
    // The direction is from, then map, then to: the source mesh feeds the map, and the map feeds
    // the destination mesh. The four direction checks near the end depend on it.
    ASSERT_TRUE(from->ConnectToDestination(map));
    ASSERT_TRUE(map->ConnectToDestination(to));
    FbxWeightedMapping mapping;
    // 3 and 8 are the control-point counts of the two meshes and bound the indexes that Add may
    // use: sources 0 to 2, destinations 0 to 7.
    ASSERT_TRUE(mapping.Init(3, 8));
    mapping.Add(0, 1, 0.5);
    mapping.Add(2, 5, 0.25);
    mapping.Add(2, 7, 0.75);
    ASSERT_TRUE(map->SetValues(&mapping));
    // A map without values is written with counts of 0.
    FbxGeometryWeightedMap::Create(scene_, "empty");

    // Three pairs give six lines, first those of the source side and then those of the destination
    // side, each sorted by element.
    const std::vector<std::string> expectedPairs{"0:0>1@0.500000", "0:2>5@0.250000", "0:2>7@0.750000",
                                                 "1:1>0@0.500000", "1:5>2@0.250000", "1:7>2@0.750000"};
    FbxScene* original = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = ExportBytes(original, description);
        const Dump dump = DumpFile(first);
        // The first value belongs to the filled map and the second to the empty one, in the order
        // of their creation.
        EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/SourceCount"), (std::vector<std::string>{"3", "0"}));
        EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/DestinationCount"),
                  (std::vector<std::string>{"8", "0"}));
        // Source element 1 has no pairs and no record.
        EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/IndexMapping"),
                  (std::vector<std::string>{"0 1 1 0.5", "2 2 5 0.25 7 0.75"}));
        EXPECT_TRUE(ValuesAt(dump, "Objects/GeometryWeightedMap/Properties70").empty());

        ASSERT_TRUE(LoadBytes(first, std::string("wm") + std::to_string(++files_) + ".fbx")) << status_.Message();
        EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
        FbxScene* copy = scene_;
        auto* readMap = FindByName<FbxGeometryWeightedMap>(copy, "map");
        auto* readEmpty = FindByName<FbxGeometryWeightedMap>(copy, "empty");
        auto* readFrom = FindByName<FbxMesh>(copy, "from");
        auto* readTo = FindByName<FbxMesh>(copy, "to");
        ASSERT_TRUE(readMap && readEmpty && readFrom && readTo);
        ASSERT_NE(readMap->GetValues(), nullptr);
        EXPECT_EQ(readMap->GetValues()->GetElementCount(0), 3);
        EXPECT_EQ(readMap->GetValues()->GetElementCount(1), 8);
        EXPECT_EQ(Pairs(readMap->GetValues()), expectedPairs);
        // The empty map comes back with a mapping of zero elements and not with a null pointer. A
        // null pointer is what a rejected map has, as WeightedMapCountsAndPairsAreChecked shows.
        ASSERT_NE(readEmpty->GetValues(), nullptr);
        EXPECT_EQ(readEmpty->GetValues()->GetElementCount(0), 0);
        EXPECT_EQ(readMap->GetSourceGeometry(), readFrom);
        EXPECT_EQ(readMap->GetDestinationGeometry(), readTo);
        // Seen from a mesh, the map that feeds it is its source map, and the maps that it feeds
        // are its destination maps. Only the mesh "to" has the former and only "from" the latter.
        EXPECT_EQ(readTo->GetSourceGeometryWeightedMap(), readMap);
        EXPECT_EQ(readFrom->GetSourceGeometryWeightedMap(), nullptr);
        ASSERT_EQ(readFrom->GetDestinationGeometryWeightedMapCount(), 1);
        EXPECT_EQ(readFrom->GetDestinationGeometryWeightedMap(0), readMap);
        EXPECT_EQ(readTo->GetDestinationGeometryWeightedMapCount(), 0);
        EXPECT_EQ(WeightedMapLines(first), WeightedMapLines(ExportBytes(copy, description)));
        copy->Dispose();
        scene_ = original;
    }
}

// A map that claims millions of source elements and relates a few writes those few.
TEST_F(DeformersRwTest, SparseWeightedMapWritesItsRelatedElementsOnly)
{
    // The same number that the hand-made test below calls the control-point bound. Working through
    // or storing each of the 67108863 sources would cost far more than the four pairs do.
    constexpr int32_t kHuge = 67108863;
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(scene_, "map");
    FbxWeightedMapping mapping;
    ASSERT_TRUE(mapping.Init(kHuge, 4));
    // The sources are added from high to low: 67108862, 40000000, 7. The records are expected in
    // ascending order, so the writer cannot just repeat the order of the calls.
    mapping.Add(kHuge - 1, 3, 0.5);
    mapping.Add(40000000, 0, 1.0);
    mapping.Add(40000000, 2, 0.25);
    mapping.Add(7, 1, 0.75);
    ASSERT_TRUE(map->SetValues(&mapping));
    const Dump dump = DumpFile(ExportBytes(scene_, kAscii));
    EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/SourceCount"), (std::vector<std::string>{"67108863"}));
    // Three sources have relations, hence three records. The middle one reads as source 40000000,
    // 2 pairs, destination 0 with weight 1, destination 2 with weight 0.25.
    EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/IndexMapping"),
              (std::vector<std::string>{"7 1 1 0.75", "40000000 2 0 1 2 0.25", "67108862 1 3 0.5"}));
}

// Counts and pairs come from the file: every disagreement drops the map's values with status 3.
TEST_F(DeformersHandMadeTest, WeightedMapCountsAndPairsAreChecked)
{
    struct Case {
        const char* name;
        int32_t sources, destinations;
        std::vector<std::vector<double>> records; // each "IndexMapping" record's values
        bool ok;
    };
    // A record is a source index, a number of pairs, and then a destination and a weight for each
    // pair. {2, 2, 5, 0.25, 7, 0.75} is source 2 with two pairs. {0, 3, 1, 0.5} announces three
    // and holds one; {0, 1, 1} lacks the weight. With 3 sources and 8 destinations the first
    // invalid indexes are 3 and 8.
    const Case cases[] = {
        {"valid", 3, 8, {{0, 1, 1, 0.5}, {2, 2, 5, 0.25, 7, 0.75}}, true},
        {"no pairs", 0, 0, {}, true},
        {"negative count", -1, 8, {}, false},
        {"count beyond any geometry", 2147483647, 2147483647, {}, false},
        {"source index out of range", 3, 8, {{3, 1, 0, 1}}, false},
        {"negative destination", 3, 8, {{0, 1, -1, 1}}, false},
        {"destination index out of range", 3, 8, {{0, 1, 8, 1}}, false},
        {"more pairs announced than present", 3, 8, {{0, 3, 1, 0.5}}, false},
        {"fewer pairs announced than present", 3, 8, {{0, 1, 1, 0.5, 2, 0.5}}, false},
        {"pair without weight", 3, 8, {{0, 1, 1}}, false},
        {"zero pairs", 3, 8, {{0, 0}}, false},
        {"more records than sources", 1, 8, {{0, 1, 1, 0.5}, {0, 1, 2, 0.5}}, false},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
                Documents(s);
                Definitions(s, {"GeometryWeightedMap"});
                Section(s, "Objects", [&](FbxFieldStream& o) {
                    Object(o, "GeometryWeightedMap", 10, "GeometryWeightedMap::wm", "", [&](FbxFieldStream& b) {
                        b.WriteIntField("Version", 100);
                        b.WriteIntField("SourceCount", c.sources);
                        b.WriteIntField("DestinationCount", c.destinations);
                        for (const std::vector<double>& r : c.records) {
                            b.BeginWriteField("IndexMapping");
                            // Indexes and counts as integers, weights as doubles.
                            for (size_t v = 0; v < r.size(); ++v) {
                                // Positions 0 and 1 are the source index and the pair count. From
                                // position 2 on, even positions hold a destination and odd ones a
                                // weight, so in {2, 2, 5, 0.25, 7, 0.75} the positions 3 and 5 are
                                // written as doubles.
                                if (v >= 2 && v % 2 == 1)
                                    b.WriteDoubleValue(r[v]);
                                else
                                    b.WriteIntValue(static_cast<int32_t>(r[v]));
                            }
                            b.EndWriteField();
                        }
                    });
                });
            })) << status_.Message();
            auto* map = FindByName<FbxGeometryWeightedMap>(scene_, "wm");
            // The map object has to exist in the rejected cases as well: bad numbers cost it its
            // values, but neither the object nor the load is lost.
            ASSERT_NE(map, nullptr);
            if (c.ok) {
                EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
                ASSERT_NE(map->GetValues(), nullptr);
                EXPECT_EQ(map->GetValues()->GetElementCount(0), c.sources);
                EXPECT_EQ(map->GetValues()->GetElementCount(1), c.destinations);
                size_t pairs = 0;
                // Two leading numbers and then two for each pair: a record of 6 values has (6 - 2)
                // / 2 = 2 pairs. The valid row has 1 + 2 = 3, and Pairs lists both directions, so
                // 6 lines are expected.
                for (const std::vector<double>& r : c.records)
                    pairs += (r.size() - 2) / 2;
                EXPECT_EQ(Pairs(map->GetValues()).size(), 2 * pairs);
            } else {
                EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidParameter);
                EXPECT_STREQ(status_.Message(), "Invalid parameter while reading geometry weighted map");
                EXPECT_EQ(map->GetValues(), nullptr);
            }
        }
    }
}

// A small file may claim the largest counts in any format: the map loads with them and holds
// the few pairs the file has.
TEST_F(DeformersHandMadeTest, WeightedMapWithHugeCountsLoadsWhatTheFileHolds)
{
    constexpr int32_t kHuge = 67108863; // the control-point bound
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"GeometryWeightedMap"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                Object(o, "GeometryWeightedMap", 10, "GeometryWeightedMap::wm", "", [&](FbxFieldStream& b) {
                    // Both counts are at the bound and are to be accepted, whereas 2147483647 is
                    // refused in the test above.
                    b.WriteIntField("SourceCount", kHuge);
                    b.WriteIntField("DestinationCount", kHuge);
                    b.BeginWriteField("IndexMapping");
                    // The record belongs to the last valid source and has two pairs: destination 0
                    // with 0.25, and the last valid destination with 0.75. Both ends of the
                    // destination range are thus in use.
                    b.WriteIntValue(kHuge - 1);
                    b.WriteIntValue(2);
                    b.WriteIntValue(0);
                    b.WriteDoubleValue(0.25);
                    b.WriteIntValue(kHuge - 1);
                    b.WriteDoubleValue(0.75);
                    b.EndWriteField();
                });
            });
        })) << status_.Message();
        EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
        auto* map = FindByName<FbxGeometryWeightedMap>(scene_, "wm");
        ASSERT_NE(map, nullptr);
        const FbxWeightedMapping* mapping = map->GetValues();
        ASSERT_NE(mapping, nullptr);
        EXPECT_EQ(mapping->GetElementCount(0), kHuge);
        EXPECT_EQ(mapping->GetElementCount(1), kHuge);
        // Asserted before the relation at position 1 is dereferenced. The checks after it look
        // from the other side: destination 0 must point back to the last source.
        ASSERT_EQ(mapping->GetRelationCount(0, kHuge - 1), 2);
        EXPECT_EQ(mapping->GetRelation(0, kHuge - 1, 1)->index, kHuge - 1);
        EXPECT_EQ(mapping->GetRelation(0, kHuge - 1, 1)->weight, 0.75);
        ASSERT_EQ(mapping->GetRelationCount(1, 0), 1);
        EXPECT_EQ(mapping->GetRelation(1, 0, 0)->index, kHuge - 1);
        // A source that the file does not mention can still be asked about and answers with no
        // relations.
        EXPECT_EQ(mapping->GetRelationCount(0, 0), 0);
    }
}

// A cache file that moved together with the FBX file is found again beside it.
TEST_F(DeformersRwTest, CacheBesideTheFileRepairsItsAbsoluteName)
{
    FbxCache* cache = FbxCache::Create(scene_, "cache");
    const FbxPropertyType& text = FbxBuiltinDataType(FbxDataTypeIndex::KString);
    FbxPropertyRef::CreateOnObject(cache, text, "CacheFileName").SetString("caches/c.mc");
    // The absolute name leads nowhere, while the relative one is valid from the folder of the FBX
    // file. The reader has to notice the first and use the second.
    FbxPropertyRef::CreateOnObject(cache, text, "CacheAbsoluteFileName").SetString("/nowhere/caches/c.mc");
    const std::string bytes = ExportBytes(scene_, kBinary);
    // The cache is created in the test folder, where LoadBytes also puts beside.fbx, and before
    // the load, because the search happens while reading.
    std::filesystem::create_directories(dir_ / "caches");
    std::ofstream(Path("caches/c.mc")) << "x";
    ASSERT_TRUE(LoadBytes(bytes, "beside.fbx")) << status_.Message();
    FbxCache* read = FindByName<FbxCache>(scene_, "cache");
    ASSERT_NE(read, nullptr);
    // The absolute name is replaced by the path of the file that was found. The relative name was
    // right and is left as it was.
    EXPECT_EQ(read->FindProperty("CacheAbsoluteFileName").GetString(), FbxText(Path("caches/c.mc").c_str()));
    EXPECT_EQ(read->FindProperty("CacheFileName").GetString(), FbxText("caches/c.mc"));
}

// ---- Cluster matrices as stored --------------------------------------------------------------

// Clusters in the style another writer produces: a bone link scaled by 100 and turned by 90
// degrees with the associated model's bind matrix beside it, and a sheared link with a sheared
// parent matrix. Written back, every matrix holds the values it was read with.
struct StoredCluster {
    // The matrices are kept as text because they are pasted into an ASCII file and later compared
    // with the text of a dump. Each is a list of numbers separated by commas without spaces, the
    // form that ArrayRecord counts and Shortest parses.
    const char* name;
    const char* transform;
    const char* link;
    const char* associateBind; // null: no record
    const char* parent;        // null: no record
};
// Each of the two clusters has one optional matrix and lacks the other, so writing a record that
// was not read fails as surely as losing one that was.
const StoredCluster kStoredClusters[] = {
    {"turned", "0.0,0.01,0.0,0.0,0.01,0.0,0.0,0.0,0.0,0.0,-0.01,0.0,-0.0123,0.0456,0.789,1.0",
     "0.0,100.0,0.0,0.0,100.0,0.0,0.0,0.0,0.0,0.0,-100.0,0.0,0.0,0.0,0.0,1.0",
     "100.0,0.0,0.0,0.0,0.0,-1.6292067939060116e-05,100.0,0.0,0.0,-100.0,-1.6292067939060116e-05,0.0,0.0,0.0,0.0,1.0",
     nullptr},
    {"sheared", "0.3,0.1,0.0,0.0,-0.1,0.3,0.0,0.0,0.0,0.0,0.7,0.0,0.11,0.22,0.33,1.0",
     "1.0,0.5,0.0,0.0,0.0,2.0,0.0,0.0,0.0,0.25,3.0,0.0,1.5,-2.25,0.1,1.0", nullptr,
     "2.0,0.1,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0"},
};

// "name: *n {\n a: values\n }" as a line of a record block.
std::string ArrayRecord(const std::string& name, const std::string& values)
{
    // The number of values is the number of commas plus one, so "0,1,-3" gives *3. An empty string
    // would count as one value and must not be passed.
    const auto count = std::count(values.begin(), values.end(), ',') + 1;
    return "\t\t" + name + ": *" + std::to_string(count) + " {\n\t\t\ta: " + values + "\n\t\t}\n";
}

// Builds a complete ASCII file with fixed ids: 10 is the geometry, 11 its model, 12 the bone, 20
// the skin, and the clusters follow from 21 on. The connections at the end refer to these numbers,
// so they have to change together.
std::string StoredClustersFile()
{
    // In the polygon "0,1,-3" the negative number ends the polygon and stands for index 2, since
    // the last index i is stored as -(i + 1).
    std::string text = "; FBX 7.4.0 project file\n"
                       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                       "Objects:  {\n"
                       "\tGeometry: 10, \"Geometry::body\", \"Mesh\" {\n" +
                       ArrayRecord("Vertices", "0.0,0.0,1.0,1.0,0.0,1.0,0.0,1.0,2.0") +
                       ArrayRecord("PolygonVertexIndex", "0,1,-3") +
                       "\t}\n"
                       "\tModel: 11, \"Model::body\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n"
                       "\tModel: 12, \"Model::bone\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
                       "\tDeformer: 20, \"Deformer::skin\", \"Skin\" {\n\t\tVersion: 101\n"
                       "\t\tLink_DeformAcuracy: 50\n\t}\n";
    int64_t id = 21;
    for (const StoredCluster& c : kStoredClusters) {
        text += "\tDeformer: " + std::to_string(id++) + ", \"SubDeformer::" + c.name + "\", \"Cluster\" {\n" +
                "\t\tVersion: 100\n\t\tUserData: \"\", \"\"\n" + ArrayRecord("Indexes", "0,1") +
                ArrayRecord("Weights", "1.0,0.5") + ArrayRecord("Transform", c.transform) +
                ArrayRecord("TransformLink", c.link);
        // A null text leaves out the whole record. An empty record would be something else, and
        // the test expects "<absent>" for it after the write.
        if (c.associateBind)
            text += ArrayRecord("TransformAssociateModel", c.associateBind);
        if (c.parent)
            text += ArrayRecord("TransformParent", c.parent);
        text += "\t}\n";
    }
    // Each line connects a child to its parent: both models to the root, id 0, the geometry to its
    // model, and the skin to the geometry.
    text += "}\nConnections:  {\n\tC: \"OO\",11,0\n\tC: \"OO\",12,0\n\tC: \"OO\",10,11\n\tC: \"OO\",20,10\n";
    // id has moved one past the last cluster by now, 23 for two clusters, so the loop covers 21
    // and 22. Each cluster is tied to the skin, and the bone to each cluster as its link.
    for (int64_t cluster = 21; cluster < id; ++cluster)
        text += "\tC: \"OO\"," + std::to_string(cluster) + ",20\n\tC: \"OO\",12," + std::to_string(cluster) + "\n";
    return text + "}\n";
}

// The values as a dump prints them: each in its shortest form.
std::string Shortest(const char* values)
{
    // The same marker that ClusterField returns for a missing record, so that "none expected" and
    // "none written" compare as equal.
    if (!values)
        return "<absent>";
    std::string out = "[";
    for (const char* at = values; *at;) {
        const char* end = std::strchr(at, ',');
        if (!end)
            end = at + std::strlen(at);
        // from_chars takes neither leading spaces nor a plus sign, and on a failed parse value
        // would stay 0, so the texts must hold plain numbers. "1.0,0.5" comes out as "[1,0.5]".
        double value = 0.0;
        std::from_chars(at, end, value);
        if (out.size() > 1)
            out += ",";
        AppendNumber(out, value);
        // Steps over the comma, or stays on the terminating zero after the last number, which ends
        // the loop.
        at = *end ? end + 1 : end;
    }
    return out + "]";
}

// The values of a field of the object record named "SubDeformer::<cluster>".
std::string ClusterField(const Dump& dump, const std::string& cluster, const std::string& field)
{
    // inside is worked out anew at each line that opens a Deformer record, so the fields in
    // between count for the cluster named last. The name is searched with a space on either side,
    // which keeps one name from matching a longer one that begins with it. The first field found
    // is returned.
    bool inside = false;
    for (const DumpLine& line : dump) {
        if (line.path == "Objects/Deformer")
            inside = line.values.find(" SubDeformer::" + cluster + " ") != std::string::npos;
        else if (inside && line.path == "Objects/Deformer/" + field)
            return line.values;
    }
    return "<absent>";
}

// The record names of a cluster's block in the written ASCII text, in file order.
std::vector<std::string> ClusterRecordOrder(const std::string& text, const std::string& cluster)
{
    std::vector<std::string> names;
    size_t at = text.find("\"SubDeformer::" + cluster + "\"");
    if (at == std::string::npos)
        return names;
    // An object's closing brace stands after a single tab, while nested blocks close deeper, so
    // the first line of this form ends the cluster's block.
    const size_t end = text.find("\n\t}", at);
    // at moves from one line break to the next, beginning with the one that ends the line with the
    // cluster's name. start is then the first character of the line to look at.
    for (at = text.find('\n', at); at < end; at = text.find('\n', at + 1)) {
        const size_t start = at + 1;
        // Keeps lines with exactly two tabs that are not a closing brace: those are the records
        // directly inside the cluster. Array values and properties lie deeper and are skipped.
        if (text.compare(start, 2, "\t\t") != 0 || text[start + 2] == '\t' || text[start + 2] == '}')
            continue;
        names.push_back(text.substr(start + 2, text.find(':', start) - start - 2));
    }
    return names;
}

// Reads clusters whose links are scaled, turned or sheared, writes them, reads that and writes
// again. Both writes must show the original numbers, which is possible only if the stored matrices
// are kept beside the parts from which the plain getters rebuild theirs.
TEST_F(DeformersRwTest, ClusterMatricesFromAnotherWriterComeBackAsStored)
{
    ASSERT_TRUE(LoadBytes(StoredClustersFile(), "stored.fbx")) << status_.Message();
    FbxScene* read = scene_;
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string first = ExportBytes(read, description);
        ASSERT_TRUE(LoadBytes(first, std::string("again") + std::to_string(++files_) + ".fbx")) << status_.Message();
        // The second write is ASCII in both passes, because ClusterRecordOrder searches the text
        // itself. The first follows the loop, so binary is covered by its dump.
        const std::string second = ExportBytes(scene_, kAscii);
        for (const std::string* bytes : {&first, &second}) {
            const Dump dump = DumpFile(*bytes);
            for (const StoredCluster& c : kStoredClusters) {
                SCOPED_TRACE(c.name);
                // Compared as printed in shortest form, so even a difference in the last bit of
                // one value would fail the test. A tolerance would hide the rounding that a
                // division by the link and a later product bring in.
                EXPECT_EQ(ClusterField(dump, c.name, "Transform"), Shortest(c.transform));
                EXPECT_EQ(ClusterField(dump, c.name, "TransformLink"), Shortest(c.link));
                EXPECT_EQ(ClusterField(dump, c.name, "TransformAssociateModel"), Shortest(c.associateBind));
                EXPECT_EQ(ClusterField(dump, c.name, "TransformParent"), Shortest(c.parent));
            }
        }
        // The bind matrix of the associated model follows the link's, as it was read.
        EXPECT_EQ(ClusterRecordOrder(second, "turned"),
                  (std::vector<std::string>{"Version", "Properties70", "UserData", "Indexes", "Weights", "Transform",
                                            "TransformLink", "TransformAssociateModel"}));
        // This cluster has a parent matrix and no bind matrix, so its list ends with
        // TransformParent where the other ends with TransformAssociateModel.
        EXPECT_EQ(ClusterRecordOrder(second, "sheared"),
                  (std::vector<std::string>{"Version", "Properties70", "UserData", "Indexes", "Weights", "Transform",
                                            "TransformLink", "TransformParent"}));
        scene_->Dispose();
        scene_ = read;
    }
    // What the getters give is still rebuilt from the parts; the stored values are all there.
    FbxCluster* sheared = FindByName<FbxCluster>(read, "sheared");
    ASSERT_NE(sheared, nullptr);
    // The off-axis values 0.5 and 0.25 are the shear, which rotation, scale and translation alone
    // cannot express. Exact equality therefore shows that the matrix was not taken apart and put
    // together again.
    EXPECT_EQ(Values(sheared->GetTransformLinkMatrixAsStored().DataConst()),
              (std::vector<double>{1, 0.5, 0, 0, 0, 2, 0, 0, 0, 0.25, 3, 0, 1.5, -2.25, 0.1, 1}));
    EXPECT_FALSE(sheared->IsTransformAssociateModelSet());
}

// Matrices set in memory, none of them exact in binary, come back from a write and a read: the
// link, the parent and the associated model's bind matrix exactly as set, sheared or not. The
// file holds the transform and associate-model matrices relative to the link, which the reader
// multiplies back with rounding: those come back as close as the file's form can bring them.
TEST_F(DeformersRwTest, ClusterMatricesSetInMemoryComeBackAsSet)
{
    // Builds a matrix from translation, rotation in degrees and scale, in the order in which
    // SetTRS takes them.
    auto trs = [](FbxVec4 t, FbxVec4 r, FbxVec4 s) {
        FbxAffineMatrix44 m;
        m.SetTRS(t, r, s);
        return m;
    };
    struct Case {
        const char* name;
        FbxAffineMatrix44 link, transform, associate, parent;
        FbxMatrix44 bind;
    };
    // The rows go from a matrix that splits into rotation and scale, through one that scales by
    // 100 and turns axes over, to shear in the link, the associate-model, the parent and the bind
    // matrix. The middle row sets default-constructed matrices for three of its five.
    const Case cases[] = {
        {"turned and scaled", trs({0.1, 1.7, -3.3, 1}, {30, 45, 60, 0}, {1.5, 1.5, 1.5, 0}),
         trs({0.3, -0.7, 2.2, 1}, {10, 0, 5, 0}, {1, 1, 1, 0}), trs({-4.1, 0.01, 7, 1}, {0, 90, 0, 0}, {0.3, 0.3, 0.3, 0}),
         trs({1, 2, 3, 1}, {-20, 11, 3, 0}, {1, 2, 3, 0}), Full({100, 0, 0, 0, 0, 0.1, 100, 0, 0, -100, 0.1, 0, 0, 0, 0, 1})},
        {"bone in centimetres", Affine({0, 100, 0, 0, 100, 0, 0, 0, 0, 0, -100, 0, 1.25, -3.7, 0.3, 1}),
         Affine({0.3, 0.1, 0, 0, -0.1, 0.3, 0, 0, 0, 0, 0.7, 0, 0.11, 0.22, 0.33, 1}), FbxAffineMatrix44(),
         FbxAffineMatrix44(), FbxMatrix44()},
        {"sheared link", Affine({1, 0.3, 0, 0, 0.2, 1.1, 0, 0, 0.1, 0, 0.9, 0, 5.5, -0.25, 1e-3, 1}),
         trs({0.7, 0.7, 0.7, 1}, {33, 44, 55, 0}, {0.9, 1.1, 1.3, 0}),
         Affine({0.5, 0.1, 0.2, 0, 0, 0.7, 0.3, 0, 0.1, 0.1, 0.6, 0, 0.1, 0.2, 0.3, 1}),
         Affine({1, 0.1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         Full({1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3, 0.6, 0.9, 1})},
    };
    FbxScene* original = scene_;
    FbxNode* bone = FbxNode::Create(original, "bone");
    FbxNode* model = FbxNode::Create(original, "model");
    original->RootNode()->AddChild(bone);
    original->RootNode()->AddChild(model);
    // All clusters share one bone and one model and differ in name and matrices. None of them is
    // added to a skin; they are found through the scene.
    for (const Case& c : cases) {
        FbxCluster* cluster = FbxCluster::Create(original, c.name);
        cluster->SetLink(bone);
        cluster->SetAssociateModel(model);
        cluster->SetTransformLinkMatrix(c.link);
        cluster->SetTransformMatrix(c.transform);
        cluster->SetAssociateModelMatrix(c.associate);
        cluster->SetTransformParentMatrix(c.parent);
        cluster->SetTransformAssociateModelMatrix(c.bind);
    }
    // Allows 1e-14 for each element, a hundredth of the tolerance in ExpectNear, because it is
    // used on matrices as stored and has to cover no more than the division by the link and the
    // product with it.
    auto expectClose = [](const FbxMatrix44& actual, const FbxAffineMatrix44& expected, const char* what) {
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(actual.DataConst()[k], expected.DataConst()[k], 1e-14) << what << " element " << k;
    };
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        ASSERT_TRUE(LoadBytes(ExportBytes(original, description), std::string("set") + std::to_string(++files_) + ".fbx"))
            << status_.Message();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const FbxCluster* cluster = FindByName<FbxCluster>(scene_, c.name);
            ASSERT_NE(cluster, nullptr);
            EXPECT_EQ(Values(cluster->GetTransformLinkMatrixAsStored().DataConst()), Values(c.link.DataConst()));
            EXPECT_EQ(Values(cluster->GetTransformParentMatrixAsStored().DataConst()), Values(c.parent.DataConst()));
            // Whether the matrix was set is a state of its own. In the middle row a
            // default-constructed matrix was set, and it must still come back as set and not be
            // taken for a missing one.
            ASSERT_TRUE(cluster->IsTransformAssociateModelSet());
            EXPECT_EQ(Values(cluster->GetTransformAssociateModelMatrix().DataConst()), Values(c.bind.DataConst()));
            // Only these two go through the link on their way to the file and back, so only they
            // get a tolerance; the three above are compared bit for bit.
            expectClose(cluster->GetTransformMatrixAsStored(), c.transform, "transform");
            expectClose(cluster->GetAssociateModelMatrixAsStored(), c.associate, "associate model");
        }
        scene_->Dispose();
        scene_ = original;
    }
}

// Calls the rule behind ChannelTypesFollowTheCacheInterpretation directly, with no scene or file.
// The result is the new type, or -1 when the text gives no reason to change the current one.
TEST(VertexCacheChannelType, InterpretationTextsNameTheType)
{
    struct Case {
        const char* text;
        int32_t current;
        int32_t expected;
    };
    // "position" with current type 1 gives 0, but with 0 already set gives -1, as nothing would
    // change. "positionuv" with 0 passes over the position, whose value is set, and goes on to uv,
    // 2. "binormal" with 4 gives -1 and does not fall back to normal. Upper and lower case count
    // the same, and a null text gives -1.
    const Case cases[] = {
        {"Position", 1, 0},       {"position", 0, -1},    {"NORMALS", 0, 1},      {"binormal", 0, 4},
        {"binormal", 4, -1},      {"uvSet", 0, 2},        {"tangentSpace", 0, 3}, {"weights", 0, -1},
        {"positionuv", 0, 2},     {nullptr, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fbx7FileReader::VertexCacheChannelTypeFor(c.text, c.current), c.expected)
            << (c.text ? c.text : "null") << " " << c.current;
}

} // namespace
