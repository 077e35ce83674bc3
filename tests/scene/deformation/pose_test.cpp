/*
 * Checks poses as lists of nodes with a matrix each, kept in step with the connections of the
 * pose's "Nodes" property. Tests that change a pose compare its entries with its connections,
 * since adding, removing, copying and the destruction of a node must leave both in the same order.
 * The longer ones keep a plain vector beside the pose and expect the same answers from both. The
 * last group builds a skinned skeleton for the bind pose check, which looks for missing ancestors,
 * missing links and mismatched relative matrices, and for the creation of bind poses where a skin
 * lacks one.
 */
#include "scene/deformation/pose.h"

#include "foundation/matrix.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "manager/user_notification.h"
#include "object/connection_point.h"
#include "object/object_filter.h"
#include "object/property_table.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include "deformation_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Without rotation or scale the offsets sit in row 3, x at [3][0] and y at [3][1], which is where
// the tests change single elements. The x value also serves as a mark that tells which matrix an
// entry holds.
FbxMatrix44 Translation(double x, double y = 0, double z = 0)
{
    return FbxMatrix44::FromTRS(FbxVec4(x, y, z), FbxVec4(0, 0, 0), FbxVec4(1, 1, 1));
}

std::vector<std::string> Names(const FbxDynArray<FbxNode*>& nodes)
{
    std::vector<std::string> names;
    for (FbxNode* node : nodes)
        names.emplace_back(node ? node->Name() : "(null)");
    return names;
}

// Helpers that build nodes, poses and skins in the fixture's scene, and two readers: Connected
// lists a pose's nodes by its connections, EntryNames by its entries. Equal lists mean the two
// records agree in order too.
class PoseTest : public DeformationTest {
protected:

    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        // A node without a parent goes under the scene root, so it lies in the tree later handed
        // to the bind pose check.
        EXPECT_TRUE((parent ? parent : scene_->RootNode())->AddChild(node));
        return node;
    }
    FbxPose* Pose(const char* name, bool bind)
    {
        FbxPose* pose = FbxPose::Create(manager_, name);
        EXPECT_NE(pose, nullptr);
        pose->SetIsBindPose(bind);
        EXPECT_TRUE(scene_->AddPose(pose));
        return pose;
    }
    // The nodes connected to "Nodes", in connection order.
    static std::vector<std::string> Connected(FbxPose* pose)
    {
        FbxObjectFilter isNode = FbxObjectFilter::ByClass(FbxNode::ClassId);
        std::vector<std::string> names;
        for (int32_t i = 0; i < pose->nodes.SourceObjectCount(isNode); ++i)
            names.emplace_back(pose->nodes.SourceObjectAt(isNode, i)->Name());
        return names;
    }
    static std::vector<std::string> EntryNames(FbxPose* pose)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < pose->GetCount(); ++i)
            names.emplace_back(pose->GetNode(i) ? pose->GetNode(i)->Name() : "(null)");
        return names;
    }
    // A mesh on the node with one skin whose clusters link the bones in order.
    FbxSkin* Skin(FbxNode* node, const std::vector<FbxNode*>& bones)
    {
        // Connects the parts one by one: mesh on the node, skin on the mesh, clusters on the skin,
        // bones on the clusters. A bone named twice gets two clusters, and the cluster matrices
        // keep their defaults.
        FbxMesh* mesh = FbxMesh::Create(scene_, "Mesh");
        node->SetNodeAttribute(mesh);
        FbxSkin* skin = FbxSkin::Create(scene_, "Skin");
        EXPECT_GE(mesh->AddDeformer(skin), 0);
        for (FbxNode* bone : bones) {
            FbxCluster* cluster = FbxCluster::Create(scene_, "Cluster");
            EXPECT_TRUE(cluster->ConnectToDestination(skin));
            EXPECT_TRUE(bone->ConnectToDestination(cluster));
        }
        return skin;
    }

};

TEST_F(PoseTest, NewPoseIsAnEmptyRestPose)
{
    FbxPose* pose = FbxPose::Create(manager_, "Pose");
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->GetKind(), 'r');
    EXPECT_STREQ(pose->GetFbxSubTypeName(), "RestPose");
    EXPECT_EQ(pose->GetCount(), 0);
    // Out-of-range reads answer neutral values.
    for (int32_t index : {-1, 0, 3}) {
        EXPECT_EQ(pose->GetNode(index), nullptr);
        EXPECT_TRUE(pose->GetMatrix(index) == FbxMatrix44::Identity());
        EXPECT_FALSE(pose->IsLocalMatrix(index));
        EXPECT_EQ(pose->GetEntry(index), nullptr);
        EXPECT_STREQ(pose->GetNodeName(index).GetName(), "");
    }
    EXPECT_EQ(pose->Find(nullptr), -1);
    // "Nodes" is a class property the writers skip.
    ASSERT_TRUE(pose->nodes.IsValid());
    EXPECT_TRUE(pose->nodes.GetFlag(FbxPropertyFlags::FlagClassDefined));
    EXPECT_TRUE(pose->nodes.GetFlag(FbxPropertyFlags::FlagNotSaved));
    EXPECT_FALSE(pose->nodes.GetFlag(FbxPropertyFlags::FlagAnimatable));
    // The kind is one switch: setting it changes the letter and the subtype name together, and
    // clearing it gives a rest pose again.
    pose->SetIsBindPose(true);
    EXPECT_EQ(pose->GetKind(), 'b');
    EXPECT_STREQ(pose->GetFbxSubTypeName(), "BindPose");
    pose->SetIsBindPose(false);
    EXPECT_TRUE(pose->IsRestPose());
    EXPECT_EQ(FbxPose::Create(static_cast<FbxObject*>(nullptr), "Pose"), nullptr);
}

TEST_F(PoseTest, AddKeepsOneEntryPerNodeAndConnectsItsNode)
{
    FbxPose* pose = Pose("Pose", false);
    FbxNode* a = Node("A");
    FbxNode* b = Node("B");
    EXPECT_EQ(pose->Add(nullptr, Translation(1)), -1);
    EXPECT_EQ(pose->Add(a, Translation(1), true), 0);
    EXPECT_EQ(pose->Add(b, Translation(2)), 1);
    // A node already present keeps its entry whatever matrix and flag come with it.
    EXPECT_EQ(pose->Add(a, Translation(9), false), 0);
    EXPECT_EQ(pose->GetCount(), 2);
    // Entry 0 still has the first matrix and flag, not the 9 and false of the later call.
    EXPECT_TRUE(pose->GetMatrix(0) == Translation(1));
    EXPECT_TRUE(pose->IsLocalMatrix(0));
    EXPECT_FALSE(pose->IsLocalMatrix(1));
    EXPECT_EQ(pose->GetEntry(1)->node, b);
    EXPECT_EQ(Connected(pose), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(pose->Find(b), 1);
    EXPECT_STREQ(pose->GetNodeName(1).GetName(), "B");
}

// The fourth argument of Add, false here, turns away a node whose matrix differs from one it
// already has in another bind pose or in this pose. The cases place the limit of what counts as
// different between 5e-7 and 2e-6, and show that a rest pose may hold a matrix that differs from a
// bind pose's.
TEST_F(PoseTest, AddWithoutMultiPoseRefusesDifferingMatrices)
{
    struct Case {
        const char* name;
        bool bind;         // kind of the pose added to
        bool inOtherPose;  // the other bind pose holds the node
        bool inThisPose;   // this pose holds the node already
        double difference; // added to one element of the held matrix
        int32_t expected;
    };
    const Case cases[] = {
        {"other bind pose, 2e-6 off", true, true, false, 2e-6, -1},
        {"other bind pose, 5e-7 off", true, true, false, 5e-7, 0},
        {"other bind pose, rest pose adds", false, true, false, 2e-6, 0},
        {"this pose, 2e-6 off", true, false, true, 2e-6, -1},
        {"this pose, 5e-7 off", false, false, true, 5e-7, 0},
        {"nowhere else", true, false, false, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The holder sits in another scene of the same manager, so the comparison has to reach
        // beyond the pose's own scene.
        FbxScene* other = FbxScene::Create(manager_, "Other");
        FbxNode* node = Node("Node");
        FbxMatrix44 held = Translation(1, 2, 3);
        if (c.inOtherPose) {
            FbxPose* holder = FbxPose::Create(manager_, "Holder");
            holder->SetIsBindPose(true);
            ASSERT_TRUE(other->AddPose(holder));
            ASSERT_EQ(holder->Add(node, held), 0);
        }
        FbxPose* pose = Pose("Pose", c.bind);
        if (c.inThisPose) {
            ASSERT_EQ(pose->Add(node, held), 0);
        }
        FbxMatrix44 changed = held;
        // Moves y from 2 to 2.000002 or 2.0000005, and to 3 in the case where no pose holds the
        // node.
        changed[3][1] += c.difference;
        EXPECT_EQ(pose->Add(node, changed, false, false), c.expected);
        // Empty only when the node was refused and not there before; a refusal by this pose leaves
        // the earlier entry, so the count stays 1.
        EXPECT_EQ(pose->GetCount(), c.expected == -1 && !c.inThisPose ? 0 : 1);
        // The cases share one manager, so the scene, pose and node of this one go before the next
        // begins.
        other->Dispose(true);
        pose->Dispose();
        node->Dispose();
    }
}

TEST_F(PoseTest, RemoveReconnectsTheRemainingNodesInOrder)
{
    FbxPose* pose = Pose("Pose", true);
    FbxNode* nodes[] = {Node("A"), Node("B"), Node("C")};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pose->Add(nodes[i], Translation(i)), i);
    for (int32_t index : {-1, 3})
        pose->Remove(index);
    EXPECT_EQ(pose->GetCount(), 3);
    pose->Remove(1);
    EXPECT_EQ(EntryNames(pose), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Connected(pose), (std::vector<std::string>{"A", "C"}));
    // C's matrix moved down together with its node: it was entry 2 and is now entry 1.
    EXPECT_TRUE(pose->GetMatrix(1) == Translation(2));
    EXPECT_EQ(pose->Find(nodes[1]), -1);
}

TEST_F(PoseTest, CopyMakesTheKindAndAppendsMissingNodes)
{
    FbxNode* a = Node("A");
    FbxNode* b = Node("B");
    FbxNode* c = Node("C");
    FbxPose* source = Pose("Source", true);
    source->Add(a, Translation(1), true);
    source->Add(b, Translation(2));
    source->Add(c, Translation(3));
    FbxPose* target = Pose("Target", false);
    // B is in both poses with different matrices. The target's entry stays first with its 20, then
    // A and C follow in the source's order, which gives B, A, C.
    target->Add(b, Translation(20));

    target->Copy(*source);
    EXPECT_TRUE(target->IsBindPose());
    EXPECT_STREQ(target->Name(), "Source");
    EXPECT_EQ(EntryNames(target), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(Connected(target), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_TRUE(target->GetMatrix(0) == Translation(20));
    EXPECT_TRUE(target->GetMatrix(1) == Translation(1));
    EXPECT_TRUE(target->IsLocalMatrix(1));
    // The source is untouched; copying a pose into itself or another class changes nothing.
    EXPECT_EQ(EntryNames(source), (std::vector<std::string>{"A", "B", "C"}));
    target->Copy(*target);
    target->Copy(*a);
    EXPECT_EQ(target->GetCount(), 3);

    // A clone holds the same nodes, connected.
    FbxPose* clone = static_cast<FbxPose*>(source->Clone(FbxCloneReference));
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsBindPose());
    EXPECT_EQ(EntryNames(clone), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Connected(clone), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(PoseTest, FindByNameIgnoresTheScopeAndPicksTheName)
{
    FbxPose* pose = Pose("Pose", false);
    FbxNode* arm = Node("Model::Arm");
    // Renaming changes the current name; the initial name stays "Model::Arm", so entry 1 answers
    // to different names under the two flags.
    arm->Rename("Limb");
    pose->Add(Node("Leg"), Translation(0));
    pose->Add(arm, Translation(0));
    struct Case {
        const char* initial;
        const char* current;
        uint32_t flags;
        int32_t expected;
    };
    // The flags choose which of the two names take part. An empty name finds nothing, the part
    // before "::" is ignored on both sides, and case matters. With both flags set, "Leg" fits
    // entry 0 by its initial name and "Limb" fits entry 1 by its current name; the answer is 0.
    const Case cases[] = {
        {"Arm", "", FbxPose::kCompareInitialName, 1},
        {"Arm", "", FbxPose::kCompareCurrentName, -1},
        {"", "X::Limb", FbxPose::kCompareCurrentName, 1},
        {"", "Limb", FbxPose::kCompareInitialName, -1},
        {"Leg", "Limb", FbxPose::kCompareInitialName | FbxPose::kCompareCurrentName, 0},
        {"arm", "limb", FbxPose::kCompareInitialName | FbxPose::kCompareCurrentName, -1},
    };
    for (const Case& c : cases) {
        FbxObjectName name;
        // Sets the current name as well, so the separate current name has to be set after it.
        name.SetBothNames(c.initial);
        name.SetName(c.current);
        EXPECT_EQ(pose->FindByName(name, c.flags), c.expected) << c.initial << " / " << c.current;
    }
    FbxObjectName record = pose->GetNodeName(1);
    EXPECT_STREQ(record.GetInitialName(), "Model::Arm");
    EXPECT_STREQ(record.GetName(), "Limb");
}

// One node is placed in three poses: second in a rest pose, first in a bind pose of the same scene
// and first in a bind pose of another scene. The scene queries must leave the last one out; the
// manager queries for any kind and for bind poses must find it.
TEST_F(PoseTest, QueriesListPosesWithTheNodeByKind)
{
    FbxNode* node = Node("Node");
    FbxNode* absent = Node("Absent");
    FbxPose* rest = Pose("Rest", false);
    FbxPose* bind = Pose("Bind", true);
    rest->Add(Node("Other"), Translation(0));
    rest->Add(node, Translation(0));
    bind->Add(node, Translation(0));
    FbxScene* other = FbxScene::Create(manager_, "Other");
    FbxPose* elsewhere = FbxPose::Create(manager_, "Elsewhere");
    elsewhere->SetIsBindPose(true);
    other->AddPose(elsewhere);
    elsewhere->Add(node, Translation(0));

    using Query = bool (*)(const FbxScene*, const FbxNode*, FbxDynArray<FbxPose*>&, FbxDynArray<int32_t>&);
    using ManagerQuery = bool (*)(const FbxSdkManager*, const FbxNode*, FbxDynArray<FbxPose*>&,
                                  FbxDynArray<int32_t>&);
    struct Case {
        const char* name;
        Query inScene;
        ManagerQuery inManager;
        std::vector<FbxPose*> scenePoses;
        std::vector<int32_t> sceneIndexes;
        std::vector<FbxPose*> managerPoses;
    };
    // Each query name is overloaded; the pointer type of the field it initialises picks the scene
    // or the manager form.
    const Case cases[] = {
        {"any", &FbxPose::FindPosesWithNode, &FbxPose::FindPosesWithNode, {rest, bind}, {1, 0}, {rest, bind, elsewhere}},
        {"bind", &FbxPose::FindBindPosesWithNode, &FbxPose::FindBindPosesWithNode, {bind}, {0}, {bind, elsewhere}},
        {"rest", &FbxPose::FindRestPosesWithNode, &FbxPose::FindRestPosesWithNode, {rest}, {1}, {rest}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxDynArray<FbxPose*> poses;
        FbxDynArray<int32_t> indexes;
        EXPECT_TRUE(c.inScene(scene_, node, poses, indexes));
        EXPECT_EQ(std::vector<FbxPose*>(poses.begin(), poses.end()), c.scenePoses);
        EXPECT_EQ(std::vector<int32_t>(indexes.begin(), indexes.end()), c.sceneIndexes);
        poses.Clear();
        indexes.Clear();
        EXPECT_TRUE(c.inManager(manager_, node, poses, indexes));
        EXPECT_EQ(std::vector<FbxPose*>(poses.begin(), poses.end()), c.managerPoses);
        EXPECT_EQ(indexes.GetCount(), poses.GetCount());
        poses.Clear();
        indexes.Clear();
        // A node in no pose and a null argument give the same result: false, with nothing added to
        // the pose list.
        EXPECT_FALSE(c.inScene(scene_, absent, poses, indexes));
        EXPECT_FALSE(c.inScene(scene_, nullptr, poses, indexes));
        EXPECT_FALSE(c.inScene(nullptr, node, poses, indexes));
        EXPECT_FALSE(c.inManager(nullptr, node, poses, indexes));
        EXPECT_EQ(poses.GetCount(), 0);
    }
}

TEST_F(PoseTest, DestroyedNodeLeavesEveryPose)
{
    FbxNode* a = Node("A");
    FbxNode* b = Node("B");
    FbxNode* c = Node("C");
    FbxPose* inScene = Pose("InScene", true);
    // A pose outside any scene holds its nodes as well.
    FbxPose* loose = FbxPose::Create(manager_, "Loose");
    for (FbxPose* pose : {inScene, loose}) {
        pose->Add(a, Translation(1));
        pose->Add(b, Translation(2));
        pose->Add(c, Translation(3));
    }
    // A copied pose, stale until read, forgets the node too.
    FbxPose* copied = FbxPose::Create(manager_, "Copied");
    copied->Copy(*inScene);

    // Nothing has read the copied pose yet, so the node goes while that pose is still in the state
    // Copy left it in. A look-up placed before this line would remove that case.
    b->Dispose();
    for (FbxPose* pose : {inScene, loose, copied}) {
        SCOPED_TRACE(pose->Name());
        EXPECT_EQ(EntryNames(pose), (std::vector<std::string>{"A", "C"}));
        EXPECT_EQ(Connected(pose), (std::vector<std::string>{"A", "C"}));
        EXPECT_TRUE(pose->GetMatrix(1) == Translation(3));
    }
}

// Makes the same change to the pose and to a vector, then compares them after each stage. Find
// must answer from the entries as they stand after fills, refusals, removals, copies, destroyed
// nodes and a full clear.
TEST_F(PoseTest, FindAndAddAnswerAsTheEntriesStandThroughEveryChange)
{
    // The entries as the test expects them, searched by a plain walk.
    std::vector<FbxNode*> model;
    std::vector<FbxNode*> all;
    for (int i = 0; i < 100; ++i)
        all.push_back(Node(("N" + std::to_string(i)).c_str()));
    FbxPose* pose = Pose("Pose", true);
    auto expectAgree = [&](FbxPose* p, const std::vector<FbxNode*>& entries, const char* step) {
        SCOPED_TRACE(step);
        // Stops here on a wrong count, before entries are compared one by one. The look-ups
        // further down also cover nodes the pose lacks, for which Find must answer -1.
        ASSERT_EQ(p->GetCount(), int32_t(entries.size()));
        std::vector<std::string> names;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(p->GetNode(int32_t(i)), entries[i]) << i;
            names.emplace_back(entries[i]->Name());
        }
        for (FbxNode* node : all) {
            auto found = std::find(entries.begin(), entries.end(), node);
            EXPECT_EQ(p->Find(node), found == entries.end() ? -1 : int32_t(found - entries.begin())) << node->Name();
        }
        EXPECT_EQ(Connected(p), names);
    };

    // 80 of the nodes in a scrambled order.
    for (int k = 0; k < 80; ++k) {
        // 37 and 100 have no common factor, so k from 0 to 79 picks 80 different nodes: 0, 37, 74,
        // 11 and so on.
        FbxNode* node = all[(k * 37) % 100];
        EXPECT_EQ(pose->Add(node, Translation(k)), k);
        model.push_back(node);
    }
    expectAgree(pose, model, "filled");

    // A node already held gives its entry back, keeping its matrix and flag; without the
    // multi-pose flag a different matrix is refused.
    for (int k : {0, 41, 79}) {
        EXPECT_EQ(pose->Add(model[k], Translation(-1), true), k);
        EXPECT_EQ(pose->Add(model[k], Translation(k), false, false), k);
        // The node is present, yet the answer is -1 and not its index: the refusal of a differing
        // matrix comes before the duplicate rule.
        EXPECT_EQ(pose->Add(model[k], Translation(-1), false, false), -1);
        EXPECT_TRUE(pose->GetMatrix(k) == Translation(k));
        EXPECT_FALSE(pose->IsLocalMatrix(k));
    }
    expectAgree(pose, model, "duplicates");

    // Removals from the middle, the front and the end move the later entries down.
    FbxNode* removed = model[41];
    // After the first two removals 78 entries are left, so 77 is the last one.
    for (int32_t index : {41, 0, 77}) {
        pose->Remove(index);
        model.erase(model.begin() + index);
    }
    expectAgree(pose, model, "removed");
    EXPECT_TRUE(pose->GetMatrix(0) == Translation(1));
    // The entry that was 42 moved down twice, for the removals at 41 and at 0; the one removed at
    // 77 lay behind it.
    EXPECT_TRUE(pose->GetMatrix(40) == Translation(42));

    // A removed node comes back as a new last entry.
    EXPECT_EQ(pose->Add(removed, Translation(100)), int32_t(model.size()));
    model.push_back(removed);
    expectAgree(pose, model, "added again");

    // A copy appends, in the source's order, what the target lacks; its nodes are read again
    // from the connections before the first look-up.
    FbxPose* target = Pose("Target", false);
    // The next step of the same sequence: 80 * 37 is 2960, which picks node 60.
    FbxNode* notInSource = all[(80 * 37) % 100]; // the first node the filling left out
    ASSERT_EQ(std::find(model.begin(), model.end(), notInSource), model.end());
    target->Add(model[5], Translation(0));
    target->Add(notInSource, Translation(0));
    std::vector<FbxNode*> targetModel = {model[5], notInSource};
    for (FbxNode* node : model)
        if (node != model[5])
            targetModel.push_back(node);
    target->Copy(*pose);
    expectAgree(target, targetModel, "copied");

    // A destroyed node leaves both poses.
    FbxNode* doomed = model[10];
    model.erase(model.begin() + 10);
    targetModel.erase(std::find(targetModel.begin(), targetModel.end(), doomed));
    // expectAgree looks up and names the nodes in this list, so the doomed one must be out of it
    // before it is destroyed.
    all.erase(std::find(all.begin(), all.end(), doomed));
    doomed->Dispose();
    expectAgree(pose, model, "node destroyed");
    expectAgree(target, targetModel, "node destroyed, copy");

    // Emptied at once, the pose keeps no connection and fills again from index 0.
    pose->RemoveAllEntries();
    expectAgree(pose, {}, "emptied");
    EXPECT_EQ(pose->nodes.SourceObjectCountUnfiltered(), 0);
    EXPECT_EQ(pose->Add(all[7], Translation(7)), 0);
    expectAgree(pose, {all[7]}, "filled again");
}

TEST_F(PoseTest, EntriesStayInOrderThroughLongRunsOfRemovalsAndAdds)
{
    // Many removals in a row at every place, adds between them (numbers running out more than
    // once), destroyed nodes and a destroyed subtree: after each change the entries, their
    // matrices, Find and the connections agree with a plain list.
    struct Held {
        FbxNode* node;
        double x;
    };
    std::vector<Held> model;
    std::vector<FbxNode*> all;
    // Not in the pose itself; it is the parent of the first 40 nodes, which its destruction takes
    // along at the end.
    FbxNode* holder = Node("Holder");
    for (int i = 0; i < 120; ++i)
        all.push_back(Node(("N" + std::to_string(i)).c_str(), i < 40 ? holder : nullptr));
    FbxPose* pose = Pose("Pose", true);
    auto expectAgree = [&](const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(pose->GetCount(), int32_t(model.size()));
        std::vector<std::string> names;
        for (size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(pose->GetNode(int32_t(i)), model[i].node) << i;
            EXPECT_TRUE(pose->GetMatrix(int32_t(i)) == Translation(model[i].x)) << i;
            names.emplace_back(model[i].node->Name());
        }
        for (FbxNode* node : all) {
            auto at = std::find_if(model.begin(), model.end(), [&](const Held& h) { return h.node == node; });
            ASSERT_EQ(pose->Find(node), at == model.end() ? -1 : int32_t(at - model.begin())) << node->Name();
        }
        EXPECT_EQ(Connected(pose), names);
    };
    auto add = [&](FbxNode* node, double x) {
        ASSERT_EQ(pose->Add(node, Translation(x)), int32_t(model.size()));
        model.push_back({node, x});
    };
    for (int i = 0; i < 120; ++i)
        add(all[size_t(i)], i);
    expectAgree("filled");
    // The fixed seed makes a run repeat the same sequence of places, so a failure named by its
    // round can be reproduced.
    std::mt19937 rng(11);
    // Above the offsets 0 to 119 of the first filling, so an added-back node cannot pass with its
    // old matrix.
    double next = 1000;
    for (int round = 0; round < 400; ++round) {
        const std::string step = "round " + std::to_string(round);
        // Four removals and one add in five rounds cost three entries. From 120 the pose has 3
        // left when round 195 starts and is empty for the first time after round 197; from then on
        // the empty case adds as well.
        if (model.empty() || (round % 5 == 4)) {
            // Add back a node the pose lacks.
            for (FbxNode* node : all)
                if (std::none_of(model.begin(), model.end(), [&](const Held& h) { return h.node == node; })) {
                    add(node, next++);
                    break;
                }
        } else {
            // Front, end and a random place; the round number modulo 3 picks one.
            const int32_t where[] = {0, int32_t(model.size()) - 1, int32_t(rng() % model.size())};
            const int32_t index = where[round % 3];
            pose->Remove(index);
            model.erase(model.begin() + index);
        }
        // Each change is checked against a look-up of one node before the full comparison, so
        // an index that only a full rebuild would mend shows.
        if (!model.empty()) {
            const size_t probe = rng() % model.size();
            ASSERT_EQ(pose->Find(model[probe].node), int32_t(probe)) << step;
        }
        if (round % 20 == 0)
            expectAgree(step);
    }
    expectAgree("after the rounds");
    // Destroyed nodes leave, one by one and then as a subtree.
    for (int k = 0; k < 3; ++k) {
        FbxNode* doomed = model[size_t(k * 7) % model.size()].node;
        if (doomed->GetParent() == holder)
            continue;
        model.erase(std::find_if(model.begin(), model.end(), [&](const Held& h) { return h.node == doomed; }));
        all.erase(std::find(all.begin(), all.end(), doomed));
        doomed->Dispose();
        expectAgree("node destroyed");
    }
    // The children leave both lists while the holder can still name them. remove_if copes with a
    // child the pose does not hold, where erasing the result of a plain find would fail.
    for (int i = 0; i < holder->GetChildCount(); ++i) {
        FbxNode* child = holder->GetChild(i);
        all.erase(std::find(all.begin(), all.end(), child));
        model.erase(std::remove_if(model.begin(), model.end(), [&](const Held& h) { return h.node == child; }),
                    model.end());
    }
    holder->Dispose(true);
    expectAgree("subtree destroyed");
}

TEST_F(PoseTest, DestroyedSceneLeavesOtherPosesTheirOtherNodes)
{
    // Clearing a scene and destroying it both take its nodes; in either case poses elsewhere must
    // lose those nodes and keep the rest.
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "scene cleared" : "scene destroyed");
        FbxScene* doomed = FbxScene::Create(manager_, "Doomed");
        auto doomedNode = [&](const char* name) {
            FbxNode* node = FbxNode::Create(doomed, name);
            EXPECT_TRUE(doomed->RootNode()->AddChild(node));
            return node;
        };
        // A pose of the doomed scene made before its nodes, and poses elsewhere holding nodes of
        // both scenes.
        FbxPose* inDoomed = FbxPose::Create(manager_, "InDoomed");
        ASSERT_TRUE(doomed->AddPose(inDoomed));
        FbxNode* keep1 = Node("Keep1");
        FbxNode* gone1 = doomedNode("Gone1");
        FbxNode* keep2 = Node("Keep2");
        FbxNode* gone2 = doomedNode("Gone2");
        FbxPose* inScene = Pose("InScene", false);
        FbxPose* loose = FbxPose::Create(manager_, "Loose");
        for (FbxPose* pose : {inDoomed, inScene, loose}) {
            int32_t k = 0;
            // Nodes of the two scenes alternate, with offsets 1 to 4. Once the doomed ones go,
            // Keep1 with 2 and Keep2 with 4 must stand at 0 and 1.
            for (FbxNode* node : {gone1, keep1, gone2, keep2}) {
                EXPECT_EQ(pose->Add(node, Translation(k + 1)), k);
                ++k;
            }
        }
        if (clear)
            doomed->Clear();
        else
            doomed->Dispose();
        for (FbxPose* pose : {inScene, loose}) {
            SCOPED_TRACE(pose->Name());
            EXPECT_EQ(EntryNames(pose), (std::vector<std::string>{"Keep1", "Keep2"}));
            EXPECT_EQ(Connected(pose), (std::vector<std::string>{"Keep1", "Keep2"}));
            EXPECT_TRUE(pose->GetMatrix(0) == Translation(2));
            EXPECT_TRUE(pose->GetMatrix(1) == Translation(4));
            EXPECT_EQ(pose->Find(keep2), 1);
            pose->Dispose();
        }
        if (clear)
            doomed->Dispose();
        keep1->Dispose();
        keep2->Dispose();
    }
}

TEST_F(PoseTest, SceneTeardownTakesEachPoseEntryOnce)
{
    // Connection-list changes while a scene goes whose pose was made before its n nodes: a
    // fixed number per node when the pose is emptied in one pass; a rewrite of the pose's
    // whole list per leaving node makes them grow with n squared.
    auto teardownChanges = [&](int32_t n) {
        FbxScene* scene = FbxScene::Create(manager_, "Doomed");
        FbxPose* pose = FbxPose::Create(manager_, "Bind");
        pose->SetIsBindPose(true);
        EXPECT_TRUE(scene->AddPose(pose));
        for (int32_t i = 0; i < n; ++i) {
            FbxNode* node = FbxNode::Create(scene, "N");
            EXPECT_TRUE(scene->RootNode()->AddChild(node));
            EXPECT_EQ(pose->Add(node, Translation(i)), i);
        }
        // Read after the building, so only the changes made by the disposal are counted.
        const uint64_t before = FbxConnectionEpoch();
        scene->Dispose();
        return FbxConnectionEpoch() - before;
    };
    const uint64_t small = teardownChanges(100);
    const uint64_t large = teardownChanges(400);
    // Four times the nodes cost about 4 times the changes when the work per node is fixed, but
    // about 16 times when it grows with n; the factor 6 lies between.
    EXPECT_LT(large, 6 * small) << small << " then " << large;
}

TEST_F(PoseTest, BindPoseCountCountsBindPosesOfTheScene)
{
    EXPECT_EQ(FbxSdkManager::BindPoseCount(scene_), 0);
    EXPECT_EQ(FbxSdkManager::BindPoseCount(nullptr), 0);
    Pose("First", true);
    Pose("Rest", false);
    FbxPose* later = Pose("Later", false);
    // Turned into a bind pose after joining the scene, it counts together with First, which makes
    // 2.
    later->SetIsBindPose(true);
    EXPECT_EQ(FbxSdkManager::BindPoseCount(scene_), 2);
    FbxScene::Create(manager_, "Other")->AddPose(FbxPose::Create(manager_, "Elsewhere"));
    EXPECT_EQ(FbxSdkManager::BindPoseCount(scene_), 2);
}

// The skinned scene of the check:
//   root - Group - Hips - Spine - Head
//   root - Body (mesh, skin with clusters on Spine, Head and Head again)
class BindPoseCheckTest : public PoseTest {
public:
    // Members are public because the cases below reach them through a BindPoseCheckTest reference;
    // from a derived test class, C++ does not allow that for protected members.
    void SetUp() override
    {
        PoseTest::SetUp();
        group = Node("Group");
        hips = Node("Hips", group);
        spine = Node("Spine", hips);
        head = Node("Head", spine);
        body = Node("Body");
        // Head is linked by two clusters, which shows whether a finding is reported per node or
        // per cluster. The pose itself starts empty, and the tests fill it.
        Skin(body, {spine, head, head});
        pose = Pose("BindPose", true);
    }
    // The complete pose: every node and ancestor below the plain group, relative matrices
    // matching the identity matrices of the clusters.
    void AddAll()
    {
        // With one shared matrix M, the body and a bone differ by inverse(M) × M, the identity.
        // Group may be left out as long as it has no transform of its own.
        for (FbxNode* node : {body, hips, spine, head})
            pose->Add(node, Translation(5));
    }

    FbxNode* group = nullptr;
    FbxNode* hips = nullptr;
    FbxNode* spine = nullptr;
    FbxNode* head = nullptr;
    FbxNode* body = nullptr;
    FbxPose* pose = nullptr;
};

TEST_F(BindPoseCheckTest, ReportsEachKindOfProblem)
{
    struct Case {
        const char* name;
        std::function<void(BindPoseCheckTest&)> setUp;
        double tolerance;
        bool result;
        int32_t code;
        const char* message;
        // An empty initialiser leaves the four lists empty. With the body alone stored, the bones'
        // missing parents include Group although it moves nothing, whereas the ancestors list
        // names Group only in the case that gives it a transform.
        std::vector<std::string> lists[4]; // ancestors, links, link ancestors, mismatched
    };
    const Case cases[] = {
        {"complete", [](BindPoseCheckTest& t) { t.AddAll(); }, 1e-6, true, 0, "", {}},
        {"rest pose",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             t.pose->SetIsBindPose(false);
         },
         1e-6, false, 1, "Invalid bind pose object", {}},
        {"missing ancestor",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             // Hips has no cluster, so it is missed as an ancestor and not as a link.
             t.pose->Remove(t.pose->Find(t.hips));
         },
         1e-6, false, 1, "Not all the parents are stored in this BindPose", {{"Hips"}, {}, {}, {}}},
        {"group that moves its children",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             // An offset on Group makes it matter for the nodes below it, so the pose can no
             // longer do without it.
             t.group->lclTranslation.Set(FbxDouble3{{0, 1, 0}});
         },
         1e-6, false, 1, "Not all the parents are stored in this BindPose", {{"Group"}, {}, {}, {}}},
        {"missing link, listed once",
         [](BindPoseCheckTest& t) {
             // Head is the one bone left out; its two clusters yield a single name in the list.
             for (FbxNode* node : {t.body, t.hips, t.spine})
                 t.pose->Add(node, Translation(5));
         },
         1e-6, false, 1, "Not all the deformers are stored in this BindPose", {{}, {"Head"}, {}, {}}},
        {"missing link and its parents",
         [](BindPoseCheckTest& t) { t.pose->Add(t.body, Translation(5)); },
         1e-6, false, 1, "Not all the deformers are stored in this BindPose",
         {{}, {"Spine", "Head"}, {"Hips", "Group"}, {}}},
        {"mismatched matrices",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             // The entry is reached through a pointer, so its matrix can be changed in place
             // without the checks of Add. A mismatch is listed per cluster, hence Head twice.
             FbxPoseEntry* entry = t.pose->GetEntry(t.pose->Find(t.head));
             entry->matrix = Translation(6);
         },
         1e-6, false, 1, "The relative matrices do not match", {{}, {}, {}, {"Head", "Head"}}},
        {"1e-9 apart, tolerance 1e-6",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             // 1e-9 is below the tolerance of 1e-6 and passes; the next case makes the same change
             // with tolerance 0 and fails.
             t.pose->GetEntry(t.pose->Find(t.spine))->matrix[3][0] += 1e-9;
         },
         1e-6, true, 0, "", {}},
        {"1e-9 apart, tolerance 0",
         [](BindPoseCheckTest& t) {
             t.AddAll();
             t.pose->GetEntry(t.pose->Find(t.spine))->matrix[3][0] += 1e-9;
         },
         0.0, false, 1, "The relative matrices do not match", {{}, {}, {}, {"Spine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the manager, scene and nodes made for the test or left by the case before. The
        // framework's own tear-down then disposes of the last set.
        TearDown();
        SetUp();
        c.setUp(*this);
        FbxDynArray<FbxNode*> lists[4];
        FbxReturnStatus status(FbxReturnStatus::InvalidFile); // cleared by the check
        bool result = pose->CheckBindPoseLists(scene_->RootNode(), &lists[0], &lists[1], &lists[2], &lists[3],
                                               c.tolerance, &status);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(status.Code(), c.code);
        EXPECT_STREQ(status.Message(), c.message);
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(Names(lists[l]), c.lists[l]) << "list " << l;
        // Without lists the first problem ends the check with the same outcome and message.
        FbxReturnStatus plain;
        EXPECT_EQ(pose->CheckBindPose(scene_->RootNode(), c.tolerance, &plain), c.result);
        EXPECT_EQ(plain.Code(), c.code);
    }
}

TEST_F(BindPoseCheckTest, FirstProblemEndsTheCheckWithoutItsList)
{
    // Two problems: Hips is missing as an ancestor and Head as a link. Without the ancestor
    // list the check stops at the first; later problems are never reached.
    for (FbxNode* node : {body, spine})
        pose->Add(node, Translation(5));
    FbxDynArray<FbxNode*> links;
    FbxReturnStatus status;
    EXPECT_FALSE(pose->CheckBindPoseLists(scene_->RootNode(), nullptr, &links, nullptr, nullptr, 1e-6, &status));
    // The status tells how far the check got: its message is about the parents, and the links
    // list, though supplied, stays empty.
    EXPECT_STREQ(status.Message(), "Not all the parents are stored in this BindPose");
    EXPECT_EQ(links.GetCount(), 0);
    // With that list, the check goes on until the missing link, whose list is absent.
    FbxDynArray<FbxNode*> ancestors;
    EXPECT_FALSE(pose->CheckBindPoseLists(scene_->RootNode(), &ancestors, nullptr, nullptr, nullptr, 1e-6, &status));
    // The message now names the later problem, while the earlier one is found only in its list.
    EXPECT_STREQ(status.Message(), "Not all the deformers are stored in this BindPose");
    EXPECT_EQ(Names(ancestors), (std::vector<std::string>{"Hips"}));
}

TEST_F(BindPoseCheckTest, NullRootIsAnInvalidParameter)
{
    AddAll();
    FbxReturnStatus status;
    EXPECT_FALSE(pose->CheckBindPose(nullptr, 1e-6, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);
    EXPECT_STREQ(status.Message(), "Invalid parameter");
    EXPECT_FALSE(pose->CheckBindPose(nullptr));
}

TEST_F(BindPoseCheckTest, NotificationGetsTheFindingsAsDetails)
{
    FbxUserNotification* notification = FbxUserNotification::GetOrCreate(manager_, "", "");
    ASSERT_NE(notification, nullptr);
    // Spine and Hips are missing above Head, Spine is also a missing link, and Head's 6 against
    // the body's 5 breaks the relative matrix. Group moves nothing and is not reported.
    pose->Add(body, Translation(5));
    pose->Add(head, Translation(6));
    FbxReturnStatus status;
    EXPECT_FALSE(pose->CheckBindPoseAndNotify(scene_->RootNode(), notification, 1e-6, &status));
    auto details = [&](int32_t id) {
        std::vector<std::string> texts;
        FbxNotificationEntry* entry = notification->EntryById(id);
        for (int32_t i = 0; entry && i < entry->DetailCount(); ++i)
            texts.emplace_back(entry->DetailAt(i)->CStr());
        return texts;
    };
    EXPECT_EQ(details(FbxUserNotification::kIncompleteBindPoseParents), (std::vector<std::string>{"Spine", "Hips"}));
    EXPECT_EQ(details(FbxUserNotification::kIncompleteBindPoseLinks), (std::vector<std::string>{"Spine"}));
    // Head appears once, although the lists name it once per cluster.
    EXPECT_EQ(details(FbxUserNotification::kMismatchedBindPoseMatrices), (std::vector<std::string>{"Head"}));
    // A rest pose names itself, even when the caller keeps no status.
    pose->Rename("Sitting");
    pose->SetIsBindPose(false);
    EXPECT_FALSE(pose->CheckBindPoseAndNotify(scene_->RootNode(), notification));
    EXPECT_EQ(details(FbxUserNotification::kInvalidBindPose), (std::vector<std::string>{"Sitting"}));
    // Without a notification it is the plain check.
    pose->SetIsBindPose(true);
    EXPECT_FALSE(pose->CheckBindPoseAndNotify(scene_->RootNode(), nullptr, 1e-6, &status));
    EXPECT_STREQ(status.Message(), "Not all the parents are stored in this BindPose");
}

// Clusters' bind matrices must reach the check: inverse(L) × T is the relative matrix the
// pose must hold between the skinned node and the bone.
TEST_F(BindPoseCheckTest, ClusterMatricesReachTheCheck)
{
    FbxSkin* skin = static_cast<FbxSkin*>(body->GetGeometry()->GetDeformer(0, 1, nullptr));
    FbxObjectFilter isCluster = FbxObjectFilter::ByClass(FbxCluster::ClassId);
    for (int32_t i = 0; i < skin->RootProperty().SourceObjectCount(isCluster); ++i) {
        auto* cluster = static_cast<FbxCluster*>(skin->RootProperty().SourceObjectAt(isCluster, i));
        cluster->SetTransformMatrix(FbxAffineMatrix44::FromTRS(FbxVec4(3, 0, 0), FbxVec4(), FbxVec4(1, 1, 1)));
        cluster->SetTransformLinkMatrix(FbxAffineMatrix44::FromTRS(FbxVec4(1, 0, 0), FbxVec4(), FbxVec4(1, 1, 1)));
    }
    // The clusters have T = 3 and L = 1, so the expected offset is -1 + 3 = 2, and the pose agrees
    // with 7 - 5 = 2. Setting the body to 5 below gives 0 and must fail.
    pose->Add(body, Translation(7));
    for (FbxNode* node : {hips, spine, head})
        pose->Add(node, Translation(5));
    EXPECT_TRUE(pose->CheckBindPose(scene_->RootNode()));
    pose->GetEntry(pose->Find(body))->matrix = Translation(5);
    FbxReturnStatus status;
    EXPECT_FALSE(pose->CheckBindPose(scene_->RootNode(), 1e-6, &status));
    EXPECT_STREQ(status.Message(), "The relative matrices do not match");
}

TEST_F(BindPoseCheckTest, MissingBindPosesAreCreatedForUncoveredSkins)
{
    // Body is skinned but in no bind pose yet; it sits at the origin, so its clusters'
    // matrices become the entries.
    scene_->RemovePose(pose);
    manager_->CreateMissingBindPoses(scene_);
    ASSERT_EQ(FbxSdkManager::BindPoseCount(scene_), 1);
    FbxPose* made = scene_->PoseAt(scene_->PoseCount() - 1);
    EXPECT_STREQ(made->Name(), "FbxSDKBindPose");
    // Head is entered once in spite of its two clusters, and Hips, an ancestor without a cluster,
    // is not entered.
    EXPECT_EQ(EntryNames(made), (std::vector<std::string>{"Body", "Spine", "Head"}));
    EXPECT_TRUE(made->GetMatrix(0) == FbxMatrix44::Identity());
    EXPECT_FALSE(made->IsLocalMatrix(1));
    // Covered now: a second run adds nothing.
    manager_->CreateMissingBindPoses(scene_);
    EXPECT_EQ(FbxSdkManager::BindPoseCount(scene_), 1);
    EXPECT_EQ(made->GetCount(), 3);
}

TEST_F(BindPoseCheckTest, NodesSharingACoveredGeometryAreCovered)
{
    FbxNode* twin = Node("Twin");
    twin->SetNodeAttribute(body->GetNodeAttribute());
    // An entry for the body is enough: the twin shows the same mesh, so no second pose is made.
    pose->Add(body, Translation(0));
    manager_->CreateMissingBindPoses(scene_);
    EXPECT_EQ(scene_->PoseCount(), 1);
    // Once no bind pose holds either node, the first gets entries, which cover the second.
    pose->Remove(0);
    manager_->CreateMissingBindPoses(scene_);
    // The old pose is empty but remains in the scene, so the new one is the second, at index 1.
    // Twin gets no entry of its own.
    ASSERT_EQ(scene_->PoseCount(), 2);
    EXPECT_EQ(EntryNames(scene_->PoseAt(1)), (std::vector<std::string>{"Body", "Spine", "Head"}));
}

TEST_F(BindPoseCheckTest, MissingBindPoseOfAMovedNodeDerivesTheLinkMatrices)
{
    // With the empty pose out of the way, the new one is at index 0.
    scene_->RemovePose(pose);
    body->lclTranslation.Set(FbxDouble3{{10, 0, 0}});
    manager_->CreateMissingBindPoses(scene_);
    ASSERT_EQ(scene_->PoseCount(), 1);
    FbxPose* made = scene_->PoseAt(0);
    EXPECT_EQ(EntryNames(made), (std::vector<std::string>{"Body", "Spine", "Head"}));
    // The node keeps its global matrix; each bone gets inverse(inverse(L) × T × inverse(G)).
    EXPECT_TRUE(made->GetMatrix(0) == Translation(10));
    // L and T are identities here, so the formula comes down to inverse(inverse(G)) = G, the
    // offset 10 of the body.
    EXPECT_TRUE(made->GetMatrix(1) == Translation(10));
    // The pose made so passes the check once the ancestors are stored.
    made->Add(hips, Translation(0));
    // Hips has no cluster, so its matrix of 0 is not compared; it only has to be present.
    EXPECT_TRUE(made->CheckBindPose(scene_->RootNode()));
}

} // namespace
