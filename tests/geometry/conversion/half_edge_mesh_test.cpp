#include "geometry/conversion/half_edge_mesh.h"

#include "object/alloc_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Walks every list and cycle and checks the mesh's invariants; an empty string when all hold.
std::string Violations(const HalfEdgeMesh& mesh)
{
    std::set<const HalfEdgeVertex*> vertices;
    std::set<const HalfEdge*> edges;
    std::set<const HalfEdgeFace*> faces;
    const HalfEdgeVertex* lastV = nullptr;
    for (const HalfEdgeVertex* v = mesh.FirstVertex(); v; lastV = v, v = v->next) {
        if (v->previous != lastV || !vertices.insert(v).second)
            return "vertex list";
    }
    const HalfEdge* lastH = nullptr;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; lastH = h, h = h->listNext) {
        if (h->listPrevious != lastH || !edges.insert(h).second)
            return "half-edge list";
    }
    const HalfEdgeFace* lastF = nullptr;
    for (const HalfEdgeFace* f = mesh.FirstFace(); f; lastF = f, f = f->next) {
        if (f->previous != lastF || !faces.insert(f).second)
            return "face list";
    }
    if (static_cast<int32_t>(vertices.size()) != mesh.VertexCount() ||
        static_cast<int32_t>(edges.size()) != mesh.HalfEdgeCount() ||
        static_cast<int32_t>(faces.size()) != mesh.FaceCount())
        return "counts";
    std::set<const HalfEdge*> inCycles;
    for (const HalfEdgeFace* f : faces) {
        const HalfEdge* h = f->halfEdge;
        if (!edges.count(h))
            return "face half-edge";
        if (h->next == h || h->next->next == h)
            return "face of fewer than three edges";
        do {
            if (!edges.count(h) || h->face != f || !edges.count(h->next) || h->next->previous != h)
                return "face cycle";
            if (!inCycles.insert(h).second)
                return "half-edge in two cycles";
            h = h->next;
        } while (h != f->halfEdge);
    }
    if (inCycles.size() != edges.size())
        return "half-edge outside every face";
    for (const HalfEdge* h : edges) {
        if (!vertices.count(h->origin))
            return "origin";
        if (h->twin && (!edges.count(h->twin) || h->twin->twin != h || h->twin->origin != h->next->origin ||
                        h->twin->next->origin != h->origin))
            return "twin";
    }
    for (const HalfEdgeVertex* v : vertices)
        if (v->halfEdge && (!edges.count(v->halfEdge) || v->halfEdge->origin != v))
            return "vertex half-edge";
    return {};
}

#define EXPECT_SOUND(mesh) EXPECT_EQ(Violations(mesh), "")

// A square (0,0) (1,0) (1,1) (0,1) split along the diagonal 0–2.
struct Square {
    HalfEdgeMesh mesh;
    HalfEdgeVertex* v[4];
    HalfEdgeFace* lower;
    HalfEdgeFace* upper;
    Square()
    {
        const Vector3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (int i = 0; i < 4; ++i)
            v[i] = mesh.AddVertex(p[i]);
        lower = mesh.AddTriangle(v[0], v[1], v[2]);
        upper = mesh.AddTriangle(v[0], v[2], v[3]);
    }
};

TEST(HalfEdgeMeshTest, IsolatedVertexHasAnEmptyCirculation)
{
    HalfEdgeMesh mesh;
    HalfEdgeVertex* v = mesh.AddVertex({1, 2, 3});
    EXPECT_EQ(mesh.Valence(v), 0);
    EXPECT_EQ(HalfEdgeCirculator(mesh, v).Current(), nullptr);
    EXPECT_EQ(mesh.FindHalfEdgeTo(v, v), nullptr);
}

TEST(HalfEdgeMeshTest, OppositeTrianglesPairEveryEdge)
{
    HalfEdgeMesh mesh;
    HalfEdgeVertex* a = mesh.AddVertex({0, 0, 0});
    HalfEdgeVertex* b = mesh.AddVertex({1, 0, 0});
    HalfEdgeVertex* c = mesh.AddVertex({0, 1, 0});
    HalfEdgeFace* f = mesh.AddTriangle(a, b, c);
    HalfEdgeFace* g = mesh.AddTriangle(a, c, b);
    EXPECT_SOUND(mesh);
    const HalfEdge* h = f->halfEdge;
    for (int i = 0; i < 3; ++i, h = h->next) {
        ASSERT_NE(h->twin, nullptr) << i;
        EXPECT_EQ(h->twin->face, g);
    }
    EXPECT_EQ(f->halfEdge->origin, a); // the face's half-edge leaves its first vertex
    EXPECT_EQ(f->halfEdge->next->origin, b);

    // A third triangle over a→b: the twin search around a finds a→b first and re-points it to the
    // new b→a; the older partner b→a keeps pointing at a→b.
    HalfEdgeVertex* d = mesh.AddVertex({1, 1, 0});
    HalfEdgeFace* k = mesh.AddTriangle(b, a, d);
    HalfEdge* ab = mesh.HalfEdgeFrom(f, a);
    HalfEdge* ba = mesh.HalfEdgeFrom(g, b);
    HalfEdge* newBa = mesh.HalfEdgeFrom(k, b);
    EXPECT_EQ(newBa->twin, ab);
    EXPECT_EQ(ab->twin, newBa);
    EXPECT_EQ(ba->twin, ab);
}

TEST(HalfEdgeMeshTest, TwinsOfFansAddedInOrderOutOfOrderAndAfterEdits)
{
    // A closed fan of n triangles (c, v[i], v[i + 1]) added in order: each spoke pairs with
    // the neighbouring triangle's, the last one closing the fan with the first; the rim stays
    // a border.
    constexpr int32_t n = 24;
    HalfEdgeMesh mesh;
    HalfEdgeVertex* c = mesh.AddVertex({0, 0, 0});
    std::vector<HalfEdgeVertex*> v(n);
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = mesh.AddVertex({std::cos(i * 0.25), std::sin(i * 0.25), 0});
    std::vector<HalfEdgeFace*> fan(n);
    for (int32_t i = 0; i < n; ++i)
        fan[size_t(i)] = mesh.AddTriangle(c, v[size_t(i)], v[size_t((i + 1) % n)]);
    EXPECT_SOUND(mesh);
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        HalfEdge* spoke = fan[size_t(i)]->halfEdge;       // c → v[i]
        HalfEdge* rim = spoke->next;                      // v[i] → v[i + 1]
        HalfEdge* back = rim->next;                       // v[i + 1] → c
        EXPECT_EQ(spoke->twin, fan[size_t((i + n - 1) % n)]->halfEdge->previous);
        EXPECT_EQ(rim->twin, nullptr);
        EXPECT_EQ(back->twin, fan[size_t((i + 1) % n)]->halfEdge);
    }
    EXPECT_EQ(mesh.Valence(c), n);
    EXPECT_FALSE(mesh.IsBorder(c));

    // Out of order, triangles 0, 2, 1 of an open fan: when 1 comes, c's half-edges from
    // triangle 2 form a fan of their own that circulating from c's half-edge (in triangle 0)
    // does not reach, so v[2] → c of triangle 1 stays a border, as does c → v[2].
    mesh.Clear();
    c = mesh.AddVertex({0, 0, 0});
    for (int32_t i = 0; i < 4; ++i)
        v[size_t(i)] = mesh.AddVertex({std::cos(i * 0.5), std::sin(i * 0.5), 0});
    HalfEdgeFace* first = mesh.AddTriangle(c, v[0], v[1]);
    HalfEdgeFace* third = mesh.AddTriangle(c, v[2], v[3]);
    HalfEdgeFace* second = mesh.AddTriangle(c, v[1], v[2]);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(second->halfEdge->twin, first->halfEdge->previous); // c → v[1] with v[1] → c
    EXPECT_EQ(second->halfEdge->previous->twin, nullptr);         // v[2] → c
    EXPECT_EQ(third->halfEdge->twin, nullptr);                    // c → v[2]

    // A polygon through one vertex twice pairs its own sides: a → b with b → a, a → d with d → a.
    mesh.Clear();
    HalfEdgeVertex* a = mesh.AddVertex({0, 0, 0});
    HalfEdgeVertex* b = mesh.AddVertex({1, 0, 0});
    HalfEdgeVertex* d = mesh.AddVertex({0, 1, 0});
    HalfEdgeVertex* const corners[4] = {a, b, a, d};
    HalfEdgeFace* pinched = mesh.AddPolygon(corners, 4);
    HalfEdge* h[4] = {pinched->halfEdge, nullptr, nullptr, nullptr};
    for (int i = 1; i < 4; ++i)
        h[i] = h[i - 1]->next;
    EXPECT_EQ(h[0]->twin, h[1]);
    EXPECT_EQ(h[1]->twin, h[0]);
    EXPECT_EQ(h[2]->twin, h[3]);
    EXPECT_EQ(h[3]->twin, h[2]);

    // Edits, then more triangles: the square's diagonal flipped to 1–3, then a triangle on each
    // border side pairs with it.
    Square square;
    ASSERT_TRUE(square.mesh.FlipEdge(square.mesh.HalfEdgeFrom(square.lower, square.v[0])->next->next));
    const Vector3 outside[4] = {{0.5, -1, 0}, {2, 0.5, 0}, {0.5, 2, 0}, {-1, 0.5, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        HalfEdgeVertex* from = square.v[i];
        HalfEdgeVertex* to = square.v[(i + 1) % 4];
        HalfEdge* side = square.mesh.FindHalfEdgeTo(from, to);
        ASSERT_NE(side, nullptr);
        ASSERT_EQ(side->twin, nullptr);
        HalfEdgeFace* cap = square.mesh.AddTriangle(to, from, square.mesh.AddVertex(outside[i]));
        EXPECT_EQ(cap->halfEdge->twin, side);
        EXPECT_EQ(side->twin, cap->halfEdge);
    }
    EXPECT_SOUND(square.mesh);
}

TEST(HalfEdgeMeshTest, RandomFacesPairAsTheCirculationPairsThem)
{
    // The same random faces over a few vertices (shared, repeated and pinched edges, faces in
    // any order) go into two meshes; in the second a face made and deleted first leaves the
    // twin search to circulate. Both must pair every half-edge alike.
    std::mt19937 random(6);
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int32_t points = 3 + int32_t(random() % 6);
        std::vector<std::vector<int32_t>> faces(2 + random() % 12);
        for (auto& face : faces) {
            face.resize(3 + random() % 2);
            for (int32_t& corner : face)
                corner = int32_t(random() % uint32_t(points));
        }
        // Each mesh as its half-edges in list order, a twin named by its position (-1: none).
        auto build = [&](bool circulate) {
            HalfEdgeMesh mesh;
            std::vector<HalfEdgeVertex*> v;
            for (int32_t i = 0; i < points + 3; ++i)
                v.push_back(mesh.AddVertex({double(i), 0, 0}));
            if (circulate)
                mesh.DeleteFace(mesh.AddTriangle(v[size_t(points)], v[size_t(points + 1)], v[size_t(points + 2)]));
            for (const auto& face : faces) {
                std::vector<HalfEdgeVertex*> corners;
                for (int32_t corner : face)
                    corners.push_back(v[size_t(corner)]);
                EXPECT_NE(mesh.AddPolygon(corners.data(), int32_t(corners.size())), nullptr);
            }
            std::map<const HalfEdge*, int32_t> position;
            for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
                position.emplace(h, int32_t(position.size()));
            std::vector<int32_t> twins;
            for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
                twins.push_back(h->twin ? position.at(h->twin) : -1);
            return twins;
        };
        EXPECT_EQ(build(false), build(true));
    }
}

TEST(HalfEdgeMeshTest, CirculationVisitsEachOutgoingHalfEdgeOnce)
{
    // Centre c with neighbours 0 … 3; an open fan of three triangles and a closed one of four.
    for (const bool closed : {false, true}) {
        HalfEdgeMesh mesh;
        HalfEdgeVertex* c = mesh.AddVertex({0, 0, 0});
        HalfEdgeVertex* n[4];
        const Vector3 p[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
        for (int i = 0; i < 4; ++i)
            n[i] = mesh.AddVertex(p[i]);
        const int count = closed ? 4 : 3;
        for (int i = 0; i < count; ++i)
            mesh.AddTriangle(c, n[i], n[(i + 1) % 4]);
        EXPECT_SOUND(mesh);
        // The open fan leaves c by three spokes (none towards n3), the closed one by four.
        // Whichever spoke is the vertex's half-edge, the circulation sees every spoke once.
        for (int start = 0; start < count; ++start) {
            c->halfEdge = mesh.FindHalfEdgeTo(c, n[start]);
            ASSERT_NE(c->halfEdge, nullptr);
            std::multiset<const HalfEdgeVertex*> ends;
            for (HalfEdgeCirculator it(mesh, c); it.Current(); it.Next())
                ends.insert(it.Current()->next->origin);
            EXPECT_EQ(ends.size(), size_t(count)) << closed << start;
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(ends.count(n[i]), 1u) << closed << start;
        }
        EXPECT_EQ(mesh.Valence(c), count);
        EXPECT_EQ(mesh.IsBorder(c), !closed);
        HalfEdge* in = nullptr;
        HalfEdge* out = nullptr;
        mesh.BorderHalfEdges(c, &in, &out);
        HalfEdgeBorderCirculator border;
        HalfEdgeBorderCirculator::Start(&border, mesh, c, true);
        if (closed) {
            EXPECT_EQ(in, nullptr);
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(border.start, nullptr);
            continue;
        }
        // The open fan's borders are c → n0 leaving and n3 → c entering.
        ASSERT_NE(out, nullptr);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(out->next->origin, n[0]);
        EXPECT_EQ(in->origin, n[3]);
        EXPECT_EQ(border.start, out);
        EXPECT_EQ(border.current, out);
        EXPECT_TRUE(border.flag);
    }
}

TEST(HalfEdgeMeshTest, SplitFaceAtPointMakesAPairedFan)
{
    HalfEdgeMesh mesh;
    HalfEdgeVertex* v[4];
    const Vector3 p[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    for (int i = 0; i < 4; ++i)
        v[i] = mesh.AddVertex(p[i]);
    HalfEdgeFace* quad = mesh.AddQuad(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(mesh.Centroid(quad), (Vector3{1, 1, 0}));
    HalfEdgeVertex* centre = mesh.SplitFaceAtPoint(quad, {1, 1, 0});
    ASSERT_NE(centre, nullptr);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(mesh.FaceCount(), 4);
    EXPECT_EQ(mesh.HalfEdgeCount(), 12);
    EXPECT_EQ(mesh.FirstFace(), quad);
    EXPECT_EQ(mesh.EdgeCount(quad), 3);
    EXPECT_EQ(quad->halfEdge->origin, v[0]);
    EXPECT_EQ(mesh.Valence(centre), 4);
    EXPECT_FALSE(mesh.IsBorder(centre)); // the spokes close into a ring
}

TEST(HalfEdgeMeshTest, FlipEdge)
{
    Square s;
    HalfEdge* diagonal = s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]);
    ASSERT_NE(diagonal, nullptr);
    ASSERT_TRUE(s.mesh.FlipEdge(diagonal));
    EXPECT_SOUND(s.mesh);
    EXPECT_EQ(s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]), nullptr);
    ASSERT_NE(s.mesh.FindHalfEdgeTo(s.v[1], s.v[3]), nullptr);
    EXPECT_EQ(s.mesh.EdgeCount(s.lower), 3);
    ASSERT_TRUE(s.mesh.FlipEdge(s.mesh.FindHalfEdgeTo(s.v[1], s.v[3])));
    EXPECT_SOUND(s.mesh);
    EXPECT_NE(s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]), nullptr);

    // A border edge or a non-triangle has nothing to flip.
    EXPECT_FALSE(s.mesh.FlipEdge(s.mesh.FindHalfEdgeTo(s.v[0], s.v[1])));
    EXPECT_FALSE(s.mesh.FlipEdge(nullptr));
}

TEST(HalfEdgeMeshTest, FlipIsRefusedWhenTheOtherDiagonalExists)
{
    // A closed tetrahedron: the far corners of every edge are already joined.
    HalfEdgeMesh mesh;
    HalfEdgeVertex* v[4] = {mesh.AddVertex({0, 0, 0}), mesh.AddVertex({1, 0, 0}), mesh.AddVertex({0, 1, 0}),
                            mesh.AddVertex({0, 0, 1})};
    mesh.AddTriangle(v[0], v[1], v[2]);
    mesh.AddTriangle(v[0], v[2], v[3]);
    mesh.AddTriangle(v[0], v[3], v[1]);
    mesh.AddTriangle(v[1], v[3], v[2]);
    EXPECT_SOUND(mesh);
    std::vector<std::pair<HalfEdge*, HalfEdge*>> before;
    for (HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) {
        ASSERT_NE(h->twin, nullptr);
        before.emplace_back(h->next, h->twin);
    }
    for (HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
        EXPECT_FALSE(mesh.FlipEdge(h));
    size_t i = 0;
    for (HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext, ++i)
        EXPECT_EQ(before[i], std::make_pair(h->next, h->twin));
}

// The mesh's links written as list positions, so two copies can be compared.
std::vector<int64_t> Shape(const HalfEdgeMesh& mesh)
{
    std::map<const void*, int64_t> at{{nullptr, -1}};
    int64_t i = 0;
    for (const HalfEdgeVertex* v = mesh.FirstVertex(); v; v = v->next)
        at[v] = i++;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
        at[h] = i++;
    for (const HalfEdgeFace* f = mesh.FirstFace(); f; f = f->next)
        at[f] = i++;
    std::vector<int64_t> shape;
    for (const HalfEdgeVertex* v = mesh.FirstVertex(); v; v = v->next)
        shape.push_back(at[v->halfEdge]);
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
        for (const void* link : {static_cast<const void*>(h->origin), static_cast<const void*>(h->next),
                                 static_cast<const void*>(h->previous), static_cast<const void*>(h->twin),
                                 static_cast<const void*>(h->face)})
            shape.push_back(at[link]);
    for (const HalfEdgeFace* f = mesh.FirstFace(); f; f = f->next)
        shape.push_back(at[f->halfEdge]);
    return shape;
}

// A triangulated disk grown from one triangle by random splits and flips; the same seed gives
// the same mesh.
void GrowDisk(HalfEdgeMesh& mesh, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    mesh.Clear();
    HalfEdgeVertex* corners[3] = {mesh.AddVertex({0, 0, 0}), mesh.AddVertex({8, 0, 0}), mesh.AddVertex({0, 8, 0})};
    mesh.AddTriangle(corners[0], corners[1], corners[2]);
    for (int32_t k = 0; k < 10; ++k) {
        HalfEdgeFace* f = mesh.FirstFace();
        for (auto skip = random() % static_cast<uint32_t>(mesh.FaceCount()); skip > 0; --skip)
            f = f->next;
        const HalfEdge* h = f->halfEdge;
        const double a = unit(random) * 0.5;
        const double b = unit(random) * 0.5;
        const Vector3& p = h->origin->point;
        const Vector3& q = h->next->origin->point;
        const Vector3& r = h->next->next->origin->point;
        mesh.SplitFaceAtPoint(f, {p.x + a * (q.x - p.x) + b * (r.x - p.x), p.y + a * (q.y - p.y) + b * (r.y - p.y), 0});
        HalfEdge* e = mesh.FirstHalfEdge();
        for (auto skip = random() % static_cast<uint32_t>(mesh.HalfEdgeCount()); skip > 0; --skip)
            e = e->listNext;
        mesh.FlipEdge(e);
    }
}

HalfEdge* NthHalfEdge(const HalfEdgeMesh& mesh, int32_t n)
{
    HalfEdge* h = mesh.FirstHalfEdge();
    for (; h && n > 0; --n)
        h = h->listNext;
    return h;
}

TEST(HalfEdgeMeshTest, FlipAtInteriorCornerAgreesWithFlipEdge)
{
    // On two copies of a disk, every half-edge is flipped once by each operation: same answer,
    // same mesh. Spokes of valence-3 vertices are refused (the far corners are joined) whether
    // those corners are inside or on the border.
    HalfEdgeMesh byFlip, byCorner;
    int32_t refused = 0;
    int32_t flipped = 0;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        GrowDisk(byFlip, seed);
        ASSERT_EQ(Violations(byFlip), "");
        const int32_t count = byFlip.HalfEdgeCount();
        for (int32_t i = 0; i < count; ++i) {
            GrowDisk(byFlip, seed);
            GrowDisk(byCorner, seed);
            HalfEdge* h = NthHalfEdge(byFlip, i);
            const bool expected = byFlip.FlipEdge(h);
            EXPECT_EQ(byCorner.FlipEdgeAtInteriorCorner(NthHalfEdge(byCorner, i)), expected);
            EXPECT_EQ(Shape(byCorner), Shape(byFlip));
            if (h->twin)
                ++(expected ? flipped : refused);
        }
    }
    EXPECT_GT(flipped, 0);
    EXPECT_GT(refused, 0);
}

TEST(HalfEdgeMeshTest, DetachAndZipAnEdge)
{
    Square s;
    HalfEdge* diagonal = s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]);
    HalfEdge* other = diagonal->twin;
    s.mesh.DetachEdge(diagonal);
    EXPECT_SOUND(s.mesh);
    EXPECT_EQ(s.mesh.VertexCount(), 6);
    EXPECT_EQ(diagonal->twin, nullptr);
    EXPECT_EQ(other->twin, nullptr);
    EXPECT_NE(other->origin, s.v[2]); // the twin side has vertices of its own
    EXPECT_EQ(other->origin->point, s.v[2]->point);
    // v0 left by 0→1 and 0→2; the cut gives one of them to its twin vertex.
    EXPECT_EQ(s.mesh.Valence(s.v[0]), 1);
    EXPECT_EQ(s.mesh.Valence(other->next->origin), 1);

    s.mesh.ZipEdges(diagonal, other);
    EXPECT_SOUND(s.mesh);
    EXPECT_EQ(s.mesh.VertexCount(), 4);
    EXPECT_EQ(diagonal->twin, other);
    EXPECT_EQ(other->origin, s.v[2]);
    EXPECT_EQ(other->next->origin, s.v[0]);
    EXPECT_EQ(s.mesh.Valence(s.v[0]), 2);

    // An edge between interior vertices can't be cut apart by one cut: refused.
    HalfEdgeMesh closed;
    HalfEdgeVertex* c = closed.AddVertex({0, 0, 0});
    HalfEdgeVertex* n[4];
    const Vector3 p[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (int i = 0; i < 4; ++i)
        n[i] = closed.AddVertex(p[i]);
    for (int i = 0; i < 4; ++i)
        closed.AddTriangle(c, n[i], n[(i + 1) % 4]);
    closed.DetachEdge(closed.FindHalfEdgeTo(c, n[0]));
    EXPECT_SOUND(closed);
    EXPECT_EQ(closed.VertexCount(), 5);
}

// Centre c with neighbours n0 … n3 around it; triangles (c, n[i], n[i + 1]), i = 0 … count - 1.
struct Fan {
    HalfEdgeMesh mesh;
    HalfEdgeVertex* c;
    HalfEdgeVertex* n[4];
    HalfEdgeFace* f[4] = {};
    explicit Fan(int count)
    {
        c = mesh.AddVertex({0, 0, 0});
        const Vector3 p[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
        for (int i = 0; i < 4; ++i)
            n[i] = mesh.AddVertex(p[i]);
        for (int i = 0; i < count; ++i)
            f[i] = mesh.AddTriangle(c, n[i], n[(i + 1) % 4]);
    }
    // The half-edge of face i leaving v.
    HalfEdge* From(int i, const HalfEdgeVertex* v) const { return mesh.HalfEdgeFrom(f[i], v); }
};

TEST(HalfEdgeMeshTest, SplitVertexCutsAClosedFanInTwo)
{
    // Cut along n1–c (entering c in face 0) and c–n3 (leaving c in face 3): faces 1 and 2 lie
    // between the twins of the cut edges and go to the new vertex; faces 3 and 0 stay with c.
    Fan fan(4);
    HalfEdge* g = fan.From(0, fan.n[1]);
    HalfEdge* h = fan.From(3, fan.c);
    HalfEdge* gTwin = g->twin;
    HalfEdge* hTwin = h->twin;
    HalfEdgeVertex* n = fan.mesh.SplitVertex(g, h);
    ASSERT_NE(n, nullptr);
    EXPECT_SOUND(fan.mesh);
    EXPECT_EQ(fan.mesh.VertexCount(), 6);
    EXPECT_EQ(n->point, fan.c->point);
    for (HalfEdge* e : {g, h, gTwin, hTwin})
        EXPECT_EQ(e->twin, nullptr);
    EXPECT_EQ(fan.c->halfEdge, h);
    EXPECT_EQ(n->halfEdge, gTwin);
    const struct {
        int face;
        bool moved;
    } faces[] = {{0, false}, {1, true}, {2, true}, {3, false}};
    for (const auto& c : faces) {
        EXPECT_EQ(fan.From(c.face, n) != nullptr, c.moved) << c.face;
        EXPECT_EQ(fan.From(c.face, fan.c) != nullptr, !c.moved) << c.face;
    }
    EXPECT_EQ(fan.mesh.Valence(n), 2);
    EXPECT_EQ(fan.mesh.Valence(fan.c), 2);
    EXPECT_TRUE(fan.mesh.IsBorder(n));

    // Refused: an edge already on the border, the same edge twice, ends that don't meet.
    Fan open(3);
    const int32_t vertices = open.mesh.VertexCount();
    HalfEdge* border = open.From(2, open.n[3]); // n3 → c, no twin
    HalfEdge* spoke = open.From(1, open.c);     // c → n1
    const struct {
        HalfEdge* g;
        HalfEdge* h;
    } refused[] = {{border, spoke}, {spoke->twin, spoke}, {open.From(1, open.n[1]), spoke}, {nullptr, spoke}};
    for (const auto& c : refused) {
        EXPECT_EQ(open.mesh.SplitVertex(c.g, c.h), nullptr);
        EXPECT_EQ(open.mesh.VertexCount(), vertices);
        EXPECT_NE(spoke->twin, nullptr);
    }
    EXPECT_SOUND(open.mesh);
}

TEST(HalfEdgeMeshTest, DetachAtVertexSplitsAnOpenFan)
{
    // Open fan of three triangles at c: cutting c–n2 gives faces 0 and 1 to the new vertex.
    Fan fan(3);
    HalfEdge* h = fan.From(2, fan.c); // c → n2
    HalfEdge* t = h->twin;
    HalfEdgeVertex* n = fan.mesh.DetachAtVertex(fan.c, h);
    ASSERT_NE(n, nullptr);
    EXPECT_SOUND(fan.mesh);
    EXPECT_EQ(n->point, fan.c->point);
    EXPECT_EQ(h->twin, nullptr);
    EXPECT_EQ(t->twin, nullptr);
    EXPECT_EQ(fan.c->halfEdge, h);
    EXPECT_NE(fan.From(0, n), nullptr);
    EXPECT_NE(fan.From(1, n), nullptr);
    EXPECT_NE(fan.From(2, fan.c), nullptr);
    EXPECT_EQ(fan.mesh.Valence(n), 2);
    EXPECT_EQ(fan.mesh.Valence(fan.c), 1);

    // Around an interior vertex one cut separates nothing: refused.
    Fan closed(4);
    EXPECT_EQ(closed.mesh.DetachAtVertex(closed.c, closed.From(2, closed.c)), nullptr);
    EXPECT_EQ(closed.mesh.VertexCount(), 5);
    EXPECT_NE(closed.From(2, closed.c)->twin, nullptr);
    EXPECT_SOUND(closed.mesh);
    // A border edge has nothing to cut.
    EXPECT_EQ(closed.mesh.DetachAtVertex(closed.c, nullptr), nullptr);
}

TEST(HalfEdgeMeshTest, MergeVertexAcrossFace)
{
    // Triangle F = K(0,0) → X(2,0) → V(1,1); below it P across K–X, right of it the fan of V:
    // (V, X, Q) across X–V and (V, Q, R). V goes into K; X–K and K–X become one edge.
    HalfEdgeMesh mesh;
    HalfEdgeVertex* k = mesh.AddVertex({0, 0, 0});
    HalfEdgeVertex* x = mesh.AddVertex({2, 0, 0});
    HalfEdgeVertex* v = mesh.AddVertex({1, 1, 0});
    HalfEdgeVertex* p = mesh.AddVertex({1, -1, 0});
    HalfEdgeVertex* q = mesh.AddVertex({3, 1, 0});
    HalfEdgeVertex* r = mesh.AddVertex({2, 2, 0});
    HalfEdgeFace* f = mesh.AddTriangle(k, x, v);
    HalfEdgeFace* below = mesh.AddTriangle(x, k, p);
    HalfEdgeFace* right = mesh.AddTriangle(v, x, q);
    HalfEdgeFace* top = mesh.AddTriangle(v, q, r);
    HalfEdge* a = mesh.HalfEdgeFrom(f, k);
    HalfEdge* b = mesh.HalfEdgeFrom(f, x);
    HalfEdge* xk = mesh.HalfEdgeFrom(below, x);
    HalfEdge* vx = mesh.HalfEdgeFrom(right, v);
    ASSERT_EQ(a->twin, xk);
    ASSERT_EQ(b->twin, vx);

    // A record whose b does not end at the vertex is refused.
    EXPECT_EQ(mesh.MergeVertexAcrossFace({v, a, a->next->next, nullptr, f}), nullptr);
    EXPECT_EQ(mesh.FaceCount(), 4);

    EXPECT_EQ(mesh.MergeVertexAcrossFace({v, a, b, nullptr, f}), k);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(mesh.VertexCount(), 5);
    EXPECT_EQ(mesh.FaceCount(), 3);
    EXPECT_EQ(mesh.HalfEdgeCount(), 9);
    EXPECT_EQ(xk->twin, vx);
    EXPECT_EQ(vx->twin, xk);
    EXPECT_EQ(k->halfEdge, vx);
    EXPECT_EQ(mesh.HalfEdgeFrom(right, k), vx);
    EXPECT_NE(mesh.HalfEdgeFrom(top, k), nullptr);
    EXPECT_EQ(mesh.Valence(k), 3); // k → p, k → x, k → q
    for (const HalfEdgeVertex* w = mesh.FirstVertex(); w; w = w->next)
        EXPECT_NE(w->point, (Vector3{1, 1, 0}));

    // A lone triangle: its corner is simply dropped.
    HalfEdgeMesh lone;
    HalfEdgeVertex* lk = lone.AddVertex({0, 0, 0});
    HalfEdgeVertex* lx = lone.AddVertex({1, 0, 0});
    HalfEdgeVertex* lv = lone.AddVertex({0, 1, 0});
    HalfEdgeFace* lf = lone.AddTriangle(lk, lx, lv);
    EXPECT_EQ(lone.MergeVertexAcrossFace({lv, lf->halfEdge, lf->halfEdge->next, nullptr, lf}), lk);
    EXPECT_SOUND(lone);
    EXPECT_EQ(lone.VertexCount(), 2);
    EXPECT_EQ(lone.FaceCount(), 0);
}

TEST(HalfEdgeMeshTest, BorderCirculatorWalksTheBorderLoop)
{
    // A 2 × 2 grid: eight border half-edges around the outside, an interior centre.
    HalfEdgeMesh mesh;
    std::vector<HalfEdgeVertex*> v;
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x)
            v.push_back(mesh.AddVertex({double(x), double(y), 0}));
    auto at = [&](int x, int y) { return v[y * 3 + x]; };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            mesh.AddTriangle(at(x, y), at(x + 1, y), at(x + 1, y + 1));
            mesh.AddTriangle(at(x, y), at(x + 1, y + 1), at(x, y + 1));
        }
    }
    HalfEdgeBorderCirculator border;
    HalfEdgeBorderCirculator::Start(&border, mesh, at(1, 1), true);
    EXPECT_EQ(border.start, nullptr);
    EXPECT_EQ(border.current, nullptr);
    EXPECT_TRUE(border.flag);

    HalfEdgeBorderCirculator::Start(&border, mesh, at(1, 0), false);
    ASSERT_NE(border.current, nullptr);
    EXPECT_EQ(border.current->origin, at(1, 0));
    // Counter-clockwise round the square: (1,0) (2,0) (2,1) (2,2) (1,2) (0,2) (0,1) (0,0).
    const int expected[8][2] = {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}};
    int count = 0;
    for (; border.current && count < 9; HalfEdgeBorderCirculator::Next(&border, mesh), ++count) {
        EXPECT_EQ(border.current->twin, nullptr);
        EXPECT_EQ(border.current->origin, at(expected[count % 8][0], expected[count % 8][1])) << count;
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(border.start->origin, at(1, 0));
}

TEST(HalfEdgeMeshTest, HandleOwnsAndCopiesItsMesh)
{
    HalfEdgeMeshHandle empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.VertexCount(), 0);
    EXPECT_EQ(empty.FirstFace(), nullptr);

    HalfEdgeMeshHandle source;
    ASSERT_TRUE(source.Create());
    HalfEdgeVertex* a = source->AddVertex({0, 0, 0});
    HalfEdgeVertex* b = source->AddVertex({1, 0, 0});
    HalfEdgeVertex* c = source->AddVertex({0, 1, 0});
    HalfEdgeVertex* d = source->AddVertex({1, 1, 0});
    source->AddTriangle(a, b, c);
    source->AddTriangle(c, b, d);

    HalfEdgeMeshHandle copy;
    ASSERT_TRUE(copy.AssignCopy(source));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), source.Get());
    EXPECT_EQ(copy.VertexCount(), 4);
    EXPECT_EQ(copy.FaceCount(), 2);
    EXPECT_EQ(copy.HalfEdgeCount(), 6);
    EXPECT_SOUND(*copy.Get());
    // The copy is its own mesh: editing it leaves the source alone.
    ASSERT_TRUE(copy->JoinFaces(copy->FindHalfEdgeTo(copy.FirstVertex()->next, copy.FirstVertex()->next->next)));
    EXPECT_EQ(copy.FaceCount(), 1);
    EXPECT_EQ(source.FaceCount(), 2);
    // Copying again replaces the held mesh.
    ASSERT_TRUE(copy.AssignCopy(source));
    EXPECT_EQ(copy.FaceCount(), 2);

    HalfEdgeMesh* held = copy.Get();
    copy.Swap(empty);
    EXPECT_EQ(empty.Get(), held);
    EXPECT_FALSE(copy);
    // Copying an empty handle leaves no mesh.
    ASSERT_TRUE(empty.AssignCopy(copy));
    EXPECT_FALSE(empty);

    HalfEdgeMeshHandle moved(std::move(source));
    EXPECT_EQ(moved.VertexCount(), 4);
    moved.RemoveRedundantVertex(moved.FirstVertex()); // a corner of valence 1 on the border: stays
    EXPECT_EQ(moved.VertexCount(), 4);
    moved.Release();
    EXPECT_FALSE(moved);
}

TEST(HalfEdgeMeshTest, HandleCopyThatRunsOutOfMemoryKeepsTheHeldMesh)
{
    Square s;
    HalfEdgeMeshHandle source;
    ASSERT_TRUE(source.Create());
    ASSERT_TRUE(source->CopyFrom(s.mesh));
    HalfEdgeMeshHandle target;
    ASSERT_TRUE(target.Create());
    target->AddVertex({5, 5, 5});
    const HalfEdgeMesh* held = target.Get();
    // Fail each allocation of the copy in turn until one copy gets through.
    bool copied = false;
    int failures = 0;
    for (int n = 0; n < 64 && !copied; ++n) {
        AllocProbe probe;
        probe.FailAllocation(n);
        HalfEdgeVertexMap vertices;
        HalfEdgeMap edges;
        HalfEdgeFaceMap faces;
        copied = n % 2 ? target.AssignCopy(source) : target.AssignCopy(source, &vertices, &edges, &faces);
        if (!copied) {
            ++failures;
            EXPECT_EQ(target.Get(), held) << n;
            EXPECT_EQ(target.VertexCount(), 1) << n;
        }
    }
    ASSERT_TRUE(copied);
    EXPECT_GE(failures, 4); // the mesh, its three pools' blocks and the maps' nodes
    EXPECT_NE(target.Get(), held);
    EXPECT_EQ(target.VertexCount(), 4);
    EXPECT_SOUND(*target.Get());
}

TEST(HalfEdgeMeshTest, JoinAndDeleteFaces)
{
    Square s;
    EXPECT_FALSE(s.mesh.JoinFaces(s.mesh.FindHalfEdgeTo(s.v[0], s.v[1]))); // border
    HalfEdge* diagonal = s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]);
    HalfEdgeFace* kept = diagonal->face;
    ASSERT_TRUE(s.mesh.JoinFaces(diagonal));
    EXPECT_SOUND(s.mesh);
    EXPECT_EQ(s.mesh.FaceCount(), 1);
    EXPECT_EQ(s.mesh.HalfEdgeCount(), 4);
    EXPECT_EQ(s.mesh.FirstFace(), kept);
    EXPECT_EQ(s.mesh.EdgeCount(kept), 4);

    s.mesh.DeleteFace(kept);
    EXPECT_SOUND(s.mesh);
    EXPECT_EQ(s.mesh.FaceCount(), 0);
    EXPECT_EQ(s.mesh.VertexCount(), 4);
    for (HalfEdgeVertex* v : s.v)
        EXPECT_EQ(v->halfEdge, nullptr);
}

TEST(HalfEdgeMeshTest, RemoveEdgeVertex)
{
    // m sits on the edge a–b between two triangles (nothing to do) or two quads.
    for (const bool quads : {false, true}) {
        HalfEdgeMesh mesh;
        HalfEdgeVertex* a = mesh.AddVertex({0, 0, 0});
        HalfEdgeVertex* m = mesh.AddVertex({1, 0, 0});
        HalfEdgeVertex* b = mesh.AddVertex({2, 0, 0});
        HalfEdgeVertex* c = mesh.AddVertex({1, 1, 0});
        HalfEdgeVertex* d = mesh.AddVertex({1, -1, 0});
        if (quads) {
            mesh.AddQuad(a, m, b, c);
            mesh.AddQuad(b, m, a, d);
        } else {
            mesh.AddTriangle(m, b, c);
            mesh.AddTriangle(b, m, d);
        }
        const int32_t vertices = mesh.VertexCount();
        mesh.RemoveEdgeVertex(m);
        EXPECT_SOUND(mesh);
        if (!quads) {
            EXPECT_EQ(mesh.VertexCount(), vertices);
            continue;
        }
        EXPECT_EQ(mesh.VertexCount(), vertices - 1);
        HalfEdge* ab = mesh.FindHalfEdgeTo(a, b);
        ASSERT_NE(ab, nullptr);
        ASSERT_NE(ab->twin, nullptr);
        EXPECT_EQ(mesh.EdgeCount(ab->face), 3);
        EXPECT_EQ(mesh.EdgeCount(ab->twin->face), 3);
    }
    HalfEdgeMesh empty;
    empty.RemoveEdgeVertex(nullptr);
}

TEST(HalfEdgeMeshTest, RemoveVertexOfValenceThree)
{
    HalfEdgeMesh mesh;
    HalfEdgeVertex* w[3] = {mesh.AddVertex({0, 0, 0}), mesh.AddVertex({3, 0, 0}), mesh.AddVertex({0, 3, 0})};
    HalfEdgeFace* outer = mesh.AddTriangle(w[0], w[1], w[2]);
    HalfEdgeVertex* inner = mesh.SplitFaceAtPoint(outer, {1, 1, 0});
    HalfEdgeVertex* across = mesh.AddVertex({3, 3, 0});
    mesh.AddTriangle(w[2], w[1], across); // a neighbour whose twin must survive
    ASSERT_EQ(mesh.Valence(inner), 3);
    HalfEdgeFace* merged = mesh.RemoveVertex(inner);
    ASSERT_NE(merged, nullptr);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(mesh.FaceCount(), 2);
    EXPECT_EQ(mesh.VertexCount(), 4);
    ASSERT_NE(mesh.FindHalfEdgeTo(w[1], w[2]), nullptr);
    EXPECT_NE(mesh.FindHalfEdgeTo(w[1], w[2])->twin, nullptr);
    // Other valences are left alone.
    EXPECT_EQ(mesh.RemoveVertex(w[1]), nullptr);
    EXPECT_SOUND(mesh);
}

TEST(HalfEdgeMeshTest, SplitFaceCutFaceAndPushEdge)
{
    HalfEdgeMesh mesh;
    HalfEdgeVertex* v[4];
    const Vector3 p[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    for (int i = 0; i < 4; ++i)
        v[i] = mesh.AddVertex(p[i]);
    HalfEdgeFace* quad = mesh.AddQuad(v[0], v[1], v[2], v[3]);
    HalfEdge* k = mesh.SplitFace(quad, v[0], v[2]);
    ASSERT_NE(k, nullptr);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(k->origin, v[0]);
    EXPECT_EQ(k->face, quad);
    EXPECT_EQ(mesh.HalfEdgeFrom(quad, v[2]), k->next); // quad keeps the chain from 2 back to 0
    EXPECT_EQ(mesh.EdgeCount(k->twin->face), 3);
    EXPECT_EQ(mesh.SplitFace(quad, v[0], v[1]), nullptr); // v1 is not on this face any more

    const Vector3 chain[2] = {{0.5, 1.5, 0}, {1.5, 1.8, 0}};
    HalfEdgeFace* other = mesh.CutFace(quad, v[0], v[2], chain, 2);
    ASSERT_NE(other, nullptr);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(mesh.VertexCount(), 6);
    EXPECT_EQ(mesh.FaceCount(), 3);

    HalfEdge* border = mesh.FindHalfEdgeTo(v[0], v[1]);
    ASSERT_NE(border, nullptr);
    HalfEdgeVertex* pushed = mesh.PushEdgeIntoFace(border->face, border, {1, 0.5, 0});
    ASSERT_NE(pushed, nullptr);
    EXPECT_SOUND(mesh);
    EXPECT_EQ(mesh.EdgeCount(border->face), 3);
    EXPECT_EQ(mesh.Valence(pushed), 2); // joined to the edge's two ends
}

TEST(HalfEdgeMeshTest, CopyKeepsOrdersPointsAndBorders)
{
    Square s;
    HalfEdgeVertex* middle = s.mesh.SplitEdge(s.mesh.FindHalfEdgeTo(s.v[0], s.v[2]), {0.5, 0.5, 0});
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->tag, -1);
    EXPECT_EQ(s.upper->tag, 0);
    s.v[1]->tag = 7;
    s.upper->tag = 3;
    HalfEdgeMesh copy;
    ASSERT_TRUE(copy.CopyFrom(s.mesh));
    EXPECT_SOUND(copy);
    // The user's tags come along: vertex 1 is the second, the upper face the second.
    EXPECT_EQ(copy.FirstVertex()->next->tag, 7);
    EXPECT_EQ(copy.FirstVertex()->tag, -1);
    EXPECT_EQ(copy.FirstFace()->next->tag, 3);
    EXPECT_EQ(copy.FirstFace()->tag, 0);
    ASSERT_EQ(copy.VertexCount(), s.mesh.VertexCount());
    ASSERT_EQ(copy.HalfEdgeCount(), s.mesh.HalfEdgeCount());
    ASSERT_EQ(copy.FaceCount(), s.mesh.FaceCount());
    const HalfEdgeVertex* a = s.mesh.FirstVertex();
    for (const HalfEdgeVertex* b = copy.FirstVertex(); b; a = a->next, b = b->next)
        EXPECT_EQ(a->point, b->point);
    const HalfEdge* g = s.mesh.FirstHalfEdge();
    for (const HalfEdge* h = copy.FirstHalfEdge(); h; g = g->listNext, h = h->listNext) {
        EXPECT_EQ(h->twin == nullptr, g->twin == nullptr);
        EXPECT_EQ(h->origin->point, g->origin->point);
        EXPECT_EQ(h->next->origin->point, g->next->origin->point);
    }
}

// Picks the k-th record of a list.
template <class T, class Next>
T* Pick(T* first, int32_t count, std::mt19937& random, Next next)
{
    if (count <= 0)
        return nullptr;
    int32_t k = std::uniform_int_distribution<int32_t>(0, count - 1)(random);
    T* r = first;
    while (k-- > 0)
        r = next(r);
    return r;
}

// Control points both v and w are joined to by an edge, whichever way it runs.
std::set<const HalfEdgeVertex*> CommonNeighbours(const HalfEdgeMesh& mesh, const HalfEdgeVertex* v,
                                                 const HalfEdgeVertex* w)
{
    std::set<const HalfEdgeVertex*> nv, nw;
    for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext) {
        for (const auto& [set, x] : {std::pair{&nv, v}, std::pair{&nw, w}}) {
            if (h->origin == x)
                set->insert(h->End());
            if (h->End() == x)
                set->insert(h->origin);
        }
    }
    std::set<const HalfEdgeVertex*> both;
    for (const HalfEdgeVertex* x : nv)
        if (nw.count(x))
            both.insert(x);
    return both;
}

// One random edit out of the first opCount kinds; the name of the edit when it changed the
// mesh, else "".
std::string RandomEdit(HalfEdgeMesh& mesh, std::mt19937& random, std::uniform_real_distribution<double>& coordinate,
                       int opCount)
{
    const Vector3 point{coordinate(random), coordinate(random), 0};
    auto face = [&] { return Pick(mesh.FirstFace(), mesh.FaceCount(), random, [](auto* f) { return f->next; }); };
    auto edge = [&] {
        return Pick(mesh.FirstHalfEdge(), mesh.HalfEdgeCount(), random, [](auto* h) { return h->listNext; });
    };
    auto vertex = [&] { return Pick(mesh.FirstVertex(), mesh.VertexCount(), random, [](auto* v) { return v->next; }); };
    const int op = std::uniform_int_distribution<int>(0, opCount - 1)(random);
    std::string name;
    switch (op) {
    case 0:
        if (HalfEdgeFace* f = face())
            name = mesh.SplitFaceAtPoint(f, point) ? "split face at point" : "";
        break;
    case 1:
        if (HalfEdge* h = edge())
            name = mesh.SplitEdge(h, point) ? "split edge" : "";
        break;
    case 2:
    case 3:
        if (HalfEdge* h = edge())
            name = mesh.FlipEdge(h) ? "flip" : "";
        break;
    case 4:
        if (HalfEdge* h = edge())
            name = mesh.JoinFaces(h) ? "join" : "";
        break;
    case 5:
        if (mesh.FaceCount() > 4) {
            mesh.DeleteFace(face());
            name = "delete";
        }
        break;
    case 6:
        if (HalfEdgeFace* f = face(); f && mesh.EdgeCount(f) >= 4) {
            HalfEdge* a = f->halfEdge;
            name = mesh.SplitFace(f, a->origin, a->next->next->origin) ? "split face" : "";
        }
        break;
    case 7: {
        HalfEdgeVertex* v = vertex();
        const int32_t before = mesh.VertexCount();
        mesh.RemoveRedundantVertex(v);
        name = mesh.VertexCount() < before ? "remove edge vertex" : "";
        break;
    }
    case 8:
        // A new triangle on a border edge, wound to pair with it; only where the twin search
        // sees that edge first (an edge shared by three faces is outside the contract).
        if (HalfEdge* h = edge(); h && !h->twin && mesh.FindHalfEdgeTo(h->origin, h->next->origin) == h) {
            HalfEdgeVertex* w = mesh.AddVertex(point);
            name = mesh.AddTriangle(h->next->origin, h->origin, w) && h->twin ? "add on border" : "";
        }
        break;
    case 9:
        if (HalfEdge* h = edge(); h && h->twin) {
            const int32_t before = mesh.VertexCount();
            mesh.DetachEdge(h);
            name = mesh.VertexCount() > before ? "detach" : "";
        }
        break;
    case 10:
        // Two outgoing half-edges of one vertex: the edge entering along the first and the one
        // leaving along the second are cut.
        if (HalfEdge* h = edge(); h && h->twin) {
            std::vector<HalfEdge*> around;
            for (HalfEdgeCirculator c(mesh, h->origin); c.Current(); c.Next())
                around.push_back(c.Current());
            HalfEdge* other = around[std::uniform_int_distribution<size_t>(0, around.size() - 1)(random)];
            const bool cuttable = other->twin && other != h;
            HalfEdgeVertex* n = mesh.SplitVertex(other->twin, h);
            EXPECT_EQ(n != nullptr, cuttable);
            if (n) {
                EXPECT_EQ(h->origin->point, n->point);
                EXPECT_EQ(h->twin, nullptr);
                EXPECT_EQ(other->twin, nullptr);
            }
            name = n ? "split vertex" : "";
        }
        break;
    case 11:
        if (HalfEdge* h = edge(); h && h->twin) {
            HalfEdge* t = h->twin;
            HalfEdgeVertex* v = h->origin;
            HalfEdgeVertex* n = mesh.DetachAtVertex(v, h);
            EXPECT_EQ(n != nullptr, h->twin == nullptr);
            if (n) {
                EXPECT_EQ(t->next->origin, n);
                EXPECT_EQ(v->halfEdge, h);
                EXPECT_EQ(h->origin, v);
            }
            name = n ? "detach at vertex" : "";
        }
        break;
    case 12:
        // Collapse a border edge c = V→K of a triangle into K, where the collapse makes no edge
        // that three faces share: V and K may have no neighbour in common but the triangle's
        // third corner.
        if (HalfEdgeFace* f = face(); f && mesh.EdgeCount(f) == 3) {
            HalfEdge* c = f->halfEdge;
            HalfEdge* a = c->next;
            HalfEdge* b = a->next;
            HalfEdgeVertex* v = c->origin;
            HalfEdgeVertex* k = a->origin;
            if (c->twin || v == k || a->End() == v || mesh.FindHalfEdgeTo(k, v) ||
                CommonNeighbours(mesh, v, k) != std::set<const HalfEdgeVertex*>{a->End()})
                break;
            HalfEdge* at = a->twin;
            HalfEdge* bt = b->twin;
            const int32_t faces = mesh.FaceCount();
            EXPECT_EQ(mesh.MergeVertexAcrossFace({v, a, b, nullptr, f}), k);
            EXPECT_EQ(mesh.FaceCount(), faces - 1);
            if (at && bt) {
                EXPECT_EQ(at->twin, bt);
                EXPECT_EQ(bt->origin, k);
            }
            name = "merge across face";
        }
        break;
    }
    return name;
}

TEST(HalfEdgeMeshTest, RandomEditsKeepEveryInvariant)
{
    std::mt19937 random(1218);
    std::uniform_real_distribution<double> coordinate(-10, 10);
    std::map<std::string, int> applied;
    for (int run = 0; run < 4; ++run) {
        HalfEdgeMesh mesh;
        HalfEdgeVertex* corners[3] = {mesh.AddVertex({-100, -100, 0}), mesh.AddVertex({100, -100, 0}),
                                      mesh.AddVertex({0, 100, 0})};
        mesh.AddTriangle(corners[0], corners[1], corners[2]);
        for (int step = 0; step < 600; ++step) {
            const std::string name = RandomEdit(mesh, random, coordinate, 10);
            if (!name.empty())
                ++applied[name];
            const std::string problem = Violations(mesh);
            ASSERT_EQ(problem, "") << "run " << run << " step " << step << " " << name;
        }
        // A reused mesh starts clean.
        mesh.Clear();
        EXPECT_SOUND(mesh);
        EXPECT_EQ(mesh.FaceCount(), 0);
    }
    // Every kind of edit really happened.
    for (const char* name : {"split face at point", "split edge", "flip", "join", "delete", "split face",
                             "remove edge vertex", "add on border", "detach"})
        EXPECT_GT(applied[name], 0) << name;
}

// The copy is the source record for record: every link of every record maps to the image of
// the source's link.
void ExpectMappedCopy(const HalfEdgeMesh& source, const HalfEdgeMesh& copy, const HalfEdgeVertexMap& vertices,
                      const HalfEdgeMap& edges, const HalfEdgeFaceMap& faces)
{
    ASSERT_EQ(vertices.size(), size_t(source.VertexCount()));
    ASSERT_EQ(edges.size(), size_t(source.HalfEdgeCount()));
    ASSERT_EQ(faces.size(), size_t(source.FaceCount()));
    auto image = [](const auto& map, const auto* key) -> decltype(map.begin()->second) {
        return key ? map.at(key) : nullptr;
    };
    const HalfEdgeVertex* cv = copy.FirstVertex();
    for (const HalfEdgeVertex* v = source.FirstVertex(); v; v = v->next, cv = cv->next) {
        ASSERT_EQ(image(vertices, v), cv); // same list order
        EXPECT_EQ(cv->point, v->point);
        EXPECT_EQ(cv->halfEdge, image(edges, v->halfEdge));
    }
    const HalfEdge* ch = copy.FirstHalfEdge();
    for (const HalfEdge* h = source.FirstHalfEdge(); h; h = h->listNext, ch = ch->listNext) {
        ASSERT_EQ(image(edges, h), ch);
        EXPECT_EQ(ch->origin, image(vertices, h->origin));
        EXPECT_EQ(ch->next, image(edges, h->next));
        EXPECT_EQ(ch->previous, image(edges, h->previous));
        EXPECT_EQ(ch->twin, image(edges, h->twin));
        EXPECT_EQ(ch->face, image(faces, h->face));
    }
    const HalfEdgeFace* cf = copy.FirstFace();
    for (const HalfEdgeFace* f = source.FirstFace(); f; f = f->next, cf = cf->next) {
        ASSERT_EQ(image(faces, f), cf);
        EXPECT_EQ(cf->halfEdge, image(edges, f->halfEdge));
    }
}

TEST(HalfEdgeMeshTest, RandomEditsWithCutsAndMergesKeepEveryInvariant)
{
    // Every kind of edit, the vertex cuts and merges included, from several seeds; each final
    // mesh is copied through a handle and the copy checked record by record.
    std::map<std::string, int> applied;
    for (const uint32_t seed : {7u, 31u, 2026u, 90210u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> coordinate(-10, 10);
        HalfEdgeMeshHandle handle;
        ASSERT_TRUE(handle.Create());
        HalfEdgeMesh& mesh = *handle.Get();
        HalfEdgeVertex* corners[3] = {mesh.AddVertex({-100, -100, 0}), mesh.AddVertex({100, -100, 0}),
                                      mesh.AddVertex({0, 100, 0})};
        mesh.AddTriangle(corners[0], corners[1], corners[2]);
        for (int step = 0; step < 800; ++step) {
            // Keep the mesh growing: splits first, then every edit.
            const std::string name = RandomEdit(mesh, random, coordinate, step < 100 ? 2 : 13);
            if (!name.empty())
                ++applied[name];
            const std::string problem = Violations(mesh);
            ASSERT_EQ(problem, "") << "seed " << seed << " step " << step << " " << name;
        }
        HalfEdgeMeshHandle copy;
        HalfEdgeVertexMap vertices;
        HalfEdgeMap edges;
        HalfEdgeFaceMap faces;
        ASSERT_TRUE(copy.AssignCopy(handle, &vertices, &edges, &faces));
        EXPECT_SOUND(*copy.Get());
        ExpectMappedCopy(mesh, *copy.Get(), vertices, edges, faces);
    }
    for (const char* name : {"split vertex", "detach at vertex", "merge across face", "flip", "join", "delete"})
        EXPECT_GT(applied[name], 0) << name;
}

// A grid of n × n unit squares, each cut into two triangles.
void BuildGrid(HalfEdgeMesh& mesh, int n, bool clockwise)
{
    std::vector<HalfEdgeVertex*> v;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            v.push_back(mesh.AddVertex({double(x), double(y), 0}));
    auto at = [&](int x, int y) { return v[y * (n + 1) + x]; };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            if (clockwise) {
                mesh.AddTriangle(at(x, y), at(x + 1, y + 1), at(x + 1, y));
                mesh.AddTriangle(at(x, y), at(x, y + 1), at(x + 1, y + 1));
            } else {
                mesh.AddTriangle(at(x, y), at(x + 1, y), at(x + 1, y + 1));
                mesh.AddTriangle(at(x, y), at(x + 1, y + 1), at(x, y + 1));
            }
        }
    }
}

TEST(HalfEdgeMeshTest, ClearedMeshReusesItsRecordsInTheSameOrder)
{
    // A triangulator reuses one mesh for many polygons: after Clear the same edits must give the
    // same records, without fresh blocks.
    HalfEdgeMesh mesh;
    std::vector<const void*> first;
    for (int round = 0; round < 2; ++round) {
        mesh.Clear();
        BuildGrid(mesh, 5, false);
        mesh.SplitFaceAtPoint(mesh.FirstFace(), {0.3, 0.2, 0});
        EXPECT_SOUND(mesh);
        std::vector<const void*> records;
        for (const HalfEdgeVertex* v = mesh.FirstVertex(); v; v = v->next)
            records.push_back(v);
        for (const HalfEdge* h = mesh.FirstHalfEdge(); h; h = h->listNext)
            records.push_back(h);
        for (const HalfEdgeFace* f = mesh.FirstFace(); f; f = f->next)
            records.push_back(f);
        if (round == 0)
            first = records;
        else
            EXPECT_EQ(records, first);
    }
}

TEST(HalfEdgeMeshTest, LocatorWalksToTheTriangleHoldingThePoint)
{
    HalfEdgeMesh mesh;
    BuildGrid(mesh, 8, false);
    const TriangleLocator locator{&mesh, true};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Point2d p;
        bool found;
    } cases[] = {{{7.6, 7.3}, true}, {{0.2, 0.1}, true}, {{3, 3}, true},  {{4.5, 0}, true},
                 {{9, 9}, false},    {{-1, 4}, false},   {{nan, 2}, false}, {{2, nan}, false}};
    for (const auto& c : cases) {
        HalfEdgeFace* found = nullptr;
        EXPECT_EQ(locator.Locate(c.p, mesh.FirstFace(), &found), c.found) << c.p.x << "," << c.p.y;
        if (!c.found)
            continue;
        const HalfEdge* h = found->halfEdge;
        const Point2d q[3] = {{h->origin->point.x, h->origin->point.y},
                              {h->next->origin->point.x, h->next->origin->point.y},
                              {h->next->next->origin->point.x, h->next->next->origin->point.y}};
        // Inside or on the border, by a plain cross-product test.
        for (int i = 0; i < 3; ++i) {
            const Point2d a = q[i], b = q[(i + 1) % 3];
            EXPECT_GE((b.x - a.x) * (c.p.y - a.y) - (b.y - a.y) * (c.p.x - a.x), 0.0) << c.p.x << "," << c.p.y;
        }
    }
}

TEST(HalfEdgeMeshTest, LocatorEndsOnHostileMeshes)
{
    // Triangles wound against the flag send the walk the wrong way; it must still end.
    HalfEdgeMesh mesh;
    BuildGrid(mesh, 6, true);
    const TriangleLocator locator{&mesh, true};
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-1, 7);
    for (int i = 0; i < 200; ++i) {
        HalfEdgeFace* found = nullptr;
        (void)locator.Locate({coordinate(random), coordinate(random)}, mesh.FirstFace(), &found);
    }
    // Repeated and flat points: a triangle of three equal corners gives no direction.
    HalfEdgeMesh flat;
    HalfEdgeVertex* a = flat.AddVertex({1, 1, 0});
    HalfEdgeVertex* b = flat.AddVertex({1, 1, 0});
    HalfEdgeVertex* c = flat.AddVertex({1, 1, 0});
    HalfEdgeFace* f = flat.AddTriangle(a, b, c);
    HalfEdgeFace* found = nullptr;
    const TriangleLocator flatLocator{&flat, true};
    EXPECT_FALSE(flatLocator.Locate({1, 1}, f, &found));
    EXPECT_FALSE(flatLocator.Locate({2, 1}, f, &found));
}

} // namespace
