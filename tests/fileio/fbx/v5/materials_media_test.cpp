// FBX 5 materials, textures and media: scenes written by Fbx5FileWriter (both forms) read back
// by the FBX 5 reader with the same values and, written again, the same records; media naming,
// embedding into binary files and extraction into the media folder; hand-made records for what
// our writer never produces (old shininess scale, out-of-range alpha, hostile media names).
#include "fileio/fbx/v5/fbx5_writer_fixture.h"
#include "fileio/fbx/v5/reader_env.h"

#include "fileio/fbx/v5/writer.h"
#include "object/property_ref.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/node/camera.h"
#include "scene/node/light.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/material_converter.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/video.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

FbxDouble3 D3(double x, double y, double z)
{
    return FbxDouble3{{x, y, z}};
}

// A node "Quad" with a one-triangle mesh whose layer 0 uses the textures (direct, all same).
FbxNode* AddMeshNode(FbxScene* scene, const char* name, const std::vector<FbxFileTexture*>& textures)
{
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* node = FbxNode::Create(in, name);
    scene->RootNode()->AddChild(node);
    FbxMesh* mesh = FbxMesh::Create(in, "");
    EXPECT_TRUE(mesh->InitControlPoints(3));
    for (int32_t i = 0; i < 3; ++i)
        mesh->SetControlPointAt(FbxVec4(i, i % 2, 0, 1), i);
    mesh->BeginPolygon();
    for (int32_t v : {0, 1, 2})
        mesh->AddPolygon(v);
    mesh->EndPolygon();
    if (!textures.empty()) {
        mesh->CreateLayer();
        auto* element = static_cast<LayerElementTexture*>(
            mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Diffuse));
        element->SetMappingMode(LayerElement::AllSame);
        element->SetReferenceMode(LayerElement::Direct);
        for (FbxFileTexture* texture : textures) {
            const FbxObject* entry = texture;
            element->GetDirectArray()->Add(&entry, FbxValueType::Reference);
        }
    }
    node->SetNodeAttribute(mesh);
    return node;
}

FbxFileTexture* Texture(FbxScene* scene, const char* name, const char* file)
{
    FbxFileTexture* texture = FbxFileTexture::Create(static_cast<FbxObject*>(scene), name);
    if (file) {
        EXPECT_TRUE(texture->SetFileName(file));
    }
    return texture;
}

// Writes the scene through the writer's own file; false when the write failed.
bool WriteFile(FbxSdkManager* manager, FbxIOSettings* settings, FbxScene* scene, const std::string& path,
               int32_t type)
{
    FbxReturnStatus status;
    Fbx5FileWriter writer(*manager, nullptr, 0, status);
    writer.SetIOSettings(settings);
    writer.SetFileType(type);
    bool ok = writer.FileCreate(path.c_str());
    EXPECT_TRUE(ok) << status.Message();
    ok = ok && writer.Write(scene);
    EXPECT_TRUE(writer.FileClose()) << status.Message();
    EXPECT_TRUE(ok) << status.Message();
    return ok;
}

// The scene written again by a fresh writer into memory. The read scene keeps textures on
// material channels; the FBX 5 writer takes them from texture layers, as the FBX 6 writer's
// preparation makes them.
std::string WriteAgain(Fbx5ReaderEnv& env, int32_t type)
{
    MaterialConverter converter(env.manager);
    EXPECT_TRUE(converter.ConvertSceneToLayers(env.scene));
    MemoryByteStream out;
    FbxReturnStatus status;
    Fbx5FileWriter writer(*env.manager, nullptr, 0, status);
    writer.SetIOSettings(env.settings);
    writer.SetFileType(type);
    EXPECT_TRUE(writer.FileCreateOnStream(&out, nullptr)) << status.Message();
    EXPECT_TRUE(writer.Write(env.scene)) << status.Message();
    EXPECT_TRUE(writer.FileClose()) << status.Message();
    return out.data;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectSameRecords(const std::string& first, const std::string& second)
{
    const Dump a = ReadFbx5(first).records;
    const Dump b = ReadFbx5(second).records;
    EXPECT_EQ(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_EQ(a[i].path, b[i].path) << i;
        EXPECT_EQ(a[i].values, b[i].values) << a[i].path;
    }
}

FbxSurfaceMaterial* MaterialNamed(FbxNode* node, const char* name)
{
    for (int32_t i = 0; node && i < node->GetMaterialCount(); ++i)
        if (std::string(node->GetMaterial(i)->Name()) == name)
            return node->GetMaterial(i);
    return nullptr;
}

FbxFileTexture* TextureNamed(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->TextureCount(); ++i)
        if (std::string(scene->TextureAt(i)->Name()) == name && scene->TextureAt(i)->Is<FbxFileTexture>())
            return static_cast<FbxFileTexture*>(scene->TextureAt(i));
    return nullptr;
}

// The file textures on the "DiffuseColor" of the node's materials (where the read scene keeps
// what the file's texture layers said).
std::vector<FbxObject*> DiffuseTexturesOf(FbxNode* node)
{
    std::vector<FbxObject*> out;
    for (int32_t i = 0; node && i < node->GetMaterialCount(); ++i) {
        const FbxPropertyRef diffuse = node->GetMaterial(i)->FindProperty("DiffuseColor");
        for (int32_t k = 0, n = diffuse.IsValid() ? diffuse.SourceObjectCountUnfiltered() : 0; k < n; ++k)
            if (FbxObject* source = diffuse.SourceObjectAtUnfiltered(k); source && source->Is<FbxFileTexture>())
                out.push_back(source);
    }
    return out;
}

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        path = fs::temp_directory_path() /
               ("fbx5_media_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(path);
    }
    ~TempFolder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// Phong and Lambert values go out as colour x factor and come back as colours with factor 1;
// the Lambert has no specular, shininess or reflectivity; the alpha is 1 - mean(transparent
// colour) x factor. Written again the records are the same.
TEST(Fbx5MaterialsMedia, MaterialsRoundTrip)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxNode* node = AddMeshNode(writer.scene, "Quad", {});
        auto* in = static_cast<FbxObject*>(writer.scene);
        FbxSurfacePhong* phong = FbxSurfacePhong::Create(in, "Shiny");
        phong->ShadingModel.Set(FbxText("Phong"));
        phong->AmbientColor.Set(D3(0.5, 0.25, 1));
        phong->AmbientFactor.Set(0.5);
        phong->DiffuseColor.Set(D3(1, 0.5, 0));
        phong->DiffuseFactor.Set(1.0);
        phong->SpecularColor.Set(D3(1, 1, 1));
        phong->SpecularFactor.Set(0.25);
        phong->EmissiveColor.Set(D3(0.5, 0.5, 0.5));
        phong->EmissiveFactor.Set(0.5);
        phong->ShininessExponent.Set(12.5);
        phong->TransparentColor.Set(D3(1, 1, 1));
        phong->TransparencyFactor.Set(0.25);
        phong->ReflectionColor.Set(D3(1, 1, 1));
        phong->ReflectionFactor.Set(0.125);
        FbxSurfaceLambert* lambert = FbxSurfaceLambert::Create(in, "Matte");
        lambert->ShadingModel.Set(FbxText("Lambert"));
        lambert->DiffuseColor.Set(D3(0, 1, 0));
        lambert->DiffuseFactor.Set(0.5);
        lambert->TransparentColor.Set(D3(0.5, 0.5, 0.5));
        lambert->TransparencyFactor.Set(0.5);
        node->AddMaterial(phong);
        node->AddMaterial(lambert);

        const std::string first = writer.Write(type);
        const Dump dump = ReadFbx5(first).records;
        const std::vector<std::string> shiny = ChildrenOf(dump, "Model/Material", 0);
        const std::vector<std::string> expectShiny = {
            "Version=100",       "ShadingModel=phong", "Ambient=0.25 0.125 0.5", "Diffuse=1 0.5 0",
            "Specular=0.25 0.25 0.25", "Emissive=0.25 0.25 0.25", "Shininess=12.5", "Alpha=0.75",
            "Reflectivity=0.125"};
        EXPECT_EQ(shiny, expectShiny);
        const std::vector<std::string> matte = ChildrenOf(dump, "Model/Material", 1);
        const std::vector<std::string> expectMatte = {
            "Version=100",   "ShadingModel=lambert", "Ambient=0.2 0.2 0.2", "Diffuse=0 0.5 0", "Specular=0 0 0",
            "Emissive=0 0 0", "Shininess=0",         "Alpha=0.75",    "Reflectivity=0"};
        EXPECT_EQ(matte, expectMatte);
        EXPECT_EQ(ValuesAt(dump, "Model/Material"), (std::vector<std::string>{"Material::Shiny", "Material::Matte"}));

        const std::string path = (fs::temp_directory_path() /
                                  ("fbx5_materials_" + std::to_string(::getpid()) + "_" + std::to_string(type) + ".fbx"))
                                     .string();
        WriteBytes(path, first);
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        FbxNode* quad = env.Node("Quad");
        ASSERT_NE(quad, nullptr);
        ASSERT_EQ(quad->GetMaterialCount(), 2);
        FbxSurfaceMaterial* readShiny = MaterialNamed(quad, "Shiny");
        FbxSurfaceMaterial* readMatte = MaterialNamed(quad, "Matte");
        ASSERT_NE(readShiny, nullptr);
        ASSERT_NE(readMatte, nullptr);
        ASSERT_TRUE(readShiny->Is<FbxSurfacePhong>());
        auto* p = static_cast<FbxSurfacePhong*>(readShiny);
        EXPECT_EQ(p->ShadingModel.Get(), FbxText("phong"));
        EXPECT_EQ(p->AmbientColor.Get(), D3(0.25, 0.125, 0.5));
        EXPECT_EQ(p->AmbientFactor.Get(), 1.0);
        EXPECT_EQ(p->SpecularColor.Get(), D3(0.25, 0.25, 0.25));
        EXPECT_EQ(p->ShininessExponent.Get(), 12.5);
        EXPECT_EQ(p->TransparentColor.Get(), D3(1, 1, 1));
        EXPECT_EQ(p->TransparencyFactor.Get(), 0.25);
        EXPECT_EQ(p->ReflectionFactor.Get(), 0.125);
        EXPECT_EQ(p->ReflectionColor.Get(), D3(1, 1, 1));
        EXPECT_EQ(readMatte->ShadingModel.Get(), FbxText("lambert"));

        ExpectSameRecords(first, WriteAgain(env, type));
        std::error_code ec;
        fs::remove(path, ec);
    }
}

// The "Reflectivity" amount is what the phong reflects, mean(reflection colour) x factor, and
// comes back as the factor of a white reflection: a phong reflecting nothing (the default black
// colour with factor 1) stays so instead of turning into a mirror.
TEST(Fbx5MaterialsMedia, ReflectivityKeepsWhatThePhongReflects)
{
    const struct {
        FbxDouble3 colour;
        double factor;
        double amount; // by hand: (r + g + b) / 3 x factor
    } cases[] = {
        {D3(0, 0, 0), 1.0, 0.0},
        {D3(1, 0.5, 0), 0.5, 0.25},
        {D3(1, 1, 1), 0.125, 0.125},
        {D3(0.25, 0.25, 0.25), 0.0, 0.0},
    };
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(type) + " amount " + std::to_string(c.amount));
            Fbx5WriterEnv writer;
            FbxNode* node = AddMeshNode(writer.scene, "Quad", {});
            FbxSurfacePhong* phong = FbxSurfacePhong::Create(static_cast<FbxObject*>(writer.scene), "Shiny");
            phong->ReflectionColor.Set(c.colour);
            phong->ReflectionFactor.Set(c.factor);
            node->AddMaterial(phong);

            const std::string first = writer.Write(type);
            const std::vector<std::string> records = ChildrenOf(ReadFbx5(first).records, "Model/Material", 0);
            std::ostringstream expected;
            expected << "Reflectivity=" << c.amount;
            std::string written;
            for (const std::string& record : records)
                if (record.rfind("Reflectivity=", 0) == 0)
                    written = record;
            EXPECT_EQ(written, expected.str());

            const fs::path path = fs::temp_directory_path() /
                                  ("fbx5_reflectivity_" + std::to_string(::getpid()) + "_" + std::to_string(type) + ".fbx");
            WriteBytes(path, first);
            Fbx5ReaderEnv env;
            ASSERT_TRUE(env.Import(path.string())) << env.status.Message();
            FbxNode* quad = env.Node("Quad");
            ASSERT_NE(quad, nullptr);
            FbxSurfaceMaterial* read = MaterialNamed(quad, "Shiny");
            ASSERT_NE(read, nullptr);
            ASSERT_TRUE(read->Is<FbxSurfacePhong>());
            auto* p = static_cast<FbxSurfacePhong*>(read);
            const FbxDouble3 colour = p->ReflectionColor.Get();
            EXPECT_DOUBLE_EQ((colour[0] + colour[1] + colour[2]) / 3.0 * p->ReflectionFactor.Get(), c.amount);
            ExpectSameRecords(first, WriteAgain(env, type));
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
}

// Every texture field both ways: translation keeps X and Y (Z reads back 0), scaling Z reads
// back 1, UV translation and scaling, cropping in the order 1, 3, 2, 4, the string tables and
// the ints. Written again the records are the same.
TEST(Fbx5MaterialsMedia, TexturesRoundTrip)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxFileTexture* texture = Texture(writer.scene, "Wood", nullptr);
        texture->Translation.Set(D3(1, 2, 3));
        texture->Rotation.Set(D3(10, 20, 30));
        texture->Scaling.Set(D3(2, 4, 8));
        texture->SetUVTranslation(FbxVec2(0.25, 0.75));
        texture->SetUVScaling(FbxVec2(2, 3));
        texture->SetCropping(1, 2, 3, 4);
        texture->SetDefaultAlpha(0.5);
        texture->SetAlphaSource(FbxTexture::eBlack);
        texture->SetMappingType(FbxTexture::eCylindrical);
        texture->SetPlanarMappingNormal(FbxTexture::ePlanarNormalZ);
        texture->SetSwapUV(true);
        texture->SetMaterialUse(FbxFileTexture::eDefaultMaterial);
        texture->SetTextureUse(FbxTexture::eBumpNormalMap);
        texture->SetWrapMode(FbxTexture::eClamp, FbxTexture::eRepeat);
        texture->SetBlendMode(FbxTexture::eModulate);
        FbxNode* quad = AddMeshNode(writer.scene, "Quad", {texture});
        quad->AddMaterial(FbxSurfacePhong::Create(static_cast<FbxObject*>(writer.scene), "Grain"));

        const std::string first = writer.Write(type);
        const Dump dump = ReadFbx5(first).records;
        EXPECT_EQ(ValuesAt(dump, "Model/Material"), std::vector<std::string>{"Material::Grain"});
        const std::vector<std::string> fields = ChildrenOf(dump, "Model/Texture");
        const std::vector<std::string> expected = {"Type=TextureVideoClip",
                                                   "Version=202",
                                                   "TextureName=Texture::Wood",
                                                   "Media=",
                                                   "Translation=1 2",
                                                   "Scaling=2 4",
                                                   "ModelUVTranslation=0.25 0.75",
                                                   "ModelUVScaling=2 3",
                                                   "Rotation=10 20 30",
                                                   "TextureAlpha=0.5",
                                                   "Texture_Alpha_Source=Alpha_Black",
                                                   "Cropping=1 3 2 4",
                                                   "Texture_Mapping_Type=Cylindrical",
                                                   "Texture_Planar_Mapping_Normal=Z",
                                                   "SwapUV=1",
                                                   "MaterialMode=1",
                                                   "TextureUse=BumpNormalMap",
                                                   "WrapU=1",
                                                   "WrapV=0",
                                                   "BlendMode=2"};
        EXPECT_EQ(fields, expected);

        const std::string path = (fs::temp_directory_path() /
                                  ("fbx5_textures_" + std::to_string(::getpid()) + "_" + std::to_string(type) + ".fbx"))
                                     .string();
        WriteBytes(path, first);
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        FbxFileTexture* read = TextureNamed(env.scene, "Wood");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Translation.Get(), D3(1, 2, 0));
        EXPECT_EQ(read->Rotation.Get(), D3(10, 20, 30));
        EXPECT_EQ(read->Scaling.Get(), D3(2, 4, 1));
        EXPECT_EQ(read->GetUVTranslation()[0], 0.25);
        EXPECT_EQ(read->GetUVTranslation()[1], 0.75);
        EXPECT_EQ(read->GetUVScaling()[1], 3.0);
        EXPECT_EQ(read->GetCropping1(), 1);
        EXPECT_EQ(read->GetCropping2(), 2);
        EXPECT_EQ(read->GetCropping3(), 3);
        EXPECT_EQ(read->GetCropping4(), 4);
        EXPECT_EQ(read->GetDefaultAlpha(), 0.5);
        EXPECT_EQ(read->GetAlphaSource(), FbxTexture::eBlack);
        EXPECT_EQ(read->GetMappingType(), FbxTexture::eCylindrical);
        EXPECT_EQ(read->GetPlanarMappingNormal(), FbxTexture::ePlanarNormalZ);
        EXPECT_TRUE(read->GetSwapUV());
        EXPECT_EQ(read->GetMaterialUse(), FbxFileTexture::eDefaultMaterial);
        EXPECT_EQ(read->GetTextureUse(), FbxTexture::eBumpNormalMap);
        EXPECT_EQ(read->GetWrapModeU(), FbxTexture::eClamp);
        EXPECT_EQ(read->GetBlendMode(), FbxTexture::eModulate);
        // The mesh's texture layer comes back as the texture of its material's diffuse colour.
        EXPECT_EQ(DiffuseTexturesOf(env.Node("Quad")), std::vector<FbxObject*>{read});

        ExpectSameRecords(first, WriteAgain(env, type));
        std::error_code ec;
        fs::remove(path, ec);
    }
}

// The same texture used by two meshes is written in both records and comes back as one
// object that both meshes use; a material repeated by two models comes back as one, and two
// materials that differ only in name stay two.
TEST(Fbx5MaterialsMedia, RepeatedRecordsMerge)
{
    TempFolder folder;
    Fbx5WriterEnv writer;
    FbxFileTexture* shared = Texture(writer.scene, "Wood", "/tex/wood.png");
    AddMeshNode(writer.scene, "A", {shared});
    AddMeshNode(writer.scene, "B", {shared});
    FbxNode* c = AddMeshNode(writer.scene, "C", {});
    FbxNode* d = AddMeshNode(writer.scene, "D", {});
    auto* in = static_cast<FbxObject*>(writer.scene);
    FbxSurfacePhong* red = FbxSurfacePhong::Create(in, "Red");
    FbxSurfacePhong* blue = FbxSurfacePhong::Create(in, "Blue");
    c->AddMaterial(red);
    d->AddMaterial(red);
    d->AddMaterial(blue);
    const std::string path = (folder.path / "merge.fbx").string();
    ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, Fbx5FileWriter::kBinary));
    const Dump dump = ReadFbx5(Slurp(path)).records;
    EXPECT_EQ(ValuesAt(dump, "Model/Texture"), (std::vector<std::string>{"Texture::Wood", "Texture::Wood"}));

    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.Import(path)) << env.status.Message();
    int32_t fileTextures = 0;
    for (int32_t i = 0; i < env.scene->TextureCount(); ++i)
        fileTextures += env.scene->TextureAt(i)->Is<FbxFileTexture>() ? 1 : 0;
    EXPECT_EQ(fileTextures, 1);
    FbxFileTexture* kept = TextureNamed(env.scene, "Wood");
    ASSERT_NE(kept, nullptr);
    for (const char* name : {"A", "B"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DiffuseTexturesOf(env.Node(name)), std::vector<FbxObject*>{kept});
    }
    FbxSurfaceMaterial* readRed = MaterialNamed(env.Node("C"), "Red");
    ASSERT_NE(readRed, nullptr);
    EXPECT_EQ(MaterialNamed(env.Node("D"), "Red"), readRed);
    FbxSurfaceMaterial* readBlue = MaterialNamed(env.Node("D"), "Blue");
    ASSERT_NE(readBlue, nullptr);
    EXPECT_NE(readBlue, readRed);
}

// The merge of repeated materials, which materials it folds and which survive in which order:
// each one, in file order, takes in every later one of its name with equal values; a later one
// of the same name with other values survives and takes in its own repeats.
TEST(Fbx5MaterialsMedia, RepeatedMaterialsMergeByNameAndValues)
{
    struct Use {
        const char* name;
        double red;
    };
    const Use uses[] = {{"A", 1.0}, {"B", 1.0}, {"A", 1.0}, {"A", 0.5}, {"A", 0.5}, {"A", 1.0}, {"C", 1.0}};
    // Use i reads back as the material of use kept[i]; the survivors in scene order.
    const int kept[] = {0, 1, 0, 3, 3, 0, 6};
    const std::vector<std::string> survivors = {"A 1", "B 1", "A 0.5", "C 1"};

    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        TempFolder folder;
        Fbx5WriterEnv writer;
        auto* in = static_cast<FbxObject*>(writer.scene);
        for (size_t i = 0; i < std::size(uses); ++i) {
            FbxSurfaceLambert* material = FbxSurfaceLambert::Create(in, uses[i].name);
            material->FindProperty("DiffuseColor").SetVector3(D3(uses[i].red, 0.25, 0.125));
            AddMeshNode(writer.scene, ("N" + std::to_string(i)).c_str(), {})->AddMaterial(material);
        }
        const std::string path = (folder.path / "repeats.fbx").string();
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::vector<std::string> read;
        for (int32_t i = 0; i < env.scene->MaterialCount(); ++i) {
            FbxSurfaceMaterial* m = env.scene->MaterialAt(i);
            std::ostringstream text;
            text << m->Name() << " " << m->FindProperty("DiffuseColor").GetVector3().data[0];
            read.push_back(text.str());
        }
        EXPECT_EQ(read, survivors);
        for (size_t i = 0; i < std::size(uses); ++i) {
            SCOPED_TRACE(i);
            FbxNode* node = env.Node(("N" + std::to_string(i)).c_str());
            FbxNode* owner = env.Node(("N" + std::to_string(kept[i])).c_str());
            ASSERT_NE(node, nullptr);
            ASSERT_NE(owner, nullptr);
            ASSERT_EQ(node->GetMaterialCount(), 1);
            EXPECT_EQ(node->GetMaterial(0), owner->GetMaterial(0));
            EXPECT_EQ(node->GetMaterial(0)->FindProperty("DiffuseColor").GetVector3().data[0], uses[i].red);
        }
    }
}

// One node holding two equal materials of one name (FBX 5 files repeat a material per use):
// the merge folds them into one, and every polygon keeps the material it had, its index
// following the node's shorter list.
TEST(Fbx5MaterialsMedia, EqualMaterialsOfOneNodeKeepEachPolygonsMaterial)
{
    struct Use {
        const char* name;
        double red;
    };
    const Use materials[] = {{"Same", 0.5}, {"Same", 0.5}, {"Other", 0.5}, {"Same", 0.75}};
    const int32_t polygons[] = {0, 1, 2, 3, 0, 1};
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        TempFolder folder;
        Fbx5WriterEnv writer;
        auto* in = static_cast<FbxObject*>(writer.scene);
        FbxNode* node = FbxNode::Create(in, "Strip");
        writer.scene->RootNode()->AddChild(node);
        FbxMesh* mesh = FbxMesh::Create(in, "");
        ASSERT_TRUE(mesh->InitControlPoints(8));
        for (int32_t i = 0; i < 8; ++i)
            mesh->SetControlPointAt(FbxVec4(i / 2, i % 2, 0, 1), i);
        for (int32_t p = 0; p < int32_t(std::size(polygons)); ++p) {
            mesh->BeginPolygon();
            for (int32_t v : {p, p + 1, p + 2})
                mesh->AddPolygon(v);
            mesh->EndPolygon();
        }
        node->SetNodeAttribute(mesh);
        mesh->CreateLayer();
        auto* element =
            static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        element->SetMappingMode(LayerElement::ByPolygon);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        for (int32_t index : polygons)
            element->GetIndexArray()->Add(&index, FbxValueType::Integer);
        for (const Use& use : materials) {
            FbxSurfaceLambert* material = FbxSurfaceLambert::Create(in, use.name);
            material->FindProperty("DiffuseColor").SetVector3(D3(use.red, 0.25, 0.125));
            node->AddMaterial(material);
        }
        ASSERT_EQ(node->GetMaterialCount(), 4);
        const std::string path = (folder.path / "strip.fbx").string();
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        FbxNode* read = env.Node("Strip");
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->GetMesh(), nullptr);
        EXPECT_EQ(read->GetMaterialCount(), 3);
        LayerElementMaterial* readElement = read->GetMesh()->GetLayer(0)->GetMaterialElement();
        ASSERT_NE(readElement, nullptr);
        ASSERT_EQ(readElement->GetIndexArray()->GetCount(), int32_t(std::size(polygons)));
        for (size_t p = 0; p < std::size(polygons); ++p) {
            SCOPED_TRACE(p);
            const int32_t index = readElement->GetIndexArray()->ValueAt<int32_t>(int32_t(p));
            ASSERT_GE(index, 0);
            ASSERT_LT(index, read->GetMaterialCount());
            FbxSurfaceMaterial* material = read->GetMaterial(index);
            const Use& use = materials[size_t(polygons[p])];
            EXPECT_STREQ(material->Name(), use.name);
            EXPECT_EQ(material->FindProperty("DiffuseColor").GetVector3().data[0], use.red);
        }
    }
}

// The merge of repeated file textures: each one, in file order, takes in every later equal one,
// and equal needs the same name but for trailing digits and blanks ("T1", "T 4") and the same
// file; "U1" and "V" stay apart although they name the same file.
TEST(Fbx5MaterialsMedia, RepeatedTexturesMergeByBaseNameAndFile)
{
    struct Use {
        const char* name;
        const char* file;
        double u; // translation
    };
    // "T6" and "T8" show the file of "T1" moved: one texture, kept apart from "T1"; "T7" and "T9"
    // (moved by -0) are "T1" again.
    const Use uses[] = {{"T1", "/tex/a.png", 0},  {"T2", "/tex/a.png", 0},   {"T3", "/tex/b.png", 0},
                        {"U1", "/tex/a.png", 0},  {"T 4", "/tex/b.png", 0},  {"V", "/tex/a.png", 0},
                        {"T5", "/tex/a.png", 0},  {"T6", "/tex/a.png", 0.5}, {"T7", "/tex/a.png", 0},
                        {"T8", "/tex/a.png", 0.5}, {"T9", "/tex/a.png", -0.0}};
    // Use i reads back as the texture of use kept[i]; the survivors in scene order.
    const int kept[] = {0, 0, 2, 3, 2, 5, 0, 7, 0, 7, 0};
    const std::vector<std::string> survivors = {"T1", "T3", "U1", "V", "T6"};

    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        TempFolder folder;
        Fbx5WriterEnv writer;
        for (size_t i = 0; i < std::size(uses); ++i) {
            FbxFileTexture* texture = Texture(writer.scene, uses[i].name, uses[i].file);
            texture->SetTranslation(uses[i].u, 0.0);
            AddMeshNode(writer.scene, ("N" + std::to_string(i)).c_str(), {texture});
        }
        const std::string path = (folder.path / "textures.fbx").string();
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, type));

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        std::vector<std::string> read;
        for (int32_t i = 0; i < env.scene->TextureCount(); ++i)
            if (env.scene->TextureAt(i)->Is<FbxFileTexture>())
                read.push_back(env.scene->TextureAt(i)->Name());
        EXPECT_EQ(read, survivors);
        for (size_t i = 0; i < std::size(uses); ++i) {
            SCOPED_TRACE(i);
            const std::vector<FbxObject*> own = DiffuseTexturesOf(env.Node(("N" + std::to_string(i)).c_str()));
            ASSERT_EQ(own.size(), 1u);
            EXPECT_EQ(own, DiffuseTexturesOf(env.Node(("N" + std::to_string(kept[i])).c_str())));
            EXPECT_STREQ(static_cast<FbxFileTexture*>(own[0])->GetFileName(), uses[i].file);
            EXPECT_EQ(static_cast<FbxFileTexture*>(own[0])->GetTranslationU(), uses[i].u);
        }
    }
}

// Media names: one per file, the base name made unique with 1, 2, ... for other files of the
// same base name; camera backgrounds keep the extension; textures without a file add nothing.
// Without embedding the records carry "Type", "Filename" and "RelativeFilename"; the reader
// hands the files back to the textures and the camera.
TEST(Fbx5MaterialsMedia, MediaNamingAndFilesBack)
{
    TempFolder folder;
    const std::string oak = (folder.path / "a" / "wood.png").string();
    const std::string pine = (folder.path / "b" / "wood.png").string();
    const std::string birch = (folder.path / "a" / "wood.jpg").string();
    const std::string plate = (folder.path / "c" / "wood.png").string();
    for (const std::string& p : {oak, pine, birch, plate})
        WriteBytes(p, "img");

    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        FbxFileTexture* t1 = Texture(writer.scene, "T1", oak.c_str());
        FbxFileTexture* t2 = Texture(writer.scene, "T2", oak.c_str());
        FbxFileTexture* t3 = Texture(writer.scene, "T3", pine.c_str());
        FbxFileTexture* t4 = Texture(writer.scene, "T4", birch.c_str());
        FbxFileTexture* bare = Texture(writer.scene, "Bare", nullptr);
        AddMeshNode(writer.scene, "Quad", {t1, t2, t3, t4, bare});
        FbxNode* eye = FbxNode::Create(static_cast<FbxObject*>(writer.scene), "Eye");
        writer.scene->RootNode()->AddChild(eye);
        FbxCamera* camera = FbxCamera::Create(static_cast<FbxObject*>(writer.scene), "Lens");
        camera->SetBackgroundFileName(plate.c_str());
        eye->SetNodeAttribute(camera);

        const std::string path = (folder.path / ("named" + std::to_string(type) + ".fbx")).string();
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, type));
        EXPECT_STREQ(t1->GetMediaName(), "wood");
        EXPECT_STREQ(t2->GetMediaName(), "wood");
        EXPECT_STREQ(t3->GetMediaName(), "wood1");
        EXPECT_STREQ(t4->GetMediaName(), "wood2");
        EXPECT_STREQ(bare->GetMediaName(), "");
        EXPECT_STREQ(camera->GetBackgroundMediaName(), "wood.png");

        const Dump dump = ReadFbx5(Slurp(path)).records;
        EXPECT_EQ(ValuesAt(dump, "Media/Video/Video"),
                  (std::vector<std::string>{"wood", "wood1", "wood2", "wood.png"}));
        const std::vector<std::string> fields = ChildrenOf(dump, "Media/Video/Video", 1);
        const std::vector<std::string> expected = {"Type=Clip", "Filename=" + pine, "RelativeFilename=b/wood.png"};
        EXPECT_EQ(fields, expected);

        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(path)) << env.status.Message();
        const struct {
            const char* texture;
            const std::string& file;
        } rows[] = {{"T1", oak}, {"T3", pine}, {"T4", birch}};
        for (const auto& row : rows) {
            SCOPED_TRACE(row.texture);
            FbxFileTexture* read = TextureNamed(env.scene, row.texture);
            ASSERT_NE(read, nullptr);
            EXPECT_STREQ(read->GetFileName(), row.file.c_str());
        }
        ASSERT_NE(TextureNamed(env.scene, "Bare"), nullptr);
        EXPECT_STREQ(TextureNamed(env.scene, "Bare")->GetFileName(), "");
        FbxCamera* readCamera = env.Node("Eye")->GetCamera();
        ASSERT_NE(readCamera, nullptr);
        ASSERT_NE(readCamera->GetBackgroundFileName(), nullptr);
        EXPECT_STREQ(readCamera->GetBackgroundFileName(), plate.c_str());
    }
}

// Embedding: a binary file carries the image's bytes; read back after the image is gone, the
// texture names the copy extracted into the media folder, byte for byte. An ASCII file takes
// no content even when embedding is asked for.
TEST(Fbx5MaterialsMedia, EmbeddedMediaRoundTrip)
{
    TempFolder folder;
    const fs::path image = folder.path / "maps" / "stone.png";
    const std::string bytes("\x89PNG\r\n\x1a\n\0\x01\x02 stone", 17);
    WriteBytes(image, bytes);

    for (int32_t type : {Fbx5FileWriter::kBinary, Fbx5FileWriter::kAscii}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        writer.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        FbxFileTexture* texture = Texture(writer.scene, "Stone", image.string().c_str());
        AddMeshNode(writer.scene, "Quad", {texture});
        const fs::path path = folder.path / (type == Fbx5FileWriter::kBinary ? "packed.fbx" : "packed_text.fbx");
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path.string(), type));
        const Dump dump = ReadFbx5(Slurp(path)).records;
        std::vector<std::string> names;
        for (const std::string& field : ChildrenOf(dump, "Media/Video/Video"))
            names.push_back(field.substr(0, field.find('=')));
        if (type == Fbx5FileWriter::kAscii) {
            EXPECT_EQ(names, (std::vector<std::string>{"Type", "Filename", "RelativeFilename"}));
            continue;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Type", "Version", "OriginalFormat", "OriginalFilename", "Filename",
                                                   "RelativeFilename", "Content"}));
        EXPECT_EQ(FirstAt(dump, "Media/Video/Video/Version"), "101");
        EXPECT_EQ(FirstAt(dump, "Media/Video/Video/Content"), "<17 bytes>");

        // Moved elsewhere without its image: the content is the only copy.
        const fs::path moved = folder.path / "elsewhere" / "packed.fbx";
        fs::create_directories(moved.parent_path());
        fs::copy_file(path, moved);
        fs::rename(image, folder.path / "gone.png");
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(moved.string())) << env.status.Message();
        FbxFileTexture* read = TextureNamed(env.scene, "Stone");
        ASSERT_NE(read, nullptr);
        const fs::path extracted(read->GetFileName());
        EXPECT_EQ(extracted.filename(), "stone.png");
        EXPECT_EQ(extracted.parent_path().parent_path(), moved.parent_path());
        EXPECT_EQ(Slurp(extracted), bytes);
        fs::rename(folder.path / "gone.png", image);
    }
}

// A texture read from a file without bytes of its own only names its file: a binary file
// written with embedding keeps the name and carries no content for it (the file lies right
// beside the written one). Once a program names another file, that file is embedded.
TEST(Fbx5MaterialsMedia, FilesAReadFileOnlyNamesAreNotEmbedded)
{
    TempFolder folder;
    const fs::path image = folder.path / "maps" / "stone.png";
    WriteBytes(image, "stone image");
    const fs::path own = folder.path / "maps" / "own.png";
    WriteBytes(own, "own image");
    const fs::path input = folder.path / "named.fbx";
    {
        Fbx5WriterEnv writer;
        AddMeshNode(writer.scene, "Quad", {Texture(writer.scene, "Stone", image.string().c_str())});
        ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, input.string(), Fbx5FileWriter::kAscii));
    }
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "as read");
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.Import(input.string())) << env.status.Message();
        FbxFileTexture* texture = TextureNamed(env.scene, "Stone");
        ASSERT_NE(texture, nullptr);
        if (renamed) {
            ASSERT_TRUE(texture->SetFileName(own.string().c_str()));
        }
        env.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
        const fs::path output = folder.path / "packed.fbx";
        ASSERT_TRUE(WriteFile(env.manager, env.settings, env.scene, output.string(), Fbx5FileWriter::kBinary));
        const Dump dump = ReadFbx5(Slurp(output)).records;
        std::vector<std::string> names;
        for (const std::string& field : ChildrenOf(dump, "Media/Video/Video"))
            names.push_back(field.substr(0, field.find('=')));
        if (!renamed) {
            EXPECT_EQ(names, (std::vector<std::string>{"Type", "Filename", "RelativeFilename"}));
            continue;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Type", "Version", "OriginalFormat", "OriginalFilename", "Filename",
                                                   "RelativeFilename", "Content"}));
        EXPECT_EQ(FirstAt(dump, "Media/Video/Video/Content"), "<9 bytes>");
    }
}

// A program that reads a file and writes it back over itself as a binary file with embedding,
// twice, the way the tool rewrites its input. A camera background the input only names (no
// bytes of its own, through a media record or, in a camera record older than 200, a
// "BackgroundTexture"; the user's private key lies beside the input) stays a name and its file
// is never read; one the input embedded keeps its bytes round after round; one the program
// names anew is embedded from its file.
TEST(Fbx5MaterialsMedia, CameraBackgroundsAReadFileOnlyNamesAreNotEmbedded)
{
    const std::string key = "private key 0600";
    const std::string carried = std::string("carried\0background", 18) + std::string(30, 'c');
    const std::string own = "own background";
    struct Case {
        const char* what;
        const char* background; // relative to the folder; empty: the carried file
        bool olderRecord;
        bool renamed;
        const std::string* expected; // bytes embedded after each round, null: none
    };
    const Case cases[] = {
        {"named only", ".ssh/id_rsa", false, false, nullptr},
        {"named only, older camera record", ".ssh/id_rsa", true, false, nullptr},
        {"carried", "", false, false, &carried},
        {"renamed by the program", ".ssh/id_rsa", false, true, &own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path input = folder.path / "in.fbx";
        const fs::path source = folder.path / "source" / "bg.png";
        WriteBytes(source, carried);
        {
            Fbx5WriterEnv writer;
            FbxNode* node = FbxNode::Create(writer.scene, "Shot");
            writer.scene->RootNode()->AddChild(node);
            FbxCamera* camera = FbxCamera::Create(writer.scene, "Lens");
            node->SetNodeAttribute(camera);
            const bool embedded = *c.background == 0;
            camera->SetBackgroundFileName(embedded ? source.string().c_str() : c.background);
            writer.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", embedded);
            ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, input.string(),
                                  embedded ? Fbx5FileWriter::kBinary : Fbx5FileWriter::kAscii));
        }
        if (c.olderRecord) {
            // The camera record of version 190 names its background without a media record.
            std::string text = Slurp(input);
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"\tMedia: \"id_rsa\"\n", ""},
                                           {"TypeFlags: \"Camera\"\n\tVersion: 220\n",
                                            "TypeFlags: \"Camera\"\n\tVersion: 190\n"
                                            "\tBackgroundTexture: \".ssh/id_rsa\"\n"}}) {
                const size_t at = text.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), to);
            }
            WriteBytes(input, text);
        }
        fs::remove_all(folder.path / "source");
        WriteBytes(folder.path / ".ssh" / "id_rsa", key);
        fs::permissions(folder.path / ".ssh" / "id_rsa", fs::perms(0600));
        WriteBytes(folder.path / "own.png", own);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Fbx5ReaderEnv env;
            ASSERT_TRUE(env.Import(input.string())) << env.status.Message();
            FbxCamera* camera = nullptr;
            for (int32_t i = 0; i < env.scene->SourceObjectCount() && !camera; ++i) {
                FbxObject* object = env.scene->SourceObjectAt(i);
                if (object && object->Is<FbxCamera>())
                    camera = static_cast<FbxCamera*>(object);
            }
            ASSERT_NE(camera, nullptr);
            ASSERT_NE(camera->GetBackgroundFileName(), nullptr);
            if (c.renamed)
                camera->SetBackgroundFileName((folder.path / "own.png").string().c_str());
            env.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
            ASSERT_TRUE(WriteFile(env.manager, env.settings, env.scene, input.string(), Fbx5FileWriter::kBinary));
            const std::string written = Slurp(input);
            EXPECT_EQ(written.find(key), std::string::npos) << "the private key is embedded";
            const Dump dump = ReadFbx5(written).records;
            EXPECT_EQ(ChildrenOf(dump, "Media/Video").size(), 1u);
            if (!c.expected) {
                EXPECT_EQ(FirstAt(dump, "Media/Video/Video/Content"), "<absent>");
                EXPECT_NE(FirstAt(dump, "Media/Video/Video/Filename").find(".ssh/id_rsa"), std::string::npos);
            } else {
                EXPECT_EQ(FirstAt(dump, "Media/Video/Video/Content"),
                          "<" + std::to_string(c.expected->size()) + " bytes>");
                EXPECT_NE(written.find(*c.expected), std::string::npos);
            }
        }
    }
}

// Hand-made media sections: names and file names that try to leave the media folder extract
// under their last part inside it (or not at all); a name read twice keeps the first record;
// with extraction off the "Filename" is taken as read.
TEST(Fbx5MaterialsMedia, HandMadeMediaSections)
{
    const std::string body =
        "Media:  {\n\tVideo:  {\n"
        "\t\tVideo: \"../../up\" {\n\t\tType: \"Clip\"\n\t\tVersion: 101\n"
        "\t\tFilename: \"../../../escape.png\"\n\t\tRelativeFilename: \"../../escape.png\"\n"
        "\t\tContent: \"QUJD\"\n\t\t}\n"
        "\t\tVideo: \"dots\" {\n\t\tType: \"Clip\"\n\t\tFilename: \"/x/..\"\n\t\tContent: \"QUJD\"\n\t\t}\n"
        "\t\tVideo: \"twice\" {\n\t\tType: \"Clip\"\n\t\tFilename: \"/first/one.png\"\n\t\t}\n"
        "\t\tVideo: \"twice\" {\n\t\tType: \"Clip\"\n\t\tFilename: \"/second/two.png\"\n\t\t}\n"
        "\t}\n}\n"
        "Model: \"Model::Quad\" {\n\tVersion: 194\n"
        "\tTexture: \"Texture::Up\" {\n\t\tMedia: \"../../up\"\n\t}\n"
        "\tTexture: \"Texture::Dots\" {\n\t\tMedia: \"dots\"\n\t}\n"
        "\tTexture: \"Texture::Twice\" {\n\t\tMedia: \"twice\"\n\t}\n"
        "\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 0,1,-3\n}\n";
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.ImportText("5000", body)) << env.status.Message();
    const fs::path file(env.temp);
    const fs::path fbm = fs::path(env.temp).replace_extension(".fbm");
    FbxFileTexture* up = TextureNamed(env.scene, "Up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(fs::path(up->GetFileName()), fbm / "escape.png");
    EXPECT_EQ(Slurp(fbm / "escape.png"), "ABC");
    // Nothing landed beside or above the file.
    EXPECT_FALSE(fs::exists(file.parent_path() / "escape.png"));
    EXPECT_FALSE(fs::exists(file.parent_path().parent_path() / "escape.png"));
    std::vector<std::string> extracted;
    for (const auto& entry : fs::recursive_directory_iterator(fbm))
        extracted.push_back(entry.path().lexically_relative(fbm).string());
    EXPECT_EQ(extracted, std::vector<std::string>{"escape.png"});
    ASSERT_NE(TextureNamed(env.scene, "Twice"), nullptr);
    EXPECT_STREQ(TextureNamed(env.scene, "Twice")->GetFileName(), "/first/one.png");
    std::error_code ec;
    fs::remove_all(fbm, ec);

    // Extraction off: "Filename" as read, nothing made.
    Fbx5ReaderEnv off;
    off.settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData", false);
    ASSERT_TRUE(off.ImportText("5000", body)) << off.status.Message();
    ASSERT_NE(TextureNamed(off.scene, "Twice"), nullptr);
    EXPECT_STREQ(TextureNamed(off.scene, "Twice")->GetFileName(), "/first/one.png");
    EXPECT_FALSE(fs::exists(fs::path(off.temp).replace_extension(".fbm")));
}

// A stored file name longer than a folder accepts still gets its content a file, under a name
// that fits and keeps the extension.
TEST(Fbx5MaterialsMedia, LongMediaFileNamesStillGetTheirContent)
{
    const std::string stored = "/x/" + std::string(5000, 'N') + ".png";
    const std::string body =
        "Media:  {\n\tVideo:  {\n"
        "\t\tVideo: \"long\" {\n\t\tType: \"Clip\"\n\t\tVersion: 101\n"
        "\t\tFilename: \"" + stored + "\"\n\t\tContent: \"QUJD\"\n\t\t}\n"
        "\t}\n}\n"
        "Model: \"Model::Quad\" {\n\tVersion: 194\n"
        "\tTexture: \"Texture::Long\" {\n\t\tMedia: \"long\"\n\t}\n"
        "\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 0,1,-3\n}\n";
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.ImportText("5000", body)) << env.status.Message();
    const fs::path fbm = fs::path(env.temp).replace_extension(".fbm");
    FbxFileTexture* texture = TextureNamed(env.scene, "Long");
    ASSERT_NE(texture, nullptr);
    const fs::path extracted(texture->GetFileName());
    EXPECT_EQ(extracted.parent_path(), fbm);
    const std::string leaf = extracted.filename().string();
    EXPECT_LE(leaf.size(), 255u);
    EXPECT_EQ(leaf.rfind(std::string(200, 'N'), 0), 0u);
    EXPECT_EQ(extracted.extension(), ".png");
    EXPECT_EQ(Slurp(extracted), "ABC");
    std::error_code ec;
    fs::remove_all(fbm, ec);
}

// Values only hand-made records hold: the shininess of old sections is scaled by 1.28, the
// texture alpha is clamped, unknown names read as code 0, a missing mapping type reads 0.
TEST(Fbx5MaterialsMedia, HandMadeRecordValues)
{
    const struct {
        const char* version;
        double shininess;
    } versions[] = {{"2000", 10.0}, {"5000", 12.8}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.version);
        const std::string body =
            "Model: \"Model::Quad\" {\n\tVersion: 194\n"
            "\tMaterial: \"Material::M\" {\n\t\tShadingModel: \"PHONG\"\n\t\tShininess: 12.8\n\t\tAlpha: 0.75\n\t}\n"
            "\tTexture: \"Texture::High\" {\n\t\tTextureAlpha: 1.5\n\t\tTextureUse: \"Bogus\"\n"
            "\t\tTexture_Alpha_Source: \"RGB_Intensity\"\n\t}\n"
            "\tTexture: \"Texture::Low\" {\n\t\tTextureAlpha: -0.5\n\t\tTexture_Mapping_Type: \"Box\"\n\t}\n"
            "\tVertices: 0,0,0,1,0,0,0,1,0\n\tPolygonVertexIndex: 0,1,-3\n}\n";
        Fbx5ReaderEnv env;
        ASSERT_TRUE(env.ImportText(v.version, body)) << env.status.Message();
        FbxSurfaceMaterial* material = MaterialNamed(env.Node("Quad"), "M");
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(material->Is<FbxSurfacePhong>());
        auto* phong = static_cast<FbxSurfacePhong*>(material);
        EXPECT_NEAR(phong->ShininessExponent.Get(), v.shininess, 1e-12);
        EXPECT_EQ(phong->ShadingModel.Get(), FbxText("phong"));
        EXPECT_NEAR(phong->TransparencyFactor.Get(), 0.25, 1e-15);
        FbxFileTexture* high = TextureNamed(env.scene, "High");
        FbxFileTexture* low = TextureNamed(env.scene, "Low");
        ASSERT_NE(high, nullptr);
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(high->GetDefaultAlpha(), 1.0);
        EXPECT_EQ(low->GetDefaultAlpha(), 0.0);
        EXPECT_EQ(high->GetTextureUse(), FbxTexture::eStandard);
        EXPECT_EQ(high->GetAlphaSource(), FbxTexture::eRGBIntensity);
        EXPECT_EQ(high->GetMappingType(), FbxTexture::eNull);
        EXPECT_EQ(low->GetMappingType(), FbxTexture::eBox);
    }
}

// 5.8 files keep materials, textures and videos as objects: the material's shading model and
// "MultiLayer", the texture's own name record, file names, media name, UV and cropping fields,
// and the video's fields are read.
TEST(Fbx5MaterialsMedia, DefinitionsLayoutObjects)
{
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n"
        "\tObjectType: \"Material\" {\n\t}\n\tObjectType: \"Texture\" {\n\t}\n\tObjectType: \"Video\" {\n\t}\n}\n"
        "Objects:  {\n"
        "\tMaterial: \"Material::Gloss\", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"PHONG\"\n"
        "\t\tMultiLayer: 1\n\t}\n"
        "\tTexture: \"Texture::Bark\", \"TextureVideoClip\" {\n\t\tTextureName: \"Texture::Renamed\"\n"
        "\t\tFileName: \"/tex/bark.png\"\n\t\tRelativeFilename: \"tex/bark.png\"\n\t\tMedia: \"Video::Bark\"\n"
        "\t\tModelUVTranslation: 0.5,0.25\n\t\tTexture_Alpha_Source: \"Alpha_Black\"\n\t\tCropping: 1,2,3,4\n\t}\n"
        "\tVideo: \"Video::Bark\", \"Clip\" {\n\t\tUseMipMap: 1\n\t\tVersion: 101\n\t\tOriginalFormat: 1\n"
        "\t\tOriginalFilename: \"/orig/bark.png\"\n\t\tRelativeFilename: \"bark.png\"\n\t}\n"
        "}\n";
    Fbx5ReaderEnv env;
    ASSERT_TRUE(env.ImportText("5800", body)) << env.status.Message();
    ASSERT_EQ(env.scene->MaterialCount(), 1);
    FbxSurfaceMaterial* material = env.scene->MaterialAt(0);
    EXPECT_STREQ(material->Name(), "Gloss");
    EXPECT_EQ(material->ShadingModel.Get(), FbxText("phong"));
    EXPECT_TRUE(material->MultiLayer.Get());
    FbxFileTexture* texture = TextureNamed(env.scene, "Renamed");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetFileName(), "/tex/bark.png");
    EXPECT_STREQ(texture->GetRelativeFileName(), "tex/bark.png");
    EXPECT_STREQ(texture->GetMediaName(), "Bark");
    EXPECT_EQ(texture->GetUVTranslation()[0], 0.5);
    EXPECT_EQ(texture->GetUVTranslation()[1], 0.25);
    EXPECT_EQ(texture->GetAlphaSource(), FbxTexture::eBlack);
    EXPECT_EQ(texture->GetCropping1(), 1);
    EXPECT_EQ(texture->GetCropping3(), 2);
    EXPECT_EQ(texture->GetCropping2(), 3);
    EXPECT_EQ(texture->GetCropping4(), 4);
    FbxVideo* video = nullptr;
    for (int32_t i = 0, n = env.scene->SourceObjectCount(); i < n && !video; ++i)
        if (FbxObject* object = env.scene->SourceObjectAt(i); object && object->Is<FbxVideo>())
            video = static_cast<FbxVideo*>(object);
    ASSERT_NE(video, nullptr);
    EXPECT_STREQ(video->Name(), "Bark");
    EXPECT_TRUE(video->GetUseMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    EXPECT_STREQ(video->GetOriginalFileName(), "/orig/bark.png");
    EXPECT_EQ(video->GetRelativeFileName(), FbxText("bark.png"));
}

// A scene whose textures are connected to material channels (as every scene built with the API
// or read from FBX 7 holds them): the diffuse texture is written, with or without a material
// element on the mesh, and comes back on the "DiffuseColor" of its material. A texture on
// "SpecularColor" has no record in this layout and is not written. The written scene keeps its
// textures on their channels and gains no layer element.
TEST(Fbx5MaterialsMedia, TexturesOnMaterialChannelsAreWritten)
{
    TempFolder folder;
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        for (const bool withElement : {false, true}) {
            SCOPED_TRACE(std::to_string(type) + (withElement ? " with a material element" : " without"));
            Fbx5WriterEnv writer;
            auto* in = static_cast<FbxObject*>(writer.scene);
            FbxNode* board = AddMeshNode(writer.scene, "Board", {});
            FbxMesh* mesh = board->GetMesh();
            if (withElement) {
                mesh->CreateLayer();
                auto* element = static_cast<LayerElementMaterial*>(
                    mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
                element->SetMappingMode(LayerElement::AllSame);
                element->SetReferenceMode(LayerElement::IndexToDirect);
                const int32_t first = 0;
                element->GetIndexArray()->Add(&first, FbxValueType::Integer);
            }
            FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
            board->AddMaterial(paint);
            FbxFileTexture* wood = Texture(writer.scene, "Wood", "/tex/wood.png");
            FbxFileTexture* sheen = Texture(writer.scene, "Sheen", "/tex/sheen.png");
            ASSERT_TRUE(paint->FindProperty("DiffuseColor").LinkSource(wood));
            ASSERT_TRUE(paint->FindProperty("SpecularColor").LinkSource(sheen));
            const int32_t layers = mesh->GetLayerCount();

            const std::string path = (folder.path / ("channels" + std::to_string(type) + ".fbx")).string();
            ASSERT_TRUE(WriteFile(writer.manager, writer.settings, writer.scene, path, type));
            const Dump dump = ReadFbx5(Slurp(path)).records;
            EXPECT_EQ(ValuesAt(dump, "Model/Texture"), std::vector<std::string>{"Texture::Wood"});

            // The written scene as it was.
            EXPECT_EQ(mesh->GetLayerCount(), layers);
            EXPECT_EQ(mesh->GetLayerCountByType(LayerKind::Diffuse, false), 0);
            EXPECT_EQ(mesh->GetLayerCountByType(LayerKind::Specular, false), 0);
            EXPECT_EQ(mesh->GetLayerCountByType(LayerKind::Material, false), withElement ? 1 : 0);
            EXPECT_EQ(paint->FindProperty("DiffuseColor").SourceObjectCountUnfiltered(), 1);
            EXPECT_EQ(paint->FindProperty("DiffuseColor").SourceObjectAtUnfiltered(0), wood);
            EXPECT_EQ(paint->FindProperty("SpecularColor").SourceObjectAtUnfiltered(0), sheen);

            Fbx5ReaderEnv env;
            ASSERT_TRUE(env.Import(path)) << env.status.Message();
            FbxFileTexture* read = TextureNamed(env.scene, "Wood");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->GetFileName(), std::string("/tex/wood.png"));
            EXPECT_EQ(DiffuseTexturesOf(env.Node("Board")), std::vector<FbxObject*>{read});
            EXPECT_EQ(TextureNamed(env.scene, "Sheen"), nullptr);
        }
    }
}

// What the layout cannot carry is named in the write's status, which stays a success: the
// textures of channels other than diffuse and those of a material no polygon uses. Diffuse
// textures of used materials are written and not named.
TEST(Fbx5MaterialsMedia, TexturesLeftOutAreNamedInTheStatus)
{
    for (int32_t type : {Fbx5FileWriter::kAscii, Fbx5FileWriter::kBinary}) {
        SCOPED_TRACE(type);
        Fbx5WriterEnv writer;
        auto* in = static_cast<FbxObject*>(writer.scene);
        FbxNode* board = AddMeshNode(writer.scene, "Board", {});
        FbxMesh* mesh = board->GetMesh();
        mesh->CreateLayer();
        auto* element =
            static_cast<LayerElementMaterial*>(mesh->GetLayer(0)->CreateLayerElementOfType(LayerKind::Material));
        element->SetMappingMode(LayerElement::AllSame);
        element->SetReferenceMode(LayerElement::IndexToDirect);
        const int32_t first = 0;
        element->GetIndexArray()->Add(&first, FbxValueType::Integer);
        FbxSurfacePhong* paint = FbxSurfacePhong::Create(in, "Paint");
        FbxSurfaceLambert* spare = FbxSurfaceLambert::Create(in, "Spare");
        board->AddMaterial(paint);
        board->AddMaterial(spare);
        ASSERT_TRUE(paint->FindProperty("DiffuseColor").LinkSource(Texture(writer.scene, "Wood", "/tex/wood.png")));
        ASSERT_TRUE(paint->FindProperty("SpecularColor").LinkSource(Texture(writer.scene, "Sheen", "/tex/sheen.png")));
        ASSERT_TRUE(paint->FindProperty("Bump").LinkSource(Texture(writer.scene, "Bumps", "/tex/bumps.png")));
        ASSERT_TRUE(spare->FindProperty("DiffuseColor").LinkSource(Texture(writer.scene, "SpareMap", "/tex/spare.png")));

        MemoryByteStream out;
        FbxReturnStatus status;
        Fbx5FileWriter fbx5(*writer.manager, nullptr, 0, status);
        fbx5.SetIOSettings(writer.settings);
        fbx5.SetFileType(type);
        ASSERT_TRUE(fbx5.FileCreateOnStream(&out, nullptr)) << status.Message();
        EXPECT_TRUE(fbx5.Write(writer.scene)) << status.Message();
        EXPECT_TRUE(fbx5.FileClose()) << status.Message();
        EXPECT_EQ(status.Code(), FbxReturnStatus::Success);
        const std::string message = status.Message();
        const std::string lead = "Textures not written (FBX 5 keeps only the diffuse textures of the materials polygons use): ";
        ASSERT_EQ(message.rfind(lead, 0), 0u) << message;
        std::vector<std::string> named;
        std::istringstream list(message.substr(lead.size()));
        for (std::string name; std::getline(list, name, ',');)
            named.push_back(name.substr(name.find_first_not_of(' ')));
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, (std::vector<std::string>{"Bumps", "Sheen", "SpareMap"}));
        EXPECT_EQ(ValuesAt(ReadFbx5(out.data).records, "Model/Texture"), std::vector<std::string>{"Texture::Wood"});
    }
}
