/*
 * Checks how node properties and node attributes come out as P records in an exported file, in
 * both the ASCII and the binary form. Each test builds a small scene in a WriterEnv, exports it to
 * text in memory, turns that into a flat Dump of paths and values, and compares the entries with
 * literal strings. Properties have to be set before ExportText runs, since the dump reflects the
 * scene as it was exported. The anonymous helpers create user properties and pick one record out
 * of the dump by name.
 */
#include "fileio/fbx/v7/writer.h"

#include "fileio/fbx/v7/writer_fixture.h"
#include "object/blob.h"
#include "object/property_table.h"
#include "object/property_type.h"
#include "scene/node/marker.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/node/skeleton.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Flags = FbxPropertyFlags;

FbxPropertyRef UserProperty(FbxNode* node, FbxDataTypeIndex type, const char* name, uint32_t flags)
{
    FbxPropertyRef p = FbxPropertyRef::CreateOnObject(node, FbxBuiltinDataType(type), name);
    // Flags may be several bits joined with |; all of them are switched on in one call.
    p.ModifyFlag(flags, true);
    return p;
}

// One row of the table test. setUp gets a node that is already attached to the scene root and runs
// before the export, so whatever it changes shows up in the records.
struct PropertyCase {
    const char* what;
    std::function<void(FbxNode*)> setUp;
    const char* property;    // name of the P record looked for
    const char* expected;    // its values, or null when no record may be written
};

std::vector<std::string> PropertyRecords(const Dump& dump)
{
    // The path does not identify the object, so records of several models would be mixed in one
    // list. Callers therefore add a single node of their own.
    return ValuesAt(dump, "Objects/Model/Properties70/P");
}

// Returns a pointer into records, so the vector must outlive the result. Yields null when no
// record has the name.
const std::string* Find(const std::vector<std::string>& records, const char* name)
{
    for (const std::string& r : records) {
        // The added space makes the match end at the end of the name: "Show " does not match a
        // record starting with "ShowLabel ". rfind with position 0 tests only the start of the
        // string.
        if (r.rfind(std::string(name) + " ", 0) == 0)
            return &r;
    }
    return nullptr;
}

TEST(Fbx7WriterPropertiesTest, PropertyRecordsInAsciiAndBinary)
{
    // Expected strings read: name, type, data type name, flags, then values. An empty field leaves
    // two spaces in a row, as in "Weight Number  AU". The four lock bits are written as one
    // hexadecimal digit after L, so 3 gives L3 and 10 gives La, while all four set give a bare L;
    // mute value 1 gives M1.
    const PropertyCase cases[] = {
        {"user animatable number without limits: value as both limits",
         [](FbxNode* n) { UserProperty(n, FbxDataTypeIndex::Number, "Weight", Flags::FlagUserDefined | Flags::FlagAnimatable).SetDouble(0.75); },
         "Weight", "Weight Number  AU 0.75 0.75 0.75"},
        {"user animatable integer with limits: limits truncated",
         [](FbxNode* n) {
             FbxPropertyRef p = UserProperty(n, FbxDataTypeIndex::Integer, "Steps", Flags::FlagUserDefined | Flags::FlagAnimatable);
             p.SetInteger(4);
             // Fractions that tell truncation from other conversions: -2.9 becomes -2, where
             // rounding or flooring would give -3, and 10.7 becomes 10, where rounding would give
             // 11.
             p.SetLimits(-2.9, 10.7);
         },
         "Steps", "Steps Integer  AU 4 -2 10"},
        {"animated and hidden flags", [](FbxNode* n) { UserProperty(n, FbxDataTypeIndex::Bool, "Seen", Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagHidden).SetBool(true); },
         "Seen", "Seen Bool  A+H 1"},
        {"all four lock bits", [](FbxNode* n) { n->FindProperty("Show").ModifyFlag(Flags::FlagLockedMembers, true); },
         "Show", "Show bool  L 1"},
        {"lock value 3", [](FbxNode* n) { n->FindProperty("Show").ModifyFlag(Flags::FlagLockedMember0 * 3, true); },
         "Show", "Show bool  L3 1"},
        {"lock value 10 and mute value 1",
         [](FbxNode* n) { n->FindProperty("Show").ModifyFlag(Flags::FlagLockedMember0 * 10 | Flags::FlagMutedMember0, true); },
         "Show", "Show bool  LaM1 1"},
        {"animatable: data type name only", [](FbxNode* n) { n->FindProperty("Lcl Scaling").SetVector3(FbxDouble3{{2, 0.5, -0.0}}); },
         "Lcl Scaling", "Lcl Scaling Lcl Scaling  A 2 0.5 -0"},
        {"not animatable: type name, then data type name",
         [](FbxNode* n) { n->FindProperty("ScalingMax").SetVector3(FbxDouble3{{3, 3, 3}}); }, "ScalingMax",
         "ScalingMax Vector3D Vector  3 3 3"},
        {"user enum with its names",
         [](FbxNode* n) {
             FbxPropertyRef p = UserProperty(n, FbxDataTypeIndex::Enum, "Mode", Flags::FlagUserDefined);
             p.AddEnumValue("Off");
             p.AddEnumValue("On Fast");
             // The record holds the index 1, not the name it selects; the names follow as one
             // value joined by "~".
             p.SetInteger(1);
         },
         "Mode", "Mode enum  U 1 Off~On Fast"},
        {"string with quotes, UTF-8 and spaces",
         [](FbxNode* n) { UserProperty(n, FbxDataTypeIndex::KString, "Note", Flags::FlagUserDefined).SetString("a \"b\"  é ñ"); },
         "Note", "Note KString  U a \"b\"  é ñ"},
        {"empty blob: count 0", [](FbxNode* n) { UserProperty(n, FbxDataTypeIndex::Blob, "Data", Flags::FlagUserDefined).SetBlob(FbxBlob()); },
         "Data", "Data Blob  U 0"},
        {"hidden from writing", [](FbxNode* n) { n->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, 1, 1}}); n->FindProperty("Lcl Translation").ModifyFlag(Flags::FlagNotSaved, true); },
         "Lcl Translation", nullptr},
        {"template value: not written", [](FbxNode*) {}, "Show", nullptr},
    };
    for (const PropertyCase& c : cases) {
        for (const char* description : {kAscii, kBinary}) {
            SCOPED_TRACE(std::string(c.what) + " " + description);
            // A new environment for each case and format keeps one case's properties out of the
            // next export.
            WriterEnv env;
            FbxNode* node = FbxNode::Create(env.scene, "N");
            env.scene->RootNode()->AddChild(node);
            c.setUp(node);
            const std::vector<std::string> records = PropertyRecords(DumpFile(env.ExportText(description)));
            const std::string* found = Find(records, c.property);
            if (!c.expected) {
                // The message dereferences found, which works because gtest evaluates the streamed
                // part only when the check fails, that is, when found is not null.
                EXPECT_EQ(found, nullptr) << *found;
                continue;
            }
            // Must be an ASSERT: it leaves the test before the next line would dereference null.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, c.expected);
        }
    }
}

TEST(Fbx7WriterPropertiesTest, LimitsWrittenFromTheValueAreNotKeptOnTheProperty)
{
    WriterEnv env;
    FbxNode* node = FbxNode::Create(env.scene, "N");
    env.scene->RootNode()->AddChild(node);
    // Same flags and type as the first table case, so the export writes 2.5 as both limits
    // although none were set.
    FbxPropertyRef p = UserProperty(node, FbxDataTypeIndex::Number, "Weight", Flags::FlagUserDefined | Flags::FlagAnimatable);
    p.SetDouble(2.5);
    env.ExportText(kAscii);
    // The handle p still refers to the scene's property, so limits stored during the export would
    // be seen here.
    EXPECT_FALSE(p.HasMinLimit());
    EXPECT_FALSE(p.HasMaxLimit());
}

TEST(Fbx7WriterPropertiesTest, BlobBytesGoToBinaryDataInPieces)
{
    std::string bytes(6000, '\0');
    // The cast keeps the low eight bits; as 7 is odd, the pattern runs through all 256 byte
    // values, zero included, before repeating.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    for (const char* description : {kAscii, kBinary}) {
        WriterEnv env;
        FbxNode* node = FbxNode::Create(env.scene, "N");
        env.scene->RootNode()->AddChild(node);
        UserProperty(node, FbxDataTypeIndex::Blob, "Data", Flags::FlagUserDefined)
            .SetBlob(FbxBlob(bytes.data(), static_cast<int32_t>(bytes.size())));
        const Dump dump = DumpFile(env.ExportText(description));
        const std::vector<std::string> pieces = ValuesAt(dump, "Objects/Model/Properties70/P/BinaryData");
        ASSERT_EQ(pieces.size(), 1u) << description;
        if (description == kBinary) {
            // In binary the data stays one raw value, which the dump shows by its size.
            EXPECT_EQ(pieces[0], "<6000 bytes>");
            continue;
        }
        // ASCII raw values hold at most 2688 bytes each, as Base64 text: 2688, 2688 and 624 bytes.
        std::vector<size_t> lengths;
        // Splits at spaces, which Base64 text never contains. The last piece sets end to the size,
        // so start becomes size + 1 and the loop stops.
        for (size_t start = 0; start <= pieces[0].size();) {
            size_t end = pieces[0].find(' ', start);
            if (end == std::string::npos)
                end = pieces[0].size();
            lengths.push_back(end - start);
            start = end + 1;
        }
        // Base64 turns 3 bytes into 4 characters: 2688 / 3 * 4 = 3584 and 624 / 3 * 4 = 832. Both
        // sizes divide by 3, so no padding is added.
        EXPECT_EQ(lengths, (std::vector<size_t>{3584, 3584, 832}));
    }
}

// The "NodeAttribute" type gets one template, the null's (the first written). The null leaves
// out its defaults; a skeleton and a marker leave out only defaults that the template holds
// with the same value, since a reader that applies templates by class gives them their own
// defaults and one that applies them by type gives them the template's.
TEST(Fbx7WriterPropertiesTest, ObjectsOfAnotherClassThanTheTemplateOmitOnlyWhatItHolds)
{
    struct Expectation {
        const char* object;
        std::vector<std::string> written; // P record names, in order
    };
    const Expectation expected[] = {
        {"NodeAttribute::nullAttr", {}},
        {"NodeAttribute::boneAttr", {"LimbLength"}},
        {"NodeAttribute::markerAttr", {"Look", "DrawLink", "ShowLabel", "IKPivot"}},
    };
    for (const char* description : {kAscii, kBinary}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        // The null has to stay first, because the template expected below is taken from it.
        FbxNodeAttribute* attributes[] = {FbxNull::Create(env.scene, "nullAttr"), FbxSkeleton::Create(env.scene, "boneAttr"),
                                          FbxMarker::Create(env.scene, "markerAttr")};
        for (FbxNodeAttribute* attribute : attributes) {
            FbxNode* node = FbxNode::Create(env.scene, attribute->Name());
            node->SetNodeAttribute(attribute);
            env.scene->RootNode()->AddChild(node);
        }
        const Dump dump = DumpFile(env.ExportText(description));
        EXPECT_EQ(ValuesAt(dump, "Definitions/ObjectType/PropertyTemplate"),
                  (std::vector<std::string>{"FbxNull", "FbxNode"}));
        for (const Expectation& e : expected) {
            std::vector<std::string> names;
            // The dump is flat, so an object's P lines are recognised by following its
            // NodeAttribute line. Each such line sets the flag anew, which ends the previous
            // object's range.
            bool inside = false;
            for (const DumpLine& line : dump) {
                if (line.path == "Objects/NodeAttribute")
                    inside = line.values.find(std::string(e.object) + " ") != std::string::npos;
                else if (inside && line.path == "Objects/NodeAttribute/Properties70/P")
                    names.push_back(line.values.substr(0, line.values.find(' ')));
            }
            EXPECT_EQ(names, e.written) << e.object;
        }
    }
}

} // namespace
