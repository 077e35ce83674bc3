#include "geometry/conversion/geometry_conversion.h"

#include "manager/manager.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

class ConversionSmoothingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        mesh_ = FbxMesh::Create(manager_, "mesh");
        ASSERT_NE(mesh_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    // A new manager and mesh for the next case of a table.
    void Fresh()
    {
        TearDown();
        SetUp();
    }

    // nx × ny unit quads in the XY plane; polygon y·nx + x has corners (x,y) (x+1,y) (x+1,y+1)
    // (x,y+1), point (x, y) being y·(nx + 1) + x.
    void BuildGrid(int32_t nx, int32_t ny)
    {
        mesh_->InitControlPoints((nx + 1) * (ny + 1));
        for (int32_t y = 0; y <= ny; ++y)
            for (int32_t x = 0; x <= nx; ++x)
                mesh_->SetControlPointAt(FbxVec4(x, y, 0), y * (nx + 1) + x);
        auto at = [&](int32_t x, int32_t y) { return y * (nx + 1) + x; };
        for (int32_t y = 0; y < ny; ++y)
            for (int32_t x = 0; x < nx; ++x)
                AddTestPolygon(mesh_, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    }
    std::vector<int32_t> Corners(int32_t p) const
    {
        std::vector<int32_t> c;
        for (int32_t v = 0; v < mesh_->GetPolygonSize(p); ++v)
            c.push_back(mesh_->GetPolygonVertex(p, v));
        return c;
    }
    int32_t Edge(int32_t a, int32_t b) const
    {
        bool reversed = false;
        return mesh_->GetMeshEdgeIndex(a, b, reversed);
    }
    // The edge both polygons have.
    int32_t SharedEdge(int32_t p, int32_t q) const
    {
        std::vector<int32_t> both;
        for (int32_t a : Corners(p))
            for (int32_t b : Corners(q))
                if (a == b)
                    both.push_back(a);
        EXPECT_EQ(both.size(), 2u) << p << " " << q;
        return both.size() == 2 ? Edge(both[0], both[1]) : -1;
    }
    // The polygons whose corners hold both ends of the edge.
    std::vector<int32_t> PolygonsOf(int32_t edge) const
    {
        int32_t a = -1, b = -1;
        mesh_->GetMeshEdgeVertices(edge, a, b);
        std::vector<int32_t> out;
        for (int32_t p = 0; p < mesh_->GetPolygonCount(); ++p) {
            const std::vector<int32_t> c = Corners(p);
            if (std::count(c.begin(), c.end(), a) && std::count(c.begin(), c.end(), b))
                out.push_back(p);
        }
        return out;
    }
    LayerElementSmoothing* Smoothing(int32_t mapping, const std::vector<int32_t>& values)
    {
        LayerElementSmoothing* e = mesh_->CreateElementSmoothing();
        e->SetMappingMode(mapping);
        e->SetReferenceMode(LayerElement::Direct);
        for (int32_t v : values)
            e->GetDirectArray()->Add(&v, FbxValueType::Integer);
        return e;
    }
    // Edge flags: 1 on the edges shared by the listed polygon pairs, 0 elsewhere.
    LayerElementSmoothing* SoftBetween(const std::vector<std::pair<int32_t, int32_t>>& pairs)
    {
        std::vector<int32_t> flags(mesh_->GetMeshEdgeCount(), 0);
        for (const auto& [p, q] : pairs)
            flags[SharedEdge(p, q)] = 1;
        return Smoothing(LayerElement::ByEdge, flags);
    }
    static std::vector<int32_t> Values(LayerElement* e)
    {
        std::vector<int32_t> out(e->GetDirectArray()->GetCount());
        for (size_t i = 0; i < out.size(); ++i)
            e->GetDirectArray()->GetAt(int32_t(i), &out[i], FbxValueType::Integer);
        return out;
    }

    FbxSdkManager* manager_ = nullptr;
    FbxMesh* mesh_ = nullptr;
};

TEST_F(ConversionSmoothingTest, EdgeFlagsBecomeGroups)
{
    // Grid polygons are numbered row by row; border edges are hard. Masks worked out by hand.
    const struct {
        const char* what;
        int32_t nx, ny;
        std::vector<std::pair<int32_t, int32_t>> soft;
        std::vector<int32_t> masks;
    } cases[] = {
        {"all hard: no soft edge, no group", 2, 2, {}, {0, 0, 0, 0}},
        {"all soft: one region", 2, 2, {{0, 1}, {1, 3}, {3, 2}, {2, 0}}, {1, 1, 1, 1}},
        // {0,1} takes bit 0; {2,5,4} touches it across hard edges and takes bit 1; 3 has no
        // soft edge.
        {"regions touching across hard edges", 3, 2, {{0, 1}, {4, 5}, {2, 5}}, {1, 1, 2, 0, 2, 2}},
        // {0,1} and {3,4} are kept apart by the lone 2: both take bit 0.
        {"regions apart share a bit", 5, 1, {{0, 1}, {3, 4}}, {1, 1, 0, 1, 1}},
        // 0–1–3–2 are soft in a ring but 0–2 is hard: 2 leaves the region, gets bit 1 of its own,
        // and shares it with 3 across their soft edge.
        {"hard edge inside a soft ring", 2, 2, {{0, 1}, {1, 3}, {3, 2}}, {1, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        Fresh();
        BuildGrid(c.nx, c.ny);
        LayerElementSmoothing* e = SoftBetween(c.soft);
        GeometryConversion conversion(manager_);
        ASSERT_TRUE(conversion.EdgeSmoothingToGroups(mesh_, 0)) << c.what;
        EXPECT_EQ(e->GetMappingMode(), LayerElement::ByPolygon) << c.what;
        EXPECT_EQ(Values(e), c.masks) << c.what;
        // Every soft edge joins polygons that share a bit; every hard one polygons that don't.
        for (const auto& [p, q] : c.soft)
            EXPECT_NE(c.masks[p] & c.masks[q], 0) << c.what << " " << p << "-" << q;
    }
}

TEST_F(ConversionSmoothingTest, CubeAllHardOrAllSoft)
{
    for (const int32_t flag : {0, 1}) {
        Fresh();
        BuildTestCube(mesh_);
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        ASSERT_EQ(mesh_->GetMeshEdgeCount(), 12);
        LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, std::vector<int32_t>(12, flag));
        GeometryConversion conversion(manager_);
        ASSERT_TRUE(conversion.EdgeSmoothingToGroups(mesh_, 0));
        EXPECT_EQ(Values(e), std::vector<int32_t>(6, flag)) << flag;
    }
}

TEST_F(ConversionSmoothingTest, ThirtyThreeGroupsAreRefused)
{
    // n polygons that all touch one another across hard edges, each with soft edges of its
    // own: polygon k must avoid the bits of 0 … k-1, so it takes bit k. Pair {j, k} has its own
    // edge (two fresh points); polygon k runs through the edges of all its pairs, the steps
    // between them being its soft edges.
    for (const int32_t n : {32, 33}) {
        Fresh();
        std::vector<std::vector<int32_t>> corners(n);
        int32_t points = 0;
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t k = j + 1; k < n; ++k) {
                corners[j].insert(corners[j].end(), {points, points + 1});
                corners[k].insert(corners[k].end(), {points + 1, points});
                points += 2;
            }
        }
        mesh_->InitControlPoints(points);
        for (int32_t i = 0; i < points; ++i)
            mesh_->SetControlPointAt(FbxVec4(i, i % 7, i % 3), i);
        for (const auto& c : corners) {
            mesh_->BeginPolygon(-1, -1, -1, false);
            for (int32_t i : c)
                mesh_->AddPolygon(i);
        }
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        std::vector<int32_t> flags(mesh_->GetMeshEdgeCount());
        for (int32_t e = 0; e < mesh_->GetMeshEdgeCount(); ++e) {
            int32_t a = -1, b = -1;
            mesh_->GetMeshEdgeVertices(e, a, b);
            flags[e] = std::abs(a - b) == 1 && std::min(a, b) % 2 == 0 ? 0 : 1; // pair edges hard
        }
        LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
        GeometryConversion conversion(manager_);
        const bool ok = conversion.EdgeSmoothingToGroups(mesh_, 0);
        EXPECT_EQ(ok, n == 32);
        if (ok) {
            std::vector<int32_t> expected;
            for (int32_t k = 0; k < n; ++k)
                expected.push_back(int32_t(1u << k));
            EXPECT_EQ(Values(e), expected);
        } else {
            EXPECT_EQ(e->GetMappingMode(), LayerElement::ByEdge);
            EXPECT_EQ(Values(e), flags);
        }
    }
}

TEST_F(ConversionSmoothingTest, PolygonsAroundOneSharedEdge)
{
    // Books of triangles (0, 1, i + 2) on the spine 0-1 (edge 0); polygon i adds edges 2i + 1
    // and 2i + 2. A triangle listed as "p" repeats the corners of polygon p.
    struct Case {
        const char* name;
        std::vector<int32_t> pages; // the third corner of each triangle
        int32_t spine;              // the spine's flag
        int32_t others;             // the flag of every other edge
        bool ok;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        // One region over the soft spine: one group.
        {"soft spine", {2, 3, 4, 5, 6}, 1, 0, true, {1, 1, 1, 1, 1}},
        // No soft edge at all: no group.
        {"all hard", {2, 3, 4, 5, 6}, 0, 0, true, {0, 0, 0, 0, 0}},
        // Every page is a region of its own that meets all the others across the spine: page k
        // takes bit k.
        {"hard spine", {2, 3, 4, 5, 6}, 0, 1, true, {1, 2, 4, 8, 16}},
        // Page 2 repeats page 0, so it meets page 0 across its hard sides and leaves the region
        // of 0 and 1 (bit 0) to start its own (bit 1, the bit 0 of page 0 being across a hard
        // edge). Across the soft spine it then shares one more bit with page 0 (bit 1 is taken
        // by page 2 itself across the hard sides: bit 2) and one with page 1 (bit 1).
        {"repeated page", {2, 3, 2}, 1, 0, true, {5, 3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        mesh_->InitControlPoints(8);
        for (int32_t page : c.pages)
            AddTestPolygon(mesh_, {0, 1, page});
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        std::vector<int32_t> flags(size_t(mesh_->GetMeshEdgeCount()), c.others);
        flags[0] = c.spine;
        LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
        EXPECT_EQ(GeometryConversion(manager_).EdgeSmoothingToGroups(mesh_, 0), c.ok);
        EXPECT_EQ(Values(e), c.groups);
    }

    // 33 pages on a hard spine need 33 bits: refused, the flags kept.
    Fresh();
    mesh_->InitControlPoints(35);
    for (int32_t i = 0; i < 33; ++i)
        AddTestPolygon(mesh_, {0, 1, i + 2});
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    std::vector<int32_t> flags(size_t(mesh_->GetMeshEdgeCount()), 1);
    flags[0] = 0;
    LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
    EXPECT_FALSE(GeometryConversion(manager_).EdgeSmoothingToGroups(mesh_, 0));
    EXPECT_EQ(e->GetMappingMode(), LayerElement::ByEdge);
    EXPECT_EQ(Values(e), flags);

    // Groups back to flags: an edge is soft when all its polygons share a bit. The spine's
    // polygons share none; page 2 has no group, so its own edges are hard.
    Fresh();
    mesh_->InitControlPoints(6);
    for (int32_t i = 0; i < 4; ++i)
        AddTestPolygon(mesh_, {0, 1, i + 2});
    ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
    e = Smoothing(LayerElement::ByPolygon, {1, 3, 0, 1});
    ASSERT_TRUE(GeometryConversion(manager_).GroupsToEdgeSmoothing(mesh_, 0));
    EXPECT_EQ(Values(e), (std::vector<int32_t>{0, 1, 1, 1, 1, 0, 0, 1, 1}));
}

// The groups of the region-growing walk done the plain way, every question about an edge
// answered by walking all its polygons: the reference for meshes where edges are shared by
// many polygons and regions run into each other. False where the walk runs out of bits.
bool ReferenceGroups(FbxMesh* mesh, const std::vector<int32_t>& flags, std::vector<uint32_t>& masks)
{
    FbxMesh::EdgeTable byEdge, byPolygon;
    if (!mesh->BuildEdgePolygonTables(byEdge, byPolygon))
        return false;
    const int32_t n = mesh->GetPolygonCount();
    auto edgesOf = [&](int32_t p) {
        return std::vector<int32_t>(byPolygon.entries.GetData() + byPolygon.offsets[p],
                                    byPolygon.entries.GetData() + byPolygon.offsets[p + 1]);
    };
    auto polygonsOf = [&](int32_t e) {
        return std::vector<int32_t>(byEdge.entries.GetData() + byEdge.offsets[e],
                                    byEdge.entries.GetData() + byEdge.offsets[e + 1]);
    };
    auto soft = [&](int32_t e) { return e < int32_t(flags.size()) && flags[size_t(e)] != 0; };
    auto lowestFree = [](uint32_t used, int32_t from) {
        for (int32_t bit = from; bit < 32; ++bit)
            if (!(used & (1u << bit)))
                return bit;
        return -1;
    };
    masks.assign(size_t(n), 0);
    std::vector<bool> visited(static_cast<size_t>(n)), queued(static_cast<size_t>(n));
    std::vector<int32_t> regionOf(size_t(n), -1);
    for (int32_t k = 0; k < n; ++k) {
        if (visited[size_t(k)])
            continue;
        uint32_t hard = 0;
        bool softMet = false;
        std::vector<int32_t> region, queue{k}, queuedList{k};
        std::vector<std::pair<int32_t, int32_t>> conflicts;
        queued[size_t(k)] = true;
        for (size_t front = 0; front < queue.size(); ++front) {
            const int32_t h = queue[front];
            region.push_back(h);
            visited[size_t(h)] = true;
            regionOf[size_t(h)] = k;
            uint32_t working = 0;
            bool conflict = false;
            std::vector<int32_t> softEdges;
            for (int32_t e : edgesOf(h)) {
                if (soft(e)) {
                    softEdges.push_back(e);
                    softMet = true;
                    continue;
                }
                for (int32_t other : polygonsOf(e)) {
                    if (other == h || !visited[size_t(other)])
                        continue;
                    working |= masks[size_t(other)];
                    conflict = conflict || regionOf[size_t(other)] == k;
                }
            }
            if (conflict) {
                region.pop_back();
                visited[size_t(h)] = false;
                regionOf[size_t(h)] = -1;
                continue;
            }
            hard |= working;
            for (int32_t e : softEdges)
                for (int32_t other : polygonsOf(e)) {
                    if (queued[size_t(other)])
                        continue;
                    if (!visited[size_t(other)]) {
                        queued[size_t(other)] = true;
                        queue.push_back(other);
                        queuedList.push_back(other);
                    } else {
                        conflicts.emplace_back(other, h);
                    }
                }
        }
        for (int32_t q : queuedList)
            queued[size_t(q)] = false;
        if (!softMet)
            continue;
        const int32_t group = lowestFree(hard, 0);
        if (group < 0)
            return false;
        for (int32_t p : region)
            masks[size_t(p)] = 1u << group;
        auto tryAdd = [&](int32_t bit, int32_t p) {
            const uint32_t g = 1u << bit;
            if (masks[size_t(p)] & g)
                return true;
            for (int32_t e : edgesOf(p))
                if (!soft(e))
                    for (int32_t other : polygonsOf(e))
                        if (other != p && (masks[size_t(other)] & g))
                            return false;
            masks[size_t(p)] |= g;
            return true;
        };
        for (const auto& [earlier, current] : conflicts) {
            int32_t bit = lowestFree(hard, 0);
            while (bit >= 0 && !tryAdd(bit, earlier))
                bit = lowestFree(hard, bit + 1);
            if (bit < 0)
                return false;
            masks[size_t(current)] |= 1u << bit;
        }
    }
    return true;
}

TEST_F(ConversionSmoothingTest, RandomCrowdedMeshesMatchThePlainWalk)
{
    // Few points and many polygons: edges shared by several polygons, repeated polygons and
    // corners, regions that meet across hard edges.
    std::mt19937 random(99);
    int32_t refused = 0;
    for (int32_t round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Fresh();
        const int32_t points = 4 + int32_t(random() % 5);
        const int32_t polygons = 2 + int32_t(random() % 14);
        mesh_->InitControlPoints(points);
        for (int32_t p = 0; p < polygons; ++p) {
            const int32_t size = 3 + int32_t(random() % 2);
            mesh_->BeginPolygon(-1, -1, -1, false);
            for (int32_t c = 0; c < size; ++c)
                mesh_->AddPolygon(int32_t(random() % uint32_t(points)));
            mesh_->EndPolygon();
        }
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        const uint32_t softness = random() % 4; // 0: all hard … 3: mostly soft
        std::vector<int32_t> flags(size_t(mesh_->GetMeshEdgeCount()));
        for (int32_t& f : flags)
            f = random() % 3 < softness ? 1 : 0;
        std::vector<uint32_t> expected;
        const bool expectedOk = ReferenceGroups(mesh_, flags, expected);
        LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
        ASSERT_EQ(GeometryConversion(manager_).EdgeSmoothingToGroups(mesh_, 0), expectedOk);
        refused += expectedOk ? 0 : 1;
        if (expectedOk)
            EXPECT_EQ(Values(e), std::vector<int32_t>(expected.begin(), expected.end()));
        else
            EXPECT_EQ(Values(e), flags);
    }
    EXPECT_LT(refused, 300);
}

TEST_F(ConversionSmoothingTest, DoubleSidedPolygonsMatchThePlainWalk)
{
    // An n-gon and its reverse over the same points: every edge in both. The front is a region
    // of its own (bit 0), the back meets it across the hard edges (bit 1) and shares one more
    // bit with it across the soft ones (bit 2): 5 and 6 whenever both kinds of edge are there.
    struct Case {
        int32_t n;
        int32_t hardEvery; // edge i is hard when i % hardEvery == 0; none when 0
        std::vector<int32_t> groups; // empty: only the plain walk's
    };
    const Case cases[] = {{6, 3, {5, 6}}, {301, 3, {5, 6}}, {40, 2, {5, 6}}, {7, 1, {0, 0}}, {9, 1000, {5, 6}}, {9, 0, {1, 1}},
                          {64, 5, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " corners, hard every " << c.hardEvery);
        Fresh();
        mesh_->InitControlPoints(c.n);
        for (int32_t i = 0; i < c.n; ++i)
            mesh_->SetControlPointAt(FbxVec4(std::cos(i * 0.1), std::sin(i * 0.1), 0), i);
        for (const bool reversed : {false, true}) {
            mesh_->BeginPolygon(-1, -1, -1, false);
            for (int32_t i = 0; i < c.n; ++i)
                mesh_->AddPolygon(reversed ? c.n - 1 - i : i);
            mesh_->EndPolygon();
        }
        ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        ASSERT_EQ(mesh_->GetMeshEdgeCount(), c.n);
        std::vector<int32_t> flags(size_t(c.n));
        for (int32_t i = 0; i < c.n; ++i)
            flags[size_t(i)] = c.hardEvery == 0 || i % c.hardEvery != 0;
        std::vector<uint32_t> expected;
        ASSERT_TRUE(ReferenceGroups(mesh_, flags, expected));
        if (!c.groups.empty()) {
            EXPECT_EQ(std::vector<int32_t>(expected.begin(), expected.end()), c.groups);
        }
        LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
        ASSERT_TRUE(GeometryConversion(manager_).EdgeSmoothingToGroups(mesh_, 0));
        EXPECT_EQ(Values(e), std::vector<int32_t>(expected.begin(), expected.end()));
    }
}

TEST_F(ConversionSmoothingTest, WrongModesAndMissingLayersAreRefused)
{
    BuildGrid(2, 1);
    GeometryConversion conversion(manager_);
    EXPECT_FALSE(conversion.EdgeSmoothingToGroups(mesh_, 0)); // no smoothing element
    EXPECT_FALSE(conversion.GroupsToEdgeSmoothing(mesh_, 0));
    EXPECT_FALSE(conversion.EdgeSmoothingToGroups(nullptr, 0));
    LayerElementSmoothing* e = Smoothing(LayerElement::ByPolygon, {1, 1});
    EXPECT_FALSE(conversion.EdgeSmoothingToGroups(mesh_, 0)); // not by edge
    EXPECT_FALSE(conversion.EdgeSmoothingToGroups(mesh_, 1)); // no second smoothing layer
    e->SetReferenceMode(LayerElement::IndexToDirect);
    EXPECT_FALSE(conversion.GroupsToEdgeSmoothing(mesh_, 0)); // not direct
    EXPECT_EQ(Values(e), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(e->GetMappingMode(), LayerElement::ByPolygon);
}

TEST_F(ConversionSmoothingTest, ShortFlagArrayReadsAsHard)
{
    // Values from a file may fall short of the edge count: the missing edges are hard.
    BuildGrid(2, 1);
    const int32_t shared = SharedEdge(0, 1);
    std::vector<int32_t> flags(shared + 1, 0);
    flags[shared] = 1;
    LayerElementSmoothing* e = Smoothing(LayerElement::ByEdge, flags);
    GeometryConversion conversion(manager_);
    ASSERT_TRUE(conversion.EdgeSmoothingToGroups(mesh_, 0));
    EXPECT_EQ(Values(e), (std::vector<int32_t>{1, 1}));
    int32_t dropped = 0;
    ASSERT_TRUE(e->GetDirectArray()->RemoveLast(&dropped, FbxValueType::Integer));
    // One mask left for two polygons: the second reads as no group, so their edge is hard.
    ASSERT_TRUE(conversion.GroupsToEdgeSmoothing(mesh_, 0));
    EXPECT_EQ(Values(e)[shared], 0);
}

TEST_F(ConversionSmoothingTest, GroupsBecomeEdgeFlags)
{
    // 2 × 2 grid, polygon 2 without a group: an edge is soft when its polygons share a bit.
    BuildGrid(2, 2);
    const std::vector<int32_t> masks = {1, 1, 0, 3};
    LayerElementSmoothing* e = Smoothing(LayerElement::ByPolygon, masks);
    GeometryConversion conversion(manager_);
    ASSERT_TRUE(conversion.GroupsToEdgeSmoothing(mesh_, 0));
    EXPECT_EQ(e->GetMappingMode(), LayerElement::ByEdge);
    const std::vector<int32_t> flags = Values(e);
    ASSERT_EQ(flags.size(), size_t(mesh_->GetMeshEdgeCount()));
    const struct {
        int32_t p, q, flag;
    } interior[] = {{0, 1, 1}, {1, 3, 1}, {0, 2, 0}, {2, 3, 0}};
    for (const auto& c : interior)
        EXPECT_EQ(flags[SharedEdge(c.p, c.q)], c.flag) << c.p << "-" << c.q;
    // A border edge follows its one polygon: soft unless that polygon has no group.
    for (int32_t edge = 0; edge < mesh_->GetMeshEdgeCount(); ++edge) {
        const std::vector<int32_t> polygons = PolygonsOf(edge);
        if (polygons.size() == 1) {
            EXPECT_EQ(flags[edge], masks[polygons[0]] != 0 ? 1 : 0) << edge;
        }
    }
}

TEST_F(ConversionSmoothingTest, EdgesToGroupsAndBackKeepsInteriorEdges)
{
    BuildGrid(3, 2);
    const std::vector<std::pair<int32_t, int32_t>> soft = {{0, 1}, {4, 5}, {2, 5}, {3, 4}};
    LayerElementSmoothing* e = SoftBetween(soft);
    const std::vector<int32_t> before = Values(e);
    GeometryConversion conversion(manager_);
    ASSERT_TRUE(conversion.EdgeSmoothingToGroups(mesh_, 0));
    ASSERT_TRUE(conversion.GroupsToEdgeSmoothing(mesh_, 0));
    const std::vector<int32_t> after = Values(e);
    ASSERT_EQ(after.size(), before.size());
    for (int32_t edge = 0; edge < mesh_->GetMeshEdgeCount(); ++edge)
        if (PolygonsOf(edge).size() == 2) {
            EXPECT_EQ(after[edge], before[edge]) << edge;
        }
}

TEST_F(ConversionSmoothingTest, HostileMeshesEndCleanly)
{
    // Meshes as a damaged file may give them: corners outside the points, repeated corners,
    // one- and two-corner polygons, flag and mask arrays of any length. Each conversion must end
    // without reading outside an array (the sanitizer build checks) and keep the modes coherent.
    std::mt19937 random(4711);
    int converted[3] = {};
    for (int round = 0; round < 60; ++round) {
        Fresh();
        GeometryConversion conversion(manager_);
        const int32_t points = std::uniform_int_distribution<int32_t>(1, 6)(random);
        mesh_->InitControlPoints(points);
        for (int32_t i = 0; i < points; ++i)
            mesh_->SetControlPointAt(FbxVec4(i, i * i % 5, 0), i);
        const int32_t polygons = std::uniform_int_distribution<int32_t>(1, 6)(random);
        for (int32_t p = 0; p < polygons; ++p) {
            mesh_->BeginPolygon(-1, -1, -1, false);
            const int32_t size = std::uniform_int_distribution<int32_t>(1, 5)(random);
            for (int32_t v = 0; v < size; ++v)
                mesh_->AddPolygon(std::uniform_int_distribution<int32_t>(-2, points + 1)(random));
        }
        std::vector<int32_t> values(std::uniform_int_distribution<int32_t>(0, 12)(random));
        for (int32_t& v : values)
            v = std::uniform_int_distribution<int32_t>(-1, 3)(random);
        const bool byEdge = round % 2 == 0;
        LayerElementSmoothing* e = Smoothing(byEdge ? LayerElement::ByEdge : LayerElement::ByPolygon, values);
        if (round % 3 == 0) {
            ASSERT_TRUE(mesh_->BuildMeshEdgeArray());
        }
        if (byEdge) {
            if (conversion.EdgeSmoothingToGroups(mesh_, 0)) {
                ++converted[0];
                EXPECT_EQ(e->GetMappingMode(), LayerElement::ByPolygon);
                EXPECT_EQ(e->GetDirectArray()->GetCount(), polygons);
            }
        } else if (conversion.GroupsToEdgeSmoothing(mesh_, 0)) {
            ++converted[1];
            EXPECT_EQ(e->GetMappingMode(), LayerElement::ByEdge);
            EXPECT_EQ(e->GetDirectArray()->GetCount(), mesh_->GetMeshEdgeCount());
        }
        std::vector<FbxVec4> normals(std::uniform_int_distribution<int32_t>(0, 20)(random), FbxVec4(0, 0, 1));
        LayerElementNormal* n = mesh_->CreateElementNormal();
        n->SetMappingMode(round % 4 == 1 ? LayerElement::ByControlPoint : LayerElement::ByPolygonVertex);
        n->SetReferenceMode(round % 5 == 0 ? LayerElement::IndexToDirect : LayerElement::Direct);
        for (FbxVec4 v : normals)
            n->GetDirectArray()->Add(v.Data(), FbxValueType::Vector4);
        for (int32_t j = 0; j < mesh_->GetPolygonVertexCount() - 1; ++j) {
            int32_t index = std::uniform_int_distribution<int32_t>(-2, 22)(random);
            n->GetIndexArray()->Add(&index, FbxValueType::Integer);
        }
        if (conversion.ComputeEdgeSmoothingFromNormals(mesh_)) {
            ++converted[2];
            EXPECT_EQ(mesh_->GetElementSmoothing()->GetDirectArray()->GetCount(), mesh_->GetMeshEdgeCount());
        }
    }
    for (int c : converted)
        EXPECT_GT(c, 5);
}

// A roof: quads 0 (points 0 1 4 3) and 1 (1 2 5 4) meet along the ridge 1–4.
class EdgesFromNormalsTest : public ConversionSmoothingTest {
protected:
    void BuildRoof()
    {
        const FbxVec4 p[6] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 0}, {0, 1, 0}, {1, 1, 1}, {2, 1, 0}};
        mesh_->InitControlPoints(6);
        for (int32_t i = 0; i < 6; ++i)
            mesh_->SetControlPointAt(p[i], i);
        AddTestPolygon(mesh_, {0, 1, 4, 3});
        AddTestPolygon(mesh_, {1, 2, 5, 4});
    }
    LayerElementNormal* Normals(int32_t mapping, int32_t reference, const std::vector<FbxVec4>& values,
                                const std::vector<int32_t>& indexes = {})
    {
        LayerElementNormal* n = mesh_->CreateElementNormal();
        n->SetMappingMode(mapping);
        n->SetReferenceMode(reference);
        for (FbxVec4 v : values)
            n->GetDirectArray()->Add(v.Data(), FbxValueType::Vector4);
        for (int32_t i : indexes)
            n->GetIndexArray()->Add(&i, FbxValueType::Integer);
        return n;
    }
    LayerElementSmoothing* Result() const { return mesh_->GetLayer(0)->GetSmoothingElement(); }
};

TEST_F(EdgesFromNormalsTest, RidgeIsSoftOnlyWhereBothSidesAgree)
{
    const double k = 1 / std::sqrt(2.0);
    const FbxVec4 left(-k, 0, k), right(k, 0, k), up(0, 0, 1);
    // Polygon-vertex order: 0 1 4 3 | 1 2 5 4; the ridge corners are 1, 2 (polygon 0) and 4, 7.
    const struct {
        const char* what;
        std::vector<FbxVec4> normals;
        int32_t ridge;
    } cases[] = {
        {"crease", {left, left, left, left, right, right, right, right}, 0},
        {"smooth ridge", {left, up, up, left, up, right, right, up}, 1},
        {"one end differs", {left, up, left, left, up, right, right, right}, 0},
        {"within the vector tolerance", {left, up, up, left, up, right, right, FbxVec4(0, 1e-9, 1)}, 1},
    };
    for (const auto& c : cases) {
        Fresh();
        BuildRoof();
        Normals(LayerElement::ByPolygonVertex, LayerElement::Direct, c.normals);
        GeometryConversion conversion(manager_);
        ASSERT_TRUE(conversion.ComputeEdgeSmoothingFromNormals(mesh_)) << c.what;
        ASSERT_EQ(mesh_->GetMeshEdgeCount(), 7) << c.what; // built on the way
        std::vector<int32_t> expected(7, 0); // border edges are used once: hard
        expected[Edge(1, 4)] = c.ridge;
        EXPECT_EQ(Values(Result()), expected) << c.what;
        EXPECT_EQ(Result()->GetMappingMode(), LayerElement::ByEdge);
    }
}

TEST_F(EdgesFromNormalsTest, IndexedNormalsAndAThirdPolygon)
{
    BuildRoof();
    const double k = 1 / std::sqrt(2.0);
    // Direct: left, right, up; the ridge corners name "up".
    Normals(LayerElement::ByPolygonVertex, LayerElement::IndexToDirect, {FbxVec4(-k, 0, k), FbxVec4(k, 0, k), FbxVec4(0, 0, 1)},
            {0, 2, 2, 0, 2, 1, 1, 2});
    GeometryConversion conversion(manager_);
    ASSERT_TRUE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    EXPECT_EQ(Values(Result())[Edge(1, 4)], 1);

    // A third polygon on the ridge (normals equal everywhere) makes it hard.
    Fresh();
    BuildRoof();
    mesh_->SetControlPointAt(FbxVec4(1, 0.5, 2), 6);
    AddTestPolygon(mesh_, {4, 1, 6});
    Normals(LayerElement::ByPolygonVertex, LayerElement::Direct, std::vector<FbxVec4>(11, FbxVec4(0, 0, 1)));
    ASSERT_TRUE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    EXPECT_EQ(Values(Result())[Edge(1, 4)], 0);
}

TEST_F(EdgesFromNormalsTest, ByControlPointIsAllSoftAndReplacesTheOldElement)
{
    BuildRoof();
    Normals(LayerElement::ByControlPoint, LayerElement::Direct, std::vector<FbxVec4>(6, FbxVec4(0, 0, 1)));
    LayerElementSmoothing* old = Smoothing(LayerElement::ByPolygon, {1, 2});
    old->SetName("groups");
    GeometryConversion conversion(manager_);
    ASSERT_TRUE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    ASSERT_EQ(mesh_->GetElementSmoothingCount(), 1);
    LayerElementSmoothing* made = Result();
    EXPECT_STREQ(made->GetName(), "");
    EXPECT_EQ(made->GetMappingMode(), LayerElement::ByEdge);
    EXPECT_EQ(made->GetReferenceMode(), LayerElement::Direct);
    EXPECT_EQ(Values(made), std::vector<int32_t>(7, 1));
}

TEST_F(EdgesFromNormalsTest, UnusableNormalsAreRefused)
{
    BuildRoof();
    GeometryConversion conversion(manager_);
    EXPECT_FALSE(conversion.ComputeEdgeSmoothingFromNormals(mesh_)); // none
    LayerElementSmoothing* old = Smoothing(LayerElement::ByPolygon, {1, 2});
    LayerElementNormal* n = Normals(LayerElement::ByPolygon, LayerElement::Direct, {FbxVec4(0, 0, 1), FbxVec4(0, 0, 1)});
    EXPECT_FALSE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    n->SetMappingMode(LayerElement::ByPolygonVertex);
    n->SetReferenceMode(LayerElement::Index);
    EXPECT_FALSE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    EXPECT_EQ(Result(), old);
    EXPECT_EQ(Values(old), (std::vector<int32_t>{1, 2}));
    // Too few normals for the corners: the unreached edges stay hard, nothing is read outside.
    n->SetReferenceMode(LayerElement::Direct);
    ASSERT_TRUE(conversion.ComputeEdgeSmoothingFromNormals(mesh_));
    EXPECT_EQ(Values(Result()), std::vector<int32_t>(7, 0));
}

} // namespace
