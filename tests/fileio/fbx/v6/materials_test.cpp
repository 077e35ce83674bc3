// FBX 6 "Material", "Texture" and "LayeredTexture" records: written records and their values,
// the older single-property colour channels (written beside the colours, and turned back into
// colours when a version-100 file is read), instances that write only what differs from their
// source, the class a material record makes, missing texture files found beside the file, a
// write -> read -> write table over ASCII, binary and template files, and damaged records.

#include "fileio/fbx/v6/reader_snippet.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "object/property_ref.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/material_converter.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";

using Strings = std::vector<std::string>;

FbxObject* In(FbxScene* scene)
{
    return static_cast<FbxObject*>(scene);
}

// The records of one object: the header line "Objects/<type>" with its values, then the lines
// below it, up to the next object record.
Dump RecordOf(const Dump& dump, const std::string& type, const std::string& qualifiedName)
{
    Dump out;
    const std::string head = "Objects/" + type;
    bool inside = false;
    for (const DumpLine& line : dump) {
        if (line.path == head) {
            inside = line.values.rfind(qualifiedName + " ", 0) == 0;
            if (inside)
                out.push_back(line);
            continue;
        }
        if (inside && line.path.rfind(head + "/", 0) == 0)
            out.push_back(DumpLine{line.path.substr(head.size() + 1), line.values});
        else if (inside && line.path.rfind(head, 0) != 0)
            inside = false;
    }
    return out;
}

// The "Property" lines of a record whose name is given: "name type flags values".
Strings PropertyLines(const Dump& record, const std::string& name)
{
    Strings out;
    for (const DumpLine& line : record)
        if ((line.path == "Properties60/Property" || line.path == "Properties70/Property") &&
            line.values.rfind(name + " ", 0) == 0)
            out.push_back(line.values);
    return out;
}

// Every record of the material and texture families, in file order.
Dump FamilyRecords(const Dump& dump)
{
    Dump out;
    for (const DumpLine& line : dump)
        for (const char* type : {"Objects/Material", "Objects/Texture", "Objects/LayeredTexture"})
            if (line.path.rfind(type, 0) == 0)
                out.push_back(line);
    return out;
}

std::string Text(const Dump& dump)
{
    std::string out;
    for (const DumpLine& line : dump)
        out += line.path + " = " + line.values + "\n";
    return out;
}

std::string TempPath(const char* tag)
{
    return (std::filesystem::temp_directory_path() /
            ("fbx6_mat_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".fbx"))
        .string();
}

bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    const std::string path = TempPath("in");
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    if (message)
        *message = importer->GetStatus().Message();
    importer->Dispose();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

template <class T>
T* Member(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && std::strcmp(o->Name(), name) == 0 && o->Is<T>())
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Every property of the object as "name = value" (vectors and numbers to the last bit), to see
// that a write leaves the scene as it was.
std::string PropertyDump(FbxObject* object)
{
    std::ostringstream out;
    out.precision(17);
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        out << p.GetHierarchicalName().CStr() << " " << p.GetDataType().GetName() << " = ";
        const FbxValueType code = p.GetDataType().GetTypeCode();
        if (code == FbxValueType::Vector) {
            const FbxDouble3 v = p.GetVector3();
            out << v[0] << "," << v[1] << "," << v[2];
        } else if (code == FbxValueType::Number) {
            out << p.GetDouble();
        } else {
            out << p.GetString().CStr();
        }
        out << "\n";
    }
    return out.str();
}

// A Lambert and a Phong with colours and factors, a plain material of its own shading model,
// an instance of the Phong, a file texture with every field, an instance of it, and a layered
// texture with blend modes.
struct MaterialScene {
    explicit MaterialScene(FbxScene* scene)
    {
        FbxObject* in = In(scene);
        clay = FbxSurfaceLambert::Create(in, "Clay");
        clay->EmissiveColor.Set(FbxDouble3{{0.5, 0.25, 1.0}});
        clay->EmissiveFactor.Set(0.5);
        clay->DiffuseColor.Set(FbxDouble3{{0.25, 0.5, 0.75}});
        clay->TransparentColor.Set(FbxDouble3{{1.0, 0.5, 0.0}});
        clay->TransparencyFactor.Set(0.5);
        shiny = FbxSurfacePhong::Create(in, "Shiny");
        shiny->ShadingModel.Set(FbxText("Blinn"));
        shiny->MultiLayer.Set(true);
        shiny->SpecularColor.Set(FbxDouble3{{1.0, 1.0, 0.5}});
        shiny->SpecularFactor.Set(0.5);
        shiny->ShininessExponent.Set(8.0);
        shiny->ReflectionColor.Set(FbxDouble3{{1.0, 0.5, 0.0}});
        shiny->ReflectionFactor.Set(0.5);
        shiny->TransparentColor.Set(FbxDouble3{{1.0, 1.0, 1.0}});
        shiny->TransparencyFactor.Set(0.0);
        toon = FbxSurfaceMaterial::Create(in, "Toon");
        toon->ShadingModel.Set(FbxText("ToonRamp"));
        copy = static_cast<FbxSurfacePhong*>(shiny->Clone(FbxCloneInstance, in));
        copy->SetNameAndInitialName("ShinyCopy");
        copy->DiffuseColor.Set(FbxDouble3{{0.125, 0.25, 0.5}});

        wood = FbxFileTexture::Create(in, "Wood");
        wood->SetFileName("/nowhere/maps/wood.png");
        wood->SetRelativeFileName("maps/wood.png");
        wood->SetMediaName("Video::WoodClip");
        wood->SetUVTranslation(FbxVec2(0.25, 0.75));
        wood->SetUVScaling(FbxVec2(2.0, 3.0));
        wood->SetAlphaSource(FbxTexture::eBlack);
        wood->SetCropping(1, 2, 3, 4);
        woodCopy = static_cast<FbxFileTexture*>(wood->Clone(FbxCloneInstance, in));
        woodCopy->SetNameAndInitialName("WoodCopy");
        woodCopy->SetUVTranslation(FbxVec2(0.5, 0.75));
        // The placement settings are the texture's own, not instanced.
        woodCopy->SetUVScaling(FbxVec2(2.0, 3.0));
        woodCopy->SetAlphaSource(FbxTexture::eBlack);
        woodCopy->SetCropping(1, 2, 3, 4);

        stack = FbxLayeredTexture::Create(in, "Stack");
        const int32_t modes[] = {3, 0, 12};
        EXPECT_TRUE(stack->ResizeLayers(3));
        for (int32_t i = 0; i < 3; ++i) {
            stack->SetTextureBlendMode(i, modes[i]);
            stack->SetTextureAlpha(i, 1.0);
        }
    }

    FbxSurfaceLambert* clay;
    FbxSurfacePhong* shiny;
    FbxSurfaceMaterial* toon;
    FbxSurfacePhong* copy;
    FbxFileTexture* wood;
    FbxFileTexture* woodCopy;
    FbxLayeredTexture* stack;
};

struct Format {
    const char* description;
    const char* version;
};
const Format kFormats[] = {
    {kAscii6, "FBX201000"},
    {kBinary6, "FBX201000"},
    {kAscii6, "FBX200900v7"},
};

} // namespace

// ---- Writer ------------------------------------------------------------------------------------

// The fields of each record with the channel values worked out by hand from the colours above.
TEST(Fbx6MaterialsWriterTest, RecordsCarryTheirFieldsAndTheColourChannels)
{
    WriterEnv env;
    MaterialScene m(env.scene);
    const Dump dump = DumpFile(env.ExportText(kAscii6, "FBX201000"));

    const Dump clay = RecordOf(dump, "Material", "Material::Clay");
    ASSERT_FALSE(clay.empty());
    EXPECT_EQ(FirstAt(clay, "Version"), "102");
    EXPECT_EQ(FirstAt(clay, "ShadingModel"), "lambert");
    EXPECT_EQ(FirstAt(clay, "MultiLayer"), "0");
    // Emissive (0.5, 0.25, 1) x 0.5; Diffuse x 1; Opacity 1 - mean(1, 0.5, 0) x 0.5 = 0.75.
    EXPECT_EQ(PropertyLines(clay, "Emissive"), Strings({"Emissive Vector3D  0.25 0.125 0.5"}));
    EXPECT_EQ(PropertyLines(clay, "Ambient"), Strings({"Ambient Vector3D  0.2 0.2 0.2"}));
    EXPECT_EQ(PropertyLines(clay, "Diffuse"), Strings({"Diffuse Vector3D  0.25 0.5 0.75"}));
    EXPECT_EQ(PropertyLines(clay, "Opacity"), Strings({"Opacity double  0.75"}));
    for (const char* phongOnly : {"Specular", "Shininess", "Reflectivity"})
        EXPECT_TRUE(PropertyLines(clay, phongOnly).empty()) << phongOnly;

    const Dump shiny = RecordOf(dump, "Material", "Material::Shiny");
    EXPECT_EQ(FirstAt(shiny, "ShadingModel"), "blinn");
    EXPECT_EQ(FirstAt(shiny, "MultiLayer"), "1");
    EXPECT_EQ(PropertyLines(shiny, "Specular"), Strings({"Specular Vector3D  0.5 0.5 0.25"}));
    EXPECT_EQ(PropertyLines(shiny, "Shininess"), Strings({"Shininess double  8"}));
    // Mean (1, 0.5, 0) x 0.5; a white transparent colour with factor 0 is fully opaque.
    EXPECT_EQ(PropertyLines(shiny, "Reflectivity"), Strings({"Reflectivity double  0.25"}));
    EXPECT_EQ(PropertyLines(shiny, "Opacity"), Strings({"Opacity double  1"}));

    const Dump toon = RecordOf(dump, "Material", "Material::Toon");
    EXPECT_EQ(FirstAt(toon, "ShadingModel"), "toonramp");
    for (const char* channel : {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity", "Reflectivity"})
        EXPECT_TRUE(PropertyLines(toon, channel).empty()) << channel;

    // The instance: only its own diffuse colour and the channel made of it.
    const Dump copy = RecordOf(dump, "Material", "Material::ShinyCopy");
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(copy[0].values.find("ReferenceTo"), std::string::npos) << copy[0].values;
    EXPECT_EQ(FirstAt(copy, "Version"), "102");
    EXPECT_EQ(FirstAt(copy, "ShadingModel"), "<absent>");
    EXPECT_EQ(FirstAt(copy, "MultiLayer"), "<absent>");
    EXPECT_EQ(PropertyLines(copy, "Diffuse"), Strings({"Diffuse Vector3D  0.125 0.25 0.5"}));
    for (const char* same : {"Emissive", "Ambient", "Specular", "Shininess", "Opacity", "Reflectivity"})
        EXPECT_TRUE(PropertyLines(copy, same).empty()) << same;

    const Dump wood = RecordOf(dump, "Texture", "Texture::Wood");
    ASSERT_FALSE(wood.empty());
    EXPECT_EQ(FirstAt(wood, "Type"), "TextureVideoClip");
    EXPECT_EQ(FirstAt(wood, "Version"), "202");
    EXPECT_EQ(FirstAt(wood, "TextureName"), "Texture::Wood");
    EXPECT_EQ(FirstAt(wood, "Media"), "Video::WoodClip");
    EXPECT_EQ(FirstAt(wood, "FileName"), "/nowhere/maps/wood.png");
    EXPECT_EQ(FirstAt(wood, "RelativeFilename"), "maps/wood.png");
    EXPECT_EQ(FirstAt(wood, "ModelUVTranslation"), "0.25 0.75");
    EXPECT_EQ(FirstAt(wood, "ModelUVScaling"), "2 3");
    EXPECT_EQ(FirstAt(wood, "Texture_Alpha_Source"), "Alpha_Black");
    // Set as (1, 2, 3, 4): stored first, third, second, fourth.
    EXPECT_EQ(FirstAt(wood, "Cropping"), "1 3 2 4");

    const Dump woodCopy = RecordOf(dump, "Texture", "Texture::WoodCopy");
    Strings fields;
    for (size_t i = 1; i < woodCopy.size(); ++i)
        if (woodCopy[i].path.find('/') == std::string::npos)
            fields.push_back(woodCopy[i].path + " " + woodCopy[i].values);
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(fields, Strings({"ModelUVTranslation 0.5 0.75", "Properties60 ", "TextureName Texture::WoodCopy",
                               "Version 202"}));

    const Dump stack = RecordOf(dump, "LayeredTexture", "LayeredTexture::Stack");
    EXPECT_EQ(FirstAt(stack, "Version"), "100");
    EXPECT_EQ(FirstAt(stack, "BlendModes"), "3 0 12");

    // Sources before their instances.
    std::vector<std::string> order;
    for (const DumpLine& line : dump)
        if (line.path == "Objects/Material" || line.path == "Objects/Texture")
            order.push_back(line.values.substr(0, line.values.find(' ')));
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("Material::Shiny"), at("Material::ShinyCopy"));
    EXPECT_LT(at("Texture::Wood"), at("Texture::WoodCopy"));
}

// Texts of single fields: alpha sources beyond the table, media names with and without their
// prefix, a procedural texture (no record) and a layered texture without layers.
TEST(Fbx6MaterialsWriterTest, TextureFieldTexts)
{
    WriterEnv env;
    struct Case {
        const char* name;
        int32_t alpha;
        const char* media;
        const char* alphaText;
        const char* mediaText;
    } cases[] = {
        {"A", FbxTexture::eNone, "Clip", "None", "Video::Clip"},
        {"B", FbxTexture::eRGBIntensity, "Other::Clip", "RGB_Intensity", "Video::Clip"},
        {"C", 3, "", "None", ""},
        {"D", -1, "a::b::c", "None", "Video::b::c"},
    };
    for (const Case& c : cases) {
        FbxFileTexture* t = FbxFileTexture::Create(In(env.scene), c.name);
        t->SetAlphaSource(c.alpha);
        t->SetMediaName(c.media);
    }
    FbxProceduralTexture::Create(In(env.scene), "Noise");
    FbxLayeredTexture::Create(In(env.scene), "Empty");
    const Dump dump = DumpFile(env.ExportText(kBinary6, "FBX201000"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dump t = RecordOf(dump, "Texture", std::string("Texture::") + c.name);
        EXPECT_EQ(FirstAt(t, "Texture_Alpha_Source"), c.alphaText);
        EXPECT_EQ(ValuesAt(t, "Media"), Strings({c.mediaText}));
    }
    EXPECT_TRUE(RecordOf(dump, "Texture", "Texture::Noise").empty());
    for (const DumpLine& line : dump)
        EXPECT_EQ(line.values.find("Noise"), std::string::npos) << line.path;
    EXPECT_EQ(ValuesAt(RecordOf(dump, "LayeredTexture", "LayeredTexture::Empty"), "BlendModes"), Strings({""}));
}

// A write leaves every material as it was: the channels made for the file are not left on the
// materials, and a property of the material's own named like a channel is still there after.
TEST(Fbx6MaterialsWriterTest, WritingLeavesTheMaterialsAsTheyWere)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(std::string(f.description) + " " + f.version);
        WriterEnv env;
        MaterialScene m(env.scene);
        FbxPropertyRef own = FbxPropertyRef::CreateOnObject(m.toon, FbxSdkManager::FindDataType("Vector3D"),
                                                            "Emissive", "", false);
        own.SetVector3(FbxDouble3{{7, 8, 9}});
        FbxPropertyRef note = FbxPropertyRef::CreateOnObject(m.clay, FbxSdkManager::FindDataType("KString"),
                                                             "Diffuse", "", false);
        note.SetString(FbxText("mine"));
        std::map<std::string, std::string> before;
        for (FbxObject* o : {static_cast<FbxObject*>(m.clay), static_cast<FbxObject*>(m.shiny),
                             static_cast<FbxObject*>(m.toon), static_cast<FbxObject*>(m.copy)})
            before[o->Name()] = PropertyDump(o);
        const Dump dump = DumpFile(env.ExportText(f.description, f.version));
        for (FbxObject* o : {static_cast<FbxObject*>(m.clay), static_cast<FbxObject*>(m.shiny),
                             static_cast<FbxObject*>(m.toon), static_cast<FbxObject*>(m.copy)})
            EXPECT_EQ(PropertyDump(o), before[o->Name()]) << o->Name();
        EXPECT_FALSE(m.shiny->FindProperty("Reflectivity").IsValid());
        // A plain material writes its own property as any other; the Lambert's own "Diffuse"
        // gives way to the channel in the file only.
        EXPECT_EQ(PropertyLines(RecordOf(dump, "Material", "Material::Toon"), "Emissive").size(), 1u);
        const Strings diffuse = PropertyLines(RecordOf(dump, "Material", "Material::Clay"), "Diffuse");
        ASSERT_EQ(diffuse.size(), 1u);
        EXPECT_EQ(diffuse[0].find("mine"), std::string::npos) << diffuse[0];
    }
}

// ---- Write -> read -> write ----------------------------------------------------------------------

TEST(Fbx6MaterialsRoundTripTest, WrittenRecordsReadBackAndWriteTheSame)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(std::string(f.description) + " " + f.version);
        WriterEnv env;
        MaterialScene m(env.scene);
        const std::string first = env.ExportText(f.description, f.version);

        WriterEnv again;
        std::string message;
        ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
        FbxScene* read = again.scene;

        auto* clay = Member<FbxSurfaceLambert>(read, "Clay");
        ASSERT_NE(clay, nullptr);
        EXPECT_FALSE(clay->Is<FbxSurfacePhong>());
        EXPECT_EQ(clay->EmissiveColor.Get(), (FbxDouble3{{0.5, 0.25, 1.0}}));
        EXPECT_EQ(clay->EmissiveFactor.Get(), 0.5);
        EXPECT_EQ(clay->TransparencyFactor.Get(), 0.5);
        auto* shiny = Member<FbxSurfacePhong>(read, "Shiny");
        ASSERT_NE(shiny, nullptr);
        EXPECT_STREQ(shiny->ShadingModel.Get().CStr(), "Blinn");
        EXPECT_TRUE(shiny->MultiLayer.Get());
        EXPECT_EQ(shiny->ReflectionFactor.Get(), 0.5);
        EXPECT_EQ(shiny->ShininessExponent.Get(), 8.0);
        auto* toon = Member<FbxSurfaceMaterial>(read, "Toon");
        ASSERT_NE(toon, nullptr);
        EXPECT_FALSE(toon->Is<FbxSurfaceLambert>());
        EXPECT_STREQ(toon->ShadingModel.Get().CStr(), "ToonRamp");
        auto* copy = Member<FbxSurfacePhong>(read, "ShinyCopy");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetInstanceSource(), static_cast<FbxObject*>(shiny));
        EXPECT_EQ(copy->DiffuseColor.Get(), (FbxDouble3{{0.125, 0.25, 0.5}}));
        EXPECT_EQ(copy->SpecularFactor.Get(), 0.5);
        EXPECT_TRUE(copy->MultiLayer.Get());

        auto* wood = Member<FbxFileTexture>(read, "Wood");
        ASSERT_NE(wood, nullptr);
        EXPECT_STREQ(wood->GetFileName(), "/nowhere/maps/wood.png");
        EXPECT_STREQ(wood->GetRelativeFileName(), "maps/wood.png");
        EXPECT_STREQ(wood->GetMediaName(), "WoodClip");
        EXPECT_EQ(wood->GetUVTranslation()[0], 0.25);
        EXPECT_EQ(wood->GetUVTranslation()[1], 0.75);
        EXPECT_EQ(wood->GetUVScaling()[0], 2.0);
        EXPECT_EQ(wood->GetUVScaling()[1], 3.0);
        EXPECT_EQ(wood->GetAlphaSource(), FbxTexture::eBlack);
        EXPECT_EQ(std::vector<int32_t>({wood->GetCropping1(), wood->GetCropping2(), wood->GetCropping3(),
                                        wood->GetCropping4()}),
                  std::vector<int32_t>({1, 2, 3, 4}));
        auto* woodCopy = Member<FbxFileTexture>(read, "WoodCopy");
        ASSERT_NE(woodCopy, nullptr);
        EXPECT_EQ(woodCopy->GetUVTranslation()[0], 0.5);
        EXPECT_EQ(woodCopy->GetCropping3(), 3);
        auto* stack = Member<FbxLayeredTexture>(read, "Stack");
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->GetLayerCount(), 3);
        int32_t modes[3] = {};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(stack->GetTextureBlendMode(i, modes[i]));
        EXPECT_EQ(std::vector<int32_t>(modes, modes + 3), std::vector<int32_t>({3, 0, 12}));

        const std::string second = again.ExportText(f.description, f.version);
        EXPECT_EQ(Text(FamilyRecords(DumpFile(second))), Text(FamilyRecords(DumpFile(first))));
    }
}

// ---- Reader --------------------------------------------------------------------------------------

namespace {

class Fbx6MaterialsReaderTest : public Fbx6SnippetTest {
protected:
    // Reads an "Objects" section of the given records ("Type: ..." lines with their blocks) with
    // the types listed.
    bool Read(const std::string& records, std::vector<const char*> types)
    {
        if (!Open("Objects:  {\n" + records + "}\n"))
            return false;
        FbxDynArray<FbxText> list;
        for (const char* t : types)
            list.Add(FbxText(t));
        ExternalReferenceList none;
        return reader_->ReadObjects(scene_, list, none);
    }

    int32_t CountOf(const FbxClassId& classId)
    {
        int32_t n = 0;
        for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i)
            if (scene_->SourceObjectAt(i)->RuntimeIsA(classId))
                ++n;
        return n;
    }
};

std::string MaterialRecord(const char* name, const char* subType, const std::string& body)
{
    return std::string("\tMaterial: \"Material::") + name + "\", \"" + subType + "\" {\n" + body + "\t}\n";
}

} // namespace

// Sub-type first, then "ShadingModel" (default "Phong"), compared without regard to case.
TEST_F(Fbx6MaterialsReaderTest, TheRecordChoosesTheClass)
{
    struct Case {
        const char* name;
        const char* subType;
        const char* body;
        const FbxClassId* classId;
        const char* shadingModel; // of a plain material; null otherwise
    } cases[] = {
        {"Bare", "", "", &FbxSurfacePhong::ClassId, nullptr},
        {"Blinn", "", "\t\tShadingModel: \"blinn\"\n", &FbxSurfacePhong::ClassId, nullptr},
        {"Matte", "", "\t\tShadingModel: \"LAMBERT\"\n", &FbxSurfaceLambert::ClassId, nullptr},
        {"Ramp", "", "\t\tShadingModel: \"ramp\"\n", &FbxSurfaceMaterial::ClassId, "ramp"},
        {"Sub", "lambert", "\t\tShadingModel: \"phong\"\n", &FbxSurfaceLambert::ClassId, nullptr},
    };
    std::string records;
    for (const Case& c : cases)
        records += MaterialRecord(c.name, c.subType, c.body);
    ASSERT_TRUE(Read(records, {"Material"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxObject* o = reader_->FindObjectByName((std::string("Material::") + c.name).c_str());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->RuntimeClassId().GetRecord(), c.classId->GetRecord()) << o->RuntimeClassId().GetName();
        if (c.shadingModel) {
            EXPECT_STREQ(static_cast<FbxSurfaceMaterial*>(o)->ShadingModel.Get().CStr(), c.shadingModel);
        }
    }
}

// A registered material-definition class makes every material; when its objects are no surface
// materials the record is skipped and nothing is made.
TEST_F(Fbx6MaterialsReaderTest, ARegisteredDefinitionClassMakesTheMaterials)
{
    const FbxClassId odd = manager_->RegisterRuntimeClass("DEZESurfaceMaterialDefinition", FbxObject::ClassId,
                                                          FbxObject::ClassId.GetAllocator(), "Odd", "");
    ASSERT_TRUE(odd.IsValid());
    ASSERT_TRUE(Read(MaterialRecord("Red", "", "\t\tMultiLayer: 1\n\t\tProperties60:  {\n"
                                               "\t\t\tProperty: \"DiffuseColor\", \"Color\", \"A\",1,0,0\n\t\t}\n"),
                     {"Material"}));
    EXPECT_EQ(reader_->FindObjectByName("Material::Red"), nullptr);
    EXPECT_EQ(CountOf(FbxSurfaceMaterial::ClassId), 0);
    EXPECT_EQ(CountOf(odd), 0);
    EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
}

// Version-100 records keep their colours in single properties: they become colour and factor
// pairs; from version 102 on the property block's colours stand as they are.
TEST_F(Fbx6MaterialsReaderTest, Version100ChannelsBecomeColoursAndFactors)
{
    const std::string block =
        "\t\tProperties60:  {\n"
        "\t\t\tProperty: \"DiffuseColor\", \"Color\", \"A\",0.125,0.125,0.125\n"
        "\t\t\tProperty: \"DiffuseFactor\", \"Number\", \"A\",0.5\n"
        "\t\t\tProperty: \"TransparencyFactor\", \"Number\", \"A\",0.0625\n"
        "\t\t\tProperty: \"Emissive\", \"Vector3D\", \"\",0.25,0.5,1\n"
        "\t\t\tProperty: \"Ambient\", \"Vector3D\", \"\",0.75,0.75,0.75\n"
        "\t\t\tProperty: \"Diffuse\", \"Vector3D\", \"\",0.5,0.5,0.5\n"
        "\t\t\tProperty: \"Specular\", \"Vector3D\", \"\",1,0.5,0.25\n"
        "\t\t\tProperty: \"Shininess\", \"double\", \"\",12\n"
        "\t\t\tProperty: \"Opacity\", \"double\", \"\",0.25\n"
        "\t\t\tProperty: \"Reflectivity\", \"double\", \"\",0.375\n"
        "\t\t}\n";
    ASSERT_TRUE(Read(MaterialRecord("Old", "phong", "\t\tVersion: 100\n" + block) +
                         MaterialRecord("OldMatte", "lambert", "\t\tVersion: 100\n" + block) +
                         MaterialRecord("New", "phong", "\t\tVersion: 102\n" + block),
                     {"Material"}));
    auto* old = static_cast<FbxSurfacePhong*>(reader_->FindObjectByName("Material::Old"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->DiffuseColor.Get(), (FbxDouble3{{0.5, 0.5, 0.5}}));
    EXPECT_EQ(old->DiffuseFactor.Get(), 1.0);
    EXPECT_EQ(old->EmissiveColor.Get(), (FbxDouble3{{0.25, 0.5, 1.0}}));
    EXPECT_EQ(old->AmbientColor.Get(), (FbxDouble3{{0.75, 0.75, 0.75}}));
    EXPECT_EQ(old->TransparencyFactor.Get(), 0.75);
    EXPECT_EQ(old->TransparentColor.Get(), (FbxDouble3{{0.0, 0.0, 0.0}}));
    EXPECT_EQ(old->SpecularColor.Get(), (FbxDouble3{{1.0, 0.5, 0.25}}));
    EXPECT_EQ(old->SpecularFactor.Get(), 1.0);
    EXPECT_EQ(old->ShininessExponent.Get(), 12.0);
    EXPECT_EQ(old->ReflectionFactor.Get(), 0.375);
    // The single properties stay.
    EXPECT_EQ(old->FindProperty("Opacity").GetDouble(), 0.25);

    auto* matte = static_cast<FbxSurfaceLambert*>(reader_->FindObjectByName("Material::OldMatte"));
    ASSERT_NE(matte, nullptr);
    EXPECT_EQ(matte->DiffuseColor.Get(), (FbxDouble3{{0.5, 0.5, 0.5}}));
    EXPECT_EQ(matte->TransparencyFactor.Get(), 0.75);

    auto* recent = static_cast<FbxSurfacePhong*>(reader_->FindObjectByName("Material::New"));
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->DiffuseColor.Get(), (FbxDouble3{{0.125, 0.125, 0.125}}));
    EXPECT_EQ(recent->DiffuseFactor.Get(), 0.5);
    EXPECT_EQ(recent->TransparencyFactor.Get(), 0.0625);
    EXPECT_EQ(recent->ShininessExponent.Get(), 20.0);
}

// Read from an old file and written again unchanged, the single properties stay as read: worked
// out anew, "Opacity" beside the default black transparent colour would say 1.
TEST(Fbx6MaterialsRoundTripTest, ChannelsReadFromAnOldFileAreWrittenAsRead)
{
    WriterEnv env;
    MaterialScene m(env.scene);
    std::string text = env.ExportText(kAscii6, "FBX201000");
    // Make the Lambert an old record with an opacity of its own.
    const std::string head = "Material: \"Material::Clay\", \"\" {\n\t\tVersion: 102";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, head.size(), "Material: \"Material::Clay\", \"\" {\n\t\tVersion: 100");
    const size_t opacity = text.find("\"Opacity\", \"double\", \"\",0.75", at);
    ASSERT_NE(opacity, std::string::npos);
    text.replace(opacity, std::strlen("\"Opacity\", \"double\", \"\",0.75"), "\"Opacity\", \"double\", \"\",0.25");

    WriterEnv again;
    std::string message;
    ASSERT_TRUE(Import(again, text, again.scene, &message)) << message;
    auto* clay = Member<FbxSurfaceLambert>(again.scene, "Clay");
    ASSERT_NE(clay, nullptr);
    EXPECT_EQ(clay->TransparencyFactor.Get(), 0.75);
    Dump record = RecordOf(DumpFile(again.ExportText(kAscii6, "FBX201000")), "Material", "Material::Clay");
    EXPECT_EQ(PropertyLines(record, "Opacity"), Strings({"Opacity double  0.25"}));
    // Once the transparency changes, the channel is worked out again: 1 - mean(1, 0.5, 0) x 0.5.
    clay->TransparencyFactor.Set(0.5);
    record = RecordOf(DumpFile(again.ExportText(kAscii6, "FBX201000")), "Material", "Material::Clay");
    EXPECT_EQ(PropertyLines(record, "Opacity"), Strings({"Opacity double  0.75"}));
}

// A missing texture file is looked for beside the file being read, unless the option is off.
TEST_F(Fbx6MaterialsReaderTest, AMissingTextureFileIsFoundBesideTheFile)
{
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    const std::string leaf = "fbx6_mat_tex_" + std::to_string(::getpid()) + ".png";
    {
        std::ofstream(folder / leaf) << "png";
    }
    FbxIOSettings* settings = FbxIOSettings::Create(manager_, "IOSRoot");
    reader_->SetIOSettings(settings);
    for (bool extract : {true, false}) {
        SCOPED_TRACE(extract);
        const std::string name = std::string("Texture::T") + (extract ? "1" : "0");
        const std::string record = "\tTexture: \"" + name + "\", \"\" {\n\t\tFileName: \"/nowhere/at/all/" + leaf +
                                   "\"\n\t\tRelativeFilename: \"sub/../" + leaf + "\"\n\t}\n";
        settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", extract);
        ASSERT_TRUE(Read(record, {"Texture"}));
        auto* texture = static_cast<FbxFileTexture*>(reader_->FindObjectByName(name.c_str()));
        ASSERT_NE(texture, nullptr);
        const std::string expected = extract ? (folder / leaf).string() : "/nowhere/at/all/" + leaf;
        EXPECT_EQ(std::string(texture->GetFileName()), expected);
    }
    std::error_code ec;
    std::filesystem::remove(folder / leaf, ec);
}

// Damaged and odd records: clear values or the record left out, never a crash; the sanitizer
// build checks the memory side.
TEST_F(Fbx6MaterialsReaderTest, DamagedRecords)
{
    const std::string records =
        // Short and mistyped texture fields; a name without value; an unknown alpha source.
        "\tTexture: \"Texture::Short\", \"\" {\n"
        "\t\tTextureName: \n\t\tCropping: 5,6\n\t\tModelUVTranslation: 0.5\n\t\tModelUVScaling: \n"
        "\t\tTexture_Alpha_Source: \"Alpha_White\"\n\t\tMedia: \"::\"\n\t}\n"
        "\tTexture: \"Texture::Typed\", \"\" {\n"
        "\t\tTextureName: \"Texture::Renamed\"\n\t\tCropping: \"a\",\"b\",\"c\",\"d\"\n"
        "\t\tTexture_Alpha_Source: 2\n\t\tFileName: \"\"\n\t\tRelativeFilename: \"../../../../../../x\"\n\t}\n"
        // Blend modes past the table and negative; a layered texture without modes.
        "\tLayeredTexture: \"LayeredTexture::Modes\", \"\" {\n\t\tBlendModes: 3,31,-1\n"
        "\t\tProperties60:  {\n\t\t}\n\t}\n"
        "\tLayeredTexture: \"LayeredTexture::None\", \"\" {\n\t\tVersion: 100\n\t\tProperties60:  {\n\t\t}\n\t}\n"
        // Material fields of the wrong type, a version below 102 without any channel, a second
        // record of a name already read.
        "\tMaterial: \"Material::Odd\", \"\" {\n\t\tVersion: \"x\"\n\t\tShadingModel: 7\n\t\tMultiLayer: \"yes\"\n\t}\n"
        "\tMaterial: \"Material::Odd\", \"lambert\" {\n\t}\n"
        "\tMaterial: \"Material::Empty\", \"\" {\n\t\tShadingModel: \n"
        "\t\tProperties60:  {\n\t\t\tProperty: \n\t\t}\n\t}\n";
    ASSERT_TRUE(Read(records, {"Texture", "LayeredTexture", "Material"}));

    auto* shortOne = static_cast<FbxFileTexture*>(reader_->FindObjectByName("Texture::Short"));
    ASSERT_NE(shortOne, nullptr);
    EXPECT_STREQ(shortOne->Name(), "Short");
    EXPECT_EQ(shortOne->GetCropping1(), 0);
    EXPECT_EQ(shortOne->GetCropping4(), 0);
    EXPECT_EQ(shortOne->GetUVTranslation()[0], 0.0);
    EXPECT_EQ(shortOne->GetUVScaling()[0], 1.0);
    EXPECT_EQ(shortOne->GetAlphaSource(), FbxTexture::eNone);
    EXPECT_STREQ(shortOne->GetMediaName(), "");

    auto* typed = static_cast<FbxFileTexture*>(reader_->FindObjectByName("Texture::Typed"));
    ASSERT_NE(typed, nullptr);
    EXPECT_STREQ(typed->Name(), "Renamed");
    EXPECT_EQ(typed->GetAlphaSource(), FbxTexture::eNone);
    EXPECT_STREQ(typed->GetFileName(), "");

    auto* modes = static_cast<FbxLayeredTexture*>(reader_->FindObjectByName("LayeredTexture::Modes"));
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->GetLayerCount(), 3);
    int32_t got[3] = {};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(modes->GetTextureBlendMode(i, got[i]));
    EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>({3, 5, 5}));
    auto* none = static_cast<FbxLayeredTexture*>(reader_->FindObjectByName("LayeredTexture::None"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetLayerCount(), 0);

    // The second "Odd" is not read: one material of the name, from the first record.
    int32_t odd = 0;
    for (int32_t i = 0; i < scene_->SourceObjectCount(); ++i)
        if (std::strcmp(scene_->SourceObjectAt(i)->Name(), "Odd") == 0)
            ++odd;
    EXPECT_EQ(odd, 1);
    EXPECT_NE(reader_->FindObjectByName("Material::Odd"), nullptr);
    EXPECT_TRUE(reader_->FindObjectByName("Material::Empty") != nullptr);
}

// Files of the material scene cut short at every line: each import ends with success or a clear
// status.
TEST(Fbx6MaterialsRoundTripTest, CutFilesEndCleanly)
{
    WriterEnv env;
    MaterialScene m(env.scene);
    const std::string bytes = env.ExportText(kAscii6, "FBX201000");
    const size_t objects = bytes.find("Objects:");
    const size_t connections = bytes.find("Connections:");
    ASSERT_NE(objects, std::string::npos);
    for (size_t at = objects; at < connections; ++at) {
        if (bytes[at - 1] != '\n')
            continue;
        WriterEnv cut;
        std::string message;
        if (!Import(cut, bytes.substr(0, at), cut.scene, &message)) {
            EXPECT_FALSE(message.empty()) << "cut at " << at;
        }
    }
}

// A binary file with its family records altered in place: value types changed, value counts and
// string lengths far past the record. Each import ends with success or a clear status.
TEST(Fbx6MaterialsRoundTripTest, AlteredBinaryRecordsEndCleanly)
{
    WriterEnv env;
    MaterialScene m(env.scene);
    const std::string bytes = env.ExportText(kBinary6, "FBX201000");
    {
        WriterEnv plain;
        std::string message;
        ASSERT_TRUE(Import(plain, bytes, plain.scene, &message)) << message;
    }
    // A record header is end offset, value count, value-list length (32 bits each), the name's
    // length (one byte) and the name; the first value's type code follows.
    struct Change {
        const char* record;
        int offset; // from the start of the record's header; negative: from the first type code
        std::string bytes;
    } changes[] = {
        {"Cropping", -1, "S"},                         // ints read as a string
        {"Cropping", -1, "i"},                         // an array header over the ints
        {"Cropping", 4, std::string("\xff\xff\xff\x7f", 4)}, // value count far past the list
        {"BlendModes", 4, std::string("\xff\xff\xff\x7f", 4)},
        {"BlendModes", 8, std::string("\xff\xff\xff\x7f", 4)}, // value list past the record
        {"TextureName", -1, "D"},
        {"ModelUVTranslation", -1, "R"},               // raw bytes of a length from the double
        {"ShadingModel", 4, std::string("\x00\x00\x00\x00", 4)},
        {"Media", 0, std::string("\x01\x00\x00\x00", 4)}, // end offset before the record
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(std::string(c.record) + " at " + std::to_string(c.offset));
        const std::string name = std::string(1, char(std::strlen(c.record))) + c.record;
        const size_t at = bytes.find(name);
        ASSERT_NE(at, std::string::npos);
        ASSERT_GE(at, 12u);
        const size_t header = at - 12;
        const size_t where = c.offset < 0 ? at + name.size() : header + size_t(c.offset);
        std::string altered = bytes;
        altered.replace(where, c.bytes.size(), c.bytes);
        WriterEnv read;
        std::string message;
        // A refused file says which record broke.
        if (!Import(read, altered, read.scene, &message)) {
            EXPECT_NE(message.find(c.record), std::string::npos) << message;
        }
    }
}

// ---- Textures of materials on meshes: write -> read -> write ------------------------------------

namespace {

// Two quads over six points, a UV set "map" and a material element of the given mapping (none
// without indices).
FbxMesh* TwoQuads(FbxScene* scene, const char* name, const std::vector<int32_t>& materialIndices)
{
    FbxMesh* mesh = FbxMesh::Create(In(scene), name);
    EXPECT_TRUE(mesh->InitControlPoints(6));
    for (int32_t i = 0; i < 6; ++i)
        mesh->SetControlPointAt(FbxVec4(i % 3, i / 3, 0, 0), i);
    for (const auto& face : {std::vector<int32_t>{0, 1, 4, 3}, std::vector<int32_t>{1, 2, 5, 4}}) {
        mesh->BeginPolygon();
        for (int32_t k : face)
            mesh->AddPolygon(k);
        mesh->EndPolygon();
    }
    mesh->CreateLayer();
    auto* uv = static_cast<LayerElementUV*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse, true));
    auto* materials = materialIndices.empty() ? nullptr
                                              : static_cast<LayerElementMaterial*>(
                                                    mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
    EXPECT_TRUE(uv && (materials || materialIndices.empty()));
    if (uv) {
        uv->SetName("map");
        uv->SetMappingMode(LayerElement::ByControlPoint);
        uv->SetReferenceMode(LayerElement::Direct);
        for (int32_t i = 0; i < 6; ++i) {
            FbxVec2 at(0.5 * (i % 3), i / 3);
            uv->GetDirectArray()->Add(&at, FbxValueType::Vector2);
        }
    }
    if (materials) {
        materials->SetMappingMode(materialIndices.size() > 1 ? LayerElement::ByPolygon : LayerElement::AllSame);
        materials->SetReferenceMode(LayerElement::IndexToDirect);
        for (int32_t index : materialIndices)
            materials->GetIndexArray()->Add(&index, FbxValueType::Integer);
    }
    return mesh;
}

FbxNode* MeshNode(FbxScene* scene, const char* name, FbxMesh* mesh)
{
    FbxNode* node = FbxNode::Create(In(scene), name);
    node->SetNodeAttribute(mesh);
    scene->RootNode()->AddChild(node);
    return node;
}

FbxFileTexture* FileTexture(FbxScene* scene, const char* name)
{
    FbxFileTexture* t = FbxFileTexture::Create(In(scene), name);
    t->SetFileName((std::string("/nowhere/") + name + ".png").c_str());
    t->SetRelativeFileName((std::string(name) + ".png").c_str());
    t->UVSet.Set(FbxText("map"));
    return t;
}

// What a node's materials carry, by name: "material/channel: texture, texture" for a plain
// texture, "material/channel: [a:mode b:mode]" for a layered one; the node's own texture
// connections as "node: texture". Material indices per polygon close the text.
std::string Shading(FbxNode* node)
{
    std::string out;
    for (int32_t m = 0; m < node->GetMaterialCount(); ++m) {
        FbxSurfaceMaterial* material = node->GetMaterial(m);
        for (int32_t channel = LayerKind::FirstChannel; channel <= LayerKind::LastChannel; ++channel) {
            const char* name = MaterialConverter::ChannelName(channel);
            FbxPropertyRef p = material->FindProperty(name);
            if (!p.IsValid() || p.SourceObjectCountUnfiltered() == 0)
                continue;
            out += std::string(material->Name()) + "/" + name + ":";
            for (int32_t k = 0; k < p.SourceObjectCountUnfiltered(); ++k) {
                FbxObject* source = p.SourceObjectAtUnfiltered(k);
                if (source->Is<FbxLayeredTexture>()) {
                    auto* layered = static_cast<FbxLayeredTexture*>(source);
                    out += " [";
                    for (int32_t i = 0; i < layered->GetSourceTextureCount(); ++i) {
                        int32_t mode = -1;
                        (void)layered->GetTextureBlendMode(i, mode);
                        out += std::string(i ? " " : "") + layered->GetSourceTexture(i)->Name() + ":" +
                               std::to_string(mode);
                    }
                    out += "]";
                } else {
                    out += std::string(" ") + source->Name();
                }
            }
            out += "\n";
        }
    }
    for (int32_t k = 0; k < node->SourceObjectCount(); ++k)
        if (node->SourceObjectAt(k)->Is<FbxTexture>())
            out += std::string(node->Name()) + ": " + node->SourceObjectAt(k)->Name() + "\n";
    FbxGeometry* geometry = node->GetGeometry();
    Layer* layer = geometry && geometry->GetLayerCount() > 0 ? geometry->GetLayer(0) : nullptr;
    LayerElement* element = layer ? layer->GetLayerElementOfType(LayerKind::Material, false) : nullptr;
    out += "indices:";
    for (int32_t i = 0; element && i < element->GetIndexArray()->GetCount(); ++i) {
        int32_t index = -2;
        element->GetIndexArray()->GetAt(i, &index, FbxValueType::Integer);
        out += " " + std::to_string(index);
    }
    return out;
}

FbxNode* NodeNamed(FbxScene* scene, const char* name)
{
    return Member<FbxNode>(scene, name);
}

} // namespace

// Textures connected to the channels of materials come back on those channels, not on the node:
// one texture, a layered texture over two layers, two materials by polygon with a texture each,
// and one texture on two channels. The expected text is written from the scene built here.
TEST(Fbx6MaterialsRoundTripTest, TexturesOfMaterialsComeBackOnTheirChannels)
{
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        SCOPED_TRACE(std::string(f.description) + " " + f.version);
        WriterEnv env;
        FbxScene* scene = env.scene;
        FbxObject* in = In(scene);

        FbxNode* plain = MeshNode(scene, "Plain", TwoQuads(scene, "PlainMesh", {0}));
        FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
        plain->AddMaterial(paint);
        ASSERT_TRUE(paint->FindProperty("DiffuseColor").LinkSource(FileTexture(scene, "Wood")));

        FbxNode* stacked = MeshNode(scene, "Stacked", TwoQuads(scene, "StackedMesh", {0}));
        FbxSurfacePhong* varnish = FbxSurfacePhong::Create(in, "Varnish");
        stacked->AddMaterial(varnish);
        FbxLayeredTexture* layers = FbxLayeredTexture::Create(in, "Layers");
        ASSERT_TRUE(layers->RootProperty().LinkSource(FileTexture(scene, "Under")));
        ASSERT_TRUE(layers->RootProperty().LinkSource(FileTexture(scene, "Over")));
        ASSERT_TRUE(layers->SetTextureBlendMode(0, 1));
        ASSERT_TRUE(layers->SetTextureBlendMode(1, 3));
        ASSERT_TRUE(varnish->FindProperty("DiffuseColor").LinkSource(layers));

        FbxNode* split = MeshNode(scene, "Split", TwoQuads(scene, "SplitMesh", {1, 0}));
        FbxSurfacePhong* red = FbxSurfacePhong::Create(in, "Red");
        FbxSurfaceLambert* blue = FbxSurfaceLambert::Create(in, "Blue");
        split->AddMaterial(red);
        split->AddMaterial(blue);
        ASSERT_TRUE(red->FindProperty("DiffuseColor").LinkSource(FileTexture(scene, "Brick")));
        ASSERT_TRUE(blue->FindProperty("DiffuseColor").LinkSource(FileTexture(scene, "Tile")));

        FbxNode* twice = MeshNode(scene, "Twice", TwoQuads(scene, "TwiceMesh", {0}));
        FbxSurfacePhong* gloss = FbxSurfacePhong::Create(in, "Gloss");
        twice->AddMaterial(gloss);
        FbxFileTexture* dual = FileTexture(scene, "Dual");
        ASSERT_TRUE(gloss->FindProperty("DiffuseColor").LinkSource(dual));
        ASSERT_TRUE(gloss->FindProperty("Bump").LinkSource(dual));

        const std::string expected[] = {
            "Paint/DiffuseColor: Wood\nindices: 0",
            "Varnish/DiffuseColor: [Under:1 Over:3]\nindices: 0",
            "Red/DiffuseColor: Brick\nBlue/DiffuseColor: Tile\nindices: 1 0",
            "Gloss/DiffuseColor: Dual\nGloss/Bump: Dual\nindices: 0",
        };
        const char* names[] = {"Plain", "Stacked", "Split", "Twice"};
        for (int32_t i = 0; i < 4; ++i)
            ASSERT_EQ(Shading(NodeNamed(scene, names[i])), expected[i]) << names[i];

        const std::string first = env.ExportText(f.description, f.version);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(Shading(NodeNamed(scene, names[i])), expected[i]) << "after the write: " << names[i];

        WriterEnv again;
        std::string message;
        ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
        for (int32_t i = 0; i < 4; ++i) {
            FbxNode* node = NodeNamed(again.scene, names[i]);
            ASSERT_NE(node, nullptr) << names[i];
            EXPECT_EQ(Shading(node), expected[i]) << "read: " << names[i];
        }
        // Materials and textures write as before. (The read scene gains the layered texture
        // the reading builds for the two layers; the file's own one stays unconnected.)
        const std::string second = again.ExportText(f.description, f.version);
        auto plainRecords = [](const std::string& bytes) {
            Dump out;
            for (const DumpLine& line : FamilyRecords(DumpFile(bytes)))
                if (line.path.rfind("Objects/LayeredTexture", 0) != 0)
                    out.push_back(line);
            return Text(out);
        };
        EXPECT_EQ(plainRecords(second), plainRecords(first));
    }
}

// A Lambert material of an FBX 7 file with textures on "DiffuseColor" and on two channels its
// class lacks ("SpecularColor", "ShininessExponent"; the FBX 7 read makes them as links): written
// as FBX 6 and read back, every texture is on its channel again, and a second write gives the
// same material record and texture elements. The expected channels are the file's "OP"
// connections.
TEST(Fbx6MaterialsRoundTripTest, TexturesOnChannelsTheClassLacksComeBackFromAnFbx7File)
{
    std::ifstream in(std::string(FBX_TEST_FIXTURES) + "/../interop/fixtures/hand_texture_channels_7500.fbx",
                     std::ios::binary);
    const std::string seven((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(seven.empty());
    const std::string expected =
        "Grain/DiffuseColor: Wood\nGrain/SpecularColor: Sheen\nGrain/ShininessExponent: Gloss\nindices: 0";
    // The material record and the model's texture elements of a written file.
    const auto shadingRecords = [](const std::string& bytes) {
        const Dump dump = DumpFile(bytes);
        Dump out = RecordOf(dump, "Material", "Material::Grain");
        for (const DumpLine& line : dump)
            for (const char* element : {"Objects/Model/LayerElementTexture", "Objects/Model/LayerElementSpecularTextures",
                                        "Objects/Model/LayerElementShininessTextures"})
                if (line.path.rfind(element, 0) == 0)
                    out.push_back(line);
        return Text(out);
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(std::string(f.description) + " " + f.version);
        WriterEnv source;
        std::string message;
        ASSERT_TRUE(Import(source, seven, source.scene, &message)) << message;
        ASSERT_NE(NodeNamed(source.scene, "Board"), nullptr);
        ASSERT_EQ(Shading(NodeNamed(source.scene, "Board")), expected);
        const std::string first = source.ExportText(f.description, f.version);

        WriterEnv read;
        ASSERT_TRUE(Import(read, first, read.scene, &message)) << message;
        FbxNode* board = NodeNamed(read.scene, "Board");
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(Shading(board), expected);
        ASSERT_EQ(board->GetMaterialCount(), 1);
        EXPECT_TRUE(board->GetMaterial(0)->Is<FbxSurfaceLambert>());
        EXPECT_FALSE(board->GetMaterial(0)->Is<FbxSurfacePhong>());

        const std::string second = read.ExportText(f.description, f.version);
        EXPECT_EQ(shadingRecords(second), shadingRecords(first));
        EXPECT_NE(shadingRecords(first).find("Specular"), std::string::npos);
    }
}

// A mesh that gets its materials by connection alone has no material element. Written as FBX
// 6.0 or 6.1 (ASCII and binary), its textures still land on their layer elements and come back
// on their channels: a Lambert built with AddMaterial and one texture, and an FBX 7 file's
// Lambert with textures on three channels (two its class lacks) whose mesh has no
// "LayerElementMaterial". The file gives the mesh an all-same element; the written scene is
// left without one.
TEST(Fbx6MaterialsRoundTripTest, TexturesOfAMeshWithoutMaterialElementComeBackOnTheirChannels)
{
    std::ifstream in(std::string(FBX_TEST_FIXTURES) + "/../interop/fixtures/hand_texture_channels_7500.fbx",
                     std::ios::binary);
    std::string seven((std::istreambuf_iterator<char>(in)), {});
    // The fixture's material element and its layer entry go, each up to its closing line.
    const struct {
        const char* head;
        const char* close;
    } cuts[] = {{"\t\tLayerElementMaterial: 0 {", "\n\t\t}\n"},
                {"\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"", "\n\t\t\t}\n"}};
    for (const auto& cut : cuts) {
        const size_t at = seven.find(cut.head);
        ASSERT_NE(at, std::string::npos) << cut.head;
        const size_t close = seven.find(cut.close, at);
        ASSERT_NE(close, std::string::npos);
        seven.erase(at, close + std::strlen(cut.close) - at);
    }
    ASSERT_EQ(seven.find("LayerElementMaterial"), std::string::npos);

    const Format formats[] = {{kAscii6, "FBX200611"}, {kBinary6, "FBX200611"}, {kAscii6, "FBX201000"},
                              {kBinary6, "FBX201000"}};
    for (const Format& f : formats) {
        SCOPED_TRACE(std::string(f.description) + " " + f.version);
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "FBX 7 file" : "built");
            WriterEnv source;
            std::string message;
            const char* nodeName = fromFile ? "Board" : "Plain";
            std::string connected;
            if (fromFile) {
                ASSERT_TRUE(Import(source, seven, source.scene, &message)) << message;
                connected = "Grain/DiffuseColor: Wood\nGrain/SpecularColor: Sheen\nGrain/ShininessExponent: Gloss\n";
            } else {
                FbxNode* plain = MeshNode(source.scene, "Plain", TwoQuads(source.scene, "PlainMesh", {}));
                FbxSurfaceLambert* clay = FbxSurfaceLambert::Create(In(source.scene), "Clay");
                plain->AddMaterial(clay);
                ASSERT_TRUE(clay->FindProperty("DiffuseColor").LinkSource(FileTexture(source.scene, "Wood")));
                connected = "Clay/DiffuseColor: Wood\n";
            }
            FbxNode* node = NodeNamed(source.scene, nodeName);
            ASSERT_NE(node, nullptr);
            ASSERT_EQ(Shading(node), connected + "indices:");
            FbxGeometry* geometry = node->GetGeometry();
            const int32_t layers = geometry->GetLayerCount();
            ASSERT_EQ(geometry->GetLayerCountByType(LayerKind::Material, false), 0);

            const std::string written = source.ExportText(f.description, f.version);
            EXPECT_EQ(Shading(node), connected + "indices:") << "after the write";
            EXPECT_EQ(geometry->GetLayerCount(), layers);
            EXPECT_EQ(geometry->GetLayerCountByType(LayerKind::Material, false), 0);
            EXPECT_EQ(geometry->GetLayerCountByType(LayerKind::Diffuse, false), 0);

            WriterEnv read;
            ASSERT_TRUE(Import(read, written, read.scene, &message)) << message;
            FbxNode* back = NodeNamed(read.scene, nodeName);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(Shading(back), connected + "indices: 0");
        }
    }
}
