// Scene generator of bench/tool_vs_assimp: writes FBX 7.5 scenes of a given number of points
// through the library's record stream, as ASCII and as a binary twin with compressed arrays:
//   NAME_mesh.fbx / NAME_mesh_bin.fbx  one grid mesh with normals and UVs (by control point)
//   NAME_many.fbx / NAME_many_bin.fbx  meshes of 100 points each, one node per mesh
// Usage: tool_vs_assimp_gen FOLDER NAME POINTS
#include "fileio/fbx/stream/field_stream.h"
#include "manager/status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    g.points.reserve(3 * n);
    g.normals.reserve(3 * n);
    g.uvs.reserve(2 * n);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            const double x = c * 0.125;
            const double y = r * 0.125;
            const double z = std::sin(x * 0.7 + phase) * std::cos(y * 0.3) - 1.5;
            const double dx = 0.7 * std::cos(x * 0.7 + phase) * std::cos(y * 0.3);
            const double dy = -0.3 * std::sin(x * 0.7 + phase) * std::sin(y * 0.3);
            const double length = std::sqrt(dx * dx + dy * dy + 1);
            g.points.insert(g.points.end(), {x, y, z});
            g.normals.insert(g.normals.end(), {-dx / length, -dy / length, 1 / length});
            g.uvs.insert(g.uvs.end(), {c / double(columns > 1 ? columns - 1 : 1), r / double(rows > 1 ? rows - 1 : 1)});
        }
    }
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c + 1 < columns; ++c) {
            const int32_t a = r * columns + c;
            g.polygons.insert(g.polygons.end(), {a, a + 1, a + columns + 1, ~(a + columns)});
        }
    }
    return g;
}

void Field(FbxFieldStream& s, const char* name, int32_t value)
{
    s.WriteIntField(name, value);
}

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
    if (layers) {
        LayerElement(s, "LayerElementNormal", "", "Normals", g.normals);
        LayerElement(s, "LayerElementUV", "map1", "UV", g.uvs);
        s.BeginWriteField("Layer");
        s.WriteIntValue(0);
        s.BeginWriteBlock();
        Field(s, "Version", 100);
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

void Connection(FbxFieldStream& s, int64_t source, int64_t destination)
{
    s.BeginWriteField("C");
    s.WriteStringValue("OO");
    s.WriteInt64Value(source);
    s.WriteInt64Value(destination);
    s.EndWriteField();
}

// meshes grids of columns x rows points each; layers: normals and UVs.
bool WriteScene(const std::string& path, bool binary, int32_t meshes, int32_t columns, int32_t rows, bool layers)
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

    Begin(s, "GlobalSettings");
    Field(s, "Version", 1000);
    Begin(s, "Properties70");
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

    Begin(s, "Definitions");
    Field(s, "Version", 100);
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
        const Grid g = MakeGrid(columns, rows, m * 0.1);
        Geometry(s, 2000000 + m, "Sheet " + std::to_string(m), g, layers);
    }
    for (int32_t m = 0; m < meshes; ++m)
        Model(s, 3000000 + m, "Sheet " + std::to_string(m), m * columns * 0.125);
    End(s);

    Begin(s, "Connections");
    for (int32_t m = 0; m < meshes; ++m) {
        Connection(s, 3000000 + m, 0);
        Connection(s, 2000000 + m, 3000000 + m);
    }
    End(s);

    Begin(s, "Takes");
    s.WriteStringField("Current", "");
    End(s);

    s.CloseSection();
    return s.FileClose() && status.Code() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int64_t points = 0;
    if (argc != 4 || std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), points).ec != std::errc() ||
        points < 100 || points > 100000000) {
        std::fprintf(stderr, "usage: %s FOLDER NAME POINTS (100 to 100000000)\n", argv[0]);
        return 2;
    }
    const std::string base = std::string(argv[1]) + "/" + argv[2];
    // One square sheet of about the given number of points.
    const int32_t columns = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(points))));
    const int32_t rows = static_cast<int32_t>((points + columns - 1) / columns);
    const int32_t meshes = static_cast<int32_t>(points / 100);
    for (bool binary : {false, true}) {
        const std::string suffix = binary ? "_bin.fbx" : ".fbx";
        if (!WriteScene(base + "_mesh" + suffix, binary, 1, columns, rows, true) ||
            !WriteScene(base + "_many" + suffix, binary, meshes, 10, 10, false)) {
            std::fprintf(stderr, "%s: cannot write the scenes\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
