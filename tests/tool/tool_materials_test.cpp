// Materials through the tool: the single-property channels an FBX 6 file carries beside the
// colours ("Emissive", ..., "Opacity"), and the values of an FBX 5 material record, come back in
// the FBX 7.5 output as read, for textured materials (which the read's material conversion
// clones) as for untextured ones. The inputs are written by our FBX 6 and FBX 5 writers, ASCII
// and binary; the FBX 5 "Definitions" layout, which only the reader knows, record by record.
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/writer.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "object/property_ref.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"

#include "tool/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tooltest;

// Fixture for round trips through the tool: a test writes its input into folder_, the tool
// converts that file in place, and Read fetches the result under the same name. The input must
// therefore be written anew for each encoding, since after a run the file holds 7.5 ASCII text.
// The checks compare whole "P:" lines, so a type name or a last digit that changes fails as surely
// as a wrong value.
class ToolMaterialsTest : public ToolTest {
protected:
    // The tool on five.fbx, a 5.8 file: the output it wrote over it.
    std::string RunOnFbx5File()
    {
        // The helper returns a value, so it cannot use the ASSERT macros, which need a void
        // function. Its EXPECTs record a failure and carry on; callers follow up with
        // ASSERT_FALSE(HasFailure()) to stop there.
        const RunResult r = Run(FBX_TOOL_PATH, "five.fbx");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("FBX file format version for file 'five.fbx' is 5.8.0\n"), std::string::npos) << r.out;
        std::string out = Read("five.fbx");
        // rfind with position 0 can match at the start alone, so this is a "begins with" test that
        // doesn't search the rest of the file.
        EXPECT_EQ(out.rfind("; FBX 7.5.0 project file", 0), 0u);
        return out;
    }
};

// A channel as the material holds it and as the FBX 7.5 output must print it.
struct Channel {
    // Serves twice: as the property name or field name when an input is written, and as the key
    // LineOf looks for in the output.
    const char* name;
    const char* type;      // FBX 6 data type
    // Kept by hand in step with type and values; a changed number has to be changed here too, in
    // the form the ASCII writer prints.
    const char* fbx7Line;  // the whole "P:" line, from the values below
    double values[3];
    // 3 writes the values as a vector, 1 writes values[0] alone; the zeros that fill the rest of a
    // scalar's array are never written.
    int count;
};

// Values that differ from what the colours would give (colour x factor, 1 - mean(transparent
// colour) x factor, ...): written as read, they can only come from the file.
const Channel kLambertChannels[] = {
    {"Emissive", "Vector3D", "P: \"Emissive\", \"Vector3D\", \"Vector\", \"\",0.125,0.25,0.375", {0.125, 0.25, 0.375}, 3},
    {"Ambient", "Vector3D", "P: \"Ambient\", \"Vector3D\", \"Vector\", \"\",0.3,0.2,0.1", {0.3, 0.2, 0.1}, 3},
    {"Diffuse", "Vector3D", "P: \"Diffuse\", \"Vector3D\", \"Vector\", \"\",0.7,0.6,0.5", {0.7, 0.6, 0.5}, 3},
    {"Opacity", "double", "P: \"Opacity\", \"double\", \"Number\", \"\",1", {1, 0, 0}, 1},
};
// Kept apart from the lambert table because a lambert must come back without these lines: the
// tests expect an empty string from LineOf there.
const Channel kPhongChannels[] = {
    {"Specular", "Vector3D", "P: \"Specular\", \"Vector3D\", \"Vector\", \"\",0.4,0.45,0.55", {0.4, 0.45, 0.55}, 3},
    {"Shininess", "double", "P: \"Shininess\", \"double\", \"Number\", \"\",7.5", {7.5, 0, 0}, 1},
    {"Reflectivity", "double", "P: \"Reflectivity\", \"double\", \"Number\", \"\",0.3", {0.3, 0, 0}, 1},
};

// A one-quad mesh under the root with an all-same material element.
FbxNode* QuadNode(FbxScene* scene, const char* name)
{
    // The mesh has no name of its own; the node carries the name by which the scene tells the
    // quads apart.
    FbxMesh* mesh = FbxMesh::Create(scene, "");
    mesh->InitControlPoints(4);
    // i % 2 and the integer division i / 2 give the corners (0,0), (1,0), (0,1), (1,1).
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(FbxVec4(i % 2, i / 2, 1.0, 1.0), i);
    // The corners are stored row by row, so the polygon takes them as 0, 1, 3, 2 to walk round the
    // edge; 0, 1, 2, 3 would give a quad that crosses itself.
    mesh->BeginPolygon();
    for (int i : {0, 1, 3, 2})
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    // The mesh is new, so the layer made here is the one GetLayer(0) returns.
    mesh->CreateLayer();
    auto* element =
        static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    element->SetMappingMode(LayerElement::AllSame);
    element->SetReferenceMode(LayerElement::IndexToDirect);
    // With AllSame mapping one index covers the whole mesh. It is 0, the slot of the first
    // material on the node, so callers add exactly one material to the node returned.
    const int32_t first = 0;
    element->GetIndexArray()->Add(&first, FbxValueType::Integer);
    FbxNode* node = FbxNode::Create(scene, name);
    node->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(node);
    return node;
}

// A fully transparent white material (worked out anew, "Opacity" would be 0) that stands as
// read from a file: its channels are properties of its own, its inputs marked as read.
template <class T>
T* LegacyMaterial(FbxScene* scene, const char* name, bool phong)
{
    // The colours are set to contradict the channels: white times a factor of 1 works out to an
    // opacity of 1 - 1 = 0, while the "Opacity" property added below holds 1. Output of 1 thus
    // shows that the stored channel won.
    T* material = T::Create(scene, name);
    material->TransparentColor.Set(FbxDouble3{{1, 1, 1}});
    material->TransparencyFactor.Set(1.0);
    // A copy of the tables, so that a phong gets the lambert channels followed by its own and one
    // loop creates them all.
    std::vector<Channel> channels(std::begin(kLambertChannels), std::end(kLambertChannels));
    if (phong)
        channels.insert(channels.end(), std::begin(kPhongChannels), std::end(kPhongChannels));
    for (const Channel& c : channels) {
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(material, FbxSdkManager::FindDataType(c.type), c.name);
        if (c.count == 3)
            p.SetVector3(FbxDouble3{{c.values[0], c.values[1], c.values[2]}});
        else
            p.SetDouble(c.values[0]);
    }
    // Comes after the inputs and channels have been given their values, so the material is marked
    // in its final state.
    material->MarkShadingInputsAsRead();
    return material;
}

// Writes three quads with a material each: "Clay" is an untextured lambert, "Stone" a textured
// lambert, "Gloss" a textured phong. The manager is local to the call, and both it and the
// exporter are released on failure too, because errors only clear ok instead of returning early.
bool WriteFbx6(const std::string& path, const char* description)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    QuadNode(scene, "Bare")->AddMaterial(LegacyMaterial<FbxSurfaceLambert>(scene, "Clay", false));
    FbxSurfaceLambert* stone = LegacyMaterial<FbxSurfaceLambert>(scene, "Stone", false);
    FbxSurfacePhong* gloss = LegacyMaterial<FbxSurfacePhong>(scene, "Gloss", true);
    QuadNode(scene, "Rough")->AddMaterial(stone);
    QuadNode(scene, "Shiny")->AddMaterial(gloss);
    bool ok = true;
    // The casts give the list one element type, as the two pointers differ. "Clay" is left out on
    // purpose: it is the case without a texture.
    for (FbxSurfaceMaterial* material : {static_cast<FbxSurfaceMaterial*>(stone), static_cast<FbxSurfaceMaterial*>(gloss)}) {
        FbxFileTexture* texture = FbxFileTexture::Create(scene, (std::string(material->Name()) + "Map").c_str());
        // The file named here need not exist; the tests look at the material's lines, not at the
        // image.
        texture->SetFileName("/nowhere/map.png");
        ok = ok && material->FindProperty("DiffuseColor").LinkSource(texture);
    }
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    // A negative id means no writer has this description; the check keeps it from reaching
    // Initialize.
    const int32_t id = manager->GetPluginRegistry()->FindWriterByDescription(description);
    ok = ok && id >= 0 && exporter->Initialize(path.c_str(), id, settings);
    if (ok) {
        exporter->SetExportVersion("FBX201000", 0);
        ok = exporter->Export(scene);
    }
    exporter->Dispose();
    manager->Destroy();
    return ok;
}

// The lines of the "Material::name" record of an FBX 7 ASCII file, up to its closing brace.
std::vector<std::string> MaterialLines(const std::string& text, const std::string& name)
{
    // An empty result means the record wasn't found, which callers assert against before they
    // compare lines; otherwise a test that expects a missing channel would pass on a missing
    // material.
    std::vector<std::string> lines;
    size_t at = text.find("\"Material::" + name + "\"");
    if (at == std::string::npos)
        return lines;
    // Throughout the loop, at stands on the newline before the line to be read. Starting from the
    // first newline after the name skips the rest of the record's opening line.
    at = text.find('\n', at);
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        const size_t start = line.find_first_not_of('\t');
        line = start == std::string::npos ? "" : line.substr(start);
        // The record ends with two closing braces in a row: the first closes the property block
        // and is kept in the result, the second closes the record and stops the loop. A single "}"
        // is therefore not enough to stop.
        if (line == "}" && lines.size() > 0 && lines.back() == "}")
            break;
        lines.push_back(line);
        // For a last line without a newline, end is npos, so the loop ends after storing it.
        at = end;
    }
    return lines;
}

// The FBX 5 materials: the colours and factors that give the channels above (factors 1, a white
// reflection of 0.3), with a transparency of 0.7 of a white colour. The writer puts
// 1 - 0.7 = 0.30000000000000004 in "Alpha"; the file is then given 0.3, which a reader working the
// channel out again from the transparency it read would give back as 1 - (1 - 0.3), that number.
template <class T>
T* Fbx5Material(FbxScene* scene, const char* name)
{
    // With factors of 1 the colours equal the channel values, for example 0.125 x 1 = 0.125 for
    // the first "Emissive" component, so the expected lines of the tables hold here too, except
    // for "Opacity".
    T* material = T::Create(scene, name);
    material->EmissiveColor.Set(FbxDouble3{{0.125, 0.25, 0.375}});
    material->AmbientColor.Set(FbxDouble3{{0.3, 0.2, 0.1}});
    material->DiffuseColor.Set(FbxDouble3{{0.7, 0.6, 0.5}});
    for (const char* factor : {"EmissiveFactor", "AmbientFactor", "DiffuseFactor"})
        material->FindProperty(factor).SetDouble(1.0);
    material->TransparentColor.Set(FbxDouble3{{1, 1, 1}});
    material->TransparencyFactor.Set(0.7);
    // Tells phong from lambert at run time: a lambert has no "SpecularColor", so the whole block
    // is skipped and the template needs no flag.
    if (FbxPropertyRef specular = material->FindProperty("SpecularColor"); specular.IsValid()) {
        specular.SetVector3(FbxDouble3{{0.4, 0.45, 0.55}});
        material->FindProperty("SpecularFactor").SetDouble(1.0);
        material->FindProperty("ShininessExponent").SetDouble(7.5);
        material->FindProperty("ReflectionColor").SetVector3(FbxDouble3{{1, 1, 1}});
        // A white reflection colour times 0.3 gives the 0.3 expected for "Reflectivity".
        material->FindProperty("ReflectionFactor").SetDouble(0.3);
    }
    return material;
}

// Builds the same three quads as WriteFbx6, but drives the FBX 5 writer directly instead of going
// through an exporter. fileType chooses between ASCII and binary.
bool WriteFbx5(const std::string& path, int32_t fileType)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(settings);
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    QuadNode(scene, "Bare")->AddMaterial(Fbx5Material<FbxSurfaceLambert>(scene, "Clay"));
    FbxSurfaceLambert* stone = Fbx5Material<FbxSurfaceLambert>(scene, "Stone");
    FbxSurfacePhong* gloss = Fbx5Material<FbxSurfacePhong>(scene, "Gloss");
    QuadNode(scene, "Rough")->AddMaterial(stone);
    QuadNode(scene, "Shiny")->AddMaterial(gloss);
    bool ok = true;
    for (FbxSurfaceMaterial* material : {static_cast<FbxSurfaceMaterial*>(stone), static_cast<FbxSurfaceMaterial*>(gloss)}) {
        FbxFileTexture* texture = FbxFileTexture::Create(scene, (std::string(material->Name()) + "Map").c_str());
        texture->SetFileName("/nowhere/map.png");
        ok = ok && material->FindProperty("DiffuseColor").LinkSource(texture);
    }
    // Declared outside the writer's scope because the writer is given it by name and must not
    // outlive it; the inner braces also end the writer before the manager is destroyed.
    FbxReturnStatus status;
    {
        Fbx5FileWriter writer(*manager, nullptr, 0, status);
        writer.SetIOSettings(settings);
        writer.SetFileType(fileType);
        ok = ok && writer.FileCreate(path.c_str()) && writer.Write(scene);
        // FileClose stands first so that it is called even when ok is already false; the other
        // order would skip it.
        ok = writer.FileClose() && ok;
    }
    manager->Destroy();
    return ok;
}

// Every occurrence of from replaced by to (of the same size); the number replaced.
int ReplaceAll(std::string& bytes, const std::string& from, const std::string& to)
{
    // An empty from must not be passed: it would match at every position and the loop would never
    // end. The search resumes behind the inserted text, so a replacement is never matched again.
    // The count lets the caller check that it patched just what it meant to.
    int n = 0;
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++n;
    }
    return n;
}

// The value as it lies in memory, in the host's byte order. Finding it in a binary file relies on
// the writer storing doubles the same way; the caller's count check fails if it doesn't.
std::string BytesOf(double value)
{
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// A 5.8 file of the "Definitions" layout, record by record in either encoding: a one-triangle
// mesh per material, each material's channels in its property block only (the colours stay the
// class's), "Opacity" at 0.3 where the class's transparency gives 1. "Clay" carries no phong
// channel, "Stone" and "Gloss" have a texture on "DiffuseColor".
bool WriteDefinitionsLayout(const std::string& path, bool binary)
{
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    FbxFileHeader header;
    // 5800 is what the tool reports as 5.8.0.
    header.version = 5800;
    if (!s.CreateFileWithHeader(path.c_str(), nullptr, binary, false, &header))
        return false;
    // Writes one field with its string values and a nested block. The body runs between the begin
    // and end calls, so calls to block inside a body nest just as the records do in the file.
    auto block = [&s](const char* name, std::initializer_list<const char*> values, const std::function<void()>& body) {
        s.BeginWriteField(name);
        for (const char* v : values)
            s.WriteStringValue(v);
        s.BeginWriteBlock();
        body();
        s.EndWriteBlock();
        s.EndWriteField();
    };
    auto doubles = [&s](const char* name, const double* values, int count) {
        s.BeginWriteField(name);
        for (int i = 0; i < count; ++i)
            s.WriteDoubleValue(values[i]);
        s.EndWriteField();
    };
    // "Stone" calls itself a lambert yet carries phong channels, while "Clay" carries none. As
    // this layout is read as phong throughout, the first shows that the channels survive and the
    // second that missing ones are worked out.
    const struct {
        const char* model;
        const char* material;
        const char* shading;
        bool phongChannels;
        bool textured;
    } rows[] = {{"Bare", "Clay", "lambert", false, false},
                {"Rough", "Stone", "lambert", true, true},
                {"Shiny", "Gloss", "phong", true, true}};
    block("Definitions", {}, [&] {
        s.WriteIntField("Version", 100);
        for (const char* type : {"Model", "Material", "Texture"})
            block("ObjectType", {type}, [] {});
    });
    block("Objects", {}, [&] {
        for (const auto& row : rows) {
            // The strings made for the c_str() pointers live until the end of the full expression,
            // which is the entire block call with its body, so the pointers stay valid while the
            // record is written.
            block("Model", {(std::string("Model::") + row.model).c_str(), "Mesh"}, [&] {
                s.WriteIntField("Version", 232);
                const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
                doubles("Vertices", vertices, 9);
                s.BeginWriteField("PolygonVertexIndex");
                // A negative index closes the polygon and stands for -index - 1: -3 is corner 2,
                // so this is the triangle 0, 1, 2.
                for (int i : {0, 1, -3})
                    s.WriteIntValue(i);
                s.EndWriteField();
                block("LayerElementMaterial", {}, [&] {
                    s.WriteIntField("Version", 101);
                    s.WriteStringField("MappingInformationType", "AllSame");
                    s.WriteStringField("ReferenceInformationType", "IndexToDirect");
                    s.WriteIntField("Materials", 0);
                });
                block("Layer", {}, [&] {
                    s.WriteIntField("Version", 100);
                    block("LayerElement", {}, [&] {
                        s.WriteStringField("Type", "LayerElementMaterial");
                        // Refers to the material element written just above, the first of its type
                        // in the mesh.
                        s.WriteIntField("TypedIndex", 0);
                    });
                });
            });
            block("Material", {(std::string("Material::") + row.material).c_str(), ""}, [&] {
                s.WriteIntField("Version", 100);
                s.WriteStringField("ShadingModel", row.shading);
                s.WriteIntField("MultiLayer", 0);
                block("Properties", {}, [&] {
                    s.WriteIntField("Version", 100);
                    for (const Channel& c : kLambertChannels) {
                        const double opacity = 0.3;
                        // The table's "Opacity" of 1 is swapped for 0.3, because 1 is also what
                        // the class's transparency would give and could not show where the value
                        // came from.
                        doubles(c.name, std::strcmp(c.name, "Opacity") == 0 ? &opacity : c.values, c.count);
                    }
                    for (const Channel& c : kPhongChannels) {
                        if (row.phongChannels)
                            doubles(c.name, c.values, c.count);
                    }
                });
            });
            if (row.textured) {
                const std::string texture = std::string("Texture::") + row.material + "Map";
                block("Texture", {texture.c_str(), ""}, [&] {
                    s.WriteStringField("TextureName", texture.c_str());
                    s.WriteStringField("FileName", "/nowhere/map.png");
                });
            }
        }
    });
    block("Connections", {}, [&] {
        for (const auto& row : rows) {
            const std::string model = std::string("Model::") + row.model;
            const std::string material = std::string("Material::") + row.material;
            // "OO" joins an object to its parent object, child first; "OP" joins the texture to a
            // named property of the material. An untextured row yields an empty list, which the
            // loop skips.
            for (const std::vector<std::string>& c :
                 {std::vector<std::string>{"OO", model, "Model::Scene"}, std::vector<std::string>{"OO", material, model},
                  row.textured ? std::vector<std::string>{"OP", "Texture::" + std::string(row.material) + "Map",
                                                          material, "DiffuseColor"}
                               : std::vector<std::string>{}}) {
                if (c.empty())
                    continue;
                s.BeginWriteField("Connect");
                for (const std::string& v : c)
                    s.WriteStringValue(v.c_str());
                s.EndWriteField();
            }
        }
    });
    s.CloseSection();
    // The file is closed before the status is looked at, so an error raised while closing counts
    // as well.
    return s.FileClose() && status.Code() == FbxReturnStatus::Success;
}

std::string LineOf(const std::vector<std::string>& lines, const char* name)
{
    // The closing quote and comma belong to the key: without them "Diffuse" would also match
    // "DiffuseColor" or "DiffuseFactor". A missing channel gives an empty string, which the tests
    // use to expect absence.
    const std::string head = std::string("P: \"") + name + "\",";
    for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
            return line;
    return "";
}

} // namespace

// Runs both encodings through the tool. For "Stone" the four lambert lines must match and the
// three phong lines must be absent; for "Gloss" all seven must be there.
TEST_F(ToolMaterialsTest, LegacyChannelsOfAnFbx6FileComeBackAsRead)
{
    const struct {
        const char* name;
        const char* description;
    } forms[] = {{"ascii", "FBX 6.0 ascii (*.fbx)"}, {"binary", "FBX 6.0 binary (*.fbx)"}};
    const struct {
        const char* material;
        bool phong;
    } materials[] = {{"Clay", false}, {"Stone", false}, {"Gloss", true}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(WriteFbx6((folder_ / "six.fbx").string(), form.description));
        if (std::string(form.name) == "ascii") {
            // Makes sure the input really carries the stored 1, so that the result can't come from
            // a writer that left the channel out. The text search works for the ASCII form only.
            ASSERT_NE(Read("six.fbx").find("Property: \"Opacity\", \"double\", \"\",1\n"), std::string::npos);
        }

        const RunResult r = Run(FBX_TOOL_PATH, "six.fbx");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string out = Read("six.fbx");
        ASSERT_EQ(out.rfind("; FBX 7.5.0 project file", 0), 0u);
        for (const auto& m : materials) {
            SCOPED_TRACE(m.material);
            const std::vector<std::string> lines = MaterialLines(out, m.material);
            ASSERT_FALSE(lines.empty());
            for (const Channel& c : kLambertChannels)
                EXPECT_EQ(LineOf(lines, c.name), c.fbx7Line);
            for (const Channel& c : kPhongChannels)
                EXPECT_EQ(LineOf(lines, c.name), m.phong ? c.fbx7Line : "");
        }
    }
}

// Besides the colours, this checks the opacity to the last bit, by patching the written file so
// that a recomputed value and a stored one print differently.
TEST_F(ToolMaterialsTest, ValuesOfAnFbx5MaterialComeBackAsRead)
{
    const struct {
        const char* name;
        int32_t type;
    } forms[] = {{"ascii", Fbx5FileWriter::kAscii}, {"binary", Fbx5FileWriter::kBinary}};
    const struct {
        const char* material;
        bool phong;
        bool textured;
    } materials[] = {{"Clay", false, false}, {"Stone", false, true}, {"Gloss", true, true}};
    const double written = 1.0 - 0.7;
    // Guards the premise of the test: in doubles 1.0 - 0.7 is not 0.3. Were they equal, the patch
    // would change nothing and prove nothing.
    ASSERT_NE(written, 0.3);
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(WriteFbx5((folder_ / "five.fbx").string(), form.type));
        std::string bytes = Read("five.fbx");
        // The ASCII patch shortens the text, while the binary one swaps eight bytes for eight and
        // moves nothing. The 0.3 in "Ambient" and "Reflectivity" has other bits than the searched
        // value, so it isn't touched.
        const int patched = form.type == Fbx5FileWriter::kAscii
                                ? ReplaceAll(bytes, "Alpha: 0.30000000000000004\n", "Alpha: 0.3\n")
                                : ReplaceAll(bytes, BytesOf(written), BytesOf(0.3));
        // One match per material; more would mean that the pattern hit something else, fewer that
        // a record was written differently.
        ASSERT_EQ(patched, 3);
        Write("five.fbx", bytes);

        const std::string out = RunOnFbx5File();
        // HasFailure covers the whole test so far, so a mismatch in the ASCII round also stops the
        // binary round here.
        ASSERT_FALSE(HasFailure());
        for (const auto& m : materials) {
            SCOPED_TRACE(m.material);
            const std::vector<std::string> lines = MaterialLines(out, m.material);
            ASSERT_FALSE(lines.empty());
            for (const Channel& c : kLambertChannels)
                EXPECT_EQ(LineOf(lines, c.name), std::strcmp(c.name, "Opacity") == 0
                                                     ? "P: \"Opacity\", \"double\", \"Number\", \"\",0.3"
                                                     : c.fbx7Line);
            for (const Channel& c : kPhongChannels)
                EXPECT_EQ(LineOf(lines, c.name), m.phong ? c.fbx7Line : "");
            // The texture came with the file, on its channel.
            const std::string map = std::string("\"Texture::") + m.material + "Map\"";
            EXPECT_EQ(out.find(map) != std::string::npos, m.textured);
        }
    }
}

TEST_F(ToolMaterialsTest, ChannelsOfAnFbx5DefinitionsLayoutMaterialComeBackAsRead)
{
    // What a phong of the class's defaults works out when its block has no such channel.
    const char* const computedPhongLines[] = {"P: \"Specular\", \"Vector3D\", \"Vector\", \"\",0.2,0.2,0.2",
                                              "P: \"Shininess\", \"double\", \"Number\", \"\",20",
                                              "P: \"Reflectivity\", \"double\", \"Number\", \"\",0"};
    // Must agree with the rows in WriteDefinitionsLayout: "Stone" is true for phong channels here,
    // unlike in the other two tests.
    const struct {
        const char* material;
        bool phongChannels;
        bool textured;
    } materials[] = {{"Clay", false, false}, {"Stone", true, true}, {"Gloss", true, true}};
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        ASSERT_TRUE(WriteDefinitionsLayout((folder_ / "five.fbx").string(), binary));
        if (!binary) {
            // Confirms that the file has the section this layout is named for, and below it the
            // opacity of 0.3, before the tool overwrites it.
            ASSERT_NE(Read("five.fbx").find("Definitions:"), std::string::npos);
            ASSERT_NE(Read("five.fbx").find("Opacity: 0.3\n"), std::string::npos);
        }

        const std::string out = RunOnFbx5File();
        ASSERT_FALSE(HasFailure());
        for (const auto& m : materials) {
            SCOPED_TRACE(m.material);
            const std::vector<std::string> lines = MaterialLines(out, m.material);
            ASSERT_FALSE(lines.empty());
            for (const Channel& c : kLambertChannels)
                EXPECT_EQ(LineOf(lines, c.name), std::strcmp(c.name, "Opacity") == 0
                                                     ? "P: \"Opacity\", \"double\", \"Number\", \"\",0.3"
                                                     : c.fbx7Line);
            // The layout reads every material as a phong.
            for (size_t i = 0; i < std::size(kPhongChannels); ++i)
                EXPECT_EQ(LineOf(lines, kPhongChannels[i].name),
                          m.phongChannels ? kPhongChannels[i].fbx7Line : computedPhongLines[i]);
            // The texture came with the file, on the material.
            const std::string link = std::string(";Texture::") + m.material + "Map, Material::" + m.material + "\n";
            EXPECT_EQ(out.find(link) != std::string::npos, m.textured);
        }
    }
}
