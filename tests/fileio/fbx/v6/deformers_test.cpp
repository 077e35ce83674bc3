// FBX 6 skins, clusters, vertex-cache deformers, weighted maps, constraints, characters,
// control-set plugs, poses and the older "Link" clusters: a rigged scene written, read back with
// the values it had and written again to the same records, in ASCII, binary and with the
// template version; "Link" records of a hand-written geometry; and hostile records.

#include "reader_snippet.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "geometry/conversion/weighted_mapping.h"
#include "io/importer.h"
#include "object/property_ref.h"
#include "scene/deformation/character.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint_aim.h"
#include "scene/deformation/constraint_parent.h"
#include "scene/deformation/constraint_position.h"
#include "scene/deformation/control_set_plug.h"
#include "scene/deformation/pose.h"
#include "scene/deformation/skin.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/node/null.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These descriptions pick the encoding, while the version string passed beside them to ExportText
// picks the flavour of FBX 6; the tests below combine the two freely.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";

// A matrix from its 16 values, row by row.
FbxAffineMatrix44 Affine(std::initializer_list<double> values)
{
    // The copy runs to the end of the list and writes straight through Data(), so a list must hold
    // 16 values and no more. Translations sit in the last row, at positions 12 to 14.
    FbxAffineMatrix44 m;
    std::copy(values.begin(), values.end(), m.Data());
    return m;
}

// Returning a vector of the 16 doubles lets EXPECT_EQ compare two matrices element by element,
// without tolerance, and print both on a failure.
std::vector<double> Values(const FbxAffineMatrix44& m) { return {m.DataConst(), m.DataConst() + 16}; }
std::vector<double> Values(const FbxMatrix44& m) { return {m.DataConst(), m.DataConst() + 16}; }

// Scale 2 with a translation, and a translation: their products and the inverse of the first
// are exact in binary, so a value that went through the file's relative form comes back to
// the bit.
const FbxAffineMatrix44 kLink = Affine({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 4, 8, -2, 1});
// In the file this becomes inverse(kLink) x kTransform: scale 1/2 and translation (0.5 - 4) / 2 =
// -1.75, (0.25 - 8) / 2 = -3.875, (3 + 2) / 2 = 2.5. A change to kLink or to this matrix must be
// carried into the numbers of RecordsHoldTheirFieldsInOrder.
const FbxAffineMatrix44 kTransform = Affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0.25, 3, 1});
// Relative to kLink the scale is 4 / 2 = 2 and the translation (1 - 4) / 2 = -1.5, (2 - 8) / 2 =
// -3, (3 + 2) / 2 = 2.5, which stays exact in binary as well.
const FbxAffineMatrix44 kAssociate = Affine({4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});
// Serves twice in the rig: as the transform-parent matrix of the first cluster and as the matrix
// of "Knee" in the rest pose.
const FbxAffineMatrix44 kParent = Affine({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1});

// The null attribute is needed for the comparison of two writes: a node without attribute reads
// back from FBX 6 with a null, and the second write would then hold records the first one lacks.
FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    node->SetNodeAttribute(FbxNull::Create(static_cast<FbxObject*>(scene), ""));
    parent->AddChild(node);
    return node;
}

// A mesh "Body" skinned to "ns::Hip" (a name space) and "Knee", with a vertex-cache deformer, a
// bind and a rest pose, three constraints, a character and a control-set plug.
void BuildRig(FbxScene* scene)
{
    // BuildRig is the one source of the values that the round-trip test and the record test
    // expect, so a value changed here has to be changed in both. The order of the Add calls
    // matters too, since those tests ask for clusters, poses and sources by index.
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* root = scene->RootNode();
    FbxNode* body = FbxNode::Create(in, "Body");
    root->AddChild(body);
    FbxMesh* mesh = FbxMesh::Create(in, "BodyMesh");
    // The four points (i, 2i, 0) bound the indices used further down: the clusters influence
    // points 0 to 3 and the weighted map is sized 4 by 4.
    mesh->InitControlPoints(4);
    for (int32_t i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i, i * 2, 0, 1), i);
    mesh->BeginPolygon(-1, -1, -1, false);
    for (int32_t i = 0; i < 4; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    body->SetNodeAttribute(mesh);
    // The "::" inside the name looks like the separator after "Model". A reader or writer that cut
    // the name at the wrong "::" would lose the link, the pose entries and the character link of
    // this node.
    FbxNode* hip = AddNode(scene, root, "ns::Hip");
    FbxNode* knee = AddNode(scene, hip, "Knee");
    FbxNode* srcA = AddNode(scene, root, "SrcA");
    FbxNode* srcB = AddNode(scene, root, "SrcB");

    FbxSkin* skin = FbxSkin::Create(in, "BodySkin");
    // A value with a fraction, so a writer or reader that went through an integer would show up as
    // 25 or 26.
    skin->SetDeformAccuracy(25.5);
    mesh->AddDeformer(skin);
    // One row for each cluster. A row differs from the others in link mode and influences, while
    // the matrices are the same for the three and are set in the loop.
    struct ClusterCase {
        const char* name;
        FbxNode* link;
        int32_t mode;
        std::vector<std::pair<int32_t, double>> influences;
    };
    // The rows cover the three link modes. The last one also has no influences, which shows that
    // empty index and weight records are still written. The weight 1.0 / 3.0 has no finite decimal
    // form, so it survives the ASCII file only if enough digits are written.
    const ClusterCase clusters[] = {
        {"HipCluster", hip, FbxCluster::kLinkAdditive, {{0, 0.5}, {1, 1.0}}},
        {"KneeCluster", knee, FbxCluster::kLinkTotalOne, {{2, 0.125}, {3, 1.0 / 3.0}}},
        {"EmptyCluster", knee, FbxCluster::kLinkNormalize, {}},
    };
    for (const ClusterCase& c : clusters) {
        FbxCluster* cluster = FbxCluster::Create(in, c.name);
        cluster->SetLink(c.link);
        cluster->SetLinkMode(c.mode);
        for (const auto& [index, weight] : c.influences)
            cluster->AddControlPointIndex(index, weight);
        cluster->SetTransformLinkMatrix(kLink);
        cluster->SetTransformMatrix(kTransform);
        // The order of these calls is the order GetCluster(k) must give back after the read.
        skin->AddCluster(cluster);
    }
    // User data, associate model and parent matrix go to the first cluster only. The other two
    // then show that the optional records stay out of the file, and that IsTransformParentSet()
    // stays false after the read, when nothing was set.
    FbxCluster* first = skin->GetCluster(0);
    first->SetUserData("id7", "some text");
    first->SetAssociateModel(body);
    first->SetAssociateModelMatrix(kAssociate);
    first->SetTransformParentMatrix(kParent);

    FbxVertexCacheDeformer* cache = FbxVertexCacheDeformer::Create(in, "BodyCache");
    cache->ChannelName.Set(FbxText("points"));
    mesh->AddDeformer(cache);

    FbxPose* bind = FbxPose::Create(in, "Bind");
    // A bind pose holds global matrices, so both entries pass false for the local flag; the rest
    // pose below mixes the two kinds.
    bind->SetIsBindPose(true);
    bind->Add(hip, FbxMatrix44(kLink), false, true);
    bind->Add(knee, FbxMatrix44(kTransform), false, true);
    scene->AddPose(bind);
    FbxPose* rest = FbxPose::Create(in, "Rest");
    rest->SetIsBindPose(false);
    // "Hip" is local and "Knee" is not, so the written "Local" records must be 1 and then 0, and a
    // flag that slipped to the neighbouring entry is noticed.
    rest->Add(hip, FbxMatrix44(kAssociate), true, true);
    rest->Add(knee, FbxMatrix44(kParent), false, true);
    scene->AddPose(rest);

    FbxConstraintParent* parent = FbxConstraintParent::Create(in, "Follow");
    parent->SetConstrainedObject(body);
    // The weights 60 and 40 differ so that the two sources are not interchangeable. Their order
    // decides which of them GetConstraintSource(0) returns after the read.
    parent->AddConstraintSource(srcA, 60.0);
    parent->AddConstraintSource(srcB, 40.0);
    // Offsets are kept for each source and addressed by the source object, hence the sources are
    // added first. "SrcB" gets a translation offset only.
    parent->SetRotationOffset(srcA, FbxVec4(10, 20, 30));
    parent->SetTranslationOffset(srcA, FbxVec4(-1, 0.5, 2));
    parent->SetTranslationOffset(srcB, FbxVec4(7, 8, 9));
    FbxConstraintPosition* position = FbxConstraintPosition::Create(in, "Place");
    position->SetConstrainedObject(knee);
    position->AddConstraintSource(srcA, 100.0);
    position->AffectY.Set(false);
    position->Translation.Set(FbxDouble3{{1, 2, 3}});
    FbxConstraintAim* aim = FbxConstraintAim::Create(in, "Look");
    aim->SetConstrainedObject(hip);
    aim->AddConstraintSource(srcB, 100.0);
    aim->AimVector.Set(FbxDouble3{{0, 0, 1}});
    aim->WorldUpType.Set(2);

    // AddCharacter returns an index, which CharacterAt turns into the character.
    FbxCharacter* character = scene->CharacterAt(scene->AddCharacter("Hero"));
    // The four roll properties travel inverted in these files; 50 is its own inverse.
    for (const char* roll : FbxCharacter::RollPropertyNames)
        character->FindProperty(roll).SetDouble(50.0);
    // "LockPick" is set while "LockXForm" is left alone. The read test checks both, so a lock
    // value stored under the wrong name is found.
    character->FindProperty("LockPick").SetBool(true);
    // Gives a record that holds a node, a name, or both, with the other fields at their defaults.
    // A record with a null node and a name stands for a template link, which names a bone without
    // pointing to one.
    auto link = [](FbxNode* node, const char* name) {
        CharacterLinkRecord record;
        record.node = node;
        record.name = name;
        return record;
    };
    // This record fills almost each kind of field a character link can carry, with values that
    // differ by axis, so that swapped components or swapped records do not pass unnoticed.
    CharacterLinkRecord hips = link(hip, "");
    hips.tOffset = FbxVec4(1, 2, 3, 1);
    hips.sOffset = FbxVec4(1, 2, 0.5, 1);
    // The rotations, axis length, order and limits below belong to the rotation space, which this
    // flag marks as present. In the file they lie in a "ROTATIONSPACE" block of the link.
    hips.hasRotationSpace = true;
    hips.preRotation = FbxVec4(5, 6, 7, 1);
    hips.postRotation = FbxVec4(-5, 0, 1, 1);
    hips.axisLength = 12.5;
    hips.rotationOrder = 3;
    // The minimum is active on X and Z, the maximum on Y only. The two patterns are opposites, so
    // a mix-up of minimum and maximum flags changes each of them.
    hips.rotationLimits.SetMinActive(true, false, true);
    hips.rotationLimits.SetMaxActive(false, true, false);
    hips.rotationLimits.SetMin(FbxVec4(-10, -20, -30));
    hips.rotationLimits.SetMax(FbxVec4(10, 20, 30));
    // Links are addressed by numeric id. For the other links with well-known names, the id is
    // looked up through GetLinkIdByName instead of being written as a number.
    character->SetLink(0, hips);                          // "Hips", BASE
    character->SetLink(1, link(knee, ""));             // "LeftUpLeg", BASE
    CharacterLinkRecord spine = link(nullptr, "TemplateSpine");
    // A turn about Y in one offset and about Z in the other tells the link's own rotation offset
    // from the parent's, should the two records be exchanged.
    spine.rOffset = FbxVec4(0, 90, 0, 1);
    spine.parentROffset = FbxVec4(0, 0, -45, 1);
    int32_t spine1 = -1;
    // A fatal googletest assertion returns from the function it stands in, which is why BuildRig
    // returns void. It ends BuildRig only, not the test that called it.
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Spine1", &spine1));
    character->SetLink(spine1, spine);                    // SPINE (a template link)
    character->SetLink(67, link(srcA, ""));           // "REFERENCE"
    character->SetLink(68, link(nullptr, "LFloor"));  // "LEFT_FLOOR"
    int32_t neck1 = -1;
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Neck1", &neck1));
    character->SetLink(neck1, link(srcB, ""));     // NECK

    scene->AddControlSetPlug("Plug");

    // A weighted map between the mesh and itself.
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(in, "Map");
    FbxWeightedMapping mapping;
    // The mapping has to be sized before relations are added: 4 source elements and 4 destination
    // elements, one for each control point of the mesh.
    ASSERT_TRUE(mapping.Init(4, 4));
    // Each call gives source, destination and weight. Source 0 has two relations and source 2 has
    // one, which the file holds as "0 2 1 0.25 3 0.75" and "2 1 2 1": source, number of relations,
    // then pairs of destination and weight. Sources 1 and 3 have none and get no record.
    mapping.Add(0, 1, 0.25);
    mapping.Add(0, 3, 0.75);
    mapping.Add(2, 2, 1.0);
    map->SetValues(&mapping);
}

// The first differing line of two texts, for a failure message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    std::istringstream x(a), y(b);
    std::string lx, ly;
    int32_t line = 1;
    while (std::getline(x, lx) && std::getline(y, ly) && lx == ly)
        ++line;
    return "line " + std::to_string(line) + ":\n  first:  " + lx + "\n  second: " + ly;
}

// The records as text. Object-reference properties carry no value in a file (their meaning is
// the connection): whether a template block lists them depends on how the reference was set,
// not on the records of this family, so they are left out.
std::string DumpText(const std::string& bytes)
{
    std::string out;
    for (const DumpLine& line : DumpFile(bytes)) {
        // The kind of a property stands between blanks in the dumped values, so the blanks in the
        // search texts keep a name such as "SourceObject" from matching. Both the path and the
        // kind must fit before a line is dropped.
        const bool reference = line.path.ends_with("Properties70/Property") &&
                               (line.values.find(" object ") != std::string::npos ||
                                line.values.find(" ReferenceProperty ") != std::string::npos);
        if (!reference)
            out += line.path + ": " + line.values + "\n";
    }
    return out;
}

// Takes the bytes through a real file because the importer is opened by path. The result tells
// whether both opening and reading succeeded, and the message is handed back in either case for
// the caller's failure text.
bool ImportBytes(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    // The process id in the name keeps test programs that run side by side from overwriting each
    // other's file. Within one process the name is the same for each call, so calls must not
    // overlap.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx6_deform_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
    {
        // The stream lives in its own block so that it is flushed and closed before the importer
        // opens the path. Without the block, the importer could find an incomplete file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // If Initialize fails, the && keeps Import from running. The status text is copied out before
    // Dispose, because it belongs to the importer.
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    *message = importer->GetStatus().Message();
    importer->Dispose();
    // With an error code, remove reports a failure instead of throwing, so a file that cannot be
    // deleted does not change the result of the import.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

// Searches the objects connected directly to the scene and returns the first that has both the
// type and the exact name, or null. The name includes a name space, so the hip is found as
// "ns::Hip" and not as "Hip". Callers test the result before using it.
template <class T>
T* Find(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::strcmp(o->Name(), name) == 0)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Drops the fourth component: the offsets are built with 1 there, while the checks concern the
// three numbers of the record. FbxVec4(1, 2, 3, 1) becomes {1, 2, 3}.
std::vector<double> Xyz(const FbxVec4& v) { return {v[0], v[1], v[2]}; }
std::vector<double> Xyz(const FbxDouble3& v) { return {v[0], v[1], v[2]}; }

} // namespace

// For each pair of encoding and version the rig is written, its first manager is destroyed, and
// the bytes are read into a new one. The checks then ask the objects for the values BuildRig set,
// and a second write is compared with the first. The object checks find a value lost in the first
// write, which two equally wrong writes would hide.
TEST(Fbx6DeformersTest, RiggedSceneReadsBackAndWritesTheSameRecords)
{
    struct Case {
        const char* description;
        const char* version;
    };
    // Both encodings with both versions. The template version stores properties in another form,
    // so it takes other paths through writer and reader than FBX201000.
    const Case cases[] = {
        {kAscii6, "FBX201000"}, {kBinary6, "FBX201000"}, {kAscii6, "FBX200900v7"}, {kBinary6, "FBX200900v7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " " + c.version);
        // Declared outside the block below because the bytes must outlive the manager that wrote
        // them; they are the only thing carried over to the second one.
        std::string first;
        {
            // Only the first manager alive knows every class by its FBX type: one at a time.
            WriterEnv env;
            BuildRig(env.scene);
            first = env.ExportText(c.description, c.version);
        }
        WriterEnv again;
        std::string message;
        ASSERT_TRUE(ImportBytes(again, first, again.scene, &message)) << message;
        FbxScene* read = again.scene;

        // Skin and clusters, in connection order, with their link nodes.
        FbxMesh* mesh = Find<FbxMesh>(read, "BodyMesh");
        ASSERT_NE(mesh, nullptr);
        // The mesh carries a skin and a vertex cache. GetDeformer counts within the type it is
        // given, so index 0 is right for both of them.
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
        auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
        EXPECT_EQ(skin->GetDeformAccuracy(), 25.5);
        ASSERT_EQ(skin->GetClusterCount(), 3);
        // The expected cluster in the order BuildRig added it. Two clusters share the link "Knee",
        // so the link alone does not identify a cluster; mode and influences do.
        struct Expected {
            const char* link;
            int32_t mode;
            std::vector<int32_t> indices;
            std::vector<double> weights;
        };
        const Expected expected[] = {
            {"ns::Hip", FbxCluster::kLinkAdditive, {0, 1}, {0.5, 1.0}},
            {"Knee", FbxCluster::kLinkTotalOne, {2, 3}, {0.125, 1.0 / 3.0}},
            {"Knee", FbxCluster::kLinkNormalize, {}, {}},
        };
        for (int32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            FbxCluster* cluster = skin->GetCluster(k);
            ASSERT_NE(cluster->GetLink(), nullptr);
            EXPECT_STREQ(cluster->GetLink()->Name(), expected[k].link);
            EXPECT_EQ(cluster->GetLinkMode(), expected[k].mode);
            // The count applies to both arrays. For the third cluster it is 0, and the ranges
            // built from it give the empty vectors expected there.
            const int32_t n = cluster->GetControlPointIndexCount();
            EXPECT_EQ(std::vector<int32_t>(cluster->GetControlPointIndices(), cluster->GetControlPointIndices() + n),
                      expected[k].indices);
            EXPECT_EQ(std::vector<double>(cluster->GetControlPointWeights(), cluster->GetControlPointWeights() + n),
                      expected[k].weights);
            // One matrix serves as the output argument of the getters below. Values() copies its
            // numbers at once, so the next getter may overwrite it.
            FbxAffineMatrix44 m;
            // The file held the matrix relative to the link, and the read multiplies it with the
            // link again: 2 x -1.75 + 4 = 0.5 for the X translation. The equality is exact only
            // because kLink and kTransform were chosen for it.
            EXPECT_EQ(Values(cluster->GetTransformMatrix(m)), Values(kTransform));
            EXPECT_EQ(Values(cluster->GetTransformLinkMatrix(m)), Values(kLink));
            EXPECT_EQ(cluster->IsTransformParentSet(), k == 0);
        }
        FbxCluster* hipCluster = skin->GetCluster(0);
        EXPECT_STREQ(hipCluster->GetUserDataId(), "id7");
        EXPECT_STREQ(hipCluster->GetUserData(), "some text");
        // The associate model travels as a name inside the cluster record, so a non-null pointer
        // shows that the name was resolved to the node "Body".
        ASSERT_NE(hipCluster->GetAssociateModel(), nullptr);
        EXPECT_STREQ(hipCluster->GetAssociateModel()->Name(), "Body");
        FbxAffineMatrix44 m;
        // Goes the same way through the link as the transform: 2 x -1.5 + 4 = 1, 2 x -3 + 8 = 2
        // and 2 x 2.5 - 2 = 3.
        EXPECT_EQ(Values(hipCluster->GetAssociateModelMatrix(m)), Values(kAssociate));
        EXPECT_EQ(Values(hipCluster->GetTransformParentMatrix(m)), Values(kParent));
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeVertexCache), 1);
        auto* cache = static_cast<FbxVertexCacheDeformer*>(mesh->GetDeformer(0, FbxDeformer::kTypeVertexCache, nullptr));
        EXPECT_STREQ(cache->ChannelName.Get().CStr(), "points");

        // Poses: entries by node (the name-spaced one included), matrices, local flags.
        ASSERT_EQ(read->PoseCount(), 2);
        // The poses come back in the order they were added, bind first; the checks below rely on
        // it.
        FbxPose* bind = read->PoseAt(0);
        FbxPose* rest = read->PoseAt(1);
        EXPECT_TRUE(bind->IsBindPose());
        EXPECT_FALSE(rest->IsBindPose());
        ASSERT_EQ(bind->GetCount(), 2);
        ASSERT_EQ(rest->GetCount(), 2);
        ASSERT_NE(bind->GetNode(0), nullptr);
        EXPECT_STREQ(bind->GetNode(0)->Name(), "ns::Hip");
        EXPECT_EQ(Values(bind->GetMatrix(0)), Values(kLink));
        EXPECT_EQ(Values(bind->GetMatrix(1)), Values(kTransform));
        EXPECT_STREQ(rest->GetNode(1)->Name(), "Knee");
        EXPECT_TRUE(rest->IsLocalMatrix(0));
        EXPECT_FALSE(rest->IsLocalMatrix(1));
        EXPECT_EQ(Values(rest->GetMatrix(0)), Values(kAssociate));

        // Constraints.
        auto* parent = Find<FbxConstraintParent>(read, "Follow");
        ASSERT_NE(parent, nullptr);
        ASSERT_EQ(parent->GetConstraintSourceCount(), 2);
        // The source returned here is the key for the two offset lookups that follow. If the order
        // of the sources changed, the offsets of the other source would be compared.
        FbxObject* srcA = parent->GetConstraintSource(0);
        EXPECT_STREQ(srcA->Name(), "SrcA");
        EXPECT_EQ(Xyz(parent->GetRotationOffset(srcA)), (std::vector<double>{10, 20, 30}));
        EXPECT_EQ(Xyz(parent->GetTranslationOffset(srcA)), (std::vector<double>{-1, 0.5, 2}));
        EXPECT_EQ(Xyz(parent->GetTranslationOffset(parent->GetConstraintSource(1))), (std::vector<double>{7, 8, 9}));
        auto* position = Find<FbxConstraintPosition>(read, "Place");
        ASSERT_NE(position, nullptr);
        EXPECT_FALSE(position->AffectY.Get());
        EXPECT_EQ(Xyz(position->Translation.Get()), (std::vector<double>{1, 2, 3}));
        ASSERT_NE(position->GetConstrainedObject(), nullptr);
        EXPECT_STREQ(position->GetConstrainedObject()->Name(), "Knee");
        auto* aim = Find<FbxConstraintAim>(read, "Look");
        ASSERT_NE(aim, nullptr);
        EXPECT_EQ(Xyz(aim->AimVector.Get()), (std::vector<double>{0, 0, 1}));
        EXPECT_EQ(aim->WorldUpType.Get(), 2);

        // The character: links of several groups, single links, offsets, rotation space.
        ASSERT_EQ(read->CharacterCount(), 1);
        FbxCharacter* character = read->CharacterAt(0);
        // One lock was set and the other was not. Checking both finds a read that turns on each
        // lock it meets.
        EXPECT_TRUE(character->FindProperty("LockPick").GetBool());
        EXPECT_FALSE(character->FindProperty("LockXForm").GetBool());
        const CharacterLinkRecord* hips = character->GetLinkRecord(0);
        ASSERT_NE(hips->node, nullptr);
        EXPECT_STREQ(hips->node->Name(), "ns::Hip");
        EXPECT_EQ(Xyz(hips->tOffset), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(Xyz(hips->sOffset), (std::vector<double>{1, 2, 0.5}));
        EXPECT_TRUE(hips->hasRotationSpace);
        EXPECT_EQ(Xyz(hips->preRotation), (std::vector<double>{5, 6, 7}));
        EXPECT_EQ(Xyz(hips->postRotation), (std::vector<double>{-5, 0, 1}));
        EXPECT_EQ(hips->axisLength, 12.5);
        EXPECT_EQ(hips->rotationOrder, 3);
        // The expected flags follow from (true, false, true) for the minimum and (false, true,
        // false) for the maximum: X and Y of the first, Y of the second.
        EXPECT_TRUE(hips->rotationLimits.GetMinXActive());
        EXPECT_FALSE(hips->rotationLimits.GetMinYActive());
        EXPECT_TRUE(hips->rotationLimits.GetMaxYActive());
        EXPECT_EQ(std::vector<double>(hips->rotationLimits.minimum, hips->rotationLimits.minimum + 3),
                  (std::vector<double>{-10, -20, -30}));
        EXPECT_EQ(std::vector<double>(hips->rotationLimits.maximum, hips->rotationLimits.maximum + 3),
                  (std::vector<double>{10, 20, 30}));
        ASSERT_NE(character->GetLinkRecord(1)->node, nullptr);
        EXPECT_STREQ(character->GetLinkRecord(1)->node->Name(), "Knee");
        int32_t spine1 = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Spine1", &spine1));
        const CharacterLinkRecord* spine = character->GetLinkRecord(spine1);
        // A template link must keep its name and gain no node, since no node of that name exists
        // in the scene.
        EXPECT_EQ(spine->node, nullptr);
        EXPECT_STREQ(spine->name.CStr(), "TemplateSpine");
        EXPECT_EQ(Xyz(spine->rOffset), (std::vector<double>{0, 90, 0}));
        EXPECT_EQ(Xyz(spine->parentROffset), (std::vector<double>{0, 0, -45}));
        // The spine link carried rotation offsets but no rotation space. The offsets alone must
        // not switch the flag on.
        EXPECT_FALSE(spine->hasRotationSpace);
        ASSERT_NE(character->GetLinkRecord(67)->node, nullptr);
        EXPECT_STREQ(character->GetLinkRecord(67)->node->Name(), "SrcA");
        EXPECT_STREQ(character->GetLinkRecord(68)->name.CStr(), "LFloor");
        int32_t neck1 = -1;
        ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Neck1", &neck1));
        ASSERT_NE(character->GetLinkRecord(neck1)->node, nullptr);
        EXPECT_STREQ(character->GetLinkRecord(neck1)->node->Name(), "SrcB");
        // BuildRig sets nothing at id 2, so the link must still be unset after the read, although
        // its group is in the file.
        EXPECT_FALSE(character->GetLink(2, nullptr));
        EXPECT_EQ(read->ControlSetPlugCount(), 1);

        // The weighted map's relations.
        auto* map = Find<FbxGeometryWeightedMap>(read, "Map");
        ASSERT_NE(map, nullptr);
        const FbxWeightedMapping* mapping = map->GetValues();
        ASSERT_NE(mapping, nullptr);
        // Argument 0 asks for the source side and 1 for the destination side. The sizes include
        // elements without relations, hence 4 and 4 with only three relations.
        EXPECT_EQ(mapping->GetElementCount(0), 4);
        EXPECT_EQ(mapping->GetElementCount(1), 4);
        // The arguments are side, element and, for GetRelation, the position within the element.
        // The second relation of source 0 is the one to destination 3 with weight 0.75.
        ASSERT_EQ(mapping->GetRelationCount(0, 0), 2);
        EXPECT_EQ(mapping->GetRelation(0, 0, 1)->index, 3);
        EXPECT_EQ(mapping->GetRelation(0, 0, 1)->weight, 0.75);
        EXPECT_EQ(mapping->GetRelationCount(0, 2), 1);

        // Written again: the same records.
        const std::string second = again.ExportText(c.description, c.version);
        // The comparison is on dumped records and not on raw bytes, so it applies to ASCII and
        // binary files alike. EXPECT_TRUE with FirstDifference reports a single line where
        // EXPECT_EQ would print two whole files.
        const std::string a = DumpText(first), b = DumpText(second);
        EXPECT_TRUE(a == b) << FirstDifference(a, b);
    }
}

// Cluster records in the style another writer produces (a link scaled by 100 and turned by 90
// degrees; a sheared link with a sheared parent matrix): written back in ASCII and binary and
// read again, every matrix holds the values it was read with.
TEST(Fbx6DeformersTest, ClusterMatricesComeBackAsStored)
{
    // The first three texts are put into the input file as they stand, and the expected ones are
    // what the dump shows: the same numbers, with blanks for commas and without trailing zeros. A
    // null parent leaves the record out, and the expected text is then "<absent>".
    struct Cluster {
        const char* name;
        const char* transform;
        const char* link;
        const char* parent; // null: no record
        const char* expectedTransform;
        const char* expectedLink;
        const char* expectedParent;
    };
    // Numbers such as 0.01 and 0.3 have no exact binary form. A matrix multiplied with its link
    // after the read and with the inverse before the write could come back with other last digits,
    // and this test, unlike the rig with its exact matrices, would show it.
    const Cluster clusters[] = {
        {"turned", "0.0,0.01,0.0,0.0,0.01,0.0,0.0,0.0,0.0,0.0,-0.01,0.0,-0.0123,0.0456,0.789,1.0",
         "0.0,100.0,0.0,0.0,100.0,0.0,0.0,0.0,0.0,0.0,-100.0,0.0,0.0,0.0,0.0,1.0", nullptr,
         "0 0.01 0 0 0.01 0 0 0 0 0 -0.01 0 -0.0123 0.0456 0.789 1", "0 100 0 0 100 0 0 0 0 0 -100 0 0 0 0 1",
         "<absent>"},
        {"sheared", "0.3,0.1,0.0,0.0,-0.1,0.3,0.0,0.0,0.0,0.0,0.7,0.0,0.11,0.22,0.33,1.0",
         "1.0,0.5,0.0,0.0,0.0,2.0,0.0,0.0,0.0,0.25,3.0,0.0,1.5,-2.25,0.1,1.0",
         "2.0,0.1,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0",
         "0.3 0.1 0 0 -0.1 0.3 0 0 0 0 0.7 0 0.11 0.22 0.33 1", "1 0.5 0 0 0 2 0 0 0 0.25 3 0 1.5 -2.25 0.1 1",
         "2 0.1 0 0 0 1 0 0 0 0 1 0 0 0 0 1"},
    };
    // The smallest file that can hold the clusters: a mesh of three points, a bone and a skin. In
    // "0,1,-3" the negative number closes the polygon and stands for point 2, as -(2 + 1). The
    // "Objects" section is left open because the loop adds the cluster records to it.
    std::string text = "; FBX 6.1.0 project file\n"
                       "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                       "Objects:  {\n"
                       "\tModel: \"Model::body\", \"Mesh\" {\n\t\tVersion: 232\n"
                       "\t\tVertices: 0.0,0.0,1.0,1.0,0.0,1.0,0.0,1.0,2.0\n\t\tPolygonVertexIndex: 0,1,-3\n\t}\n"
                       "\tModel: \"Model::bone\", \"Limb\" {\n\t\tVersion: 232\n\t}\n"
                       "\tDeformer: \"Deformer::skin\", \"Skin\" {\n\t\tVersion: 100\n\t\tLink_DeformAcuracy: 50\n\t}\n";
    // Kept apart from the objects because the section follows them in the file while both texts
    // grow in the same loop. A connection names the child first and the parent second.
    std::string connections = "Connections:  {\n\tConnect: \"OO\", \"Model::body\", \"Model::Scene\"\n"
                              "\tConnect: \"OO\", \"Model::bone\", \"Model::Scene\"\n"
                              "\tConnect: \"OO\", \"Deformer::skin\", \"Model::body\"\n";
    for (const Cluster& c : clusters) {
        text += std::string("\tDeformer: \"SubDeformer::") + c.name + "\", \"Cluster\" {\n\t\tVersion: 100\n" +
                "\t\tUserData: \"\", \"\"\n\t\tIndexes: 0,1\n\t\tWeights: 1.0,0.5\n\t\tTransform: " + c.transform +
                "\n\t\tTransformLink: " + c.link + "\n";
        if (c.parent)
            text += std::string("\t\tTransformParent: ") + c.parent + "\n";
        text += "\t}\n";
        // Each cluster needs two connections: it is a child of the skin, and the bone is a child
        // of the cluster, which makes the bone its link.
        connections += std::string("\tConnect: \"OO\", \"SubDeformer::") + c.name + "\", \"Deformer::skin\"\n" +
                       "\tConnect: \"OO\", \"Model::bone\", \"SubDeformer::" + c.name + "\"\n";
    }
    // The first brace closes "Objects" and the second "Connections".
    text += "}\n" + connections + "}\n";

    // The field of the cluster record named "SubDeformer::<name>".
    auto field = [](const Dump& dump, const std::string& name, const std::string& record) {
        // The dump is a flat list in file order, so the flag remembers whether the last
        // "Objects/Deformer" line belonged to the wanted cluster. The blank after the name keeps
        // "turned" from matching a longer name that starts the same way. A record not found before
        // the end gives "<absent>".
        bool inside = false;
        for (const DumpLine& line : dump) {
            if (line.path == "Objects/Deformer")
                inside = line.values.rfind("SubDeformer::" + name + " ", 0) == 0;
            else if (inside && line.path == "Objects/Deformer/" + record)
                return line.values;
        }
        return std::string("<absent>");
    };
    // Only the first write changes its encoding. The second is ASCII in both rounds and shows what
    // the objects held after the first file was read.
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        std::string first;
        std::string message;
        {
            // The block destroys this manager before the next is made; only the bytes in "first"
            // leave it.
            WriterEnv env;
            ASSERT_TRUE(ImportBytes(env, text, env.scene, &message)) << message;
            first = env.ExportText(description, "FBX201000");
        }
        WriterEnv again;
        ASSERT_TRUE(ImportBytes(again, first, again.scene, &message)) << message;
        const std::string second = again.ExportText(kAscii6, "FBX201000");
        // Both writes are held to the same expected texts. The first shows that reading the
        // hand-written file and writing it kept the numbers, the second that another pass did.
        const std::string* written[] = {&first, &second};
        for (const std::string* bytes : written) {
            const Dump dump = DumpFile(*bytes);
            for (const Cluster& c : clusters) {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(field(dump, c.name, "Transform"), c.expectedTransform);
                EXPECT_EQ(field(dump, c.name, "TransformLink"), c.expectedLink);
                EXPECT_EQ(field(dump, c.name, "TransformParent"), c.expectedParent);
            }
        }
    }
}

// What the records hold, seen in the written ASCII file: the orders and forms the readers of
// other programs rely on.
TEST(Fbx6DeformersTest, RecordsHoldTheirFieldsInOrder)
{
    // Looks at the records directly, because a round trip alone would also succeed if writer and
    // reader shared a wrong layout. The lists compared below hold the values of the records at one
    // path in file order, so they check the order too.
    WriterEnv env;
    BuildRig(env.scene);
    const Dump dump = DumpFile(env.ExportText(kAscii6, "FBX201000"));
    EXPECT_EQ(FirstAt(dump, "Objects/Deformer/Link_DeformAcuracy"), "25.5");
    // Every cluster writes "Indexes" and "Weights", also when empty; normalize writes no "Mode".
    EXPECT_EQ(ValuesAt(dump, "Objects/Deformer/Indexes"), (std::vector<std::string>{"0 1", "2 3", ""}));
    // Three clusters give two "Mode" records, for the first two. A reader takes the missing one as
    // normalize.
    EXPECT_EQ(ValuesAt(dump, "Objects/Deformer/Mode"), (std::vector<std::string>{"Additive", "Total1"}));
    // inverse(link) x transform: scale 1/2 and (0.5 - 4) / 2 ... per component.
    EXPECT_EQ(FirstAt(dump, "Objects/Deformer/Transform"), "0.5 0 0 0 0 0.5 0 0 0 0 0.5 0 -1.75 -3.875 2.5 1");
    // inverse(link) x associate matrix: scale 4 / 2 = 2, translation (1 - 4) / 2, (2 - 8) / 2 and
    // (3 + 2) / 2.
    EXPECT_EQ(FirstAt(dump, "Objects/Deformer/AssociateModel/Transform"), "2 0 0 0 0 2 0 0 0 0 2 0 -1.5 -3 2.5 1");
    // One record for three clusters: it is written only where an associate model was set, and the
    // same holds for the parent matrix on the next line.
    EXPECT_EQ(ValuesAt(dump, "Objects/Deformer/AssociateModel").size(), 1u);
    EXPECT_EQ(ValuesAt(dump, "Objects/Deformer/TransformParent").size(), 1u);
    // Pose nodes by their whole names; "Local" only in the rest pose.
    EXPECT_EQ(ValuesAt(dump, "Objects/Pose/PoseNode/Node"),
              (std::vector<std::string>{"Model::ns::Hip", "Model::Knee", "Model::ns::Hip", "Model::Knee"}));
    EXPECT_EQ(ValuesAt(dump, "Objects/Pose/PoseNode/Local"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(ValuesAt(dump, "Objects/Pose/NbPoseNodes"), (std::vector<std::string>{"2", "2"}));
    // The parent constraint's first source: rotation, translation, three zeros.
    EXPECT_EQ(FirstAt(dump, "Objects/Constraint/Offset"), "10 20 30 -1 0.5 2 0 0 0");
    // The rig has three constraints and a character, which share the path "Objects/Constraint",
    // yet a single "Version" is found. The read of parent offsets depends on this 101.
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/Version"), (std::vector<std::string>{"101"}));
    // Five single links and eleven groups, empty ones too; links by name in table order.
    for (const char* single : {"REFERENCE", "LEFT_FLOOR", "RIGHT_FLOOR", "LEFT_HANDFLOOR", "RIGHT_HANDFLOOR"})
        EXPECT_EQ(ValuesAt(dump, std::string("Objects/Constraint/") + single).size(), 1u) << single;
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/BASE/LINK"), (std::vector<std::string>{"Hips", "LeftUpLeg"}));
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/SPINE/LINK"), (std::vector<std::string>{"Spine1"}));
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/NECK/LINK"), (std::vector<std::string>{"Neck1"}));
    // No link was set in this group; it is still written, once.
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/PROPS").size(), 1u);
    EXPECT_EQ(FirstAt(dump, "Objects/Constraint/LOCK_PICK"), "1");
    // The limits lie three levels below the constraint: group, link, rotation space. The values
    // are the minimum that BuildRig gave the hips.
    EXPECT_EQ(FirstAt(dump, "Objects/Constraint/BASE/LINK/ROTATIONSPACE/MIN"), "-10 -20 -30");
    EXPECT_EQ(FirstAt(dump, "Objects/Constraint/LEFT_FLOOR/NAME"), "LFloor");
    EXPECT_EQ(FirstAt(dump, "Objects/ControlSetPlug/Type"), "ControlSetPlug");
    EXPECT_EQ(ValuesAt(dump, "Objects/GeometryWeightedMap/IndexMapping"),
              (std::vector<std::string>{"0 2 1 0.25 3 0.75", "2 1 2 1"}));
}

// A link of the newest version is not known to FBX 6; a link whose node is in another scene
// and that has no name is not set.
TEST(Fbx6DeformersTest, LinksFBX6CannotHoldAreLeftOut)
{
    WriterEnv env;
    FbxCharacter* character = env.scene->CharacterAt(env.scene->AddCharacter("C"));
    FbxScene* other = FbxScene::Create(env.manager, "Other");
    // The node belongs to a second scene of the same manager, so it is a valid object but not part
    // of what is exported.
    FbxNode* stranger = FbxNode::Create(static_cast<FbxObject*>(other), "Stranger");
    int32_t leaf = -1;
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("LeafLeftArmRoll3", &leaf));
    CharacterLinkRecord named;
    // A name is enough to have a link written, as "LFloor" shows in the rig. This link therefore
    // stays out because of its id and not because it is empty.
    named.name = "Leaf";
    character->SetLink(leaf, named);
    CharacterLinkRecord away;
    // There is no name to fall back on here, and the node is not in the written scene, so nothing
    // remains that the file could hold.
    away.node = stranger;
    character->SetLink(0, away, false);
    const Dump dump = DumpFile(env.ExportText(kAscii6, "FBX201000"));
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/ROLL/LINK").size(), 0u);
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/BASE/LINK").size(), 0u);
    // The group itself is present, so the zero links found above are links left out and not a
    // block that is missing as a whole.
    EXPECT_EQ(ValuesAt(dump, "Objects/Constraint/BASE").size(), 1u);
}

// ---- Hand-written records ------------------------------------------------------------------------

namespace {

// Drives single reader methods on short pieces of text. No "Model" records are read in most of
// these tests, so nodes that a record refers to have to be made known to the reader by hand.
class Fbx6DeformerReadTest : public Fbx6SnippetTest {
protected:
    FbxNode* Node(const char* qualified)
    {
        // Only the leading class prefix is removed: "Model::ns::Hip" makes a node called
        // "ns::Hip". The reader is given the whole qualified text, since that is the form in which
        // records name the node.
        FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene_), FbxObject::StripNamePrefixCStr(qualified));
        reader_->RegisterObjectName(qualified, node);
        return node;
    }
};

// The first record has each field the tests look at; the second has influences only, to show the
// defaults for mode and matrices. The text ends without a line break, so whoever puts it inside a
// larger block must add one.
const char kLinks[] = "\t\tLink: \"Model::Hip\" {\n"
                      "\t\t\tMode: \"total1\"\n"
                      "\t\t\tIndexes: 0,2\n"
                      "\t\t\tWeights: 0.5,0.25\n"
                      "\t\t\tTransform: 1,0,0,0,0,1,0,0,0,0,1,0,1,1,1,1\n"
                      "\t\t\tTransformLink: 2,0,0,0,0,2,0,0,0,0,2,0,3,0,0,1\n"
                      "\t\t\tAssociateModel: \"Model::Body\" {\n"
                      "\t\t\t\tTransform: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,4,1\n"
                      "\t\t\t}\n"
                      "\t\t}\n"
                      "\t\tLink: \"Model::Knee\" {\n"
                      "\t\t\tIndexes: 1\n"
                      "\t\t\tWeights: 1\n"
                      "\t\t}";

} // namespace

// Runs once on a mesh without a skin, where the reader has to make one, and once on a mesh that
// has a skin, where it must use that one. In both rounds the mesh ends with exactly one skin.
TEST_F(Fbx6DeformerReadTest, LinkRecordsBecomeClustersOfOneSkin)
{
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        ASSERT_NE(OpenRecord("Geometry", kLinks), nullptr);
        FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene_), "M");
        FbxSkin* before = nullptr;
        if (existing) {
            before = FbxSkin::Create(static_cast<FbxObject*>(scene_), "Before");
            ASSERT_GE(mesh->AddDeformer(before), 0);
        }
        EXPECT_TRUE(reader_->ReadLinks(mesh));
        ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
        auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
        if (existing) {
            EXPECT_EQ(skin, before);
        }
        ASSERT_EQ(skin->GetClusterCount(), 2);
        FbxCluster* hip = skin->GetCluster(0);
        // No node called "Model::Hip" is registered in this test, so the clusters are checked by
        // the names they keep. That these names lead to nodes is the subject of
        // LinkRecordsGetTheNodesTheyName.
        EXPECT_STREQ(hip->GetLinkName(), "Model::Hip");
        EXPECT_STREQ(hip->GetAssociateModelName(), "Model::Body");
        // The record says "total1" in lower case, while the writer uses "Total1"; the mode is
        // recognised in either spelling.
        EXPECT_EQ(hip->GetLinkMode(), FbxCluster::kLinkTotalOne);
        ASSERT_EQ(hip->GetControlPointIndexCount(), 2);
        EXPECT_EQ(hip->GetControlPointIndices()[1], 2);
        EXPECT_EQ(hip->GetControlPointWeights()[1], 0.25);
        // link x transform, link x associate (row vectors: translations scale, then add).
        FbxAffineMatrix44 m;
        // The translation (1, 1, 1) is scaled by 2 and moved by (3, 0, 0), which gives (5, 2, 2).
        EXPECT_EQ(Values(hip->GetTransformMatrix(m)), (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 2, 2, 1}));
        // Here (0, 0, 4) becomes (0, 0, 8) and then (3, 0, 8).
        EXPECT_EQ(Values(hip->GetAssociateModelMatrix(m)),
                  (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 0, 8, 1}));
        FbxCluster* knee = skin->GetCluster(1);
        EXPECT_STREQ(knee->GetLinkName(), "Model::Knee");
        // The second record has neither "Mode" nor matrices, so the mode falls back to normalize
        // and the link matrix to the identity.
        EXPECT_EQ(knee->GetLinkMode(), FbxCluster::kLinkNormalize);
        EXPECT_EQ(Values(knee->GetTransformLinkMatrix(m)), Values(FbxAffineMatrix44()));
    }
}

// "Link" records without value, without block, with values of the wrong kinds: each still
// makes a cluster, from what it holds.
TEST_F(Fbx6DeformerReadTest, HostileLinkRecordsMakeClustersOfWhatTheyHold)
{
    ASSERT_NE(OpenRecord("Geometry", "\t\tLink: 7\n"
                                     "\t\tLink: \n"
                                     "\t\tLink: \"Model::X\" {\n\t\t\tIndexes: \"a\",3\n\t\t\tWeights: \"w\"\n"
                                     "\t\t\tTransformLink: 1\n\t\t\tAssociateModel: 5\n\t\t\tUserData: 1\n\t\t}"),
              nullptr);
    FbxMesh* mesh = FbxMesh::Create(static_cast<FbxObject*>(scene_), "M");
    EXPECT_TRUE(reader_->ReadLinks(mesh));
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
    auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    ASSERT_EQ(skin->GetClusterCount(), 3);
    FbxCluster* last = skin->GetCluster(2);
    EXPECT_STREQ(last->GetLinkName(), "Model::X");
    // The text "a" cannot be an index but keeps its place, so the 3 stays the second entry and the
    // count is 2.
    ASSERT_EQ(last->GetControlPointIndexCount(), 2);
    EXPECT_EQ(last->GetControlPointIndices()[1], 3);
    // The record "Link: 7" has no block, hence no influences, but it still takes the first
    // position among the clusters.
    EXPECT_EQ(skin->GetCluster(0)->GetControlPointIndexCount(), 0);
}

// Read through a "Model" record: the skin and its clusters are members of the scene, so that a
// load-save keeps them.
TEST_F(Fbx6DeformerReadTest, LinksOfAModelRecordJoinTheScene)
{
    ASSERT_NE(Open(std::string("Objects:  {\n\tModel: \"Model::Body\", \"Mesh\" {\n"
                               "\t\tVertices: 0,0,0,1,0,0,1,1,0\n\t\tPolygonVertexIndex: 0,1,-3\n") +
                   kLinks + "\n\t}\n}\n"),
              nullptr);
    // The list names the record types to read, here only "Model". The links are not records of
    // their own in "Objects"; they come along with the mesh that holds them.
    FbxDynArray<FbxText> types;
    types.Add(FbxText("Model"));
    ExternalReferenceList none;
    ASSERT_TRUE(reader_->ReadObjects(scene_, types, none));
    auto* node = static_cast<FbxNode*>(reader_->FindObjectByName("Model::Body"));
    ASSERT_NE(node, nullptr);
    auto* mesh = static_cast<FbxMesh*>(node->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
    auto* skin = static_cast<FbxSkin*>(mesh->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
    ASSERT_EQ(skin->GetClusterCount(), 2);
    // Being attached to the mesh is not enough: an object outside the scene would be missing from
    // the next save. The skin and one of its clusters are both asked for their scene.
    EXPECT_TRUE(skin->GetScene() == scene_);
    EXPECT_TRUE(skin->GetCluster(1)->GetScene() == scene_);
}

// Cluster records as other programs write them, and broken ones: values the records hold, never
// more, and no crash.
TEST_F(Fbx6DeformerReadTest, ClusterFieldsAreHeldToTheValuesPresent)
{
    struct Case {
        const char* block;
        std::vector<int32_t> indices;
        std::vector<double> weights;
        int32_t mode;
    };
    // The number of indices decides the number of influences. Three indices with one weight give
    // {0.5, 0, 0}, one index with four weights keeps the first weight, and weights without indices
    // give nothing. Mode 0 is normalize, which also stands for an unknown word such as "Spread"; 1
    // is additive and 2 total one, in any letter case used here. A text in the place of an index
    // reads as 0, and -1 is kept as it stands.
    const Case cases[] = {
        {"\t\tMode: \"total1\"\n\t\tIndexes: 4,5\n\t\tWeights: 1,2", {4, 5}, {1, 2}, 2},
        {"\t\tMode: \"ADDITIVE\"\n\t\tWeights: 1,2", {}, {}, 1},
        {"\t\tMode: \"Spread\"\n\t\tIndexes: 4,5,6\n\t\tWeights: 0.5", {4, 5, 6}, {0.5, 0, 0}, 0},
        {"\t\tIndexes: 4\n\t\tWeights: 0.5,7,8,9", {4}, {0.5}, 0},
        {"\t\tIndexes: \n\t\tWeights: ", {}, {}, 0},
        {"\t\tUserData: \n\t\tIndexes: \"x\",-1", {0, -1}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_NE(OpenRecord("Deformer", c.block), nullptr);
        FbxCluster* cluster = FbxCluster::Create(static_cast<FbxObject*>(scene_), "C");
        // The read succeeds for each row, the broken ones included: faulty fields are reduced to
        // what they hold and do not fail the record.
        EXPECT_TRUE(reader_->ReadCluster(cluster, {}));
        const int32_t n = cluster->GetControlPointIndexCount();
        EXPECT_EQ(std::vector<int32_t>(cluster->GetControlPointIndices(), cluster->GetControlPointIndices() + n),
                  c.indices);
        EXPECT_EQ(std::vector<double>(cluster->GetControlPointWeights(), cluster->GetControlPointWeights() + n),
                  c.weights);
        EXPECT_EQ(cluster->GetLinkMode(), c.mode);
    }
    // A short matrix reads no value past its record (a "Transform" of 3 values and 16 more in
    // the next record), a missing one is the identity.
    ASSERT_NE(OpenRecord("Deformer", "\t\tTransform: 1,2,3\n\t\tTransformParent: 9"), nullptr);
    FbxCluster* cluster = FbxCluster::Create(static_cast<FbxObject*>(scene_), "C");
    EXPECT_TRUE(reader_->ReadCluster(cluster, {}));
    FbxAffineMatrix44 m;
    // The record has no "TransformLink", so the link matrix must be the identity and must not pick
    // up numbers from its neighbours.
    EXPECT_EQ(Values(cluster->GetTransformLinkMatrix(m)), Values(FbxAffineMatrix44()));
    // The presence of the "TransformParent" record counts, not its length: a single value already
    // marks the matrix as set.
    EXPECT_TRUE(cluster->IsTransformParentSet());
}

TEST_F(Fbx6DeformerReadTest, PoseNodesAreHeldToTheRecordsAndFoundByName)
{
    // The expected nodes and local flags of the rest-pose round. The bind-pose round expects the
    // same nodes with the flags off.
    struct Case {
        const char* name;
        std::string block;
        std::vector<std::string> nodes;
        std::vector<bool> local;
    };
    // "Local: 2" checks that a number other than 0 counts as true, not just 1.
    const std::string hip = "\t\tPoseNode:  {\n\t\t\tNode: \"Model::ns::Hip\"\n\t\t\tLocal: 2\n\t\t}\n";
    const std::string stripped = "\t\tPoseNode:  {\n\t\t\tNode: \"Model::Hip\"\n\t\t}\n";
    const std::string twin = "\t\tPoseNode:  {\n\t\t\tNode: \"Model::Twin\"\n\t\t}\n";
    const std::string ghost = "\t\tPoseNode:  {\n\t\t\tNode: \"Model::Ghost\"\n\t\t\tMatrix: 1\n\t\t}\n";
    const std::string knee = "\t\tPoseNode:  {\n\t\t\tNode: \"Model::Knee\"\n\t\t}\n";
    // "NbPoseNodes" is an upper limit and never a promise. A count of 1000000000 with one record
    // gives one entry, a count of 1 with two records gives the first, and -5 gives none. A record
    // whose node cannot be found, or that has no block, is dropped, and the records after it are
    // still read.
    const Case cases[] = {
        {"huge count, one record", "\t\tNbPoseNodes: 1000000000\n" + hip, {"ns::Hip"}, {true}},
        {"negative count", "\t\tNbPoseNodes: -5\n" + hip, {}, {}},
        {"count below the records", "\t\tNbPoseNodes: 1\n" + hip + knee, {"ns::Hip"}, {true}},
        {"unknown node dropped", "\t\tNbPoseNodes: 2\n" + ghost + knee, {"Knee"}, {false}},
        {"stripped name space, unique", "\t\tNbPoseNodes: 1\n" + stripped, {"ns::Hip"}, {false}},
        {"stripped name space, ambiguous", "\t\tNbPoseNodes: 1\n" + twin, {}, {}},
        {"record without block", "\t\tNbPoseNodes: 2\n\t\tPoseNode: 5\n" + knee, {"Knee"}, {false}},
    };
    // The names are chosen for the lookup without name space: "Model::Hip" fits only "ns::Hip" and
    // is accepted, whereas "Model::Twin" fits both "a::Twin" and "b::Twin" and so finds nothing.
    // "Model::Ghost" is left unregistered on purpose.
    Node("Model::ns::Hip");
    Node("Model::Knee");
    Node("Model::a::Twin");
    Node("Model::b::Twin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool bind : {false, true}) {
            ASSERT_NE(OpenRecord("Pose", c.block), nullptr);
            FbxPose* pose = FbxPose::Create(static_cast<FbxObject*>(scene_), "P");
            pose->SetIsBindPose(bind);
            // Dropped entries are no failure: the call returns true even where the pose stays
            // empty.
            EXPECT_TRUE(reader_->ReadPoseNodes(pose, bind, scene_));
            ASSERT_EQ(pose->GetCount(), static_cast<int32_t>(c.nodes.size()));
            for (int32_t i = 0; i < pose->GetCount(); ++i) {
                // The expected name is a std::string, so this compares text and not pointers.
                EXPECT_EQ(pose->GetNode(i)->Name(), c.nodes[i]);
                // A bind pose has no local matrices.
                EXPECT_EQ(pose->IsLocalMatrix(i), !bind && c.local[i]);
            }
            pose->Dispose();
        }
    }
}

TEST_F(Fbx6DeformerReadTest, CharacterGroupsRotationSpaceAndHostileLinks)
{
    // One block with many shapes of link records, valid and broken, because the interest is in
    // what one record does to the others. The two groups are found in different ways: "AUXILIARY"
    // by the link names it holds, "PROPS" by the position of its records.
    const char* block = "\t\tLOCK_XFORM: 1\n"
                        "\t\tAUXILIARY:  {\n"
                        // A "BASE" name in a later group, an unknown name, a name of a later group.
                        "\t\t\tLINK: \"Hips\" {\n\t\t\t\tNAME: \"H\"\n\t\t\t\tSOFFSETX: 3\n\t\t\t}\n"
                        "\t\t\tLINK: \"Nobody\" {\n\t\t\t\tNAME: \"N\"\n\t\t\t}\n"
                        "\t\t\tLINK: \"Spine1\" {\n\t\t\t\tNAME: \"S\"\n\t\t\t}\n"
                        "\t\t\tLINK: \"Neck\" {\n"
                        "\t\t\t\tROTATIONSPACE:  {\n\t\t\t\t\tMIN: 1,2,3\n\t\t\t\t\tXMAXENABLE: 7\n\t\t\t\t}\n"
                        "\t\t\t}\n"
                        "\t\t}\n"
                        // Positional form: the first "LINK" is empty; records past the group are skipped.
                        "\t\tPROPS:  {\n"
                        "\t\t\tLINK: \"\" {\n\t\t\t\tNAME: \"P0\"\n\t\t\t}\n"
                        "\t\t\tLINK: 12 {\n\t\t\t\tNAME: \"P1\"\n\t\t\t}\n"
                        "\t\t\tLINK: \"\" {\n\t\t\t}\n\t\t\tLINK: \"\" {\n\t\t\t}\n\t\t\tLINK: \"\" {\n\t\t\t}\n"
                        "\t\t\tLINK: \"\" {\n\t\t\t\tNAME: \"P5\"\n\t\t\t}\n"
                        "\t\t}\n"
                        "\t\tREFERENCE: 1\n"
                        "\t\tLEFT_FLOOR:  {\n\t\t\tNAME: \"LF\"\n\t\t\tROTATIONSPACE: 1\n\t\t}";
    ASSERT_NE(OpenRecord("Constraint", block), nullptr);
    FbxCharacter* character = scene_->CharacterAt(scene_->AddCharacter("C"));
    EXPECT_TRUE(reader_->ReadCharacter(character, {}));
    EXPECT_TRUE(character->FindProperty("LockXForm").GetBool());
    const CharacterLinkRecord* hips = character->GetLinkRecord(0);
    EXPECT_STREQ(hips->name.CStr(), "H");
    // The record gives only the X scale. The other two components stay at their default of 1, not
    // 0.
    EXPECT_EQ(Xyz(hips->sOffset), (std::vector<double>{3, 1, 1}));
    int32_t id = -1;
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Spine1", &id));
    // "Spine1" belongs to a group later than the one it was written in, so the record is ignored.
    // "Hips" from an earlier group was accepted above.
    EXPECT_TRUE(character->GetLinkRecord(id)->name.IsEmpty());
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Neck", &id));
    const CharacterLinkRecord* neck = character->GetLinkRecord(id);
    // This link has no "NAME" and no node; its rotation space is read all the same.
    EXPECT_TRUE(neck->hasRotationSpace);
    EXPECT_EQ(std::vector<double>(neck->rotationLimits.minimum, neck->rotationLimits.minimum + 3),
              (std::vector<double>{1, 2, 3}));
    // A missing "MAX" is no copy of "MIN".
    EXPECT_EQ(std::vector<double>(neck->rotationLimits.maximum, neck->rotationLimits.maximum + 3),
              (std::vector<double>{0, 0, 0}));
    // "XMAXENABLE: 7" counts as true, like any number here other than 0.
    EXPECT_TRUE(neck->rotationLimits.GetMaxXActive());
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Props0", &id));
    // An empty link name at the first position means the first link of the group. The next record
    // has the number 12 instead of a name and is placed by its position too, as "Props1".
    EXPECT_STREQ(character->GetLinkRecord(id)->name.CStr(), "P0");
    ASSERT_TRUE(FbxCharacter::GetLinkIdByName("Props1", &id));
    EXPECT_STREQ(character->GetLinkRecord(id)->name.CStr(), "P1");
    // Both floor contacts read; the one with a rotation-space record that has no block is marked.
    EXPECT_STREQ(character->GetLinkRecord(68)->name.CStr(), "LF");
    EXPECT_TRUE(character->GetLinkRecord(68)->hasRotationSpace);
    // "REFERENCE: 1" has no block to read from, so link 67 stays unset; the floor link after it is
    // read normally.
    EXPECT_FALSE(character->GetLink(67, nullptr));
}

TEST_F(Fbx6DeformerReadTest, ParentConstraintOffsetsNeedVersion101AndEnoughValues)
{
    struct Case {
        const char* block;
        std::vector<double> rotation;
        std::vector<double> translation;
    };
    // The first three values are the rotation and the next three the translation, and each triple
    // is taken whole or not at all. With "1,2,3,4" the rotation is set and the translation stays
    // 0, not {4, 0, 0}. A version of 100 leaves both at 0 even when the values are there.
    const Case cases[] = {
        {"\t\tVersion: 101\n\t\tOffset: 1,2,3,4,5,6,0,0,0", {1, 2, 3}, {4, 5, 6}},
        {"\t\tVersion: 100\n\t\tOffset: 1,2,3,4,5,6,0,0,0", {0, 0, 0}, {0, 0, 0}},
        {"\t\tVersion: 101\n\t\tOffset: 1,2,3,4", {1, 2, 3}, {0, 0, 0}},
        {"\t\tVersion: 101\n\t\tOffset: 1,2", {0, 0, 0}, {0, 0, 0}},
        {"\t\tVersion: 101\n\t\tOffset: \"a\",\"b\",\"c\"", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ASSERT_NE(OpenRecord("Constraint", c.block), nullptr);
        FbxConstraintParent* parent = FbxConstraintParent::Create(static_cast<FbxObject*>(scene_), "P");
        FbxNode* source = FbxNode::Create(static_cast<FbxObject*>(scene_), "Src");
        // The source must exist before the record is read, because offsets are stored with the
        // source they belong to and are asked for by it below.
        parent->AddConstraintSource(source);
        EXPECT_TRUE(reader_->ReadConstraint(parent, {}));
        EXPECT_EQ(Xyz(parent->GetRotationOffset(source)), c.rotation);
        EXPECT_EQ(Xyz(parent->GetTranslationOffset(source)), c.translation);
        // Constraint and source are removed so that the next row starts with a scene that holds
        // neither.
        parent->Dispose();
        source->Dispose();
    }
}

TEST_F(Fbx6DeformerReadTest, MalformedWeightedMapsAreDroppedWithAMessage)
{
    // A mapping record is source, number of relations, then pairs of destination and weight. The
    // rows are: a negative size; sizes far too large; source 0 listed twice; five relations
    // announced with one pair present; source 2 where only 0 and 1 exist; destination -1; and a
    // record that ends before its number of relations.
    const char* cases[] = {
        "\t\tSourceCount: -1\n\t\tDestinationCount: 2",
        "\t\tSourceCount: 2000000000\n\t\tDestinationCount: 2000000000",
        "\t\tSourceCount: 1\n\t\tDestinationCount: 1\n\t\tIndexMapping: 0,1,0,1\n\t\tIndexMapping: 0,1,0,1",
        "\t\tSourceCount: 2\n\t\tDestinationCount: 2\n\t\tIndexMapping: 0,5,0,1",
        "\t\tSourceCount: 2\n\t\tDestinationCount: 2\n\t\tIndexMapping: 2,1,0,1",
        "\t\tSourceCount: 2\n\t\tDestinationCount: 2\n\t\tIndexMapping: 0,1,-1,1",
        "\t\tSourceCount: 2\n\t\tDestinationCount: 2\n\t\tIndexMapping: 0",
    };
    for (const char* block : cases) {
        SCOPED_TRACE(block);
        // Without this, the message left by the previous row would satisfy the check at the end of
        // the loop.
        status_.Clear();
        ASSERT_NE(OpenRecord("GeometryWeightedMap", block), nullptr);
        FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(static_cast<FbxObject*>(scene_), "W");
        EXPECT_FALSE(reader_->ReadGeometryWeightedMap(map, {}));
        // The map must stay without values altogether; relations read before the bad record must
        // not remain behind.
        EXPECT_EQ(map->GetValues(), nullptr);
        EXPECT_STREQ(status_.Message(), "Invalid parameter while reading geometry weighted map");
    }
}

// A mesh's "Link" records name models read after it, with or without the "Model::" prefix:
// each cluster comes back linked to the node its name names (its associate model too), with
// its influences, and a write-read keeps the links.
TEST(Fbx6LinkClusters, LinkRecordsGetTheNodesTheyName)
{
    for (const char* prefix : {"Model::", ""}) {
        SCOPED_TRACE(prefix);
        // The mesh with its links comes before "Bone" and "NullN" in the text, so neither node
        // exists when the link records are read and the names have to be resolved afterwards. In
        // the polygon "0,1,2,3,-5" the last number stands for point 4, which gives the five points
        // that the two links share between them.
        const std::string text =
            std::string("; FBX 6.1.0 project file\n"
                        "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                        "Objects:  {\n"
                        "\tModel: \"Model::Body\", \"Mesh\" {\n\t\tVersion: 232\n"
                        "\t\tVertices: 0,0,0,1,0,0,1,1,0,0,1,0,2,2,0\n\t\tPolygonVertexIndex: 0,1,2,3,-5\n"
                        "\t\tLink: \"") +
            prefix +
            "Bone\" {\n\t\t\tMode: \"Total1\"\n\t\t\tIndexes: 3,4\n\t\t\tWeights: 0.5,0.5\n"
            "\t\t\tTransform: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n"
            "\t\t\tTransformLink: 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1\n"
            "\t\t\tAssociateModel: \"" +
            prefix +
            "Body\" {\n\t\t\t\tTransform: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n\t\t\t}\n\t\t}\n"
            "\t\tLink: \"" +
            prefix +
            "NullN\" {\n\t\t\tIndexes: 0,1,2\n\t\t\tWeights: 1,0.25,0.75\n\t\t}\n"
            "\t}\n"
            "\tModel: \"Model::Bone\", \"Limb\" {\n\t\tVersion: 232\n\t}\n"
            "\tModel: \"Model::NullN\", \"Null\" {\n\t\tVersion: 232\n\t}\n"
            "}\n"
            "Connections:  {\n\tConnect: \"OO\", \"Model::Body\", \"Model::Scene\"\n"
            "\tConnect: \"OO\", \"Model::Bone\", \"Model::Scene\"\n"
            "\tConnect: \"OO\", \"Model::NullN\", \"Model::Scene\"\n}\n";
        // The same check runs on the scene read from the text and on each scene read back from a
        // write, so both must satisfy identical expectations. A fatal assertion leaves only this
        // lambda, and the loop around it goes on.
        auto check = [](FbxScene* scene) {
            FbxNode* body = Find<FbxNode>(scene, "Body");
            ASSERT_NE(body, nullptr);
            ASSERT_NE(body->GetMesh(), nullptr);
            ASSERT_EQ(body->GetMesh()->GetDeformerCount(FbxDeformer::kTypeSkin), 1);
            auto* skin = static_cast<FbxSkin*>(body->GetMesh()->GetDeformer(0, FbxDeformer::kTypeSkin, nullptr));
            ASSERT_EQ(skin->GetClusterCount(), 2);
            // Compares pointers: the associate model must be the very node that owns the mesh,
            // although the record held only its name.
            EXPECT_EQ(skin->GetCluster(0)->GetAssociateModel(), body);
            const struct {
                const char* link;
                std::vector<int32_t> indices;
                std::vector<double> weights;
            } expected[] = {{"Bone", {3, 4}, {0.5, 0.5}}, {"NullN", {0, 1, 2}, {1, 0.25, 0.75}}};
            for (int32_t c = 0; c < 2; ++c) {
                FbxCluster* cluster = skin->GetCluster(c);
                ASSERT_NE(cluster->GetLink(), nullptr) << c;
                // The link is compared with the node found in the same scene, so a second node
                // made up from the name would not pass.
                EXPECT_EQ(cluster->GetLink(), Find<FbxNode>(scene, expected[c].link));
                const int32_t n = cluster->GetControlPointIndexCount();
                const int32_t* indices = cluster->GetControlPointIndices();
                const double* weights = cluster->GetControlPointWeights();
                EXPECT_EQ(std::vector<int32_t>(indices, indices + n), expected[c].indices);
                EXPECT_EQ(std::vector<double>(weights, weights + n), expected[c].weights);
            }
        };
        // This scene stays alive through the loop below, since both encodings are written from it.
        // Each result is read into a manager of its own.
        WriterEnv env;
        std::string message;
        ASSERT_TRUE(ImportBytes(env, text, env.scene, &message)) << message;
        check(env.scene);
        for (const char* description : {kAscii6, kBinary6}) {
            SCOPED_TRACE(description);
            WriterEnv again;
            ASSERT_TRUE(ImportBytes(again, env.ExportText(description, "FBX201000"), again.scene, &message)) << message;
            check(again.scene);
        }
    }
}
