// FBX 6 "Model" records and node attributes: a hierarchy with transforms, user properties and
// every attribute kind written and read back (ASCII, binary, and with templates), the records
// the writer puts in a model's block, and the cases where it writes less.

#include "fileio/fbx/v7/writer_fixture.h"
#include "io/importer.h"
#include "object/color.h"
#include "object/property_ref.h"
#include "scene/node/camera.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/light.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";

void SetVector(FbxObject* object, const char* name, double x, double y, double z)
{
    object->FindProperty(name).SetVector3(FbxDouble3{{x, y, z}});
}

FbxNode* AddNode(FbxScene* scene, FbxNode* parent, const char* name, FbxNodeAttribute* attribute)
{
    FbxNode* node = FbxNode::Create(static_cast<FbxObject*>(scene), name);
    parent->AddChild(node);
    node->SetNodeAttribute(attribute);
    return node;
}

// A hierarchy with transforms and user properties, a node named "Scene", two nodes of one name,
// and one node per attribute kind with values away from the defaults.
void BuildScene(FbxScene* scene)
{
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* root = scene->RootNode();

    FbxNull* armNull = FbxNull::Create(in, "ArmShape");
    armNull->FindProperty("Size").SetDouble(33.0);
    FbxNode* arm = AddNode(scene, root, "Arm", armNull);
    SetVector(arm, "Lcl Translation", 1.5, -2.0, 0.1);
    SetVector(arm, "Lcl Rotation", 10.0, 20.0, 30.0);
    SetVector(arm, "Lcl Scaling", 2.0, 2.0, 0.5);
    arm->SetShadingMode(2);
    arm->cullingMode = FbxNode::kCullingOnCW;
    FbxPropertyRef reach =
        FbxPropertyRef::CreateOnObject(arm, FbxSdkManager::FindDataType("double"), "Reach", "", false);
    reach.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
    reach.SetDouble(1.25);
    reach.SetLimits(-1.0, 2.5);
    FbxPropertyRef pose = FbxPropertyRef::CreateOnObject(arm, FbxSdkManager::FindDataType("enum"), "Pose", "", false);
    pose.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    for (const char* text : {"rest", "reach", "grip"})
        pose.AddEnumValue(text);
    pose.SetInteger(2);

    FbxNode* hand = AddNode(scene, arm, "Hand", FbxNull::Create(in, "HandShape"));
    SetVector(hand, "Lcl Translation", 0.0, 4.0, 0.0);
    AddNode(scene, hand, "Scene", FbxNull::Create(in, "SceneShape"));
    SetVector(AddNode(scene, root, "Twin", FbxNull::Create(in, "TwinA")), "Lcl Translation", 1, 0, 0);
    SetVector(AddNode(scene, root, "Twin", FbxNull::Create(in, "TwinB")), "Lcl Translation", 2, 0, 0);

    const char* markerNames[] = {"Marker", "OpticalMarker", "FKEffector", "IKEffector"};
    for (int32_t type = 0; type < 4; ++type) {
        FbxMarker* marker = FbxMarker::Create(in, "");
        marker->SetType(type);
        marker->FindProperty("Size").SetDouble(3.0 + type);
        SetVector(marker, "Color", 0.25, 0.5, 0.125 * type);
        AddNode(scene, root, markerNames[type], marker);
    }
    // An effector shares the root's sub-type and reads back as a root: not in the table.
    const char* boneNames[] = {"Root", "Limb", "LimbNode"};
    for (int32_t type = 0; type < 3; ++type) {
        FbxSkeleton* bone = FbxSkeleton::Create(in, "");
        bone->SetSkeletonType(type);
        bone->FindProperty("Size").SetDouble(7.0 + type);
        bone->FindProperty("LimbLength").SetDouble(0.75);
        const double rgb[3] = {0.5, 0.25, 0.75};
        bone->SetLimbNodeColor(FbxColor(rgb, 1.0));
        AddNode(scene, arm, boneNames[type], bone);
    }

    FbxCamera* camera = FbxCamera::Create(in, "Lens");
    SetVector(camera, "Position", 1.0, 2.0, 3.0);
    SetVector(camera, "UpVector", 0.0, 0.0, 1.0);
    SetVector(camera, "InterestPosition", -4.0, 5.0, 6.0);
    camera->FindProperty("OrthoZoom").SetDouble(2.5);
    camera->FindProperty("ShowAudio").SetBool(true);
    SetVector(camera, "AudioColor", 0.5, 0.0, 1.0);
    camera->FindProperty("ShowInfoOnMoving").SetBool(false);
    AddNode(scene, root, "Shot", camera);

    FbxLight* light = FbxLight::Create(in, "Lamp");
    light->FindProperty("LightType").SetInteger(2);
    light->FindProperty("InnerAngle").SetDouble(20.0);
    light->FindProperty("OuterAngle").SetDouble(45.0);
    light->FindProperty("Intensity").SetDouble(250.0);
    SetVector(light, "Color", 1.0, 0.5, 0.25);
    AddNode(scene, root, "Spot", light);
}

std::string PropertyDump(FbxObject* o)
{
    constexpr uint32_t kSavedFlags = FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable;
    std::vector<std::string> lines;
    for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
        // A light read back keeps the older names of its angles beside the angles themselves.
        const FbxText name = p.GetHierarchicalName();
        if (o->Is<FbxLight>() && (name == "HotSpot" || name == "Cone angle"))
            continue;
        std::ostringstream line;
        line.precision(17);
        line << "  " << p.GetHierarchicalName().CStr() << " : " << p.GetDataType().GetName() << " f"
             << (p.GetFlags() & kSavedFlags) << " = ";
        const FbxValueType code = p.GetDataType().GetTypeCode();
        if (code == FbxValueType::Number) {
            line << p.GetDouble();
        } else if (code == FbxValueType::Vector) {
            const FbxDouble3 v = p.GetVector3();
            line << v[0] << "," << v[1] << "," << v[2];
        } else {
            line << p.GetString().CStr();
        }
        if (code == FbxValueType::Enum)
            for (int32_t e = 0; e < p.GetEnumCount(); ++e)
                line << " [" << p.GetEnumValue(e) << "]";
        if (p.HasMinLimit())
            line << " min " << p.GetMinLimit();
        if (p.HasMaxLimit())
            line << " max " << p.GetMaxLimit();
        lines.push_back(line.str());
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Every node but the root: name, parent, shading, culling, properties, and its attribute's
// class, kind and properties. Sorted, so that two nodes of one name compare by content.
std::string NodeDump(FbxScene* scene)
{
    std::vector<std::string> nodes;
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i) {
        FbxObject* o = scene->SourceObjectAt(i);
        if (!o || !o->Is<FbxNode>() || o == scene->RootNode())
            continue;
        auto* node = static_cast<FbxNode*>(o);
        std::ostringstream out;
        out << node->Name() << " under " << (node->GetParent() ? node->GetParent()->Name() : "-") << " shading "
            << node->GetShadingMode() << " culling " << node->cullingMode << "\n"
            << PropertyDump(node);
        FbxNodeAttribute* attribute = node->GetNodeAttributeCount() > 0 ? node->GetNodeAttribute() : nullptr;
        if (!attribute) {
            out << " no attribute\n";
        } else {
            out << " " << attribute->RuntimeClassId().GetName() << " type " << attribute->GetAttributeType();
            if (attribute->Is<FbxMarker>())
                out << " marker " << static_cast<FbxMarker*>(attribute)->GetType();
            if (attribute->Is<FbxSkeleton>())
                out << " skeleton " << static_cast<FbxSkeleton*>(attribute)->GetSkeletonType();
            out << "\n" << PropertyDump(attribute);
        }
        nodes.push_back(out.str());
    }
    std::sort(nodes.begin(), nodes.end());
    std::string all;
    for (const std::string& text : nodes)
        all += text;
    return all;
}

bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx6_models_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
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

struct Form {
    const char* description;
    const char* version;
};
const Form kForms[] = {
    {kAscii6, "FBX201000"},
    {kBinary6, "FBX201000"},
    {kAscii6, "FBX200900v7"},
};

// The text of the "Model" record of the named node in an ASCII file.
std::string ModelRecord(const std::string& text, const std::string& name)
{
    const size_t at = text.find("\tModel: \"Model::" + name + "\"");
    if (at == std::string::npos)
        return "";
    return text.substr(at, text.find("\n\t}\n", at) - at);
}

} // namespace

TEST(Fbx6ModelsTest, NodesAndAttributesReadBackAsWritten)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(std::string(form.description) + " " + form.version);
        WriterEnv env;
        BuildScene(env.scene);
        const std::string written = NodeDump(env.scene);
        const std::string bytes = env.ExportText(form.description, form.version);
        ASSERT_FALSE(bytes.empty()) << env.status.Message();
        EXPECT_EQ(NodeDump(env.scene), written) << "writing changed the scene";
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        ASSERT_TRUE(Import(env, bytes, read, &message)) << message;
        EXPECT_EQ(NodeDump(read), written);
    }
}

// What the writer puts at the end of a model's block, per attribute kind, in an ASCII file.
TEST(Fbx6ModelsTest, ModelRecordsEndWithTheirAttributeRecords)
{
    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNode* root = env.scene->RootNode();
    FbxNode* bare = AddNode(env.scene, root, "Bare", nullptr);
    bare->SetShadingMode(5);
    bare->cullingMode = FbxNode::kCullingOnCCW;
    AddNode(env.scene, root, "Lit", FbxLight::Create(in, "Lamp"));
    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(in, "Cut");
    switcher->AddCameraName("Left");
    switcher->AddCameraName("Right");
    switcher->SetDefaultCameraIndex(1);
    AddNode(env.scene, root, "Cuts", switcher);
    FbxMarker* marker = FbxMarker::Create(in, "Dot");
    marker->SetType(1);
    AddNode(env.scene, root, "Dots", marker);
    const std::string text = env.ExportText(kAscii6, "FBX201000");

    struct Case {
        const char* node;
        const char* tail; // the record's last lines
    } cases[] = {
        {"Bare", "\t\tShading: U\n\t\tCulling: \"CullingOnCCW\"\n\t\tTypeFlags: \"Null\""},
        {"Lit", "\t\tCulling: \"CullingOff\"\n\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124\n"
                "\t\tNodeAttributeName: \"NodeAttribute::Lamp\""},
        {"Cuts", "\t\tCulling: \"CullingOff\"\n\t\tVersion: 101\n\t\tName: \"Model::Camera Switcher\"\n"
                 "\t\tCameraId: 1\n\t\tCameraName: 100\n\t\tCameraIndexName: \"Left\", \"Right\"\n"
                 "\t\tNodeAttributeName: \"NodeAttribute::Cut\""},
        {"Dots", "\t\tCulling: \"CullingOff\"\n\t\tTypeFlags: \"Marker\"\n"
                 "\t\tNodeAttributeName: \"NodeAttribute::Dot\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const std::string record = ModelRecord(text, c.node);
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record.find("\t\tVersion: 232\n"), record.find('\n') + 1) << record;
        EXPECT_EQ(record.substr(record.size() - std::strlen(c.tail)), c.tail) << record;
        EXPECT_NE(record.find("\t\tMultiLayer: 0\n\t\tMultiTake: 0\n"), std::string::npos);
    }
}

// With the option Model off a geometry or switcher node writes a "Null" flag and nothing of its
// attribute; a light keeps its records.
TEST(Fbx6ModelsTest, ModelOptionOffLeavesOutAttributeRecords)
{
    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    AddNode(env.scene, env.scene->RootNode(), "Cuts", FbxCameraSwitcher::Create(in, "Cut"));
    AddNode(env.scene, env.scene->RootNode(), "Lit", FbxLight::Create(in, "Lamp"));
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Model", false);
    const std::string text = env.ExportText(kAscii6, "FBX201000");
    const std::string cuts = ModelRecord(text, "Cuts");
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.substr(cuts.rfind("\t\tCulling")), "\t\tCulling: \"CullingOff\"\n\t\tTypeFlags: \"Null\"");
    const std::string lit = ModelRecord(text, "Lit");
    EXPECT_NE(lit.find("\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124\n\t\tNodeAttributeName: "), std::string::npos)
        << lit;
}
