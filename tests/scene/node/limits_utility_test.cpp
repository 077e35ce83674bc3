/*
 * Checks the helper that reads and writes a node's translation, rotation and scaling limits and
 * derives them from the node's place in its hierarchy. The kinds are passed as numbers: 0 for
 * translation, 1 for rotation, 2 for scaling. The utility works directly on the node it is given,
 * so the tests write through one and read back through the other. The later tests build small
 * chains of nodes, compute limits automatically and check which way a chain is taken to continue.
 */
#include "scene/node/limits_utility.h"

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

class LimitsUtilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }

    // Without a parent the node goes under the scene root. AddChild is checked with EXPECT, since
    // ASSERT cannot be used in a function that returns a value, so the node is returned even when
    // the link fails.
    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        EXPECT_TRUE((parent ? parent : scene_->RootNode())->AddChild(node));
        return node;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// With the default tolerance of 0 the components must match exactly; tests that go through
// matrices or trigonometry pass a small one.
void ExpectVec(const FbxVec4& v, double x, double y, double z, double w, double tolerance = 0.0)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
    EXPECT_NEAR(v[3], w, tolerance);
}

TEST_F(LimitsUtilityTest, AccessorsOfCases)
{
    // A case gets a fresh node and a utility bound to it, so flags left by one case cannot reach
    // the next.
    struct Case {
        const char* name;
        std::function<void(LimitsUtility&, FbxNode*)> check;
    };
    const Case cases[] = {
        {"auto off for rotation activates and limits in rotation space",
         [](LimitsUtility& u, FbxNode* n) {
             EXPECT_TRUE(u.GetAuto(1));
             u.SetAuto(1, false);
             EXPECT_TRUE(n->GetRotationLimits().GetActive());
             EXPECT_TRUE(n->GetUseRotationSpaceForLimitOnly(0));
             EXPECT_FALSE(u.GetAuto(1));
             // Going back to auto undoes the activation but not the rotation-space flag, so
             // switching off and on again does not restore the node completely.
             u.SetAuto(1, true);
             EXPECT_FALSE(n->GetRotationLimits().GetActive());
             EXPECT_TRUE(n->GetUseRotationSpaceForLimitOnly(0));
         }},
        {"auto off for translation leaves rotation space alone",
         [](LimitsUtility& u, FbxNode* n) {
             u.SetAuto(0, false);
             EXPECT_TRUE(n->GetTranslationLimits().GetActive());
             EXPECT_FALSE(n->GetUseRotationSpaceForLimitOnly(0));
         }},
        {"enable sets and clears the six bits together",
         [](LimitsUtility& u, FbxNode* n) {
             u.SetEnable(0, true);
             EXPECT_EQ(n->GetTranslationLimits().flags, FbxLimitsRecord::kMinMaxBits);
             EXPECT_TRUE(u.GetEnable(0));
             u.SetEnable(0, false);
             EXPECT_EQ(n->GetTranslationLimits().flags, 0u);
             EXPECT_FALSE(u.GetEnable(0));
         }},
        {"enable with one bit already set changes nothing",
         [](LimitsUtility& u, FbxNode* n) {
             // The request to enable is dropped when a bit is already set: the flags still hold
             // the X minimum alone, not the six bits. A partly limited record has to be cleared
             // first to become fully enabled.
             n->GetScalingLimits().SetMinXActive(true);
             u.SetEnable(2, true);
             EXPECT_EQ(n->GetScalingLimits().flags, FbxLimitsRecord::kMinXBit);
         }},
        {"default of translation is minimum and maximum",
         [](LimitsUtility& u, FbxNode*) {
             // The fourth component is not given here and reads back as 1, as it does for the
             // other valid kinds.
             u.SetDefault(0, FbxVec4(1, 2, 3));
             ExpectVec(u.GetMin(0), 1, 2, 3, 1);
             ExpectVec(u.GetMax(0), 1, 2, 3, 1);
             ExpectVec(u.GetDefault(0), 1, 2, 3, 1);
         }},
        {"default of rotation is the pre-rotation",
         [](LimitsUtility& u, FbxNode* n) {
             u.SetDefault(1, FbxVec4(10, 20, 30));
             // The fourth component is compared with itself, which leaves x, y and z as the real
             // check.
             ExpectVec(n->GetPreRotation(0), 10, 20, 30, n->GetPreRotation(0)[3]);
             ExpectVec(u.GetDefault(1), 10, 20, 30, u.GetDefault(1)[3]);
             // Unlike translation, setting the rotation default leaves the minimum and maximum at
             // zero, because the value goes to the pre-rotation instead.
             ExpectVec(u.GetMin(1), 0, 0, 0, 1);
             ExpectVec(u.GetMax(1), 0, 0, 0, 1);
         }},
        {"minimum and maximum of rotation",
         [](LimitsUtility& u, FbxNode*) {
             u.SetMin(1, FbxVec4(-5, -6, -7));
             u.SetMax(1, FbxVec4(5, 6, 7));
             ExpectVec(u.GetMin(1), -5, -6, -7, 1);
             ExpectVec(u.GetMax(1), 5, 6, 7, 1);
         }},
        {"rotation type 0 is spheric in the pivot set only",
         [](LimitsUtility& u, FbxNode* n) {
             EXPECT_EQ(u.GetRotationType(), 1);
             u.SetRotationType(0);
             EXPECT_EQ(u.GetRotationType(), 0);
             EXPECT_TRUE(u.IsSphericRotation());
             // The spheric choice must not leak into the rotation order of the node's transform,
             // which stays 0.
             EXPECT_EQ(static_cast<const FbxNode*>(n)->GetTransform().GetRotationOrder().GetOrder(), 0);
             // The getter answers 0 or 1 and not the number passed in: 3 reads back as 1.
             u.SetRotationType(3);
             EXPECT_EQ(u.GetRotationType(), 1);
             EXPECT_FALSE(u.IsSphericRotation());
         }},
        {"rotation axis is the post-rotation; axis length is kept",
         [](LimitsUtility& u, FbxNode* n) {
             EXPECT_EQ(u.GetAxisLength(), 1.0);
             u.SetRotationAxis(FbxVec4(0, 45, 0));
             ExpectVec(n->GetPostRotation(0), 0, 45, 0, n->GetPostRotation(0)[3]);
             ExpectVec(u.GetRotationAxis(), 0, 45, 0, u.GetRotationAxis()[3]);
             u.SetAxisLength(2.5);
             EXPECT_EQ(u.GetAxisLength(), 2.5);
         }},
        {"other kinds",
         [](LimitsUtility& u, FbxNode* n) {
             // The two values just outside the range 0 to 2. Setters ignore them, and getters
             // answer auto, not enabled and a vector whose fourth component is 0, where a valid
             // kind gives 1.
             for (int32_t kind : {-1, 3}) {
                 u.SetAuto(kind, false);
                 u.SetEnable(kind, true);
                 u.SetMin(kind, FbxVec4(1, 1, 1));
                 u.SetDefault(kind, FbxVec4(1, 1, 1));
                 EXPECT_TRUE(u.GetAuto(kind));
                 EXPECT_FALSE(u.GetEnable(kind));
                 ExpectVec(u.GetMin(kind), 0, 0, 0, 0);
                 ExpectVec(u.GetMax(kind), 0, 0, 0, 0);
                 ExpectVec(u.GetDefault(kind), 0, 0, 0, 0);
             }
             // A bitwise comparison with a fresh transform shows that the ignored setters wrote
             // nothing at all, not even an equal-looking value.
             EXPECT_TRUE(static_cast<const FbxNode*>(n)->GetTransform().SameBits(FbxTransform()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNode* node = Node(c.name);
        LimitsUtility utility(node);
        c.check(utility, node);
    }
    // A utility without node answers the defaults.
    LimitsUtility none(nullptr);
    // With no node these calls have to return without touching one, and the getters fall back to
    // fixed answers.
    none.SetAuto(0, false);
    none.SetRotationType(0);
    none.ComputeAutoLimits(nullptr);
    EXPECT_TRUE(none.GetAuto(0));
    EXPECT_FALSE(none.IsSphericRotation());
    ExpectVec(none.GetRotationAxis(), 0, 0, 0, 0);
}

TEST_F(LimitsUtilityTest, AutoLimitsLeaveActiveRecordsAndRootsAlone)
{
    FbxNode* parent = Node("parent");
    FbxNode* node = Node("node", parent);
    node->lclTranslation.Set(FbxDouble3{{1, 2, 3}});
    Node("child", node)->lclTranslation.Set(FbxDouble3{{0, 4, 0}});
    LimitsUtility utility(node);
    // Turning auto off activates the three records, which is what makes ComputeAutoLimits pass
    // them over. It has to come before the snapshot, because it changes the node itself.
    for (int32_t kind = 0; kind < 3; ++kind)
        utility.SetAuto(kind, false);
    const FbxTransform before = static_cast<const FbxNode*>(node)->GetTransform();
    utility.ComputeAutoLimits(node);
    EXPECT_TRUE(static_cast<const FbxNode*>(node)->GetTransform().SameBits(before));
    // The child lies 4 away, so a computed length would be 4; the initial 1 shows that this part
    // was skipped too.
    EXPECT_EQ(utility.GetAxisLength(), 1.0);

    FbxNode* root = scene_->RootNode();
    LimitsUtility rootUtility(root);
    // The scene root has no parent to measure against, so its transform and axis length stay as
    // they were.
    rootUtility.ComputeAutoLimits(root);
    EXPECT_TRUE(static_cast<const FbxNode*>(root)->GetTransform().SameBits(FbxTransform()));
    EXPECT_EQ(rootUtility.GetAxisLength(), 1.0);
}

// Builds parent, node and child with simple numbers, so that the expected limits, axes and length
// can be worked out by hand.
TEST_F(LimitsUtilityTest, AutoLimitsPointAlongTheChain)
{
    FbxNode* parent = Node("parent");
    FbxNode* node = Node("node", parent);
    node->lclTranslation.Set(FbxDouble3{{0, 3, 0}});
    node->lclRotation.Set(FbxDouble3{{0, 0, 90}});
    node->lclScaling.Set(FbxDouble3{{2, 2, 2}});
    Node("child", node)->lclTranslation.Set(FbxDouble3{{4, 0, 0}});
    LimitsUtility utility(node);
    utility.ComputeAutoLimits(node);

    // Minimum and maximum are both set to the current local value, which pins translation at (0,
    // 3, 0) and, below, scaling at (2, 2, 2).
    ExpectVec(utility.GetMin(0), 0, 3, 0, 1, 1e-12);
    ExpectVec(utility.GetMax(0), 0, 3, 0, 1, 1e-12);
    ExpectVec(utility.GetMin(2), 2, 2, 2, 1, 1e-12);
    ExpectVec(utility.GetMax(2), 2, 2, 2, 1, 1e-12);
    // The length is the child's local translation, 4. The node's own scaling of 2 does not enter,
    // or it would be 8.
    EXPECT_DOUBLE_EQ(utility.GetAxisLength(), 4.0);
    // The node stands 3 away from its parent, so it has a direction of its own and is not spheric;
    // the joint further down, with no offset, is.
    EXPECT_FALSE(utility.IsSphericRotation());

    // The node's orientation turned by the post-rotation has its first axis towards the
    // child: the node's X turned by 90 degrees about Z, that is +Y.
    FbxAffineMatrix44 rn;
    rn.SetRotationRows(FbxVec4(0, 0, 90));
    const FbxAffineMatrix44 post = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), utility.GetRotationAxis(), FbxVec4(1, 1, 1));
    // Row 0 is where the first axis ends up. The child lies on the node's own X, so the result is
    // that X after the node's 90 degrees: (1, 0, 0) becomes (0, 1, 0). The fourth component is
    // replaced by 0 to compare directions alone.
    FbxVec4 axis = (rn * post).GetRow(0);
    ExpectVec(FbxVec4(axis[0], axis[1], axis[2], 0), 0, 1, 0, 0, 1e-9);
    // The parent has no rotation: the pre-rotation is the whole orientation.
    const FbxAffineMatrix44 pre = FbxAffineMatrix44::FromTRS(FbxVec4(0, 0, 0), utility.GetDefault(1), FbxVec4(1, 1, 1));
    axis = pre.GetRow(0);
    ExpectVec(FbxVec4(axis[0], axis[1], axis[2], 0), 0, 1, 0, 0, 1e-9);

    // A node on top of its parent turns freely.
    FbxNode* joint = Node("joint", parent);
    Node("tip", joint)->lclTranslation.Set(FbxDouble3{{0, 0, 2}});
    LimitsUtility jointUtility(joint);
    jointUtility.ComputeAutoLimits(joint);
    EXPECT_TRUE(jointUtility.IsSphericRotation());
    EXPECT_DOUBLE_EQ(jointUtility.GetAxisLength(), 2.0);
}

// The search has three steps: the longest child of the node's own group, then the longest child of
// whatever kind, then the node's control points. Lengths are chosen so that stopping at the wrong
// step gives a different number.
TEST_F(LimitsUtilityTest, ContinuationDirectionPrefersTheNodesOwnKind)
{
    auto skeleton = [&](FbxNode* node, int32_t type) {
        FbxSkeleton* s = FbxSkeleton::Create(scene_, "s");
        s->SetSkeletonType(type);
        node->SetNodeAttribute(s);
    };
    // Children are placed along X, so the x of the returned direction tells which child was
    // chosen. An empty attach function leaves the child without an attribute.
    auto child = [&](FbxNode* parent, double length, const std::function<void(FbxNode*)>& attach) {
        FbxNode* c = Node("c", parent);
        c->lclTranslation.Set(FbxDouble3{{length, 0, 0}});
        if (attach)
            attach(c);
        return c;
    };
    auto marker = [&](FbxNode* node) { node->SetNodeAttribute(FbxMarker::Create(scene_, "m")); };

    // A limb joint continues to the longest limb child, not to the longer root-type or plain one.
    FbxNode* limb = Node("limb");
    skeleton(limb, FbxSkeleton::eLimbNode);
    // Choosing by length alone would give 9, and choosing among skeletons of whatever type would
    // give 7. The answer 2 needs both rules: limb types first, then the longer of 1 and 2.
    child(limb, 1, [&](FbxNode* n) { skeleton(n, FbxSkeleton::eLimb); });
    child(limb, 2, [&](FbxNode* n) { skeleton(n, FbxSkeleton::eLimbNode); });
    child(limb, 7, [&](FbxNode* n) { skeleton(n, FbxSkeleton::eRoot); });
    child(limb, 9, nullptr);
    ExpectVec(LimitsUtility::FindContinuationDirection(limb), 2, 0, 0, 1);

    // A plain node prefers plain children; a marker prefers markers.
    FbxNode* plain = Node("plain");
    // The marker at 8 is longer but of another group, so the plain child at 3 wins.
    child(plain, 3, nullptr);
    child(plain, 8, marker);
    ExpectVec(LimitsUtility::FindContinuationDirection(plain), 3, 0, 0, 1);
    FbxNode* mark = Node("mark");
    marker(mark);
    child(mark, 3, nullptr);
    child(mark, 5, marker);
    child(mark, 5, marker); // not strictly longer: the first stays
    ExpectVec(LimitsUtility::FindContinuationDirection(mark), 5, 0, 0, 1);

    // Without a child of its own group: the longest child of all.
    FbxNode* lone = Node("lone");
    // Neither child has a skeleton, so the group search finds nothing and length decides between 6
    // and 4, whatever the kinds are.
    skeleton(lone, FbxSkeleton::eRoot);
    child(lone, 6, marker);
    child(lone, 4, nullptr);
    ExpectVec(LimitsUtility::FindContinuationDirection(lone), 6, 0, 0, 1);

    // Without children: the farthest control point, or (0, 0, 0, 1) without geometry.
    FbxNode* leaf = Node("leaf");
    ExpectVec(LimitsUtility::FindContinuationDirection(leaf), 0, 0, 0, 1);
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    ASSERT_TRUE(mesh->InitControlPoints(3));
    mesh->GetControlPoints()[0] = FbxVec4(1, 0, 0, 1);
    // This point and the next are both 3 from the origin. The expected result is this one, so a
    // later point has to be strictly farther to take over.
    mesh->GetControlPoints()[1] = FbxVec4(0, -3, 0, 1);
    mesh->GetControlPoints()[2] = FbxVec4(0, 0, 3, 1);
    leaf->SetNodeAttribute(mesh);
    ExpectVec(LimitsUtility::FindContinuationDirection(leaf), 0, -3, 0, 1);
    for (int32_t i = 0; i < 3; ++i)
        mesh->GetControlPoints()[i] = FbxVec4(0, 0, 0, 1);
    // With the points at the origin none is farther than distance 0, and the answer keeps a fourth
    // component of 0. That differs from FindContinuationDirection, which gives (0, 0, 0, 1) for
    // the leaf without geometry.
    ExpectVec(LimitsUtility::FindFarthestControlPoint(leaf), 0, 0, 0, 0);
}

} // namespace
