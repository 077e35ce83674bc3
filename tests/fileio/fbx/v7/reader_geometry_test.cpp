#include "fileio/fbx/v7/reader_test_util.h"
#include "foundation/memory.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace fbx7test;

namespace {

struct MeshData {
    std::vector<double> vertices;
    std::vector<int32_t> polygons;
    std::vector<int32_t> edges;
};

Body MeshFile(const MeshData& m)
{
    return [m](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Geometry"});
        Section(s, "Objects", [&m](FbxFieldStream& o) {
            Object(o, "Geometry", 2000, "Geometry::Mesh", "Mesh", [&m](FbxFieldStream& g) {
                g.BeginWriteField("Vertices");
                g.WriteDoubleArray(static_cast<int64_t>(m.vertices.size()), m.vertices.data());
                g.EndWriteField();
                g.BeginWriteField("PolygonVertexIndex");
                g.WriteIntArray(static_cast<int64_t>(m.polygons.size()), m.polygons.data());
                g.EndWriteField();
                if (!m.edges.empty()) {
                    g.BeginWriteField("Edges");
                    g.WriteIntArray(static_cast<int64_t>(m.edges.size()), m.edges.data());
                    g.EndWriteField();
                }
            });
        });
    };
}

FbxMesh* FindMesh(FbxScene* scene)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && o->Is<FbxMesh>())
            return static_cast<FbxMesh*>(o);
    return nullptr;
}

class ReaderGeometryTest : public ReaderTest {};

TEST_F(ReaderGeometryTest, ControlPointsKeepEveryBit)
{
    const double awkward[] = {0.1 + 0.2, -0.0, 1e-300, 4.9e-324, 1.7976931348623157e308, -123456.789e-7,
                              1.0 / 3.0, 2.5, -7.0};
    MeshData m;
    m.vertices.assign(std::begin(awkward), std::end(awkward));
    m.vertices.push_back(42.0); // a leftover value: ignored
    m.polygons = {0, 1, ~2};
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, MeshFile(m))) << status_.Message();
        FbxMesh* mesh = FindMesh(scene_);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetControlPointsCount(), 3);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(std::bit_cast<uint64_t>(mesh->GetControlPoints()[i / 3][i % 3]), std::bit_cast<uint64_t>(awkward[i]))
                << "value " << i;
    }
}

TEST_F(ReaderGeometryTest, PolygonsAndEdgesAreKeptAsRead)
{
    struct Case {
        const char* name;
        std::vector<int32_t> polygons;
        std::vector<int32_t> edges;
        std::vector<std::vector<int32_t>> expected;
        bool warned;
    } cases[] = {
        {"two polygons", {0, 1, -3, 2, 3, -1}, {0, 1, 2}, {{0, 1, 2}, {2, 3, 0}}, false},
        {"smallest int ends a polygon", {0, 1, INT32_MIN}, {}, {{0, 1, INT32_MAX}}, true},
        {"index past the points", {0, 9, ~1}, {}, {{0, 9, 1}}, true},
        {"open last polygon", {0, 1, ~2, 3, 0}, {}, {{0, 1, 2}, {3, 0}}, true},
        {"edge past the polygon vertices", {0, 1, ~2}, {0, 7}, {{0, 1, 2}}, true},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            MeshData m{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, c.polygons, c.edges};
            ASSERT_TRUE(WriteAndLoad(f, MeshFile(m))) << status_.Message();
            FbxMesh* mesh = FindMesh(scene_);
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetPolygonCount(), static_cast<int32_t>(c.expected.size()));
            for (size_t p = 0; p < c.expected.size(); ++p) {
                ASSERT_EQ(mesh->GetPolygonSize(static_cast<int32_t>(p)), static_cast<int32_t>(c.expected[p].size()));
                for (size_t v = 0; v < c.expected[p].size(); ++v)
                    EXPECT_EQ(mesh->GetPolygonVertices()[mesh->GetPolygonVertexIndex(static_cast<int32_t>(p)) + v],
                              c.expected[p][v]);
            }
            ASSERT_EQ(mesh->GetMeshEdgeCount(), static_cast<int32_t>(c.edges.size()));
            for (size_t e = 0; e < c.edges.size(); ++e)
                EXPECT_EQ(mesh->GetMeshEdges()[e], c.edges[e]);
            EXPECT_EQ(status_.Code() == 1, c.warned) << status_.Message();
        }
    }
}

} // namespace

namespace {

// Allocation handlers that refuse any single block above a byte limit, as a host with little
// memory would.
constexpr size_t kAllocationLimit = size_t(2) << 20;
void* LimitedMalloc(size_t n) { return n > kAllocationLimit ? nullptr : std::malloc(n); }
void* LimitedCalloc(size_t c, size_t n) { return n && c > kAllocationLimit / n ? nullptr : std::calloc(c, n); }
void* LimitedRealloc(void* p, size_t n) { return n > kAllocationLimit ? nullptr : std::realloc(p, n); }

} // namespace

TEST_F(ReaderGeometryTest, AnArrayThatMemoryCannotHoldFailsTheRead)
{
    // 300000 points: 7.2 MB of doubles, well above what the handlers grant at once.
    MeshData m;
    m.vertices.assign(900000, 0.0);
    m.polygons = {0, 1, ~2};
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        const std::string path = Path(std::string("big-") + f.name + ".fbx");
        ASSERT_TRUE(WriteFbx(path, f, MeshFile(m)));
        FbxSetMallocHandler(LimitedMalloc);
        FbxSetCallocHandler(LimitedCalloc);
        FbxSetReallocHandler(LimitedRealloc);
        const bool loaded = Load(path);
        FbxSetMallocHandler(nullptr);
        FbxSetCallocHandler(nullptr);
        FbxSetReallocHandler(nullptr);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(status_.Code(), FbxReturnStatus::InsufficientMemory);
        const std::string message = status_.Message();
        // Where the read stopped: the mesh's array (ASCII) or the binary block buffered whole.
        const char* expected = f.binary ? "Insufficient memory (at \"" : "Insufficient memory (at \"Objects/Geometry";
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        const size_t byte = message.find("\", byte ");
        ASSERT_NE(byte, std::string::npos) << message;
        const long long offset = std::atoll(message.c_str() + byte + 8);
        EXPECT_GT(offset, 0);
        EXPECT_LT(offset, static_cast<long long>(std::filesystem::file_size(path)));
    }
}
