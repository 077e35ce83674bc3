// The FBX 6 writer frame: section order and banners, definitions, object headers, "Property"
// records, "Connect" records, template mode, failures, and the scene left as it was. Expected
// texts are written by hand from the record layouts. Files are checked record by record through
// the field stream, not read back into scenes (the write-read round trips are in
// round_trip_test.cpp and the families' own tests).

#include "fileio/fbx/v6/writer.h"

#include "fileio/fbx/layer_names.h"
#include "fileio/fbx/v7/writer_fixture.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/document.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/nurbs.h"
#include "scene/geometry/nurbs_curve.h"
#include "scene/geometry/patch.h"
#include "scene/node/generic_node.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/shading/surface_phong.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using Flags = FbxPropertyFlags;

// The exporter picks the file form from one of these descriptions; the version name is a separate
// argument of ExportText. The descriptions say 6.0, but the version number read back from the
// files is 6100.
constexpr const char* kAscii6 = "FBX 6.0 ascii (*.fbx)";
constexpr const char* kBinary6 = "FBX 6.0 binary (*.fbx)";
constexpr const char* kEncrypted6 = "FBX 6.0 encrypted (*.fbx)";

// Creates the property on the object and switches on the given flag bits. The returned reference
// stands for the new property, so a caller can chain a setter such as SetInteger(7) onto it. The
// user-defined flag is not added here: a caller that wants "U" in the written record has to pass
// it.
FbxPropertyRef UserProperty(FbxObject* object, FbxDataTypeIndex type, const char* name, uint32_t flags)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(object, FbxBuiltinDataType(type), name);
    p.ModifyFlag(flags, true);
    return p;
}

// Root -> "Cube" (mesh "CubeMesh", material "Red", three user properties); a nested document
// "Lib" holding the material "Blue".
struct SmallScene {
    // Builds the members in a fixed order that the expected texts below rely on, since records are
    // listed in source order. Adding, removing or reordering a member here changes the definition
    // counts, the "Connect" lists and the exact record lists of several tests.
    explicit SmallScene(FbxScene* scene)
    {
        auto* in = static_cast<FbxObject*>(scene);
        node = FbxNode::Create(in, "Cube");
        mesh = FbxMesh::Create(in, "CubeMesh");
        node->SetNodeAttribute(mesh);
        scene->RootNode()->AddChild(node);
        red = FbxSurfacePhong::Create(in, "Red");
        node->AddMaterial(red);
        // Becomes "AU" with the values 7,7,7 in the file: the value itself, then a minimum and a
        // maximum, although no limit is set here.
        UserProperty(node, FbxDataTypeIndex::Integer, "Steps", Flags::FlagUserDefined | Flags::FlagAnimatable)
            .SetInteger(7);
        // The user-defined flag is missing on purpose for the expected text: the record's flags
        // then read "A+H", without a "U".
        UserProperty(node, FbxDataTypeIndex::Bool, "Seen", Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagHidden)
            .SetBool(true);
        // The selected entry is index 1, which is "y". The record carries the index and then all
        // the texts joined by "~": 1, "x~y~z".
        FbxPropertyRef mode = UserProperty(node, FbxDataTypeIndex::Enum, "Mode", Flags::FlagUserDefined);
        for (const char* text : {"x", "y", "z"})
            mode.AddEnumValue(text);
        mode.SetInteger(1);
        lib = FbxDocument::Create(in, "Lib");
        // Created inside the nested document and not in the scene, so it is written under the
        // document's name as "Material::Lib::Blue", while "Red" stays "Material::Red".
        blue = FbxSurfacePhong::Create(static_cast<FbxObject*>(lib), "Blue");
    }
    // Plain pointers to objects that live in the scene. This struct releases nothing, and the
    // pointers may be used only as long as the scene given to the constructor exists, which is why
    // the tests declare the WriterEnv first.
    FbxNode* node;
    FbxMesh* mesh;
    FbxSurfacePhong* red;
    FbxDocument* lib;
    FbxSurfacePhong* blue;
};

// Every document below the scene, every member with its names, flags, connections and
// property values: two equal texts mean an unchanged scene.
std::string SceneState(FbxDocument* document, int depth = 0)
{
    // The text is built in the order in which the members, connections and properties are stored,
    // so a write that puts everything back but in another order also makes two texts differ.
    std::ostringstream out;
    out << "document " << document->Name() << "\n";
    for (int32_t i = 0; i < document->SourceObjectCount(); ++i) {
        FbxObject* o = document->SourceObjectAt(i);
        // The name and the initial name are both recorded, because the write renames objects for a
        // while (nested members, unnamed attributes) and a restore that forgets one of the two
        // would otherwise go unnoticed. The flags show members that were hidden for the write and
        // not shown again.
        out << o->RuntimeClassId().GetName() << " " << o->Name() << " / " << o->InitialName()
            << " flags=" << o->GetAllFlags() << "\n";
        for (int32_t k = 0; k < o->SourceObjectCount(); ++k)
            out << "  <- " << o->SourceObjectAt(k)->Name() << "\n";
        for (int32_t k = 0; k < o->DestinationObjectCount(); ++k)
            out << "  -> " << o->DestinationObjectAt(k)->Name() << "\n";
        for (FbxPropertyRef p = o->FirstProperty(); p.IsValid(); p = o->NextProperty(p)) {
            // "d=" records whether the value counts as the default, apart from the value itself. A
            // property that was set and then set back to the same number can have an equal "v="
            // and still differ here. The limits are recorded as present or absent, not by their
            // numbers.
            out << "  " << p.GetHierarchicalName().CStr() << " f=" << p.GetFlags() << " d=" << p.IsDefaultValue()
                << " v=" << p.GetString().CStr() << " lim=" << p.HasMinLimit() << p.HasMaxLimit();
            // The unfiltered list is used so that sources which a filter would pass over also show
            // up in the text.
            for (int32_t k = 0; k < p.SourceObjectCountUnfiltered(); ++k)
                out << " <-" << p.SourceObjectAtUnfiltered(k)->Name();
            out << "\n";
        }
        // Nested documents are described in full right after their own entry. The test against the
        // document itself and the depth limit end the recursion if documents contain themselves or
        // each other: with depth starting at 0, at most nine levels are printed.
        if (o->Is<FbxDocument>() && o != document && depth < 8)
            out << SceneState(static_cast<FbxDocument*>(o), depth + 1);
    }
    return out.str();
}

// The top-level record names of a file in file order.
std::vector<std::string> TopLevelRecords(const std::string& bytes, int32_t* version = nullptr, bool* binary = nullptr)
{
    // Opens the bytes as a file would be opened and walks the fields of the outermost level,
    // without descending into them. The two output pointers are optional and are left untouched
    // when they are null.
    std::vector<std::string> names;
    MemoryByteStream in;
    in.data = bytes;
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    FbxFileHeader header;
    // A file that does not open marks the test as failed but does not stop it. The caller gets an
    // empty list, and its version and binary variables keep the values they had before the call.
    if (!s.OpenStream(&in, nullptr, nullptr, false, true, &header)) {
        ADD_FAILURE() << "does not open: " << status.Message();
        return names;
    }
    if (version)
        *version = s.FileVersion();
    if (binary)
        *binary = s.IsBinary();
    for (int32_t i = 0, n = s.FieldCount(); i < n; ++i) {
        // Fields without a name are passed over, so the result can be shorter than FieldCount().
        const char* name = s.FieldNameInFileOrder(i);
        if (name)
            names.emplace_back(name);
    }
    return names;
}

// Turns literals into strings so that EXPECT_EQ compares contents and not pointers. An empty list
// and a list with one empty text mean different things in these tests: Strings({}) says there is
// no such record, Strings({""}) says there is one record without values.
std::vector<std::string> Strings(std::initializer_list<const char*> list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

} // namespace

// ---- Layout --------------------------------------------------------------------------------

TEST(Fbx6WriterTest, SectionsComeInOrderWithTheirBanners)
{
    struct Case {
        const char* description;
        bool sceneDocument;
        std::vector<std::string> records;
    };
    // The header extension is read at open, not as a record of the main section.
    const std::vector<std::string> sceneRecords =
        Strings({"Document", "References", "Definitions", "Objects", "Connections", "Takes", "Version5"});
    // A document that is not a scene has neither "Takes" nor "Version5"; the rest keeps the same
    // order.
    const std::vector<std::string> documentRecords =
        Strings({"Document", "References", "Definitions", "Objects", "Connections"});
    const Case cases[] = {
        {kAscii6, true, sceneRecords},
        {kBinary6, true, sceneRecords},
        {kAscii6, false, documentRecords},
        {kBinary6, false, documentRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.description) + (c.sceneDocument ? " scene" : " document"));
        WriterEnv env;
        SmallScene small(env.scene);
        // With a null document the scene itself is written. Passing small.lib writes the nested
        // document as the root of the file, which gives the shorter record list.
        const std::string bytes = env.ExportText(c.description, "FBX201000", c.sceneDocument ? nullptr : small.lib);
        int32_t version = 0;
        std::vector<std::string> top = TopLevelRecords(bytes, &version);
        // Binary files carry the creation time, creator and file id of their framing.
        std::erase_if(top, [](const std::string& n) { return n == "FileId" || n == "CreationTime" || n == "Creator"; });
        EXPECT_EQ(top, c.records);
        EXPECT_EQ(version, 6100);
    }

    // The banners of the ASCII form: an empty comment, the title, 66 dashes, an empty comment.
    WriterEnv env;
    SmallScene small(env.scene);
    const std::string text = env.ExportText(kAscii6, "FBX201000");
    const std::string dashes(66, '-');
    // The search position moves behind each banner that was found, so the loop proves the order of
    // the sections as well as their presence. A banner that comes too early in the file is not
    // found and ends the test.
    size_t at = 0;
    for (const char* title : {" Document Description", " Document References", " Object definitions",
                              " Object properties", " Object connections"}) {
        // Checks the title line and the line of dashes below it, for example "; Object
        // definitions" followed by ";" and 66 dashes. The titles in the list bring their own
        // leading space.
        const std::string banner = std::string(";") + title + "\n;" + dashes + "\n";
        const size_t found = text.find(banner, at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found + banner.size();
    }
    // This title follows the semicolon directly, without the space the others have, and it has to
    // come after the banner of the connections.
    EXPECT_NE(text.find(";Version 5 settings\n;" + dashes + "\n", at), std::string::npos);
}

// The version name selects the name of the property blocks and whether templates are written, but
// not the version number, which stays 6100. The option removes the "Version5" section and nothing
// else that is checked here.
TEST(Fbx6WriterTest, OptionsAndVersionNamesSteerTheFile)
{
    struct Case {
        const char* version;
        const char* option;  // turned off, or null
        const char* blockName;
        bool templates;
        bool version5;
    };
    // Only the exact spelling "FBX200900v7" turns on "Properties70" and the templates. The
    // lower-case "fbx200900v7" and the empty name give the same result as "FBX201000", so the name
    // is compared with regard to case.
    const Case cases[] = {
        {"FBX201000", nullptr, "Properties60", false, true},
        {"FBX200611", nullptr, "Properties60", false, true},
        {"", nullptr, "Properties60", false, true},
        {"FBX200900", nullptr, "Properties60", false, true},
        {"fbx200900v7", nullptr, "Properties60", false, true},
        {"FBX200900v7", nullptr, "Properties70", true, true},
        {"FBX201000", "Export|AdvOptGrp|Fbx|Global_Settings", "Properties60", false, false},
    };
    for (const Case& c : cases) {
        for (const char* description : {kAscii6, kBinary6}) {
            SCOPED_TRACE(std::string(c.version) + " " + description);
            WriterEnv env;
            SmallScene small(env.scene);
            if (c.option)
                env.settings->SetBool(c.option, false);
            const std::string bytes = env.ExportText(description, c.version);
            int32_t version = 0;
            const std::vector<std::string> top = TopLevelRecords(bytes, &version);
            EXPECT_EQ(version, 6100);
            EXPECT_EQ(std::count(top.begin(), top.end(), "Version5"), c.version5 ? 1 : 0);
            const Dump dump = DumpFile(bytes);
            // The result is one entry because a single model is written: "Cube" has a record and
            // the root node has none. If the block had the other name, the path would match
            // nothing and the size would be 0.
            EXPECT_EQ(ValuesAt(dump, std::string("Objects/Model/") + c.blockName).size(), 1u);
            // One template per type, and with the node's the mesh class it holds inside its record.
            EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType/PropertyTemplate"),
                      c.templates ? Strings({"FbxNode", "FbxMesh", "FbxSurfacePhong", "FbxDocumentInfo",
                                             "FbxGlobalSettings", "FbxDocument"})
                                  : Strings({}));
        }
    }
}

// Objects are counted by the records they get, not by the members of the scene. The root node and
// the mesh held by "Cube" do not add to any count.
TEST(Fbx6WriterTest, DefinitionsCountTheWrittenObjects)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        SmallScene small(env.scene);
        // A NURBS curve attribute is other geometry: counted and written on its own.
        FbxNode* curveNode = FbxNode::Create(static_cast<FbxObject*>(env.scene), "Path");
        // Unlike the mesh, this attribute adds a "Geometry" type to the definitions although a
        // node holds it. That makes the difference between the two kinds of attribute visible in
        // the counts.
        curveNode->SetNodeAttribute(FbxNurbsCurve::Create(static_cast<FbxObject*>(env.scene), "PathCurve"));
        env.scene->RootNode()->AddChild(curveNode);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        EXPECT_EQ(FirstAt(dump, "Definitions/Version"), "100");
        // Two models, two materials (one from the nested document), the curve, the scene
        // information, the global settings and the nested document: 8.
        EXPECT_EQ(FirstAt(dump, "Definitions/Count"), "8");
        EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType"),
                  Strings({"Model", "Material", "SceneInfo", "GlobalSettings", "Document", "Geometry"}));
        // The counts stand in the order of the types above: "Cube" and "Path" are the 2 models,
        // "Red" and "Blue" the 2 materials, and "PathCurve" the 1 geometry. Together they make the
        // total of 8, so a new object in the scene has to change both expectations.
        EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType/Count"), Strings({"2", "2", "1", "1", "1", "1"}));
    }
}

// ---- Objects -------------------------------------------------------------------------------

TEST(Fbx6WriterTest, ObjectHeadersNameObjectsWithTheirPrefix)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        SmallScene small(env.scene);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        // The dump joins the values of a record with single spaces. The space at the end stands
        // for a second value that is empty, the type of the object; for the node below that value
        // is "Mesh".
        EXPECT_EQ(ValuesAt(dump, "Objects/Document"), Strings({"Document::Lib "}));
        EXPECT_EQ(ValuesAt(dump, "Objects/Model"), Strings({"Model::Cube Mesh"}));
        EXPECT_EQ(ValuesAt(dump, "Objects/Material"), Strings({"Material::Red ", "Material::Lib::Blue "}));
        EXPECT_EQ(ValuesAt(dump, "Objects/SceneInfo"), Strings({"SceneInfo::GlobalInfo UserData"}));
        // One record that has no values in its header, which is not the same as no record.
        EXPECT_EQ(ValuesAt(dump, "Objects/GlobalSettings"), Strings({""}));
        // The mesh lives inside its node's record: no record of its own.
        EXPECT_TRUE(ValuesAt(dump, "Objects/Geometry").empty());
    }
}

// Checks the same records twice: as exact text lines of the ASCII file and as values read back
// from the binary file, so that both forms are held to one layout.
TEST(Fbx6WriterTest, PropertyRecordsCarryTypeFlagsValueLimitsAndEnumTexts)
{
    struct Case {
        const char* name;
        const char* ascii;   // the line of the ASCII file
        const char* values;  // the same record's values through the field stream
    };
    // In the last column the values are joined by spaces, so an empty flags text shows as two
    // spaces in a row, as in "Show bool  1". The type names are compared with their case: a "Bool"
    // made by the test and a "bool" of the node are different texts.
    const Case cases[] = {
        {"Steps", "Property: \"Steps\", \"Integer\", \"AU\",7,7,7", "Steps Integer AU 7 7 7"},
        {"Seen", "Property: \"Seen\", \"Bool\", \"A+H\",1", "Seen Bool A+H 1"},
        {"Mode", "Property: \"Mode\", \"enum\", \"U\",1, \"x~y~z\"", "Mode enum U 1 x~y~z"},
        {"Lcl Scaling", "Property: \"Lcl Scaling\", \"Lcl Scaling\", \"A\",1,1,1", "Lcl Scaling Lcl Scaling A 1 1 1"},
        {"Show", "Property: \"Show\", \"bool\", \"\",1", "Show bool  1"},
        // The mesh's properties follow the node's, marked "N".
        {"Primary Visibility", "Property: \"Primary Visibility\", \"bool\", \"N\",1", "Primary Visibility bool N 1"},
    };
    WriterEnv env;
    SmallScene small(env.scene);
    const std::string text = env.ExportText(kAscii6, "FBX201000");
    const Dump binary = DumpFile(env.ExportText(kBinary6, "FBX201000"));
    const std::vector<std::string> records = ValuesAt(binary, "Objects/Model/Properties60/Property");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three tabs and the line end belong to the search text. They pin the nesting level
        // and make sure that nothing follows the last value, so "7,7,7" cannot match a longer
        // list.
        EXPECT_NE(text.find(std::string("\t\t\t") + c.ascii + "\n"), std::string::npos);
        // Exactly one match also rules out a property that is written for the node and again for
        // its attribute.
        EXPECT_EQ(std::count(records.begin(), records.end(), c.values), 1);
    }
    // The limits are written, not stored: the property is as it was.
    EXPECT_FALSE(small.node->FindProperty("Steps").HasMinLimit());
    // Node properties first, then the attribute's.
    auto index = [&](const char* prefix) {
        // Finds the first record that begins with the prefix. The prefixes end with a space so
        // that a longer property name with the same beginning does not match.
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].rfind(prefix, 0) == 0)
                return i;
        // Without a match the result lies behind the last record. A missing "Primary Visibility"
        // would therefore pass the order check below; the counts in the loop above are what prove
        // that the record exists.
        return records.size();
    };
    EXPECT_LT(index("Mode "), index("Primary Visibility "));
}

// ---- Connections ---------------------------------------------------------------------------

TEST(Fbx6WriterTest, ConnectRecordsNameBothEnds)
{
    // The first letter of a record describes the source and the second the destination: O for an
    // object, P for a property, D for a document. A property end adds the property's name behind
    // its object's name, as in "Material::Red DiffuseColor". The mesh has no record because it is
    // written inside its node.
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        SmallScene small(env.scene);
        FbxNode* curveNode = FbxNode::Create(static_cast<FbxObject*>(env.scene), "Path");
        curveNode->SetNodeAttribute(FbxNurbsCurve::Create(static_cast<FbxObject*>(env.scene), "PathCurve"));
        env.scene->RootNode()->AddChild(curveNode);
        // Property ends: a material's colour fed by the other material, and the node's
        // translation feeding the material's ambient factor.
        small.red->FindProperty("DiffuseColor").LinkSource(small.blue);
        // A property feeding a property gives a "PP" record, where the object linked to
        // "DiffuseColor" above gives "OP". In the file the "AmbientColor" record comes first
        // although it is linked second, so the order of these calls does not decide the order of
        // the records.
        small.red->FindProperty("AmbientColor").LinkSourceProperty(small.node->FindProperty("Lcl Translation"));
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        // The scene's members in source order (root node first), each with what ends at it or
        // at its properties; the flattened material last, back to its nested document.
        EXPECT_EQ(ValuesAt(dump, "Connections/Connect"),
                  Strings({"OO Model::Cube Model::Scene",
                           "OO Model::Path Model::Scene",
                           "OO Material::Red Model::Cube",
                           "PP Model::Cube Lcl Translation Material::Red AmbientColor",
                           "OP Material::Lib::Blue Material::Red DiffuseColor",
                           "OO Geometry::PathCurve Model::Path",
                           "OD Material::Lib::Blue Document::Lib"}));
        // The records call the root node "Model::Scene". That name must not remain on the object
        // after the write.
        EXPECT_STREQ(env.scene->RootNode()->Name(), "RootNode");
    }
}

// ---- Entries and failures ------------------------------------------------------------------

TEST(Fbx6WriterTest, EveryEntryWritesItsForm)
{
    struct Case {
        const char* description;
        bool binary;
    };
    const Case cases[] = {{kBinary6, true}, {kAscii6, false}, {kEncrypted6, true}};
    for (const Case& c : cases) {
        // These names all lead to the same file version, so the form of the file depends on the
        // description alone.
        for (const char* version : {"FBX201000", "FBX200900", "FBX200611"}) {
            SCOPED_TRACE(std::string(c.description) + " " + version);
            WriterEnv env;
            SmallScene small(env.scene);
            const std::string bytes = env.ExportText(c.description, version);
            if (std::strcmp(c.description, kEncrypted6) == 0)
                continue; // opened only with its password
            int32_t fileVersion = 0;
            bool binary = false;
            TopLevelRecords(bytes, &fileVersion, &binary);
            EXPECT_EQ(fileVersion, 6100);
            EXPECT_EQ(binary, c.binary);
        }
    }
}

// The writer is used directly, without the exporter choosing it, to reach calls in an order that a
// normal export would not make. It gets the exporter's status object, so its messages are read
// from there.
TEST(Fbx6WriterTest, FailuresReportTheirFixedTexts)
{
    WriterEnv env;
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    Fbx6FileWriter writer(*env.manager, *exporter, 0, exporter->GetStatus());
    // No file has been created yet either, but the message is about the document: the document is
    // checked before the file.
    EXPECT_FALSE(writer.Write(nullptr));
    EXPECT_STREQ(exporter->GetStatus().Message(), "Invalid document handle");
    // Cleared between the steps so that a message left from the call before cannot satisfy the
    // next check.
    exporter->GetStatus().Clear();
    EXPECT_FALSE(writer.WriteAll(env.scene));
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not created");
    exporter->GetStatus().Clear();
    MemoryByteStream out;
    ASSERT_TRUE(writer.FileCreateOnStream(&out, nullptr));
    EXPECT_TRUE(writer.FileClose());
    // The first close ends the open state, so a second one is reported as an error instead of
    // being accepted silently.
    EXPECT_FALSE(writer.FileClose());
    EXPECT_STREQ(exporter->GetStatus().Message(), "File not opened");
    exporter->Dispose();
}

// ---- The scene after a write ---------------------------------------------------------------

TEST(Fbx6WriterTest, WritingLeavesTheSceneAsItWasAlsoWhenItFails)
{
    // Output limits in bytes: none, inside the header, the definitions, the objects, the end.
    for (int64_t limit : {int64_t(-1), int64_t(10), int64_t(900), int64_t(6000), int64_t(12000)}) {
        // The scene is built anew for each limit and each form, so a failed write cannot affect
        // the one after it.
        for (const char* description : {kAscii6, kBinary6}) {
            SCOPED_TRACE(std::to_string(limit) + " " + description);
            WriterEnv env;
            SmallScene small(env.scene);
            // Left out or hidden by the preparation: an animation stack, an area light, a Byte
            // and a Vector2 property for FBX 2006, and the node's "Visibility Inheritance".
            FbxAnimStack::Create(static_cast<FbxObject*>(env.scene), "Take 001");
            FbxLight* light = FbxLight::Create(static_cast<FbxObject*>(env.scene), "Lamp");
            FbxNode* lampNode = FbxNode::Create(static_cast<FbxObject*>(env.scene), "LampNode");
            lampNode->SetNodeAttribute(light);
            env.scene->RootNode()->AddChild(lampNode);
            // The scene keeps the 3, while the file has to hold 0 (see the "LightType enum N 0"
            // record below). The value is replaced for the write and has to be put back
            // afterwards.
            light->FindProperty("LightType").SetInteger(3);
            // The two angles appear in the file as "HotSpot" 20.5 and "Cone angle" 40.25. This
            // light has not been given a "HotSpot" by the test, so the state compared at the end
            // also shows whether a property added for the write was taken away again.
            light->FindProperty("InnerAngle").SetDouble(20.5);
            light->FindProperty("OuterAngle").SetDouble(40.25);
            // A second light holds a "HotSpot" of its own already, at its default value.
            FbxLight* spot = FbxLight::Create(static_cast<FbxObject*>(env.scene), "Spot");
            UserProperty(spot, FbxDataTypeIndex::Number, "HotSpot", Flags::FlagUserDefined);
            // The angle differs from the existing "HotSpot" on purpose. Copying 12.5 into that
            // property without undoing it, or removing the property as if the writer had made it,
            // changes the state text. This light has no node, so its values are not among the
            // model records checked below.
            spot->FindProperty("InnerAngle").SetDouble(12.5);
            // An unnamed attribute takes its node's name for the write.
            FbxNode* path = FbxNode::Create(static_cast<FbxObject*>(env.scene), "Path");
            path->SetNodeAttribute(FbxNurbsCurve::Create(static_cast<FbxObject*>(env.scene), ""));
            env.scene->RootNode()->AddChild(path);
            UserProperty(small.node, FbxDataTypeIndex::Byte, "Tiny", Flags::FlagUserDefined);
            UserProperty(small.node, FbxDataTypeIndex::Vector2, "Pair", Flags::FlagUserDefined);
            // What the caller left out or hid stays so.
            FbxSurfacePhong* unsaved = FbxSurfacePhong::Create(static_cast<FbxObject*>(env.scene), "Unsaved");
            unsaved->SetFlags(FbxObjectFlagSavable, false);
            // The property is already hidden before the write. If the writer cleared every such
            // flag when it cleans up, and not just those it had set itself, the flags in the state
            // text would differ.
            small.node->FindProperty("Visibility Inheritance").ModifyFlag(Flags::FlagNotSaved, true);
            // Has to stay behind the last change to the scene and before the export; a later
            // change in the setup would be taken for damage done by the writer.
            const std::string before = SceneState(env.scene);
            MemoryByteStream out;
            out.writeLimit = limit;
            const bool ok = env.Export(out, description, "FBX200611");
            // Only the write without a limit may succeed. The largest limit, 12000, must therefore
            // stay below the size of the finished file; a scene made much smaller would no longer
            // fail there.
            EXPECT_EQ(ok, limit < 0) << env.status.Message();
            // Creation fails inside the header; later failures name the section.
            if (!ok && limit > 10) {
                // The text is compared up to the opening parenthesis, because the section named
                // behind it depends on where the limit falls.
                EXPECT_EQ(std::string(env.status.Message()).rfind("Out of disk space (", 0), 0u) << env.status.Message();
            }
            // Stands before the early continue so that it covers the failed writes too, where the
            // cleanup has to run from the middle of the file.
            EXPECT_EQ(SceneState(env.scene), before);
            if (!ok)
                continue;
            const Dump dump = DumpFile(out.data);
            const std::vector<std::string> models = ValuesAt(dump, "Objects/Model/Properties60/Property");
            for (const char* hidden : {"Tiny ", "Pair ", "Visibility Inheritance "}) {
                EXPECT_EQ(std::count_if(models.begin(), models.end(),
                                        [&](const std::string& r) { return r.rfind(hidden, 0) == 0; }),
                          0)
                    << hidden;
            }
            // The "N" marks a property that belongs to the node's attribute, here the light held
            // by "LampNode".
            EXPECT_EQ(std::count(models.begin(), models.end(), "LightType enum N 0"), 1);
            EXPECT_EQ(std::count(models.begin(), models.end(), "HotSpot Number AN 20.5"), 1);
            EXPECT_EQ(std::count(models.begin(), models.end(), "Cone angle Number AN 40.25"), 1);
            // Named after its node, then made unique against it for the write.
            EXPECT_EQ(ValuesAt(dump, "Objects/Geometry"), Strings({"Geometry::Path_ncl1_1 NurbsCurve"}));
            EXPECT_EQ(ValuesAt(dump, "Objects/AnimationStack").size(), 0u);
            // "Unsaved" is a member of the scene but has no record, because the caller had
            // switched off its savable flag.
            EXPECT_EQ(ValuesAt(dump, "Objects/Material"), Strings({"Material::Red ", "Material::Lib::Blue "}));
        }
    }
}

// ---- Support -------------------------------------------------------------------------------

TEST(Fbx6WriterTest, SupportNamesAndTests)
{
    // The tab at the end is part of the name, here and for "Hardlight", and has to survive any
    // tidying of the table.
    EXPECT_EQ(std::string(BlendModeName(12)), "Screen\t");
    EXPECT_EQ(std::string(BlendModeName(17)), "Hardlight\t");
    // Negative numbers, numbers past the end and gaps within the range all fall back to "Normal".
    // 31 still has a name of its own, 32 does not.
    for (int32_t mode : {5, 32, -1})
        EXPECT_STREQ(BlendModeName(mode), "Normal") << mode;
    EXPECT_STREQ(BlendModeName(31), "MaxBlend");
    EXPECT_STREQ(MappingModeName(4), "ByEdge");
    EXPECT_STREQ(MappingModeName(5), "AllSame");
    EXPECT_STREQ(MappingModeName(6), "NoMappingInformation");

    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    // States for each object whether it is other geometry and whether it gets a record of its own,
    // depending on whether a node holds it.
    struct Case {
        FbxObject* object;
        bool withNode;
        bool otherGeometry;
        bool ownObject;
    };
    // A mesh is the telling pair: held by a node it is written inside that node, without a node it
    // needs its own record. The NURBS curve gets its own record even when a node holds it, because
    // it counts as other geometry. The material is no attribute, so its row must not ask for a
    // node: the cast in the loop assumes one.
    const Case cases[] = {
        {FbxMesh::Create(in, "m1"), true, false, false},
        {FbxMesh::Create(in, "m2"), false, false, true},
        {FbxNurbs::Create(in, "n"), true, false, false},
        {FbxPatch::Create(in, "p"), true, false, false},
        {FbxNurbsCurve::Create(in, "c"), true, true, true},
        {FbxSurfacePhong::Create(in, "s"), false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object->Name());
        if (c.withNode)
            FbxNode::Create(in, "holder")->SetNodeAttribute(static_cast<FbxNodeAttribute*>(c.object));
        EXPECT_EQ(IsOtherGeometry(c.object), c.otherGeometry);
        EXPECT_EQ(IsWrittenAsOwnObject(c.object), c.ownObject);
    }
    EXPECT_FALSE(IsOtherGeometry(nullptr));
    // A null pointer does not meet the conditions for being written inside a node, so the answer
    // is true. A caller cannot use this result as a test for a valid object.
    EXPECT_TRUE(IsWrittenAsOwnObject(nullptr));

    // Q instances P and R instances Q: P first, R last whatever the order given.
    FbxObject* p = FbxSurfacePhong::Create(in, "P");
    FbxObject* q = p->Clone(FbxCloneInstance, in);
    FbxObject* r = q->Clone(FbxCloneInstance, in);
    EXPECT_EQ(GetParentDepth(p), 0);
    EXPECT_EQ(GetParentDepth(q), 1);
    EXPECT_EQ(GetParentDepth(r), 2);
    // Given in exactly the reverse of the wanted order, so a sort that does nothing fails. The
    // depths 2, 1, 0 have to come out as 0, 1, 2, which puts a source before its instances.
    std::vector<FbxObject*> objects{r, q, p};
    SortByInstanceDepth(objects);
    EXPECT_EQ(objects, (std::vector<FbxObject*>{p, q, r}));
}

// Builds the chain from layer to curve node to curve to key one link at a time and asks again
// after each step. The answer may change only with the last link. No file is created, since the
// question concerns the scene alone.
TEST(Fbx6WriterTest, AnAnimatedObjectHasAKeyInTheLayer)
{
    WriterEnv env;
    auto* in = static_cast<FbxObject*>(env.scene);
    FbxExporter* exporter = FbxExporter::Create(env.manager, "");
    Fbx6FileWriter writer(*env.manager, *exporter, 0, exporter->GetStatus());
    FbxNode* node = FbxNode::Create(in, "n");
    FbxAnimStack* stack = FbxAnimStack::Create(in, "Take");
    FbxAnimLayer* layer = FbxAnimLayer::Create(in, "Base");
    // A second layer of the same stack that stays empty. It shows that a key counts for its own
    // layer and not for the whole stack.
    FbxAnimLayer* other = FbxAnimLayer::Create(in, "Other");
    stack->AddMember(layer);
    stack->AddMember(other);
    EXPECT_FALSE(writer.IsAnimatedInLayer(node, layer));
    // The true asks for the curve node to be created if the layer has none for this property.
    FbxAnimCurveNode* curveNode = node->lclTranslation.Ref().GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_FALSE(writer.IsAnimatedInLayer(node, layer)); // a curve node without curves
    FbxAnimCurve* curve = FbxAnimCurve::Create(in, "x");
    ASSERT_TRUE(curveNode->ConnectToChannel(curve, 0));
    EXPECT_FALSE(writer.IsAnimatedInLayer(node, layer)); // a curve without keys
    curve->KeyAddDefault(FbxTimeValue());
    EXPECT_TRUE(writer.IsAnimatedInLayer(node, layer));
    EXPECT_FALSE(writer.IsAnimatedInLayer(node, other));
    // Asks without creating. The null result proves that the question about this layer did not add
    // a curve node to it as a side effect.
    EXPECT_EQ(node->lclTranslation.Ref().GetCurveNode(other, false), nullptr);
    exporter->Dispose();
}

// An object that is not savable has to vanish from three places at once: the object records, the
// definition counts and the connections. A connection left behind would name an object that the
// file does not contain.
TEST(Fbx6WriterTest, ObjectsLeftOutOfTheWriteHaveNoRecords)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        SmallScene small(env.scene);
        FbxNode* hidden = FbxNode::Create(static_cast<FbxObject*>(env.scene), "Hidden");
        env.scene->RootNode()->AddChild(hidden);
        hidden->SetFlags(FbxObjectFlagSavable, false);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        EXPECT_EQ(ValuesAt(dump, "Objects/Model"), Strings({"Model::Cube Mesh"}));
        // "Model" is the first type in the definitions, so the first count is that of the models:
        // "Cube" alone, without "Hidden".
        EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType/Count").front(), "1");
        for (const std::string& c : ValuesAt(dump, "Connections/Connect"))
            EXPECT_EQ(c.find("Hidden"), std::string::npos) << c;
    }
}

// An instance of an object of another document names the reference its source is listed under.
TEST(Fbx6WriterTest, InstancesReferToTheirListedSource)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        // Created on the manager and not in the scene, so its members are not part of the export
        // and can only be referred to.
        FbxDocument* outside = FbxDocument::Create(env.manager, "Outside");
        auto* base = FbxSurfacePhong::Create(static_cast<FbxObject*>(outside), "Base");
        // The instance takes this colour from its source. It is not a difference, so the expected
        // properties below do not contain "DiffuseColor".
        base->FindProperty("DiffuseColor").SetVector3(FbxDouble3{{1, 0, 0}});
        auto* copy = static_cast<FbxSurfacePhong*>(base->Clone(FbxCloneInstance, env.scene));
        copy->SetNameAndInitialName("Copy");
        copy->FindProperty("ShininessExponent").SetDouble(7);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        EXPECT_EQ(ValuesAt(dump, "References/Reference"), Strings({"Reference_1 External"}));
        EXPECT_EQ(ValuesAt(dump, "References/Reference/Object"), Strings({"Material::Base"}));
        EXPECT_EQ(ValuesAt(dump, "References/Reference/Document"), Strings({"Outside"}));
        // The header has the name, an empty type (hence the two spaces) and then the reference
        // under which the source is listed. The name of the reference has to match the one in
        // "References" above.
        EXPECT_EQ(ValuesAt(dump, "Objects/Material"), Strings({"Material::Copy  ReferenceTo Reference_1"}));
        // Only what differs from the source is written, with the single-property channel
        // made of it.
        const std::vector<std::string> properties = ValuesAt(dump, "Objects/Material/Properties60/Property");
        // Setting the one exponent gives two records: the changed property itself with its flags,
        // and "Shininess" as a plain double with the same 7 and empty flags.
        EXPECT_EQ(properties, Strings({"ShininessExponent Number A 7", "Shininess double  7"}));
    }
}

// Objects of nested documents are written under the nested documents' names and go back to
// their documents, under their own names, afterwards.
TEST(Fbx6WriterTest, NestedDocumentsAreFlattenedForTheWrite)
{
    for (const char* description : {kAscii6, kBinary6}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxDocument* lib = FbxDocument::Create(static_cast<FbxObject*>(env.scene), "Lib");
        FbxDocument* inner = FbxDocument::Create(static_cast<FbxObject*>(lib), "Inner");
        FbxSurfacePhong::Create(static_cast<FbxObject*>(inner), "Deep");
        FbxSurfacePhong::Create(static_cast<FbxObject*>(inner), "Deeper");
        FbxSurfacePhong::Create(static_cast<FbxObject*>(lib), "Near");
        // Flattening moves and renames members, so the state is taken before the write and
        // compared after it, including the order of the members within their documents.
        const std::string before = SceneState(env.scene);
        const Dump dump = DumpFile(env.ExportText(description, "FBX201000"));
        EXPECT_EQ(ValuesAt(dump, "Objects/Document"), Strings({"Document::Lib ", "Document::Lib::Inner "}));
        // Each nested document's members are taken last first, the innermost document first.
        EXPECT_EQ(ValuesAt(dump, "Objects/Material"),
                  Strings({"Material::Lib::Inner::Deeper ", "Material::Lib::Inner::Deep ", "Material::Lib::Near "}));
        // The path of names shows where an object came from, and the "OD" record says which
        // document it goes back to. "Inner" is itself such a member: it is written as "Lib::Inner"
        // and connected to "Lib", so a chain of documents can be rebuilt.
        EXPECT_EQ(ValuesAt(dump, "Connections/Connect"),
                  Strings({"OD Material::Lib::Inner::Deeper Document::Lib::Inner",
                           "OD Material::Lib::Inner::Deep Document::Lib::Inner",
                           "OD Material::Lib::Near Document::Lib", "OD Document::Lib::Inner Document::Lib"}));
        EXPECT_EQ(SceneState(env.scene), before);
    }
}

// ---- Golden files ----------------------------------------------------------------------------

namespace {

// Root -> "A" -> "B", root -> "C"; a Phong on "B"; a generic object beside them.
void BuildGoldenScene(FbxScene* scene)
{
    // The golden files hold exactly this scene. Any change to it, even to a name or to the order
    // of creation, makes them differ and requires writing them again.
    auto* in = static_cast<FbxObject*>(scene);
    FbxNode* a = FbxNode::Create(in, "A");
    FbxNode* b = FbxNode::Create(in, "B");
    FbxNode* c = FbxNode::Create(in, "C");
    scene->RootNode()->AddChild(a);
    a->AddChild(b);
    scene->RootNode()->AddChild(c);
    a->lclTranslation.Set(FbxDouble3{{1.5, -2.0, 0.25}});
    FbxSurfacePhong* shiny = FbxSurfacePhong::Create(in, "Shiny");
    b->AddMaterial(shiny);
    FbxGenericNode::Create(scene, "Loose");
}

std::string Golden6Path(const std::string& name)
{
    // FBX_TEST_FIXTURES has to be defined by the build as the path of the fixture directory.
    return std::string(FBX_TEST_FIXTURES) + "/fbx6/" + name;
}

std::string ReadWhole(const std::string& path)
{
    // Opened in binary mode so that line ends are not translated and the comparison is byte for
    // byte. A file that cannot be opened gives an empty string, which then shows up as a
    // difference to the written bytes.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Golden6Case {
    const char* file;
    const char* description;
    const char* version;
};

const Golden6Case kGolden6Cases[] = {
    {"golden_ascii_6100.fbx", kAscii6, "FBX201000"},
    {"golden_ascii_6100_v7.fbx", kAscii6, "FBX200900v7"},
    {"golden_binary_6100.fbx", kBinary6, "FBX201000"},
};

} // namespace

// FBX6_WRITE_GOLDEN=1 rewrites the golden files from the current writer (review the diff). A
// write of another scene first proves that nothing of an earlier write in the process leaks in.
TEST(Fbx6WriterTest, GoldenFilesThroughTheExporter)
{
    {
        // The inner block ends the life of this environment before the golden scenes are built, so
        // whatever the comparison finds left over can only be state kept outside of it.
        WriterEnv env;
        SmallScene small(env.scene);
        (void)env.ExportText(kAscii6, "FBX201000");
        (void)env.ExportText(kBinary6, "FBX200900v7");
    }
    // Only the presence of the variable counts: FBX6_WRITE_GOLDEN=0 rewrites the files as well.
    const bool update = std::getenv("FBX6_WRITE_GOLDEN") != nullptr;
    for (const Golden6Case& c : kGolden6Cases) {
        WriterEnv env;
        BuildGoldenScene(env.scene);
        const std::string bytes = env.ExportText(c.description, c.version);
        // The temporary stream is closed at the end of this statement, so the comparison below
        // already reads the complete new file. In this mode it shows that the file could be
        // written, not that its content is right.
        if (update)
            std::ofstream(Golden6Path(c.file), std::ios::binary) << bytes;
        EXPECT_EQ(bytes, ReadWhole(Golden6Path(c.file))) << c.file;
        // The second write uses the same environment and the same scene. Equal bytes mean that the
        // first write left nothing behind that changes the output, and that no value in the file
        // varies from one write to the next.
        EXPECT_EQ(bytes, env.ExportText(c.description, c.version)) << c.file << ": second write differs";
    }
}

// Reads the stored files and does not run the writer. After the golden files have been rewritten,
// the comparison above agrees with any output; these few texts still fail if basic records are
// missing from it.
TEST(Fbx6WriterTest, GoldenTextsHoldTheRecordsByEye)
{
    const std::string text = ReadWhole(Golden6Path("golden_ascii_6100.fbx"));
    // In a "Connect" line the source comes first and the destination second: "B" is the child of
    // "A", and "Shiny" is attached to "B".
    for (const char* expected : {"; FBX 6.1.0 project file", "Model: \"Model::A\", \"Null\" {",
                                 "Model: \"Model::B\", \"Null\" {", "Material: \"Material::Shiny\", \"\" {",
                                 "Properties60:  {", "Connect: \"OO\", \"Model::B\", \"Model::A\"",
                                 "Connect: \"OO\", \"Material::Shiny\", \"Model::B\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    const std::string v7 = ReadWhole(Golden6Path("golden_ascii_6100_v7.fbx"));
    for (const char* expected : {"Properties70:  {", "PropertyTemplate: \"FbxNode\" {"})
        EXPECT_NE(v7.find(expected), std::string::npos) << expected;
    int32_t version = 0;
    bool binary = false;
    TopLevelRecords(ReadWhole(Golden6Path("golden_binary_6100.fbx")), &version, &binary);
    EXPECT_EQ(version, 6100);
    EXPECT_TRUE(binary);
}
