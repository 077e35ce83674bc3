// The triangulation entry: what comes back for each kind of attribute, where the result goes
// on the nodes, blend-shape animation carried over, and the bad-mesh sweep.

#include "geometry/conversion/geometry_conversion.h"

#include "conversion_fixture.h"

#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/patch.h"
#include "scene/geometry/shape.h"
#include "scene/node/camera.h"
#include "scene/node/null.h"

namespace {

// These tests go through Triangulate, the general entry, and look at what it returns and at what
// happens to the nodes and the scene around it. Attributes that need no cutting come back as they
// are, meshes that can't be cut give null, and otherwise a new mesh is placed beside or instead of
// the old one. Scene-wide triangulation, node conversion and the bad-mesh sweep are checked in the
// same way, by counting objects before and after.
class GeometryConversionTest : public ConversionTest {
protected:
    // One polygon of four corners: the smallest mesh that the conversion really has to change,
    // into two triangles.
    FbxMesh* Quad(const char* name = "quad")
    {
        return MakeMesh(name, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    }
};

TEST_F(GeometryConversionTest, NothingToDoGivesTheAttributeItself)
{
    FbxMesh* triangles = MakeMesh("triangles", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    FbxMesh* empty = MakeMesh("empty", {{0, 0, 0}}, {});
    FbxCamera* camera = FbxCamera::Create(scene_, "camera");
    // The list type is spelled out because the elements have different pointer types, from which a
    // bare braced list could not be deduced.
    for (FbxNodeAttribute* attribute : std::initializer_list<FbxNodeAttribute*>{triangles, empty, camera}) {
        FbxNode* node = MakeNode("holder", attribute);
        GeometryConversion converter(manager_);
        // Replace is on, yet the very same pointer must come back, so the attribute was neither
        // copied nor destroyed. The node checks below confirm that nothing was added beside it.
        EXPECT_EQ(converter.Triangulate(attribute, true), attribute) << attribute->Name();
        EXPECT_EQ(node->GetNodeAttributeCount(), 1);
        EXPECT_EQ(node->GetNodeAttribute(), attribute);
    }
    EXPECT_EQ(GeometryConversion(manager_).Triangulate(nullptr, true), nullptr);
}

TEST_F(GeometryConversionTest, BadPolygonsGiveNullAndLeaveTheMeshAlone)
{
    // Each case is a second polygon added after a sound quad, so a single bad polygon is enough to
    // make the whole mesh fail.
    struct Case {
        const char* name;
        std::initializer_list<int32_t> polygon;
    };
    // Four points; every corner must name one of them, once.
    for (const Case& c : {Case{"two corners", {0, 1}}, Case{"point twice", {0, 1, 0, 2}},
                          Case{"past the points", {0, 1, 2, 4}}, Case{"negative last", {0, 1, 2, -3}},
                          Case{"negative first", {-1, 1, 2, 3}}}) {
        FbxMesh* mesh = MakeMesh(c.name, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int32_t k : c.polygon)
            mesh->AddPolygon(k);
        FbxNode* node = MakeNode("holder", mesh);
        EXPECT_EQ(mesh->GetBadPolygonCount(), 1) << c.name;
        // Both paths must refuse, even with replace on. A failure then leaves the old mesh on its
        // node with both polygons.
        for (bool byIndex : {false, true})
            EXPECT_EQ(GeometryConversion(manager_).Triangulate(mesh, true, byIndex), nullptr) << c.name;
        EXPECT_EQ(node->GetNodeAttribute(), mesh) << c.name;
        EXPECT_EQ(mesh->GetPolygonCount(), 2) << c.name;
    }
    // Without control points nothing can be cut either.
    FbxMesh* pointless = FbxMesh::Create(scene_, "pointless");
    // This polygon has no corners either, so the mesh isn't empty in the sense of the test above
    // and gets null, not itself.
    pointless->BeginPolygon(-1, -1, -1, false);
    EXPECT_EQ(GeometryConversion(manager_).Triangulate(pointless, false), nullptr);
}

TEST_F(GeometryConversionTest, BadPolygonCountCountsEachBadPolygonOnce)
{
    FbxMesh* mesh = MakeMesh("mesh", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                             {{0, 1, 2, 3}, {0, 0, 1}, {2, 3}, {0, 1, 9}, {3, 2, 1}, {1, -7, 2, 2}});
    // The four are the repeated 0, the polygon of two corners, the 9 beyond four points, and the
    // last one. That last polygon has both a negative corner and a repeated one, but still counts
    // once.
    EXPECT_EQ(mesh->GetBadPolygonCount(), 4);
    // A polygon too large for the pairwise check goes through the sorted one.
    FbxMesh* large = FbxMesh::Create(scene_, "large");
    large->InitControlPoints(40);
    large->BeginPolygon(-1, -1, -1, false);
    // Corners 0 to 38 are distinct and the last one repeats 17, so the two equal corners are far
    // apart and a check of neighbours alone would miss them.
    for (int32_t k = 0; k < 40; ++k)
        large->AddPolygon(k == 39 ? 17 : k);
    EXPECT_EQ(large->GetBadPolygonCount(), 1);
}

TEST_F(GeometryConversionTest, ReplaceAndAddOnAMeshSharedByThreeNodes)
{
    for (bool replace : {false, true}) {
        FbxMesh* mesh = Quad();
        std::vector<FbxNode*> nodes;
        std::vector<FbxNull*> others;
        for (int32_t i = 0; i < 3; ++i) {
            // Each node also holds an attribute of its own, which must survive.
            FbxNull* other = FbxNull::Create(scene_, "other");
            FbxNode* node = MakeNode("holder", other);
            // The mesh goes in second, so it sits at index 1 on each node behind the node's own
            // null.
            node->AddNodeAttribute(mesh);
            nodes.push_back(node);
            others.push_back(other);
        }
        // Taken after the quad is made, so the source mesh is included. With replace one mesh
        // comes and one goes, and the count has to stay the same.
        const int32_t meshesBefore = SceneCount(FbxMesh::ClassId);
        FbxNodeAttribute* result = GeometryConversion(manager_).Triangulate(mesh, replace, true);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result, mesh);
        // The result remembers the layout it came from: one quad over four points.
        auto* triangles = static_cast<FbxMesh*>(result);
        EXPECT_EQ(triangles->GetSourcePolygonCount(), 1);
        EXPECT_EQ(triangles->GetSourcePolygonVertexCount(), 4);
        EXPECT_EQ(triangles->GetSourceControlPointCount(), 4);
        EXPECT_EQ(result->GetNodeCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(result->GetNode(i), nodes[i]) << "connection order";
            // The result must become the current attribute in both modes. Adding it without
            // selecting it would leave another attribute current.
            EXPECT_EQ(nodes[i]->GetNodeAttribute(), result);
            EXPECT_EQ(nodes[i]->GetNodeAttributeByIndex(0), others[i]);
            // With replace a node holds its null and the result; without it the old mesh stays
            // between them.
            EXPECT_EQ(nodes[i]->GetNodeAttributeCount(), replace ? 2 : 3);
        }
        if (replace) {
            // The old mesh is gone; the new one took its place in the scene.
            EXPECT_EQ(SceneCount(FbxMesh::ClassId), meshesBefore);
        } else {
            EXPECT_EQ(nodes[0]->GetNodeAttributeByIndex(1), mesh);
            EXPECT_EQ(mesh->GetNodeCount(), 3);
        }
    }
}

// The parameter is the replace flag.
class BlendShapeCarryTest : public GeometryConversionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BlendShapeCarryTest, BlendShapeAnimationIsCarriedOver)
{
    FbxMesh* mesh = Quad();
    MakeNode("holder", mesh);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "morph");
    ASSERT_GE(mesh->AddDeformer(blendShape), 0);
    FbxBlendShapeChannel* keyed = FbxBlendShapeChannel::Create(scene_, "keyed");
    FbxBlendShapeChannel* still = FbxBlendShapeChannel::Create(scene_, "still");
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(keyed));
    ASSERT_TRUE(blendShape->AddBlendShapeChannel(still));
    FbxShape* target = FbxShape::Create(scene_, "target");
    target->InitControlPoints(4);
    keyed->AddTargetShape(target);
    // This channel has a fixed value and no curve, so the value must be carried over by other
    // means than copying animation.
    still->deformPercent.Set(40.0);

    FbxAnimStack* stack = FbxAnimStack::Create(scene_, "stack");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene_, "layer");
    stack->ConnectToDestination(scene_);
    ASSERT_TRUE(layer->ConnectToDestination(stack));
    // The last argument asks for the curve to be created if there is none.
    FbxAnimCurve* curve = mesh->GetShapeChannel(0, 0, layer, true);
    ASSERT_NE(curve, nullptr);
    curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(0)), 10.0f);
    curve->KeySetValue(curve->KeyAddDefault(FbxTimeValue(46186158000)), 90.0f);

    const bool replace = GetParam();
    auto* result = static_cast<FbxMesh*>(GeometryConversion(manager_).Triangulate(mesh, replace, true));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(result, mesh);
    // Asked for without creation, so a curve that was not carried over gives null here instead of
    // a fresh empty one.
    FbxAnimCurve* copied = result->GetShapeChannel(0, 0, layer, false);
    ASSERT_NE(copied, nullptr);
    // It has to be a curve of its own; sharing the old one would tie the result to the source
    // mesh's animation.
    ASSERT_NE(copied, curve);
    ASSERT_EQ(copied->KeyGetCount(), 2);
    EXPECT_EQ(copied->KeyGetValue(0), 10.0f);
    EXPECT_EQ(copied->KeyGetValue(1), 90.0f);
    EXPECT_EQ(copied->KeyGetTime(1).Get(), 46186158000);
    // A channel without animation must not gain a curve. Its fixed 40 percent is checked
    // separately on the next line.
    EXPECT_EQ(result->GetShapeChannel(0, 1, layer, false), nullptr);
    EXPECT_EQ(result->GetShapeChannelPercent(0, 1), 40.0);
    if (replace) {
        // The old mesh's blend shape and channels went with it; the new ones stay.
        EXPECT_EQ(SceneCount(FbxBlendShape::ClassId), 1);
        EXPECT_EQ(SceneCount(FbxBlendShapeChannel::ClassId), 2);
    } else {
        // Without replace the old mesh keeps its blend shape and its curve.
        EXPECT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 1);
        EXPECT_EQ(mesh->GetShapeChannel(0, 0, layer, false), curve);
    }
}

// Bool() runs the test once with false and once with true, covering both adding and replacing.
INSTANTIATE_TEST_SUITE_P(AddOrReplace, BlendShapeCarryTest, ::testing::Bool());

TEST_F(GeometryConversionTest, NodeConversionReplacesOnlyTheConvertedAttribute)
{
    // A patch shared by two nodes, each also holding a null of its own.
    FbxPatch* patch = FbxPatch::Create(scene_, "patch");
    ASSERT_TRUE(patch->InitControlPoints(2, FbxPatch::Linear, 2, FbxPatch::Linear));
    std::vector<FbxNode*> nodes;
    std::vector<FbxNull*> others;
    for (int32_t i = 0; i < 2; ++i) {
        FbxNull* other = FbxNull::Create(scene_, "other");
        FbxNode* node = MakeNode("holder", other);
        node->AddNodeAttribute(patch);
        // The null was attached first and holds index 0, so the patch has to be made current by
        // hand before the node's patch is converted.
        node->SetDefaultNodeAttributeIndex(1);
        nodes.push_back(node);
        others.push_back(other);
    }
    // Only the first node is passed in, but the patch is shared, so the second node must end up
    // with the same nurbs as well.
    ASSERT_TRUE(GeometryConversion(manager_).ConvertNodePatchToNurbs(nodes[0]));
    FbxNurbs* nurbs = nodes[0]->GetNurbs();
    ASSERT_NE(nurbs, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(nodes[i]->GetNodeAttributeCount(), 2);
        EXPECT_EQ(nodes[i]->GetNodeAttributeByIndex(0), others[i]);
        EXPECT_EQ(nodes[i]->GetNodeAttribute(), nurbs);
    }
    // With both nodes switched over, the patch itself must be gone from the scene and not merely
    // detached.
    EXPECT_EQ(SceneCount(FbxPatch::ClassId), 0);
}

TEST_F(GeometryConversionTest, SurfacesAreTessellatedIntoMeshes)
{
    FbxPatch* patch = FbxPatch::Create(scene_, "patch");
    ASSERT_TRUE(patch->InitControlPoints(2, FbxPatch::Linear, 2, FbxPatch::Linear));
    const FbxVec4 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int32_t k = 0; k < 4; ++k)
        patch->SetControlPointAt(corners[k], k);
    FbxNode* node = MakeNode("holder", patch);
    FbxNodeAttribute* result = GeometryConversion(manager_).Triangulate(patch, true);
    ASSERT_NE(result, nullptr);
    // The type is asserted before the cast below, since the entry returns a general attribute. The
    // polygon count is only required to be positive, so the density of the tessellation is left
    // open.
    ASSERT_TRUE(result->Is<FbxMesh>());
    EXPECT_GT(static_cast<FbxMesh*>(result)->GetPolygonCount(), 0);
    EXPECT_EQ(node->GetNodeAttribute(), result);
    EXPECT_EQ(node->GetNodeAttributeCount(), 1);
}

TEST_F(GeometryConversionTest, BlendShapesGoWithTheReplacedMesh)
{
    FbxMesh* mesh = Quad();
    MakeNode("holder", mesh);
    FbxBlendShape* blendShape = FbxBlendShape::Create(scene_, "morph");
    mesh->AddDeformer(blendShape);
    FbxBlendShapeChannel* channel = FbxBlendShapeChannel::Create(scene_, "channel");
    blendShape->AddBlendShapeChannel(channel);
    GeometryConversion converter(manager_);
    // Called directly and not through Triangulate, to show that the channels are destroyed along
    // with the blend shape and don't stay in the scene as loose objects.
    converter.RemoveBlendShapes(mesh, true);
    EXPECT_EQ(mesh->GetDeformerCount(FbxBlendShape::kDeformerType), 0);
    EXPECT_EQ(SceneCount(FbxBlendShapeChannel::ClassId), 0);
    EXPECT_EQ(SceneCount(FbxBlendShape::ClassId), 0);
}

TEST_F(GeometryConversionTest, SceneTriangulationReplacesEveryMesh)
{
    FbxNode* a = MakeNode("a", Quad("a"));
    FbxNode* b = MakeNode("b", MakeMesh("b", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    FbxNode* c = MakeNode("c", MakeMesh("c", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}}));
    // One failing mesh turns the overall answer to false but doesn't stop the others: a becomes
    // two triangles, b already is one, and c keeps its polygon of two corners.
    EXPECT_FALSE(GeometryConversion(manager_).TriangulateScene(scene_, true, true)) << "c cannot be cut";
    EXPECT_EQ(a->GetMesh()->GetPolygonCount(), 2);
    EXPECT_EQ(b->GetMesh()->GetPolygonCount(), 1);
    EXPECT_EQ(c->GetMesh()->GetPolygonCount(), 1);
    EXPECT_FALSE(GeometryConversion(manager_).TriangulateScene(nullptr, true));
}

TEST_F(GeometryConversionTest, BadMeshSweepListsNodesAndDestroysBrokenMeshes)
{
    FbxNode* repeat = MakeNode("repeat", MakeMesh("repeat", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 1}}));
    FbxNode* good = MakeNode("good", Quad());
    FbxNode* two = MakeNode("two", MakeMesh("two", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}}), repeat);
    FbxDynArray<FbxNode*> list;
    // The list starts with a node that doesn't belong in it. Finding exactly two entries
    // afterwards shows that old contents are dropped, not added to.
    list.Add(good);
    GeometryConversion(manager_).CollectBadMeshNodes(scene_, list);
    ASSERT_EQ(list.GetCount(), 2);
    // The node two is a child of repeat, so the parent is listed before its child.
    EXPECT_EQ(list[0], repeat);
    EXPECT_EQ(list[1], two);
    EXPECT_NE(repeat->GetMesh(), nullptr);
    // Both nodes are listed, but only the mesh with a two-corner polygon is destroyed; the one
    // that merely repeats a point keeps its mesh.
    EXPECT_EQ(two->GetMesh(), nullptr);
    EXPECT_NE(good->GetMesh(), nullptr);
}

} // namespace
