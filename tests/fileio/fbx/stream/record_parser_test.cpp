#include "fileio/fbx/stream/record_parser.h"

#include "fileio/fbx/stream/record_writer.h"
#include "foundation/memory.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "memory_layer.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Config {
    const char* name;
    bool binary;
    bool eightByte;
    bool compress;
    bool swap;
};

const Config kConfigs[] = {
    {"binary32", true, false, false, false},         {"binary64", true, true, false, false},
    {"binary32-zlib", true, false, true, false},     {"binary64-zlib", true, true, true, false},
    {"binary32-swapped", true, false, false, true},  {"binary64-zlib-swapped", true, true, true, true},
    {"ascii", false, false, false, false},
};

// Sample data of every array element type, with a 2-component stride case.
struct Arrays {
    std::vector<signed char> i8;
    std::vector<unsigned char> u8;
    std::vector<int16_t> i16;
    std::vector<uint16_t> u16;
    std::vector<int32_t> i32;
    std::vector<uint32_t> u32;
    std::vector<float> f32;
    std::vector<double> f64;
    std::vector<int64_t> i64;
    std::vector<uint64_t> u64;
    bool b[5] = {true, false, true, true, false};
    explicit Arrays(int count = 3000)
    {
        for (int i = 0; i < count; ++i) {
            i8.push_back(static_cast<signed char>(i * 37));
            u8.push_back(static_cast<unsigned char>(i * 13));
            i16.push_back(static_cast<int16_t>(i * 1001 - 30000));
            u16.push_back(static_cast<uint16_t>(i * 2003));
            i32.push_back(static_cast<int32_t>(int64_t(i) * 716351 - 1000000000));
            u32.push_back(static_cast<uint32_t>(i) * 2863311u);
            f32.push_back(static_cast<float>(i) / 7.0f - 100.0f);
            f64.push_back(std::ldexp(1.0 / (i + 1), i % 200 - 100));
            i64.push_back(static_cast<int64_t>(i) * -3074457345618258ll);
            u64.push_back(static_cast<uint64_t>(i) * 6148914691236517ull);
        }
        f64[0] = -0.0;
        f64[1] = std::numeric_limits<double>::denorm_min();
        f64[2] = std::numeric_limits<double>::max();
        f32[0] = std::numeric_limits<float>::min();
    }
};

std::string WriteSample(const Config& c, const Arrays& a, FbxReturnStatus& status)
{
    MemoryLayer layer;
    FbxFieldStreamImpl* w = c.eightByte ? FbxFieldStreamImpl::Create64(&status) : FbxFieldStreamImpl::Create32(&status);
    w->SetStream(&layer);
    w->SetBinary(c.binary);
    w->SetByteSwapped(c.swap);
    w->SetVersion7Mode(true);
    w->SetCompressArrays(c.compress);
    if (c.binary) {
        EXPECT_TRUE(layer.WriteAll("HEADER", 6)); // records start past position 0, as in files
    }
    w->BeginRecord("Scalars");
    w->WriteChar('q');
    w->WriteInteger(int8_t(-5), 'Z');
    w->WriteInteger(int16_t(-12345), 'Y');
    w->WriteInteger(uint16_t(54321), 'Y');
    w->WriteInt32(-2000000000);
    w->WriteInteger(uint32_t(4000000000u), 'I');
    w->WriteInt64(INT64_MIN);
    w->WriteInteger(UINT64_MAX, 'L');
    w->WriteFloat(0.1f);
    w->WriteDouble(1.0 / 3.0);
    w->WriteString("Model::Cube");
    w->WriteString("quote\" lf\n cr\r {braces} , @ ;");
    w->WriteString("");
    const char raw[] = "raw\0bytes\xff";
    if (c.binary) {
        EXPECT_TRUE(w->WriteRawHeader(sizeof raw));
        EXPECT_TRUE(w->WriteRawBytes(raw, sizeof raw));
    } else {
        EXPECT_TRUE(w->WriteRawAscii(raw, sizeof raw));
    }
    w->WriteDouble(-0.0);
    w->OpenNesting();
    for (int i = 0; i < 2; ++i) {
        w->BeginRecord(i == 0 ? "Model" : "model");
        w->WriteInt32(i);
        w->EndRecord();
    }
    w->BeginRecord("Arrays");
    w->OpenNesting();
    // ASCII records carry one array each; binary ones may hold several.
    auto rec = [&](const char* name) {
        w->EndRecord();
        w->BeginRecord(name);
    };
    w->BeginRecord("i8");
    w->WriteArray(static_cast<int64_t>(a.i8.size()), a.i8.data());
    rec("u8");
    w->WriteArray(static_cast<int64_t>(a.u8.size()), a.u8.data());
    rec("i16");
    w->WriteArray(static_cast<int64_t>(a.i16.size()), a.i16.data());
    rec("u16");
    w->WriteArray(static_cast<int64_t>(a.u16.size()), a.u16.data());
    rec("i32");
    w->WriteArray(static_cast<int64_t>(a.i32.size()), a.i32.data());
    rec("u32");
    w->WriteArray(static_cast<int64_t>(a.u32.size()), a.u32.data());
    rec("f32");
    w->WriteArray(static_cast<int64_t>(a.f32.size()), a.f32.data());
    rec("f64");
    w->WriteArray(static_cast<int64_t>(a.f64.size()), a.f64.data());
    rec("i64");
    w->WriteArray(static_cast<int64_t>(a.i64.size()), a.i64.data());
    rec("u64");
    w->WriteArray(static_cast<int64_t>(a.u64.size()), a.u64.data());
    rec("bool");
    w->WriteArray(5, a.b);
    rec("strided");
    w->WriteArray(static_cast<int64_t>(a.f64.size() / 3), a.f64.data(), 2, 3 * sizeof(double)); // 2 of every 3 doubles
    rec("empty");
    w->WriteArray(0, a.f64.data());
    w->WriteInt32(77);
    w->EndRecord();
    w->CloseNesting();
    w->EndRecord();
    w->BeginRecord("EmptyBlock");
    w->OpenNesting();
    w->CloseNesting();
    w->EndRecord();
    w->CloseNesting();
    w->EndRecord();
    w->BeginRecord("Last");
    w->EndRecord();
    w->WriteEndRecord();
    FbxFieldStreamImpl::Destroy(w);
    return layer.Str();
}

struct Reader {
    Reader(const std::string& bytes, const Config& c) : layer(bytes)
    {
        parser.Init(&layer, c.binary ? 6 : 0, c.binary, c.swap, c.eightByte ? FbxRecord::kWideHeader : FbxRecord::kNarrowHeader);
    }
    MemoryLayer layer;
    RecordParser parser;
};

template <typename T>
void ExpectArray(FieldInstance* inst, const std::vector<T>& want, const char* what)
{
    ASSERT_NE(inst, nullptr) << what;
    int64_t n = -1;
    const T* got = inst->ReadNextArray<T>(&n);
    ASSERT_EQ(n, static_cast<int64_t>(want.size())) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(T)) != 0) {
            ADD_FAILURE() << what << " element " << i;
            return;
        }
    }
}

TEST(RecordParserTest, RoundTripEveryValueType)
{
    const Arrays a;
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(c.name);
        FbxReturnStatus status;
        const std::string bytes = WriteSample(c, a, status);
        ASSERT_EQ(status.Code(), 0) << status.Message();
        Reader r(bytes, c);
        ASSERT_TRUE(r.parser.ReadNext());
        EXPECT_EQ(r.parser.FieldCount(), 2);
        {
            // Read in place from a memory block: the same records.
            std::string block = bytes;
            StreamLayer memory;
            ASSERT_TRUE(memory.AttachMemory(block.data(), static_cast<int64_t>(block.size())));
            RecordParser p;
            p.Init(&memory, c.binary ? 6 : 0, c.binary, c.swap, c.eightByte ? FbxRecord::kWideHeader : FbxRecord::kNarrowHeader);
            ASSERT_TRUE(p.ReadNext());
            FieldInstance* i = p.FindField("Scalars")->CurrentInstance();
            EXPECT_STREQ(i->ReadString(10), "Model::Cube");
            RecordParser* child = p.OpenChild(p.FindField("Scalars"), i);
            ASSERT_TRUE(child->ReadNext());
            Field* arraysField = child->FindField("Arrays");
            RecordParser* arrays = child->OpenChild(arraysField, arraysField->CurrentInstance());
            ASSERT_TRUE(arrays->ReadNext());
            ExpectArray(arrays->FindField("f64")->CurrentInstance(), a.f64, "f64 in place");
        }
        EXPECT_STREQ(r.parser.FieldNameAt(0), "Last");
        Field* f = r.parser.FindField("SCALARS");
        ASSERT_NE(f, nullptr);
        FieldInstance* s = f->CurrentInstance();
        ASSERT_EQ(s->ValueCount(), 15);
        EXPECT_EQ(s->ReadChar(0), 'q');
        EXPECT_EQ(s->ReadInt8(1), -5);
        EXPECT_EQ(s->ReadInt16(2), -12345);
        EXPECT_EQ(s->ReadUInt16(3), 54321);
        EXPECT_EQ(s->ReadInt32(4), -2000000000);
        EXPECT_EQ(s->ReadUInt32(5), 4000000000u);
        EXPECT_EQ(s->ReadInt64(6), INT64_MIN);
        EXPECT_EQ(s->ReadUInt64(7), UINT64_MAX);
        EXPECT_EQ(s->ReadFloat(8), 0.1f);
        EXPECT_EQ(s->ReadDouble(9), 1.0 / 3.0);
        EXPECT_STREQ(s->ReadString(10), "Model::Cube");
        EXPECT_STREQ(s->ReadString(11), "quote\" lf\n cr\r {braces} , @ ;");
        EXPECT_STREQ(s->ReadString(12), "");
        int64_t rawLength = 0;
        const void* raw = s->ReadBytes(13, &rawLength);
        ASSERT_EQ(rawLength, 11);
        EXPECT_EQ(std::memcmp(raw, "raw\0bytes\xff", 11), 0);
        EXPECT_TRUE(std::signbit(s->ReadDouble(14)));
        EXPECT_EQ(s->ReadInt32(99), 0);
        EXPECT_STREQ(s->ReadString(-1), "");
        if (c.binary) {
            EXPECT_EQ(s->ReadDouble(8), static_cast<double>(0.1f)) << "float widened";
            EXPECT_EQ(s->ValueType(9), 'D');
            EXPECT_EQ(s->ReadDouble(4), 0.0) << "an 'I' value reads as double 0";
        }

        ASSERT_GT(s->NestedBlockPosition(), 0);
        RecordParser* child = r.parser.OpenChild(f, s); // bounded by the record, as readers open it
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(child->ReadNext());
        Field* models = child->FindField("model");
        ASSERT_NE(models, nullptr);
        ASSERT_EQ(models->InstanceCount(), 2) << "Model and model are one field";
        EXPECT_EQ(models->InstanceAt(1)->ReadInt32(0), 1);
        Field* empty = child->FindField("EmptyBlock");
        ASSERT_NE(empty, nullptr);
        if (c.binary) {
            ASSERT_GT(empty->CurrentInstance()->NestedBlockPosition(), 0);
            RecordParser* e = child->OpenChild(empty, empty->CurrentInstance());
            ASSERT_TRUE(e->ReadNext());
            EXPECT_EQ(e->FieldCount(), 0);
        }

        Field* arrays = child->FindField("Arrays");
        ASSERT_NE(arrays, nullptr);
        RecordParser* ap = child->OpenChild(arrays, arrays->CurrentInstance());
        ASSERT_NE(ap, nullptr);
        ASSERT_TRUE(ap->ReadNext());
        auto inst = [&](const char* n) {
            Field* x = ap->FindField(n);
            return x ? x->CurrentInstance() : nullptr;
        };
        ExpectArray(inst("i8"), a.i8, "i8");
        ExpectArray(inst("u8"), a.u8, "u8");
        ExpectArray(inst("i16"), a.i16, "i16");
        ExpectArray(inst("u16"), a.u16, "u16");
        ExpectArray(inst("i32"), a.i32, "i32");
        ExpectArray(inst("u32"), a.u32, "u32");
        ExpectArray(inst("f32"), a.f32, "f32");
        ExpectArray(inst("f64"), a.f64, "f64");
        ExpectArray(inst("i64"), a.i64, "i64");
        ExpectArray(inst("u64"), a.u64, "u64");
        {
            int64_t count = 0;
            const bool* flags = inst("bool")->ReadNextArray<bool>(&count);
            ASSERT_EQ(count, 5);
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(flags[k], a.b[k]) << k;
        }
        std::vector<double> strided;
        for (size_t i = 0; i < a.f64.size() / 3; ++i) {
            strided.push_back(a.f64[i * 3]);
            strided.push_back(a.f64[i * 3 + 1]);
        }
        ExpectArray(inst("strided"), strided, "strided");

        {
            // Through the stream object: the current field of the block being read.
            FbxReturnStatus unused;
            FbxFieldStreamImpl* impl = FbxFieldStreamImpl::Create64(&unused);
            impl->SetBlockParser(ap);
            int32_t at = -1;
            ap->FindField("i32", &at);
            ap->SetCursor(at);
            ap->CurrentField()->CurrentInstance()->SetCursor(0);
            int64_t count = 0;
            impl->ReadArray<double>(&count);
            EXPECT_EQ(count, c.binary ? 0 : 3000) << "ASCII arrays convert to any element type";
            const int32_t* ints = impl->ReadArray<int32_t>(&count);
            if (c.binary) {
                ASSERT_EQ(count, 3000);
                EXPECT_EQ(ints[2999], a.i32[2999]);
            }
            FbxFieldStreamImpl::Destroy(impl);
        }
        // A request for another element code returns nothing and leaves the cursor.
        FieldInstance* f64 = inst("f64");
        f64->SetCursor(0);
        int64_t n = -1;
        if (c.binary) {
            ap->FindField("f64")->CurrentInstance()->ReadNextArray<int32_t>(&n);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(f64->Cursor(), 0);
        }
        FieldInstance* e = inst("empty");
        ASSERT_NE(e, nullptr);
        if (c.binary) {
            EXPECT_EQ(e->ValueType(0), 'd');
            e->ReadNextArray<double>(&n);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(e->ReadInt32(1), 77);
        }
    }
}

TEST(RecordParserTest, BoolArraysNormalise)
{
    FbxReturnStatus status;
    MemoryLayer layer;
    FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create32(&status);
    w->SetStream(&layer);
    w->SetBinary(true);
    w->SetVersion7Mode(true);
    ASSERT_TRUE(layer.WriteAll("H", 1));
    const unsigned char bytes[3] = {0, 2, 255};
    w->BeginRecord("B");
    w->WriteArray(3, bytes, 1, 0, 'b');
    w->EndRecord();
    w->WriteEndRecord();
    FbxFieldStreamImpl::Destroy(w);
    MemoryLayer in(layer.Str());
    RecordParser p;
    p.Init(&in, 1, true, false, FbxRecord::kNarrowHeader);
    ASSERT_TRUE(p.ReadNext());
    int64_t n = 0;
    const bool* b = p.FindField("B")->CurrentInstance()->ReadNextArray<bool>(&n);
    ASSERT_EQ(n, 3);
    unsigned char seen[3];
    std::memcpy(seen, b, 3);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_EQ(seen[2], 1);
}

template <typename T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Scalars at and below the smallest normal number read back as written, in every layout; the
// expected values are hexadecimal literals, the bits the written decimals stand for.
TEST(RecordParserTest, TinyScalarsReadAsStored)
{
    struct Tiny {
        const char* text;
        double value;
    };
    static const Tiny kDoubles[] = {
        {"2.2250738585072014e-308", 0x1p-1022},              // smallest normal
        {"3e-308", 0x1.59283684dba77p-1022},                // just above it
        {"5e-324", 0x0.0000000000001p-1022},                // smallest subnormal
        {"4.9406564584124654e-324", 0x0.0000000000001p-1022}, // the same, spelt out
        {"-1e-310", -0x0.012688b70e62bp-1022},
        {"1e-400", 0.0},                                     // below every subnormal: 0
    };
    struct TinyFloat {
        const char* text;
        float value;
    };
    static const TinyFloat kFloats[] = {
        {"1.17549435e-38", 0x1p-126f}, // smallest normal
        {"1e-45", 0x1p-149f},          // smallest subnormal
        {"-5.9e-39", -0x1.00fb34p-127f},
    };
    constexpr int kDoubleCount = sizeof kDoubles / sizeof kDoubles[0];
    constexpr int kFloatCount = sizeof kFloats / sizeof kFloats[0];

    // Written by our writer in every layout.
    for (const Config& c : kConfigs) {
        SCOPED_TRACE(c.name);
        FbxReturnStatus status;
        MemoryLayer layer;
        FbxFieldStreamImpl* w = c.eightByte ? FbxFieldStreamImpl::Create64(&status) : FbxFieldStreamImpl::Create32(&status);
        w->SetStream(&layer);
        w->SetBinary(c.binary);
        w->SetByteSwapped(c.swap);
        w->SetVersion7Mode(true);
        if (c.binary) {
            ASSERT_TRUE(layer.WriteAll("HEADER", 6));
        }
        w->BeginRecord("Tiny");
        for (const Tiny& t : kDoubles)
            w->WriteDouble(t.value);
        for (const TinyFloat& t : kFloats)
            w->WriteFloat(t.value);
        w->EndRecord();
        w->WriteEndRecord();
        FbxFieldStreamImpl::Destroy(w);
        ASSERT_EQ(status.Code(), 0) << status.Message();

        Reader r(layer.Str(), c);
        ASSERT_TRUE(r.parser.ReadNext());
        FieldInstance* tiny = r.parser.FindField("Tiny")->CurrentInstance();
        ASSERT_EQ(tiny->ValueCount(), kDoubleCount + kFloatCount);
        for (int i = 0; i < kDoubleCount; ++i) {
            EXPECT_TRUE(SameBits(tiny->ReadDouble(i), kDoubles[i].value)) << kDoubles[i].text;
        }
        for (int i = 0; i < kFloatCount; ++i) {
            EXPECT_TRUE(SameBits(tiny->ReadFloat(kDoubleCount + i), kFloats[i].value)) << kFloats[i].text;
            // A binary float read as a double is widened, not flushed (ASCII text reads as written).
            if (c.binary) {
                EXPECT_TRUE(SameBits(tiny->ReadDouble(kDoubleCount + i), static_cast<double>(kFloats[i].value)))
                    << kFloats[i].text;
            }
        }
    }

    // Hand-written text, in the digits other writers use.
    std::string text = "Tiny: ";
    for (const Tiny& t : kDoubles)
        text += std::string(t.text) + ",";
    for (const TinyFloat& t : kFloats)
        text += std::string(t.text) + ",";
    text.pop_back();
    text += "\n";
    MemoryLayer layer;
    RecordParser p;
    layer.data.assign(text.begin(), text.end());
    p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    ASSERT_TRUE(p.ReadNext());
    FieldInstance* tiny = p.FindField("Tiny")->CurrentInstance();
    ASSERT_EQ(tiny->ValueCount(), kDoubleCount + kFloatCount);
    for (int i = 0; i < kDoubleCount; ++i) {
        EXPECT_TRUE(SameBits(tiny->ReadDouble(i), kDoubles[i].value)) << kDoubles[i].text;
    }
    for (int i = 0; i < kFloatCount; ++i) {
        EXPECT_TRUE(SameBits(tiny->ReadFloat(kDoubleCount + i), kFloats[i].value)) << kFloats[i].text;
    }
}

RecordParser* ParseAscii(MemoryLayer& layer, RecordParser& p, const std::string& text)
{
    layer.data.assign(text.begin(), text.end());
    p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    EXPECT_TRUE(p.ReadNext()) << p.FailureName() << " @" << p.FailurePosition();
    return &p;
}

TEST(RecordParserTest, AsciiSyntax)
{
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p,
               "; comment with { brace\n"
               "\n"
               "   \t\n"
               "Name With Space: \"x&quot;y&quot;\",, \"\" ,3\r\n"
               "Brace: \"{ not a block }\", 1 {\n"
               "\tInner: \"}\"\n"
               "\tDeeper: {\n"
               "\t}\n"
               "}\n"
               "Steer: 5@ ,6\n"
               "Bytes: \"AAEC\"\n"
               "Tail: 1");
    Field* f = p.FindField("name with space");
    ASSERT_NE(f, nullptr);
    FieldInstance* i = f->CurrentInstance();
    ASSERT_EQ(i->ValueCount(), 3) << "empty unquoted values drop, empty quoted ones stay";
    EXPECT_STREQ(i->ReadString(0), "x\"y\"");
    EXPECT_STREQ(i->ReadString(1), "");
    EXPECT_EQ(i->ReadInt32(2), 3);
    EXPECT_EQ(i->NestedBlockPosition(), 0);

    FieldInstance* b = p.FindField("Brace")->CurrentInstance();
    ASSERT_EQ(b->ValueCount(), 2);
    EXPECT_STREQ(b->ReadString(0), "{ not a block }");
    ASSERT_GT(b->NestedBlockPosition(), 0);
    RecordParser* child = p.OpenChild(b->NestedBlockPosition());
    ASSERT_TRUE(child->ReadNext());
    EXPECT_EQ(child->FieldCount(), 2);
    EXPECT_STREQ(child->FindField("Inner")->CurrentInstance()->ReadString(0), "}");

    // "5@" is a value: positions never come from the text.
    FieldInstance* s = p.FindField("Steer")->CurrentInstance();
    EXPECT_EQ(s->NestedBlockPosition(), 0);
    EXPECT_EQ(s->ValueCount(), 2);
    EXPECT_EQ(s->ReadInt32(0), 5);

    int64_t n = 0;
    const void* bytes = p.FindField("Bytes")->CurrentInstance()->ReadBytes(0, &n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::memcmp(bytes, "\0\1\2", 3), 0);
    EXPECT_EQ(p.FindField("Tail")->CurrentInstance()->ReadInt32(0), 1) << "last line without a line end";
    EXPECT_EQ(p.FieldCount(), 5);
}

// Every record of a block and, recursively, of its nested blocks: names, value texts and how
// each nested block reads. fresh: each nested block is read by a new top-level parser, which
// knows nothing of the block ends its ancestors found.
void DumpAscii(MemoryLayer& layer, RecordParser* p, bool fresh, std::string& out, int depth = 0)
{
    for (int32_t f = 0; f < p->FieldCount(); ++f) {
        Field* field = p->FieldAt(f);
        for (int32_t k = 0; k < field->InstanceCount(); ++k) {
            FieldInstance* i = field->InstanceAt(k);
            out += std::string(static_cast<size_t>(depth), ' ') + field->Name() + ":";
            for (int32_t v = 0; v < i->ValueCount(); ++v)
                out += std::string(" [") + i->ReadString(v) + "]";
            out += "\n";
            if (i->NestedBlockPosition() <= 0)
                continue;
            if (fresh) {
                RecordParser q;
                q.Init(&layer, i->NestedBlockPosition(), false, false, FbxRecord::kWideHeader);
                ASSERT_TRUE(q.ReadNext());
                DumpAscii(layer, &q, fresh, out, depth + 1);
            } else {
                RecordParser* c = p->OpenChild(field, i);
                ASSERT_TRUE(c && c->ReadNext());
                DumpAscii(layer, c, fresh, out, depth + 1);
                p->CloseChild();
            }
        }
    }
}

TEST(RecordParserTest, NestedAsciiBlocksReadAlikeHoweverReached)
{
    // Blocks long enough for their ends to be remembered by the first scan, holding what makes
    // skipping delicate: quoted braces, a comment line with a brace, records behind a '}' on the
    // same line, a block closed on the line that opens it, and an empty value line.
    const std::string pad(300, 'x');
    const std::string text =
        "Top: 1 {\n"
        "\tA: \"" + pad + "\" {\n"
        "\t\tQuoted: \"{ } {\", 2 {\n"
        "; a comment } with a brace\n"
        "\t\t\tDeep: \"" + pad + "\" { Inline: 7 }  Same: 8\n"
        "\t\t\tDeeper: {\n"
        "\t\t\t\tLeaf: \"" + pad + "}\"\n"
        "\t\t\t} After: 9\n"
        "\t\t}\n"
        "\t\tArr: *3 {\n"
        "\t\t\ta: 1,2,\n"
        "3\n"
        "\t\t} Behind: \"" + pad + "\"\n"
        "\t}\n"
        "\tB: 2\n"
        "}\n"
        "Next: {" + pad + ": 5 }\n"
        "Last: 3\n";
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p, text);
    std::string viaParents, viaFresh;
    DumpAscii(layer, &p, false, viaParents);
    DumpAscii(layer, &p, true, viaFresh);
    EXPECT_EQ(viaParents, viaFresh);
    // And the structure is the one written above.
    for (const char* expected : {"\n   Deep: [", "\n    Inline: [7]\n", "\n   Same: [8]\n", "\n    Leaf: [",
                                 "\n   After: [9]\n", "\n  Behind: [", "\n B: [2]\n", "\nNext:\n x"})
        EXPECT_NE(viaParents.find(expected), std::string::npos) << expected << "\n" << viaParents;
    // Reading the same blocks again (a rewound parser) gives the same records.
    p.Rewind();
    std::string again;
    DumpAscii(layer, &p, false, again);
    EXPECT_EQ(again, viaParents);
}

TEST(RecordParserTest, SemicolonInsideABlockLineIsNoComment)
{
    // Only a line's first ';' begins a comment: a block's own read must end at the same '}' as
    // the scan that skipped it, or the records behind it would be read twice.
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p, "Top: {;}\nNext: {\n\tLeaf: 1\n}\n; Gone: {\nLast: 2\n");
    std::string dump;
    DumpAscii(layer, &p, false, dump);
    EXPECT_EQ(dump, "Last: [2]\nNext:\n Leaf: [1]\nTop:\n : [;]\n");
}

TEST(RecordParserTest, UnclosedAsciiBlocksFailInOneScan)
{
    // Blocks opened and never closed run to the end of the file: the file was cut short. The
    // top level fails at the record whose block is open, after one scan of the file.
    struct CountingLayer : MemoryLayer {
        int64_t bytesRead = 0;
        int64_t Read(void* buffer, int64_t count) override
        {
            const int64_t n = MemoryLayer::Read(buffer, count);
            bytesRead += n;
            return n;
        }
    };
    constexpr int kLevels = 64;
    std::string text = "Top: 1\n";
    for (int level = 0; level < kLevels; ++level)
        text += "L: \"" + std::string(300, 'x') + "\" {\n";
    for (int line = 0; line < 2000; ++line)
        text += "V: 1,2,3,4,5,6,7,8,9\n";
    CountingLayer layer;
    layer.data.assign(text.begin(), text.end());
    RecordParser root;
    root.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    EXPECT_FALSE(root.ReadNext());
    EXPECT_STREQ(root.FailureName(), "L");
    EXPECT_EQ(root.FailurePosition(), 7);
    EXPECT_LT(layer.bytesRead, 2 * static_cast<int64_t>(text.size())) << "read " << layer.bytesRead << " of " << text.size();
}

// A file that ends inside a nested block or a string was cut short: the block read fails at
// the record that was open, with its position; a record's block read on its own must reach its
// '}'. Whole files read.
TEST(RecordParserTest, AsciiFilesCutShortFail)
{
    struct Case {
        const char* what;
        std::string text;
        const char* record; // null: the text reads
        size_t at;          // byte of the failing record
    };
    const std::string whole = "A: 1\nObjects: {\n\tM: \"x\", 2 {\n\t\tV: 1\n\t}\n}\nC: 3\n";
    const Case cases[] = {
        {"whole", whole, nullptr, 0},
        {"inside the innermost block", whole.substr(0, whole.find("V: 1") + 4), "Objects", 5},
        {"after an inner block", whole.substr(0, whole.find("\t}") + 3), "Objects", 5},
        {"inside a nested string", whole.substr(0, whole.find("\"x") + 2), "Objects", 5},
        {"inside a top-level string", "A: 1\nB: \"ab\ncd", "B", 5},
        {"inside a top-level string, no line end", "A: 1\nB: 2, \"ab", "B", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLayer layer(c.text);
        RecordParser p;
        p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
        EXPECT_EQ(p.ReadNext(), c.record == nullptr);
        if (c.record) {
            EXPECT_STREQ(p.FailureName(), c.record);
            EXPECT_EQ(p.FailurePosition(), static_cast<int64_t>(c.at));
        }
    }
    // The header extension is read as a block of its own.
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        MemoryLayer layer(std::string("FBXHeaderExtension: {\n\tV: 1\n") + (closed ? "}\n" : ""));
        RecordParser p;
        p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
        ASSERT_TRUE(p.SeekFirstRecord("FBXHeaderExtension", nullptr));
        EXPECT_EQ(p.ReadNext(), closed);
    }
}

// A quoted string runs to its closing quote across line ends (LF, CR LF, CR): the line end is
// part of the text, and braces, quotes of the next line and ';' inside it are text too.
TEST(RecordParserTest, AsciiStringsRunAcrossLineEnds)
{
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p,
               "Model: \"Model::Ba\nd\", \"Mesh\" {\n"
               "\tV: 1\n"
               "}\n"
               "Braces: \"a {\r\n;b } \", \"c\rd\", 2\n"
               "Objects: {\n"
               "\tM: \"x\n{y\", 1 {\n"
               "\t\tW: 4\n"
               "\t}\n"
               "}\n"
               "After: 3\n");
    EXPECT_EQ(p.FieldCount(), 4);
    FieldInstance* model = p.FindField("Model")->CurrentInstance();
    ASSERT_EQ(model->ValueCount(), 2);
    EXPECT_STREQ(model->ReadString(0), "Model::Ba\nd");
    EXPECT_STREQ(model->ReadString(1), "Mesh");
    RecordParser* child = p.OpenChild(model->NestedBlockPosition());
    ASSERT_TRUE(child && child->ReadNext());
    EXPECT_EQ(child->FindField("V")->CurrentInstance()->ReadInt32(0), 1);
    FieldInstance* braces = p.FindField("Braces")->CurrentInstance();
    ASSERT_EQ(braces->ValueCount(), 3);
    EXPECT_STREQ(braces->ReadString(0), "a {\r\n;b } ");
    EXPECT_STREQ(braces->ReadString(1), "c\rd");
    EXPECT_EQ(braces->ReadInt32(2), 2);
    EXPECT_EQ(braces->NestedBlockPosition(), 0);
    EXPECT_EQ(p.FindField("After")->CurrentInstance()->ReadInt32(0), 3);
    // The same inside a block skipped by the top level and read on its own.
    Field* objects = p.FindField("Objects");
    child = p.OpenChild(objects, objects->CurrentInstance());
    ASSERT_TRUE(child && child->ReadNext());
    FieldInstance* m = child->FindField("M")->CurrentInstance();
    ASSERT_EQ(m->ValueCount(), 2);
    EXPECT_STREQ(m->ReadString(0), "x\n{y");
    RecordParser* inner = child->OpenChild(m->NestedBlockPosition());
    ASSERT_TRUE(inner && inner->ReadNext());
    EXPECT_EQ(inner->FindField("W")->CurrentInstance()->ReadInt32(0), 4);
}

TEST(RecordParserTest, ManySmallAsciiObjectsReadTheFileInFewPieces)
{
    // Thousands of small object blocks over several megabytes, read as a scene reader does:
    // each object's block, its two arrays, then the block again from its start. Every value
    // comes back, and the file is read in a few large pieces rather than once per block.
    struct CountingLayer : MemoryLayer {
        int64_t bytesRead = 0;
        int64_t Read(void* buffer, int64_t count) override
        {
            const int64_t n = MemoryLayer::Read(buffer, count);
            bytesRead += n;
            return n;
        }
    };
    constexpr int kObjects = 6000;
    constexpr int kValues = 30;
    std::string text = "; header\nObjects: {\n";
    for (int k = 0; k < kObjects; ++k) {
        text += "\tGeometry: " + std::to_string(k) + ", \"Geometry::G\", \"Mesh\" {\n\t\tVertices: *" +
                std::to_string(kValues) + " {\n\t\t\ta: ";
        for (int i = 0; i < kValues; ++i)
            text += (i ? "," : "") + std::to_string(k) + "." + std::to_string(i * 125 % 1000);
        text += "\n\t\t} \n\t\tIndex: *" + std::to_string(kValues) + " {\n\t\t\ta: ";
        for (int i = 0; i < kValues; ++i)
            text += (i ? "," : "") + std::to_string(k * 7 + i);
        text += "\n\t\t} \n\t\tVersion: 124\n\t}\n";
    }
    text += "}\nConnections: {\n}\n";
    ASSERT_GT(text.size(), size_t(3) << 20);
    CountingLayer layer;
    RecordParser root;
    ParseAscii(layer, root, text);
    Field* objects = root.FindField("Objects");
    ASSERT_NE(objects, nullptr);
    RecordParser* o = root.OpenChild(objects, objects->InstanceAt(0));
    ASSERT_TRUE(o && o->ReadNext());
    Field* geometry = o->FindField("Geometry");
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->InstanceCount(), kObjects);
    int bad = 0;
    for (int k = 0; k < kObjects; ++k) {
        FieldInstance* g = geometry->InstanceAt(k);
        ASSERT_EQ(g->ReadInt64(0), k);
        RecordParser* c = o->OpenChild(geometry, g);
        ASSERT_TRUE(c && c->ReadNext());
        int64_t n = 0;
        const double* v = c->FindField("Vertices")->CurrentInstance()->ReadNextArray<double>(&n);
        ASSERT_EQ(n, kValues) << k;
        for (int i = 0; i < kValues; ++i)
            bad += v[i] != k + (i * 125 % 1000) / 1000.0;
        const int32_t* x = c->FindField("Index")->CurrentInstance()->ReadNextArray<int32_t>(&n);
        ASSERT_EQ(n, kValues) << k;
        for (int i = 0; i < kValues; ++i)
            bad += x[i] != k * 7 + i;
        c->Rewind();
        ASSERT_NE(c->FindField("Version"), nullptr);
        EXPECT_EQ(c->FindField("Version")->CurrentInstance()->ReadInt32(0), 124);
        o->CloseChild();
    }
    EXPECT_EQ(bad, 0);
    EXPECT_LT(layer.readCalls, kObjects / 10);
    EXPECT_LT(layer.bytesRead, 4 * static_cast<int64_t>(text.size()));
}

TEST(RecordParserTest, AsciiPreviewStopsAfterItsRecord)
{
    MemoryLayer layer;
    const std::string text = "First: 1\nDefs: {\n\tX: 2\n}\nLater: 3\nDefs: 4\n";
    layer.data.assign(text.begin(), text.end());
    RecordParser p;
    p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    ASSERT_TRUE(p.ReadNextUntil("defs"));
    EXPECT_TRUE(p.IsPartial());
    EXPECT_EQ(p.FieldCount(), 2);
    ASSERT_NE(p.FindField("Defs"), nullptr);
    EXPECT_EQ(p.FindField("Later"), nullptr);
    FieldInstance* defs = p.FindField("Defs")->CurrentInstance();
    RecordParser* c = p.OpenChild(p.FindField("Defs"), defs);
    ASSERT_TRUE(c && c->ReadNext());
    EXPECT_EQ(c->FindField("X")->CurrentInstance()->ReadInt32(0), 2);

    // A name that never comes reads the whole block; so does a plain read.
    for (const char* name : {"Missing", static_cast<const char*>(nullptr)}) {
        ASSERT_TRUE(p.ReadNextUntil(name));
        EXPECT_FALSE(p.IsPartial());
        EXPECT_EQ(p.FieldCount(), 3);
        EXPECT_NE(p.FindField("Later"), nullptr);
        EXPECT_EQ(p.FindField("Defs")->InstanceCount(), 2);
    }
}

TEST(RecordParserTest, WrappedLinesAndQuotedNamesReadBack)
{
    for (bool binary : {false, true}) {
        FbxReturnStatus status;
        MemoryLayer layer;
        FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create32(&status);
        w->SetStream(&layer);
        w->SetBinary(binary);
        ASSERT_TRUE(layer.WriteAll("H", 1));
        w->BeginRecord("\"Quoted name\"");
        w->OpenNesting();
        w->BeginRecord("Values");
        for (int i = 0; i < 300; ++i) {
            w->WriteDouble(i / 7.0);
            w->WriteString("s, t");
        }
        w->EndRecord();
        w->CloseNesting();
        w->EndRecord();
        w->WriteEndRecord();
        FbxFieldStreamImpl::Destroy(w);
        ASSERT_EQ(status.Code(), 0);
        if (!binary) {
            EXPECT_GT(std::count(layer.data.begin(), layer.data.end(), '\n'), 20) << "lines wrapped";
        }
        MemoryLayer in(layer.Str());
        RecordParser p;
        p.Init(&in, 1, binary, false, FbxRecord::kNarrowHeader);
        ASSERT_TRUE(p.ReadNext());
        Field* f = p.FindField("Quoted name");
        ASSERT_NE(f, nullptr) << binary;
        RecordParser* c = p.OpenChild(f->CurrentInstance()->NestedBlockPosition());
        ASSERT_TRUE(c->ReadNext());
        FieldInstance* v = c->FindField("Values")->CurrentInstance();
        ASSERT_EQ(v->ValueCount(), 600);
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(v->ReadDouble(2 * i), i / 7.0);
            EXPECT_STREQ(v->ReadString(2 * i + 1), "s, t");
        }
    }
}

TEST(RecordParserTest, AsciiLinesOfAnyLength)
{
    // A 3 MB line with a quoted string holding braces, across several buffer refills.
    std::string big(3 << 20, 'x');
    big[1 << 20] = '{';
    big[(2 << 20) + 5] = '}';
    std::string text = "Long: \"" + big + "\", 2 {\n\tChild: 1\n}\nAfter: 3\n";
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p, text);
    FieldInstance* i = p.FindField("Long")->CurrentInstance();
    ASSERT_EQ(i->ValueCount(), 2);
    EXPECT_EQ(std::string(i->ReadString(0)), big);
    EXPECT_EQ(i->ReadInt32(1), 2);
    RecordParser* c = p.OpenChild(i->NestedBlockPosition());
    ASSERT_TRUE(c->ReadNext());
    EXPECT_NE(c->FindField("Child"), nullptr);
    EXPECT_EQ(p.FindField("After")->CurrentInstance()->ReadInt32(0), 3);

    // An array whose element line is megabytes long.
    std::string arr = "A: *200000 {\n\ta: ";
    for (int k = 0; k < 200000; ++k)
        arr += (k ? "," : "") + std::to_string(k);
    arr += "\n}\n";
    RecordParser q;
    ParseAscii(layer, q, arr);
    int64_t n = 0;
    const int32_t* v = q.FindField("A")->CurrentInstance()->ReadNextArray<int32_t>(&n);
    ASSERT_EQ(n, 200000);
    EXPECT_EQ(v[199999], 199999);
}

// Lines far longer than a read: values, strings holding commas and braces, comments, blanks
// and line ends read the same wherever the reads cut the line, at the top level and inside a
// block skipped by it.
TEST(RecordParserTest, LongAsciiLinesReadAlikeWhereverTheReadsCutThem)
{
    // R's values: numbers and strings ("s" + k with commas and braces) in turn, on one line.
    constexpr int kValues = 40000;
    std::string values;
    std::vector<std::string> want;
    for (int k = 0; k < kValues; ++k) {
        if (!values.empty())
            values += ",";
        if (k % 3 == 2) {
            want.push_back("s," + std::to_string(k) + "{,}");
            values += "\"" + want.back() + "\"";
        } else {
            want.push_back(std::to_string(k * 7));
            values += want.back();
        }
    }
    ASSERT_GT(values.size(), size_t(300000));
    const std::string longString = "\"" + std::string(200000, ',') + "\"";
    struct Case {
        const char* what;
        std::string text;
        bool nested; // R inside the block of "Objects"
        bool withLongString; // R's values end with longString's text
    };
    const Case cases[] = {
        {"top level", "A: 1\nR: " + values + "\nAfter: 3\n", false, false},
        {"CR line ends", "A: 1\rR: " + values + "\rAfter: 3\r", false, false},
        {"blanks before", "A: 1\n" + std::string(150000, ' ') + "\tR: " + values + "\nAfter: 3\n", false, false},
        {"after a long comment", "A: 1\n;" + values + ",\"{\n" + "R: " + values + "\nAfter: 3\n", false, false},
        {"string longer than a read", "A: 1\nR: " + values + "," + longString + "\nAfter: 3\n", false, true},
        {"in a skipped block", "A: 1\nObjects: {\n\tR: " + values + "\n}\nAfter: 3\n", true, false},
        {"in a skipped block, long string", "A: 1\nObjects: {\n\tR: " + values + "," + longString + "\n}\nAfter: 3\n",
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLayer layer;
        RecordParser p;
        ParseAscii(layer, p, c.text);
        EXPECT_EQ(p.FieldCount(), 3);
        ASSERT_NE(p.FindField("A"), nullptr);
        ASSERT_NE(p.FindField("After"), nullptr);
        EXPECT_EQ(p.FindField("After")->CurrentInstance()->ReadInt32(0), 3);
        RecordParser* block = &p;
        if (c.nested) {
            Field* objects = p.FindField("Objects");
            ASSERT_NE(objects, nullptr);
            block = p.OpenChild(objects, objects->CurrentInstance());
            ASSERT_TRUE(block && block->ReadNext());
        }
        ASSERT_NE(block->FindField("R"), nullptr);
        FieldInstance* r = block->FindField("R")->CurrentInstance();
        ASSERT_EQ(r->ValueCount(), kValues + (c.withLongString ? 1 : 0));
        int bad = 0;
        for (int k = 0; k < kValues; ++k) {
            if (k % 3 == 2)
                bad += r->ReadString(k) != want[size_t(k)];
            else
                bad += r->ReadInt64(k) != k * 7;
        }
        EXPECT_EQ(bad, 0);
        if (c.withLongString) {
            EXPECT_EQ(std::string(r->ReadString(kValues)), longString.substr(1, longString.size() - 2));
        }
    }
}

// Reading a line does not need room for the whole line: a block that holds a one-line array of
// megabytes, and the array itself, read without any request as large as that line.
TEST(RecordParserTest, LongAsciiLinesNeedNoRoomOfTheirLength)
{
    static size_t largest = 0;
    struct Probe {
        Probe()
        {
            largest = 0;
            FbxSetMallocHandler([](size_t n) {
                largest = std::max(largest, n);
                return std::malloc(n);
            });
            FbxSetReallocHandler([](void* block, size_t n) {
                largest = std::max(largest, n);
                return std::realloc(block, n);
            });
        }
        ~Probe()
        {
            FbxSetMallocHandler(FbxGetDefaultMallocHandler());
            FbxSetReallocHandler(FbxGetDefaultReallocHandler());
        }
    };
    constexpr int kCount = 1 << 21;
    std::string line;
    for (int k = 0; k < kCount; ++k)
        line += (k ? "," : "") + std::to_string(10000000 + k);
    const std::string text = "Objects: {\n\tG: 1 {\n\t\tV: *" + std::to_string(kCount) + " {\n\t\t\ta: " + line +
                             "\n\t\t}\n\t}\n}\nAfter: 2\n";
    MemoryLayer layer(text);
    RecordParser root;
    root.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    const int32_t* v = nullptr;
    int64_t n = 0;
    size_t largestInScans = 0;
    {
        Probe probe;
        ASSERT_TRUE(root.ReadNext());
        Field* objects = root.FindField("Objects");
        ASSERT_NE(objects, nullptr);
        RecordParser* o = root.OpenChild(objects, objects->CurrentInstance());
        ASSERT_TRUE(o && o->ReadNext());
        Field* g = o->FindField("G");
        ASSERT_NE(g, nullptr);
        RecordParser* c = o->OpenChild(g, g->CurrentInstance());
        ASSERT_TRUE(c && c->ReadNext());
        largestInScans = largest;
        v = c->FindField("V")->CurrentInstance()->ReadNextArray<int32_t>(&n);
    }
    EXPECT_LT(largestInScans, line.size() / 4);
    // The array's own room is the one large request.
    EXPECT_LT(largest, line.size() / 2);
    ASSERT_EQ(n, kCount);
    EXPECT_EQ(v[0], 10000000);
    EXPECT_EQ(v[kCount - 1], 10000000 + kCount - 1);
    EXPECT_NE(root.FindField("After"), nullptr);
}

// A comment line of 64 KiB or more whose line end is the last byte of a read: the line after it
// is read, in FBX 7 and FBX 6 files, with lone CR and CR LF line ends, whatever the comment comes
// before (a property, the points, an object, a block's end). A block's scan reads from the byte
// before its '{' in reads of 4, 4, 8, 16, 32 and 64 KiB: its sixth read ends 128 KiB past that
// byte, the first end at which a comment line begun inside the block is taken in pieces.
TEST(RecordParserTest, LongCommentLineEndsAtEveryOffsetAroundAReadEnd)
{
    // Each scene holds "@" + the name of a place on a line of its own, in a block with no block
    // nested before it; one place gets the comment, the others are dropped.
    const std::string fbx7 = "; FBX 7.5.0 project file\n"
                             "Objects:  {\n"
                             "@objects\n"
                             "\tModel: 12, \"Model::box\", \"Mesh\" {\n"
                             "\t\tProperties70:  {\n"
                             "@property\n"
                             "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n"
                             "\t\t}\n"
                             "\t}\n"
                             "\tGeometry: 11, \"Geometry::g\", \"Mesh\" {\n"
                             "@points\n"
                             "\t\tVertices: *12 {\n\t\t\ta: 0,0,5,1,0,5,1,1,6,0,1,7\n\t\t}\n"
                             "\t\tPolygonVertexIndex: *4 {\n\t\t\ta: 0,1,2,-4\n\t\t}\n"
                             "\t}\n"
                             "}\n"
                             "Connections:  {\n\tC: \"OO\",11,12\n\tC: \"OO\",12,0\n@end\n}\n";
    const std::string fbx6 = "; FBX 6.1.0 project file\n"
                             "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 6100\n}\n"
                             "Objects:  {\n"
                             "@objects\n"
                             "\tModel: \"Model::box\", \"Mesh\" {\n"
                             "@points\n"
                             "\t\tVertices: 0,0,5,1,0,5,1,1,6,0,1,7\n"
                             "\t\tPolygonVertexIndex: 0,1,2,-4\n"
                             "\t\tVersion: 232\n"
                             "\t\tProperties60:  {\n"
                             "@property\n"
                             "\t\t\tProperty: \"Lcl Translation\", \"Lcl Translation\", \"A\",1,2,3\n"
                             "\t\t}\n"
                             "\t}\n"
                             "}\n"
                             "Connections:  {\n\tConnect: \"OO\", \"Model::box\", \"Model::Scene\"\n@end\n}\n";
    const char* const places[] = {"@objects", "@property", "@end", "@points"};
    char pattern[] = "/tmp/longcommentXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/scene.fbx";
    for (const auto& [form, scene] : {std::pair{"FBX 7", fbx7}, std::pair{"FBX 6", fbx6}}) {
        for (const std::string eol : {"\r", "\r\n"}) {
            std::string text;
            for (char c : scene)
                text += c == '\n' ? eol : std::string(1, c);
            for (const char* place : places) {
                for (int offset = -2; offset <= 2; ++offset) {
                    SCOPED_TRACE(std::string(form) + (eol == "\r" ? ", CR" : ", CR LF") + ", before " + (place + 1) +
                                 ", offset " + std::to_string(offset));
                    // The other places go with their line ends; this one becomes ";" and filler
                    // up to the comment's CR.
                    std::string file = text;
                    for (const char* other : places) {
                        if (other != place)
                            file.erase(file.find(other), std::strlen(other) + eol.size());
                    }
                    const size_t at = file.find(place);
                    const size_t scanFrom = file.rfind('{', at); // the byte before the block's text
                    const size_t cr = scanFrom + (size_t(128) << 10) - 1 + static_cast<size_t>(offset);
                    file.replace(at, std::strlen(place), ";" + std::string(cr - at - 1, 'x'));
                    ASSERT_EQ(file[cr], '\r');
                    ASSERT_GT(file.find_first_of("{}", scanFrom + 1), at);
                    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

                    FbxSdkManager* manager = FbxSdkManager::Create();
                    [&] {
                        FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
                        manager->SetIOSettings(settings);
                        FbxScene* scene = FbxScene::Create(manager, "scene");
                        FbxImporter* importer = FbxImporter::Create(manager, "");
                        const bool loaded = importer->Initialize(path.c_str(), -1, settings) && importer->Import(scene);
                        EXPECT_TRUE(loaded) << importer->GetStatus().Message();
                        importer->Dispose();
                        FbxNode* box = scene->RootNode()->FindChild("box");
                        ASSERT_NE(box, nullptr);
                        const FbxDouble3 t = box->lclTranslation.Get();
                        EXPECT_EQ(t[0], 1.0);
                        EXPECT_EQ(t[1], 2.0);
                        EXPECT_EQ(t[2], 3.0);
                        FbxMesh* mesh = box->GetMesh();
                        ASSERT_NE(mesh, nullptr);
                        ASSERT_EQ(mesh->GetControlPointsCount(), 4);
                        EXPECT_EQ(mesh->GetControlPointAt(3)[2], 7.0);
                        ASSERT_EQ(mesh->GetPolygonCount(), 1);
                        EXPECT_EQ(mesh->GetPolygonSize(0), 4);
                    }();
                    manager->Destroy();
                }
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
}

TEST(RecordParserTest, AsciiArrayMismatches)
{
    const char* bad[] = {
        "A: *3 {\n\ta: 1,2\n}\n",         // fewer values
        "A: *3 {\n\ta: 1,2,3,4\n}\n",     // more values
        "A: *3 {\n\ta: 1\n\tb: 2,3\n}\n", // two records
        "A: *0 {\n\ta: \n}\n",            // zero
        "A: *-1 {\n}\n",
        "A: *2147483647 {\n\ta: 1\n}\n", // huge claim, nothing allocated for it
        "A: *3\n",                        // no block
    };
    for (const char* text : bad) {
        MemoryLayer layer;
        RecordParser p;
        ParseAscii(layer, p, text);
        int64_t n = -1;
        const double* d = p.FindField("A")->CurrentInstance()->ReadNextArray<double>(&n);
        EXPECT_EQ(n, 0) << text;
        EXPECT_NE(d, nullptr);
    }
}

TEST(RecordParserTest, SeekFirstRecord)
{
    MemoryLayer layer(std::string("FBXHeaderExtension: {\n\tFBXVersion: 7500\n}\nObjects: {\n}\n"));
    RecordParser p;
    p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    int64_t pos = 0;
    ASSERT_TRUE(p.SeekFirstRecord("FBXHeaderExtension", &pos));
    ASSERT_TRUE(p.ReadNext());
    EXPECT_EQ(p.FindField("FBXVersion")->CurrentInstance()->ReadInt32(0), 7500);
    RecordParser q;
    q.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    EXPECT_FALSE(q.SeekFirstRecord("Objects", &pos));

    Config c{"binary", true, false, false, false};
    FbxReturnStatus status;
    const std::string bytes = WriteSample(c, Arrays(), status);
    Reader r(bytes, c);
    ASSERT_TRUE(r.parser.SeekFirstRecord("Scalars", &pos));
    ASSERT_TRUE(r.parser.ReadNext());
    EXPECT_NE(r.parser.FindField("Arrays"), nullptr);
    Reader r2(bytes, c);
    EXPECT_FALSE(r2.parser.SeekFirstRecord("scalars", &pos)) << "exact comparison";
}

// ---------------------------------------------------------------------------------------------
// Hostile binary input

std::string Le(uint32_t v)
{
    std::string s(4, 0);
    std::memcpy(s.data(), &v, 4);
    return s;
}

// A 4-byte-header record at position pos with the given raw value list.
std::string Record(uint32_t pos, const std::string& name, uint32_t count, const std::string& list, int32_t listLengthDelta = 0)
{
    const uint32_t end = pos + 13 + static_cast<uint32_t>(name.size() + list.size());
    return Le(end) + Le(count) + Le(static_cast<uint32_t>(static_cast<int32_t>(list.size()) + listLengthDelta)) +
           std::string(1, static_cast<char>(name.size())) + name + list;
}

TEST(RecordParserTest, CorruptBinaryBlocksFail)
{
    const std::string null13(13, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string goodList = "I" + Le(7);
    const std::string good = Record(1, "A", 1, goodList) + null13;
    const Case cases[] = {
        {"value past the list", Record(1, "A", 2, goodList) + null13},
        {"bad type byte", Record(1, "A", 1, "Q" + Le(7)) + null13},
        {"negative value count", Record(1, "A", 0xFFFFFFFFu, goodList) + null13},
        {"negative list length", Le(20) + Le(1) + Le(0xFFFFFFF0u) + "\1A" + goodList + null13},
        {"list past the record end", Record(1, "A", 1, goodList, 100) + null13},
        {"string past the list", Record(1, "A", 1, "S" + Le(1000) + "ab") + null13},
        {"end offsets not increasing", Le(1) + Le(0) + Le(0) + std::string(1, '\0') + null13},
        {"end offset past the file", Le(100000) + Le(0) + Le(0) + std::string(1, '\0') + null13},
        {"huge count, tiny list", Record(1, "A", 0x7FFFFFFF, goodList) + null13},
        {"no null record", Record(1, "A", 1, goodList)},
        {"name past the end", Le(16) + Le(0) + Le(0) + std::string(1, '\x7f') + "AB" + null13},
    };
    {
        MemoryLayer layer("H" + good);
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        ASSERT_TRUE(p.ReadNext()) << "the reference block is valid";
    }
    for (const Case& c : cases) {
        MemoryLayer layer("H" + c.bytes);
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        EXPECT_FALSE(p.ReadNext()) << c.what;
        EXPECT_EQ(p.FieldCount(), 0) << c.what;
    }
    // Truncated at every point before the null record's end-offset field is complete (the
    // null record is recognised by that field alone).
    for (size_t cut = 1; cut < good.size() - 9; ++cut) {
        MemoryLayer layer("H" + good.substr(0, cut));
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        EXPECT_FALSE(p.ReadNext()) << cut;
    }
}

// A hand-built block of 4-byte-header records whose layout can be bent: a record may end where
// another (by label) starts instead of after its own bytes, and may leave its nested block
// without the null record that closes it.
struct Rec {
    explicit Rec(std::string n, std::string values = "", std::string at = "")
        : name(std::move(n)), list(std::move(values)), label(std::move(at)), count(list.empty() ? 0 : 1)
    {
    }
    std::string name;
    std::string list;
    std::vector<Rec> children;
    bool closed = true;   // nested block ends with a null record
    std::string endAt;    // label of the record whose start is this record's end; "" natural
    std::string label;
    uint32_t count = 0;
};

struct Layout {
    std::map<std::string, uint32_t> starts;
    std::string bytes;
};

uint32_t Place(const std::vector<Rec>& recs, uint32_t pos, bool closeLevel, Layout& out);

uint32_t PlaceOne(const Rec& r, uint32_t pos, Layout& out)
{
    if (!r.label.empty())
        out.starts[r.label] = pos;
    pos += 13 + static_cast<uint32_t>(r.name.size() + r.list.size());
    if (!r.children.empty() || r.closed == false)
        pos = Place(r.children, pos, r.closed, out);
    return pos;
}

uint32_t Place(const std::vector<Rec>& recs, uint32_t pos, bool closeLevel, Layout& out)
{
    for (const Rec& r : recs)
        pos = PlaceOne(r, pos, out);
    return closeLevel ? pos + 13 : pos;
}

void Emit(const std::vector<Rec>& recs, uint32_t& pos, bool closeLevel, Layout& layout)
{
    for (const Rec& r : recs) {
        Layout scratch;
        const uint32_t natural = PlaceOne(r, pos, scratch);
        const uint32_t end = r.endAt.empty() ? natural : layout.starts.at(r.endAt);
        layout.bytes += Le(end) + Le(r.count) + Le(static_cast<uint32_t>(r.list.size())) +
                        std::string(1, static_cast<char>(r.name.size())) + r.name + r.list;
        pos += 13 + static_cast<uint32_t>(r.name.size() + r.list.size());
        if (!r.children.empty() || !r.closed)
            Emit(r.children, pos, r.closed, layout);
    }
    if (closeLevel) {
        layout.bytes += std::string(13, '\0');
        pos += 13;
    }
}

// The bytes of a top level (closed by a null record) starting at file position 1.
std::string Build(const std::vector<Rec>& top)
{
    Layout layout;
    Place(top, 1, true, layout);
    uint32_t pos = 1;
    Emit(top, pos, true, layout);
    return "H" + layout.bytes;
}

TEST(RecordParserTest, NestedBlocksStayInsideTheirRecord)
{
    const std::string value = "I" + Le(7);
    // A compressed array of 4096 doubles, as our writer stores it.
    std::string array;
    {
        FbxReturnStatus status;
        MemoryLayer layer;
        FbxFieldStreamImpl* w = FbxFieldStreamImpl::Create32(&status);
        w->SetStream(&layer);
        w->SetBinary(true);
        w->SetVersion7Mode(true);
        w->SetCompressArrays(true);
        const std::vector<double> zeros(4096, 0.0);
        w->BeginRecord("A");
        w->WriteArray(static_cast<int64_t>(zeros.size()), zeros.data());
        w->EndRecord();
        FbxFieldStreamImpl::Destroy(w);
        array = layer.Str().substr(13 + 1);
        ASSERT_EQ(array[5], 1) << "compressed";
    }
    const Rec child("C", value);
    const Rec sibling("S", value, "S");
    const Rec later("T", value, "T");
    const Rec shared("A", array, "A");
    Rec parent("P");
    parent.children = {child};

    Rec pastParent = parent;
    pastParent.children[0].endAt = "T";
    Rec unclosed = parent;
    unclosed.closed = false;
    // T1 { T2 { ... T8 } }, every level unclosed and ending where the shared array starts.
    Rec tower("T8");
    tower.endAt = "A";
    for (int level = 7; level >= 1; --level) {
        Rec up("T" + std::to_string(level));
        up.children = {tower};
        up.closed = false;
        up.endAt = "A";
        tower = up;
    }

    struct Case {
        const char* what;
        std::vector<Rec> top;
        bool nestedReads;
        const char* failName; // record blamed when the nested block fails
        const char* failAt;   // label of the position blamed ("" for the failing record itself)
    };
    const Case cases[] = {
        {"well-formed", {parent, sibling}, true, "", ""},
        {"block past its parent", {pastParent, sibling, later}, false, "C", ""},
        {"sibling seen twice", {unclosed, sibling}, false, "", "S"},
        {"deep tower sharing one array", {tower, shared}, false, "", "A"},
    };
    for (const Case& c : cases) {
        Layout layout;
        Place(c.top, 1, true, layout);
        MemoryLayer layer(Build(c.top));
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        ASSERT_TRUE(p.ReadNext()) << c.what << ": the top level itself is sound";
        Field* first = p.FieldAt(0);
        for (int32_t f = 0; f < p.FieldCount(); ++f)
            if (p.FieldAt(f)->Name() == c.top[0].name)
                first = p.FieldAt(f);
        ASSERT_NE(first, nullptr);
        RecordParser* nested = p.OpenChild(first, first->CurrentInstance());
        ASSERT_NE(nested, nullptr) << c.what;
        EXPECT_EQ(nested->ReadNext(), c.nestedReads) << c.what;
        if (Field* a = p.FindField("A")) {
            int64_t n = 0;
            a->CurrentInstance()->ReadNextArray<double>(&n);
            EXPECT_EQ(n, 4096) << c.what << ": the array itself is sound, once";
        }
        if (c.nestedReads) {
            EXPECT_EQ(nested->FieldCount(), 1) << c.what;
            EXPECT_EQ(nested->FindField("S"), nullptr) << c.what << ": a sibling never shows inside";
            continue;
        }
        EXPECT_EQ(nested->FieldCount(), 0) << c.what;
        EXPECT_STREQ(nested->FailureName(), c.failName) << c.what;
        if (*c.failAt)
            EXPECT_EQ(nested->FailurePosition(), layout.starts.at(c.failAt)) << c.what;
        else
            EXPECT_GT(nested->FailurePosition(), first->CurrentInstance()->RecordPosition()) << c.what;
        EXPECT_EQ(nested->Path(), c.top[0].name) << c.what;
    }
}

// A binary file cut short anywhere before its top level's null record is whole: the read fails
// at the top-level record the file ends in (the one holding its last byte, also when the cut is
// on that record's end), named when its name is in the file, at its start: never past the end.
TEST(RecordParserTest, BinaryFilesCutShortBlameTheRecordTheyEndIn)
{
    const std::string value = "I" + Le(7);
    Rec parent("Parent", "", "P");
    parent.children = {Rec("Child", value), Rec("Second", value + value)};
    const std::vector<Rec> top = {Rec("First", value, "F"), parent, Rec("Last", value + value, "L")};
    Layout layout;
    const uint32_t nullAt = Place(top, 1, true, layout) - 13;
    const std::string whole = Build(top);
    ASSERT_EQ(whole.size(), nullAt + 13u);
    struct Span {
        const char* name;
        uint32_t start, body, end; // body: just past the name
    };
    const auto span = [&](const char* label, const char* name, uint32_t end) {
        const uint32_t start = layout.starts.at(label);
        return Span{name, start, start + 13 + static_cast<uint32_t>(std::strlen(name)), end};
    };
    // The null record has no name: a cut inside its end-offset field blames its start.
    const Span spans[] = {span("F", "First", layout.starts.at("P")), span("P", "Parent", layout.starts.at("L")),
                          span("L", "Last", nullAt), Span{"", nullAt, nullAt, nullAt + 13}};
    // Up to the null record's end-offset field, which alone closes the top level.
    for (uint32_t cut = 1; cut < nullAt + 4; ++cut) {
        SCOPED_TRACE(cut);
        // The record holding the file's last byte; nothing of the block when there is none.
        std::string name;
        int64_t at = cut;
        for (const Span& s : spans) {
            if (cut > s.start && cut <= s.end) {
                at = s.start;
                if (cut >= s.body)
                    name = s.name;
            }
        }
        MemoryLayer layer(whole.substr(0, cut));
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        EXPECT_FALSE(p.ReadNext());
        EXPECT_EQ(p.FailureName(), name);
        EXPECT_EQ(p.FailurePosition(), at);
        EXPECT_LT(p.FailurePosition(), std::max<int64_t>(cut, 2));
    }
}

TEST(RecordParserTest, CorruptArraysReadEmpty)
{
    const std::string null13(13, '\0');
    struct Case {
        const char* what;
        std::string list;
    };
    const std::string data8 = std::string(8, '\x01');
    const Case cases[] = {
        {"raw length differs from count", "d" + Le(2) + Le(0) + Le(8) + data8},
        {"negative count", "d" + Le(0xFFFFFFFFu) + Le(0) + Le(8) + data8},
        {"bad encoding", "d" + Le(1) + Le(2) + Le(8) + data8},
        {"count x size overflows", "d" + Le(0x7FFFFFFF) + Le(0) + Le(8) + data8},
        {"compressed claim beyond any ratio", "d" + Le(0x7FFFFFFF) + Le(1) + Le(8) + data8},
        {"compressed garbage", "d" + Le(1) + Le(1) + Le(8) + data8},
    };
    for (const Case& c : cases) {
        MemoryLayer layer("H" + Record(1, "A", 1, c.list) + null13);
        RecordParser p;
        p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
        ASSERT_TRUE(p.ReadNext()) << c.what;
        int64_t n = -1;
        const double* d = p.FindField("A")->CurrentInstance()->ReadNextArray<double>(&n);
        EXPECT_EQ(n, 0) << c.what;
        EXPECT_NE(d, nullptr);
    }
}

TEST(RecordParserTest, NestingDepthIsLimited)
{
    MemoryLayer layer(std::string("A: {\n"));
    RecordParser root;
    root.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    RecordParser* p = &root;
    int depth = 0;
    while (RecordParser* c = p->OpenChild(5)) {
        p = c;
        ++depth;
    }
    EXPECT_EQ(depth, RecordParser::kMaxDepth - 1);
}

// ---------------------------------------------------------------------------------------------
// Mutation: seeded byte flips and truncations never crash (run under the sanitizers).

void Visit(RecordParser* p, int depth)
{
    for (int32_t f = 0; f < p->FieldCount(); ++f) {
        Field* field = p->FieldAt(f);
        for (int32_t k = 0; k < field->InstanceCount(); ++k) {
            FieldInstance* i = field->InstanceAt(k);
            for (int32_t v = 0; v < i->ValueCount() + 1; ++v) {
                i->ValueType(v);
                i->ReadChar(v);
                i->ReadInt8(v);
                i->ReadUInt16(v);
                i->ReadInt32(v);
                i->ReadInt64(v);
                i->ReadFloat(v);
                i->ReadDouble(v);
                i->ReadBool(v);
                i->ReadString(v);
                int64_t n;
                i->ReadBytes(v, &n);
                i->ReadArray(v, &n, static_cast<const double*>(nullptr));
                i->ReadArray(v, &n, static_cast<const int32_t*>(nullptr));
                i->ReadArray(v, &n, static_cast<const bool*>(nullptr));
                i->ReadArray(v, &n, static_cast<const signed char*>(nullptr));
            }
            if (i->NestedBlockPosition() > 0 && depth < 8) {
                RecordParser* c = p->OpenChild(field, i);
                if (c && c->ReadNext())
                    Visit(c, depth + 1);
                p->CloseChild();
            }
        }
    }
}

TEST(RecordParserTest, MutatedInputNeverCrashes)
{
    std::mt19937 rng(20240611);
    const Arrays small(40);
    for (const Config& c : kConfigs) {
        FbxReturnStatus status;
        const std::string clean = WriteSample(c, small, status);
        for (int round = 0; round < 500; ++round) {
            std::string bytes = clean;
            const int kind = static_cast<int>(rng() % 3);
            if (kind == 0 || kind == 2) {
                const int flips = 1 + static_cast<int>(rng() % 4);
                for (int k = 0; k < flips; ++k) {
                    const size_t at = rng() % bytes.size();
                    bytes[at] = static_cast<char>(rng() % 3 == 0 ? bytes[at] ^ (1 << (rng() % 8)) : rng());
                }
            }
            if (kind >= 1)
                bytes.resize(rng() % bytes.size());
            Reader r(bytes, c);
            if (r.parser.ReadNext())
                Visit(&r.parser, 0);
            // The same bytes read in place from a memory block (exactly sized: ASan watches).
            std::vector<char> block(bytes.begin(), bytes.end());
            StreamLayer memory;
            if (!block.empty() && memory.AttachMemory(block.data(), static_cast<int64_t>(block.size()))) {
                RecordParser p;
                p.Init(&memory, c.binary ? 6 : 0, c.binary, c.swap, c.eightByte ? FbxRecord::kWideHeader : FbxRecord::kNarrowHeader);
                if (p.ReadNext())
                    Visit(&p, 0);
            }
        }
    }
}

} // namespace

namespace {

// The text with every "\n" replaced by the line ends given, taken in turn.
std::string WithLineEnds(const std::string& text, const std::vector<std::string>& ends)
{
    std::string out;
    size_t n = 0;
    for (char c : text) {
        if (c == '\n')
            out += ends[n++ % ends.size()];
        else
            out += c;
    }
    return out;
}

} // namespace

TEST(RecordParserTest, LinesEndAtLfCrLfOrALoneCr)
{
    // Comments end where their line does: a record after one is read, a quote or brace in one
    // counts for nothing.
    const std::string text = "; comment \"quote {\n"
                             "A: 1,2\n"
                             "; comment {\n"
                             "B: \"x\" {\n"
                             "\t; inner comment }\n"
                             "\tC: 3\n"
                             "}\n"
                             "D: *3 {\n"
                             "\ta: 4,5,6\n"
                             "}\n"
                             "; last comment\n"
                             "E: 7\n";
    struct Case {
        const char* what;
        std::vector<std::string> ends;
    };
    const Case cases[] = {
        {"LF", {"\n"}},
        {"CR LF", {"\r\n"}},
        {"lone CR", {"\r"}},
        {"mixed", {"\r", "\n", "\r\n"}},
        {"mixed, other order", {"\r\n", "\r", "\n", "\n\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLayer layer;
        RecordParser p;
        ParseAscii(layer, p, WithLineEnds(text, c.ends));
        EXPECT_EQ(p.FieldCount(), 4);
        FieldInstance* a = p.FindField("A") ? p.FindField("A")->CurrentInstance() : nullptr;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->ValueCount(), 2);
        EXPECT_EQ(a->ReadInt32(0), 1);
        EXPECT_EQ(a->ReadInt32(1), 2);
        FieldInstance* b = p.FindField("B") ? p.FindField("B")->CurrentInstance() : nullptr;
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->ReadString(0), "x");
        RecordParser* child = p.OpenChild(b->NestedBlockPosition());
        ASSERT_NE(child, nullptr);
        ASSERT_TRUE(child->ReadNext());
        EXPECT_EQ(child->FieldCount(), 1);
        ASSERT_NE(child->FindField("C"), nullptr);
        EXPECT_EQ(child->FindField("C")->CurrentInstance()->ReadInt32(0), 3);
        p.CloseChild();
        int64_t n = 0;
        const int32_t* d = p.FindField("D")->CurrentInstance()->ReadNextArray<int32_t>(&n);
        ASSERT_EQ(n, 3);
        EXPECT_EQ(d[0], 4);
        EXPECT_EQ(d[2], 6);
        ASSERT_NE(p.FindField("E"), nullptr);
        EXPECT_EQ(p.FindField("E")->CurrentInstance()->ReadInt32(0), 7);
    }
}

TEST(RecordParserTest, AsciiArrayCountsArePlainDecimals)
{
    struct Case {
        const char* count;
        int64_t expected; // elements read; 0 with a broken array otherwise
    };
    const Case cases[] = {
        {"3", 3}, {"003", 3}, {"1e23", 0}, {"-5", 0}, {"-2147483648", 0}, {"0x10", 0}, {"+3", 0}, {"", 0},
        {"3.0", 0}, {"3 ", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.count + "\"");
        MemoryLayer layer;
        RecordParser p;
        ParseAscii(layer, p, std::string("A: *") + c.count + " {\n\ta: 10,20,30\n}\n");
        FieldInstance* a = p.FindField("A")->CurrentInstance();
        int64_t n = -1;
        const int64_t* v = a->ReadNextArray<int64_t>(&n);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(n, c.expected);
        EXPECT_EQ(a->LastArrayBroken(), c.expected == 0);
        if (n == 3) {
            EXPECT_EQ(v[0], 10);
            EXPECT_EQ(v[2], 30);
        }
    }
}

TEST(RecordParserTest, FloodsOfEmptyRecordsShareOneInstance)
{
    // Records with nothing to read (no values, no block or an empty one) cost no memory each:
    // consecutive ones of a name share one instance. Counts and the records around them stay.
    struct Case {
        const char* what;
        std::string unit; // repeated
        const char* name;
        int perUnit;   // records of that name per unit
        bool block;    // they have an (empty) block
    };
    const Case cases[] = {
        {"colons", ":", "", 1, false},
        {"named", "a:", "a", 1, false},
        {"two names taking turns", "a:b:", "b", 1, false},
        {"empty blocks", ":{}", "", 1, true},
        {"empty blocks over lines", "a: {\n \t\n}\n", "a", 1, true},
        {"braces alone", "{}", nullptr, 0, false},
        {"commas", ",", nullptr, 0, false},
    };
    constexpr int kUnits = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "First: 1\n";
        for (int i = 0; i < kUnits; ++i)
            text += c.unit;
        text += "\nLast: 2 {\n\tInner: 3\n}\n";
        MemoryLayer layer;
        RecordParser p;
        ParseAscii(layer, p, text);
        ASSERT_NE(p.FindField("First"), nullptr);
        EXPECT_EQ(p.FindField("First")->CurrentInstance()->ReadInt32(0), 1);
        FieldInstance* last = p.FindField("Last")->CurrentInstance();
        EXPECT_EQ(last->ReadInt32(0), 2);
        EXPECT_EQ(last->RecordPosition(), static_cast<int64_t>(text.find("Last:")));
        RecordParser* child = p.OpenChild(last->NestedBlockPosition());
        ASSERT_TRUE(child->ReadNext());
        EXPECT_EQ(child->FindField("Inner")->CurrentInstance()->ReadInt32(0), 3);
        p.CloseChild();
        if (!c.name) {
            EXPECT_EQ(p.FieldCount(), 2);
            continue;
        }
        Field* f = p.FindField(c.name);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->InstanceCount(), kUnits * c.perUnit);
        FieldInstance* first = f->InstanceAt(0);
        // The shared instance is the first record's: its name right after the "First" line.
        const size_t firstAt = std::strlen("First: 1\n") + c.unit.find(std::string(c.name) + ":");
        EXPECT_EQ(first->RecordPosition(), static_cast<int64_t>(firstAt));
        for (int32_t i : {1, kUnits / 2, kUnits * c.perUnit - 1})
            EXPECT_EQ(f->InstanceAt(i), first) << i;
        EXPECT_EQ(f->InstanceAt(kUnits * c.perUnit), nullptr);
        EXPECT_EQ(first->ValueCount(), 0);
        EXPECT_EQ(first->NestedBlockPosition() > 0, c.block);
        if (c.block) {
            RecordParser* empty = p.OpenChild(first->NestedBlockPosition());
            ASSERT_TRUE(empty->ReadNext());
            EXPECT_EQ(empty->FieldCount(), 0);
            p.CloseChild();
        }
    }
}

TEST(RecordParserTest, EmptyRecordsKeepTheirPlaceAmongOthers)
{
    // Runs of empty records between records with values: every record keeps its index, and each
    // record with values its own instance and position.
    const std::string text = "K:\nK:\nK: 1\nK:\nL:\nK:\nK: {}\nK: {}\nK: { M: 1 }\nK:\nK: 2\n";
    MemoryLayer layer;
    RecordParser p;
    ParseAscii(layer, p, text);
    Field* k = p.FindField("K");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->InstanceCount(), 10);
    // Index -> (value count, value, has a block, holds records)
    struct Want {
        int values;
        int value;
        bool block;
    };
    const Want want[] = {{0, 0, false}, {0, 0, false}, {1, 1, false}, {0, 0, false}, {0, 0, false},
                         {0, 0, true},  {0, 0, true},  {0, 0, true},  {0, 0, false}, {1, 2, false}};
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        FieldInstance* r = k->InstanceAt(i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ValueCount(), want[i].values);
        if (want[i].values) {
            EXPECT_EQ(r->ReadInt32(0), want[i].value);
        }
        EXPECT_EQ(r->NestedBlockPosition() > 0, want[i].block);
    }
    EXPECT_EQ(k->InstanceAt(2)->RecordPosition(), static_cast<int64_t>(text.find("K: 1")));
    EXPECT_EQ(k->InstanceAt(9)->RecordPosition(), static_cast<int64_t>(text.find("K: 2")));
    // The block with a record is not folded into the empty ones before it.
    RecordParser* c = p.OpenChild(k->InstanceAt(7)->NestedBlockPosition());
    ASSERT_TRUE(c->ReadNext());
    ASSERT_NE(c->FindField("M"), nullptr);
    p.CloseChild();
    c = p.OpenChild(k->InstanceAt(6)->NestedBlockPosition());
    ASSERT_TRUE(c->ReadNext());
    EXPECT_EQ(c->FieldCount(), 0);
    // Walking the records in turn reaches each.
    int walked = 0;
    for (k->ResetCursor(); k->CurrentInstance(); k->NextInstance())
        ++walked;
    EXPECT_EQ(walked, 10);
}

TEST(RecordParserTest, BinaryEmptyRecordsShareOneInstance)
{
    // "E" records without values or block, one "V" with a value among them, then more "E".
    std::string bytes = "H";
    std::vector<uint32_t> valued;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t pos = static_cast<uint32_t>(bytes.size());
        if (i == 1000) {
            valued.push_back(pos);
            bytes += Record(pos, "E", 1, "I" + Le(77));
        } else {
            bytes += Record(pos, "E", 0, "");
        }
    }
    bytes += std::string(13, '\0');
    MemoryLayer layer(bytes);
    RecordParser p;
    p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
    ASSERT_TRUE(p.ReadNext());
    Field* e = p.FindField("E");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->InstanceCount(), 3000);
    EXPECT_EQ(e->InstanceAt(0)->RecordPosition(), 1);
    EXPECT_EQ(e->InstanceAt(999), e->InstanceAt(0));
    FieldInstance* v = e->InstanceAt(1000);
    EXPECT_EQ(v->ReadInt32(0), 77);
    EXPECT_EQ(v->RecordPosition(), static_cast<int64_t>(valued[0]));
    EXPECT_EQ(e->InstanceAt(1001), e->InstanceAt(2999));
    EXPECT_NE(e->InstanceAt(1001), v);
    EXPECT_EQ(e->InstanceAt(2999)->ValueCount(), 0);
}

TEST(RecordParserTest, DistinctRecordNamesAreBounded)
{
    // Each name costs a field: a block naming more than any file does fails at the first name
    // past the bound, with its position.
    std::string text;
    std::vector<size_t> at;
    for (size_t i = 0; i <= RecordParser::kMaxNames; ++i) {
        at.push_back(text.size());
        text += "n" + std::to_string(i) + ":\n";
    }
    MemoryLayer layer;
    layer.data.assign(text.begin(), text.end());
    RecordParser p;
    p.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    EXPECT_FALSE(p.ReadNext());
    EXPECT_FALSE(p.FailureOutOfMemory());
    EXPECT_EQ(p.FailurePosition(), static_cast<int64_t>(at.back()));
    EXPECT_EQ(std::string(p.FailureName()), "n" + std::to_string(RecordParser::kMaxNames));

    // One name fewer reads, and names seen before stay welcome.
    text.resize(at.back());
    text += "n0: 5\n";
    layer.data.assign(text.begin(), text.end());
    RecordParser q;
    q.Init(&layer, 0, false, false, FbxRecord::kWideHeader);
    ASSERT_TRUE(q.ReadNext());
    EXPECT_EQ(q.FieldCount(), static_cast<int32_t>(RecordParser::kMaxNames));
    EXPECT_EQ(q.FindField("n0")->InstanceCount(), 2);
}

// A block too large to hold at once is read record by record, and a large array stays in the
// file until it is asked for. Arrays read in any order and again, raw or compressed; a large
// value that is no array reads whole; a broken array reads empty and spoils none read after it.
TEST(RecordParserTest, LargeBlocksReadArraysWhenAskedFor)
{
    const std::string null13(13, '\0');
    auto arrayList = [](char code, uint32_t count, uint32_t encoding, const std::string& data) {
        return std::string(1, code) + Le(count) + Le(encoding) + Le(static_cast<uint32_t>(data.size())) + data;
    };
    auto bytesOf = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };

    // Big: raw doubles, enough to put the block past the one-allocation limit.
    const uint32_t bigCount = static_cast<uint32_t>(RecordParser::kBufferedSpanLimit / 8 + 1000);
    std::vector<double> big(bigCount);
    for (uint32_t i = 0; i < bigCount; ++i)
        big[i] = i * 0.5 - 3.0;
    // Mid: raw int32, above the deferral size but far smaller than Big.
    std::vector<int32_t> mid(50000);
    for (size_t i = 0; i < mid.size(); ++i)
        mid[i] = static_cast<int32_t>(i * 7919 % 100003) - 50000;
    // Zip: zlib doubles that barely compress, so the stored list spans several input pieces.
    std::vector<double> zip(100000);
    std::mt19937_64 random(42);
    for (double& v : zip)
        v = std::ldexp(static_cast<double>(random() >> 11), -40);
    uLongf zipped = compressBound(static_cast<uLong>(zip.size() * 8));
    std::string packed(zipped, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &zipped, reinterpret_cast<const Bytef*>(zip.data()),
                        static_cast<uLong>(zip.size() * 8), 6),
              Z_OK);
    packed.resize(zipped);
    ASSERT_GT(packed.size(), static_cast<size_t>(2 * RecordParser::kDeferredPieceBytes));
    const std::string text(100000, 'q');
    const std::string garbage(70000, '\x01');

    const std::vector<std::pair<std::string, std::string>> records = {
        {"Big", arrayList('d', bigCount, 0, bytesOf(big.data(), big.size() * 8))},
        {"Text", "S" + Le(static_cast<uint32_t>(text.size())) + text},
        {"Bad", arrayList('d', 20000, 1, garbage)},
        {"Zip", arrayList('d', static_cast<uint32_t>(zip.size()), 1, packed)},
        {"Mid", arrayList('i', static_cast<uint32_t>(mid.size()), 0, bytesOf(mid.data(), mid.size() * 4))},
    };
    std::string block = "H";
    for (const auto& [name, list] : records)
        block += Record(static_cast<uint32_t>(block.size()), name, 1, list);
    block += null13;
    ASSERT_GT(static_cast<int64_t>(block.size()), RecordParser::kBufferedSpanLimit);

    MemoryLayer layer(block);
    RecordParser p;
    p.Init(&layer, 1, true, false, FbxRecord::kNarrowHeader);
    ASSERT_TRUE(p.ReadNext());
    ASSERT_EQ(p.FieldCount(), 5);
    FieldInstance* bigRecord = p.FindField("Big")->CurrentInstance();
    FieldInstance* midRecord = p.FindField("Mid")->CurrentInstance();
    FieldInstance* zipRecord = p.FindField("Zip")->CurrentInstance();
    FieldInstance* badRecord = p.FindField("Bad")->CurrentInstance();
    EXPECT_EQ(bigRecord->ValueType(0), 'd');
    EXPECT_EQ(midRecord->ValueType(0), 'i');

    // Small first, then the large one, then small again: the buffer grows and is reused.
    ExpectArray(midRecord, mid, "mid");
    ExpectArray(bigRecord, big, "big");
    int64_t n = -1;
    badRecord->ReadNextArray<double>(&n);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(badRecord->LastArrayBroken());
    EXPECT_FALSE(badRecord->LastArrayOutOfMemory());
    ExpectArray(zipRecord, zip, "zip");
    midRecord->SetCursor(0);
    bigRecord->SetCursor(0);
    ExpectArray(midRecord, mid, "mid again");
    ExpectArray(bigRecord, big, "big again");

    FieldInstance* textRecord = p.FindField("Text")->CurrentInstance();
    EXPECT_EQ(std::string(textRecord->ReadString(0)), text);
}
