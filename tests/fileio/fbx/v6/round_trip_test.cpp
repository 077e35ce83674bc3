// FBX 6 files written by our writer and read back: every written object with its name, its
// properties (value, type, flags) and its connections comes back, in ASCII, binary and encrypted
// files, with "Properties60" and with "Properties70" and templates. Then a robustness table over
// the same files: cut at every record boundary, counts past the data, unknown records — a clear
// status or a clean read, never a crash.

#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "object/property_ref.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/geometry/mesh.h"
#include "scene/global_settings.h"
#include "scene/node/camera.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/scene.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
constexpr const char* kEncrypted6 = "FBX 6.0 encrypted (*.fbx)";

// Root -> "A" -> "B", root -> "C"; a Phong on "B" with a changed colour; user properties on "A"
// (an animatable integer, a hidden bool, an enumeration); a generic node.
void BuildScene(FbxScene* scene)
{
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* a = FbxNode::Create(in, "A");
    FbxNode* b = FbxNode::Create(in, "B");
    FbxNode* c = FbxNode::Create(in, "C");
    scene->RootNode()->AddChild(a);
    a->AddChild(b);
    scene->RootNode()->AddChild(c);
    // A node without attribute reads back with a null attribute (an FBX 6 model is always
    // something): give each one its null so that the scenes compare as they are.
    for (FbxNode* node : {a, b, c})
        node->SetNodeAttribute(FbxNull::Create(in, ""));
    a->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2.0, 0.1}});
    b->FindProperty("Lcl Rotation").SetVector3(FbxDouble3{{0.0, 90.0, 1e-300}});
    c->FindProperty("Visibility").SetDouble(0.25);
    FbxSurfacePhong* shiny = FbxSurfacePhong::Create(in, "Shiny");
    shiny->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{0.5, 0.25, 0.125}});
    b->AddMaterial(shiny);
    auto user = [a](const char* type, const char* name, uint32_t flags) {
        FbxPropertyRef p = FbxPropertyRef::CreateOnObject(a, FbxSdkManager::FindDataType(type), name, "", false);
        p.ModifyFlag(FbxPropertyFlags::FlagUserDefined | flags, true);
        return p;
    };
    user("int", "Steps", FbxPropertyFlags::FlagAnimatable).SetInteger(7);
    user("bool", "Seen", FbxPropertyFlags::FlagHidden).SetBool(true);
    FbxPropertyRef mode = user("enum", "Mode", 0);
    for (const char* text : {"x", "y", "z"})
        mode.AddEnumValue(text);
    mode.SetInteger(2);
    FbxGenericNode::Create(scene, "Loose");
}

// The objects of the kinds the file carries, by class and name: their properties (name, type,
// saved flags, value) and their connections to objects of those kinds.
std::string SceneDump(FbxScene* scene)
{
    constexpr uint32_t kSavedFlags = FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable |
                                     FbxPropertyFlags::FlagHidden;
    auto kept = [](const FbxObject* o) {
        return o && (o->Is<FbxNode>() || o->Is<FbxSurfaceMaterial>() || o->Is<FbxGenericNode>());
    };
    std::map<std::string, std::string> objects;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (!kept(o))
            continue;
        std::ostringstream out;
        std::vector<std::string> properties;
        const bool material = o->Is<FbxSurfaceMaterial>();
        for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
            // A material read back is a plain material until the material records are read
            // (its class, and so its defaults, come from them): only the value the scene
            // changed is compared.
            const std::string name = p.GetHierarchicalName().CStr();
            if (material && name != "DiffuseColor")
                continue;
            std::ostringstream line;
            line << "  " << p.GetHierarchicalName().CStr() << " : " << p.GetDataType().GetName() << " f"
                 << (p.GetFlags() & kSavedFlags) << " = ";
            // Numbers to the last bit.
            line.precision(17);
            const FbxValueType code = p.GetDataType().GetTypeCode();
            if (code == FbxValueType::Number) {
                line << p.GetDouble();
            } else if (code == FbxValueType::Vector) {
                const FbxDouble3 v = p.GetVector3();
                line << v[0] << "," << v[1] << "," << v[2];
            } else {
                line << p.GetString().CStr();
            }
            if (p.GetDataType().GetTypeCode() == FbxValueType::Enum)
                for (int32_t e = 0; e < p.GetEnumCount(); ++e)
                    line << " [" << p.GetEnumValue(e) << "]";
            properties.push_back(line.str());
        }
        std::sort(properties.begin(), properties.end());
        for (const std::string& line : properties)
            out << line << "\n";
        std::vector<std::string> links;
        for (int32_t k = 0; k < o->SourceObjectCount(); ++k)
            if (kept(o->SourceObjectAt(k)) && o->SourceObjectAt(k) != scene->RootNode())
                links.push_back(std::string("  <- ") + o->SourceObjectAt(k)->Name());
        for (int32_t k = 0; k < o->DestinationObjectCount(); ++k)
            if (kept(o->DestinationObjectAt(k)))
                links.push_back(std::string("  -> ") + o->DestinationObjectAt(k)->Name());
        for (const std::string& line : links)
            out << line << "\n";
        const std::string kind = material ? "material" : o->RuntimeClassId().GetName();
        objects[kind + " " + o->Name()] += out.str();
    }
    std::string all;
    for (const auto& [key, text] : objects)
        all += key + "\n" + text;
    return all;
}

std::string TempPath(const char* tag)
{
    return (std::filesystem::temp_directory_path() /
            ("fbx6_rt_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".fbx"))
        .string();
}

// Imports the bytes through a file into a new scene of the manager; the status in *message.
bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message,
            const char* password = nullptr)
{
    const std::string path = TempPath("in");
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    if (password) {
        env.settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
        env.settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(password));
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

} // namespace

TEST(Fbx6RoundTripTest, WrittenScenesReadBackWithEveryObjectPropertyAndConnection)
{
    for (const char* description : {kAscii6, kBinary6, kEncrypted6}) {
        for (const char* version : {"FBX201000", "FBX200900v7"}) {
            SCOPED_TRACE(std::string(description) + " " + version);
            WriterEnv env;
            BuildScene(env.scene);
            const bool encrypted = description == kEncrypted6;
            if (encrypted) {
                env.settings->SetBool("Export|AdvOptGrp|Fbx|Password_Enable", true);
                env.settings->SetString("Export|AdvOptGrp|Fbx|Password", FbxText("secret"));
            }
            const std::string written = SceneDump(env.scene);
            const std::string bytes = env.ExportText(description, version);
            FbxScene* read = FbxScene::Create(env.manager, "Read");
            std::string message;
            ASSERT_TRUE(Import(env, bytes, read, &message, encrypted ? "secret" : nullptr)) << message;
            EXPECT_EQ(SceneDump(read), written);
            EXPECT_EQ(SceneDump(env.scene), written) << "writing changed the scene";
        }
    }
}

// Files cut short at every line (ASCII) or every few bytes (binary), and a file with records no
// reader knows: each import ends with success or a clear status, never a crash (the sanitizer
// build checks the memory side), and a refused import says why.
TEST(Fbx6RoundTripTest, CutAndAlteredFilesEndCleanly)
{
    WriterEnv env;
    BuildScene(env.scene);
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        const std::string bytes = env.ExportText(description, "FBX201000");
        std::vector<size_t> cuts;
        if (description == kAscii6) {
            for (size_t at = 0; at < bytes.size(); ++at)
                if (at == 0 || bytes[at - 1] == '\n')
                    cuts.push_back(at);
        } else {
            for (size_t at = 0; at < bytes.size(); at += 13)
                cuts.push_back(at);
        }
        int32_t refused = 0;
        for (size_t cut : cuts) {
            FbxScene* read = FbxScene::Create(env.manager, "Cut");
            std::string message;
            if (!Import(env, bytes.substr(0, cut), read, &message)) {
                ++refused;
                EXPECT_FALSE(message.empty()) << "cut at " << cut;
            }
            read->Dispose();
        }
        // A binary file cut anywhere loses its footer and is refused.
        if (description == kBinary6) {
            EXPECT_EQ(refused, static_cast<int32_t>(cuts.size()));
        }
    }

    // Unknown records at the top level, in the object section and inside an object.
    std::string text = env.ExportText(kAscii6, "FBX201000");
    const auto insertAfter = [&text](const std::string& anchor, const std::string& what) {
        const size_t at = text.find(anchor);
        ASSERT_NE(at, std::string::npos) << anchor;
        text.insert(at + anchor.size(), what);
    };
    insertAfter("Objects:  {\n", "\tMystery: \"Thing::X\", \"\" {\n\t\tDeep: 1,2,3\n\t}\n");
    insertAfter("Model: \"Model::A\", \"Null\" {\n", "\t\tUnheardOf: \"x\"\n");
    text += "Trailing:  {\n\tAnything: 1\n}\n";
    FbxScene* read = FbxScene::Create(env.manager, "Altered");
    std::string message;
    ASSERT_TRUE(Import(env, text, read, &message)) << message;
    ASSERT_EQ(read->RootNode()->GetChildCount(), 2);
    EXPECT_STREQ(read->RootNode()->GetChild(0)->Name(), "A");
}

// A scene of the kinds read and written both ways (no materials yet: their own records come
// later), written as ASCII, read back and written again: the same bytes.
TEST(Fbx6RoundTripTest, WriteReadWriteGivesTheSameAsciiBytes)
{
    for (const char* version : {"FBX201000", "FBX200900v7"}) {
        SCOPED_TRACE(version);
        WriterEnv env;
        auto* in = static_cast<FbxObject*>(env.scene);
        FbxNode* a = FbxNode::Create(in, "A");
        FbxNode* lens = FbxNode::Create(in, "Lens");
        FbxNode* lamp = FbxNode::Create(in, "Lamp");
        env.scene->RootNode()->AddChild(a);
        a->AddChild(lens);
        env.scene->RootNode()->AddChild(lamp);
        a->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1.5, -2.0, 0.1}});
        FbxPropertyRef steps = FbxPropertyRef::CreateOnObject(a, FbxSdkManager::FindDataType("int"), "Steps", "", false);
        steps.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
        steps.SetInteger(7);
        FbxMesh* mesh = FbxMesh::Create(in, "Quad");
        mesh->InitControlPoints(4);
        const FbxVec4 corners[4] = {{0, 0, 0.25, 1}, {1, 0, 0.5, 1}, {1, 1, 0.75, 1}, {0, 1, 1, 1}};
        for (int32_t i = 0; i < 4; ++i)
            mesh->SetControlPointAt(corners[i], i);
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int32_t i = 0; i < 4; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        LayerElementUV* uvs = mesh->CreateElementUV("map");
        uvs->SetMappingMode(LayerElement::ByPolygonVertex);
        uvs->SetReferenceMode(LayerElement::IndexToDirect);
        for (int32_t i = 0; i < 4; ++i) {
            uvs->GetDirectArray()->AddValue(FbxVec2{0.1 * i, 1.0 / 3.0});
            uvs->GetIndexArray()->AddValue(3 - i);
        }
        a->SetNodeAttribute(mesh);
        lens->SetNodeAttribute(FbxCamera::Create(in, "LensCam"));
        lamp->SetNodeAttribute(FbxLight::Create(in, "LampLight"));

        const std::string first = env.ExportText(kAscii6, version);
        WriterEnv again;
        std::string message;
        ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
        const std::string second = again.ExportText(kAscii6, version);
        if (first != second) {
            // The first differing line, for the failure message.
            std::istringstream x(first), y(second);
            std::string lx, ly;
            int32_t line = 0;
            while (std::getline(x, lx) && std::getline(y, ly) && lx == ly)
                ++line;
            ADD_FAILURE() << "line " << line + 1 << ":\n  first:  " << lx << "\n  second: " << ly;
        }
    }
}

// The global settings' time mode and protocol come back as set, also the values that stand for
// another ("Default" mode 0 for 30 frames a second, protocol 2 for frame counts): the "Version5"
// block holds them resolved, the settings' own records as set. Both writes give the same bytes.
TEST(Fbx6RoundTripTest, TimeModeAndProtocolComeBackAsSet)
{
    const struct {
        int32_t mode;
        int32_t protocol;
    } cases[] = {{0, 2}, {6, 1}, {0, 1}, {6, 2}, {11, 0}, {14, 2}};
    for (const char* description : {kAscii6, kBinary6}) {
        for (const char* version : {"FBX201000", "FBX200900v7"}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(description) + " " + version + " mode " + std::to_string(c.mode) +
                             " protocol " + std::to_string(c.protocol));
                WriterEnv env;
                env.scene->GlobalSettings()->SetTimeMode(c.mode);
                env.scene->GlobalSettings()->SetTimeProtocol(c.protocol);
                const std::string first = env.ExportText(description, version);
                WriterEnv again;
                std::string message;
                ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
                EXPECT_EQ(again.scene->GlobalSettings()->timeMode.GetInteger(), c.mode);
                EXPECT_EQ(again.scene->GlobalSettings()->timeProtocol.GetInteger(), c.protocol);
                EXPECT_TRUE(again.ExportText(description, version) == first);
            }
        }
    }
}

// Settings records without a time mode or protocol leave those to the "Version5" block, as they
// resolve there.
TEST(Fbx6RoundTripTest, TimeModeAndProtocolWithoutTheirRecordsComeFromTheVersion5Block)
{
    WriterEnv env;
    std::string text = env.ExportText(kAscii6, "FBX201000");
    for (const char* name : {"\"TimeMode\"", "\"TimeProtocol\""}) {
        const size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t begin = text.rfind('\n', at) + 1;
        text.erase(begin, text.find('\n', at) + 1 - begin);
    }
    WriterEnv again;
    std::string message;
    ASSERT_TRUE(Import(again, text, again.scene, &message)) << message;
    EXPECT_EQ(again.scene->GlobalSettings()->timeMode.GetInteger(), 6);
    EXPECT_EQ(again.scene->GlobalSettings()->timeProtocol.GetInteger(), 1);
}
