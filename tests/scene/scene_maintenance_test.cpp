/*
 * Tests of the scene-wide maintenance passes of FbxScene: syncing visibility, bounding boxes,
 * detaching curves, regenerating normals and taking a parent's scale out of "Rrs" children. A test
 * builds a small node tree through the fixture's helpers, runs one pass on the scene or on a node,
 * then reads the properties, layer elements or animation curves back. Table-driven tests reuse one
 * scene for their cases, so nodes, stacks and layers of earlier cases can still be there when a
 * later case runs. The scaling tests compute the expected quotient by hand or through a small
 * linear interpolator. A last test pins the option paths and defaults of the curve filters.
 */
#include "scene/scene.h"

#include "foundation/time.h"
#include "foundation/vector.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/boundary.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/line.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/geometry/sub_div.h"
#include "scene/geometry/trim_nurbs_surface.h"
#include "scene/node/cached_effect.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/lod_group.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/optical_reference.h"
#include "scene/node/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Gives a test its own manager and scene. The scene is created in the manager, and TearDown
// destroys just the manager, so objects made in a test need no cleanup of their own and must not
// be used after it.
class SceneMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        scene_ = FbxScene::Create(manager_, "scene");
    }
    void TearDown() override { manager_->Destroy(); }

    // A null parent means the scene's root node, so a node made here is always part of the tree
    // that the passes walk. The attribute is optional; without one the node is a plain group.
    FbxNode* Node(const char* name, FbxNode* parent, FbxNodeAttribute* attribute = nullptr)
    {
        FbxNode* node = FbxNode::Create(scene_, name);
        if (attribute)
            node->SetNodeAttribute(attribute);
        (parent ? parent : scene_->RootNode())->AddChild(node);
        return node;
    }

    // A mesh whose points span the box lo..hi.
    FbxMesh* BoxMesh(const FbxVec4& lo, const FbxVec4& hi)
    {
        // Two opposite corners are enough for an extent, so the mesh has no polygons. Tests that
        // need faces have to build their own mesh.
        FbxMesh* mesh = FbxMesh::Create(scene_, "box");
        mesh->InitControlPoints(2);
        mesh->SetControlPointAt(lo, 0);
        mesh->SetControlPointAt(hi, 1);
        return mesh;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
};

// The table pairs the numeric attribute codes with classes. The values just outside the range, -1
// and 22, give the base attribute class, as 0 does, and codes 2 and 12 both give the marker class.
TEST_F(SceneMaintenanceTest, ClassOfAttributeType)
{
    struct Case {
        int32_t code;
        const FbxClassId* classId;
    };
    const Case cases[] = {
        {-1, &FbxNodeAttribute::ClassId},     {0, &FbxNodeAttribute::ClassId},     {1, &FbxNull::ClassId},
        {2, &FbxMarker::ClassId},             {3, &FbxSkeleton::ClassId},          {4, &FbxMesh::ClassId},
        {5, &FbxNurbs::ClassId},              {6, &FbxPatch::ClassId},             {7, &FbxCamera::ClassId},
        {8, &FbxCameraStereo::ClassId},       {9, &FbxCameraSwitcher::ClassId},    {10, &FbxLight::ClassId},
        {11, &FbxOpticalReference::ClassId},  {12, &FbxMarker::ClassId},          {13, &FbxNurbsCurve::ClassId},
        {14, &FbxTrimNurbsSurface::ClassId},  {15, &FbxBoundary::ClassId},         {16, &FbxNurbsSurface::ClassId},
        {17, &FbxShape::ClassId},             {18, &FbxLODGroup::ClassId},         {19, &FbxSubDiv::ClassId},
        {20, &FbxCachedEffect::ClassId},      {21, &FbxLine::ClassId},             {22, &FbxNodeAttribute::ClassId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The class ids are compared by name, so a failure prints two readable class names.
        EXPECT_STREQ(FbxScene::ClassOfAttributeType(c.code).GetName(), c.classId->GetName());
    }
}

// One mesh sits on a shown and a hidden node: true AND false is false, so both end up hidden. The
// other two nodes have meshes of their own and keep what they had, hidden for one and shown for
// the other.
TEST_F(SceneMaintenanceTest, ShowOfSharedAttributesIsTheAndOfTheirNodes)
{
    FbxMesh* shared = FbxMesh::Create(scene_, "shared");
    FbxNode* shown = Node("shown", nullptr, shared);
    FbxNode* hidden = Node("hidden", nullptr);
    // The second node gets the same mesh object, not a copy; this sharing is what ties the two
    // show values together.
    hidden->AddNodeAttribute(shared);
    hidden->show.Set(false);
    FbxNode* single = Node("single", nullptr, FbxMesh::Create(scene_, "own"));
    single->show.Set(false);
    FbxNode* alone = Node("alone", nullptr, FbxMesh::Create(scene_, "own2"));

    scene_->SyncShowOfSharedAttributes();

    EXPECT_FALSE(shown->show.Get());
    EXPECT_FALSE(hidden->show.Get());
    EXPECT_FALSE(single->show.Get());
    EXPECT_TRUE(alone->show.Get());
}

TEST_F(SceneMaintenanceTest, BoundingBoxOverShownNodes)
{
    // A marker value that no result below can equal, so an output that was written can be told
    // from one that was left alone.
    const FbxVec4 untouched(7, 7, 7, 7);
    FbxVec4 minimum = untouched, maximum = untouched, centre = untouched;
    const FbxTimeValue time = FbxTimeValue::Infinite();

    // Shown nodes without meshes: false, with the start values.
    EXPECT_FALSE(scene_->ComputeBoundingBox(minimum, maximum, centre, false, time));
    // The search starts from an inverted box, the largest double as minimum and its negative as
    // maximum, so that a first point would replace both. A caller must therefore check the return
    // value before using the outputs.
    EXPECT_EQ(minimum[0], std::numeric_limits<double>::max());
    EXPECT_EQ(maximum[0], -std::numeric_limits<double>::max());
    EXPECT_EQ(centre[0], 0.0);

    // No shown node at all: false, outputs untouched.
    minimum = maximum = centre = untouched;
    // This box is larger than the one added later. If hidden nodes counted, the bounds further
    // down would be 9 instead of 1, 2 and 3.
    FbxNode* hiddenNode = Node("hidden", nullptr, BoxMesh(FbxVec4(-9, -9, -9), FbxVec4(9, 9, 9)));
    hiddenNode->show.Set(false);
    // The root counts as a shown node, which is why the first call wrote its start values. It has
    // to be hidden too before no shown node is left.
    scene_->RootNode()->show.Set(false);
    EXPECT_FALSE(scene_->ComputeBoundingBox(minimum, maximum, centre, false, time));
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(minimum[k], untouched[k]);
        EXPECT_EQ(maximum[k], untouched[k]);
        EXPECT_EQ(centre[k], untouched[k]);
    }

    // The root is still hidden here, yet this box is found: a node counts by its own show value,
    // not by that of its parent.
    Node("box", nullptr, BoxMesh(FbxVec4(-1, -2, -3), FbxVec4(1, 2, 3)));
    ASSERT_TRUE(scene_->ComputeBoundingBox(minimum, maximum, centre, false, time));
    // The fourth component comes out as 0, so the 7 left in the outputs must have been overwritten
    // there as well.
    const double expectMin[4] = {-1, -2, -3, 0};
    const double expectMax[4] = {1, 2, 3, 0};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_DOUBLE_EQ(minimum[k], expectMin[k]);
        EXPECT_DOUBLE_EQ(maximum[k], expectMax[k]);
        EXPECT_DOUBLE_EQ(centre[k], 0.0);
    }

    // Only selected nodes count when asked: none is selected here.
    EXPECT_FALSE(scene_->ComputeBoundingBox(minimum, maximum, centre, true, time));

    // A node moved by (10, 0, 0) moves its box; the centre follows.
    FbxNode* moved = Node("moved", nullptr, BoxMesh(FbxVec4(-0.5, -0.5, -0.5), FbxVec4(0.5, 0.5, 0.5)));
    moved->lclTranslation.Set(FbxDouble3{{10, 0, 0}});
    // This flag is what the selected-only argument looks at. The unflagged box around the origin
    // then drops out; with it, the minimum on X would be -1 and not 9.5.
    moved->SetFlag8(true);
    ASSERT_TRUE(scene_->ComputeBoundingBox(minimum, maximum, centre, true, time));
    // The local extent -0.5..0.5 plus the translation of 10 gives 9.5..10.5, with the centre
    // halfway at 10. Y is not moved and keeps -0.5.
    EXPECT_DOUBLE_EQ(minimum[0], 9.5);
    EXPECT_DOUBLE_EQ(maximum[0], 10.5);
    EXPECT_DOUBLE_EQ(centre[0], 10.0);
    EXPECT_DOUBLE_EQ(minimum[1], -0.5);

    // Turned 45 degrees about Z, the box reaches out to its half diagonal on X and Y (every
    // corner counts, not only the two stored ones).
    moved->lclRotation.Set(FbxDouble3{{0, 0, 45}});
    ASSERT_TRUE(scene_->ComputeBoundingBox(minimum, maximum, centre, true, time));
    // The half diagonal is sqrt(0.5² + 0.5²) = sqrt(0.5), about 0.707. The two stored corners
    // alone would turn to X = 0 and Y = ±0.707, which would make the box flat on X; the other
    // corners supply the width.
    EXPECT_NEAR(minimum[0], 10.0 - std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(maximum[0], 10.0 + std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(minimum[1], -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(maximum[1], std::sqrt(0.5), 1e-12);
    // A turn about Z leaves the Z extent as it was.
    EXPECT_NEAR(maximum[2], 0.5, 1e-12);
}

// The fix changes inherit type 2 to 1 when three things hold together: the node is marked as
// legacy, its parent carries no skeleton, and the type is 2 beforehand. The cases after the first
// break one or two of these conditions and expect the type to stay.
TEST_F(SceneMaintenanceTest, SkeletonRootInheritTypeFix)
{
    struct Case {
        const char* name;
        bool legacy;
        bool parentIsSkeleton;
        int32_t inheritBefore;
        int32_t inheritAfter;
    };
    const Case cases[] = {
        {"old root under a null", true, false, 2, 1},
        {"new root under a null", false, false, 2, 2},
        {"old joint under a joint", true, true, 2, 2},
        {"new joint under a joint", false, true, 2, 2},
        {"old root not Rrs", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast gives both arms of the conditional the same base pointer type; a skeleton
        // pointer and a null-attribute pointer would not convert to each other.
        FbxNode* parent = Node("parent", nullptr, c.parentIsSkeleton ? static_cast<FbxNodeAttribute*>(FbxSkeleton::Create(scene_, "p"))
                                                                     : FbxNull::Create(scene_, "p"));
        // One level deeper than the root's children: the walk covers descendants.
        FbxNode* node = Node("joint", parent, FbxSkeleton::Create(scene_, "s"));
        node->legacyVersion = c.legacy;
        ASSERT_TRUE(node->SetTransformInheritType(c.inheritBefore));
        // The walk starts at the root and so also passes the nodes left by earlier cases. The
        // check below looks just at the node made in this case.
        FixSkeletonRootInheritType(scene_, scene_->RootNode());
        EXPECT_EQ(node->inheritType.Get(), c.inheritAfter);
    }
}

// Detaching breaks the link between node and curve but does not delete the curve: the node has
// neither a current attribute nor an entry in its list, while the curve is still a member of the
// scene. A mesh on another node is not touched.
TEST_F(SceneMaintenanceTest, DetachedNurbsCurveStaysAMember)
{
    FbxNurbsCurve* curve = FbxNurbsCurve::Create(scene_, "curve");
    FbxNode* curveNode = Node("curve", nullptr, curve);
    FbxMesh* mesh = FbxMesh::Create(scene_, "mesh");
    FbxNode* meshNode = Node("mesh", nullptr, mesh);

    scene_->DetachNurbsCurveAttributes();

    EXPECT_EQ(curveNode->GetNodeAttribute(), nullptr);
    EXPECT_EQ(curveNode->GetNodeAttributeCount(), 0);
    EXPECT_TRUE(scene_->IsMember(curve));
    EXPECT_EQ(meshNode->GetNodeAttribute(), mesh);
}

// Normals mapped by polygon vertex are computed anew and end up mapped by control point. Normals
// already mapped by control point keep their values, which are zero here because nobody filled
// them.
TEST_F(SceneMaintenanceTest, PolygonVertexNormalsAreRegenerated)
{
    struct Case {
        int32_t mapping;
        bool regenerated;
    };
    const Case cases[] = {{LayerElement::ByPolygonVertex, true}, {LayerElement::ByControlPoint, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mapping);
        FbxMesh* mesh = FbxMesh::Create(scene_, "tri");
        // The triangle lies in the XY plane, so a computed normal points along Z: (1, 0, 0) × (0,
        // 1, 0) = (0, 0, 1). A nonzero Z component is thus the sign that the normal was computed.
        mesh->InitControlPoints(3);
        mesh->SetControlPointAt(FbxVec4(0, 0, 0), 0);
        mesh->SetControlPointAt(FbxVec4(1, 0, 0), 1);
        mesh->SetControlPointAt(FbxVec4(0, 1, 0), 2);
        mesh->BeginPolygon();
        for (int32_t v = 0; v < 3; ++v)
            mesh->AddPolygon(v);
        mesh->EndPolygon();
        ASSERT_TRUE(mesh->InitNormals(c.mapping == LayerElement::ByPolygonVertex ? 0 : 3));
        LayerElementNormal* normals = mesh->GetLayer(0)->GetNormalElement();
        normals->SetMappingMode(c.mapping);
        if (c.mapping == LayerElement::ByPolygonVertex)
            normals->GetDirectArray()->Resize(3);
        Node("tri", nullptr, mesh);

        scene_->RegeneratePolygonVertexNormals();

        // The element is looked up again, so the checks see what the layer holds after the pass
        // and do not rely on the earlier pointer.
        normals = mesh->GetLayer(0)->GetNormalElement();
        ASSERT_NE(normals, nullptr);
        // The mapping is the same at the end of both cases, so it cannot show whether the pass did
        // anything; the value of the normal below does.
        EXPECT_EQ(normals->GetMappingMode() == LayerElement::ByControlPoint, true);
        FbxVec4 n = normals->GetDirectArray()->GetVec4At(0);
        EXPECT_EQ(n[2] != 0.0, c.regenerated);
    }
}

// The child's static scale is divided per channel by the parent's, and its inherit type goes from
// 2 to 1. For a deeper parent that is not type 2 itself, the parent's scale is first divided by
// the units scale: with 2, the scale (2, 4, 3) becomes (1, 2, 1.5), and (4, 8, 6) becomes (4, 4,
// 4). In the other cases with that scale the result is (2, 2, 2).
TEST_F(SceneMaintenanceTest, RrsScalingCompensation)
{
    struct Case {
        const char* name;
        bool parentUnderRoot;
        int32_t parentInherit;
        double unitsScale;
        FbxDouble3 parentScaling;
        FbxDouble3 expected;
    };
    // The child's own "Lcl Scaling" is (4, 8, 6) in every case.
    const Case cases[] = {
        {"parent under the root", true, 0, 2.0, {{2, 4, 3}}, {{2, 2, 2}}},
        {"parent deeper: divided by the units scale", false, 0, 2.0, {{2, 4, 3}}, {{4, 4, 4}}},
        {"parent deeper but Rrs itself", false, 2, 2.0, {{2, 4, 3}}, {{2, 2, 2}}},
        {"zero units scale counts as 1", false, 0, 0.0, {{2, 4, 3}}, {{2, 2, 2}}},
        {"zero parent scale keeps the channel", true, 0, 1.0, {{0, 4, 1e-9}}, {{4, 2, 6}}},
    };
    // In the last case a parent scale of 1e-9 is treated like 0: X and Z keep 4 and 6, and just Y
    // is divided, 8 / 4 = 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxIOSettings* settings = FbxIOSettings::Create(manager_, "io");
        settings->SetDouble("Import|AdvOptGrp|UnitsGrp|UnitsScale", c.unitsScale);
        // With a null top the helper puts the parent straight under the root; otherwise one more
        // node lies between them, which makes the units scale count.
        FbxNode* top = c.parentUnderRoot ? nullptr : Node("top", nullptr);
        FbxNode* parent = Node("parent", top);
        parent->lclScaling.Set(c.parentScaling);
        ASSERT_TRUE(parent->SetTransformInheritType(c.parentInherit));
        FbxNode* child = Node("child", parent);
        child->lclScaling.Set(FbxDouble3{{4, 8, 6}});
        ASSERT_TRUE(child->SetTransformInheritType(2));

        scene_->CompensateRrsScaling(child, settings);

        FbxDouble3 scaling = child->lclScaling.Get();
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(scaling[k], c.expected[k]);
        // The type changes even when some channels could not be divided.
        EXPECT_EQ(child->inheritType.Get(), 1);
        settings->Dispose();
    }
}

// A type 2 node whose parent is the root is skipped: both its type and its scale stay. The walk
// begins at the root here, and null is passed for the settings.
TEST_F(SceneMaintenanceTest, RrsNodeUnderTheRootIsLeftAlone)
{
    FbxNode* node = Node("node", nullptr);
    node->lclScaling.Set(FbxDouble3{{4, 8, 6}});
    ASSERT_TRUE(node->SetTransformInheritType(2));
    scene_->CompensateRrsScaling(scene_->RootNode(), nullptr);
    EXPECT_EQ(node->inheritType.Get(), 2);
    EXPECT_DOUBLE_EQ(node->lclScaling.Get()[0], 4.0);
}


// ---- "Rrs" compensation of scaling curves -------------------------------------------------------

using Keys = std::vector<std::pair<double, float>>;

// A piecewise-linear channel at a time; `fallback` without keys.
double LinearAt(const Keys& keys, double seconds, double fallback)
{
    // The reference for the curve checks. Before the first and after the last key the end value is
    // held, so the keys must be in ascending time order.
    if (keys.empty())
        return fallback;
    if (seconds <= keys.front().first)
        return keys.front().second;
    for (size_t i = 1; i < keys.size(); ++i)
        if (seconds <= keys[i].first) {
            // The earlier tests guarantee that the time lies after key i - 1 and not after key i,
            // so the divisor is positive. With keys (0, 1) and (1, 4), the time 0.5 gives u = 0.5
            // and the value 2.5.
            const double u = (seconds - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
            return keys[i - 1].second + u * (double(keys[i].second) - keys[i - 1].second);
        }
    return keys.back().second;
}

// Rounds to the nearest tick instead of cutting off, so a product that falls just below a whole
// number does not lose a tick.
FbxTimeValue AtSeconds(double s)
{
    return FbxTimeValue(std::llround(s * double(FbxTimeValue::kTicksPerSecond)));
}

// Linear keys on channel X of the node's "Lcl Scaling" in the layer.
void AnimateScalingX(FbxNode* node, FbxAnimLayer* layer, const Keys& keys)
{
    // Passing true creates the curve node if the layer has none for this property yet.
    FbxAnimCurveNode* curveNode = node->lclScaling.GetCurveNode(layer, true);
    // A failed assertion leaves just this helper, and the calling test goes on.
    ASSERT_NE(curveNode, nullptr);
    FbxAnimCurve* curve = curveNode->CreateCurve(curveNode->Name(), 0);
    ASSERT_NE(curve, nullptr);
    // Keys are stored by position, in list order, so the list has to be sorted by time.
    int32_t index = 0;
    for (const auto& [t, v] : keys)
        curve->KeySetAll(index++, AtSeconds(t), v, KFCURVE_INTERPOLATION_LINEAR);
}

// The resampling cases span one second, so 30 fps gives 30 or 31 keys, depending on whether the
// end time gets a key too. With both animated, at 0.5 s the child has 6 and the parent 2.5, so the
// key there must be 2.4. A held parent of 2 gives a constant 3 / 2 = 1.5, for which one key is
// enough.
TEST_F(SceneMaintenanceTest, RrsScalingCurvesLoseTheParentScale)
{
    struct Case {
        const char* name;
        double samplingRate; // 0: the option's default
        Keys parentKeys;     // on scaling X; empty: static 2
        Keys childKeys;      // on scaling X; empty: static 3
        int minKeys, maxKeys;
        double period;       // seconds every key time is a multiple of; 0: not checked
    } cases[] = {
        // The parent's curve divides the child's, resampled at the import sampling rate.
        {"animated parent", 0, {{0.0, 1.0f}, {1.0, 2.0f}}, {}, 30, 31, 1.0 / 30},
        {"animated parent at 10 fps", 10, {{0.0, 1.0f}, {1.0, 2.0f}}, {}, 10, 11, 1.0 / 10},
        // A constant quotient is reduced to its first key.
        {"held parent", 0, {{0.0, 2.0f}, {1.0, 2.0f}}, {}, 1, 1, 0},
        // A static parent scale divides the child's keys, which stay where they were.
        {"static parent", 0, {}, {{0.0, 4.0f}, {1.0, 8.0f}}, 2, 2, 1.0},
        // Both animated.
        {"both animated", 0, {{0.0, 1.0f}, {1.0, 4.0f}}, {{0.0, 2.0f}, {0.5, 6.0f}, {1.0, 6.0f}}, 30, 31, 1.0 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxIOSettings* settings = FbxIOSettings::Create(manager_, "io");
        // With 0 the option is not touched, so the case runs on its default rate.
        if (c.samplingRate > 0) {
            ASSERT_TRUE(
                settings->SetDouble("Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", c.samplingRate));
        }
        // Stacks and layers of earlier cases stay in the scene, but the nodes of this case get
        // their keys through the layer made here.
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
        ASSERT_TRUE(stack->AddMember(layer));
        FbxNode* parent = Node("parent", nullptr);
        FbxNode* child = Node("child", parent);
        // The static values stand in for a side without keys; they must match the fallbacks 2.0
        // and 3.0 given to LinearAt below.
        parent->lclScaling.Set(FbxDouble3{{2, 2, 2}});
        child->lclScaling.Set(FbxDouble3{{3, 3, 3}});
        ASSERT_TRUE(child->SetTransformInheritType(2));
        if (!c.parentKeys.empty())
            AnimateScalingX(parent, layer, c.parentKeys);
        if (!c.childKeys.empty())
            AnimateScalingX(child, layer, c.childKeys);

        scene_->CompensateRrsScaling(child, settings);

        EXPECT_EQ(child->inheritType.Get(), 1);
        // Passing false means nothing is created by the lookup. For a child without keys, the
        // curve found here must have been made by the pass.
        FbxAnimCurveNode* curveNode = child->lclScaling.GetCurveNode(layer, false);
        ASSERT_NE(curveNode, nullptr);
        FbxAnimCurve* curve = curveNode->GetCurve(0, 0);
        ASSERT_NE(curve, nullptr);
        const int32_t keys = curve->KeyGetCount();
        EXPECT_GE(keys, c.minKeys);
        EXPECT_LE(keys, c.maxKeys);
        // Under "RSrs" the parent's scale multiplies the child's again: together they give
        // back the child's own scale.
        for (int32_t i = 0; i < keys; ++i) {
            const int64_t ticks = curve->KeyGetTime(i).Get();
            const double seconds = double(ticks) / double(FbxTimeValue::kTicksPerSecond);
            if (c.period > 0) {
                // The comparison is done in whole ticks, so a key lies exactly on the sampling
                // grid or fails; seconds as doubles would need a tolerance.
                const int64_t period = std::llround(c.period * double(FbxTimeValue::kTicksPerSecond));
                EXPECT_EQ(ticks % period, 0) << "key " << i;
            }
            const double own = LinearAt(c.childKeys, seconds, 3.0);
            // The check is made at key times alone. Between keys, a quotient of two linear curves
            // is not linear, so an interpolated value would not match exactly.
            const double product = LinearAt(c.parentKeys, seconds, 2.0) * curve->KeyGetValue(i);
            // The tolerance grows with the expected value, because key values are floats and carry
            // a relative rounding error.
            EXPECT_NEAR(product, own, 1e-6 * own) << "key " << i;
        }
        // The pair is taken out of the tree before the next case adds its own.
        scene_->RootNode()->RemoveChild(parent);
        settings->Dispose();
    }
}

TEST_F(SceneMaintenanceTest, RrsScalingCurvesUnderATopParentLoseTheUnitsScale)
{
    // Units factor 2, parent straight under the root with a static scale of 2: the child's keys
    // are divided by the parent's scale and by the units factor, 4 → 1 and 8 → 2. A parent
    // scale that is the units factor's inverse means the two cancel: the keys stay.
    struct Case {
        const char* name;
        double parentScale;
        float expected[2];
    } cases[] = {
        {"parent scale 2", 2.0, {1.0f, 2.0f}},
        {"parent scale 1/units", 0.5, {4.0f, 8.0f}},
        // Nothing divides by a zero scale: the keys stay, as the static value does.
        {"zero parent scale", 0.0, {4.0f, 8.0f}},
    };
    // Worked for the first key: 4 / 2 / 2 = 1. With a parent scale of 0.5 the product with the
    // units factor is 0.5 × 2 = 1, so 4 and 8 stay.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxIOSettings* settings = FbxIOSettings::Create(manager_, "io");
        ASSERT_TRUE(settings->SetDouble("Import|AdvOptGrp|UnitsGrp|UnitsScale", 2.0));
        FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
        FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
        ASSERT_TRUE(stack->AddMember(layer));
        FbxNode* parent = Node("parent", nullptr);
        FbxNode* child = Node("child", parent);
        // X alone is scaled because X alone has keys.
        parent->lclScaling.Set(FbxDouble3{{c.parentScale, 1, 1}});
        ASSERT_TRUE(child->SetTransformInheritType(2));
        AnimateScalingX(child, layer, {{0.0, 4.0f}, {1.0, 8.0f}});
        scene_->CompensateRrsScaling(child, settings);
        FbxAnimCurve* curve = child->lclScaling.GetCurveNode(layer, false)->GetCurve(0, 0);
        // A static parent changes key values in place: the count stays at two and nothing is
        // resampled.
        ASSERT_EQ(curve->KeyGetCount(), 2);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(0), c.expected[0]);
        EXPECT_FLOAT_EQ(curve->KeyGetValue(1), c.expected[1]);
        scene_->RootNode()->RemoveChild(parent);
        settings->Dispose();
    }
}

TEST_F(SceneMaintenanceTest, RrsStackWithoutScalingCurvesStillChangesTheInheritType)
{
    FbxAnimStack* stack = FbxAnimStack::CreateInContainer(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::CreateInContainer(scene_, "Base");
    ASSERT_TRUE(stack->AddMember(layer));
    FbxNode* parent = Node("parent", nullptr);
    FbxNode* child = Node("child", parent);
    parent->lclScaling.Set(FbxDouble3{{2, 4, 8}});
    child->lclScaling.Set(FbxDouble3{{4, 4, 4}});
    ASSERT_TRUE(child->SetTransformInheritType(2));
    // This makes a curve node without any curve in it, so the stack has a layer for the property
    // but nothing animated.
    FbxAnimCurveNode* curveNode = child->lclScaling.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);

    scene_->CompensateRrsScaling(child, nullptr);

    // The static value was divided, so the node must now take its parent's scale; its curve
    // node's channels follow the divided value.
    EXPECT_EQ(child->inheritType.Get(), 1);
    // The child's 4 on the three axes divided by the parent's 2, 4 and 8. None of the results is
    // 0, so the 0.0f passed to GetChannelValue cannot be mistaken for one.
    const double expected[3] = {2.0, 1.0, 0.5};
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(child->lclScaling.Get()[k], expected[k]);
        EXPECT_FLOAT_EQ(curveNode->GetChannelValue(k, 0.0f), float(expected[k]));
    }
}

TEST_F(SceneMaintenanceTest, CurveFilterOptionsSitAtTheirPaths)
{
    // What the filters read, at the paths they read it from. The import side has no key
    // reducer group, so its precisions fall back to the caller's value.
    constexpr double kAbsent = -12345.0;
    // The absent marker differs from the listed defaults, so getting it back means that no option
    // was found at the path. The sampling rate exists on both sides, but the import one sits under
    // another group.
    struct Case {
        const char* path;
        double expected;
    } cases[] = {
        {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", 0.00009},
        {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec", 0.009},
        {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedSPrec", 0.004},
        {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedOPrec", 0.009},
        {"Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterSamplingRate", 30.0},
        {"Import|IncludeGrp|Animation|SamplingPanel|CurveFilterSamplingRate", 30.0},
        {"Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedTPrec", kAbsent},
        {"Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec", kAbsent},
        {"Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedSPrec", kAbsent},
        {"Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedOPrec", kAbsent},
    };
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "io");
    for (const Case& c : cases)
        EXPECT_EQ(settings->GetDouble(c.path, kAbsent), c.expected) << c.path;
    // The switches exist, off, and switch nothing on.
    EXPECT_FALSE(settings->GetBool("Export|IncludeGrp|Animation|CurveFilter", true));
    // True is passed as the fallback, so a result of false proves that the switch exists and is
    // off.
    EXPECT_FALSE(settings->GetBool("Export|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", true));
    EXPECT_FALSE(settings->GetBool("Import|IncludeGrp|Animation|CurveFilter", true));
    // Here the fallback itself is expected back, since the import side has no key reducer group.
    EXPECT_TRUE(settings->GetBool("Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed", true));
    settings->Dispose();
}

} // namespace
