/*
 * Exercises the mesh builder, the transform builder and the material table directly, without a
 * cache reader or files. A test fills an in-memory archive, wraps one of its objects in an
 * AlembicSchemaReader and hands that to the helper together with a scene or node to fill. The
 * helpers come from NewAlembic... functions and are released through Deleter. They are locals of
 * the tests, so they go away before TearDown destroys the manager.
 */
#include "cache/alembic/scene_support.h"

#include "cache/alembic/memory_archive.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace memarchive;

// Halves to a whole number of ticks, so key times at half seconds compare exactly.
constexpr int64_t kTicksPerSecond = 46186158000;

// Gives each test an empty scene of its own, for the builders to create their objects in.
class AlembicSceneSupportTest : public ::testing::Test {
protected:
    // The scene is created in the manager, so the manager has to exist and be checked first.
    void SetUp() override
    {
        manager = FbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = FbxScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    FbxSdkManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

// Lets unique_ptr release objects through FbxDelete instead of delete. The call operator is the
// template, not the struct, so one deleter type serves the three helper classes.
struct Deleter {
    template <class T>
    void operator()(T* p) const { FbxDelete(p); }
};

// A square of two triangles: four points, six face vertices.
Object* AddSquare(Archive& archive)
{
    // No sample times are set, and the arrays hold a single sample. Four points against six face
    // vertices keep the two counts distinct, so a value count can match only one of them.
    Object* m = archive.Add(archive.Top(), "sq", kAlembicPolyMeshSchema);
    m->arrays.push_back(Floats("P", 3, {{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}}));
    m->arrays.push_back(Ints(kAlembicFaceCountsProperty, {3, 3}));
    m->arrays.push_back(Ints(kAlembicFaceIndicesProperty, {0, 1, 2, 0, 2, 3}));
    return m;
}

// Yields n copies in a row: three floats repeated 6 times give 18, which is six normals.
std::vector<float> Repeat(std::vector<float> one, int n)
{
    std::vector<float> out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), one.begin(), one.end());
    return out;
}

// The number of values alone decides the mapping: 6 means one per face vertex, 4 one per point.
TEST_F(AlembicSceneSupportTest, NormalsAndUVsAreMappedByTheirCount)
{
    struct Case {
        const char* label;
        Property normals;
        Property uvs;
        int32_t normalMapping; // -1: no element
        int32_t uvMapping;
    };
    // Five normals and three UVs match neither 4 nor 6. In the last case the counts do match, but
    // normals of two numbers and UVs of three have the wrong width. Both cases drop the element
    // and still build the mesh.
    const Case cases[] = {
        {"per face vertex", Floats("N", 3, {Repeat({0, 0, 1}, 6)}), Floats("U", 2, {Repeat({.5f, .5f}, 6)}),
         LayerElement::ByPolygonVertex, LayerElement::ByPolygonVertex},
        {"per point", Floats("N", 3, {Repeat({0, 0, 1}, 4)}), Floats("U", 2, {Repeat({.5f, .5f}, 4)}),
         LayerElement::ByControlPoint, LayerElement::ByControlPoint},
        {"other counts", Floats("N", 3, {Repeat({0, 0, 1}, 5)}), Floats("U", 2, {Repeat({.5f, .5f}, 3)}), -1, -1},
        {"other widths", Floats("N", 2, {Repeat({0, 1}, 6)}), Floats("U", 3, {Repeat({.5f, .5f, 0}, 4)}), -1, -1},
    };
    // One builder serves all the cases, so anything it kept from an earlier mesh would show in a
    // later one.
    std::unique_ptr<AlembicMeshBuilder, Deleter> builder(NewAlembicMeshBuilder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Archive archive;
        Object* square = AddSquare(archive);
        square->arrays.push_back(c.normals);
        square->arrays.push_back(c.uvs);
        FbxMesh* mesh = builder->BuildMesh(scene, AlembicSchemaReader(square, AlembicSchemaKind::kPolyMesh), false);
        ASSERT_NE(mesh, nullptr) << builder->GetFailure();
        EXPECT_EQ(mesh->GetPolygonCount(), 2);
        LayerElement* normals = mesh->GetElementNormal();
        LayerElement* uvs = mesh->GetElementUV();
        EXPECT_EQ(normals ? normals->GetMappingMode() : -1, c.normalMapping);
        EXPECT_EQ(uvs ? uvs->GetMappingMode() : -1, c.uvMapping);
        if (normals) {
            FbxVec4 n;
            // Corner 2 of polygon 1 is the last face vertex and refers to point 3, the last point,
            // so the lookup reaches the end of the normals under either mapping.
            ASSERT_TRUE(mesh->GetPolygonVertexNormal(1, 2, n));
            EXPECT_EQ(n[2], 1.0);
        }
    }
}

// Translation 2 on X at 0 s, 4 at 0.5 s, 6 at 1 s; a singular matrix at 1.5 s.
struct MovingTransform {
    Archive archive;
    Object* xf;
    MovingTransform()
    {
        xf = archive.Add(archive.Top(), "xf", kAlembicXformSchema);
        xf->times = {0.0, 0.5, 1.0, 1.5};
        // The three matrices match the first three times; the fourth time belongs to the zero
        // matrix added after the loop.
        for (double x : {2.0, 4.0, 6.0}) {
            Matrix m = Identity();
            m[12] = x;
            xf->matrices.push_back(m);
        }
        xf->matrices.push_back(Matrix{}); // all zero: no scaling or rotation to be had
    }
};

// SetupTransform gives the node its resting values and AnimateTransform adds the curves, so the
// tests call them in that order on the same schema.
TEST_F(AlembicSceneSupportTest, TransformAnimationKeysTheSamplesInsideTheRange)
{
    MovingTransform moving;
    std::unique_ptr<AlembicTransformBuilder, Deleter> builder(NewAlembicTransformBuilder());
    AlembicSchemaReader schema(moving.xf, AlembicSchemaKind::kTransform);
    FbxNode* node = FbxNode::Create(scene, "n");
    builder->SetupTransform(node, schema);
    // The resting value comes from the first sample, at 0 s, although that sample lies outside the
    // range animated below.
    EXPECT_EQ(node->lclTranslation.Get()[0], 2.0);

    FbxAnimStack* stack = FbxAnimStack::Create(scene, "s");
    FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "l");
    stack->AddMember(layer);
    // From 0.5 s on: the samples at 0.5 and 1 s; the singular one at 1.5 s is skipped.
    builder->AnimateTransform(node, schema, FbxTimeValue(kTicksPerSecond / 2), FbxTimeValue(2 * kTicksPerSecond),
                              layer);
    const char* channels[] = {"X", "Y", "Z"};
    struct Expect {
        FbxMemberPropertyT<FbxDouble3>* property;
        const char* curveNode;
        double values[2][3];
    };
    // Values are listed by key, then by axis. Rotation, scaling and the Y and Z translation never
    // change, yet they are expected to have keys too: one moving component is enough for nine
    // curves.
    const Expect expects[] = {
        {&node->lclTranslation, "T", {{4, 0, 0}, {6, 0, 0}}},
        {&node->lclRotation, "R", {{0, 0, 0}, {0, 0, 0}}},
        {&node->lclScaling, "S", {{1, 1, 1}, {1, 1, 1}}},
    };
    for (const Expect& e : expects)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(std::string(e.curveNode) + channels[c]);
            FbxAnimCurve* curve = e.property->Ref().GetCurve(layer, e.curveNode, channels[c]);
            ASSERT_NE(curve, nullptr);
            ASSERT_EQ(curve->KeyGetCount(), 2);
            for (int k = 0; k < 2; ++k) {
                // Keys keep the archive's time and are not shifted to the start of the range: k =
                // 0 is 0.5 s and k = 1 is 1 s.
                EXPECT_EQ(curve->KeyGetTime(k).Get(), (k + 1) * kTicksPerSecond / 2);
                EXPECT_EQ(curve->KeyGetValue(k), float(e.values[k][c]));
            }
        }

    // A transform whose matrix never changes gets no curves; one whose first matrix is
    // singular keeps the node's defaults.
    Archive still;
    Object* fixed = still.Add(still.Top(), "fixed", kAlembicXformSchema);
    fixed->times = {0.0, 1.0};
    // Two samples with the same singular matrix cover both conditions at once: nothing changes and
    // nothing can be decomposed.
    fixed->matrices = {Matrix{}, Matrix{}};
    FbxNode* other = FbxNode::Create(scene, "other");
    AlembicSchemaReader fixedSchema(fixed, AlembicSchemaKind::kTransform);
    builder->SetupTransform(other, fixedSchema);
    // The default scale of 1 has to survive; taking the zero matrix at its word would collapse the
    // node to a scale of 0.
    EXPECT_EQ(other->lclScaling.Get()[0], 1.0);
    builder->AnimateTransform(other, fixedSchema, FbxTimeValue(0), FbxTimeValue(kTicksPerSecond), layer);
    // Even the curve node is absent, so the layer stays free of empty animation for this
    // transform.
    EXPECT_EQ(other->lclTranslation.Ref().GetCurveNode(layer), nullptr);
}

TEST_F(AlembicSceneSupportTest, MaterialsAreMadeOnceAndFoundByFullName)
{
    Archive archive;
    // A parent without a schema makes the material's full name /looks/red differ from its short
    // name red.
    Object* looks = archive.Add(archive.Top(), "looks", nullptr);
    Object* red = archive.Add(looks, "red", kAlembicMaterialSchema);
    std::unique_ptr<AlembicMaterialTable, Deleter> table(NewAlembicMaterialTable());
    AlembicSchemaReader schema(red, AlembicSchemaKind::kMaterial);
    FbxSurfaceMaterial* made = table->MakeMaterial(scene, schema);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->Name(), "red");
    // A second request for the same object returns the existing material, which is how several
    // meshes can share one.
    EXPECT_EQ(table->MakeMaterial(scene, schema), made);
    EXPECT_EQ(table->FindMaterial("/looks/red"), made);
    // Assignments refer to materials by full path, so the short name must not match; two groups
    // could each hold a red. A null name is answered with null.
    EXPECT_EQ(table->FindMaterial("red"), nullptr);
    EXPECT_EQ(table->FindMaterial(nullptr), nullptr);
    // Only material objects make materials.
    EXPECT_EQ(table->MakeMaterial(scene, AlembicSchemaReader(looks, AlembicSchemaKind::kTransform)), nullptr);
}

} // namespace
