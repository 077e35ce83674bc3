// FbxGeometry's blend-shape side: targets through blend-shape and channel indexes, channel
// percentages and their curves, the pivot applied to target shapes, and the shape names of the
// oldest file format.

#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs_surface.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each test its own manager, scene and three-point mesh, with a bare mesh that has no
// deformers yet. The helpers create their objects in the same scene, so destroying the manager is
// the only cleanup a test needs.
class GeometryShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        ASSERT_NE(manager_, nullptr);
        scene_ = FbxScene::Create(manager_, "scene");
        ASSERT_NE(scene_, nullptr);
        mesh_ = FbxMesh::Create(scene_, "mesh");
        ASSERT_NE(mesh_, nullptr);
        ASSERT_TRUE(mesh_->InitControlPoints(3));
        // The points lie on the x axis at 0, 1 and 2 with y and z at zero, so a later move along z
        // shows up directly in the third component.
        for (int32_t i = 0; i < 3; ++i)
            mesh_->SetControlPointAt(FbxVec4(i, 0, 0), i);
    }
    void TearDown() override { manager_->Destroy(); }

    // A blend shape with the given number of channels on the geometry.
    FbxBlendShape* AddBlendShape(FbxGeometry* geometry, int32_t channels)
    {
        FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "bs");
        // The helpers use EXPECT because a fatal ASSERT returns without a value and so compiles
        // only in void functions. AddDeformer gives the index of the deformer, which makes a
        // negative result a failure.
        EXPECT_GE(geometry->AddDeformer(blendShape), 0);
        for (int32_t i = 0; i < channels; ++i)
            EXPECT_TRUE(blendShape->AddBlendShapeChannel(FbxBlendShapeChannel::Create(scene_, "ch")));
        return blendShape;
    }
    // Points are placed at (i, 1, 0). A count of 0 makes a shape without points, which is enough
    // for the tests that look at names only.
    FbxShape* MakeShape(const char* name, int32_t points)
    {
        FbxShape* shape = FbxShape::Create(scene_, name);
        EXPECT_TRUE(shape->InitControlPoints(points));
        for (int32_t i = 0; i < points; ++i)
            shape->SetControlPointAt(FbxVec4(i, 1, 0), i);
        return shape;
    }
    // The legacy name tests need this: PrepareLegacyShapeNames does nothing for a geometry that is
    // not on a node.
    FbxNode* AttachToNode(FbxGeometry* geometry)
    {
        FbxNode* node = FbxNode::Create(scene_, "node");
        EXPECT_TRUE(scene_->RootNode()->AddChild(node));
        node->SetNodeAttribute(geometry);
        return node;
    }
    // A curve node for the property in the layer, with one curve on its first channel.
    FbxAnimCurveNode* Animate(const FbxPropertyRef& property, FbxAnimLayer* layer)
    {
        FbxAnimCurveNode* node = FbxAnimCurveNode::CreateTypedCurveNode(property, scene_);
        EXPECT_NE(node, nullptr);
        // The node becomes a source of both the layer's root property and the animated property.
        // Together the two links say which property is animated in which layer, so a second layer
        // needs a node of its own.
        EXPECT_TRUE(layer->RootProperty().LinkSource(node));
        EXPECT_TRUE(property.LinkSource(node));
        EXPECT_NE(node->CreateCurve(node->Name(), 0), nullptr);
        return node;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxScene* scene_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

// The skin takes deformer index 0 and the blend shape index 1, yet blend-shape index 0 has to
// reach the blend shape. The shape calls therefore count blend shapes apart from other deformers.
TEST_F(GeometryShapesTest, AddShapeCountsOnlyBlendShapesAndChecksIndexes)
{
    // A skin before the blend shape does not count among blend shapes.
    ASSERT_EQ(mesh_->AddDeformer(FbxSkin::Create(scene_, "skin")), 0);
    FbxBlendShape* blendShape = AddBlendShape(mesh_, 2);
    FbxShape* shape = MakeShape("smile", 3);
    FbxReturnStatus status;
    ASSERT_TRUE(mesh_->AddShape(0, 0, shape, 100.0, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
    EXPECT_EQ(blendShape->GetBlendShapeChannel(0)->GetTargetShape(0), shape);
    EXPECT_EQ(shape->GetBaseGeometry(), mesh_);

    // The indexes are valid here, so the null shape alone causes the refusal, and it has its own
    // code, distinct from a bad index.
    EXPECT_FALSE(mesh_->AddShape(0, 0, nullptr, 100.0, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);

    struct Indexes {
        int32_t blendShape;
        int32_t channel;
    };
    // With one blend shape of two channels the valid pairs are (0, 0) and (0, 1). The first four
    // pairs step just past one bound each, and the last is outside on both.
    const Indexes outside[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 2}, {5, 7}};
    for (const Indexes& c : outside) {
        // Cleared before the call so that a code left by the previous one cannot satisfy the
        // check.
        status.Clear();
        EXPECT_FALSE(mesh_->AddShape(c.blendShape, c.channel, MakeShape("x", 3), 100.0, &status));
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange) << c.blendShape << "," << c.channel;
        status.Clear();
        EXPECT_EQ(mesh_->GetShapeCount(c.blendShape, c.channel, &status), -1);
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
        EXPECT_EQ(mesh_->GetShape(c.blendShape, c.channel, 0, &status), nullptr);
        // These two calls take no status. A bad index makes the setter do nothing and the getter
        // answer 0.0, so the 50.0 must not come back.
        mesh_->SetShapeChannelPercent(c.blendShape, c.channel, 50.0);
        EXPECT_EQ(mesh_->GetShapeChannelPercent(c.blendShape, c.channel), 0.0);
    }
    // Shape indexes outside the channel, const form too.
    const FbxGeometry* constMesh = mesh_;
    // The channel holds one shape, so index 1 is the first one past the end.
    for (int32_t index : {-1, 1, 100}) {
        status.Clear();
        EXPECT_EQ(constMesh->GetShape(0, 0, index, &status), nullptr) << index;
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    }
    EXPECT_EQ(constMesh->GetShape(0, 0, 0), shape);
}

// Blend shape 0 holds a in channel 0 and b and c in channel 1, and blend shape 1 holds d in
// channel 0. The total without arguments is 1 + 2 + 1 = 4, while the indexed form counts a single
// channel.
TEST_F(GeometryShapesTest, ShapeCountsAndClearShape)
{
    FbxSkin* skin = FbxSkin::Create(scene_, "skin");
    mesh_->AddDeformer(skin);
    AddBlendShape(mesh_, 2);
    AddBlendShape(mesh_, 1);
    // Channels without target shapes add nothing: three exist already and the count is still 0.
    EXPECT_EQ(mesh_->GetShapeCount(), 0);
    ASSERT_TRUE(mesh_->AddShape(0, 0, MakeShape("a", 3), 100.0));
    // Two targets share channel 1, b at 50 percent and c at 100, so c is found there under shape
    // index 1.
    ASSERT_TRUE(mesh_->AddShape(0, 1, MakeShape("b", 3), 50.0));
    ASSERT_TRUE(mesh_->AddShape(0, 1, MakeShape("c", 3), 100.0));
    ASSERT_TRUE(mesh_->AddShape(1, 0, MakeShape("d", 3), 100.0));
    EXPECT_EQ(mesh_->GetShapeCount(), 4);
    EXPECT_EQ(mesh_->GetShapeCount(0, 1, nullptr), 2);
    EXPECT_STREQ(mesh_->GetShape(0, 1, 1)->Name(), "c");
    EXPECT_STREQ(mesh_->GetShape(1, 0, 0)->Name(), "d");

    // Clearing removes both blend shapes along with their channels from the geometry's deformers,
    // not just the targets. The skin stays and is still deformer 0.
    mesh_->ClearShape();
    EXPECT_EQ(mesh_->GetShapeCount(), 0);
    EXPECT_EQ(mesh_->GetDeformerCount(), 1);
    EXPECT_EQ(mesh_->GetDeformer(0), skin);
}

TEST_F(GeometryShapesTest, ChannelPercentAndItsCurve)
{
    FbxBlendShape* blendShape = AddBlendShape(mesh_, 1);
    FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(0);
    // The value written by index must show in the channel's own deformPercent property, since the
    // index form and the channel form are two ways to the same value.
    mesh_->SetShapeChannelPercent(0, 0, 42.0);
    EXPECT_EQ(channel->deformPercent.Get(), 42.0);
    EXPECT_EQ(mesh_->GetShapeChannelPercent(0, 0), 42.0);
    mesh_->SetChannelPercent(channel, 7.0);
    EXPECT_EQ(mesh_->GetChannelPercent(channel), 7.0);
    // A null channel is ignored on writing and reads as 0.0, the same answer as for an index out
    // of range.
    mesh_->SetChannelPercent(nullptr, 7.0);
    EXPECT_EQ(mesh_->GetChannelPercent(nullptr), 0.0);

    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(stack, "Base");
    FbxReturnStatus status;
    // The three calls that return null are told apart by the status: a missing layer is
    // UnknownError, a missing channel IndexOutOfRange. With a valid layer and channel but no
    // curve, and creation not asked for, the status is Success, because having no curve is not an
    // error.
    EXPECT_EQ(mesh_->GetShapeChannel(0, 0, nullptr, true, &status), nullptr);
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    EXPECT_EQ(mesh_->GetShapeChannel(0, 1, layer, true, &status), nullptr);
    EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
    EXPECT_EQ(mesh_->GetShapeChannel(0, 0, layer, false, &status), nullptr);
    EXPECT_EQ(status.Code(), FbxReturnStatus::Success);

    // Passing true creates the curve. The next call passes false and must find that same curve,
    // which shows that it was really connected to the layer and the property, and the property now
    // carries the animated flag.
    FbxAnimCurve* curve = mesh_->GetShapeChannel(0, 0, layer, true, &status);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(mesh_->GetShapeChannel(0, 0, layer, false), curve);
    EXPECT_TRUE(channel->deformPercent.GetFlag(FbxPropertyFlags::FlagAnimated));
    // Another layer has its own curve.
    FbxAnimLayer* second = FbxAnimLayer::Create(stack, "Second");
    FbxAnimCurve* other = mesh_->GetShapeChannel(0, 0, second, true);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, curve);
}

// The three shapes differ in how their points relate to the mesh's three. One has a point for
// each, one names the points it stands for, and one has two points and no indexes. The first two
// follow the pivot, and the last stays where it is because its points cannot be matched.
TEST_F(GeometryShapesTest, ApplyPivotMovesTheShapesThatFollowThePoints)
{
    FbxBlendShape* blendShape = AddBlendShape(mesh_, 2);
    FbxShape* full = MakeShape("full", 3);
    FbxShape* sparse = MakeShape("sparse", 2);
    // The two indexes tie the shape's two points to mesh points 0 and 2. Without them it would be
    // in the same position as the mismatched shape and would not move.
    sparse->AddControlPointIndex(0);
    sparse->AddControlPointIndex(2);
    FbxShape* mismatched = MakeShape("mismatched", 2);
    ASSERT_TRUE(mesh_->AddShape(0, 0, full, 100.0));
    ASSERT_TRUE(mesh_->AddShape(0, 0, sparse, 100.0));
    ASSERT_TRUE(mesh_->AddShape(0, 0, mismatched, 100.0));
    // The same shape in a second channel moves once.
    ASSERT_TRUE(blendShape->GetBlendShapeChannel(1)->AddTargetShape(full, 100.0));

    mesh_->ApplyPivot(); // no pivot: nothing moves
    EXPECT_EQ(mesh_->GetControlPoints()[2][2], 0.0);

    FbxAffineMatrix44 pivot;
    // A translation along z alone: each moved point goes from z = 0 to z = 5 and keeps its x.
    pivot.SetTranslationRow(FbxVec4(0, 0, 5));
    mesh_->SetPivot(pivot);
    mesh_->ApplyPivot();
    // A z of exactly 5 also proves a single application. The full shape hangs in two channels and
    // would read 10 if it were moved once for each.
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh_->GetControlPoints()[i][2], 5.0) << i;
        EXPECT_EQ(mesh_->GetControlPoints()[i][0], i);
        EXPECT_EQ(full->GetControlPoints()[i][2], 5.0) << i;
    }
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sparse->GetControlPoints()[i][2], 5.0) << i;
        EXPECT_EQ(mismatched->GetControlPoints()[i][2], 0.0) << i;
    }
}

// Runs each name through a fresh geometry and compares the three kept forms: the shape's own name,
// the short one and the long one.
TEST_F(GeometryShapesTest, LegacyShapeNamesPrepareRestoreAndClear)
{
    struct Case {
        // Chooses the geometry: true makes an FbxMesh, false an FbxNurbsSurface. The short name
        // depends on it.
        bool mesh;
        const char* shapeName;
        const char* shortName;
        const char* longName;
    };
    // A surface numbers its shapes, so "smile" becomes "Shape 01", while a mesh uses the own name
    // as the short one. The long name is the short one plus " (Shape)", with trailing blanks
    // dropped first, so "frown  " gives "frown (Shape)". A name that already ends in the suffix
    // does not get it twice.
    const Case cases[] = {
        {false, "smile", "Shape 01", "Shape 01 (Shape)"},
        {true, "smile", "smile", "smile (Shape)"},
        {true, "frown  ", "frown  ", "frown (Shape)"},
        {true, "wink (Shape)", "wink (Shape)", "wink (Shape)"},
    };
    for (const Case& c : cases) {
        // Both branches are cast to the base class because the conditional operator finds no
        // common type for pointers to two sibling classes.
        FbxGeometry* geometry = c.mesh ? static_cast<FbxGeometry*>(FbxMesh::Create(scene_, "g"))
                                       : static_cast<FbxGeometry*>(FbxNurbsSurface::Create(scene_, "g"));
        AddBlendShape(geometry, 1);
        FbxShape* shape = MakeShape(c.shapeName, 0);
        ASSERT_TRUE(geometry->AddShape(0, 0, shape, 100.0));

        // Without a node, or without a stack name, nothing happens.
        geometry->PrepareLegacyShapeNames("Take");
        EXPECT_EQ(geometry->GetLegacyShapeNameCount(), 0);
        AttachToNode(geometry);
        geometry->PrepareLegacyShapeNames("");
        EXPECT_EQ(geometry->GetLegacyShapeNameCount(), 0);

        geometry->PrepareLegacyShapeNames("Take");
        ASSERT_EQ(geometry->GetLegacyShapeNameCount(), 1) << c.shapeName;
        using Which = FbxGeometry::LegacyShapeName;
        EXPECT_STREQ(geometry->GetLegacyShapeName(0, Which::Own), c.shapeName);
        EXPECT_STREQ(geometry->GetLegacyShapeName(0, Which::Short), c.shortName);
        EXPECT_STREQ(geometry->GetLegacyShapeName(0, Which::Long), c.longName);
        // An index past the end gives an empty string rather than null, so the result can be
        // compared as text directly.
        EXPECT_STREQ(geometry->GetLegacyShapeName(1, Which::Own), "");
        // Preparing does more than fill the kept names: it also renames the shape itself to the
        // short form until the names are restored.
        EXPECT_STREQ(shape->Name(), c.shortName);
        geometry->ClearLegacyShapeNames();
        EXPECT_EQ(geometry->GetLegacyShapeNameCount(), 0);
    }
}

// Follows shapes and curve nodes through a full prepare and restore. Shapes go from own name to
// short name and back, while the curve nodes get the own name on preparing and the long name on
// restoring, so they do not return to the name they started with.
TEST_F(GeometryShapesTest, LegacyShapeNamesFollowTheCurveNodes)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
    AttachToNode(surface);
    AddBlendShape(surface, 3);
    FbxShape* first = MakeShape("smile", 0);
    FbxShape* second = MakeShape("frown", 0);
    FbxShape* still = MakeShape("still", 0);
    ASSERT_TRUE(surface->AddShape(0, 0, first, 50.0));
    ASSERT_TRUE(surface->AddShape(0, 1, second, 100.0));
    ASSERT_TRUE(surface->AddShape(0, 2, still, 100.0));
    // The property has the same name as the second shape, which is how animation on the geometry
    // itself is matched to that shape.
    ASSERT_TRUE(surface->AddShapeProperty("frown"));
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(stack, "Base");
    // smile animates through its channel's percentage, frown through the geometry's property,
    // still not at all.
    FbxAnimCurveNode* smileNode = Animate(first->GetBlendShapeChannel()->deformPercent, layer);
    FbxAnimCurveNode* frownNode = Animate(surface->FindProperty("frown"), layer);

    surface->PrepareLegacyShapeNames("Other"); // no such stack: names change, curve nodes do not
    EXPECT_STREQ(first->Name(), "Shape 01");
    EXPECT_STREQ(smileNode->Name(), "DeformPercent");
    // The first round is undone with the same stack name before the next one begins, so the shapes
    // enter the second round under their own names.
    surface->RestoreLegacyShapeNames("Other");
    EXPECT_STREQ(first->Name(), "smile");

    // Numbers follow the order of the channels, starting at 01 with two digits. The third shape
    // gets one too, although nothing animates it.
    surface->PrepareLegacyShapeNames("Take");
    EXPECT_STREQ(first->Name(), "Shape 01");
    EXPECT_STREQ(second->Name(), "Shape 02");
    EXPECT_STREQ(still->Name(), "Shape 03");
    // This node was called "DeformPercent" after its property, which says nothing about the shape.
    // Renaming it to "smile" ties the curve to its shape by name.
    EXPECT_STREQ(smileNode->Name(), "smile");
    EXPECT_STREQ(frownNode->Name(), "frown");

    // Every shape gets its own name back; the curve nodes take the long names.
    surface->RestoreLegacyShapeNames("Take");
    EXPECT_STREQ(first->Name(), "smile");
    EXPECT_STREQ(second->Name(), "frown");
    EXPECT_STREQ(still->Name(), "still");
    EXPECT_STREQ(smileNode->Name(), "Shape 01 (Shape)");
    EXPECT_STREQ(frownNode->Name(), "Shape 02 (Shape)");
}

TEST_F(GeometryShapesTest, LegacyShapeNamesOverSeveralStacksKeepTheOwnNames)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
    AttachToNode(surface);
    AddBlendShape(surface, 1);
    FbxShape* shape = MakeShape("frown", 0);
    ASSERT_TRUE(surface->AddShape(0, 0, shape, 100.0));
    ASSERT_TRUE(surface->AddShapeProperty("frown"));
    // Each stack has a layer of its own, and the one property gets a curve node in each. A call
    // for one stack can thus be told from a call for the other by the node it renames.
    FbxAnimLayer* first = FbxAnimLayer::Create(FbxAnimStack::Create(scene_, "A"), "Base");
    FbxAnimLayer* second = FbxAnimLayer::Create(FbxAnimStack::Create(scene_, "B"), "Base");
    FbxAnimCurveNode* inFirst = Animate(surface->FindProperty("frown"), first);
    FbxAnimCurveNode* inSecond = Animate(surface->FindProperty("frown"), second);

    // The second stack meets the shape renamed already: the kept name stays "frown".
    surface->PrepareLegacyShapeNames("A");
    surface->PrepareLegacyShapeNames("B");
    using Which = FbxGeometry::LegacyShapeName;
    EXPECT_STREQ(surface->GetLegacyShapeName(0, Which::Own), "frown");
    EXPECT_STREQ(shape->Name(), "Shape 01");
    EXPECT_STREQ(inFirst->Name(), "frown");
    EXPECT_STREQ(inSecond->Name(), "frown");
    // Restoring the first stack must not use up the kept names, because the second call still
    // needs the long name for its own curve node.
    surface->RestoreLegacyShapeNames("A");
    surface->RestoreLegacyShapeNames("B");
    EXPECT_STREQ(shape->Name(), "frown");
    EXPECT_STREQ(inFirst->Name(), "Shape 01 (Shape)");
    EXPECT_STREQ(inSecond->Name(), "Shape 01 (Shape)");
}

// The geometry has two animated properties for one shape, one under the plain name and one under
// the long name. Merging hands the long-named property's curve to the curve node of the plain one.
TEST_F(GeometryShapesTest, MergeLegacyShapeAnimationJoinsTheOldCurves)
{
    FbxNurbsSurface* surface = FbxNurbsSurface::Create(scene_, "surface");
    AttachToNode(surface);
    AddBlendShape(surface, 1);
    ASSERT_TRUE(surface->AddShape(0, 0, MakeShape("smile", 0), 100.0));
    ASSERT_TRUE(surface->AddShapeProperty("smile"));
    ASSERT_TRUE(surface->AddShapeProperty("smile (Shape)"));
    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(stack, "Base");
    FbxAnimCurveNode* target = Animate(surface->FindProperty("smile"), layer);
    FbxAnimCurveNode* old = Animate(surface->FindProperty("smile (Shape)"), layer);
    // Fetched before the merge, since afterwards the old node is no longer connected to its
    // property and the pointer is needed to recognise the curve.
    FbxAnimCurve* oldCurve = old->GetCurve(0);
    ASSERT_NE(oldCurve, nullptr);

    surface->MergeLegacyShapeAnimation(nullptr); // no layer: nothing
    EXPECT_EQ(target->GetCurveCount(0), 1);
    surface->MergeLegacyShapeAnimation(layer);
    // The target keeps its own curve at index 0 and gains the old one at index 1. It is the same
    // object, not a copy, and it sits on the same channel 0.
    ASSERT_EQ(target->GetCurveCount(0), 2);
    EXPECT_EQ(target->GetCurve(0, 1), oldCurve);
    // The old property is left in place but with no source connected, so it no longer drives
    // anything.
    EXPECT_EQ(surface->FindProperty("smile (Shape)").SourceObjectCountUnfiltered(), 0);
}

} // namespace
