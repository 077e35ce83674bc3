// Scene generator of bench/tool_vs_assimp: writes FBX 7.5 scenes of a given number of points
// through the library's record stream, as ASCII and as a binary twin with compressed arrays:
//   NAME_mesh.fbx / NAME_mesh_bin.fbx  one grid mesh with normals and UVs (by control point)
//   NAME_many.fbx / NAME_many_bin.fbx  meshes of 100 points each, one node per mesh
//   NAME_skin.fbx / NAME_skin_bin.fbx  one grid mesh skinned to a chain of bones (four influences
//                                      per point), a bind pose, and T/R/S curves on every bone
//   NAME_cube.fbx / NAME_cube_bin.fbx  one cube of 8 points with normals and UVs, whatever POINTS
//                                      says (start-up and fixed costs)
// Usage: tool_vs_assimp_gen FOLDER NAME POINTS [KIND ...]   (kinds: mesh many skin cube; default
//                                                            the first three)
//        tool_vs_assimp_gen --phases FILE    prints the seconds of the tool's phases on FILE:
//                                            "parse import export open" (parse: every record and
//                                            value read through the record stream alone, of which
//                                            open: the stream opening the file; import: the whole
//                                            load into a scene; export: the ASCII save)
#include "fileio/fbx/stream/field_stream.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/kfcurve.h"
#include "scene/scene.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Points are stored row by row, so the point at row r and column c has index r * columns + c, at 3
// * index in points and normals and 2 * index in uvs. In polygons the last corner of a polygon is
// the bitwise complement of its point index, which marks the end: point 4 is stored as -5.
struct Grid {
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<double> points;  // x, y, z
    std::vector<double> normals; // x, y, z
    std::vector<double> uvs;     // u, v
    std::vector<int32_t> polygons;
};

// A wavy sheet below and above Z = 0, so that grounding moves every point. Z, normals and UVs
// carry full-precision doubles, X and Y short ones.
Grid MakeGrid(int32_t columns, int32_t rows, double phase)
{
    Grid g;
    g.columns = columns;
    g.rows = rows;
    // The product is taken in size_t, so the reserve sizes cannot overflow 32 bits. The
    // reservations only save reallocation; the inserts below set the real sizes.
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    g.points.reserve(3 * n);
    g.normals.reserve(3 * n);
    g.uvs.reserve(2 * n);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const double x = c * 0.125;
            const double y = r * 0.125;
            // The product of sine and cosine stays within -1 to 1, so Z lies between -2.5 and
            // -0.5. The phase shifts the wave along X, which gives the sheets of one scene
            // different heights.
            const double z = std::sin(x * 0.7 + phase) * std::cos(y * 0.3) - 1.5;
            // dx and dy are the partial derivatives of the height formula above, so (-dx, -dy, 1)
            // divided by its length is the exact unit normal. A change to the formula for z needs
            // the same change here. The length is at least 1, so the division is always defined.
            const double dx = 0.7 * std::cos(x * 0.7 + phase) * std::cos(y * 0.3);
            const double dy = -0.3 * std::sin(x * 0.7 + phase) * std::sin(y * 0.3);
            const double length = std::sqrt(dx * dx + dy * dy + 1);
            g.points.insert(g.points.end(), {x, y, z});
            g.normals.insert(g.normals.end(), {-dx / length, -dy / length, 1 / length});
            // U and V run from 0 to exactly 1 at the last column and row. With a single column or
            // row the divisor becomes 1, and the coordinate is 0 instead of a division by zero.
            g.uvs.insert(g.uvs.end(), {c / double(columns > 1 ? columns - 1 : 1), r / double(rows > 1 ? rows - 1 : 1)});
        }
    }
    // One quad is made per cell between neighbouring points, so a grid with a single row or column
    // gets no polygons.
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const int32_t a = r * columns + c;
            // The corners run counterclockwise seen from +Z, in agreement with the normals. With 4
            // columns the first cell gives 0, 1, 5, ~4, and the stored -5 closes the quad.
            g.polygons.insert(g.polygons.end(), {a, a + 1, a + columns + 1, ~(a + columns)});
        }
    }
    return g;
}

void Field(FbxFieldStream& s, const char* name, int32_t value)
{
    s.WriteIntField(name, value);
}

// Writes one property record: three strings that name and type it, an empty flags string and a
// single integer. Properties with double values go through P3 or are written out by hand.
void P(FbxFieldStream& s, const char* name, const char* type, const char* dataType, int32_t value)
{
    s.BeginWriteField("P");
    s.WriteStringValue(name);
    s.WriteStringValue(type);
    s.WriteStringValue(dataType);
    s.WriteStringValue("");
    s.WriteIntValue(value);
    s.EndWriteField();
}

void Begin(FbxFieldStream& s, const char* name)
{
    s.BeginWriteField(name);
    s.BeginWriteBlock();
}

// Closes the block and then its field, the reverse of the order in Begin. It also closes records
// that write values between BeginWriteField and BeginWriteBlock, such as those opened by
// ObjectHeader. Each opened block needs exactly one End, or the records after it nest at the wrong
// level.
void End(FbxFieldStream& s)
{
    s.EndWriteBlock();
    s.EndWriteField();
}

void ArrayField(FbxFieldStream& s, const char* name, const std::vector<double>& values)
{
    s.BeginWriteField(name);
    s.WriteDoubleArray(static_cast<int64_t>(values.size()), values.data());
    s.EndWriteField();
}

// Writes a layer element with index 0. The mapping is by control point and the reference is
// direct, so entry i belongs to point i and no index array is written. The values must therefore
// hold one entry for each point, in the order of the grid's points.
void LayerElement(FbxFieldStream& s, const char* kind, const char* name, const char* arrayName,
                  const std::vector<double>& values)
{
    s.BeginWriteField(kind);
    s.WriteIntValue(0);
    s.BeginWriteBlock();
    Field(s, "Version", 101);
    s.WriteStringField("Name", name);
    s.WriteStringField("MappingInformationType", "ByVertice");
    s.WriteStringField("ReferenceInformationType", "Direct");
    ArrayField(s, arrayName, values);
    End(s);
}

void Geometry(FbxFieldStream& s, int64_t id, const std::string& name, const Grid& g, bool layers)
{
    s.BeginWriteField("Geometry");
    s.WriteInt64Value(id);
    s.WriteStringValue(("Geometry::" + name).c_str());
    s.WriteStringValue("Mesh");
    s.BeginWriteBlock();
    ArrayField(s, "Vertices", g.points);
    s.BeginWriteField("PolygonVertexIndex");
    s.WriteIntArray(static_cast<int64_t>(g.polygons.size()), g.polygons.data());
    s.EndWriteField();
    Field(s, "GeometryVersion", 124);
    // Without layers the normals and UVs that the grid carries are not written, and the geometry
    // holds only points and polygons.
    if (layers) {
        LayerElement(s, "LayerElementNormal", "", "Normals", g.normals);
        LayerElement(s, "LayerElementUV", "map1", "UV", g.uvs);
        s.BeginWriteField("Layer");
        s.WriteIntValue(0);
        s.BeginWriteBlock();
        Field(s, "Version", 100);
        // The Layer record ties the two elements together by type and index. TypedIndex 0 has to
        // match the index that LayerElement writes as its first value.
        for (const char* kind : {"LayerElementNormal", "LayerElementUV"}) {
            Begin(s, "LayerElement");
            s.WriteStringField("Type", kind);
            Field(s, "TypedIndex", 0);
            End(s);
        }
        End(s);
    }
    End(s);
}

void Model(FbxFieldStream& s, int64_t id, const std::string& name, double x)
{
    s.BeginWriteField("Model");
    s.WriteInt64Value(id);
    s.WriteStringValue(("Model::" + name).c_str());
    s.WriteStringValue("Mesh");
    s.BeginWriteBlock();
    Field(s, "Version", 232);
    Begin(s, "Properties70");
    // This property is written by hand because P takes only an integer: four strings, then the
    // three doubles of the translation, of which only X can differ from zero.
    s.BeginWriteField("P");
    for (const char* text : {"Lcl Translation", "Lcl Translation", "", "A"})
        s.WriteStringValue(text);
    for (double v : {x, 0.0, 0.0})
        s.WriteDoubleValue(v);
    s.EndWriteField();
    P(s, "DefaultAttributeIndex", "int", "Integer", 0);
    End(s);
    s.WriteCharField("Shading", 'Y');
    s.WriteStringField("Culling", "CullingOff");
    End(s);
}

// An "OO" record links object to object, with the source as the child and the destination as the
// parent. Destination 0 is the scene root, the same id that the Document record gives as RootNode.
void Connection(FbxFieldStream& s, int64_t source, int64_t destination)
{
    s.BeginWriteField("C");
    s.WriteStringValue("OO");
    s.WriteInt64Value(source);
    s.WriteInt64Value(destination);
    s.EndWriteField();
}

void WriteSettingsAndDocuments(FbxFieldStream& s)
{
    Begin(s, "GlobalSettings");
    Field(s, "Version", 1000);
    Begin(s, "Properties70");
    // Axis numbers 0, 1 and 2 stand for X, Y and Z, so the scene is Z-up with its front along
    // negative Y.
    P(s, "UpAxis", "int", "Integer", 2);
    P(s, "UpAxisSign", "int", "Integer", 1);
    P(s, "FrontAxis", "int", "Integer", 1);
    P(s, "FrontAxisSign", "int", "Integer", -1);
    P(s, "CoordAxis", "int", "Integer", 0);
    P(s, "CoordAxisSign", "int", "Integer", 1);
    End(s);
    End(s);

    Begin(s, "Documents");
    Field(s, "Count", 1);
    s.BeginWriteField("Document");
    s.WriteInt64Value(1000);
    s.WriteStringValue("Scene");
    s.WriteStringValue("Scene");
    s.BeginWriteBlock();
    s.WriteInt64Field("RootNode", 0);
    End(s);
    End(s);

    Begin(s, "References");
    End(s);
}

// A unit cube below Z = 0 with outward normals by control point and UVs.
Grid MakeCube()
{
    Grid g;
    // The 2 by 4 layout only makes columns times rows equal to the 8 points; the cube's polygons
    // do not follow grid cells.
    g.columns = 2;
    g.rows = 4;
    for (int32_t k = 0; k < 8; ++k) {
        // The bits of k select the corner: bit 0 is X, bit 1 is Y and bit 2 is Z. Corner 5, binary
        // 101, has x = 1, y = 0, z = 1 and is stored as (1, 0, -0.5).
        const double x = k & 1, y = (k >> 1) & 1, z = (k >> 2) & 1;
        g.points.insert(g.points.end(), {x, y, z - 1.5});
        // Each normal points along the diagonal from the cube's centre through its corner. Its
        // components are all plus or minus 1 / sqrt(3), which makes the length 1.
        const double n = 1 / std::sqrt(3.0);
        g.normals.insert(g.normals.end(), {(2 * x - 1) * n, (2 * y - 1) * n, (2 * z - 1) * n});
        g.uvs.insert(g.uvs.end(), {x, 0.5 * y + 0.25 * z});
    }
    // Six quads, each wound counterclockwise seen from outside. The first one, 0, 2, 3, 1, is the
    // bottom face: its edges go along +Y and then +X, so its normal points down.
    g.polygons = {0, 2, 3, ~1, 4, 5, 7, ~6, 0, 1, 5, ~4, 2, 6, 7, ~3, 0, 4, 6, ~2, 1, 3, 7, ~5};
    return g;
}

// meshes grids of columns x rows points each (a cube when columns is 0); layers: normals and UVs.
bool WriteScene(const std::string& path, bool binary, int32_t meshes, int32_t columns, int32_t rows, bool layers)
{
    // The stream reports into this status for its whole life. The results of the single writes
    // below are not looked at, so the check of the code at the end is what catches an error in the
    // middle of the scene.
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    // Compression is tied to the binary format, so the ASCII twin is written with it switched off.
    // Both this and the version mode are set before the file is created.
    s.SetCompressArrays(binary);
    if (!s.CreateFile(path.c_str(), nullptr, 7500, binary, false) || !s.WriteFileHeader())
        return false;
    s.BeginHeaderExtension();
    s.WriteHeaderExtension(nullptr);
    s.EndHeaderExtension();
    if (!s.BeginSectionBody())
        return false;

    WriteSettingsAndDocuments(s);

    Begin(s, "Definitions");
    Field(s, "Version", 100);
    // The total has to equal the sum of the per-type counts written below: one GlobalSettings plus
    // one Model and one Geometry per mesh. Three meshes give 7.
    Field(s, "Count", 1 + 2 * meshes);
    for (const char* type : {"GlobalSettings", "Model", "Geometry"}) {
        s.BeginWriteField("ObjectType");
        s.WriteStringValue(type);
        s.BeginWriteBlock();
        Field(s, "Count", std::strcmp(type, "GlobalSettings") == 0 ? 1 : meshes);
        End(s);
    }
    End(s);

    Begin(s, "Objects");
    for (int32_t m = 0; m < meshes; ++m) {
        // Each grid lives for one pass only, so memory holds one mesh at a time however many are
        // written. Zero columns select the cube.
        const Grid g = columns == 0 ? MakeCube() : MakeGrid(columns, rows, m * 0.1);
        // Ids are a base plus the mesh number. main asks for at most 1000000 meshes, so geometry
        // ids end at 2999999 and do not run into the model ids that start at 3000000.
        Geometry(s, 2000000 + m, "Sheet " + std::to_string(m), g, layers);
    }
    // The models are set side by side along X. A sheet of 10 columns is 1.125 wide and the step is
    // 1.25, which leaves a gap of one cell between neighbours.
    for (int32_t m = 0; m < meshes; ++m)
        Model(s, 3000000 + m, "Sheet " + std::to_string(m), m * columns * 0.125);
    End(s);

    Begin(s, "Connections");
    // The pairs repeat the id formulas used for the objects above: the model goes under the root,
    // and the geometry under its model.
    for (int32_t m = 0; m < meshes; ++m) {
        Connection(s, 3000000 + m, 0);
        Connection(s, 2000000 + m, 3000000 + m);
    }
    End(s);

    Begin(s, "Takes");
    s.WriteStringField("Current", "");
    End(s);

    s.CloseSection();
    // FileClose stands first, so the file is closed before the status is looked at, and an error
    // raised while closing still counts.
    return s.FileClose() && status.Code() == 0;
}

// ---- The skinned and animated scene ----

constexpr int32_t kBones = 32;
// Keys are numbered 0 to 99 at 30 a second, so the last one falls at 3.3 seconds.
constexpr int32_t kKeys = 100;
// Each id range must stay clear of the next. With 32 bones there are 96 curve nodes, 7100000 to
// 7100095, and 288 curves, 7200000 to 7200287. More bones enlarge both ranges.
constexpr int64_t kMeshId = 2000000;
constexpr int64_t kBodyId = 3000000;
constexpr int64_t kBoneId = 4000000;      // + bone
constexpr int64_t kAttributeId = 4100000; // + bone
constexpr int64_t kSkinId = 5000000;
constexpr int64_t kClusterId = 5100000;   // + bone
constexpr int64_t kPoseId = 6000000;
constexpr int64_t kStackId = 7000000;
constexpr int64_t kLayerId = 7000001;
constexpr int64_t kCurveNodeId = 7100000; // + 3 * bone + channel
constexpr int64_t kCurveId = 7200000;     // + 9 * bone + 3 * channel + axis
// These tables share their order: entry c of the channel names and of the channel properties
// belongs to row c of the rest and amplitude tables in WriteSkinnedScene. The axis names serve
// both as the curve node's properties and as the targets of the curve connections, so the two uses
// must agree.
const char* const kChannels[] = {"T", "R", "S"};
const char* const kChannelProperties[] = {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"};
const char* const kAxes[] = {"d|X", "d|Y", "d|Z"};

// Control-point indices and weights of one bone's cluster.
struct Influences {
    // Parallel arrays: indexes[i] is a control point and weights[i] is the bone's share in it, so
    // both must grow together.
    std::vector<int32_t> indexes;
    std::vector<double> weights;
};

// Bones stand in a row along X over the sheet; each point is bound to the bone over its column
// and the three after it, with weights summing to 1.
std::vector<Influences> MakeInfluences(const Grid& g, int32_t bones)
{
    std::vector<Influences> out(static_cast<size_t>(bones));
    const double shares[4] = {0.4, 0.3, 0.2, 0.1};
    for (int32_t r = 0; r < g.rows; ++r) {
        for (int32_t c = 0; c < g.columns; ++c) {
            const int32_t point = r * g.columns + c;
            // Maps a column to a bone in proportion; with 100 columns and 32 bones, column 50
            // gives 50 * 32 / 100 = 16. The product is taken in 64 bits, and since c is below the
            // column count the result stays below the bone count.
            const int32_t first = static_cast<int32_t>(static_cast<int64_t>(c) * bones / g.columns);
            for (int32_t k = 0; k < 4; ++k) {
                // The modulo wraps past the last bone, so bone 31 is followed by 0, 1 and 2. The
                // smallest sheet main allows has 10 columns, which advances the first bone by at
                // most 4 per column, so each of the 32 bones still gets points.
                Influences& to = out[static_cast<size_t>((first + k) % bones)];
                to.indexes.push_back(point);
                to.weights.push_back(shares[k]);
            }
        }
    }
    return out;
}

// The bones divide the sheet's width, counted as columns * 0.125, into equal steps. With 100
// columns and 32 bones the step is 12.5 / 32 = 0.390625. The result is a position in the scene;
// BoneX(1) is also the offset between neighbouring bones.
double BoneX(int32_t bone, const Grid& g, int32_t bones)
{
    return bone * (g.columns * 0.125 / bones);
}

void WriteMatrix(FbxFieldStream& s, const char* name, double x, double y, double z)
{
    // The translation sits in the last row, elements 12 to 14, and the rest is the identity.
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    s.BeginWriteField(name);
    s.WriteDoubleArray(16, m);
    s.EndWriteField();
}

// Leaves the record's block open for the caller to fill; the caller must finish it with End.
void ObjectHeader(FbxFieldStream& s, const char* record, int64_t id, const std::string& name, const char* subType)
{
    s.BeginWriteField(record);
    s.WriteInt64Value(id);
    s.WriteStringValue(name.c_str());
    s.WriteStringValue(subType);
    s.BeginWriteBlock();
}

void P3(FbxFieldStream& s, const char* name, const char* type, const char* dataType, const char* flags,
        const double* v, int32_t n)
{
    s.BeginWriteField("P");
    for (const char* text : {name, type, dataType, flags})
        s.WriteStringValue(text);
    for (int32_t k = 0; k < n; ++k)
        s.WriteDoubleValue(v[k]);
    s.EndWriteField();
}

// Here x is the offset from the parent bone, not a position in the scene. The node and its
// attribute are two separate objects with ids at the same bone offset, and the Connections section
// joins them.
void Bone(FbxFieldStream& s, int32_t bone, double x)
{
    const std::string name = "Bone " + std::to_string(bone);
    ObjectHeader(s, "Model", kBoneId + bone, "Model::" + name, "LimbNode");
    Field(s, "Version", 232);
    Begin(s, "Properties70");
    const double t[3] = {x, 0, 0};
    P3(s, "Lcl Translation", "Lcl Translation", "", "A", t, 3);
    P(s, "DefaultAttributeIndex", "int", "Integer", 0);
    End(s);
    s.WriteCharField("Shading", 'Y');
    s.WriteStringField("Culling", "CullingOff");
    End(s);

    ObjectHeader(s, "NodeAttribute", kAttributeId + bone, "NodeAttribute::" + name, "LimbNode");
    s.WriteStringField("TypeFlags", "Skeleton");
    End(s);
}

void Cluster(FbxFieldStream& s, int32_t bone, const Influences& in, double boneX)
{
    ObjectHeader(s, "Deformer", kClusterId + bone, "SubDeformer::Bone " + std::to_string(bone), "Cluster");
    Field(s, "Version", 100);
    s.BeginWriteField("UserData");
    s.WriteStringValue("");
    s.WriteStringValue("");
    s.EndWriteField();
    s.BeginWriteField("Indexes");
    s.WriteIntArray(static_cast<int64_t>(in.indexes.size()), in.indexes.data());
    s.EndWriteField();
    ArrayField(s, "Weights", in.weights);
    // The mesh stands at the origin; the bone's bind matrix is its translation.
    WriteMatrix(s, "Transform", 0.0 - boneX, 0, 0);
    // The two matrices cancel each other, so the mesh keeps its shape at bind time: a bone at
    // 0.78125 gets -0.78125 in Transform and 0.78125 here. The value must be the same scene
    // position that BindPose writes for this bone.
    WriteMatrix(s, "TransformLink", boneX, 0, 0);
    End(s);
}

void BindPose(FbxFieldStream& s, int32_t bones, const Grid& g)
{
    ObjectHeader(s, "Pose", kPoseId, "Pose::BindPose", "BindPose");
    s.WriteStringField("Type", "BindPose");
    Field(s, "Version", 100);
    // The count covers the mesh node and each bone, and has to match the number of PoseNode blocks
    // that follow.
    Field(s, "NbPoseNodes", bones + 1);
    Begin(s, "PoseNode");
    s.WriteInt64Field("Node", kBodyId);
    WriteMatrix(s, "Matrix", 0, 0, 0);
    End(s);
    for (int32_t b = 0; b < bones; ++b) {
        Begin(s, "PoseNode");
        s.WriteInt64Field("Node", kBoneId + b);
        // Pose matrices hold positions in the scene, so bone b stands at b steps, while its Model
        // record holds only the single step from its parent.
        WriteMatrix(s, "Matrix", BoneX(b, g, bones), 0, 0);
        End(s);
    }
    End(s);
}

// Keys every frame at 30 frames a second; cubic auto tangents (the default key attribute)
// with every tenth key linear, so the attribute runs are not all one.
bool Curve(FbxFieldStream& s, KFCurve& curve, int64_t id, double base, double amplitude, double phase)
{
    // The caller passes the same curve object for each curve it writes, so the keys of the
    // previous one have to go first.
    curve.KeyClear();
    const int64_t frame = FbxTimeValue::kTicksPerSecond / 30;
    for (int32_t k = 0; k < kKeys; ++k)
        if (curve.KeyAppend(k * frame, static_cast<float>(base + amplitude * std::sin(k * 0.2 + phase))) < 0)
            return false;
    // Keys 0, 10, 20 and so on up to 90 become linear, ten of the hundred.
    for (int32_t k = 0; k < kKeys; k += 10)
        curve.KeySetInterpolation(k, KFCURVE_INTERPOLATION_LINEAR);
    curve.SetDefaultValue(static_cast<float>(base));
    ObjectHeader(s, "AnimationCurve", id, "AnimCurve::", "");
    // The result is kept until after End, so the record is closed even when storing the keys
    // fails.
    const bool ok = curve.Store(s, false, false, 4009);
    End(s);
    return ok;
}

void CurveNode(FbxFieldStream& s, int64_t id, const char* channel, const double* values)
{
    ObjectHeader(s, "AnimationCurveNode", id, std::string("AnimCurveNode::") + channel, "");
    Begin(s, "Properties70");
    // Writes one property per axis, each with a single value, taken from the three rest values of
    // the channel.
    for (int32_t a = 0; a < 3; ++a)
        P3(s, kAxes[a], "Number", "", "A", values + a, 1);
    End(s);
    End(s);
}

// An "OP" record links an object to a named property of the destination: a curve node to a bone's
// channel, or a curve to one axis of its curve node.
void PropertyConnection(FbxFieldStream& s, int64_t source, int64_t destination, const char* property)
{
    s.BeginWriteField("C");
    s.WriteStringValue("OP");
    s.WriteInt64Value(source);
    s.WriteInt64Value(destination);
    s.WriteStringValue(property);
    s.EndWriteField();
}

bool WriteSkinnedScene(const std::string& path, bool binary, int32_t columns, int32_t rows)
{
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    s.SetCompressArrays(binary);
    if (!s.CreateFile(path.c_str(), nullptr, 7500, binary, false) || !s.WriteFileHeader())
        return false;
    s.BeginHeaderExtension();
    s.WriteHeaderExtension(nullptr);
    s.EndHeaderExtension();
    if (!s.BeginSectionBody())
        return false;
    WriteSettingsAndDocuments(s);

    const Grid g = MakeGrid(columns, rows, 0);
    const std::vector<Influences> influences = MakeInfluences(g, kBones);
    const int32_t curveNodes = 3 * kBones;
    Begin(s, "Definitions");
    Field(s, "Version", 100);
    // This table has to be kept in step with the objects written below. The body adds one Model to
    // the bones, and the skin adds one Deformer to the clusters. With 32 bones there are 96 curve
    // nodes and 288 curves, and the total comes to 487.
    const struct {
        const char* type;
        int32_t count;
    } types[] = {{"GlobalSettings", 1},          {"Model", 1 + kBones},        {"Geometry", 1},
                 {"NodeAttribute", kBones},      {"Deformer", 1 + kBones},     {"Pose", 1},
                 {"AnimationStack", 1},          {"AnimationLayer", 1},        {"AnimationCurveNode", curveNodes},
                 {"AnimationCurve", 3 * curveNodes}};
    int32_t total = 0;
    for (const auto& t : types)
        total += t.count;
    Field(s, "Count", total);
    for (const auto& t : types) {
        s.BeginWriteField("ObjectType");
        s.WriteStringValue(t.type);
        s.BeginWriteBlock();
        Field(s, "Count", t.count);
        End(s);
    }
    End(s);

    Begin(s, "Objects");
    Geometry(s, kMeshId, "Body", g, true);
    Model(s, kBodyId, "Body", 0);
    // Bone 0 stands at the origin, and each later one is a single step from its parent. Along the
    // chain the steps add up to BoneX(b), the position used for the clusters and the bind pose.
    for (int32_t b = 0; b < kBones; ++b)
        Bone(s, b, b == 0 ? 0 : BoneX(1, g, kBones));
    ObjectHeader(s, "Deformer", kSkinId, "Deformer::Body", "Skin");
    Field(s, "Version", 101);
    s.WriteDoubleField("Link_DeformAcuracy", 50);
    s.WriteStringField("SkinningType", "Linear");
    End(s);
    for (int32_t b = 0; b < kBones; ++b)
        Cluster(s, b, influences[static_cast<size_t>(b)], BoneX(b, g, kBones));
    BindPose(s, kBones, g);

    ObjectHeader(s, "AnimationStack", kStackId, "AnimStack::Take 001", "");
    Begin(s, "Properties70");
    s.BeginWriteField("P");
    for (const char* text : {"LocalStop", "KTime", "Time", ""})
        s.WriteStringValue(text);
    // The stop time is that of the last key, key 99, built from the same frame length that Curve
    // uses.
    s.WriteInt64Value((kKeys - 1) * (FbxTimeValue::kTicksPerSecond / 30));
    s.EndWriteField();
    End(s);
    End(s);
    ObjectHeader(s, "AnimationLayer", kLayerId, "AnimLayer::BaseLayer", "");
    End(s);
    // One curve object serves all 288 curves. If it cannot be created, ok is false from the start
    // and the loop below writes no animation.
    KFCurve* curve = KFCurve::Create();
    bool ok = curve != nullptr;
    for (int32_t b = 0; ok && b < kBones; ++b) {
        // The rest translation repeats the one in the Bone record, so the curves swing around the
        // bind position. Scaling rests at 1 with an amplitude of 0.125, so it stays between 0.875
        // and 1.125 and does not reach zero.
        const double rest[3][3] = {{b == 0 ? 0 : BoneX(1, g, kBones), 0, 0}, {0, 0, 0}, {1, 1, 1}};
        const double amplitude[3] = {0.25, 30, 0.125};
        for (int32_t c = 0; c < 3; ++c) {
            CurveNode(s, kCurveNodeId + 3 * b + c, kChannels[c], rest[c]);
            // Once a curve fails, ok stops this loop and the one over the bones. The id counts
            // nine curves per bone: bone 1, channel S, axis X is 7200000 + 9 + 6 + 0 = 7200015.
            // The phase differs by bone and axis, so the curves are not copies of each other.
            for (int32_t a = 0; ok && a < 3; ++a)
                ok = Curve(s, *curve, kCurveId + 9 * b + 3 * c + a, rest[c][a], amplitude[c], 0.1 * b + a);
        }
    }
    if (curve)
        KFCurve::Destroy(curve);
    // Reached after a failed curve as well, so the section is closed and the file is still
    // finished before the method reports the failure.
    End(s);

    Begin(s, "Connections");
    Connection(s, kBodyId, 0);
    Connection(s, kMeshId, kBodyId);
    for (int32_t b = 0; b < kBones; ++b) {
        // Bone 0 goes under the scene root and each other bone under the one before it, which
        // forms the chain.
        Connection(s, kBoneId + b, b == 0 ? 0 : kBoneId + b - 1);
        Connection(s, kAttributeId + b, kBoneId + b);
    }
    Connection(s, kSkinId, kMeshId);
    for (int32_t b = 0; b < kBones; ++b) {
        Connection(s, kClusterId + b, kSkinId);
        // The bone is the source here: this link tells the cluster which node moves its points.
        Connection(s, kBoneId + b, kClusterId + b);
    }
    Connection(s, kLayerId, kStackId);
    for (int32_t b = 0; b < kBones; ++b) {
        for (int32_t c = 0; c < 3; ++c) {
            // The ids must follow the same formulas as in the writing loop above, or the links
            // point at objects that do not exist.
            const int64_t node = kCurveNodeId + 3 * b + c;
            Connection(s, node, kLayerId);
            PropertyConnection(s, node, kBoneId + b, kChannelProperties[c]);
            for (int32_t a = 0; a < 3; ++a)
                PropertyConnection(s, kCurveId + 9 * b + 3 * c + a, node, kAxes[a]);
        }
    }
    End(s);

    Begin(s, "Takes");
    // The name matches the animation stack written above.
    s.WriteStringField("Current", "Take 001");
    End(s);

    s.CloseSection();
    // The file is closed first, whatever became of the curves; only then do their result and the
    // status decide.
    return s.FileClose() && ok && status.Code() == 0;
}


// ---- Phase timing ----

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads every value of the current block and its sub-blocks; the sum keeps the reads alive.
void WalkBlock(FbxFieldStream& s, bool binary, double* sum, int depth)
{
    const int32_t fields = s.FieldCount();
    for (int32_t f = 0; f < fields; ++f) {
        const std::string name = s.FieldNameAt(f);
        // A block can hold several records with the same name. The outer loop goes over the
        // distinct names and the inner one over the records of each name.
        const int32_t instances = s.FieldInstanceCount(name.c_str());
        for (int32_t n = 0; n < instances; ++n) {
            if (!s.FindFieldByIndex(f, n))
                continue;
            bool array = false;
            for (int32_t k = s.ValueCount(); k > 0; --k) {
                int64_t count = 0;
                // In a binary file the type letter picks the reader: lower case for arrays, upper
                // case for single values. In an ASCII file only arrays are told apart; they are
                // all read as doubles, and any other value is read as a string.
                switch (binary ? s.NextValueType() : (s.NextValueType() == 'a' ? 'd' : 'S')) {
                case 'd': {
                    // Only the last element goes into the sum, so the timing is not dominated by
                    // adding up long arrays. An empty array or a null pointer adds 0.
                    const double* v = s.ReadDoubleArray(&count);
                    *sum += count > 0 && v ? v[count - 1] : 0;
                    array = true;
                    break;
                }
                case 'f': {
                    const float* v = s.ReadFloatArray(&count);
                    *sum += count > 0 && v ? v[count - 1] : 0;
                    array = true;
                    break;
                }
                case 'i': {
                    const int32_t* v = s.ReadIntArray(&count);
                    *sum += count > 0 && v ? v[count - 1] : 0;
                    array = true;
                    break;
                }
                case 'l': {
                    const int64_t* v = s.ReadInt64Array(&count);
                    *sum += count > 0 && v ? static_cast<double>(v[count - 1]) : 0;
                    array = true;
                    break;
                }
                case 'b': {
                    const bool* v = s.ReadBoolArray(&count);
                    *sum += count > 0 && v ? v[count - 1] : 0;
                    array = true;
                    break;
                }
                case 'c': {
                    const signed char* v = s.ReadByteArray(&count);
                    *sum += count > 0 && v ? v[count - 1] : 0;
                    array = true;
                    break;
                }
                case 'C': *sum += s.ReadCharValue(); break;
                case 'Y': *sum += s.ReadShortValue(); break;
                case 'I': *sum += s.ReadIntValue(); break;
                case 'L': *sum += static_cast<double>(s.ReadInt64Value()); break;
                case 'F':
                case 'D': *sum += s.ReadDoubleValue(); break;
                case 'R': {
                    (void)s.ReadBytesValue(&count);
                    *sum += static_cast<double>(count);
                    break;
                }
                default:
                    *sum += static_cast<double>(std::strlen(s.ReadStringValue()));
                    break;
                }
            }
            // In ASCII an array keeps its numbers in a block of its own, which has just been read,
            // so it is not entered again. The depth limit bounds the recursion, and each
            // successful EnterBlock is paired with a LeaveBlock so that the loops go on in the
            // same block.
            if (!(array && !binary) && depth < 64 && s.IsBlockField() && s.EnterBlock()) {
                WalkBlock(s, binary, sum, depth + 1);
                s.LeaveBlock();
            }
        }
    }
}

// Opens the file (the stream reads and indexes its records) and then reads every value;
// *open is the seconds of the first step.
bool Parse(const std::string& path, double* sum, double* open)
{
    for (bool eightBytes : {true, false}) {
        // The clock restarts with each attempt, so the open time covers only the attempt that
        // succeeds. The parse time taken in Phases also includes a failed first attempt.
        const auto start = std::chrono::steady_clock::now();
        FbxReturnStatus status;
        FbxFieldStream s(eightBytes, &status);
        s.SetVersion7Mode(true);
        if (!s.OpenFile(path.c_str(), nullptr, false, true, nullptr))
            continue;
        *open = Seconds(start);
        WalkBlock(s, s.IsBinary(), sum, 0);
        s.CloseSection();
        (void)s.FileClose();
        return true;
    }
    return false;
}

int Phases(const std::string& path)
{
    double sum = 0;
    double open = 0;
    auto start = std::chrono::steady_clock::now();
    if (!Parse(path, &sum, &open)) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return 1;
    }
    const double parse = Seconds(start);

    FbxSdkManager* manager = FbxSdkManager::Create();
    if (!manager)
        return 1;
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "phases");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    // The clock restarts here, so creating the manager, the settings and the scene is not counted
    // as import time.
    start = std::chrono::steady_clock::now();
    bool ok = importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene);
    const double import = Seconds(start);
    importer->Dispose();
    double exportTime = 0;
    if (ok) {
        const std::string out = path + ".phases.fbx";
        FbxExporter* exporter = FbxExporter::Create(manager, "");
        const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
        start = std::chrono::steady_clock::now();
        ok = exporter->Initialize(out.c_str(), id, settings) && exporter->Export(scene);
        // Taken before the exporter is disposed of, so that clean-up stays outside the measured
        // time. The output file is then removed whether or not the export succeeded.
        exportTime = Seconds(start);
        exporter->Dispose();
        std::remove(out.c_str());
    }
    // The manager is destroyed before the result is looked at, so both the failure and the success
    // path release it.
    manager->Destroy();
    if (!ok) {
        std::fprintf(stderr, "%s: the import or export failed\n", path.c_str());
        return 1;
    }
    std::printf("%.3f %.3f %.3f %.3f\n", parse, import, exportTime, open);
    return sum == -1 ? 1 : 0; // the sum only keeps the reads from being optimised away
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--phases") == 0)
        return Phases(argv[2]);
    int64_t points = 0;
    // The argument count is tested first, which keeps argv[3] from being read when it is absent.
    // Parsing stops at the first character that is not a digit, so 1e6 reads as 1 and is refused
    // by the lower bound of 100.
    if (argc < 4 || std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), points).ec != std::errc() ||
        points < 100 || points > 100000000) {
        std::fprintf(stderr, "usage: %s FOLDER NAME POINTS [mesh|many|skin|cube ...] (POINTS 100 to 100000000)\n", argv[0]);
        return 2;
    }
    // With no kinds given, argc is 4 and three flags start true. As soon as a kind is named all
    // flags start false, and only the named ones are set. Naming a kind twice changes nothing.
    bool mesh = argc == 4, many = argc == 4, skin = argc == 4, cube = false;
    for (int k = 4; k < argc; ++k) {
        const std::string kind = argv[k];
        bool* flag = kind == "mesh" ? &mesh : kind == "many" ? &many : kind == "skin" ? &skin : kind == "cube" ? &cube : nullptr;
        if (!flag) {
            std::fprintf(stderr, "%s: unknown scene kind %s (mesh, many, skin, cube)\n", argv[0], argv[k]);
            return 2;
        }
        *flag = true;
    }
    // Curves keep their keys in the key-block pool that a manager sets up.
    FbxSdkManager* manager = FbxSdkManager::Create();
    const std::string base = std::string(argv[1]) + "/" + argv[2];
    // One square sheet of about the given number of points.
    const int32_t columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(points))));
    // Rounds up, so the sheet has at least the number of points asked for. For 1000 points there
    // are 32 columns and (1000 + 31) / 32 = 32 rows, 1024 points in all.
    const int32_t rows = static_cast<int32_t>((points + columns - 1) / columns);
    // Rounds down to whole meshes of 100 points: 250 points give 2 meshes. The lower bound on
    // POINTS guarantees at least one.
    const int32_t meshes = static_cast<int32_t>(points / 100);
    int result = 0;
    for (bool binary : {false, true}) {
        const std::string suffix = binary ? "_bin.fbx" : ".fbx";
        // Each kind is written only when its flag is set, and the first failure skips the
        // remaining scenes. The zero columns and rows in the last call are what select the cube.
        if ((mesh && !WriteScene(base + "_mesh" + suffix, binary, 1, columns, rows, true)) ||
            (many && !WriteScene(base + "_many" + suffix, binary, meshes, 10, 10, false)) ||
            (skin && !WriteSkinnedScene(base + "_skin" + suffix, binary, columns, rows)) ||
            (cube && !WriteScene(base + "_cube" + suffix, binary, 1, 0, 0, true))) {
            std::fprintf(stderr, "%s: cannot write the scenes\n", base.c_str());
            result = 1;
            break;
        }
    }
    // Runs after a failed write too, and only once the scenes are done, because the curves written
    // above depend on the manager's pool.
    if (manager)
        manager->Destroy();
    return result;
}
