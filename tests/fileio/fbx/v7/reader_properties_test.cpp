/*
 * Checks how the property records of a file become properties of a loaded node. Each test hands
 * ModelWith a function that writes the records; the body it returns writes a document with one
 * model around them, and WriteAndLoad puts that document in a file and reads it into scene_.
 * OnlyNode then fetches the model's node, whose flags, values, limits, enumeration texts and blobs
 * are compared with what was written. The last test also exports the loaded scene as ASCII, loads
 * that file and exports again, so that the writer is held to the same values.
 */
#include "fileio/fbx/v7/reader_test_util.h"
#include "foundation/time.h"
#include "io/exporter.h"
#include "object/property_table.h"
#include "scene/node/node.h"

#include "object/blob.h"

#include <cstring>
#include <string>
#include <fstream>
#include <iterator>
#include <utility>

using namespace fbx7test;

namespace {

// Texts of the long enumeration list read below.
constexpr int kLongEnum = 20000;

// Null unless the root has exactly one child, so the tests assert on the result before they use
// it.
FbxNode* OnlyNode(FbxScene* scene)
{
    return scene->RootNode()->GetChildCount() == 1 ? scene->RootNode()->GetChild(0) : nullptr;
}

// Wraps the given P records in a document with a single model. With a null templateVisibility the
// Model definition gets no property template at all.
Body ModelWith(const Body& records, const char* templateVisibility = nullptr)
{
    // The body runs after this function has returned, so it holds its own copy of records. Of
    // templateVisibility it copies just the pointer, so the text must outlive the body; the
    // callers pass string literals.
    return [records, templateVisibility](FbxFieldStream& s) {
        Documents(s);
        Definitions(s, {"Model"}, [templateVisibility](FbxFieldStream& d, const char*) {
            if (!templateVisibility)
                return;
            d.BeginWriteField("PropertyTemplate");
            d.WriteStringValue("FbxNode");
            d.BeginWriteBlock();
            Properties(d, [templateVisibility](FbxFieldStream& p) {
                P(p, "Visibility", "Visibility", "", "A", [templateVisibility](FbxFieldStream& v) {
                    // The text is only a switch: "0" writes 0.0 and any other text writes 1.0.
                    v.WriteDoubleValue(std::strcmp(templateVisibility, "0") == 0 ? 0.0 : 1.0);
                });
                // A name that the node does not have by itself, so finding it later proves that
                // the template created it.
                P(p, "TemplateOnly", "double", "Number", "U", [](FbxFieldStream& v) { v.WriteDoubleValue(6.5); });
            });
            d.EndWriteBlock();
            d.EndWriteField();
        });
        Section(s, "Objects", [&records](FbxFieldStream& o) {
            Object(o, "Model", 3000, "Model::N", "Null", [&records](FbxFieldStream& m) { Properties(m, records); });
        });
        // The id must match the one given to the object above. This connection to 0 puts the model
        // under the root, where OnlyNode looks for it.
        Section(s, "Connections", [](FbxFieldStream& c) { Connection(c, "OO", 3000, 0); });
    };
}

class ReaderPropertiesTest : public ReaderTest {};

TEST_F(ReaderPropertiesTest, FlagsLocksAndMutes)
{
    // Bits in set must all be on after loading and bits in clear must all be off. The digit after
    // L is a hex mask shifted left by 7: "L3" gives 3 << 7 = 0x180 and leaves 0x600 clear. The
    // digit after M is shifted by 11: "M2" gives 2 << 11 = 0x1000. A plain "L" sets all four lock
    // bits, 0x780, and so does "L0".
    struct Case {
        const char* flags;
        uint32_t set;
        uint32_t clear;
    } cases[] = {
        {"A+UH", 0x2 | 0x4 | 0x10 | 0x20, 0},
        {"", 0, 0x2 | 0x4 | 0x10 | 0x20 | 0x780 | 0x7800},
        {"L", 0x780, 0x7800},
        {"L3", 0x180, 0x600},
        {"Lf", 0x780, 0},
        {"L0", 0x780, 0},
        {"M2", 0x1000, 0x6800 | 0x780},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        NewManager();
        const char* flags = c.flags;
        ASSERT_TRUE(WriteAndLoad(kFormats[0], ModelWith([flags](FbxFieldStream& p) {
            P(p, "Lcl Translation", "Lcl Translation", "", flags, [](FbxFieldStream& v) {
                v.WriteDoubleValue(1);
                v.WriteDoubleValue(2);
                v.WriteDoubleValue(3);
            });
        })));
        FbxNode* node = OnlyNode(scene_);
        ASSERT_NE(node, nullptr);
        FbxPropertyRef p = node->FindProperty("Lcl Translation");
        // Comparing with the whole mask demands every bit of set; a test for non-zero would pass
        // with one of them.
        EXPECT_EQ(p.GetFlags() & c.set, c.set);
        EXPECT_EQ(p.GetFlags() & c.clear, 0u);
        EXPECT_FALSE(p.GetFlag(FbxPropertyFlags::FlagAddedByReader)) << "an existing property is not created";
        EXPECT_EQ(p.GetVector3().data[2], 3.0);
    }
}

TEST_F(ReaderPropertiesTest, ValuesCreationLimitsAndTemplates)
{
    // Captures nothing, so the same records serve every format and both template values below.
    auto records = [](FbxFieldStream& p) {
        // The inner quotes would end the string early in an ASCII file if they were not escaped
        // there, and the bytes C3 A9 are one UTF-8 letter that must come back unchanged.
        P(p, "Quoted", "KString", "", "U", [](FbxFieldStream& v) { v.WriteStringValue("say \"hi\", \xC3\xA9t\xC3\xA9"); });
        // The value comes first, then the lower and the upper limit: 5 within 0 to 10.
        P(p, "Ranged", "double", "Number", "AU", [](FbxFieldStream& v) {
            v.WriteDoubleValue(5);
            v.WriteDoubleValue(0);
            v.WriteDoubleValue(10);
        });
        // The selected index precedes the list. The empty text between the two tildes is no entry,
        // so the list is a, b, c and index 2 means "c".
        P(p, "Choice", "enum", "", "U", [](FbxFieldStream& v) {
            v.WriteIntValue(2);
            v.WriteStringValue("a~~b~c");
        });
        // A long list whose second half repeats its first, with gaps: each text once, in the
        // order of its first place.
        P(p, "Long", "enum", "", "U", [](FbxFieldStream& v) {
            std::string list;
            // Writes 40000 texts for 20000 distinct ones. The doubled tildes fall elsewhere in the
            // second half: e0 is followed by a gap at i = 0 but not at i = 20000, as 20000 % 7 is
            // 1.
            for (int i = 0; i < 2 * kLongEnum; ++i)
                list += "e" + std::to_string(i % kLongEnum) + (i % 7 == 0 ? "~~" : "~");
            v.WriteIntValue(0);
            v.WriteStringValue(list.c_str());
        });
        P(p, "Big", "LongLong", "", "U", [](FbxFieldStream& v) {
            // The smallest 64-bit integer must come back exactly. Two more numbers follow it, in
            // the places where "Ranged" has its limits, yet no lower limit is expected here.
            v.WriteInt64Value(INT64_MIN);
            v.WriteInt64Value(1);
            v.WriteInt64Value(2);
        });
        // Neither this record nor the next may create a property: this one has an unknown type,
        // the next one names a parent that does not exist.
        P(p, "Mystery", "NoSuchType", "NoSuchDataType", "U", [](FbxFieldStream& v) { v.WriteIntValue(1); });
        P(p, "Missing|Child", "int", "Integer", "U", [](FbxFieldStream& v) { v.WriteIntValue(1); });
        // 0.1 has no exact binary form, so the exact comparison below also needs the ASCII text to
        // carry enough digits.
        P(p, "Tiny", "double", "Number", "", [](FbxFieldStream& v) { v.WriteDoubleValue(0.1); });
        // User properties whose records end after their value hold no limits.
        P(p, "uBool", "bool", "", "U", [](FbxFieldStream& v) { v.WriteIntValue(1); });
        P(p, "uInt", "int", "Integer", "U", [](FbxFieldStream& v) { v.WriteIntValue(4); });
        P(p, "uNumber", "Number", "", "AU", [](FbxFieldStream& v) { v.WriteDoubleValue(-1.5); });
    };
    for (const Format& f : kFormats) {
        // Both values are tried because a reader that ignored the template would leave the same
        // visibility in both runs and fail one of them.
        for (const char* visibility : {"0", "1"}) {
            SCOPED_TRACE(std::string(f.name) + " template visibility " + visibility);
            NewManager();
            ASSERT_TRUE(WriteAndLoad(f, ModelWith(records, visibility))) << status_.Message();
            FbxNode* node = OnlyNode(scene_);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->FindProperty("Quoted").GetString(), "say \"hi\", \xC3\xA9t\xC3\xA9");
            EXPECT_TRUE(node->FindProperty("Quoted").GetFlag(FbxPropertyFlags::FlagAddedByReader));
            FbxPropertyRef ranged = node->FindProperty("Ranged");
            EXPECT_EQ(ranged.GetDouble(), 5.0);
            EXPECT_EQ(ranged.GetMinLimit(), 0.0);
            EXPECT_EQ(ranged.GetMaxLimit(), 10.0);
            FbxPropertyRef choice = node->FindProperty("Choice");
            ASSERT_EQ(choice.GetEnumCount(), 3);
            EXPECT_STREQ(choice.GetEnumValue(2), "c");
            EXPECT_EQ(choice.GetInteger(), 2);
            FbxPropertyRef longList = node->FindProperty("Long");
            ASSERT_EQ(longList.GetEnumCount(), kLongEnum);
            // An assertion rather than an expectation, so that one shifted entry ends the test
            // instead of reporting thousands of mismatches.
            for (int i = 0; i < kLongEnum; ++i)
                ASSERT_EQ(longList.GetEnumValue(i), "e" + std::to_string(i)) << i;
            EXPECT_EQ(node->FindProperty("Big").GetLongLong(), INT64_MIN);
            EXPECT_FALSE(node->FindProperty("Big").HasMinLimit());
            EXPECT_FALSE(node->FindProperty("Mystery").IsValid());
            EXPECT_FALSE(node->FindPropertyHierarchical("Missing|Child").IsValid());
            EXPECT_EQ(node->FindProperty("Tiny").GetDouble(), 0.1) << "the record after skipped ones still reads";
            // GetDouble serves all three types, so the bool is expected as 1 and the int as 4.
            for (const auto& [name, value] : {std::pair<const char*, double>{"uBool", 1}, {"uInt", 4}, {"uNumber", -1.5}}) {
                FbxPropertyRef user = node->FindProperty(name);
                EXPECT_EQ(user.GetDouble(), value) << name;
                EXPECT_FALSE(user.HasMinLimit()) << name;
                EXPECT_FALSE(user.HasMaxLimit()) << name;
            }
            // The template applies before the object's own block; an unknown template
            // property joins every object of the class.
            EXPECT_EQ(node->FindProperty("Visibility").GetDouble(), std::strcmp(visibility, "0") == 0 ? 0.0 : 1.0);
            EXPECT_EQ(node->FindProperty("TemplateOnly").GetDouble(), 6.5);
        }
    }
}

TEST_F(ReaderPropertiesTest, BlobsHoldOnlyTheBytesPresent)
{
    // The record announces a size, but the chunks below hold five bytes. The blob gets the smaller
    // of the two: 1000000000 gives 5, and 3 gives "abc", which cuts the second chunk after its
    // first byte. A negative size leaves the blob empty and sets the message, though the load
    // itself still succeeds.
    struct Case {
        const char* name;
        int32_t announced;
        int32_t expectedSize; // -1: the blob is not set
        const char* message;
    } cases[] = {
        {"exact", 5, 5, ""},
        {"announced beyond the file", 1000000000, 5, ""},
        {"shorter than the chunks", 3, 3, ""},
        {"negative", -4, -1, "Error decoding binary data chunk. Cannot write data."},
    };
    for (const Format& f : kFormats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            NewManager();
            const int32_t announced = c.announced;
            ASSERT_TRUE(WriteAndLoad(f, ModelWith([announced](FbxFieldStream& p) {
                // Written field by field because the chunks sit in a block inside the P record,
                // which has to close before the record does.
                p.BeginWriteField("P");
                for (const char* t : {"Data", "Blob", "", "U"})
                    p.WriteStringValue(t);
                p.WriteIntValue(announced);
                p.BeginWriteBlock();
                p.WriteBytesField("BinaryData", "ab", 2);
                p.WriteBytesField("BinaryData", "cde", 3);
                p.EndWriteBlock();
                p.EndWriteField();
            })));
            FbxNode* node = OnlyNode(scene_);
            ASSERT_NE(node, nullptr);
            FbxBlob blob = node->FindProperty("Data").GetBlob();
            if (c.expectedSize < 0) {
                EXPECT_EQ(blob.GetSize(), 0);
            } else {
                ASSERT_EQ(blob.GetSize(), c.expectedSize);
                // Compares only the expected length, so the short case is checked against the
                // first three bytes.
                EXPECT_EQ(std::memcmp(blob.GetData(), "abcde", static_cast<size_t>(c.expectedSize)), 0);
            }
            // Also checked for the cases that succeed: an announced size that does not match the
            // bytes leaves no message.
            EXPECT_STREQ(status_.Message(), c.message);
        }
    }
}

} // namespace

// User properties at and below the smallest normal double come back as stored, read from a file
// in each format and from our own ASCII write of that scene; the second write is the first.
TEST_F(ReaderPropertiesTest, TinyNumbersComeBackAsStored)
{
    struct Tiny {
        const char* name;
        double value;
    };
    // Hex literals fix the exact bits. "Sub" has its one set bit in the last of 52 fraction bits,
    // so it is 2^-52 * 2^-1022 = 2^-1074, the smallest positive double. Static storage lets the
    // lambdas below use the table without capturing it.
    static const Tiny kTiny[] = {
        {"Smallest", 0x1p-1022},           // 2.2250738585072014e-308
        {"Above", 0x1.59283684dba77p-1022}, // 3e-308
        {"Sub", 0x0.0000000000001p-1022},   // 5e-324
        {"NegativeSub", -0x0.012688b70e62bp-1022},
    };
    auto records = [](FbxFieldStream& p) {
        for (const Tiny& t : kTiny)
            P(p, t.name, "double", "Number", "U", [&t](FbxFieldStream& v) { v.WriteDoubleValue(t.value); });
        P(p, "Tiny3", "Vector3D", "Vector", "U", [](FbxFieldStream& v) {
            for (const Tiny& t : {kTiny[0], kTiny[2], kTiny[3]})
                v.WriteDoubleValue(t.value);
        });
    };
    auto expectTiny = [](FbxNode* node) {
        ASSERT_NE(node, nullptr);
        for (const Tiny& t : kTiny) {
            const double got = node->FindProperty(t.name).GetDouble();
            // Compares bits, since == can call a subnormal equal to zero on a processor set to
            // treat subnormals as zero.
            EXPECT_EQ(std::memcmp(&got, &t.value, sizeof got), 0) << t.name << " read " << got;
        }
        const FbxDouble3 v = node->FindProperty("Tiny3").GetVector3();
        const double want[3] = {kTiny[0].value, kTiny[2].value, kTiny[3].value};
        EXPECT_EQ(std::memcmp(v.data, want, sizeof want), 0) << "Tiny3";
    };
    // Uses whatever manager_ and scene_ are at the time of the call, so it follows each
    // NewManager. Failures are only expected, not asserted, because the assertion macros cannot
    // return from a function that yields a string.
    auto exportAscii = [this](const std::string& path) {
        FbxExporter* exporter = FbxExporter::Create(manager_, "");
        const int32_t id = manager_->GetPluginRegistry()->FindWriterByDescription("FBX ascii (*.fbx)");
        const bool ok = exporter->Initialize(path.c_str(), id, settings_) && exporter->Export(scene_);
        exporter->Dispose();
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(ok && in) << path;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A constant time, so that two exports made at different moments can be equal byte for byte.
    FbxSetLocalClock([](FbxTimeStamp& now) { now = FbxTimeStamp(); });
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        NewManager();
        ASSERT_TRUE(WriteAndLoad(f, ModelWith(records))) << status_.Message();
        expectTiny(OnlyNode(scene_));
        const std::string first = exportAscii(Path("out.fbx"));
        // The ASCII text is the shortest one that reads back to the same double, 5e-324 for
        // 2^-1074.
        EXPECT_NE(first.find("\"Sub\", \"double\", \"Number\", \"U\",5e-324"), std::string::npos);
        NewManager();
        ASSERT_TRUE(Load(Path("out.fbx"))) << status_.Message();
        expectTiny(OnlyNode(scene_));
        // Writes over the file that was just loaded; the first text is kept in memory for the
        // comparison.
        EXPECT_EQ(exportAscii(Path("out.fbx")), first);
    }
    FbxSetLocalClock(nullptr);
}
