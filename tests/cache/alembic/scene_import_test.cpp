/*
 * Builds small archives in memory, imports them through AlembicCacheReader into a fresh FbxScene
 * and checks what the scene then holds. The usual path is that a test fills a tree of objects,
 * File() puts a placeholder on disk and registers the archive in the factory under that path, and
 * Import() opens it and runs the import; All(), Stack() and Child() then look up the results.
 * Manager and scene live for one SetUp/TearDown pair, and tests that loop over cases call both by
 * hand so that no case sees the objects of the case before. The factory keeps bare pointers, so an
 * archive has to outlive the reader that uses it.
 */
#include "cache/alembic/alembic_cache_reader.h"

#include "cache/alembic/memory_archive.h"
#include "cache/cache.h"
#include "foundation/scratch_folder.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/vertex_cache_deformer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_lambert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace memarchive;

// FbxTimeValue counts in these ticks. The number is even, so the half-second samples used below
// fall on a whole tick (23093079000) and times can be compared exactly.
constexpr int64_t kTicksPerSecond = 46186158000;

// A unit quad in the XY plane, one face.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// Matrices are row-major for row vectors (p * M), so the translation sits in the fourth row,
// elements 12 to 14, and not in the last column.
Matrix Translation(double x, double y, double z)
{
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Adds a poly mesh of the given point samples (one face over all points of the first sample).
Object* AddMesh(Archive& archive, Object* parent, const std::string& name, std::vector<std::vector<float>> points)
{
    // The new object has no matrices of its own; a test that needs the mesh moved puts a transform
    // object above it.
    Object* mesh = archive.Add(parent, name, kAlembicPolyMeshSchema);
    // Three floats make a point, so the 12 floats of kQuad give 4 points, one face of size 4 and
    // the indices 0 to 3. Later samples do not change the topology.
    const int32_t count = int32_t(points.front().size() / 3);
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < count; ++i)
        indices.push_back(i);
    // Samples lie half a second apart: three samples get the times 0, 0.5 and 1. This has to run
    // before the points are moved into the property below, which would leave no sample count to
    // loop over.
    for (size_t s = 0; s < points.size(); ++s)
        mesh->times.push_back(0.5 * double(s));
    // Positions, face counts and face indices go in as arrays 0, 1 and 2. Tests overwrite them by
    // these positions, so the order must stay.
    mesh->arrays.push_back(Floats("P", 3, std::move(points)));
    mesh->arrays.push_back(Ints(kAlembicFaceCountsProperty, {count}));
    mesh->arrays.push_back(Ints(kAlembicFaceIndicesProperty, indices));
    return mesh;
}

// Returns a moved copy and leaves the input alone, so kQuad can serve as the base of several
// samples.
std::vector<float> Shifted(const std::vector<float>& points, float dx, float dy, float dz)
{
    std::vector<float> out = points;
    // Steps by whole points, so the size must be a multiple of three; a remainder would make the
    // writes below run past the end.
    for (size_t i = 0; i < out.size(); i += 3) {
        out[i] += dx;
        out[i + 1] += dy;
        out[i + 2] += dz;
    }
    return out;
}

class AlembicSceneImportTest : public ::testing::Test {
protected:
    // The manager has to come first because the scene is created in it. A failed ASSERT leaves
    // SetUp at once, so the steps after it never work with a null manager.
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Path().empty());
        manager = FbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = FbxScene::Create(manager, "scene");
        ASSERT_NE(scene, nullptr);
    }
    // Leaves both pointers dangling, so a test that calls this itself must call SetUp before it
    // touches the scene again. Readers are locals of the tests or of their loop bodies and are
    // therefore gone by the time this runs.
    void TearDown() override { manager->Destroy(); }

    // The file gives the path something to refer to on disk, while the content comes from the
    // archive registered under the same path. Using a name again replaces the entry, which lets
    // the cases of a loop share one file name with different archives.
    std::string File(const std::string& name, const Archive& archive)
    {
        scratch.Write(name, "not read");
        const std::string path = scratch.Path(name);
        factory.files[path] = &archive;
        return path;
    }

    // Opens the archive under the name and imports it into the scene.
    bool Import(AlembicCacheReader& reader, const std::string& name, const Archive& archive,
                FbxReturnStatus* status = nullptr)
    {
        // EXPECT is used because a fatal ASSERT cannot be placed in a function that returns a
        // value. The import therefore still runs after a failed open.
        EXPECT_TRUE(reader.Open(File(name, archive).c_str(), 1));
        return reader.Import(scene, status);
    }

    // Collects the scene's members of type T in member order. Is<T>() is asked before the cast, so
    // the static_cast only sees objects of the right type.
    template <class T>
    std::vector<T*> All() const
    {
        std::vector<T*> out;
        for (int32_t i = 0; i < scene->MemberCount(); ++i)
            if (FbxObject* o = scene->MemberAt(i); o && o->Is<T>())
                out.push_back(static_cast<T*>(o));
        return out;
    }

    FbxAnimStack* Stack(const char* name) const
    {
        // Names are compared as strings, since comparing the char pointers would compare
        // addresses. With duplicate names the first stack in member order wins.
        for (FbxAnimStack* stack : All<FbxAnimStack>())
            if (std::string(stack->Name()) == name)
                return stack;
        return nullptr;
    }

    // Looks at direct children only, so finding a node this way also proves its place in the
    // hierarchy. The result is null when no child has the name.
    FbxNode* Child(FbxNode* parent, const char* name) const
    {
        for (int32_t i = 0; i < parent->GetChildCount(); ++i)
            if (std::string(parent->GetChild(i)->Name()) == name)
                return parent->GetChild(i);
        return nullptr;
    }

    ScratchFolder scratch;
    // Readers get the address of this factory, through which they reach the registered archives in
    // place of real files.
    Factory factory;
    FbxSdkManager* manager = nullptr;
    FbxScene* scene = nullptr;
};

// /xf (transform moving along X) / quad (points, normals and UVs animated over three samples;
// the bounds change too, and an extra array "v").
struct AnimatedArchive {
    Archive archive;
    Object* xf;
    Object* quad;
    AnimatedArchive()
    {
        xf = archive.Add(archive.Top(), "xf", kAlembicXformSchema);
        // Times and matrices pair up by index: X is 0 at 0 s, 10 at 0.5 s and 20 at 1 s.
        xf->times = {0.0, 0.5, 1.0};
        xf->matrices = {Translation(0, 0, 0), Translation(10, 0, 0), Translation(20, 0, 0)};
        // The quad rises along Z by 0, 1 and 2. A mesh built from any sample but the first would
        // thus show a wrong Z.
        quad = AddMesh(archive, xf, "quad", {kQuad, Shifted(kQuad, 0, 0, 1), Shifted(kQuad, 0, 0, 2)});
        // Two triangles: six face vertices over four points.
        quad->arrays[1] = Ints(kAlembicFaceCountsProperty, {3, 3});
        // The faces share the diagonal from point 0 to point 2. Entries 1 and 2 are replaced in
        // place, so the positions remain the first array.
        quad->arrays[2] = Ints(kAlembicFaceIndicesProperty, {0, 1, 2, 0, 2, 3});
        // One normal per face vertex, one UV per point.
        const std::vector<float> up = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        // Differs from the first sample in Z (0 instead of 1), which lets a check on Z tell the
        // samples apart.
        const std::vector<float> tilted = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
        quad->arrays.push_back(Floats("N", 3, {up, tilted, up}));
        // Four pairs per sample match the four points, not the six face vertices. The second
        // sample halves the values, so reading the wrong one shows.
        quad->arrays.push_back(Floats("U", 2, {{0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, .5f, 0, .5f, .5f, 0, .5f}}));
        quad->arrays.push_back(Floats("v", 3, {kQuad, kQuad}));
        // The bounds are a scalar property with three samples, not an array. Being animated is
        // thus not enough to earn a deformer, which the count of four deformers in the test below
        // relies on.
        Property bounds;
        bounds.name = ".selfBnds";
        bounds.type = AlembicDataType::kFloat64;
        bounds.extent = 6;
        bounds.sampleCount = 3;
        quad->scalars.push_back(bounds);
    }
};

// Follows one animated archive through the whole import: node hierarchy, static mesh from the
// first sample, cache object, deformers for the changing arrays, and the animation stack with
// curves for the moving transform.
TEST_F(AlembicSceneImportTest, AnimatedMeshGetsNodesMeshCacheDeformersStackAndTransformKeys)
{
    AnimatedArchive abc;
    AlembicCacheReader reader(1, &factory);
    FbxReturnStatus status;
    ASSERT_TRUE(Import(reader, "quad.abc", abc.archive, &status));
    EXPECT_FALSE(status.Failed()) << status.Message();

    // Nodes keep the hierarchy and the objects' short names.
    FbxNode* xf = Child(scene->RootNode(), "xf");
    ASSERT_NE(xf, nullptr);
    FbxNode* quadNode = Child(xf, "quad");
    ASSERT_NE(quadNode, nullptr);
    EXPECT_EQ(scene->RootNode()->GetChildCount(), 1);

    // The mesh is the first sample, untransformed.
    FbxMesh* mesh = All<FbxMesh>().size() == 1 ? All<FbxMesh>()[0] : nullptr;
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(quadNode->GetNodeAttribute(), mesh);
    ASSERT_EQ(mesh->GetControlPointsCount(), 4);
    // Exact equality holds because the hierarchy flag is 1: the points are stored as the archive
    // has them, and the X movement stays on the node.
    for (int32_t i = 0; i < 4; ++i)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(mesh->GetControlPointAt(i)[axis], kQuad[size_t(i * 3 + axis)]) << i;
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    const int32_t corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int32_t p = 0; p < 2; ++p) {
        ASSERT_EQ(mesh->GetPolygonSize(p), 3);
        for (int32_t v = 0; v < 3; ++v)
            EXPECT_EQ(mesh->GetPolygonVertex(p, v), corners[p][v]);
    }
    ASSERT_NE(mesh->GetElementNormal(), nullptr);
    // Six normals against six face vertices and four points select mapping by polygon vertex.
    EXPECT_EQ(mesh->GetElementNormal()->GetMappingMode(), LayerElement::ByPolygonVertex);
    FbxVec4 normal;
    // Corner 2 of polygon 1 is the last of the six face vertices. Its Z is 1 in the first sample
    // and 0 in the second, so this proves both the mapping and the sample used.
    ASSERT_TRUE(mesh->GetPolygonVertexNormal(1, 2, normal));
    EXPECT_EQ(normal[2], 1.0);
    ASSERT_NE(mesh->GetElementUV(), nullptr);
    EXPECT_EQ(mesh->GetElementUV()->GetMappingMode(), LayerElement::ByControlPoint);
    FbxVec2 uv;
    bool unmapped = true;
    // Corner 1 of polygon 1 is point 2, whose UV is (1, 1) in the first sample and (0.5, 0.5) in
    // the second.
    ASSERT_TRUE(mesh->GetPolygonVertexUV(1, 1, "uv", uv, unmapped));
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], 1.0);

    // The cache refers to the archive.
    ASSERT_EQ(All<FbxCache>().size(), 1u);
    FbxCache* cache = All<FbxCache>()[0];
    EXPECT_EQ(reader.cache, cache);
    EXPECT_STREQ(cache->Name(), "quad.abcCache");
    EXPECT_EQ(cache->GetFileType(), 3);
    FbxText name, absolute;
    ASSERT_TRUE(cache->GetFileNames(name, absolute));
    EXPECT_EQ(name, FbxText("quad.abc"));
    EXPECT_EQ(absolute, FbxText(scratch.Path("quad.abc").c_str()));

    // One deformer per animated array; the bounds get none. Each channel name finds its
    // property through the reader again.
    struct Expected {
        const char* channel;
        int32_t type;
        const char* property;
    };
    // The deformers are expected in the order of the mesh's arrays. A channel name joins the
    // object's full path with the property name in brackets, which keeps equal property names on
    // different objects apart.
    const Expected expected[] = {
        {"/xf/quad[P]", 0, "P"}, {"/xf/quad[N]", 1, "N"}, {"/xf/quad[U]", 2, "U"}, {"/xf/quad[v]", 5, "v"}};
    ASSERT_EQ(mesh->GetDeformerCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].channel);
        // The cast comes before the type check, but nothing specific to the derived class is used
        // until the ASSERT below has passed.
        auto* deformer = static_cast<FbxVertexCacheDeformer*>(mesh->GetDeformer(i));
        ASSERT_TRUE(deformer->Is<FbxVertexCacheDeformer>());
        EXPECT_STREQ(deformer->Name(), "quad");
        EXPECT_EQ(deformer->GetCache(), cache);
        EXPECT_TRUE(deformer->Active.Get());
        EXPECT_EQ(deformer->ChannelName.Get(), FbxText(expected[i].channel));
        EXPECT_EQ(deformer->ChannelType.Get(), expected[i].type);
        // Goes from channel name to index and back to a name. The way back yields the bare
        // property name, "P" for "/xf/quad[P]", and not the full channel name.
        int32_t index = -1;
        ASSERT_TRUE(reader.GetChannelIndex(expected[i].channel, index));
        FbxText property;
        ASSERT_TRUE(reader.GetChannelName(index, property));
        EXPECT_EQ(property, FbxText(expected[i].property));
    }
    EXPECT_EQ(reader.noDeformer, 0);

    // The stack covers 0 to 1 s; the transform is keyed at its three samples.
    auto* stack = Stack("quad.abc");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->GetLocalTimeSpan(), FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kTicksPerSecond)));
    EXPECT_EQ(stack->GetReferenceTimeSpan(), FbxTimeRange(FbxTimeValue(0), FbxTimeValue(kTicksPerSecond)));
    // The single member is asserted first, so that index 0 is valid below.
    ASSERT_EQ(stack->MemberCount(), 1);
    auto* layer = static_cast<FbxAnimLayer*>(stack->MemberAt(0));
    ASSERT_TRUE(layer->Is<FbxAnimLayer>());
    EXPECT_STREQ(layer->Name(), "BaseLayer");
    FbxAnimCurve* tx = xf->lclTranslation.Ref().GetCurve(layer, "T", "X");
    ASSERT_NE(tx, nullptr);
    ASSERT_EQ(tx->KeyGetCount(), 3);
    const float xs[3] = {0, 10, 20};
    for (int32_t k = 0; k < 3; ++k) {
        // Integer arithmetic gives 0, 23093079000 and 46186158000 ticks for k = 0, 1 and 2, the
        // sample times 0, 0.5 and 1 s.
        EXPECT_EQ(tx->KeyGetTime(k).Get(), k * kTicksPerSecond / 2);
        EXPECT_EQ(tx->KeyGetValue(k), xs[k]);
    }
    // The mesh node has no transform of its own to animate.
    EXPECT_EQ(quadNode->lclTranslation.Ref().GetCurve(layer, "T", "X"), nullptr);
}

// /a (translate 1, 2, 3) / b (scale 2, then 90 degrees about Z) / m (a point at (1, 0, 0)):
// the point lands at (1, 4, 3) in the world. With the hierarchy the nodes carry the
// transforms; without it the mesh hangs under the root with world-space points.
TEST_F(AlembicSceneImportTest, WorldMatricesByHierarchyFlag)
{
    // The archive is built once and shared by both cases, since importing only has to read it.
    Archive archive;
    Object* a = archive.Add(archive.Top(), "a", kAlembicXformSchema);
    a->matrices = {Translation(1, 2, 3)};
    Object* b = archive.Add(a, "b", kAlembicXformSchema);
    Matrix rs = Identity();
    // The rows are (0, 2, 0), (-2, 0, 0) and (0, 0, 2). The point (1, 0, 0) becomes (0, 2, 0) in
    // b, and adding a's (1, 2, 3) gives (1, 4, 3).
    rs[0] = 0, rs[1] = 2, rs[4] = -2, rs[5] = 0, rs[10] = 2;
    b->matrices = {rs};
    AddMesh(archive, b, "m", {{1, 0, 0, 0, 1, 0, 0, 0, 1}});

    struct Case {
        int32_t hierarchy;
        const char* parentOfMesh;
        double x, y, z; // the mesh's first point as stored
    };
    const Case cases[] = {{1, "b", 1, 0, 0}, {0, "RootNode", 1, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hierarchy);
        // The framework has already called SetUp once, so each pass first drops the existing scene
        // and then makes a new one. The last scene is left to the framework's own TearDown.
        TearDown();
        SetUp();
        AlembicCacheReader reader(c.hierarchy, &factory);
        ASSERT_TRUE(Import(reader, "world.abc", archive));
        ASSERT_EQ(All<FbxMesh>().size(), 1u);
        FbxMesh* mesh = All<FbxMesh>()[0];
        FbxNode* node = nullptr;
        // The mesh node is searched for in the whole scene because its parent differs between the
        // cases; Child() would need to know it beforehand.
        for (FbxNode* n : All<FbxNode>())
            if (std::string(n->Name()) == "m")
                node = n;
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->GetParent()->Name(), c.parentOfMesh);
        EXPECT_NEAR(mesh->GetControlPointAt(0)[0], c.x, 1e-12);
        EXPECT_NEAR(mesh->GetControlPointAt(0)[1], c.y, 1e-12);
        EXPECT_NEAR(mesh->GetControlPointAt(0)[2], c.z, 1e-12);
        // Static content: no cache, no deformer, a stack of zero length.
        EXPECT_TRUE(All<FbxCache>().empty());
        EXPECT_EQ(mesh->GetDeformerCount(), 0);
        auto* stack = Stack("world.abc");
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->GetLocalTimeSpan(), FbxTimeRange(FbxTimeValue(0), FbxTimeValue(0)));

        // The node's world transform takes the stored point to the world point.
        const FbxAffineMatrix44 world = node->EvaluateGlobalTransform(FbxTimeValue(0));
        // Multiplies the stored point as a row vector by the node's global matrix, with row 3 as
        // the translation. Both cases must reach (1, 4, 3): either the nodes carry the whole way
        // there, or the points are already in world space and the node adds nothing.
        const double p[3] = {mesh->GetControlPointAt(0)[0], mesh->GetControlPointAt(0)[1],
                             mesh->GetControlPointAt(0)[2]};
        double out[3];
        for (int col = 0; col < 3; ++col)
            out[col] = p[0] * world.Get(0, col) + p[1] * world.Get(1, col) + p[2] * world.Get(2, col) +
                       world.Get(3, col);
        EXPECT_NEAR(out[0], 1, 1e-9);
        EXPECT_NEAR(out[1], 4, 1e-9);
        EXPECT_NEAR(out[2], 3, 1e-9);
        // With the hierarchy the matrix of b has to be split into local values: 90 degrees about Z
        // and a scale of 2. The translation stays on its parent, a.
        if (c.hierarchy) {
            FbxNode* bNode = node->GetParent();
            EXPECT_NEAR(bNode->lclRotation.Get()[2], 90, 1e-9);
            EXPECT_NEAR(bNode->lclScaling.Get()[0], 2, 1e-12);
            EXPECT_NEAR(bNode->GetParent()->lclTranslation.Get()[1], 2, 1e-12);
        }
    }
}

// The fault this guards: an import that collected nothing made a stack spanning +infinity
// back to -infinity. Such an archive now makes no stack, no layer and no cache.
TEST_F(AlembicSceneImportTest, ArchiveWithoutCollectedObjectsMakesNoStack)
{
    Archive empty;
    Archive unknownOnly;
    unknownOnly.Add(unknownOnly.Top(), "thing", "SomeOtherSchema_v1");
    struct Case {
        const char* label;
        const Archive* archive;
        int32_t hierarchy;
    };
    AnimatedArchive transformsOnly; // its transform is skipped without the hierarchy...
    // Removing the child also leaves the three transform samples from 0 to 1 s in place, so the
    // case shows that a skipped transform adds no time range either.
    transformsOnly.xf->children.clear(); // ...and it has no mesh
    const Case cases[] = {
        {"empty", &empty, 1}, {"unknown schema", &unknownOnly, 1}, {"transform, flat", &transformsOnly.archive, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        AlembicCacheReader reader(c.hierarchy, &factory);
        FbxReturnStatus status;
        // Finding nothing to import is a success: the call returns true and the status stays
        // without a failure.
        EXPECT_TRUE(Import(reader, "none.abc", *c.archive, &status));
        EXPECT_FALSE(status.Failed());
                EXPECT_TRUE(All<FbxAnimStack>().empty());
        EXPECT_TRUE(All<FbxAnimLayer>().empty());
        EXPECT_TRUE(All<FbxCache>().empty());
        EXPECT_EQ(reader.cache, nullptr);
        EXPECT_EQ(scene->RootNode()->GetChildCount(), 0);
    }
}

// Covers a material for a whole mesh, a face set that overrides it for some faces, and an
// assignment that leads to no material.
TEST_F(AlembicSceneImportTest, MaterialsByObjectAndByFaceSets)
{
    Archive archive;
    archive.Add(archive.Top(), "red", kAlembicMaterialSchema);
    archive.Add(archive.Top(), "blue", kAlembicMaterialSchema);
    // Three triangles over five points.
    auto strip = [&](const char* name) {
        // The meshes differ only in name, so differences in the result come from the assignments
        // made afterwards.
        Object* m = archive.Add(archive.Top(), name, kAlembicPolyMeshSchema);
        m->arrays.push_back(Floats("P", 3, {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0}}));
        m->arrays.push_back(Ints(kAlembicFaceCountsProperty, {3, 3, 3}));
        m->arrays.push_back(Ints(kAlembicFaceIndicesProperty, {0, 1, 2, 1, 3, 2, 1, 4, 3}));
        return m;
    };
    Object* whole = strip("whole");
    whole->strings[kAlembicMaterialAssignProperty] = "/red";
    // Faces outside the set keep the mesh's own material. Face 2 goes to blue, and with the
    // materials ordered red, blue the indices become 0, 0, 1.
    Object* split = strip("split");
    split->strings[kAlembicMaterialAssignProperty] = "/red";
    Object* set = archive.Add(split, "set", kAlembicFaceSetSchema);
    set->strings[kAlembicMaterialAssignProperty] = "/blue";
    set->arrays.push_back(Ints(kAlembicFaceSetFacesProperty, {2, 7, -1})); // 7 and -1 name no face
    Object* unknown = strip("unknown");
    // No object is called /green. The node then gets no material and the mesh no material element,
    // while the import still succeeds.
    unknown->strings[kAlembicMaterialAssignProperty] = "/green";

    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(Import(reader, "materials.abc", archive));
    // Two materials for three meshes: /red is assigned twice but made once.
    ASSERT_EQ(All<FbxSurfaceLambert>().size(), 2u);

    struct Case {
        const char* node;
        std::vector<std::string> materials;
        // The expected mapping mode; -1 means that the mesh must have no material element.
        int32_t mapping;
        std::vector<int32_t> indices;
    };
    const Case cases[] = {
        {"whole", {"red"}, LayerElement::AllSame, {0}},
        {"split", {"red", "blue"}, LayerElement::ByPolygon, {0, 0, 1}},
        {"unknown", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        FbxNode* node = Child(scene->RootNode(), c.node);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->GetMaterialCount(), int32_t(c.materials.size()));
        for (size_t i = 0; i < c.materials.size(); ++i)
            EXPECT_EQ(node->GetMaterial(int32_t(i))->Name(), c.materials[i]);
        auto* mesh = static_cast<FbxMesh*>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr);
        LayerElementMaterial* element = mesh->GetElementMaterial();
        if (c.mapping < 0) {
            EXPECT_EQ(element, nullptr);
            continue;
        }
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
        EXPECT_EQ(element->GetReferenceMode(), LayerElement::IndexToDirect);
        FbxLayerDataArray* indices = element->GetIndexArray();
        // One index is enough when a single material covers the mesh, while mapping by polygon
        // needs an index for each of the three faces.
        ASSERT_EQ(indices->GetCount(), int32_t(c.indices.size()));
        for (int32_t i = 0; i < indices->GetCount(); ++i) {
            int32_t value = -1;
            ASSERT_TRUE(indices->GetAt(i, &value, FbxValueType::Integer));
            EXPECT_EQ(value, c.indices[size_t(i)]) << i;
        }
    }
}

// Broken meshes get a node without a mesh and no deformer; the status names the first one left
// out and the good mesh beside them is imported whole.
TEST_F(AlembicSceneImportTest, BrokenMeshesAreLeftOutWithAStatus)
{
    struct Case {
        const char* label;
        // A plain function pointer suffices because the lambdas below capture nothing.
        void (*spoil)(Object&);
        const char* reason;
    };
    // Each entry spoils a mesh of four points with one face of size 4 and the indices 0 to 3. The
    // index cases include 4, the smallest value that is out of range.
    const Case cases[] = {
        {"face sizes do not add up",
         [](Object& m) { m.arrays[1] = Ints(kAlembicFaceCountsProperty, {3}); },
         "its face sizes do not add up to its face vertices"},
        {"index past the points",
         [](Object& m) { m.arrays[2] = Ints(kAlembicFaceIndicesProperty, {0, 1, 2, 9}); },
         "a face vertex names no point"},
        {"negative index",
         [](Object& m) { m.arrays[2] = Ints(kAlembicFaceIndicesProperty, {0, -1, 2, 3}); },
         "a face vertex names no point"},
        {"empty face",
         [](Object& m) {
             // The sizes still add up to the four face vertices, so the sum is fine and only the
             // empty face can be the reason.
             m.arrays[1] = Ints(kAlembicFaceCountsProperty, {4, 0});
         },
         "a face has no vertex"},
        {"no faces", [](Object& m) { m.arrays.resize(1); }, "its points or faces are missing"},
        {"points of two numbers",
         [](Object& m) {
             m.arrays[0].extent = 2;
             // Four points of two numbers in both samples: the data fits the extent of 2, which
             // leaves the width as the only thing wrong.
             m.arrays[0].floats = {{0, 0, 1, 0, 1, 1, 0, 1}, {0, 0, 1, 0, 1, 1, 0, 1}};
         },
         "its points cannot be read"},
        {"index equal to the point count",
         [](Object& m) { m.arrays[2] = Ints(kAlembicFaceIndicesProperty, {0, 1, 2, 4}); },
         "a face vertex names no point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        Archive archive;
        AddMesh(archive, archive.Top(), "good", {kQuad, Shifted(kQuad, 0, 0, 1)});
        // Both meshes have two samples and would earn a deformer each. The single deformer counted
        // at the end therefore shows that the bad mesh got none.
        Object* bad = AddMesh(archive, archive.Top(), "bad", {kQuad, Shifted(kQuad, 0, 0, 1)});
        c.spoil(*bad);
        AlembicCacheReader reader(1, &factory);
        FbxReturnStatus status;
        // A mesh left out does not fail the import: the call returns true and the loss is reported
        // through the status alone.
        ASSERT_TRUE(Import(reader, "broken.abc", archive, &status));
        EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidFile);
        EXPECT_EQ(std::string(status.Message()), std::string("Alembic object /bad left out: ") + c.reason);
        FbxNode* badNode = Child(scene->RootNode(), "bad");
        ASSERT_NE(badNode, nullptr);
        EXPECT_EQ(badNode->GetNodeAttribute(), nullptr);
        ASSERT_EQ(All<FbxMesh>().size(), 1u);
        EXPECT_EQ(All<FbxMesh>()[0]->GetDeformerCount(), 1);
        EXPECT_EQ(All<FbxVertexCacheDeformer>().size(), 1u);
    }
}

// Sample counts the data does not back: the deformer is made from the header, and reading it
// at a time whose sample holds another point count fails instead of overrunning the buffer.
TEST_F(AlembicSceneImportTest, ChannelWhoseSamplesChangeSizeFailsToReadLater)
{
    Archive archive;
    Object* mesh = AddMesh(archive, archive.Top(), "grow", {kQuad, Shifted(kQuad, 0, 0, 1)});
    mesh->arrays[0].floats[1].resize(15, 0.0f); // five points in the second sample
    // The header claims seven samples where the data holds two, and the channel's sample count is
    // later expected to repeat the header.
    mesh->arrays[0].sampleCount = 7;
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(Import(reader, "grow.abc", archive));
    ASSERT_EQ(All<FbxVertexCacheDeformer>().size(), 1u);
    int32_t index = -1;
    ASSERT_TRUE(reader.GetChannelIndex("/grow[P]", index));
    EXPECT_EQ(reader.GetChannelSampleCount(index), 7);
    // Room for four points of three floats. The sample at 0 s fits exactly; the one at 0.5 s holds
    // five points and has to be refused.
    std::vector<float> buffer(12);
    EXPECT_TRUE(reader.Read(index, buffer.data(), 4, FbxTimeValue(0)));
    EXPECT_FALSE(reader.Read(index, buffer.data(), 4, FbxTimeValue(kTicksPerSecond / 2)));
}

// The archive decides how deep its tree is: a long chain of transforms becomes a chain of
// nodes without exhausting the call stack.
TEST_F(AlembicSceneImportTest, DeepTransformChainImports)
{
    constexpr int kDepth = 30000;
    Archive archive;
    Object* at = archive.Top();
    for (int i = 0; i < kDepth; ++i) {
        // Moves one level down each time, so the next object becomes a child of this one. The
        // objects share the name x, and the last argument gives each a distinct string.
        at = archive.Add(at, "x", kAlembicXformSchema, "/x" + std::to_string(i));
        at->matrices = {Translation(1, 0, 0)};
    }
    AlembicCacheReader reader(1, &factory);
    ASSERT_TRUE(Import(reader, "deep.abc", archive));
    // Passing true counts descendants at every depth; in a chain the root has just one direct
    // child.
    EXPECT_EQ(scene->RootNode()->GetChildCount(true), kDepth);
}

TEST_F(AlembicSceneImportTest, NoSceneOrNoArchiveFails)
{
    AnimatedArchive abc;
    // This reader is opened properly, so the null scene is the only thing that can make its import
    // fail.
    AlembicCacheReader open(1, &factory);
    ASSERT_TRUE(open.Open(File("a.abc", abc.archive).c_str(), 1));
    FbxReturnStatus status;
    EXPECT_FALSE(open.Import(nullptr, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);

    // The reverse case: the scene is valid, but Open() was never called on this reader.
    AlembicCacheReader closed(1, &factory);
    EXPECT_FALSE(closed.Import(scene, &status));
    EXPECT_EQ(status.Code(), FbxReturnStatus::InvalidParameter);
    EXPECT_TRUE(All<FbxCache>().empty());
    EXPECT_TRUE(All<FbxNode>().size() <= 1u); // the root node only
}

} // namespace
