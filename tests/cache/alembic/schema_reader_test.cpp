/*
 * Checks how AlembicSchemaReader picks samples, counts and reads mesh values, combines the
 * matrices of the objects above a mesh and decides whether it is animated. The tests set up
 * objects in an in-memory archive and wrap them in a reader with a given kind; no scene or file
 * takes part. The reader looks at the objects live: a matrix removed after its construction
 * changes what it returns.
 */
#include "cache/alembic/schema_reader.h"

#include "cache/alembic/memory_archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace memarchive;

// FbxTimeValue counts in these ticks, so start and stop times can be checked as whole multiples of
// a second.
constexpr int64_t kTicksPerSecond = 46186158000;

TEST(AlembicSchemaReader, NearestSampleTakesTheEarlierOnATie)
{
    Archive archive;
    Object* mesh = archive.Add(archive.Top(), "mesh", kAlembicPolyMeshSchema);
    // Uneven spacing and a negative start mean that a sample cannot be found by dividing by a
    // fixed step.
    mesh->times = {-1.0, 0.0, 1.0, 3.0};
    AlembicSchemaReader reader(mesh, AlembicSchemaKind::kPolyMesh);
    struct Case {
        double seconds;
        int32_t sample;
    };
    // -0.5, 0.5 and 2.0 lie exactly halfway between two samples and take the earlier one. For 2.0
    // the neighbours are 1 s and 3 s, hence sample 2. Times outside the range clamp to the first
    // or last sample.
    const Case cases[] = {
        {-9.0, 0}, {-1.0, 0}, {-0.5, 0}, {-0.4, 1}, {0.0, 1}, {0.5, 1},
        {0.6, 2},  {2.0, 2},  {2.1, 3},  {3.0, 3},  {50.0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader.NearestSample(c.seconds), c.sample) << c.seconds;
    EXPECT_EQ(reader.GetStartTime().Get(), -kTicksPerSecond);
    EXPECT_EQ(reader.GetStopTime().Get(), 3 * kTicksPerSecond);

    // Without sample times the reader answers sample 0 and an empty range at 0 instead of failing.
    Object* still = archive.Add(archive.Top(), "still", kAlembicPolyMeshSchema);
    AlembicSchemaReader empty(still, AlembicSchemaKind::kPolyMesh);
    EXPECT_EQ(empty.NearestSample(5.0), 0);
    EXPECT_EQ(empty.GetStartTime().Get(), 0);
    EXPECT_EQ(empty.GetStopTime().Get(), 0);
}

TEST(AlembicSchemaReader, ElementCountsAtTheSampleNearestToZero)
{
    Archive archive;
    Object* mesh = archive.Add(archive.Top(), "mesh", kAlembicPolyMeshSchema);
    // The sample nearest to 0 is the middle one at 0.25 s, so a reader that simply took the first
    // sample would give other counts.
    mesh->times = {-2.0, 0.25, 4.0};
    Property p;
    p.name = "P";
    p.sampleCount = 3;
    p.floats = {std::vector<float>(3 * 5), std::vector<float>(3 * 7), std::vector<float>(3 * 9)};
    Property u;
    u.name = "U";
    u.extent = 2;
    u.sampleCount = 3;
    // Floats are divided by the extent: the middle sample has 12 floats at 2 per value, which is 6
    // UVs.
    u.floats = {std::vector<float>(2 * 1), std::vector<float>(2 * 6), std::vector<float>(2 * 2)};
    mesh->arrays = {p, u};

    AlembicSchemaReader reader(mesh, AlembicSchemaKind::kPolyMesh);
    int32_t count = -1;
    ASSERT_TRUE(reader.GetElementCount(AlembicMeshValues::kPositions, count));
    EXPECT_EQ(count, 7);
    ASSERT_TRUE(reader.GetElementCount(AlembicMeshValues::kUValues, count));
    EXPECT_EQ(count, 6);
    // The mesh has no normals array, and the missing property is reported by the return value.
    EXPECT_FALSE(reader.GetElementCount(AlembicMeshValues::kNormals, count));

    // Only poly meshes have element counts and reads.
    AlembicSchemaReader asCurve(mesh, AlembicSchemaKind::kCurves);
    EXPECT_FALSE(asCurve.GetElementCount(AlembicMeshValues::kPositions, count));
    // Sized for the seven points of the middle sample. Time 0 selects that sample; time 3 is
    // nearer to 4 s than to 0.25 s and selects the one with nine points, which does not fit.
    std::vector<float> buffer(3 * 7);
    EXPECT_FALSE(asCurve.Read(AlembicMeshValues::kPositions, 0.0, buffer.data(), 7, false));
    EXPECT_TRUE(reader.Read(AlembicMeshValues::kPositions, 0.0, buffer.data(), 7, false));
    // The sample at 4 s holds 9 points.
    EXPECT_FALSE(reader.Read(AlembicMeshValues::kPositions, 3.0, buffer.data(), 7, false));
}

TEST(AlembicSchemaReader, WorldMatrixAppliesTheChildFirst)
{
    // /scale (×3) / move (+1 in x) / mesh: a point at the origin lands at x = 3, not 1.
    Archive archive;
    Object* scale = archive.Add(archive.Top(), "scale", kAlembicXformSchema);
    Matrix s = Identity();
    s[0] = s[5] = s[10] = 3.0;
    scale->matrices = {s};
    Object* move = archive.Add(scale, "move", kAlembicXformSchema);
    Matrix t = Identity();
    t[12] = 1.0;
    move->matrices = {t};
    // An object without a schema sits between the mesh and its transforms. It adds no matrix, but
    // the walk upwards must not stop at it.
    Object* group = archive.Add(move, "group", nullptr);
    Object* mesh = archive.Add(group, "mesh", kAlembicPolyMeshSchema);
    mesh->times = {0.0, 1.0};
    Property p;
    p.name = "P";
    p.sampleCount = 2;
    p.floats = {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}};
    mesh->arrays = {p};

    AlembicSchemaReader reader(mesh, AlembicSchemaKind::kPolyMesh);
    double world[16];
    ASSERT_TRUE(reader.GetWorldMatrix(0.0, world));
    // The last row holds the translation: move's 1 is scaled by 3 afterwards, which gives 3.
    const double expected[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 3, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(world[i], expected[i]) << i;
    float points[6];
    ASSERT_TRUE(reader.Read(AlembicMeshValues::kPositions, 0.0, points, 2, true));
    // The point (1, 1, 1) is first moved to (2, 1, 1) and then scaled to (6, 3, 3). The opposite
    // order would give (4, 3, 3).
    const float moved[6] = {3, 0, 0, 6, 3, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(points[i], moved[i]) << i;

    // A transform that cannot give its matrix fails the read.
    move->matrices.clear();
    EXPECT_FALSE(reader.GetWorldMatrix(0.0, world));
    EXPECT_FALSE(reader.Read(AlembicMeshValues::kPositions, 0.0, points, 2, true));
    // Without the world transform the matrices are not needed, so the same read still succeeds.
    EXPECT_TRUE(reader.Read(AlembicMeshValues::kPositions, 0.0, points, 2, false));
}

// Each case after the first changes one cause alone, so every cause is shown to be sufficient by
// itself.
TEST(AlembicSchemaReader, AnimatedByTopologyOrATransformAbove)
{
    struct Case {
        const char* label;
        bool topologyStatic;
        bool parentMoves;
        bool grandParentMoves;
        bool animated;
    };
    const Case cases[] = {
        {"static", true, false, false, false},
        {"topology", false, false, false, true},
        {"parent", true, true, false, true},
        {"grandparent", true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Archive archive;
        Matrix moved = Identity();
        moved[13] = 2.0;
        Object* grand = archive.Add(archive.Top(), "g", kAlembicXformSchema);
        // Two different matrices make a transform move, a single one keeps it still.
        grand->matrices = c.grandParentMoves ? std::vector<Matrix>{Identity(), moved} : std::vector<Matrix>{Identity()};
        Object* parent = archive.Add(grand, "p", kAlembicXformSchema);
        parent->matrices = c.parentMoves ? std::vector<Matrix>{Identity(), moved} : std::vector<Matrix>{Identity()};
        Object* mesh = archive.Add(parent, "m", kAlembicPolyMeshSchema);
        mesh->topologyStatic = c.topologyStatic;
        EXPECT_EQ(AlembicSchemaReader(mesh, AlembicSchemaKind::kPolyMesh).IsAnimated(), c.animated);
    }
}

TEST(AlembicSchemaReader, OverlongParentChainIsRefused)
{
    // Each transform holds a valid identity matrix, so only the length of the chain can make the
    // calls below fail.
    constexpr int kDepth = 70000; // beyond any tree an archive could hold
    Archive archive;
    Object* at = archive.Top();
    for (int i = 0; i < kDepth; ++i) {
        at = archive.Add(at, "x", kAlembicXformSchema, "/x" + std::to_string(i));
        at->matrices = {Identity()};
    }
    Object* mesh = archive.Add(at, "mesh", kAlembicPolyMeshSchema, "/mesh");
    AlembicSchemaReader reader(mesh, AlembicSchemaKind::kPolyMesh);
    double world[16];
    EXPECT_FALSE(reader.GetWorldMatrix(0.0, world));
    // The refusal shows here as not animated, since this call has no separate way to report an
    // error.
    EXPECT_FALSE(reader.IsAnimated());
}

} // namespace
