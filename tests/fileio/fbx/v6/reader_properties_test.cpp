// FBX 6 property blocks: every value type in both block forms ("Properties60" records carry
// name, type, flags, values; "Properties70" records a label before the flags), flags, created
// properties and their parents, user limits and enumeration texts, 'N' records, blobs, and
// records whose values do not fit their type. Expected values are written by hand.

#include "reader_snippet.h"

#include "fileio/fbx/v7/writer_fixture.h"

#include "object/blob.h"
#include "object/date_time.h"
#include "object/distance.h"
#include "object/half_float.h"
#include "object/object.h"
#include "object/property_table.h"
#include "scene/node/node.h"
#include "scene/node/null.h"

#include <cstring>
#include <string>
#include <functional>
#include <string>

namespace {

using Flags = FbxPropertyFlags;

// One "Property" record in either form: flags and values as the file writes them.
std::string Record(bool seventy, const char* name, const char* type, const char* flags, const std::string& values,
                   const char* label = "")
{
    // For example, Record(true, "P", "Anything", "", "4.5", "double") gives Property: "P",
    // "Anything", "double", "",4.5 while the older form has no place for the label and drops it.
    std::string r = std::string("\t\t\tProperty: \"") + name + "\", \"" + type + "\", ";
    if (seventy)
        r += std::string("\"") + label + "\", ";
    r += std::string("\"") + flags + "\"";
    // The values are pasted as they are: texts must bring their own quotes, and a blob can open
    // its block here. With no values the record ends after its flags, which is itself one of the
    // tested cases.
    if (!values.empty())
        r += "," + values;
    return r + "\n";
}

// The records go in unchanged and should end with a line break, as those from Record() do, so that
// the closing brace gets a line of its own.
std::string Block(bool seventy, const std::string& records)
{
    return std::string("\t\t") + (seventy ? "Properties70" : "Properties60") + ":  {\n" + records + "\t\t}";
}

// Walks the whole tree under the root, so properties nested in a compound count as well as those
// directly on the object.
int32_t CountProperties(const FbxObject* object)
{
    int32_t n = 0;
    const FbxPropertyRef& root = object->RootProperty();
    for (FbxPropertyRef p = root.FirstDescendant(); p.IsValid(); p = root.NextDescendant(p))
        ++n;
    return n;
}

class Fbx6PropertiesTest : public Fbx6SnippetTest {
protected:
    // Reads one block into the object; the record's block stays entered.
    bool ReadBlock(FbxObject* object, bool seventy, const std::string& records, bool allowN = false)
    {
        // False can mean that the record did not open or that the reader found no property block
        // in it. EmptyMissingAndUnknownTypes needs the second case alone, so it opens the record
        // itself.
        FbxFieldStream* s = OpenRecord("Model", Block(seventy, records));
        return s && reader_->ReadPropertyBlock(object, s, allowN);
    }
};

TEST_F(Fbx6PropertiesTest, EveryValueTypeInBothForms)
{
    // Each row gives a type name, the value text as it stands in the file, and a check that reads
    // the property through the getter of that type.
    struct Case {
        const char* type;
        std::string values;
        std::function<void(const FbxPropertyRef&)> check;
    };
    // Many numbers are chosen to fail in a narrower or wrongly signed type: 250 is past the signed
    // byte limit of 127, 4000000000 past the signed 32-bit limit of 2147483647, and
    // 18000000000000000000 past the signed 64-bit limit of about 9.2e18.
    const Case cases[] = {
        {"Byte", "-5", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetByte(), -5); }},
        {"UByte", "250", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetUByte(), 250); }},
        {"Short", "-30000", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetShort(), -30000); }},
        {"UShort", "65000", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetUShort(), 65000); }},
        {"UInteger", "4000000000", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetUInteger(), 4000000000u); }},
        {"LongLong", "-9000000000", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetLongLong(), -9000000000LL); }},
        {"ULongLong", "18000000000000000000",
         [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetULongLong(), 18000000000000000000ULL); }},
        // 1.5 is exact in a half float: sign 0, exponent 15, fraction 0x200.
        {"HalfFloat", "1.5", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetHalfFloat().Bits(), 0x3E00); }},
        {"bool", "7", [](const FbxPropertyRef& p) { EXPECT_TRUE(p.GetBool()); }},
        {"int", "-42", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetInteger(), -42); }},
        {"float", "0.25", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetFloat(), 0.25f); }},
        {"double", "-2.75", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetDouble(), -2.75); }},
        {"Vector2D", "1,2", [](const FbxPropertyRef& p) {
             EXPECT_EQ(p.GetVector2().data[0], 1.0);
             EXPECT_EQ(p.GetVector2().data[1], 2.0);
         }},
        {"Vector3D", "1,2,3", [](const FbxPropertyRef& p) {
             const FbxDouble3 v = p.GetVector3();
             EXPECT_EQ(v.data[0], 1.0);
             EXPECT_EQ(v.data[1], 2.0);
             EXPECT_EQ(v.data[2], 3.0);
         }},
        {"Vector4D", "1,2,3,4", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetVector4().data[3], 4.0); }},
        {"matrix4x4", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", [](const FbxPropertyRef& p) {
             const FbxDouble4x4 m = p.GetMatrix();
             // The sixteen values fill the matrix row by row. Row 1, column 2 is the value at
             // index 4 * 1 + 2 = 6, which is 7; filling by columns would give 10 there.
             EXPECT_EQ(m.rows[0].data[0], 1.0);
             EXPECT_EQ(m.rows[1].data[2], 7.0);
             EXPECT_EQ(m.rows[3].data[3], 16.0);
         }},
        {"enum", "3", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetInteger(), 3); }},
        {"KString", "\"hello there\"", [](const FbxPropertyRef& p) { EXPECT_STREQ(p.GetString().CStr(), "hello there"); }},
        {"KTime", "46186158000", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetTime().Get(), 46186158000LL); }},
        {"Distance", "2.5,\"cm\"", [](const FbxPropertyRef& p) { EXPECT_EQ(p.GetDistance().GetValue(), 2.5f); }},
        {"DateTime", "\"03/04/2005 06:07:08.009\"", [](const FbxPropertyRef& p) {
             const FbxDateTime d = p.GetDateTime();
             // The day comes before the month: 03/04 is the third of April. Day and month differ
             // so that a swap shows.
             EXPECT_EQ(d.Day(), 3);
             EXPECT_EQ(d.Month(), 4);
             EXPECT_EQ(d.Year(), 2005);
             EXPECT_EQ(d.Millisecond(), 9);
         }},
    };
    for (bool seventy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.type) + (seventy ? " Properties70" : " Properties60"));
            // A plain object has no property "P", so the reader must create it from the type named
            // in the record. The FlagAddedByReader check below confirms that it did.
            FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
            // The label stays empty, so the type name decides the data type in the newer form too.
            // The case with a label has its own test below.
            ASSERT_TRUE(ReadBlock(object, seventy, Record(seventy, "P", c.type, "", c.values)));
            const FbxPropertyRef p = object->FindProperty("P");
            ASSERT_TRUE(p.IsValid());
            EXPECT_TRUE(p.GetFlag(Flags::FlagAddedByReader));
            c.check(p);
            // A status code of 0 shows that the value was taken without a complaint, not just that
            // the property exists.
            EXPECT_EQ(status_.Code(), 0) << status_.Message();
            object->Dispose();
        }
    }
}

// In "Properties70" a non-empty label names the data type; the type name then is free text.
TEST_F(Fbx6PropertiesTest, Properties70LabelNamesTheDataType)
{
    FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
    // "Anything" names no data type, so the property can become a double only through the label.
    ASSERT_TRUE(ReadBlock(object, true, Record(true, "P", "Anything", "", "4.5", "double")));
    const FbxPropertyRef p = object->FindProperty("P");
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetDouble(), 4.5);
}

TEST_F(Fbx6PropertiesTest, FlagsOnAnExistingNodeProperty)
{
    // Together, "set" and "clear" cover the same four flags in every row. The record therefore
    // decides all four, on or off; it does not merely add to those the property had.
    struct Case {
        const char* flags;
        uint32_t set;
        uint32_t clear;
    } cases[] = {
        {"A+", Flags::FlagAnimatable | Flags::FlagAnimated, Flags::FlagUserDefined | Flags::FlagHidden},
        {"UH", Flags::FlagUserDefined | Flags::FlagHidden, Flags::FlagAnimatable | Flags::FlagAnimated},
        {"", 0, Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagUserDefined | Flags::FlagHidden},
    };
    for (bool seventy : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.flags);
            // A new node for each row, so the flags left by one row cannot influence the next.
            FbxNode* node = FbxNode::Create(scene_, "N");
            // 'U' on a vector property asks for no limits.
            ASSERT_TRUE(ReadBlock(node, seventy,
                                  Record(seventy, "Lcl Translation", "Lcl Translation", c.flags, "1,2,3")));
            const FbxPropertyRef p = node->FindProperty("Lcl Translation");
            const FbxDouble3 t = p.GetVector3();
            EXPECT_EQ(t.data[0], 1.0);
            EXPECT_EQ(t.data[1], 2.0);
            EXPECT_EQ(t.data[2], 3.0);
            // Masking leaves out flags the test says nothing about, such as those the property had
            // from the start.
            EXPECT_EQ(p.GetFlags() & c.set, c.set);
            EXPECT_EQ(p.GetFlags() & c.clear, 0u);
            // The translation is built into the node, so the reader must not mark it as one of its
            // own. EveryValueTypeInBothForms expects the mark on the properties it has created.
            EXPECT_FALSE(p.GetFlag(Flags::FlagAddedByReader));
            node->Dispose();
        }
    }
}

// An existing property keeps its own type: an int record read into a double property.
TEST_F(Fbx6PropertiesTest, ExistingPropertyKeepsItsType)
{
    FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
    FbxPropertyRef::CreateOnObject(object, FbxSdkManager::FindDataType("double"), "D", "", false);
    // The value 2.5 tells the two types apart: read as the int the record claims, it would lose
    // its fraction.
    ASSERT_TRUE(ReadBlock(object, false, Record(false, "D", "int", "", "2.5")));
    EXPECT_EQ(object->FindProperty("D").GetDouble(), 2.5);
}

TEST_F(Fbx6PropertiesTest, ChildPropertiesGoUnderTheirParent)
{
    FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
    // The parent has to exist before the block is read, because the reader looks for it and does
    // not make it up from the name.
    const FbxPropertyRef parent =
        FbxPropertyRef::CreateOnObject(object, FbxSdkManager::FindDataType("Compound"), "Group", "", false);
    ASSERT_TRUE(parent.IsValid());
    // The bar separates parent and child. "Group" exists and gets a child "Inner", while "Missing"
    // does not, so the second record takes the other path.
    ASSERT_TRUE(ReadBlock(object, false,
                          Record(false, "Group|Inner", "double", "", "1.25") +
                              Record(false, "Missing|Inner", "double", "", "2.5")));
    const FbxPropertyRef inner = parent.FindChild("Inner");
    ASSERT_TRUE(inner.IsValid());
    EXPECT_EQ(inner.GetDouble(), 1.25);
    // Without its parent the whole text names a root property.
    const FbxPropertyRef whole = object->RootProperty().FindChild("Missing|Inner");
    ASSERT_TRUE(whole.IsValid());
    EXPECT_EQ(whole.GetDouble(), 2.5);
}

TEST_F(Fbx6PropertiesTest, UserLimitsAndEnumerationTexts)
{
    FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
    // A long list that repeats itself, empty texts included: each text once, in the order of
    // its first place.
    constexpr int kLong = 20000;
    std::string longList;
    // Gives e0~e1~e2~e3~e4~~e6~ and so on, where number 5 is the empty text between two '~'. The
    // full list of 20000 is written twice, so the reader sees 40000 texts.
    for (int i = 0; i < 2 * kLong; ++i)
        longList += (i % kLong == 5 ? std::string() : "e" + std::to_string(i % kLong)) + "~";
    // After the flags, a number has its value, lower limit and upper limit, so Speed is 5 within
    // -1.5 to 10.5. An enumeration has its index and then one text with the names joined by '~'.
    ASSERT_TRUE(ReadBlock(object, false,
                          Record(false, "Speed", "double", "U", "5,-1.5,10.5") +
                              Record(false, "Count", "int", "U", "3,1,9") +
                              Record(false, "Mode", "enum", "U", "2,\"one~two~three\"") +
                              Record(false, "Gaps", "enum", "U", "1,\"a~~b~\"") +
                              Record(false, "Long", "enum", "U", "0,\"" + longList + "\"") +
                              Record(false, "Bare", "double", "U", "8") +
                              Record(false, "Half", "double", "U", "8,1")));
    const FbxPropertyRef speed = object->FindProperty("Speed");
    EXPECT_EQ(speed.GetDouble(), 5.0);
    EXPECT_EQ(speed.GetMinLimit(), -1.5);
    EXPECT_EQ(speed.GetMaxLimit(), 10.5);
    const FbxPropertyRef count = object->FindProperty("Count");
    EXPECT_EQ(count.GetInteger(), 3);
    // The limits of an int property are handed out as floating-point numbers, hence 1.0 and 9.0
    // for the 1 and 9 in the file.
    EXPECT_EQ(count.GetMinLimit(), 1.0);
    EXPECT_EQ(count.GetMaxLimit(), 9.0);
    const FbxPropertyRef mode = object->FindProperty("Mode");
    // The count is asserted before the texts are fetched by index, so a short list stops the test
    // instead of being read past its end.
    ASSERT_EQ(mode.GetEnumCount(), 3);
    EXPECT_STREQ(mode.GetEnumValue(0), "one");
    EXPECT_STREQ(mode.GetEnumValue(1), "two");
    EXPECT_STREQ(mode.GetEnumValue(2), "three");
    EXPECT_EQ(mode.GetInteger(), 2);
    // "a~~b~": a, an empty text, b; the final '~' adds nothing.
    const FbxPropertyRef gaps = object->FindProperty("Gaps");
    ASSERT_EQ(gaps.GetEnumCount(), 3);
    EXPECT_STREQ(gaps.GetEnumValue(0), "a");
    EXPECT_STREQ(gaps.GetEnumValue(1), "");
    EXPECT_STREQ(gaps.GetEnumValue(2), "b");
    const FbxPropertyRef longEnum = object->FindProperty("Long");
    ASSERT_EQ(longEnum.GetEnumCount(), kLong);
    // The assertion inside the loop stops at the first wrong text and prints its index, instead of
    // reporting thousands of shifted ones.
    for (int i = 0; i < kLong; ++i)
        ASSERT_EQ(longEnum.GetEnumValue(i), i == 5 ? std::string() : "e" + std::to_string(i)) << i;
    // A record that ends after its value has no limits; one that ends after half of them is
    // refused.
    const FbxPropertyRef bare = object->FindProperty("Bare");
    // "Bare" keeps its 8 and simply has no limits. A missing pair of limits is not an error, so it
    // must not be the source of the message checked below.
    EXPECT_EQ(bare.GetDouble(), 8.0);
    EXPECT_FALSE(bare.HasMinLimit());
    EXPECT_FALSE(object->FindProperty("Half").HasMinLimit());
    // Of the seven records only "Half" is at fault, with a lower limit and no upper one. The
    // message has to name it, and the reader has to carry on with the block regardless.
    EXPECT_EQ(status_.Code(), 1);
    EXPECT_NE(std::strstr(status_.Message(), "Half"), nullptr) << status_.Message();
}

TEST_F(Fbx6PropertiesTest, NodeAttributeRecords)
{
    FbxNode* node = FbxNode::Create(scene_, "N");
    FbxNull* null = FbxNull::Create(scene_, "A");
    // The attribute has to be on the node before the block is read, because that is the way the
    // reader gets from the node to the attribute's properties.
    node->SetNodeAttribute(null);
    // The two records test separate routes: the 'N' flag sends a property to the attribute on
    // request, while "Size" has no flag and gets there because the attribute has it and the node
    // does not.
    const std::string records = Record(false, "OnlyOnAttribute", "double", "N", "7") +
                                Record(false, "Size", "double", "", "42");
    // Refused: the 'N' record is skipped; a record of a property only the attribute has lands
    // there all the same.
    ASSERT_TRUE(ReadBlock(node, false, records, false));
    // Checked on both objects, since a refused 'N' record must not end up as a new property on the
    // node either.
    EXPECT_FALSE(null->FindProperty("OnlyOnAttribute").IsValid());
    EXPECT_FALSE(node->FindProperty("OnlyOnAttribute").IsValid());
    EXPECT_EQ(null->FindProperty("Size").GetDouble(), 42.0);
    EXPECT_FALSE(node->FindProperty("Size").IsValid());
    // Allowed: the 'N' record goes to the attribute.
    ASSERT_TRUE(ReadBlock(node, false, records, true));
    // The same records on the same node now create the property, so the last argument alone makes
    // the difference.
    EXPECT_EQ(null->FindProperty("OnlyOnAttribute").GetDouble(), 7.0);
    EXPECT_FALSE(node->FindProperty("OnlyOnAttribute").IsValid());
}

TEST_F(Fbx6PropertiesTest, EmptyMissingAndUnknownTypes)
{
    FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
    // Compared after both reads, so neither the empty block nor the unknown type may leave a
    // property behind.
    const int32_t before = CountProperties(object);
    // An empty block still counts as read and gives true. So does a block whose one record has a
    // type nobody knows; that record is passed over.
    ASSERT_TRUE(ReadBlock(object, false, ""));
    ASSERT_TRUE(ReadBlock(object, false, Record(false, "U", "NoSuchType", "", "1")));
    EXPECT_EQ(CountProperties(object), before);
    // No block at all.
    FbxFieldStream* s = OpenRecord("Model", "\t\tVersion: 1");
    ASSERT_NE(s, nullptr);
    // A record without any property block gives false, which lets a caller tell it from a block
    // that is merely empty.
    EXPECT_FALSE(reader_->ReadPropertyBlock(object, s, false));
}

TEST_F(Fbx6PropertiesTest, Blobs)
{
    struct Case {
        const char* name;
        // The declared size comes first, then a block with the base64 chunks.
        std::string values;
        // The size the blob should end up with, which is not always the declared one: 2000000000
        // declared with two bytes present gives 2.
        int32_t size; // -1: not set
        // In "two chunks" the size is 4: the first chunk gives the two bytes "hi", which leaves
        // room for two of the five bytes in "hello", so the result is "hihe".
        const char* bytes;
    } cases[] = {
        {"whole", "5 {\n\t\t\t\tBinaryData: \"aGVsbG8=\"\n\t\t\t}", 5, "hello"},
        // Two chunks, the second cut at the size.
        {"two chunks", "4 {\n\t\t\t\tBinaryData: \"aGk=\"\n\t\t\t\tBinaryData: \"aGVsbG8=\"\n\t\t\t}", 4, "hihe"},
        // Chunks shorter than the size: set all the same, with the bytes that are there.
        {"short", "4 {\n\t\t\t\tBinaryData: \"aGk=\"\n\t\t\t}", 2, "hi"},
        {"zero size", "0 {\n\t\t\t\tBinaryData: \"aGk=\"\n\t\t\t}", -1, ""},
        // A size far beyond the file allocates no more than the bytes really there.
        {"huge size", "2000000000 {\n\t\t\t\tBinaryData: \"aGk=\"\n\t\t\t}", 2, "hi"},
        {"no block", "5", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FbxObject* object = manager_->CreateObjectOfClass(FbxObject::ClassId, "O");
        // The property is made beforehand so that the test holds a reference to it, even in the
        // rows where the record sets nothing.
        const FbxPropertyRef p =
            FbxPropertyRef::CreateOnObject(object, FbxSdkManager::FindDataType("Blob"), "B", "", false);
        ASSERT_TRUE(ReadBlock(object, false, Record(false, "B", "Blob", "", c.values)));
        const FbxBlob blob = p.GetBlob();
        // Rows marked -1 expect the blob to stay empty. Their block still reads as a whole, so a
        // bad blob does not stop the records after it.
        if (c.size < 0) {
            EXPECT_EQ(blob.GetSize(), 0);
        } else {
            // Asserted because memcmp below reads this many bytes from both sides; a shorter blob
            // would be read past its end.
            ASSERT_EQ(blob.GetSize(), c.size);
            EXPECT_EQ(std::memcmp(blob.GetData(), c.bytes, static_cast<size_t>(c.size)), 0);
        }
        object->Dispose();
    }
}

// Values that do not fit the property's type leave it as it was, with a message naming it and
// the record as the failure location.
TEST_F(Fbx6PropertiesTest, ValuesThatDoNotFitAreRefused)
{
    // The rows fail in different ways: fewer numbers than the type needs, none at all, an array
    // block in place of plain values, and 15 numbers for a matrix of 16.
    struct Case {
        const char* name;
        std::string records;
    } cases[] = {
        {"too few", Record(false, "Lcl Translation", "Lcl Translation", "A", "1,2")},
        {"none", Record(false, "Lcl Translation", "Lcl Translation", "A", "")},
        {"array", Record(false, "Lcl Translation", "Lcl Translation", "A", "*3 {\n\t\t\t\ta: 1,2,3\n\t\t\t}")},
        {"matrix short", Record(false, "M", "matrix4x4", "", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status keeps its first message, so without clearing it a later row could pass on the
        // message of an earlier one.
        status_.Clear();
        FbxNode* node = FbxNode::Create(scene_, "N");
        ASSERT_TRUE(ReadBlock(node, false, c.records));
        const FbxDouble3 t = node->FindProperty("Lcl Translation").GetVector3();
        // With "1,2" in the file, x and y were there to be read and still stay 0. The values must
        // all be collected before the property is set, so that a refused record leaves no partly
        // changed vector.
        EXPECT_EQ(t.data[0], 0.0);
        EXPECT_EQ(t.data[1], 0.0);
        EXPECT_EQ(status_.Code(), 1);
        EXPECT_NE(std::strstr(status_.Message(), "do not fit"), nullptr) << status_.Message();
        // Besides the message, the stream remembers where the failure was, and its path has to
        // lead to the "Property" record.
        EXPECT_TRUE(reader_->Stream()->HasFailureLocation());
        EXPECT_NE(std::strstr(reader_->Stream()->FailurePath(), "Property"), nullptr)
            << reader_->Stream()->FailurePath();
        node->Dispose();
    }
    // The next record still reads, and the first message stays.
    FbxNode* node = FbxNode::Create(scene_, "N");
    status_.Clear();
    // The first two records are too short, with one and two numbers, and the third is complete.
    // Rotation therefore shows that reading goes on after two refusals.
    ASSERT_TRUE(ReadBlock(node, false,
                          Record(false, "Lcl Translation", "Lcl Translation", "A", "1") +
                              Record(false, "Lcl Scaling", "Lcl Scaling", "A", "2,3") +
                              Record(false, "Lcl Rotation", "Lcl Rotation", "A", "4,5,6")));
    EXPECT_EQ(node->FindProperty("Lcl Rotation").GetVector3().data[2], 6.0);
    // Scaling was refused as well, but the message still names the translation, the first record
    // that failed.
    EXPECT_NE(std::strstr(status_.Message(), "Lcl Translation"), nullptr) << status_.Message();
}

// In a binary file every value carries its kind: text where numbers belong, or a number where
// text belongs, is refused the same way. The file is written with our own record stream.
TEST_F(Fbx6PropertiesTest, BinaryValuesOfTheWrongKind)
{
    {
        // The writer lives in a scope of its own and closes the file there, so the reader below
        // opens a finished file.
        FbxReturnStatus writeStatus;
        FbxFieldStream w(false, &writeStatus);
        ASSERT_TRUE(w.CreateFile(path_.c_str(), nullptr, 6100, true, false));
        ASSERT_TRUE(w.WriteFileHeader());
        w.BeginHeaderExtension();
        w.WriteHeaderExtension(nullptr);
        w.EndHeaderExtension();
        ASSERT_TRUE(w.BeginSectionBody());
        w.BeginWriteField("Objects");
        w.BeginWriteBlock();
        w.BeginWriteField("Model");
        w.WriteStringValue("Model::X");
        w.WriteStringValue("Null");
        w.BeginWriteBlock();
        w.BeginWriteField("Properties60");
        w.BeginWriteBlock();
        // Writes the start shared by all the records, name, type and empty flags, and leaves the
        // values to the callable. Each test record can thus choose the kind of every single value.
        auto property = [&w](const char* name, const char* type, auto&& values) {
            w.BeginWriteField("Property");
            w.WriteStringValue(name);
            w.WriteStringValue(type);
            w.WriteStringValue("");
            values();
            w.EndWriteField();
        };
        // These look like numbers but are stored as text. An ASCII file has no such difference to
        // test between stored kinds of number, which is why this test needs a binary one.
        property("Lcl Translation", "Lcl Translation", [&w] {
            w.WriteStringValue("1");
            w.WriteStringValue("2");
            w.WriteStringValue("3");
        });
        property("Label", "KString", [&w] { w.WriteDoubleValue(5.0); });
        // Mixes double and float on purpose: this is the one record of the five that has to be
        // accepted.
        property("Lcl Scaling", "Lcl Scaling", [&w] {
            w.WriteDoubleValue(2.0);
            w.WriteFloatValue(3.0f);
            w.WriteDoubleValue(4.0);
        });
        // An integer where a double belongs would read as zero.
        property("Lcl Rotation", "Lcl Rotation", [&w] {
            // The wrong kind sits in the middle, after a valid 5.0. The check that x is still 0
            // shows that one unfit value refuses the whole vector.
            w.WriteDoubleValue(5.0);
            w.WriteIntValue(6);
            w.WriteDoubleValue(7.0);
        });
        // A double where an integer belongs would read as its bits.
        property("Steps", "int", [&w] { w.WriteDoubleValue(8.0); });
        w.EndWriteBlock();
        w.EndWriteField();
        w.EndWriteBlock();
        w.EndWriteField();
        w.EndWriteBlock();
        w.EndWriteField();
        w.CloseSection();
        ASSERT_TRUE(w.FileClose());
    }
    ASSERT_TRUE(reader_->FileOpenWithFlags(path_.c_str(), 0));
    FbxFieldStream* s = reader_->Stream();
    // Opening the file may already have entered the main section; it is opened here only if no
    // section is current.
    ASSERT_TRUE(s->CurrentSectionIndex() >= 0 || s->OpenMainSection());
    // Each step works from the position the one before it reached, and && stops the chain at the
    // first that fails. At the end the stream stands inside the model's block, where
    // ReadPropertyBlock() looks for the properties.
    ASSERT_TRUE(s->FindField("Objects") && s->EnterBlock() && s->FindField("Model") && s->EnterBlock());
    FbxNode* node = FbxNode::Create(scene_, "N");
    // Label and Steps are made in advance with values that the file does not hold, "kept" and 3,
    // so a refused record shows as an unchanged value.
    const FbxPropertyRef label =
        FbxPropertyRef::CreateOnObject(node, FbxSdkManager::FindDataType("KString"), "Label", "", false);
    label.SetString("kept");
    const FbxPropertyRef steps =
        FbxPropertyRef::CreateOnObject(node, FbxSdkManager::FindDataType("int"), "Steps", "", false);
    steps.SetInteger(3);
    // Four of the five records are refused, yet the call gives true: the result tells whether a
    // block was read, not whether every value fitted.
    ASSERT_TRUE(reader_->ReadPropertyBlock(node, s, false));
    EXPECT_EQ(node->FindProperty("Lcl Translation").GetVector3().data[0], 0.0);
    EXPECT_STREQ(label.GetString().CStr(), "kept");
    EXPECT_EQ(node->FindProperty("Lcl Rotation").GetVector3().data[0], 0.0);
    EXPECT_EQ(steps.GetInteger(), 3);
    // Floats and doubles both fit a vector.
    const FbxDouble3 scaling = node->FindProperty("Lcl Scaling").GetVector3();
    EXPECT_EQ(scaling.data[0], 2.0);
    EXPECT_EQ(scaling.data[1], 3.0);
    EXPECT_EQ(scaling.data[2], 4.0);
    EXPECT_EQ(status_.Code(), 1);
    // The translation record is the first one refused, so its name is in the message that stays.
    EXPECT_NE(std::strstr(status_.Message(), "Lcl Translation"), nullptr) << status_.Message();
}

// Our FBX 6 writer's property records, ASCII and binary, read back into a fresh node: the
// values, flags, limits and enumeration texts set by hand on the written node.
TEST(Fbx6PropertiesRoundTrip, WriterRecordsReadBack)
{
    for (const char* description : {"FBX 6.0 ascii (*.fbx)", "FBX 6.0 binary (*.fbx)"}) {
        SCOPED_TRACE(description);
        WriterEnv env;
        FbxNode* cube = FbxNode::Create(env.scene, "Cube");
        env.scene->RootNode()->AddChild(cube);
        // Makes a property on the cube, switches on all the flags in the mask with one call, and
        // returns the reference so that the caller can set value, limits or texts on it.
        auto user = [cube](const char* type, const char* name, uint32_t flags) {
            FbxPropertyRef p = FbxPropertyRef::CreateOnObject(cube, FbxSdkManager::FindDataType(type), name, "", false);
            p.ModifyFlag(flags, true);
            return p;
        };
        user("int", "Steps", Flags::FlagUserDefined | Flags::FlagAnimatable).SetInteger(7);
        // The one property here with limits. "Plain" has neither limits nor the animatable flag,
        // so the two doubles exercise different forms of a user property.
        FbxPropertyRef range = user("double", "Range", Flags::FlagUserDefined | Flags::FlagAnimatable);
        range.SetDouble(2.5);
        range.SetMinLimit(-1.0);
        range.SetMaxLimit(4.0);
        user("double", "Plain", Flags::FlagUserDefined).SetDouble(9.25);
        // Not marked as user-defined, but animatable, animated and hidden, so these flags too have
        // to survive the trip.
        user("bool", "Seen", Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagHidden).SetBool(true);
        user("KString", "Note", Flags::FlagUserDefined).SetString("a note");
        FbxPropertyRef mode = user("enum", "Mode", Flags::FlagUserDefined);
        for (const char* text : {"x", "y", "z"})
            mode.AddEnumValue(text);
        // The index counts from 0, so 2 selects "z", the last of the three texts.
        mode.SetInteger(2);
        // A built-in property, which the fresh node already has. The other properties exist only
        // on the cube, so the reader must create them from their records.
        cube->FindProperty("Lcl Translation").SetVector3(FbxDouble3{{1, -2, 3.5}});

        MemoryByteStream out;
        ASSERT_TRUE(env.Export(out, description)) << env.status.Message();
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("fbx6_roundtrip_" + std::to_string(::getpid()) + ".fbx"))
                                     .string();
        {
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << out.data;
        }
        // A status of its own keeps messages from the export apart from those of the reader under
        // test.
        FbxReturnStatus status;
        // Made with FbxNew, so it has to be released with FbxDelete, which happens below before
        // any assertion can leave the loop body.
        Fbx6FileReader* reader = FbxNew<Fbx6FileReader>(*env.manager, nullptr, 0, status);
        FbxNode* read = FbxNode::Create(env.manager, "Read");
        bool found = false;
        if (reader->FileOpenWithFlags(path.c_str(), 0)) {
            FbxFieldStream* s = reader->Stream();
            if ((s->CurrentSectionIndex() >= 0 || s->OpenMainSection()) && s->FindField("Objects") && s->EnterBlock()) {
                // Goes through the model records until the cube is found, since the file may hold
                // other models. EndField() has to follow every record that was found, whether its
                // block was entered or not, or the search would not move on.
                while (!found && s->FindField("Model")) {
                    const FbxText name(s->ReadStringValue());
                    if (name == "Model::Cube" && s->EnterBlock()) {
                        found = reader->ReadPropertyBlock(read, s, false);
                        s->LeaveBlock();
                    }
                    s->EndField();
                }
            }
        }
        // The reader is deleted before the file it had open is removed, and both come before the
        // assertion, so a failed test leaves neither a reader nor a file behind.
        FbxDelete(reader);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        ASSERT_TRUE(found);
        // A zero code means that no written record was refused, which would otherwise show only in
        // the properties compared below.
        EXPECT_EQ(status.Code(), 0) << status.Message();

        EXPECT_EQ(read->FindProperty("Steps").GetInteger(), 7);
        const FbxPropertyRef r = read->FindProperty("Range");
        EXPECT_EQ(r.GetDouble(), 2.5);
        EXPECT_EQ(r.GetMinLimit(), -1.0);
        EXPECT_EQ(r.GetMaxLimit(), 4.0);
        // Masked to the two flags set on writing, because the reader adds a mark of its own to the
        // properties it creates.
        EXPECT_EQ(r.GetFlags() & (Flags::FlagUserDefined | Flags::FlagAnimatable),
                  Flags::FlagUserDefined | Flags::FlagAnimatable);
        EXPECT_EQ(read->FindProperty("Plain").GetDouble(), 9.25);
        const FbxPropertyRef seen = read->FindProperty("Seen");
        EXPECT_TRUE(seen.GetBool());
        EXPECT_EQ(seen.GetFlags() & (Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagHidden),
                  Flags::FlagAnimatable | Flags::FlagAnimated | Flags::FlagHidden);
        EXPECT_STREQ(read->FindProperty("Note").GetString().CStr(), "a note");
        const FbxPropertyRef m = read->FindProperty("Mode");
        // The texts must come back with their count and order intact, since the value 2 means "z"
        // only in the written order.
        ASSERT_EQ(m.GetEnumCount(), 3);
        EXPECT_STREQ(m.GetEnumValue(2), "z");
        EXPECT_EQ(m.GetInteger(), 2);
        const FbxDouble3 t = read->FindProperty("Lcl Translation").GetVector3();
        EXPECT_EQ(t.data[0], 1.0);
        EXPECT_EQ(t.data[1], -2.0);
        EXPECT_EQ(t.data[2], 3.5);
    }
}

} // namespace
