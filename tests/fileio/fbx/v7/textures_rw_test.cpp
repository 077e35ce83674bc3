// Textures, layered textures, materials and binding tables of FBX 7 files, both ways: scenes
// written and read back value by value in ASCII and binary, the records the writer makes, and
// hand-made records (older versions, hostile counts) on reading.
#include "fileio/fbx/v7/reader_test_util.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "object/object_filter.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/shading/binding_operator.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/implementation.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/procedural_texture.h"
#include "scene/shading/surface_lambert.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/surface_phong.h"
#include "scene/shading/video.h"
#include "scene/node/generic_node.h"
#include "scene/thumbnail.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace fbx7test;

namespace {

// Reads the whole file without changing line ends. A file that cannot be opened gives an empty
// string, so two missing files would compare equal; the callers first assert that the export gave
// a path.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of an ASCII file in sorted order, without those naming the file itself.
std::vector<std::string> SortedLines(const std::string& text)
{
    // Sorting makes the comparison independent of the order in which records are written, while
    // the number of equal lines still counts.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack a line end. It then runs to the end of the text, and the step to
        // end + 1 goes past the size and stops the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find("DocumentUrl") == std::string::npos)
            lines.push_back(std::move(line));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Gives the scene's first source object that is a T, or of a class derived from it, and has
// exactly this name; null when there is none. The type test comes before the cast, which is
// unchecked.
template <class T>
T* FindIn(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (o && o->Is<T>() && std::string(o->Name()) == name)
            return static_cast<T*>(o);
    }
    return nullptr;
}

// Name, type and value text of every property, to see that a write leaves an object as it was.
std::string PropertySnapshot(const FbxObject* object)
{
    // Only vector and number types add their values; a text property shows just its name and type,
    // so tests that care about a text compare it separately. Numbers go through std::to_string
    // with six decimals, so smaller changes do not show.
    std::string out;
    for (FbxPropertyRef p = object->FirstProperty(); p.IsValid(); p = object->NextProperty(p)) {
        out += p.GetHierarchicalName().CStr();
        out += ":";
        out += p.GetDataType().GetName();
        if (p.GetDataType().GetTypeCode() == FbxValueType::Vector) {
            for (double v : p.GetVector3().data)
                out += " " + std::to_string(v);
        } else if (p.GetDataType().GetTypeCode() == FbxValueType::Number) {
            out += " " + std::to_string(p.GetDouble());
        }
        out += ";";
    }
    return out;
}

// Puts a table's entries into one string, so a single comparison covers count, order and all four
// parts. One entry looks like "a|FbxPropertyEntry|b|FbxSemanticEntry;". The flag of GetEntryType
// picks the side: true is the source, false the destination.
std::string EntriesOf(const FbxBindingTableBase* table)
{
    std::string out;
    for (uint64_t i = 0; i < table->GetEntryCount(); ++i) {
        const BindingEntry* e = table->GetEntry(i);
        out += std::string(e->GetSourceName()) + "|" + e->GetEntryType(true) + "|" + e->GetDestinationName() + "|" +
               e->GetEntryType(false) + ";";
    }
    return out;
}

// Appends one entry and fills both of its sides. The function returns void because ASSERT_NE needs
// that; a failure leaves this helper but not the caller.
void AddEntry(FbxBindingTableBase* table, const char* source, const char* sourceType, const char* destination,
              const char* destinationType)
{
    BindingEntry* e = table->AddNewEntry();
    ASSERT_NE(e, nullptr);
    e->SetSourceName(source);
    e->SetEntryType(sourceType, true);
    e->SetDestinationName(destination);
    e->SetEntryType(destinationType, false);
}

// The records of one object type in a dump: each starts at the record line and holds the lines
// below it, their paths relative to the record.
std::vector<Dump> RecordsOf(const Dump& dump, const std::string& type)
{
    const std::string path = "Objects/" + type;
    std::vector<Dump> out;
    for (const DumpLine& line : dump) {
        // The record's own line is stored with an empty path as element 0, so m[0].values holds
        // its id, name and sub-type. The lines after it go to the record started last:
        // "Objects/Texture/Cropping" is kept as "Cropping".
        if (line.path == path)
            out.push_back(Dump{DumpLine{"", line.values}});
        else if (!out.empty() && line.path.compare(0, path.size() + 1, path + "/") == 0)
            out.back().push_back(DumpLine{line.path.substr(path.size() + 1), line.values});
    }
    return out;
}

// The "P" records of a record's "Properties70" whose name is the given one.
std::vector<std::string> PropertyRecords(const Dump& record, const std::string& name)
{
    std::vector<std::string> out;
    // The space after the name is part of the comparison. Without it, asking for "Diffuse" would
    // also give the records of "DiffuseColor" and "DiffuseFactor".
    for (const std::string& values : ValuesAt(record, "Properties70/P")) {
        if (values.compare(0, name.size() + 1, name + " ") == 0)
            out.push_back(values);
    }
    return out;
}

// Fixture for tests that both write and read. Export makes a numbered file from a scene, LoadCopy
// reads such a file into a second scene, and the built one stays at hand for comparing.
class TexturesRwTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        // With a fixed clock, two saves of equal scenes carry equal time stamps. The line-by-line
        // comparison of two exported files depends on that.
        FbxSetLocalClock(FixedWriterClock);
    }
    void TearDown() override
    {
        // The clock is a global setting, so it is taken back before the next test runs.
        FbxSetLocalClock(nullptr);
        ReaderTest::TearDown();
    }
    // Writes the scene to a new file and gives its path ("" on failure).
    std::string Export(FbxScene* scene, const char* description, const char* version = "FBX201900")
    {
        // The counter goes up with each call, so a second export leaves the first file in place to
        // be compared with.
        const std::string path = Path(std::string("w") + std::to_string(++files_) + ".fbx");
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription(description);
        bool ok = exporter->Initialize(path.c_str(), id, settings_);
        if (ok) {
            // The version is set on an exporter that is already initialized, and only then is the
            // scene written.
            exporter->SetExportVersion(version, 0);
            ok = exporter->Export(scene);
        }
        // The message has to be read before Dispose, as the status belongs to the exporter.
        EXPECT_TRUE(ok) << exporter->GetStatus().Message();
        exporter->Dispose();
        return ok ? path : std::string();
    }
    // Loads the file into a new scene (the current one stays alive and is given back).
    FbxScene* LoadCopy(const std::string& path)
    {
        // Load works on scene_, so the member is exchanged for the time of the read and put back
        // before the result is checked. The copy is returned even after a failed load, and the
        // caller disposes of it.
        FbxScene* original = scene_;
        scene_ = FbxScene::Create(manager_, "copy");
        const bool ok = Load(path);
        FbxScene* copy = scene_;
        scene_ = original;
        EXPECT_TRUE(ok) << status_.Message();
        return copy;
    }
};

// ---- Round trips ----------------------------------------------------------------------------

struct ShadedScene {
    FbxNode* node;
    FbxMesh* mesh;
    FbxSurfacePhong* paint;
    FbxFileTexture* wood;
    FbxLayeredTexture* stack;
    FbxFileTexture* base;
    FbxFileTexture* top;
    FbxBindingTable* table;
    FbxBindingOperator* op;
    FbxImplementation* implementation;
    FbxProceduralTexture* noise;
};

// Builds one scene that touches the whole shading network: a triangle with a Phong material, a
// file texture on diffuse, a layered texture of two inputs on emissive, a procedural texture on
// bump, and a binding table with its operator. The returned pointers are only handles to objects
// created in the scene.
ShadedScene BuildShadedScene(FbxScene* scene)
{
    ShadedScene s{};
    s.mesh = FbxMesh::Create(scene, "bodyMesh");
    // The control points must be allotted before they are set by index. Three points and one
    // polygon are enough to recognise the mesh after the read.
    s.mesh->InitControlPoints(3);
    s.mesh->SetControlPointAt(FbxVec4(0, 0, 0, 1), 0);
    s.mesh->SetControlPointAt(FbxVec4(1, 0, 0, 1), 1);
    s.mesh->SetControlPointAt(FbxVec4(0, 1, 0, 1), 2);
    s.mesh->BeginPolygon();
    for (int32_t i = 0; i < 3; ++i)
        s.mesh->AddPolygon(i);
    s.mesh->EndPolygon();
    s.node = FbxNode::Create(scene, "body");
    s.node->SetNodeAttribute(s.mesh);
    scene->RootNode()->AddChild(s.node);

    s.paint = FbxSurfacePhong::Create(scene, "paint");
    s.paint->DiffuseColor.Set(FbxDouble3{0.2, 0.4, 0.6});
    s.paint->DiffuseFactor.Set(0.5);
    s.paint->SpecularColor.Set(FbxDouble3{0.9, 0.8, 0.7});
    s.paint->ShininessExponent.Set(12.5);
    s.paint->TransparentColor.Set(FbxDouble3{0.5, 0.25, 0.75});
    s.paint->TransparencyFactor.Set(0.5);
    s.paint->ReflectionColor.Set(FbxDouble3{0.3, 0.3, 0.3});
    s.paint->ReflectionFactor.Set(0.25);
    s.node->AddMaterial(s.paint);

    s.wood = FbxFileTexture::Create(scene, "wood");
    s.wood->SetFileName("/nowhere/img/wood.png");
    // This relative name is not the one read back: the export measures the name anew from the
    // folder of the file it writes.
    s.wood->SetRelativeFileName("img/wood.png");
    s.wood->SetUVTranslation(FbxVec2(0.25, 0.5));
    s.wood->SetUVScaling(FbxVec2(2.0, 3.0));
    s.wood->SetAlphaSource(FbxTexture::eBlack);
    s.wood->SetCropping(1, 2, 3, 4);
    // The texture is linked to the material's property, not to the material, so the connection has
    // to name the channel to come back in the right place.
    s.paint->FindProperty(FbxSurfaceMaterial::kDiffuse).LinkSource(s.wood);

    s.stack = FbxLayeredTexture::Create(scene, "stack");
    s.base = FbxFileTexture::Create(scene, "base");
    s.base->SetFileName("/nowhere/img/base.png");
    s.top = FbxFileTexture::Create(scene, "top");
    s.top->SetFileName("/nowhere/img/top.png");
    // The order of linking gives the layer numbers: base becomes layer 0 and top layer 1. The
    // modes and alphas below are set by these numbers.
    s.stack->RootProperty().LinkSource(s.base);
    s.stack->RootProperty().LinkSource(s.top);
    s.stack->SetTextureBlendMode(0, 3);
    s.stack->SetTextureBlendMode(1, 12);
    s.stack->SetTextureAlpha(0, 0.75);
    s.stack->SetTextureAlpha(1, 0.5);
    s.paint->FindProperty(FbxSurfaceMaterial::kEmissive).LinkSource(s.stack);

    s.implementation = FbxImplementation::Create(scene, "impl");
    s.implementation->ShaderLanguage.Set(FbxText("GLSL"));
    s.table = FbxBindingTable::Create(scene, "table");
    s.table->TargetName.Set(FbxText("root"));
    AddEntry(s.table, "DiffuseColor", kFbxPropertyEntry, "diffuse", kFbxSemanticEntry);
    AddEntry(s.table, "scale", kFbxOperatorEntry, "uvScale", kFbxSemanticEntry);
    // An entry with no source name and no source type is legal too, and must keep its place
    // between write and read.
    AddEntry(s.table, "", "", "empty", kFbxUnknownEntry);
    // The operator carries the name that the table's second entry gives as its source, so the two
    // can be matched by name.
    s.op = FbxBindingOperator::Create(scene, "scale");
    AddEntry(s.op, "X", kFbxConstantEntry, "x", kFbxUnknownEntry);
    s.noise = FbxProceduralTexture::Create(scene, "noise");
    s.noise->Alpha.Set(0.25);
    s.paint->FindProperty(FbxSurfaceMaterial::kBump).LinkSource(s.noise);
    return s;
}

// Gives the first object linked to the named property, of whatever class, or null when the
// property is missing or nothing is linked. Callers therefore check both the pointer and the class
// before they cast.
FbxObject* SourceOf(FbxObject* object, const char* property)
{
    const FbxPropertyRef p = object->FindProperty(property);
    return p.IsValid() && p.SourceObjectCountUnfiltered() > 0 ? p.SourceObjectAtUnfiltered(0) : nullptr;
}

// Each format is exported from the same built scene and read into a copy, and the copy is compared
// with what was built. For ASCII the copy is exported again and the two files are compared as
// well.
TEST_F(TexturesRwTest, ShadedSceneReadsBackValueByValueAndWritesAgainUnchanged)
{
    const ShadedScene built = BuildShadedScene(scene_);
    // Taken before the first export and compared after each one, so a channel property that the
    // writer added for its own use and left behind would show.
    const std::string paintBefore = PropertySnapshot(built.paint);
    static const char* const kChannels[] = {
        FbxSurfaceMaterial::kEmissive, FbxSurfaceMaterial::kEmissiveFactor, FbxSurfaceMaterial::kAmbient,
        FbxSurfaceMaterial::kAmbientFactor, FbxSurfaceMaterial::kDiffuse, FbxSurfaceMaterial::kDiffuseFactor,
        FbxSurfaceMaterial::kSpecular, FbxSurfaceMaterial::kSpecularFactor, FbxSurfaceMaterial::kShininess,
        FbxSurfaceMaterial::kTransparentColor, FbxSurfaceMaterial::kTransparencyFactor,
        FbxSurfaceMaterial::kReflection, FbxSurfaceMaterial::kReflectionFactor,
    };

    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::string path = Export(scene_, description);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(PropertySnapshot(built.paint), paintBefore);
        FbxScene* copy = LoadCopy(path);

        auto* node = FindIn<FbxNode>(copy, "body");
        // The pointer checks use ASSERT, since the lines after them go through the pointer.
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->GetMaterialCount(), 1);
        FbxSurfaceMaterial* material = node->GetMaterial(0);
        ASSERT_TRUE(material && material->Is<FbxSurfacePhong>());
        EXPECT_STREQ(material->Name(), "paint");
        ASSERT_TRUE(node->GetNodeAttribute() && node->GetNodeAttribute()->Is<FbxMesh>());
        EXPECT_EQ(static_cast<FbxMesh*>(node->GetNodeAttribute())->GetControlPointsCount(), 3);
        // The values are compared with those of the built material, not with literals, so channels
        // that were left at their defaults are covered too.
        for (const char* channel : kChannels) {
            SCOPED_TRACE(channel);
            EXPECT_TRUE(material->FindProperty(channel).IsValueEqual(built.paint->FindProperty(channel)));
        }

        FbxObject* diffuse = SourceOf(material, FbxSurfaceMaterial::kDiffuse);
        ASSERT_TRUE(diffuse && diffuse->Is<FbxFileTexture>());
        auto* wood = static_cast<FbxFileTexture*>(diffuse);
        EXPECT_STREQ(wood->Name(), "wood");
        EXPECT_STREQ(wood->GetFileName(), "/nowhere/img/wood.png");
        // The relative name is measured again from the folder written into.
        std::string up;
        // Counts the folders between the file and the root. For a file in /tmp/t this gives
        // "../../", and the expected name is "../../nowhere/img/wood.png".
        for (const auto& part : std::filesystem::path(path).parent_path().relative_path()) {
            (void)part;
            up += "../";
        }
        EXPECT_EQ(std::string(wood->GetRelativeFileName()), up + "nowhere/img/wood.png");
        EXPECT_EQ(wood->GetUVTranslation()[0], 0.25);
        EXPECT_EQ(wood->GetUVTranslation()[1], 0.5);
        EXPECT_EQ(wood->GetUVScaling()[0], 2.0);
        EXPECT_EQ(wood->GetUVScaling()[1], 3.0);
        EXPECT_EQ(wood->GetAlphaSource(), FbxTexture::eBlack);
        // In the file the second and third value change places, as the writer tests show. Four
        // different numbers make sure that the reader puts them back.
        EXPECT_EQ(wood->GetCropping1(), 1);
        EXPECT_EQ(wood->GetCropping2(), 2);
        EXPECT_EQ(wood->GetCropping3(), 3);
        EXPECT_EQ(wood->GetCropping4(), 4);
        // No media name was set by hand, so the one the built texture has after the export is the
        // measure.
        EXPECT_STREQ(wood->GetMediaName(), built.wood->GetMediaName());

        FbxObject* emissive = SourceOf(material, FbxSurfaceMaterial::kEmissive);
        ASSERT_TRUE(emissive && emissive->Is<FbxLayeredTexture>());
        auto* stack = static_cast<FbxLayeredTexture*>(emissive);
        ASSERT_EQ(stack->GetLayerCount(), 2);
        // Layer data and linked inputs are kept apart, so both counts are checked: the read must
        // not leave a layer without its texture or add a second set.
        ASSERT_EQ(stack->GetSourceTextureCount(), 2);
        const struct {
            const char* texture;
            int32_t mode;
            double alpha;
        } layers[] = {{"base", 3, 0.75}, {"top", 12, 0.5}};
        for (int32_t i = 0; i < 2; ++i) {
            // Both start at a value that no layer uses, so a getter that returned true without
            // writing its result would be noticed.
            int32_t mode = -1;
            double alpha = -1;
            EXPECT_TRUE(stack->GetTextureBlendMode(i, mode) && stack->GetTextureAlpha(i, alpha));
            EXPECT_EQ(mode, layers[i].mode);
            EXPECT_EQ(alpha, layers[i].alpha);
            // Ties the numbers to the right texture: swapped connections would leave both counts
            // and all modes as they are.
            EXPECT_STREQ(stack->GetSourceTexture(i)->Name(), layers[i].texture);
        }

        FbxObject* bump = SourceOf(material, FbxSurfaceMaterial::kBump);
        ASSERT_TRUE(bump && bump->Is<FbxProceduralTexture>());
        EXPECT_EQ(static_cast<FbxProceduralTexture*>(bump)->Alpha.Get(), 0.25);

        auto* table = FindIn<FbxBindingTable>(copy, "table");
        auto* op = FindIn<FbxBindingOperator>(copy, "scale");
        auto* implementation = FindIn<FbxImplementation>(copy, "impl");
        ASSERT_TRUE(table && op && implementation);
        EXPECT_EQ(EntriesOf(table), EntriesOf(built.table));
        EXPECT_STREQ(table->TargetName.Get().CStr(), "root");
        EXPECT_EQ(EntriesOf(op), EntriesOf(built.op));
        EXPECT_STREQ(implementation->ShaderLanguage.Get().CStr(), "GLSL");

        // Whatever the read gave back writes the same records again; only the order of
        // object types and connections follows the scene's own order, and the document's
        // address is the file's.
        if (std::string(description) == kAscii) {
            // It is the copy that is exported, so a value lost on reading is missing from this
            // file. Only ASCII is compared in this way, as SortedLines needs text lines.
            const std::string again = Export(copy, kAscii);
            ASSERT_FALSE(again.empty());
            EXPECT_EQ(SortedLines(FileBytes(again)), SortedLines(FileBytes(path)));
        }
        // Removed before the next format is handled, so that the manager does not keep a copy for
        // each pass.
        copy->Dispose();
    }
}

// ---- Records the writer makes ---------------------------------------------------------------

class TexturesWriterTest : public ::testing::Test {
protected:
    // Exports the fixture's scene as it is at the time of the call and gives the records of one
    // object type. Each call exports anew, so a test that needs several types from the same file
    // splits one dump with RecordsOf instead.
    std::vector<Dump> Records(const char* type, const char* description = kAscii, const char* version = "FBX201900")
    {
        const std::string bytes = env.ExportText(description, version);
        return RecordsOf(DumpFile(bytes), type);
    }
    // The test framework builds a new fixture for each test, so objects created in this scene are
    // not seen by the other tests.
    WriterEnv env;
};

// Checks the single legacy channels that the writer adds beside the colour and factor pairs, and
// that a Lambert record gets none of those that only Phong has.
TEST_F(TexturesWriterTest, MaterialRecordsCarryModelAndLegacyChannelsOfTheirBranch)
{
    auto* phong = FbxSurfacePhong::Create(env.scene, "phong");
    // The expected opacity is one minus colour times factor: 1 - 0.5 * 1.0 = 0.5.
    phong->TransparentColor.Set(FbxDouble3{0.5, 0.5, 0.5});
    phong->TransparencyFactor.Set(1.0);
    // The legacy colour is the product of colour and factor: 0.5, 1.0 and 0.25 times 0.5 give
    // 0.25, 0.5 and 0.125.
    phong->DiffuseColor.Set(FbxDouble3{0.5, 1.0, 0.25});
    phong->DiffuseFactor.Set(0.5);
    FbxSurfaceLambert::Create(env.scene, "lambert");
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        const std::vector<Dump> materials = Records("Material", description);
        ASSERT_EQ(materials.size(), 2u);
        for (const Dump& m : materials) {
            // The record's own line holds the object's name, which is enough to tell the two apart
            // whatever order they are written in.
            const bool isPhong = m[0].values.find("phong") != std::string::npos;
            SCOPED_TRACE(m[0].values);
            EXPECT_EQ(FirstAt(m, "Version"), "102");
            EXPECT_EQ(FirstAt(m, "ShadingModel"), isPhong ? "phong" : "lambert");
            EXPECT_EQ(FirstAt(m, "MultiLayer"), "0");
            for (const char* phongOnly : {"Specular", "Shininess", "Reflectivity"})
                EXPECT_EQ(PropertyRecords(m, phongOnly).size(), isPhong ? 1u : 0u) << phongOnly;
            if (isPhong) {
                // The two spaces before 0.5 belong to the format: the dump joins the values with
                // single spaces, and the flags between label and number are empty.
                EXPECT_EQ(PropertyRecords(m, "Opacity"), std::vector<std::string>{"Opacity double Number  0.5"});
                EXPECT_EQ(PropertyRecords(m, "Diffuse"),
                          std::vector<std::string>{"Diffuse Vector3D Vector  0.25 0.5 0.125"});
            }
        }
    }
    // Nothing of the channels is left on the materials.
    for (const char* name : {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity", "Reflectivity"})
        EXPECT_FALSE(phong->FindProperty(name).IsValid()) << name;
}

// A property of the user's named like a channel is neither destroyed nor changed by a write;
// the file carries the channel's value under that name.
TEST_F(TexturesWriterTest, UserPropertiesNamedLikeChannelsSurviveTheWrite)
{
    auto* phong = FbxSurfacePhong::Create(env.scene, "phong");
    phong->DiffuseColor.Set(FbxDouble3{1.0, 0.5, 0.25});
    phong->DiffuseFactor.Set(0.5);
    // A text property stands where the writer needs a vector, so the writer can neither reuse it
    // nor overwrite it without losing the user's value.
    const FbxPropertyRef mine = FbxPropertyRef::CreateOnObject(phong, FbxSdkManager::FindDataType("KString"), "Diffuse");
    mine.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    mine.Set(FbxText("keep me"));
    // This one has the channel's own type and no user flag. Its 0.125 must be neither written as
    // the channel's value nor changed by the write.
    const FbxPropertyRef opacity = FbxPropertyRef::CreateOnObject(phong, FbxSdkManager::FindDataType("double"), "Opacity");
    opacity.Set(0.125);
    // A compound with a child below it: putting it aside for the write must bring the child back
    // as well.
    const FbxPropertyRef ambient = FbxPropertyRef::CreateOnObject(phong, FbxSdkManager::FindDataType("Compound"), "Ambient");
    const FbxPropertyRef note = FbxPropertyRef::Create(ambient, FbxSdkManager::FindDataType("KString"), "note");
    note.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    note.Set(FbxText("below"));
    // Names, types and numbers in their order, taken before the export. Equal text afterwards
    // means that nothing was added, dropped or moved.
    const std::string before = PropertySnapshot(phong);

    const std::vector<Dump> materials = Records("Material");
    ASSERT_EQ(materials.size(), 1u);
    // Again colour times factor: 1.0, 0.5 and 0.25 times 0.5. The user's text does not appear in
    // the record.
    EXPECT_EQ(PropertyRecords(materials[0], "Diffuse"), std::vector<std::string>{"Diffuse Vector3D Vector  0.5 0.25 0.125"});
    // No transparency was set on this material, so the opacity channel is 1 and not the 0.125 of
    // the user's property.
    EXPECT_EQ(PropertyRecords(materials[0], "Opacity"), std::vector<std::string>{"Opacity double Number  1"});
    EXPECT_EQ(PropertyRecords(materials[0], "Ambient"), std::vector<std::string>{"Ambient Vector3D Vector  0.2 0.2 0.2"});
    // While the channel holds the name "Ambient", the user's child below that name is left out of
    // the file.
    EXPECT_TRUE(PropertyRecords(materials[0], "Ambient|note").empty());

    EXPECT_EQ(PropertySnapshot(phong), before);
    ASSERT_TRUE(phong->FindProperty("Diffuse").IsValid());
    // The snapshot does not contain text values, so the two texts are compared here on their own.
    EXPECT_STREQ(phong->FindProperty("Diffuse").GetString().CStr(), "keep me");
    EXPECT_EQ(phong->FindProperty("Opacity").GetDouble(), 0.125);
    EXPECT_STREQ(phong->FindPropertyHierarchical("Ambient|note").GetString().CStr(), "below");
}

// An instance leaves out what its source already says, channel by channel.
TEST_F(TexturesWriterTest, InstancesWriteOnlyWhatDiffersFromTheirSource)
{
    // Instances take their values from the source until they set their own. The writer compares
    // each channel with the source and records it only where they differ.
    auto* source = FbxSurfacePhong::Create(env.scene, "source");
    source->DiffuseColor.Set(FbxDouble3{0.5, 0.5, 0.5});
    auto* same = static_cast<FbxSurfacePhong*>(source->Clone(FbxCloneInstance, env.scene));
    auto* differs = static_cast<FbxSurfacePhong*>(source->Clone(FbxCloneInstance, env.scene));
    ASSERT_TRUE(same && differs);
    // The new names let the records be told apart below, where they are found by "::same" and
    // "::differs".
    same->Rename("same");
    differs->Rename("differs");
    // One changed component is enough to make the whole channel differ, so its "Diffuse" record
    // has to be written.
    differs->DiffuseColor.Set(FbxDouble3{0.5, 0.5, 0.25});

    auto* texture = FbxFileTexture::Create(env.scene, "tex");
    texture->SetFileName("/nowhere/t.png");
    texture->SetCropping(1, 2, 3, 4);
    auto* copy = static_cast<FbxFileTexture*>(texture->Clone(FbxCloneInstance, env.scene));
    ASSERT_NE(copy, nullptr);
    copy->Rename("copy");
    // The same numbers as the source's, set on the instance itself. The writer must therefore
    // compare values, not ask whether something was set.
    copy->SetCropping(1, 2, 3, 4);
    // One clip for both, so that their media names agree too.
    auto* clip = FbxVideo::Create(env.scene, "clip");
    clip->Path.Set(FbxText("/nowhere/t.png"));
    texture->RootProperty().LinkSource(clip);
    copy->RootProperty().LinkSource(clip);

    const std::string bytes = env.ExportText(kAscii);
    const Dump dump = DumpFile(bytes);
    for (const Dump& m : RecordsOf(dump, "Material")) {
        SCOPED_TRACE(m[0].values);
        if (m[0].values.find("::same") != std::string::npos) {
            EXPECT_EQ(FirstAt(m, "ShadingModel"), "<absent>");
            EXPECT_EQ(FirstAt(m, "MultiLayer"), "<absent>");
            EXPECT_TRUE(PropertyRecords(m, "Diffuse").empty());
        } else if (m[0].values.find("::differs") != std::string::npos) {
            EXPECT_EQ(PropertyRecords(m, "Diffuse").size(), 1u);
        }
    }
    const std::vector<Dump> textures = RecordsOf(dump, "Texture");
    ASSERT_EQ(textures.size(), 2u);
    int instances = 0;
    for (const Dump& t : textures) {
        SCOPED_TRACE(t[0].values);
        // The space after the name ends it, so only the source texture is taken here and the rest
        // of the loop deals with the instance.
        if (t[0].values.find("Texture::tex ") != std::string::npos) {
            // The record holds the four numbers in the order 1, 3, 2, 4, with second and third
            // exchanged against SetCropping. The reader has to undo exactly this.
            EXPECT_EQ(FirstAt(t, "Cropping"), "1 3 2 4");
            EXPECT_EQ(FirstAt(t, "Type"), "TextureVideoClip");
            continue;
        }
        // Counted so that the test fails if the instance has no record at all; its checks in the
        // loop would otherwise just not run.
        ++instances;
        // Only the version, the name (the instance has its own) and perhaps its properties.
        for (const DumpLine& line : t) {
            // The empty path is the record's own line. The 12 characters compared are the length
            // of "Properties70", so all lines below that block are passed over too.
            if (line.path.empty() || line.path.compare(0, 12, "Properties70") == 0)
                continue;
            EXPECT_TRUE(line.path == "Version" || line.path == "TextureName") << line.path;
        }
    }
    EXPECT_EQ(instances, 1);
}

// Exports the same scene for two file versions. The layered texture's own version number and its
// alphas, and the procedural texture's record, depend on the version; the other records checked
// must be alike in both.
TEST_F(TexturesWriterTest, TextureAndLayeredRecordsFollowTheFileVersion)
{
    auto* texture = FbxFileTexture::Create(env.scene, "tex");
    // The writer gives this source number the name "None".
    texture->SetAlphaSource(5);
    texture->SetUVTranslation(FbxVec2(0.25, 0.5));
    auto* layered = FbxLayeredTexture::Create(env.scene, "layers");
    layered->RootProperty().LinkSource(texture);
    // Only the alpha is set. The blend mode stays at the value a newly linked texture gets, which
    // is the 5 expected in "BlendModes".
    layered->SetTextureAlpha(0, 0.5);
    // A table without entries must still be written, with its version and without an "Entry"
    // field.
    FbxBindingTable::Create(env.scene, "empty");
    FbxGenericNode::Create(env.scene, "generic");
    FbxProceduralTexture::Create(env.scene, "noise");

    const struct {
        const char* version;
        const char* layeredVersion;
        const char* alphas;
        // Also used as the expected number of records, so 0 stands for no record at all.
        size_t procedural; // files of 2011 know no procedural textures
    } cases[] = {{"FBX201100", "100", "<absent>", 0}, {"FBX201900", "101", "0.5", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const Dump dump = DumpFile(env.ExportText(kBinary, c.version));
        const std::vector<Dump> textures = RecordsOf(dump, "Texture");
        ASSERT_EQ(textures.size(), 1u);
        EXPECT_EQ(FirstAt(textures[0], "Texture_Alpha_Source"), "None");
        EXPECT_EQ(FirstAt(textures[0], "ModelUVTranslation"), "0.25 0.5");
        EXPECT_EQ(FirstAt(textures[0], "TextureName"), "Texture::tex");
        const std::vector<Dump> layers = RecordsOf(dump, "LayeredTexture");
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(FirstAt(layers[0], "LayeredTexture"), c.layeredVersion);
        EXPECT_EQ(FirstAt(layers[0], "BlendModes"), "5");
        EXPECT_EQ(FirstAt(layers[0], "Alphas"), c.alphas);
        const std::vector<Dump> tables = RecordsOf(dump, "BindingTable");
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(FirstAt(tables[0], "Version"), "100");
        EXPECT_EQ(FirstAt(tables[0], "Entry"), "<absent>");
        const std::vector<Dump> generic = RecordsOf(dump, "GenericNode");
        ASSERT_EQ(generic.size(), 1u);
        // The first value is the object's id, which the test cannot know beforehand. It is cut off
        // up to the first space, and the name and class remain.
        EXPECT_EQ(generic[0][0].values.substr(generic[0][0].values.find(' ') + 1), "generic GenericNode");
        EXPECT_EQ(FirstAt(generic[0], "Version"), "100");
        const std::vector<Dump> procedural = RecordsOf(dump, "ProceduralTexture");
        ASSERT_EQ(procedural.size(), c.procedural);
        // In the 2011 file the list is empty, so element 0 may only be touched in the other case.
        if (c.procedural) {
            EXPECT_EQ(FirstAt(procedural[0], "ProceduralTexture"), "100");
        }
    }
}

// ---- Hand-made records on reading ------------------------------------------------------------

class TexturesReaderTest : public ReaderTest {
protected:
    // Looks in the scene that was just loaded. T may be a base class, as FindIn accepts derived
    // objects too.
    template <class T>
    T* Find(const char* name)
    {
        return FindIn<T>(scene_, name);
    }
    // Writes a file with the sections in the order documents, definitions, objects, then loads it.
    // It writes no connections, so tests that need them call WriteAndLoad themselves. The types
    // listed should name the object types that the body writes.
    bool LoadObjects(const Format& f, std::initializer_list<const char*> types, const Body& objects)
    {
        return WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, types);
            Section(s, "Objects", objects);
        });
    }
};

// The fields follow one another in the order in which the writer puts them. The cases differ only
// in the name of the alpha source, and the test runs over all the formats, older ones included.
TEST_F(TexturesReaderTest, TextureFieldsReadInTheWritersOrder)
{
    // The names are matched with their exact case: "RGB_Intensity" is known, while "rgb_intensity"
    // and the empty name both end as no alpha source.
    const struct {
        const char* alpha;
        int32_t expected;
    } alphas[] = {{"RGB_Intensity", FbxTexture::eRGBIntensity},
                  {"rgb_intensity", FbxTexture::eNone},
                  {"Alpha_Black", FbxTexture::eBlack},
                  {"", FbxTexture::eNone}};
    for (const Format& f : kFormats) {
        for (const auto& a : alphas) {
            SCOPED_TRACE(std::string(f.name) + " " + a.alpha);
            NewManager();
            ASSERT_TRUE(LoadObjects(f, {"Texture"}, [&](FbxFieldStream& o) {
                Object(o, "Texture", 10, "Texture::old", "", [&](FbxFieldStream& t) {
                    // Differs from the "old" of the record line on purpose: this field wins, so
                    // the texture is found as "renamed".
                    t.WriteStringField("TextureName", "Texture::renamed");
                    // The part before "::" is a class prefix and not kept; the media name read is
                    // just "movie".
                    t.WriteStringField("Media", "Clip::movie");
                    t.BeginWriteField("ModelUVTranslation");
                    t.WriteDoubleValue(0.25);
                    t.WriteDoubleValue(0.5);
                    t.EndWriteField();
                    t.BeginWriteField("Cropping");
                    // File order, with second and third exchanged. The getters must give 1, 2, 3,
                    // 4.
                    for (int32_t v : {1, 3, 2, 4})
                        t.WriteIntValue(v);
                    t.EndWriteField();
                    t.WriteStringField("Texture_Alpha_Source", a.alpha);
                });
            })) << status_.Message();
            auto* texture = Find<FbxFileTexture>("renamed");
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->GetMediaName(), "movie");
            EXPECT_EQ(texture->GetUVTranslation()[0], 0.25);
            EXPECT_EQ(texture->GetUVTranslation()[1], 0.5);
            EXPECT_EQ(texture->GetUVScaling()[0], 1.0); // absent: the default stays
            EXPECT_EQ(texture->GetCropping1(), 1);
            EXPECT_EQ(texture->GetCropping2(), 2);
            EXPECT_EQ(texture->GetCropping3(), 3);
            EXPECT_EQ(texture->GetCropping4(), 4);
            EXPECT_EQ(texture->GetAlphaSource(), a.expected);
        }
    }
}

// A missing absolute file is looked for under the relative name beside the file read; a folder
// there does not count.
TEST_F(TexturesReaderTest, MissingTextureFileIsFoundBesideTheFileRead)
{
    // A folder with the name of an image: a check for mere existence would take it for the file.
    std::filesystem::create_directories(dir_ / "img" / "folder.png");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the first load.
    std::ofstream(dir_ / "img" / "found.png") << "png";
    const struct {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"img/found.png", (dir_ / "img" / "found.png").string()},
        {"img/folder.png", "/nowhere/gone.png"},
        {"img/none.png", "/nowhere/gone.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        NewManager();
        ASSERT_TRUE(LoadObjects(kFormats[0], {"Texture"}, [&](FbxFieldStream& o) {
            Object(o, "Texture", 10, "Texture::t", "", [&](FbxFieldStream& t) {
                t.WriteStringField("FileName", "/nowhere/gone.png");
                t.WriteStringField("RelativeFilename", c.relative);
            });
        })) << status_.Message();
        auto* texture = Find<FbxFileTexture>("t");
        ASSERT_NE(texture, nullptr);
        // Only the absolute name changes, and only when a regular file was found. In the other two
        // cases the missing name stays as it was written.
        EXPECT_EQ(texture->GetFileName(), c.expected);
        // The relative name is left alone, even when it helped to find the file.
        EXPECT_STREQ(texture->GetRelativeFileName(), c.relative);
    }
}

// The number of modes decides the number of layers. The alphas are then laid over these layers,
// whether there are too few, too many or some out of range.
TEST_F(TexturesReaderTest, LayeredTextureModesAndAlphasAreCheckedAndClamped)
{
    const struct {
        std::vector<int32_t> modes;
        std::vector<double> alphas;
        // Modes from 0 to 30 are kept, while 31 and -1 become 5. The number of modes stays the
        // same, so a bad one does not shift those behind it.
        std::vector<int32_t> expectedModes;
        // Alphas are limited to the range 0 to 1, so 1.7 becomes 1.0 and -0.5 becomes 0.0. A layer
        // without an alpha of its own gets 1.0: three modes with 0.5 and 1.7 give 0.5, 1.0, 1.0.
        std::vector<double> expectedAlphas;
        // Set when there are more alphas than layers, as with four for three modes or one for
        // none. The surplus is dropped and the status reports it, but the texture itself is still
        // in the scene.
        bool tooManyAlphas;
    } cases[] = {
        {{2, 31, -1}, {}, {2, 5, 5}, {1.0, 1.0, 1.0}, false},
        {{2, 31, -1}, {0.5, 1.7}, {2, 5, 5}, {0.5, 1.0, 1.0}, false},
        {{0, 30, 7}, {-0.5, 0.25, 1.0, 0.75}, {0, 30, 7}, {0.0, 0.25, 1.0}, true},
        {{}, {0.5}, {}, {}, true}, // no "BlendModes": no inputs
    };
    for (const Format& f : kFormats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.modes.size()) + "/" +
                         std::to_string(c.alphas.size()));
            NewManager();
            (void)LoadObjects(f, {"LayeredTexture"}, [&](FbxFieldStream& o) {
                Object(o, "LayeredTexture", 10, "LayeredTexture::stack", "", [&](FbxFieldStream& t) {
                    t.WriteIntField("LayeredTexture", 101);
                    // An empty list leaves the field out altogether; it does not write a field
                    // without values.
                    if (!c.modes.empty()) {
                        t.BeginWriteField("BlendModes");
                        for (int32_t m : c.modes)
                            t.WriteIntValue(m);
                        t.EndWriteField();
                    }
                    if (!c.alphas.empty()) {
                        t.BeginWriteField("Alphas");
                        for (double a : c.alphas)
                            t.WriteDoubleValue(a);
                        t.EndWriteField();
                    }
                });
            });
            auto* stack = Find<FbxLayeredTexture>("stack");
            ASSERT_NE(stack, nullptr);
            // Must stop the test on a difference, because the loop indexes the expected lists by
            // the layer count.
            ASSERT_EQ(stack->GetLayerCount(), static_cast<int32_t>(c.expectedModes.size()));
            for (int32_t i = 0; i < stack->GetLayerCount(); ++i) {
                int32_t mode = -1;
                double alpha = -1;
                EXPECT_TRUE(stack->GetTextureBlendMode(i, mode) && stack->GetTextureAlpha(i, alpha));
                EXPECT_EQ(mode, c.expectedModes[i]);
                EXPECT_EQ(alpha, c.expectedAlphas[i]);
            }
            if (c.tooManyAlphas) {
                // The status alone tells the two outcomes apart, so the load's own result is
                // ignored above.
                EXPECT_EQ(status_.Code(), FbxReturnStatus::InvalidParameter);
                EXPECT_STREQ(status_.Message(), "Invalid parameter while reading layered texture Alphas");
            } else {
                EXPECT_EQ(status_.Code(), FbxReturnStatus::Success) << status_.Message();
            }
        }
    }
}

// Layers listed in the record keep their values when their textures are connected afterwards.
TEST_F(TexturesReaderTest, LayersReadBeforeTheirConnectionsKeepTheirValues)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, [&](FbxFieldStream& s) {
            Documents(s);
            Definitions(s, {"Texture", "LayeredTexture"});
            Section(s, "Objects", [&](FbxFieldStream& o) {
                // The null body stands for a record without content. These two exist only to be
                // connected later.
                Object(o, "Texture", 11, "Texture::a", "", nullptr);
                Object(o, "Texture", 12, "Texture::b", "", nullptr);
                Object(o, "LayeredTexture", 10, "LayeredTexture::stack", "", [&](FbxFieldStream& t) {
                    t.BeginWriteField("BlendModes");
                    t.WriteIntValue(1);
                    t.WriteIntValue(2);
                    t.EndWriteField();
                    t.BeginWriteField("Alphas");
                    t.WriteDoubleValue(0.25);
                    t.WriteDoubleValue(0.75);
                    t.EndWriteField();
                });
            });
            // The connections are read after the objects, so the layers already exist when the
            // textures arrive. Linking must fill the two layers that are there and not append new
            // ones with default values.
            Section(s, "Connections", [&](FbxFieldStream& c) {
                // The source comes first: texture 11 is connected to layered texture 10. The order
                // of the two lines makes "a" layer 0 and "b" layer 1.
                Connection(c, "OO", 11, 10);
                Connection(c, "OO", 12, 10);
            });
        })) << status_.Message();
        auto* stack = Find<FbxLayeredTexture>("stack");
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->GetSourceTextureCount(), 2);
        ASSERT_EQ(stack->GetLayerCount(), 2);
        int32_t mode = 0;
        double alpha = 0;
        EXPECT_TRUE(stack->GetTextureBlendMode(1, mode) && stack->GetTextureAlpha(1, alpha));
        // Layer 1 was given mode 2 in the record. A layer made anew by the connection would not
        // have it.
        EXPECT_EQ(mode, 2);
        // Files before 7.2 keep layer alphas on their textures: the read moves those in.
        EXPECT_EQ(alpha, f.version < 7200 ? 1.0 : 0.75);
        EXPECT_STREQ(stack->GetSourceTexture(1)->Name(), "b");
    }
}

// Materials before version 102 keep their channels as single properties; the reader moves them
// into the colour/factor pairs and leaves the legacy properties where they are.
TEST_F(TexturesReaderTest, OldMaterialsGetTheirLegacyChannelsConverted)
{
    // Gives a function that writes the three numbers later. It captures them by copy, as the
    // parameters are gone by the time it is called.
    auto colour = [](double r, double g, double b) {
        return [=](FbxFieldStream& v) {
            v.WriteDoubleValue(r);
            v.WriteDoubleValue(g);
            v.WriteDoubleValue(b);
        };
    };
    auto number = [](double x) { return [=](FbxFieldStream& v) { v.WriteDoubleValue(x); }; };
    // Four materials with equal legacy properties in one file. They differ in version and shading
    // model, and these two alone decide the class and whether the channels are converted.
    const struct {
        const char* name;
        int32_t version;
        const char* model; // "ShadingModel" field; null: none
        bool phong;
        // True below version 102. Material "c" carries the same legacy properties but has to
        // ignore them.
        bool converted;
    } cases[] = {
        {"a", 101, "lambert", false, true},
        {"b", 100, "Phong", true, true},
        {"c", 102, "phong", true, false},
        {"d", 101, nullptr, true, true}, // no model: Phong
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(LoadObjects(f, {"Material"}, [&](FbxFieldStream& o) {
            // The ids run from 10 to 13, as each object in the file needs its own.
            int64_t id = 10;
            for (const auto& c : cases) {
                Object(o, "Material", id++, (std::string("Material::") + c.name).c_str(), "", [&](FbxFieldStream& m) {
                    m.WriteIntField("Version", c.version);
                    if (c.model)
                        m.WriteStringField("ShadingModel", c.model);
                    Properties(m, [&](FbxFieldStream& p) {
                        P(p, "Opacity", "double", "Number", "", number(0.25));
                        P(p, "Diffuse", "Vector3D", "Vector", "", colour(0.1, 0.2, 0.3));
                        P(p, "Specular", "Vector3D", "Vector", "", colour(0.4, 0.5, 0.6));
                        P(p, "Shininess", "double", "Number", "", number(7.0));
                        P(p, "Reflectivity", "double", "Number", "", number(0.125));
                    });
                });
            }
        })) << status_.Message();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Finds the Phong materials as well, because FbxSurfacePhong derives from
            // FbxSurfaceLambert. The next check tells them apart.
            auto* m = Find<FbxSurfaceLambert>(c.name);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->Is<FbxSurfacePhong>(), c.phong);
            EXPECT_EQ(m->FindProperty("Opacity").GetDouble(), 0.25); // stays
            // Created in the manager and not in the scene, so Find does not meet it. It supplies
            // the default values that an unconverted material must still have.
            const FbxSurfacePhong* fresh = FbxSurfacePhong::Create(manager_, "defaults");
            auto expect3 = [](const FbxDouble3& a, const FbxDouble3& b) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(a.data[i], b.data[i]) << i;
            };
            if (c.converted) {
                // Opacity turns into its opposite: 1 - 0.25 = 0.75.
                EXPECT_EQ(m->TransparencyFactor.Get(), 0.75);
                expect3(m->DiffuseColor.Get(), FbxDouble3{0.1, 0.2, 0.3});
                // The legacy colour already contains its factor, so the factor becomes 1. Any
                // other value would scale the colour a second time.
                EXPECT_EQ(m->DiffuseFactor.Get(), 1.0);
            } else {
                EXPECT_EQ(m->TransparencyFactor.Get(), fresh->TransparencyFactor.Get());
                expect3(m->DiffuseColor.Get(), fresh->DiffuseColor.Get());
            }
            // Has to come before the cast below, which is valid for Phong objects only.
            if (!c.phong)
                continue;
            auto* phong = static_cast<FbxSurfacePhong*>(m);
            if (c.converted) {
                expect3(phong->SpecularColor.Get(), FbxDouble3{0.4, 0.5, 0.6});
                EXPECT_EQ(phong->SpecularFactor.Get(), 1.0);
                EXPECT_EQ(phong->ShininessExponent.Get(), 7.0);
                // The single reflectivity number becomes the factor; no colour is derived from it
                // here.
                EXPECT_EQ(phong->ReflectionFactor.Get(), 0.125);
            } else {
                EXPECT_EQ(phong->ShininessExponent.Get(), fresh->ShininessExponent.Get());
                EXPECT_EQ(phong->ReflectionFactor.Get(), fresh->ReflectionFactor.Get());
            }
        }
    }
}

// Counts and values of "Entry" records come from the file: short or surplus values and odd
// records never read outside what is there.
TEST_F(TexturesReaderTest, BindingEntriesReadWhatTheRecordsHold)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(LoadObjects(f, {"BindingTable", "BindingOperator", "Implementation"}, [&](FbxFieldStream& o) {
            Object(o, "BindingTable", 10, "BindingTable::table", "", [&](FbxFieldStream& t) {
                t.WriteIntField("Version", 100);
                Properties(t, [&](FbxFieldStream& p) {
                    P(p, "TargetName", "KString", "", "", [](FbxFieldStream& v) { v.WriteStringValue("root"); });
                });
                // Writes one "Entry" with exactly as many values as are given, so that records of
                // the wrong length can be made.
                auto entry = [&](std::initializer_list<const char*> values) {
                    t.BeginWriteField("Entry");
                    for (const char* v : values)
                        t.WriteStringValue(v);
                    t.EndWriteField();
                };
                entry({"a", "FbxPropertyEntry", "b", "FbxSemanticEntry"});
                // Two of the four values are missing. The entry is still made, with an empty
                // destination name and type, and does not borrow from the entry that follows.
                entry({"short", "FbxPropertyEntry"});
                // The fifth value is dropped and must not turn up as the start of another entry.
                entry({"c", "FbxConstantEntry", "d", "FbxUnknownEntry", "surplus"});
            });
            Object(o, "BindingOperator", 11, "BindingOperator::op", "", [&](FbxFieldStream& t) {
                t.WriteIntField("Version", 100);
            });
            Object(o, "Implementation", 12, "Implementation::impl", "", [&](FbxFieldStream& t) {
                t.WriteIntField("Version", 100);
                Properties(t, [&](FbxFieldStream& p) {
                    P(p, "ShaderLanguage", "KString", "", "", [](FbxFieldStream& v) { v.WriteStringValue("HLSL"); });
                });
            });
        })) << status_.Message();
        auto* table = Find<FbxBindingTable>("table");
        auto* op = Find<FbxBindingOperator>("op");
        auto* implementation = Find<FbxImplementation>("impl");
        ASSERT_TRUE(table && op && implementation);
        EXPECT_STREQ(table->TargetName.Get().CStr(), "root");
        EXPECT_EQ(EntriesOf(table),
                  "a|FbxPropertyEntry|b|FbxSemanticEntry;short|FbxPropertyEntry||;c|FbxConstantEntry|d|FbxUnknownEntry;");
        // An operator without "Entry" records is read as an empty one and does not take over the
        // table's entries, which were read just before.
        EXPECT_EQ(op->GetEntryCount(), 0u);
        EXPECT_STREQ(implementation->ShaderLanguage.Get().CStr(), "HLSL");
    }
}

// Models without a class of their own stay plain materials that keep their model's name.
TEST_F(TexturesReaderTest, MaterialClassFollowsTheShadingModel)
{
    const struct {
        const char* subType;
        // The model names that have a class are found without regard to case, as "LAMBERT" shows.
        // "blinn" and a missing field both give a Phong material.
        const char* field; // null: none
        const char* className;
        // Null where the name need not be checked. Otherwise the name has to come back in the
        // file's own spelling, space included.
        const char* model;
    } cases[] = {
        {"", "LAMBERT", "FbxSurfaceLambert", nullptr},
        {"", "blinn", "FbxSurfacePhong", nullptr},
        {"", nullptr, "FbxSurfacePhong", nullptr},
        {"", "Toon Ramp", "FbxSurfaceMaterial", "Toon Ramp"},
        {"Lambert", "phong", "FbxSurfaceLambert", nullptr}, // the sub-type wins
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        int32_t n = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " case " + std::to_string(n));
            NewManager();
            ASSERT_TRUE(LoadObjects(f, {"Material"}, [&](FbxFieldStream& o) {
                Object(o, "Material", 10, "Material::m", c.subType, [&](FbxFieldStream& m) {
                    // The version is 102, so no legacy conversion takes part in these cases.
                    m.WriteIntField("Version", 102);
                    if (c.field)
                        m.WriteStringField("ShadingModel", c.field);
                });
            })) << status_.Message();
            auto* m = Find<FbxSurfaceMaterial>("m");
            ASSERT_NE(m, nullptr);
            // The exact class name is compared. Find<FbxSurfaceMaterial> accepts derived classes
            // too, so it would not notice a material of the wrong class.
            EXPECT_STREQ(m->RuntimeClassId().GetName(), c.className);
            if (c.model) {
                EXPECT_STREQ(m->ShadingModel.Get().CStr(), c.model);
            }
            ++n;
        }
    }
}

// The image of a thumbnail record is sized by its size code; the file's bytes fill it as far as
// they go. A custom size comes from the record's own properties and never asks for more bytes
// than the file holds.
TEST_F(TexturesReaderTest, ThumbnailRecordsFillTheirImageWithinItsSize)
{
    // The expected size is width times height times bytes per pixel, with 3 bytes for format 0 and
    // 4 for format 1: 64 * 64 * 3 = 12288, 128 * 128 * 4 = 65536, and 2 * 3 * 3 = 18 for the
    // custom image. "huge" would need 3,600,000,000 bytes, more than a signed 32-bit number can
    // hold.
    const struct {
        const char* name;
        int32_t size;
        int32_t format;
        int32_t width, height; // custom dimensions written as properties; 0: none
        // How many bytes the record really holds, chosen apart from the image size: too few for
        // "small", too many for "rgba", an exact fit for "custom".
        int32_t dataBytes;
        int32_t expectedBytes; // 0: no image
    } cases[] = {
        {"small", 64, 0, 0, 0, 100, 12288},
        {"rgba", 128, 1, 0, 0, 70000, 65536}, // surplus bytes are dropped
        {"custom", -1, 0, 2, 3, 18, 18},
        {"huge", -1, 1, 30000, 30000, 10, 0}, // larger than the file: refused
        {"unset", 0, 0, 0, 0, 10, 0},
    };
    for (const Format& f : {kFormats[0], kFormats[1]}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + c.name);
            NewManager();
            std::vector<unsigned char> data(static_cast<size_t>(c.dataBytes));
            // Gives the values 1 to 200 and no zero, so copied bytes can be told from the zeros
            // that fill the rest of the image.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = static_cast<unsigned char>(1 + i % 200);
            (void)LoadObjects(f, {"Thumbnail"}, [&](FbxFieldStream& o) {
                Object(o, "Thumbnail", 10, (std::string("Thumbnail::") + c.name).c_str(), "", [&](FbxFieldStream& t) {
                    t.WriteIntField("Version", 100);
                    t.WriteIntField("Format", c.format);
                    t.WriteIntField("Size", c.size);
                    t.WriteIntField("ImageEncoding", 0);
                    t.BeginWriteField("ImageData");
                    t.WriteByteArray(static_cast<int64_t>(data.size()), data.data());
                    t.EndWriteField();
                    // The custom sizes stand after the image data in the record, so the reader
                    // cannot count on having met them by the time it comes to the bytes.
                    if (c.width > 0) {
                        Properties(t, [&](FbxFieldStream& p) {
                            P(p, "CustomHeight", "int", "Integer", "", [&](FbxFieldStream& v) { v.WriteIntValue(c.height); });
                            P(p, "CustomWidth", "int", "Integer", "", [&](FbxFieldStream& v) { v.WriteIntValue(c.width); });
                        });
                    }
                });
            });
            auto* thumbnail = Find<FbxThumbnail>(c.name);
            ASSERT_NE(thumbnail, nullptr);
            ASSERT_EQ(thumbnail->SizeInBytes(), c.expectedBytes);
            if (c.expectedBytes == 0) {
                // A refused image also resets the size code to 0, so that the thumbnail does not
                // claim a size for which it has no bytes.
                EXPECT_EQ(thumbnail->Size(), 0);
                continue;
            }
            const uint8_t* image = thumbnail->ImageData();
            ASSERT_NE(image, nullptr);
            // For "small" 100 bytes are copied and the other 12188 have to be zero. For "rgba" the
            // first 65536 of 70000 are copied, and the comparison of the rest is between two empty
            // lists.
            const int32_t copied = std::min(c.dataBytes, c.expectedBytes);
            EXPECT_EQ(std::vector<unsigned char>(image, image + copied),
                      std::vector<unsigned char>(data.begin(), data.begin() + copied));
            // The part the file did not fill must be zeroed and not left as whatever the memory
            // held before.
            EXPECT_EQ(std::vector<unsigned char>(image + copied, image + c.expectedBytes),
                      std::vector<unsigned char>(static_cast<size_t>(c.expectedBytes - copied), 0));
        }
    }
}

// Records shorter than their layout, or of other value types, read as far as they go.
TEST_F(TexturesReaderTest, ShortOrOddTextureRecordsReadWithoutHarm)
{
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(LoadObjects(f, {"Texture", "LayeredTexture"}, [&](FbxFieldStream& o) {
            Object(o, "Texture", 10, "Texture::t", "", [&](FbxFieldStream& t) {
                // A field without any value: the texture keeps the name "t" from its record line.
                t.BeginWriteField("TextureName");
                t.EndWriteField();
                t.BeginWriteField("Cropping");
                // One value out of four. It goes to the first place, and the last is expected to
                // be 0.
                t.WriteIntValue(7);
                t.EndWriteField();
                t.BeginWriteField("ModelUVScaling");
                // A field that is present but short gives 0 for the missing second number, not the
                // default scale of 1. The default stays only when the whole field is absent.
                t.WriteDoubleValue(4.0);
                t.EndWriteField();
            });
            Object(o, "LayeredTexture", 11, "LayeredTexture::l", "", [&](FbxFieldStream& t) {
                t.BeginWriteField("BlendModes");
                // Text stands where numbers belong. The two values still count as two layers; what
                // mode they get is left open by this test.
                t.WriteStringValue("Normal");
                t.WriteStringValue("Add");
                t.EndWriteField();
            });
        })) << status_.Message();
        auto* texture = Find<FbxFileTexture>("t");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetCropping1(), 7);
        EXPECT_EQ(texture->GetCropping4(), 0);
        EXPECT_EQ(texture->GetUVScaling()[0], 4.0);
        EXPECT_EQ(texture->GetUVScaling()[1], 0.0);
        auto* layered = Find<FbxLayeredTexture>("l");
        ASSERT_NE(layered, nullptr);
        EXPECT_EQ(layered->GetLayerCount(), 2);
    }
}

} // namespace
