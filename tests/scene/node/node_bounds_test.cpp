/*
 * Checks what a node can work out from its meshes and animation: the global bounding box, the
 * nearest hit of a ray, and the time span of the keys at and below it. Fixture helpers build small
 * scenes by hanging nodes in the tree and attaching meshes to them; each test then sets transforms
 * or curves and compares with numbers worked out by hand. The mesh deform function is set on the
 * class and not on one node, so teardown clears it. The last test covers blocks of vectors, which
 * need no manager or scene.
 */
#include "scene/node/node.h"

#include "foundation/time.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/mesh.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

FbxTimeValue Seconds(double s)
{
    // Rounds to the nearest tick instead of cutting off. Expected and actual times both come
    // through here, so the interval test can compare them exactly.
    return FbxTimeValue(std::llround(s * double(FbxTimeValue::kTicksPerSecond)));
}

// Compares X, Y and Z only; tests that care about W read index 3 themselves.
void ExpectNear(const FbxVec4& v, double x, double y, double z, double tolerance = 1e-9)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

class NodeBoundsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "Scene");
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override
    {
        // Without this the function set by one test would still deform meshes in the tests after
        // it.
        FbxNode::SetMeshDeformFunction(nullptr);
        manager_->Destroy();
    }

    FbxNode* Node(const char* name, FbxNode* parent = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        return node;
    }

    // A mesh with the points and polygons given, attached to the node.
    FbxMesh* Mesh(FbxNode* node, std::initializer_list<FbxVec4> points,
                  std::initializer_list<std::initializer_list<int32_t>> polygons)
    {
        FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(mesh->InitControlPoints(int32_t(points.size())));
        int32_t i = 0;
        for (const FbxVec4& p : points)
            EXPECT_TRUE(mesh->SetControlPointAt(p, i++));
        for (const auto& polygon : polygons) {
            EXPECT_TRUE(mesh->BeginPolygon());
            for (int32_t index : polygon)
                EXPECT_TRUE(mesh->AddPolygon(index));
            mesh->EndPolygon();
        }
        // Has to come after the points are set, since the box is worked out from them. Box queries
        // at the infinite time read this stored box, not the points.
        mesh->ComputeBBox();
        EXPECT_TRUE(node->AddNodeAttribute(mesh));
        return mesh;
    }

    // Only the faces at Z = -0.5 and Z = 0.5 are given as polygons. That is enough here, as the
    // box tests depend on the eight points and none of them picks against this cube.
    FbxMesh* UnitCube(FbxNode* node)
    {
        return Mesh(node,
                    {FbxVec4(-0.5, -0.5, -0.5), FbxVec4(0.5, -0.5, -0.5), FbxVec4(0.5, 0.5, -0.5),
                     FbxVec4(-0.5, 0.5, -0.5), FbxVec4(-0.5, -0.5, 0.5), FbxVec4(0.5, -0.5, 0.5),
                     FbxVec4(0.5, 0.5, 0.5), FbxVec4(-0.5, 0.5, 0.5)},
                    {{0, 1, 2, 3}, {4, 5, 6, 7}});
    }

    // A triangle in the plane Z = 0 around the origin, wound counter-clockwise seen from +Z.
    FbxMesh* Triangle(FbxNode* node, std::initializer_list<int32_t> indices = {0, 1, 2})
    {
        // The edges from point 0 are (2, 0, 0) and (1, 2, 0); their cross product is (0, 0, 4), so
        // the front side faces +Z as long as the indices keep this order.
        return Mesh(node, {FbxVec4(-1, -1, 0), FbxVec4(1, -1, 0), FbxVec4(0, 1, 0)}, {indices});
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

TEST_F(NodeBoundsTest, NodeWithoutMeshHasNoBox)
{
    FbxNode* node = Node("empty");
    // centre starts at 7 to prove that the call writes it even when it finds no mesh.
    FbxVec4 lo, hi, centre(7, 7, 7, 7);
    EXPECT_FALSE(node->EvaluateGlobalBoundingBox(lo, hi, centre));
    // With nothing to cover, the box comes back inside out, lowest corner at the largest double
    // and highest at the smallest, so callers must test the result before using it.
    EXPECT_EQ(lo[0], DBL_MAX);
    EXPECT_EQ(hi[2], -DBL_MAX);
    ExpectNear(centre, 0, 0, 0);
    EXPECT_EQ(centre[3], 0.0);
}

TEST_F(NodeBoundsTest, BoxFollowsTranslationRotationAndGeometricOffset)
{
    // About 0.7071: the corner (0.5, 0.5) turned by 45 degrees lands on (0, 0.7071), which is how
    // far the turned cube reaches along X and Y.
    const double r = std::sqrt(0.5); // half diagonal of the unit square
    struct Case {
        const char* name;
        FbxVec4 translation;
        FbxVec4 rotation;
        FbxVec4 geometricTranslation;
        FbxVec4 lo;
        FbxVec4 hi;
    } cases[] = {
        {"translated", FbxVec4(10, 0, 0), FbxVec4(0, 0, 0), FbxVec4(0, 0, 0), FbxVec4(9.5, -0.5, -0.5),
         FbxVec4(10.5, 0.5, 0.5)},
        // Two transformed corners would give a flat box here: all eight are needed.
        {"rotated 45 about Z", FbxVec4(0, 0, 0), FbxVec4(0, 0, 45), FbxVec4(0, 0, 0), FbxVec4(-r, -r, -0.5),
         FbxVec4(r, r, 0.5)},
        {"rotated 90 about Y", FbxVec4(0, 0, 0), FbxVec4(0, 90, 0), FbxVec4(0, 0, 0), FbxVec4(-0.5, -0.5, -0.5),
         FbxVec4(0.5, 0.5, 0.5)},
        {"geometric offset", FbxVec4(1, 0, 0), FbxVec4(0, 0, 0), FbxVec4(0, 2, 0), FbxVec4(0.5, 1.5, -0.5),
         FbxVec4(1.5, 2.5, 0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxNode* node = Node(c.name);
        UnitCube(node);
        node->lclTranslation.Set(FbxDouble3{{c.translation[0], c.translation[1], c.translation[2]}});
        node->lclRotation.Set(FbxDouble3{{c.rotation[0], c.rotation[1], c.rotation[2]}});
        // The geometric offset moves the mesh inside the node, before the node's own transform. In
        // the last case the offset (0, 2, 0) and the translation (1, 0, 0) put the cube's middle
        // at (1, 2, 0), hence X from 0.5 to 1.5 and Y from 1.5 to 2.5.
        node->SetGeometricTranslation(0, c.geometricTranslation);
        FbxVec4 lo, hi, centre;
        ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre));
        ExpectNear(lo, c.lo[0], c.lo[1], c.lo[2]);
        ExpectNear(hi, c.hi[0], c.hi[1], c.hi[2]);
        ExpectNear(centre, (c.lo[0] + c.hi[0]) / 2, (c.lo[1] + c.hi[1]) / 2, (c.lo[2] + c.hi[2]) / 2);
    }
}

TEST_F(NodeBoundsTest, BoxCoversEveryMeshAndSkipsLoadedEmptyOnes)
{
    FbxNode* node = Node("two");
    UnitCube(node);
    // A flat triangle away from the cube, at X 3, Y 4 to 5 and Z 5 to 6. It sets the upper corner
    // (3, 5, 6) while the cube still sets the lower one.
    Mesh(node, {FbxVec4(3, 4, 5), FbxVec4(3, 4, 6), FbxVec4(3, 5, 5)}, {{0, 1, 2}});
    FbxMesh* empty = FbxMesh::Create(scene_, "empty");
    // Marked as loaded but holding no points, this mesh must be skipped. If its stored box were
    // merged in, the lower corner would drop to -100.
    empty->SetFlags(FbxObjectFlagContentLoaded, true);
    empty->bboxMin.Set(FbxDouble3{{-100, -100, -100}});
    ASSERT_TRUE(node->AddNodeAttribute(empty));
    FbxVec4 lo, hi, centre;
    ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre));
    ExpectNear(lo, -0.5, -0.5, -0.5);
    ExpectNear(hi, 3, 5, 6);
}

TEST_F(NodeBoundsTest, DeformedBoxUsesTheDeformerAndSkinnedPointsStayGlobal)
{
    FbxNode* node = Node("skinned");
    FbxMesh* mesh = UnitCube(node);
    node->lclTranslation.Set(FbxDouble3{{100, 0, 0}});
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    ASSERT_GE(mesh->AddDeformer(skin), 0);

    // A finite time asks for the deformed mesh, in contrast to the call without a time below.
    const FbxTimeValue time = Seconds(1);
    FbxVec4 lo, hi, centre;
    // The evaluator cannot deform it here (no animation stack): the stored box stands.
    ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre, time));
    ExpectNear(lo, 99.5, -0.5, -0.5);

    FbxNode::SetMeshDeformFunction(
        [](FbxNode*, FbxMesh*, const FbxTimeValue&, FbxVec4* points, int32_t count, bool& skinned) {
            for (int32_t i = 0; i < count; ++i)
                points[i] = FbxVec4(points[i][0] * 2, points[i][1] * 2, points[i][2] * 2);
            // Reports that the points are already global, so the node's translation of 100 must
            // not be added. Doubling 0.5 gives a box from -1 to 1; with the translation X would
            // run from 99 to 101.
            skinned = true;
            return true;
        });
    ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre, time));
    ExpectNear(lo, -1, -1, -1);
    ExpectNear(hi, 1, 1, 1);
    // The infinite time means the undeformed mesh.
    ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre));
    ExpectNear(lo, 99.5, -0.5, -0.5);
}

// With an animation stack the deformation evaluator skins the points: one bone moved 10 along Z
// after binding carries the whole cube, and skinned points are global (the node's own
// translation does not apply again).
TEST_F(NodeBoundsTest, SkinnedBoxFollowsItsBone)
{
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "Base");
    ASSERT_TRUE(stack->AddMember(layer));
    FbxNode* node = Node("skinned");
    FbxMesh* mesh = UnitCube(node);
    node->lclTranslation.Set(FbxDouble3{{100, 0, 0}});
    FbxNode* bone = Node("bone");
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    FbxCluster* cluster = FbxCluster::Create(scene_, "cluster");
    ASSERT_TRUE(skin->AddCluster(cluster));
    ASSERT_GE(mesh->AddDeformer(skin), 0);
    cluster->SetLink(bone);
    // A weight of 1 on each point ties the whole cube to this single bone.
    for (int32_t i = 0; i < mesh->GetControlPointsCount(); ++i)
        cluster->AddControlPointIndex(i, 1.0);
    // An identity bind matrix says the bone stood at the origin when bound, so its later
    // translation is the full movement handed to the points.
    cluster->SetTransformLinkMatrix(FbxAffineMatrix44());
    bone->lclTranslation.Set(FbxDouble3{{0, 0, 10}});

    FbxVec4 lo, hi, centre;
    ASSERT_TRUE(node->EvaluateGlobalBoundingBox(lo, hi, centre, Seconds(1)));
    // Z runs from -0.5 + 10 to 0.5 + 10, while X stays around 0 although the node itself stands at
    // 100.
    ExpectNear(lo, -0.5, -0.5, 9.5);
    ExpectNear(hi, 0.5, 0.5, 10.5);
}

// Covers culling, misses and the lower limit on distance. A ray starting only 1e-7 in front of the
// triangle counts as a miss, although it points straight at it.
TEST_F(NodeBoundsTest, RayPicking)
{
    struct Case {
        const char* name;
        FbxVec4 origin;
        FbxVec4 direction;
        bool culling;
        bool hit;
        // Measured along the direction, so the expected point is origin + direction * distance:
        // from Z = 5 going down by 5 gives Z = 0. Not read for misses.
        double distance;
    } cases[] = {
        {"straight down Z", FbxVec4(0, 0, 5), FbxVec4(0, 0, -1), false, true, 5},
        {"front face with culling", FbxVec4(0, 0, 5), FbxVec4(0, 0, -1), true, true, 5},
        {"back face with culling", FbxVec4(0, 0, -5), FbxVec4(0, 0, 1), true, false, 0},
        {"back face without culling", FbxVec4(0, 0, -5), FbxVec4(0, 0, 1), false, true, 5},
        {"beside the triangle", FbxVec4(3, 0, 5), FbxVec4(0, 0, -1), false, false, 0},
        {"parallel to it", FbxVec4(0, 0, 0.5), FbxVec4(1, 0, 0), false, false, 0},
        {"pointing away", FbxVec4(0, 0, 5), FbxVec4(0, 0, 1), false, false, 0},
        {"touching at 1e-7", FbxVec4(0, 0, 1e-7), FbxVec4(0, 0, -1), false, false, 0},
    };
    FbxNode* node = Node("picked");
    Triangle(node);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 9 so that a miss can be shown to leave the caller's vector untouched.
        FbxVec4 hit(9, 9, 9, 9);
        ASSERT_EQ(node->IntersectRay(hit, c.origin, c.direction, c.culling), c.hit);
        if (c.hit) {
            ExpectNear(hit, c.origin[0] + c.direction[0] * c.distance, c.origin[1] + c.direction[1] * c.distance,
                       c.origin[2] + c.direction[2] * c.distance);
            EXPECT_NEAR(hit[2], 0.0, 1e-12);
            EXPECT_EQ(hit[3], 1.0);
        } else {
            EXPECT_EQ(hit[0], 9.0);
        }
    }
}

TEST_F(NodeBoundsTest, RayPickingTakesTheNearestHitInGlobalSpace)
{
    FbxNode* node = Node("moved");
    node->lclTranslation.Set(FbxDouble3{{0, 0, 2}});
    Triangle(node);
    // The node stands at Z = 2, so the two triangles lie at global Z 2 and 1. From Z = 5 they are
    // 3 and 4 away, and the nearer one must win.
    Mesh(node, {FbxVec4(-1, -1, -1), FbxVec4(1, -1, -1), FbxVec4(0, 1, -1)}, {{0, 1, 2}});
    FbxVec4 hit;
    ASSERT_TRUE(node->IntersectRay(hit, FbxVec4(0, 0, 5), FbxVec4(0, 0, -1)));
    ExpectNear(hit, 0, 0, 2);
}

TEST_F(NodeBoundsTest, RayPickingSkipsQuadsAndTrianglesWithBadIndices)
{
    FbxNode* quad = Node("quad");
    Mesh(quad, {FbxVec4(-1, -1, 0), FbxVec4(1, -1, 0), FbxVec4(1, 1, 0), FbxVec4(-1, 1, 0)}, {{0, 1, 2, 3}});
    FbxVec4 hit;
    // The ray runs through the middle of the quad and still finds nothing: only polygons with
    // three corners are tested.
    EXPECT_FALSE(quad->IntersectRay(hit, FbxVec4(0, 0, 5), FbxVec4(0, 0, -1)));

    // A file may name points the mesh does not have; such a triangle is skipped, the good one hit.
    FbxNode* bad = Node("bad");
    FbxMesh* mesh = Triangle(bad);
    ASSERT_TRUE(mesh->BeginPolygon());
    ASSERT_TRUE(mesh->AddPolygon(0));
    ASSERT_TRUE(mesh->AddPolygon(1));
    ASSERT_TRUE(mesh->AddPolygon(2));
    // The polygon is built with valid indices and then spoiled directly in the vertex array.
    // Polygon 0 fills slots 0 to 2, so polygon 1 starts at slot 3.
    int32_t* vertices = mesh->GetPolygonVertices();
    vertices[3] = 1000000; // polygon 1, vertex 0
    vertices[5] = -7;      // polygon 1, vertex 2
    ASSERT_TRUE(bad->IntersectRay(hit, FbxVec4(0, 0, 5), FbxVec4(0, 0, -1)));
    ExpectNear(hit, 0, 0, 0);
}

TEST_F(NodeBoundsTest, AnimationIntervalCoversTheSubtreeInOneLayer)
{
    FbxNode* root = Node("root");
    FbxNode* child = Node("child", root);
    FbxNode* grandchild = Node("grandchild", child);
    FbxNode* other = Node("other");

    FbxTimeRange interval;
    EXPECT_FALSE(root->GetAnimationInterval(interval)); // no stack at all
    // A failed query leaves a reversed range, so an empty result cannot pass for a real one.
    EXPECT_TRUE(interval.IsReversed());

    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    FbxAnimLayer* base = FbxAnimLayer::CreateInContainer(scene_, "Base");
    FbxAnimLayer* top = FbxAnimLayer::CreateInContainer(scene_, "Top");
    ASSERT_TRUE(stack->AddMember(base));
    ASSERT_TRUE(stack->AddMember(top));

    // A curve with keys (seconds, value) on channel X of the property's curve node in the layer.
    auto animate = [&](FbxMemberPropertyT<FbxDouble3>& property, FbxAnimLayer* layer,
                       std::initializer_list<double> times) {
        // The curve node needs both links: the layer membership decides which layer index finds
        // it, the link to the property which node it animates.
        FbxAnimCurveNode* curveNode = FbxAnimCurveNode::CreateTypedCurveNode(property.Ref(), scene_);
        // A failing ASSERT leaves only this lambda; the test itself goes on.
        ASSERT_NE(curveNode, nullptr);
        ASSERT_TRUE(layer->AddMember(curveNode));
        ASSERT_TRUE(property.Ref().LinkSource(curveNode));
        FbxAnimCurve* curve = FbxAnimCurve::Create(scene_, "");
        ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
        int32_t index = 0;
        for (double t : times)
            curve->KeySetAll(index++, Seconds(t), float(t), KFCURVE_INTERPOLATION_LINEAR);
    };
    EXPECT_FALSE(root->GetAnimationInterval(interval)); // a stack, nothing animated
    animate(grandchild->lclRotation, base, {2, 3});
    // This node is a sibling of root, not below it. Its wide span from -10 to 50 would show up at
    // once if the search left the subtree.
    animate(other->lclTranslation, base, {-10, 50});
    animate(child->lclScaling, top, {-1, 9});

    struct Case {
        const char* name;
        FbxNode* node;
        // Null leaves the choice of stack to the call, which here must find the only one in the
        // scene.
        FbxAnimStack* stack;
        int32_t layer;
        bool found;
        double start;
        double stop;
    } cases[] = {
        {"only the grandchild is animated in the base layer", root, nullptr, 0, true, 2, 3},
        {"same with the stack given", root, stack, 0, true, 2, 3},
        {"top layer", root, stack, 1, true, -1, 9},
        {"layer out of range", root, stack, 2, false, 0, 0},
        {"negative layer", root, stack, -1, false, 0, 0},
        {"leaf without animation", Node("still", grandchild), nullptr, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // interval is shared by all cases, so a case that finds nothing must reset it; otherwise
        // the span of an earlier case would remain and fail the check for a reversed range.
        ASSERT_EQ(c.node->GetAnimationInterval(interval, c.stack, c.layer), c.found);
        if (c.found) {
            EXPECT_EQ(interval.start, Seconds(c.start));
            EXPECT_EQ(interval.stop, Seconds(c.stop));
        } else {
            EXPECT_TRUE(interval.IsReversed());
        }
    }
}

TEST(Vec4BlockTest, BlocksAreZeroFilledAndRefuseBadCounts)
{
    FbxVec4* block = NewVec4Block(3);
    ASSERT_NE(block, nullptr);
    // The block remembers its own count, so the pointer alone is enough to ask for it or to free
    // it.
    EXPECT_EQ(Vec4BlockCount(block), 3);
    for (int32_t i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(block[i][k], 0.0);
    FreeVec4Block(block);
    EXPECT_EQ(NewVec4Block(-1), nullptr);
    // Zero is a valid count, unlike -1: it gives a real, non-null block with no elements, which is
    // freed like any other.
    FbxVec4* empty = NewVec4Block(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Vec4BlockCount(empty), 0);
    FreeVec4Block(empty);
    FreeVec4Block(nullptr);
}

} // namespace
