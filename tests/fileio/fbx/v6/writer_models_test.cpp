// FBX 6 "Model" records and node attributes: a hierarchy with transforms, user properties and
// every attribute kind written and read back (ASCII, binary, and with templates), the records
// the writer puts in a model's block, and the cases where it writes less.

#include "fileio/fbx/v7/writer_fixture.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/plugin_registry.h"
#include "object/color.h"
#include "object/property_ref.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/node/camera.h"
#include "scene/node/camera_stereo.h"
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
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes scenes as FBX 6 files and checks them in two ways. The round trips turn the nodes into
// sorted text with NodeDump, export, import through a temporary file and compare the text again,
// so the order of objects and properties does not matter. The other tests look at the output
// directly: ModelRecord cuts a model's record out of ASCII text, and the embedding tests search a
// written file for marker strings placed in small side files. The last test joins both by reading
// a file and writing it again.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";

void SetVector(FbxObject* object, const char* name, double x, double y, double z)
{
    object->FindProperty(name).SetVector3(FbxDouble3{{x, y, z}});
}

// A null attribute is allowed and leaves the node without one, as "Bare" does below.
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
    // 0.1 has no exact binary form, so it also checks that numbers are written with enough digits
    // to read back unchanged.
    SetVector(arm, "Lcl Translation", 1.5, -2.0, 0.1);
    SetVector(arm, "Lcl Rotation", 10.0, 20.0, 30.0);
    SetVector(arm, "Lcl Scaling", 2.0, 2.0, 0.5);
    arm->SetShadingMode(2);
    arm->cullingMode = FbxNode::kCullingOnCW;
    FbxPropertyRef reach =
        FbxPropertyRef::CreateOnObject(arm, FbxSdkManager::FindDataType("double"), "Reach", "", false);
    // These are the two flags PropertyDump compares. "Pose" below sets only the first, so the dump
    // tells whether each flag is kept on its own.
    reach.ModifyFlag(FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable, true);
    reach.SetDouble(1.25);
    // Both limits enter the dump, so losing either one fails the comparison.
    reach.SetLimits(-1.0, 2.5);
    FbxPropertyRef pose = FbxPropertyRef::CreateOnObject(arm, FbxSdkManager::FindDataType("enum"), "Pose", "", false);
    pose.ModifyFlag(FbxPropertyFlags::FlagUserDefined, true);
    for (const char* text : {"rest", "reach", "grip"})
        pose.AddEnumValue(text);
    // Index 2 is the last text, "grip"; the dump holds the value and the whole list of texts.
    pose.SetInteger(2);

    FbxNode* hand = AddNode(scene, arm, "Hand", FbxNull::Create(in, "HandShape"));
    SetVector(hand, "Lcl Translation", 0.0, 4.0, 0.0);
    // FBX 6 files call the root "Model::Scene" in their connections, so a user's node of that name
    // must not be taken for the root.
    AddNode(scene, hand, "Scene", FbxNull::Create(in, "SceneShape"));
    // FBX 6 connects objects by name, so the two "Twin" nodes must be kept apart by the writer.
    // Their translations, 1 and 2, show in the dump whether both came back with their own values.
    SetVector(AddNode(scene, root, "Twin", FbxNull::Create(in, "TwinA")), "Lcl Translation", 1, 0, 0);
    SetVector(AddNode(scene, root, "Twin", FbxNull::Create(in, "TwinB")), "Lcl Translation", 2, 0, 0);

    const char* markerNames[] = {"Marker", "OpticalMarker", "FKEffector", "IKEffector"};
    for (int32_t type = 0; type < 4; ++type) {
        // The attribute's name is left empty; NodeDump does not print attribute names, so nothing
        // here depends on it.
        FbxMarker* marker = FbxMarker::Create(in, "");
        marker->SetType(type);
        // Size and colour change with the type: type 0 has size 3 and blue 0, type 3 has size 6
        // and blue 0.375. A value that lands on the wrong marker therefore shows.
        marker->FindProperty("Size").SetDouble(3.0 + type);
        SetVector(marker, "Color", 0.25, 0.5, 0.125 * type);
        AddNode(scene, root, markerNames[type], marker);
    }
    // An effector shares the root's sub-type and reads back as a root: not in the table.
    const char* boneNames[] = {"Root", "Limb", "LimbNode"};
    for (int32_t type = 0; type < 3; ++type) {
        // The bones hang under "Arm", which has an attribute and children of its own, so the
        // parent printed in the dump is checked below the top level too.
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

    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(in, "Cuts");
    switcher->AddCameraName("Shot");
    // No node is called "Other": the switcher keeps plain names, and they must come back whether
    // or not a camera matches.
    switcher->AddCameraName("Other");
    switcher->SetDefaultCameraIndex(2);
    AddNode(scene, root, "Switch", switcher);

    // An attribute without a node is a record of its own.
    FbxMarker* loose = FbxMarker::Create(in, "LooseDot");
    loose->SetType(2);
    // NodeDump visits nodes only and does not see this marker, so the round trip looks it up by
    // name and checks type and size separately.
    loose->FindProperty("Size").SetDouble(9.0);
}

// Returns the first source object of that name, whatever its class, or null. For a name used
// twice, such as "Twin", the second object cannot be reached, so callers ask for names used once.
FbxObject* FindByName(FbxScene* scene, const char* name)
{
    for (int32_t i = 0; i < scene->SourceObjectCount(); ++i)
        if (FbxObject* o = scene->SourceObjectAt(i); o && std::strcmp(o->Name(), name) == 0)
            return o;
    return nullptr;
}

// One line per property with its name, type, flags, value, enum texts and limits. The lines are
// sorted because a reader may create properties in another order than the scene builder did.
std::string PropertyDump(FbxObject* o)
{
    // Only these two flags enter the text; a difference in another flag does not fail a
    // comparison.
    constexpr uint32_t kSavedFlags = FbxPropertyFlags::FlagUserDefined | FbxPropertyFlags::FlagAnimatable;
    std::vector<std::string> lines;
    for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
        // A light read back keeps the older names of its angles beside the angles themselves.
        const FbxText name = p.GetHierarchicalName();
        if (o->Is<FbxLight>() && (name == "HotSpot" || name == "Cone angle"))
            continue;
        std::ostringstream line;
        // Seventeen significant digits tell any two different doubles apart, so a change in the
        // last bit changes the text.
        line.precision(17);
        line << "  " << p.GetHierarchicalName().CStr() << " : " << p.GetDataType().GetName() << " f"
             << (p.GetFlags() & kSavedFlags) << " = ";
        const FbxValueType code = p.GetDataType().GetTypeCode();
        // Numbers and vectors go through the stream to get its 17 digits; the other types use the
        // property's own text.
        if (code == FbxValueType::Number) {
            line << p.GetDouble();
        } else if (code == FbxValueType::Vector) {
            const FbxDouble3 v = p.GetVector3();
            line << v[0] << "," << v[1] << "," << v[2];
        } else {
            line << p.GetString().CStr();
        }
        // The value alone would not show that another entry of the list was lost or renamed.
        if (code == FbxValueType::Enum)
            for (int32_t e = 0; e < p.GetEnumCount(); ++e)
                line << " [" << p.GetEnumValue(e) << "]";
        // A limit is printed only when set, so one that appears during reading fails the
        // comparison just as a lost one does.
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
        // For a top-level node the parent's name is the root's name, so two dumps match only if
        // the roots of both scenes are named alike.
        out << node->Name() << " under " << (node->GetParent() ? node->GetParent()->Name() : "-") << " shading "
            << node->GetShadingMode() << " culling " << node->cullingMode << "\n"
            << PropertyDump(node);
        // Only the node's current attribute is dumped; a node with several would have the others
        // ignored.
        FbxNodeAttribute* attribute = node->GetNodeAttributeCount() > 0 ? node->GetNodeAttribute() : nullptr;
        if (!attribute) {
            out << " no attribute\n";
        } else {
            out << " " << attribute->RuntimeClassId().GetName() << " type " << attribute->GetAttributeType();
            // The kinds of markers and skeletons and the camera names of switchers are read
            // through their own getters, so that they are compared even where no property holds
            // them.
            if (attribute->Is<FbxMarker>())
                out << " marker " << static_cast<FbxMarker*>(attribute)->GetType();
            if (attribute->Is<FbxSkeleton>())
                out << " skeleton " << static_cast<FbxSkeleton*>(attribute)->GetSkeletonType();
            if (attribute->Is<FbxCameraSwitcher>()) {
                auto* switcher = static_cast<FbxCameraSwitcher*>(attribute);
                for (int32_t k = 0; k < switcher->GetCameraNameCount(); ++k)
                    out << " [" << switcher->GetCameraName(k) << "]";
            }
            out << "\n" << PropertyDump(attribute);
        }
        nodes.push_back(out.str());
    }
    // Sorts whole texts, not names: the two "Twin" nodes have the same first line and are ordered
    // by their properties, independent of the order in the file.
    std::sort(nodes.begin(), nodes.end());
    std::string all;
    for (const std::string& text : nodes)
        all += text;
    return all;
}

// Puts the bytes in a temporary file, since the importer takes a path, and reads them into the
// given scene. The message is filled on success too; pass null to do without it.
bool Import(WriterEnv& env, const std::string& bytes, FbxScene* into, std::string* message)
{
    // The process id keeps test processes running at once apart. Calls within one process share
    // the path, which works because each call removes the file before it returns.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("fbx6_models_" + std::to_string(::getpid()) + ".fbx"))
                                 .string();
    {
        // The enclosing block closes the stream, so all bytes are on disk before the importer
        // opens the file.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    FbxImporter* importer = FbxImporter::Create(env.manager, "");
    // Import runs only when Initialize succeeded; otherwise the status still holds the message of
    // the failed Initialize.
    const bool ok = importer->Initialize(path.c_str(), -1, env.settings) && importer->Import(into);
    // The text is copied before Dispose, as the status belongs to the importer.
    if (message)
        *message = importer->GetStatus().Message();
    importer->Dispose();
    // With an error code, remove reports a failure there instead of throwing, so a leftover file
    // does not fail the test.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return ok;
}

struct Form {
    const char* description;
    const char* version;
};
// The first and third entries share the format and differ in the version string. The entries hold
// the pointers kAscii6 and kBinary6 themselves, which the last test relies on when it compares a
// description with kAscii6.
const Form kForms[] = {
    {kAscii6, "FBX201000"},
    {kBinary6, "FBX201000"},
    {kAscii6, "FBX200900v7"},
};

// The text of the "Model" record of the named node in an ASCII file.
std::string ModelRecord(const std::string& text, const std::string& name)
{
    // The closing quote keeps "Cut" from finding "Cuts". Of two records with one name the first is
    // returned.
    const size_t at = text.find("\tModel: \"Model::" + name + "\"");
    if (at == std::string::npos)
        return "";
    // The text stops before the newline that precedes the closing brace, so the expected tails
    // below end without a newline.
    return text.substr(at, text.find("\n\t}\n", at) - at);
}

} // namespace

TEST(Fbx6ModelsTest, NodesAndAttributesReadBackAsWritten)
{
    for (const Form& form : kForms) {
        SCOPED_TRACE(std::string(form.description) + " " + form.version);
        WriterEnv env;
        BuildScene(env.scene);
        // Taken before the export, so that it serves twice: against the same scene after writing,
        // and against the scene read back.
        const std::string written = NodeDump(env.scene);
        const std::string bytes = env.ExportText(form.description, form.version);
        ASSERT_FALSE(bytes.empty()) << env.status.Message();
        EXPECT_EQ(NodeDump(env.scene), written) << "writing changed the scene";
        // The target is a second scene of the same manager; the written one stays untouched for
        // comparison.
        FbxScene* read = FbxScene::Create(env.manager, "Read");
        std::string message;
        ASSERT_TRUE(Import(env, bytes, read, &message)) << message;
        EXPECT_EQ(NodeDump(read), written);
        // Attributes made inside model records belong to the scene like every other object.
        FbxObject* arm = FindByName(read, "Arm");
        ASSERT_NE(arm, nullptr);
        FbxNodeAttribute* armShape = static_cast<FbxNode*>(arm)->GetNodeAttribute();
        ASSERT_NE(armShape, nullptr);
        EXPECT_EQ(armShape->GetScene(), read);
        FbxObject* loose = FindByName(read, "LooseDot");
        ASSERT_NE(loose, nullptr);
        // Must hold before the cast below, which does not check the class itself.
        ASSERT_TRUE(loose->Is<FbxMarker>()) << loose->RuntimeClassId().GetName();
        EXPECT_EQ(static_cast<FbxMarker*>(loose)->GetType(), 2);
        EXPECT_EQ(loose->FindProperty("Size").GetDouble(), 9.0);
    }
}

// What the writer puts at the end of a model's block, per attribute kind, in an ASCII file.
TEST(Fbx6ModelsTest, ModelRecordsEndWithTheirAttributeRecords)
{
    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxNode* root = env.scene->RootNode();
    // No attribute at all: the record still ends with a type flag, "Null".
    FbxNode* bare = AddNode(env.scene, root, "Bare", nullptr);
    // Mode 5 is written as the letter U, and the counter-clockwise culling by its name.
    bare->SetShadingMode(5);
    bare->cullingMode = FbxNode::kCullingOnCCW;
    AddNode(env.scene, root, "Lit", FbxLight::Create(in, "Lamp"));
    FbxCameraSwitcher* switcher = FbxCameraSwitcher::Create(in, "Cut");
    switcher->AddCameraName("Left");
    switcher->AddCameraName("Right");
    // This index appears unchanged as "CameraId: 1" in the expected tail.
    switcher->SetDefaultCameraIndex(1);
    AddNode(env.scene, root, "Cuts", switcher);
    FbxMarker* marker = FbxMarker::Create(in, "Dot");
    // A marker of type 1 still has the plain "Marker" as its type flag.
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
        // The version has to be the record's first field: the text after the record's opening line
        // must start with it.
        EXPECT_EQ(record.find("\t\tVersion: 232\n"), record.find('\n') + 1) << record;
        // Compares the end of the record, so a further line after the expected ones fails as well
        // as a missing one.
        EXPECT_EQ(record.substr(record.size() - std::strlen(c.tail)), c.tail) << record;
        // The two fields must follow each other directly; where in the record they stand is left
        // open.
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
    // Must be set before the export, which reads the settings; each WriterEnv has its own, so
    // other tests are not affected.
    env.settings->SetBool("Export|AdvOptGrp|Fbx|Model", false);
    const std::string text = env.ExportText(kAscii6, "FBX201000");
    const std::string cuts = ModelRecord(text, "Cuts");
    ASSERT_FALSE(cuts.empty());
    // Everything from the last "Culling" line to the end is compared, so a switcher field after
    // the "Null" flag would fail.
    EXPECT_EQ(cuts.substr(cuts.rfind("\t\tCulling")), "\t\tCulling: \"CullingOff\"\n\t\tTypeFlags: \"Null\"");
    const std::string lit = ModelRecord(text, "Lit");
    // The same lines the light writes with the option on, up to its attribute name.
    EXPECT_NE(lit.find("\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124\n\t\tNodeAttributeName: "), std::string::npos)
        << lit;
}

// A node's attribute that instances a light of another document names the reference its source
// is listed under, after its own name.
TEST(Fbx6ModelsTest, InstancedAttributeNamesItsReference)
{
    WriterEnv env;
    // A document of its own under the same manager, so the source light is not among the objects
    // of the exported scene.
    FbxDocument* outside = FbxDocument::Create(env.manager, "Outside");
    FbxLight* base = FbxLight::Create(static_cast<FbxObject*>(outside), "BaseLamp");
    // An instance clone keeps a link to its source, and that link is what the writer turns into
    // "NodeAttributeRefTo".
    auto* copy = static_cast<FbxLight*>(base->Clone(FbxCloneInstance, env.scene));
    // Source and copy need different names, or the record would not show which of the two it
    // names.
    copy->SetNameAndInitialName("CopyLamp");
    AddNode(env.scene, env.scene->RootNode(), "Lit", copy);
    const std::string record = ModelRecord(env.ExportText(kAscii6, "FBX201000"), "Lit");
    const std::string tail = "\t\tNodeAttributeName: \"NodeAttribute::CopyLamp\"\n\t\tNodeAttributeRefTo: \"Reference_1\"";
    // Guards the subtraction below, which would wrap around for a record shorter than the tail.
    ASSERT_GE(record.size(), tail.size()) << record;
    EXPECT_EQ(record.substr(record.size() - tail.size()), tail) << record;
}

// With embedding on, a binary file carries the stereo camera's precomputation file and a
// container's template files when they lie beside the written file, and empty records when they
// lie elsewhere; ASCII files and files written with the option off carry no such record.
TEST(Fbx6ModelsTest, PrecompFilesAreEmbeddedOnlyFromTheDocumentsFolders)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("fbx6_embed_" + std::to_string(::getpid()));
    // The written file goes here, which makes this folder the document's own; "elsewhere" is its
    // sibling and not inside it.
    const fs::path beside = base / "out";
    const fs::path elsewhere = base / "elsewhere";
    fs::create_directories(beside);
    fs::create_directories(elsewhere);
    // The stream is a temporary, so the file is closed at the end of the statement. Each side file
    // holds its own text, which tells from the written bytes alone which files were embedded.
    std::ofstream(beside / "inside.precomp") << "INSIDE-PRECOMP-BYTES";
    std::ofstream(elsewhere / "outside.precomp") << "OUTSIDE-PRECOMP-BYTES";
    std::ofstream(beside / "inside.template") << "INSIDE-TEMPLATE-BYTES";
    std::ofstream(elsewhere / "outside.template") << "OUTSIDE-TEMPLATE-BYTES";

    struct Case {
        const char* description;
        bool embed;
        const char* precomp;
        bool record;   // a "PrecompFileContent" record is written
        bool content;  // the file's bytes are in it
    };
    // The cases store bare pointers, so the strings need names that outlive the loop; c_str() of a
    // temporary would dangle.
    const std::string inside = (beside / "inside.precomp").string();
    const std::string outside = (elsewhere / "outside.precomp").string();
    // One case has both the record and the bytes. The others each change one thing: the folder,
    // which leaves an empty record, then the option and then the format, which leave no record at
    // all.
    const Case cases[] = {
        {"FBX 6.0 binary (*.fbx)", true, inside.c_str(), true, true},
        {"FBX 6.0 binary (*.fbx)", true, outside.c_str(), true, false},
        {"FBX 6.0 binary (*.fbx)", false, inside.c_str(), false, false},
        {"FBX 6.0 ascii (*.fbx)", true, inside.c_str(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description) + " " + c.precomp + (c.embed ? " embed" : ""));
        WriterEnv env;
        auto* in = static_cast<FbxObject*>(env.scene);
        FbxNode* rig = FbxNode::Create(in, "Rig");
        env.scene->RootNode()->AddChild(rig);
        FbxCameraStereo* stereo = FbxCameraStereo::Create(in, "Stereo");
        rig->SetNodeAttribute(stereo);
        stereo->precompFileName.SetString(FbxText(c.precomp));
        // A container whose template lies beside the file and which extends one elsewhere.
        FbxContainer* container = FbxContainer::Create(env.scene, "Box");
        ASSERT_NE(container->containerTemplate, nullptr);
        // Both template paths are the same in each case, one beside the file and one elsewhere, so
        // what is embedded of them depends only on the option and the format.
        container->containerTemplate->ContainerTemplatePath.Set(FbxText((beside / "inside.template").string().c_str()));
        container->containerTemplate->AddExtendTemplatePath((elsewhere / "outside.template").string().c_str());
        env.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", c.embed);
        // Exported to a real path, not through ExportText, because which files may be embedded is
        // judged by the written file's folder.
        const std::string path = (beside / "scene.fbx").string();
        FbxExporter* exporter = FbxExporter::Create(env.manager, "");
        const int32_t id = env.manager->GetPluginRegistry()->FindWriterByDescription(c.description);
        ASSERT_TRUE(exporter->Initialize(path.c_str(), id, env.settings));
        exporter->SetExportVersion("FBX201000", 0);
        ASSERT_TRUE(exporter->Export(env.scene)) << exporter->GetStatus().Message();
        exporter->Dispose();
        std::ifstream file(path, std::ios::binary);
        // The empty braces are the end iterator. The whole file is read, zero bytes included, so
        // find works on binary content.
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // Compares presence with the expectation in both directions: a record that should not be
        // there fails too.
        EXPECT_EQ(bytes.find("PrecompFileContent") != std::string::npos, c.record);
        EXPECT_EQ(bytes.find("INSIDE-PRECOMP-BYTES") != std::string::npos, c.content);
        EXPECT_EQ(bytes.find("OUTSIDE-PRECOMP-BYTES"), std::string::npos);
        // The containers follow the option alone (their records are the same for any camera).
        const bool containerContent = c.embed && std::strstr(c.description, "binary") != nullptr;
        EXPECT_EQ(bytes.find("INSIDE-TEMPLATE-BYTES") != std::string::npos, containerContent);
        EXPECT_EQ(bytes.find("OUTSIDE-TEMPLATE-BYTES"), std::string::npos);
    }
    // Clean-up reports errors in ec instead of throwing.
    std::error_code ec;
    fs::remove_all(base, ec);
}

// Bytes a read file carried that no folder could take are kept in memory: a binary file embeds
// them in their places, in place of any file the names lead to (the decoys beside the written
// file), and the extended template held in a file still comes from its file.
TEST(Fbx6ModelsTest, BytesKeptInMemoryAreEmbeddedInPlaceOfFiles)
{
    namespace fs = std::filesystem;
    const fs::path beside = fs::temp_directory_path() / ("fbx6_kept_" + std::to_string(::getpid()));
    fs::create_directories(beside);
    // The decoys lie beside the written file, where they could be embedded, so their absence shows
    // that the bytes in memory took precedence.
    std::ofstream(beside / "decoy.template") << "DECOY-TEMPLATE";
    std::ofstream(beside / "decoy.precomp") << "DECOY-PRECOMP";
    std::ofstream(beside / "u.template") << "U-FROM-ITS-FILE";
    // Copies the characters without the terminating zero.
    const auto bytesOf = [](const char* text) { return FbxByteBuffer(text, text + std::strlen(text)); };

    WriterEnv env;
    FbxNode* rig = FbxNode::Create(env.scene, "Rig");
    env.scene->RootNode()->AddChild(rig);
    FbxCameraStereo* stereo = FbxCameraStereo::Create(env.scene, "Stereo");
    rig->SetNodeAttribute(stereo);
    // The full and the relative name both lead to the decoy, so neither may win over the kept
    // bytes.
    stereo->precompFileName.SetString(FbxText((beside / "decoy.precomp").string().c_str()));
    stereo->relativePrecompFileName.SetString(FbxText("decoy.precomp"));
    stereo->SetPrecompRead("", bytesOf("KEPT-PRECOMP"));
    FbxContainer* container = FbxContainer::Create(env.scene, "Box");
    const FbxText decoy((beside / "decoy.template").string().c_str());
    // The container and its template each have a path of their own; both point to the decoy.
    container->TemplatePath.Set(decoy);
    container->containerTemplate->ContainerTemplatePath.Set(decoy);
    container->containerTemplate->AddExtendTemplatePath("");
    container->containerTemplate->AddExtendTemplatePath((beside / "u.template").string().c_str());
    // Index 0 is the container's own template and index 1 the first extended one. The second
    // extended template has no kept bytes, so its content must come from "u.template".
    ASSERT_TRUE(container->KeepTemplateBytes(0, bytesOf("KEPT-TEMPLATE")));
    ASSERT_TRUE(container->KeepTemplateBytes(1, bytesOf("KEPT-EXTENDED")));
    env.settings->SetBool("Export|AdvOptGrp|Fbx|EMBEDDED", true);
    const std::string path = (beside / "scene.fbx").string();
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    const int32_t id = env.manager->GetPluginRegistry()->FindWriterByDescription(kBinary6);
    ASSERT_TRUE(exporter->Initialize(path.c_str(), id, env.settings));
    exporter->SetExportVersion("FBX201000", 0);
    ASSERT_TRUE(exporter->Export(env.scene)) << exporter->GetStatus().Message();
    exporter->Dispose();
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(bytes.find("KEPT-PRECOMP"), std::string::npos);
    EXPECT_EQ(bytes.find("DECOY-PRECOMP"), std::string::npos);
    EXPECT_EQ(bytes.find("DECOY-TEMPLATE"), std::string::npos);
    const size_t first = bytes.find("KEPT-TEMPLATE"), second = bytes.find("KEPT-EXTENDED"),
                 third = bytes.find("U-FROM-ITS-FILE");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    // The embedded contents must follow the templates' order, own template first and then the
    // extended ones, even though the last comes from a file and the others from memory.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    std::error_code ec;
    fs::remove_all(beside, ec);
}

// A model's sub-type makes its attribute when an FBX 6 file is read ("LimbNode" a skeleton):
// a sub-type a node kept from another file ("LimbNode" over a null) is not written, or the node
// would come back with another attribute. The record names the attribute's own sub-type, the
// attribute comes back as it was, and the second write gives the same bytes.
TEST(Fbx6ModelsTest, KeptFileSubTypeGivesWayToTheAttributes)
{
    const struct {
        const char* kept;
        bool skeleton; // the attribute: a limb-node skeleton, else a null
        const char* record;
    } cases[] = {
        {"LimbNode", false, "\"Model::Arm\", \"Null\""},
        {"Null", true, "\"Model::Arm\", \"LimbNode\""},
    };
    for (const Form& form : kForms) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(form.description) + " " + form.version + " kept " + c.kept);
            WriterEnv env;
            auto* in = static_cast<FbxObject*>(env.scene);
            FbxNodeAttribute* attribute = nullptr;
            if (c.skeleton) {
                FbxSkeleton* limb = FbxSkeleton::Create(in, "Bone");
                // Type 2 is the kind written as "LimbNode".
                limb->SetSkeletonType(2);
                attribute = limb;
            } else {
                attribute = FbxNull::Create(in, "Dot");
            }
            FbxNode* arm = AddNode(env.scene, env.scene->RootNode(), "Arm", attribute);
            arm->KeepFileSubTypeName(c.kept);
            // Makes sure the conflicting sub-type really is on the node; without it the rest would
            // pass without testing anything.
            ASSERT_STREQ(arm->GetFileSubTypeName(), c.kept);
            const std::string first = env.ExportText(form.description, form.version);
            // Compares pointers, which works because kForms stores kAscii6 itself. The binary form
            // is skipped, as ModelRecord looks for ASCII layout.
            if (form.description == kAscii6) {
                EXPECT_NE(ModelRecord(first, "Arm").find(c.record), std::string::npos) << ModelRecord(first, "Arm");
            }

            // A fresh environment, so that nothing from the first scene can help the second write.
            WriterEnv again;
            std::string message;
            ASSERT_TRUE(Import(again, first, again.scene, &message)) << message;
            // The cast is made before the null check, which is fine: casting null gives null.
            auto* read = static_cast<FbxNode*>(FindByName(again.scene, "Arm"));
            ASSERT_NE(read, nullptr);
            ASSERT_NE(read->GetNodeAttribute(), nullptr);
            if (c.skeleton) {
                ASSERT_TRUE(read->GetNodeAttribute()->Is<FbxSkeleton>());
                EXPECT_EQ(static_cast<FbxSkeleton*>(read->GetNodeAttribute())->GetSkeletonType(), 2);
            } else {
                EXPECT_TRUE(read->GetNodeAttribute()->Is<FbxNull>());
            }
            // The sub-type in the file matches the attribute it made, so the node has nothing to
            // keep.
            EXPECT_STREQ(read->GetFileSubTypeName(), "");
            // Inside EXPECT_TRUE a mismatch does not print the two files, which may be binary.
            // Equal bytes also require that the output does not vary from one export to the next.
            EXPECT_TRUE(again.ExportText(form.description, form.version) == first);
        }
    }
}
