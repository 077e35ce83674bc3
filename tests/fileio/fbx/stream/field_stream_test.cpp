/*
 * Exercises FbxFieldStream by writing files to disk and to memory, reading them back, and damaging
 * them on purpose. The helpers split the work: WriteSample and WriteSampleBody produce a known
 * document, ExpectSampleBody checks it, OpenBytes opens a byte string and returns the outcome with
 * its status and failure location, and Walk reads whatever can be reached. Writing follows a set
 * order: header, header extension, section body, CloseSection, FileClose. Tests that need exact
 * offsets find them by searching the written bytes for record names. The fixture replaces the
 * local clock for the length of a test, so time stamps in the output are the same on every run.
 */
#include "fileio/fbx/stream/field_stream.h"

#include "fileio/fbx/stream/encrypted_file.h"
#include "fileio/fbx/stream/file_framing.h"
#include "fileio/fbx/stream/record_encoding.h"
#include "foundation/byte_stream.h"
#include "foundation/memory_byte_stream.h"
#include "foundation/stdio_file.h"
#include "manager/status.h"

#include "memory_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A binary 7500 file: header, header extension, one section holding "Answer" 42, footer.
constexpr const char* kGoldenBinaryHex =
    "5a75766f726f72204642582042696e6172792020001a004c1d0000890200000000000000000000000000000000000000"
    "00000012464258486561646572457874656e73696f6e7400000000000000010000000000000005000000000000001046"
    "425848656164657256657273696f6e49eb0300009c00000000000000010000000000000005000000000000000a464258"
    "56657273696f6e494c1d0000c800000000000000010000000000000005000000000000000e456e6372797074696f6e54"
    "7970654900000000290200000000000000000000000000000000000000000000114372656174696f6e54696d65537461"
    "6d701701000000000000010000000000000005000000000000000756657273696f6e49e8030000390100000000000001"
    "000000000000000500000000000000045965617249ea0700005c01000000000000010000000000000005000000000000"
    "00054d6f6e746849030000007d01000000000000010000000000000005000000000000000344617949040000009f0100"
    "00000000000100000000000000050000000000000004486f75724905000000c301000000000000010000000000000005"
    "00000000000000064d696e7574654906000000e70100000000000001000000000000000500000000000000065365636f"
    "6e6449070000001002000000000000010000000000000005000000000000000b4d696c6c697365636f6e64497a030000"
    "000000000000000000000000000000000000000000000000007002000000000000010000000000000027000000000000"
    "000743726561746f7253220000005a4f5a20415a452f44414420417661766972612076657273696f6e20323031392e30"
    "00000000000000000000000000000000000000000000000000bd02000000000000010000000000000015000000000000"
    "000646696c65496452100000009781553b0cf1ab6c46f1971e13f5b324fe0200000000000001000000000000001c0000"
    "00000000000c4372656174696f6e54696d655317000000323032362d30332d30342030353a30363a30373a3839305503"
    "000000000000010000000000000037000000000000000743726561746f7253320000005a4f5a20415a452f4441442041"
    "7661766972612076657273696f6e20323031392e30206275696c643d6239326231356232337903000000000000010000"
    "0000000000050000000000000006416e73776572492a0000000000000000000000000000000000000000000000000000"
    "0000e90da2b7586f95ddd4baa093c0ce2a2a0000000000000000000000000000000000004c1d00000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000e17a46b82d935c0ff638ab61c41e87d2";

// Stands in for the local clock. Golden comparisons and the search for "2026-03-04" depend on
// these values, so changing one means changing the expected outputs too.
void FixedClock(FbxTimeStamp& now)
{
    now.year = 2026;
    now.month = 3;
    now.day = 4;
    now.hour = 5;
    now.minute = 6;
    now.second = 7;
    now.millisecond = 890;
}

// Returns the whole file as bytes. Binary mode matters because sizes and offsets are computed from
// the result. A file that can't be opened gives an empty string and reports nothing.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAllBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Gives each test a temporary folder of its own and the fixed clock. The clock is process-wide
// state, so it has to be put back after each test.
class FieldStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before anything is written, because the header extension and the CreationTime
        // record take their values from this clock.
        FbxSetLocalClock(FixedClock);
        char pattern[] = "/tmp/fieldstreamXXXXXX";
        // mkdtemp replaces the six X characters in place, which is why pattern is a writable array
        // and is read only afterwards. A fatal failure here makes GoogleTest skip the test body,
        // so no test runs with an empty dir.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        FbxSetLocalClock(nullptr);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }

    std::string Path(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

// The document written into every sample section.
void WriteSampleBody(FbxFieldStream& s, const char* marker)
{
    // The marker is what differs between the sections of one file, so ExpectSampleBody can tell
    // that the intended section was opened.
    s.WriteStringField("Marker", marker);
    // Two records share the name "Model", which lets the reader's instance counting and its
    // stepping from one instance to the next be checked.
    for (const char* name : {"Model::Cube", "Model::Sphere"}) {
        s.BeginWriteField("Model");
        s.WriteStringValue(name);
        s.WriteIntValue(7);
        // Values come before the block: a record first writes its own values, here a string and a
        // 7, and then opens the block that holds its child records.
        s.BeginWriteBlock();
        s.WriteIntField("Version", 232);
        s.WriteDoubleField("Scale", 1.5);
        s.EndWriteBlock();
        s.EndWriteField();
    }
    s.WriteFloatField("Half", 0.5f);
    s.WriteTimeField("Time", FbxTimeValue(FbxTimeValue::kTicksPerSecond));
    const int32_t ints[] = {1, 2, 3, 4};
    s.BeginWriteField("Ints");
    s.WriteIntArray(4, ints);
    s.EndWriteField();
    // The zero and the 250 show that raw bytes survive a terminator value and a value above 127,
    // in ASCII files as well as binary ones.
    const unsigned char raw[] = {0, 1, 2, 250};
    s.WriteBytesField("Raw", raw, 4);
}

struct SampleOptions {
    bool binary = true;
    int32_t version = 7500;
    int32_t appended = 0; // sections appended after the main one
    // Null writes no password record.
    const char* password = nullptr;
    bool encrypted = false;
};

// Writes a complete file and returns false at the first step that fails, leaving the reason in the
// status given to the stream's constructor. The order of calls is the one the stream expects, so
// tests that need a variation write their own sequence.
bool WriteSample(FbxFieldStream& s, const std::string& path, const SampleOptions& o)
{
    // Set before the file is created, because the mode changes limits used while writing: the
    // largest ASCII raw value is 2688 bytes with it and 762 without.
    s.SetVersion7Mode(true);
    if (!s.CreateFile(path.c_str(), nullptr, o.version, o.binary, o.encrypted))
        return false;
    if (!s.WriteFileHeader())
        return false;
    s.BeginHeaderExtension();
    s.WriteHeaderExtension(nullptr);
    s.EndHeaderExtension();
    if (!s.BeginSectionBody())
        return false;
    // Written as the first thing in the main section's body, before any sample record. The
    // appended sections get no password.
    if (o.password) {
        EXPECT_TRUE(s.WritePassword(o.password));
    }
    WriteSampleBody(s, "main");
    s.CloseSection();
    for (int i = 0; i < o.appended; ++i) {
        // The previous section has to be closed before the next is appended. The argument false
        // adds a section, while true would replace the last one.
        if (!s.AppendSection(false))
            return false;
        // Only two names exist, so a count above 2 would give several sections the marker
        // "second".
        WriteSampleBody(s, i == 0 ? "first" : "second");
        s.CloseSection();
    }
    return s.FileClose();
}

// Reads everything reachable in the current block (for the mutation test and the checks).
void Walk(FbxFieldStream& s, int depth)
{
    for (int32_t f = 0; f < s.FieldCount(); ++f) {
        const std::string name = s.FieldNameAt(f);
        const int32_t instances = s.FieldInstanceCount(name.c_str());
        // The instance count comes from the file under test, so it is capped. With 1000 claimed
        // instances only indexes 0 to 63 are tried.
        for (int32_t i = 0; i < instances && i < 64; ++i) {
            if (!s.FindFieldInstance(name.c_str(), i))
                continue;
            for (int32_t v = 0; v < s.ValueCount() && v < 64; ++v) {
                const char type = s.NextValueType();
                // Starts at zero so that a value read by a call without a count, such as a string,
                // is not mistaken for a filled array below.
                int64_t n = 0;
                switch (type) {
                case 'i': s.ReadIntArray(&n); break;
                case 'd': s.ReadDoubleArray(&n); break;
                case 'f': s.ReadFloatArray(&n); break;
                case 'l': s.ReadInt64Array(&n); break;
                case 'b': s.ReadBoolArray(&n); break;
                case 'c': s.ReadByteArray(&n); break;
                case 'h': s.ReadShortArray(&n); break;
                case 'a': s.ReadDoubleArray(&n); break;
                case 'R': s.ReadBytesValue(&n); break;
                case 'S': s.ReadStringValue(); break;
                default: s.ReadDoubleValue(); break;
                }
                // An array read that delivers nothing leaves the cursor where it was. For
                // lower-case type codes a scalar read follows, so the loop also tries that path on
                // the same value instead of only repeating the array read.
                if (n == 0 && (type == 'a' || (type >= 'a' && type <= 'z')))
                    s.ReadIntValue();
            }
            // The top call has depth 0 and the test is made before descending, so the deepest Walk
            // runs at depth 8 and enters no further blocks. EnterBlock returning false covers both
            // records without a block and blocks that can't be read.
            if (depth < 8 && s.EnterBlock()) {
                Walk(s, depth + 1);
                s.LeaveBlock();
            }
            // Ends the record found above. It follows LeaveBlock, so the stream is back in the
            // block that owns the record.
            s.EndField();
        }
    }
}

// Checks the sample body in the current section.
void ExpectSampleBody(FbxFieldStream& s, const char* marker)
{
    EXPECT_STREQ(s.ReadStringField("Marker", "?"), marker);
    // The lower-case spelling is deliberate: records were written as "Model", and name lookup
    // ignores case.
    ASSERT_EQ(s.FieldInstanceCount("model"), 2);
    const char* names[] = {"Model::Cube", "Model::Sphere"};
    for (const char* name : names) {
        // Each search continues after the instance ended by the previous EndField, so the two
        // passes see the cube and then the sphere without naming an index.
        ASSERT_TRUE(s.FindField("Model"));
        // Counts only the record's own values, the name and the 7. The block and its children do
        // not add to it.
        EXPECT_EQ(s.ValueCount(), 2);
        EXPECT_STREQ(s.ReadStringValue(), name);
        // One of the two values has been read, so one is left. The count follows the read cursor,
        // unlike ValueCount.
        EXPECT_EQ(s.RemainingValueCount(), 1);
        EXPECT_EQ(s.ReadIntValue(), 7);
        ASSERT_TRUE(s.EnterBlock());
        EXPECT_EQ(s.ReadIntField("version", 0), 232) << "names match without case";
        EXPECT_EQ(s.ReadDoubleField("Scale", 0), 1.5);
        // A missing field yields the caller's default and does not disturb the block.
        EXPECT_EQ(s.ReadIntField("Missing", 5), 5);
        s.LeaveBlock();
        s.EndField();
    }
    EXPECT_FALSE(s.FindField("Model")) << "every instance consumed";
    // With no current record the type query still answers 'S', so a caller can't use it to detect
    // that a search failed.
    EXPECT_EQ(s.NextValueType(), 'S') << "nothing found";
    EXPECT_EQ(s.ReadFloatField("Half", 0), 0.5f);
    EXPECT_EQ(s.ReadTimeField("Time").Get(), FbxTimeValue::kTicksPerSecond);
    ASSERT_TRUE(s.FindField("Ints"));
    // Starts at -1 so that a read which never sets the count can't pass for an empty array.
    int64_t n = -1;
    if (s.IsBinary()) {
        // ASCII arrays carry no element type; binary ones must match.
        const double* wrong = s.ReadDoubleArray(&n);
        EXPECT_EQ(n, 0);
        EXPECT_NE(wrong, nullptr);
    }
    const int32_t* ints = s.ReadIntArray(&n);
    ASSERT_EQ(n, 4) << "the wrong-type read left the cursor";
    EXPECT_EQ(ints[3], 4);
    s.EndField();
    int64_t length = 0;
    // ReadBytesField finds the record and reads its value in one call, so no EndField is needed
    // here.
    const auto* raw = static_cast<const unsigned char*>(s.ReadBytesField("Raw", &length));
    ASSERT_EQ(length, 4);
    EXPECT_EQ(raw[3], 250);
    // All "Model" instances were used up above. Rewinding makes the block's records available
    // again from the start.
    s.RewindBlock();
    EXPECT_TRUE(s.FindField("Model")) << "rewound";
}

// Writes the sample into dir and returns its bytes. The file stays there under the given name, and
// several tests open it by path afterwards.
std::string MakeSample(const fs::path& dir, const char* name, const SampleOptions& o)
{
    FbxReturnStatus status;
    // The first argument selects 8-byte record headers, which version 7500 uses. Version 7400
    // needs the 4-byte form, so it is derived from the requested version.
    FbxFieldStream s(o.version >= 7500, &status);
    const std::string path = (dir / name).string();
    EXPECT_TRUE(WriteSample(s, path, o)) << status.Message();
    return ReadAll(path);
}

// Opens bytes held in memory the way a reader opens a file; the result and the status.
struct OpenResult {
    bool ok;
    int32_t code;
    std::string message;
    std::string failurePath;
    // Holds -1 when the stream kept no failure location.
    int64_t failureOffset;
};
// Opens the bytes with the main section already current, runs visit on it, and only then collects
// the status and the failure location, so failures caused inside visit are reported too. visit is
// not called when the open fails. An ASSERT inside a visit lambda leaves just that lambda.
OpenResult OpenBytes(std::string bytes, bool eight = true, const std::function<void(FbxFieldStream&)>& visit = {})
{
    FbxReturnStatus status;
    FbxFieldStream s(eight, &status);
    // Without this mode a 7.5 file is refused as an unsupported version.
    s.SetVersion7Mode(true);
    // Gives an empty input one zero byte, so the stream receives a real block of length 1. The
    // truncation tests reach this with a cut at 0.
    if (bytes.empty())
        bytes.push_back('\0');
    // The parameter is taken by value because this call needs writable memory that stays in place
    // while the stream is in use.
    const bool ok = s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr);
    if (ok && visit)
        visit(s);
    // The texts are copied into strings here because the stream and the status are destroyed when
    // the function returns.
    return {ok, status.Code(), status.Message(), s.FailurePath(), s.FailureOffset()};
}

// A 7500 file (binary or ASCII) whose main section holds what body writes.
std::string WriteDocument(const fs::path& dir, bool binary, const std::function<void(FbxFieldStream&)>& body)
{
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    const std::string path = (dir / (binary ? "doc.fbx" : "doc-ascii.fbx")).string();
    EXPECT_TRUE(s.CreateFile(path.c_str(), nullptr, 7500, binary, false)) << status.Message();
    EXPECT_TRUE(s.WriteFileStart(nullptr)) << status.Message();
    body(s);
    s.CloseSection();
    EXPECT_TRUE(s.FileClose()) << status.Message();
    return ReadAll(path);
}

// Position of the 8-byte-header record with this name (its end-offset field).
size_t RecordAt(const std::string& bytes, const std::string& name)
{
    const size_t at = bytes.find(std::string(1, static_cast<char>(name.size())) + name);
    return at == std::string::npos ? at : at - 24;
}

} // namespace

TEST_F(FieldStreamTest, BinaryAndAsciiRoundTrip)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        SampleOptions o;
        o.binary = binary;
        // Each format gets its own file name, so FileName can be checked against the one just
        // opened.
        const std::string path = Path(binary ? "round.fbx" : "round_ascii.fbx");
        {
            FbxReturnStatus status;
            FbxFieldStream s(true, &status);
            ASSERT_TRUE(WriteSample(s, path, o)) << status.Message();
        }
        FbxReturnStatus status;
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        FbxFileHeader header;
        // The fourth argument opens the main section at once. That is why section 0 is already
        // current below without a call to OpenMainSection.
        ASSERT_TRUE(s.OpenFile(path.c_str(), nullptr, false, true, &header)) << status.Message();
        EXPECT_EQ(s.IsBinary(), binary);
        EXPECT_EQ(s.FileVersion(), 7500);
        EXPECT_EQ(header.version, 7500);
        EXPECT_TRUE(header.creationTimePresent);
        EXPECT_EQ(header.creationTime.millisecond, 890);
        EXPECT_STREQ(header.creator.CStr(), FbxCreatorText(false).CStr());
        EXPECT_STREQ(s.FileName(), binary ? "round.fbx" : "round_ascii.fbx");
        EXPECT_EQ(s.ExtraSectionCount(), 0);
        EXPECT_EQ(s.CurrentSectionIndex(), 0);
        EXPECT_EQ(s.FieldInstanceCount("FBXHeaderExtension"), 0) << "the header extension belongs to no section";
        ExpectSampleBody(s, "main");
        // Reopening the main section reuses its records with fresh cursors.
        s.CloseSection();
        // -1 means that no section is open.
        EXPECT_EQ(s.CurrentSectionIndex(), -1);
        ASSERT_TRUE(s.OpenMainSection());
        ExpectSampleBody(s, "main");
        // An index beyond the existing sections gives version 0 and sets no status, as the check
        // of the code at the end confirms.
        EXPECT_EQ(s.SectionVersion(5), 0);
        EXPECT_TRUE(s.FileClose());
        EXPECT_EQ(status.Code(), 0) << status.Message();
    }
}

TEST_F(FieldStreamTest, ThreeSectionsInFileOrder)
{
    SampleOptions o;
    o.appended = 2;
    const std::string bytes = MakeSample(dir, "three.fbx", o);
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    // Opened without making a section current, so the loop below can open all three sections the
    // same way.
    ASSERT_TRUE(s.OpenFile(Path("three.fbx").c_str(), nullptr, false, false, nullptr)) << status.Message();
    ASSERT_EQ(s.ExtraSectionCount(), 2);
    // SectionStart counts the main section as 0, while OpenExtraSection counts from the first
    // appended one. Section 2 here is therefore extra section 1.
    EXPECT_LT(s.SectionStart(0), s.SectionStart(1));
    EXPECT_LT(s.SectionStart(1), s.SectionStart(2));
    const char* markers[] = {"main", "first", "second"};
    for (int32_t i = 0; i < 3; ++i) {
        // For i = 0 the main section is opened, and for i = 1 and 2 the extra sections 0 and 1.
        ASSERT_TRUE(i == 0 ? s.OpenMainSection() : s.OpenExtraSection(i - 1)) << i << status.Message();
        EXPECT_EQ(s.CurrentSectionVersion(), 7500);
        EXPECT_FALSE(s.OpenMainSection()) << "one section at a time";
        ExpectSampleBody(s, markers[i]);
        s.CloseSection();
    }
    EXPECT_FALSE(s.OpenExtraSection(2));
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);

    // Appending through a memory block opened for reading and appending.
    std::string copy = bytes;
    FbxReturnStatus appendStatus;
    FbxFieldStream a(true, &appendStatus);
    a.SetVersion7Mode(true);
    ASSERT_TRUE(a.OpenMemoryForAppend(copy.data(), static_cast<int64_t>(copy.size()), nullptr, false, false, nullptr));
    ASSERT_TRUE(a.AppendSection(false));
    // Main is 0 and the two appended sections are 1 and 2, so the new one becomes 3.
    EXPECT_EQ(a.CurrentSectionIndex(), 3);
    WriteSampleBody(a, "third");
    a.CloseSection();
    ASSERT_EQ(a.ExtraSectionCount(), 3);
    ASSERT_TRUE(a.OpenExtraSection(2)) << appendStatus.Message();
    ExpectSampleBody(a, "third");
    a.CloseSection();
    // An older section still reads correctly after the append, so the write has not disturbed what
    // came before it.
    ASSERT_TRUE(a.OpenExtraSection(0));
    ExpectSampleBody(a, "first");
    a.CloseSection();
    EXPECT_EQ(appendStatus.Code(), 0) << appendStatus.Message();

    // Replacing the last section of a memory block cuts it off first.
    ASSERT_TRUE(a.AppendSection(true)) << appendStatus.Message();
    EXPECT_EQ(a.CurrentSectionIndex(), 3);
    WriteSampleBody(a, "replaced");
    a.CloseSection();
    ASSERT_EQ(a.ExtraSectionCount(), 3);
    ASSERT_TRUE(a.OpenExtraSection(2)) << appendStatus.Message();
    ExpectSampleBody(a, "replaced");
    a.CloseSection();
    EXPECT_EQ(appendStatus.Code(), 0) << appendStatus.Message();

    // A file object that cannot be cut: the replace fails with a status and loses nothing.
    MemoryByteStream stream;
    // Filled before the file object is opened on it. Opening with "w+b" on this stream leaves the
    // bytes in place, which the successful open below relies on.
    stream.data = bytes;
    FbxStdioFile file;
    ASSERT_TRUE(file.OpenOnStream(&stream, nullptr, "w+b"));
    FbxReturnStatus uncutStatus;
    FbxFieldStream u(true, &uncutStatus);
    u.SetVersion7Mode(true);
    ASSERT_TRUE(u.OpenFileObject(&file, nullptr, false, false, nullptr)) << uncutStatus.Message();
    EXPECT_FALSE(u.AppendSection(true));
    EXPECT_EQ(uncutStatus.Code(), FbxReturnStatus::UnknownError);
    EXPECT_STREQ(uncutStatus.Message(), "Unable to replace the last section");
    EXPECT_EQ(stream.data, bytes);
    // Drops the expected failure so that a later message can only come from the steps that follow.
    uncutStatus.Clear();
    ASSERT_TRUE(u.OpenExtraSection(1)) << uncutStatus.Message();
    ExpectSampleBody(u, "second");
    u.CloseSection();
    static_cast<void>(u.FileClose());
}

TEST_F(FieldStreamTest, GoldenSmallFiles)
{
    struct Case {
        bool binary;
        const char* name;
    };
    // Both formats go through identical calls, and only the flag given to CreateFile differs.
    for (const Case c : {Case{false, "golden_ascii.fbx"}, Case{true, "golden.fbx"}}) {
        FbxReturnStatus status;
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.CreateFile(Path(c.name).c_str(), nullptr, 7500, c.binary, false));
        ASSERT_TRUE(s.WriteFileHeader());
        s.BeginHeaderExtension();
        s.WriteHeaderExtension(nullptr);
        s.EndHeaderExtension();
        ASSERT_TRUE(s.BeginSectionBody());
        s.WriteIntField("Answer", 42);
        // The section is still open here. FileClose ends it, which writes the closing null record
        // and the footer of the binary form.
        ASSERT_TRUE(s.FileClose());
        const std::string bytes = ReadAll(Path(c.name));
        if (!c.binary) {
            // Compared as one exact string, so tabs, the double space before each opening brace
            // and the blank line after the comment lines are all part of the check. The date
            // numbers come from FixedClock.
            const std::string expected =
                "; FBX 7.5.0 project file\n"
                "; ----------------------------------------------------\n"
                "\n"
                "FBXHeaderExtension:  {\n"
                "\tFBXHeaderVersion: 1003\n"
                "\tFBXVersion: 7500\n"
                "\tCreationTimeStamp:  {\n"
                "\t\tVersion: 1000\n"
                "\t\tYear: 2026\n"
                "\t\tMonth: 3\n"
                "\t\tDay: 4\n"
                "\t\tHour: 5\n"
                "\t\tMinute: 6\n"
                "\t\tSecond: 7\n"
                "\t\tMillisecond: 890\n"
                "\t}\n"
                "\tCreator: \"ZOZ AZE/DAD Avavira version 2019.0\"\n"
                "}\n"
                "Answer: 42\n";
            EXPECT_EQ(bytes, expected);
            continue;
        }
        // Binary: header, header extension, section records, null record, footer.
        std::string hex;
        static const char* kDigits = "0123456789abcdef";
        // Iterating as unsigned char keeps bytes above 127 from becoming negative indexes. The
        // high half comes first, so the byte 0xd2 becomes "d2".
        for (unsigned char b : bytes) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        // Comparing hex text keeps a mismatch readable and lets the actual output be copied from
        // the failure message.
        EXPECT_EQ(hex, kGoldenBinaryHex) << hex;
    }
}

TEST_F(FieldStreamTest, IdentityCheck)
{
    const std::string bytes = MakeSample(dir, "identity.fbx", SampleOptions());
    EXPECT_TRUE(OpenBytes(bytes).ok);
    // The FileId value, the CreationTime text and the footer identifier all take part.
    const size_t fileId = bytes.find("FileIdR");
    const size_t created = bytes.find("2026-03-04");
    ASSERT_NE(fileId, std::string::npos);
    ASSERT_NE(created, std::string::npos);
    // "FileIdR" is the six-letter name and the type byte, then come four length bytes, so fileId +
    // 11 is the first byte of the value. created + 3 is the last digit of the year: flipping its
    // lowest bit turns 2026 into 2027, which is still well-formed text, so only the identity check
    // can notice it.
    for (size_t at : {fileId + 7 + 4, created + 3}) {
        std::string bad = bytes;
        bad[at] ^= 0x01;
        const OpenResult r = OpenBytes(bad);
        EXPECT_FALSE(r.ok) << at;
        EXPECT_EQ(r.code, FbxReturnStatus::InvalidFile);
        EXPECT_NE(r.message.find("File is corrupted"), std::string::npos);
    }
}

// Covers which versions open with which record header width, the conversion of version names, and
// the header of a 5800 file. The cases are ASCII texts, so a version can be set simply by writing
// its first line.
TEST_F(FieldStreamTest, VersionsAndHeaderWidths)
{
    struct Case {
        const char* first;
        bool eight;
        bool opens;
        bool v7Mode;
        int32_t code;
    };
    // A width that doesn't suit the version makes the open fail with code 0: 7.5.0 needs the
    // 8-byte form and 7.4.0 the 4-byte form, while 7.4.50 opens with either. A caller therefore
    // has to look at the return value as well as the status.
    const Case cases[] = {
        {"; FBX 7.5.0 project file", true, true, true, 0},
        {"; FBX 7.5.0 project file", false, false, true, 0},
        {"; FBX 7.4.0 project file", true, false, true, 0},
        {"; FBX 7.4.0 project file", false, true, true, 0},
        {"; FBX 7.4.50 project file", true, true, true, 0},
        {"; FBX 7.4.50 project file", false, true, true, 0},
        {"; FBX 7.5.0 project file", true, false, false, FbxReturnStatus::UnsupportedFileVersion},
        {"; FBX 8.0.0 project file", true, false, true, FbxReturnStatus::UnsupportedFileVersion},
        {"garbage", true, false, true, FbxReturnStatus::UnknownError},
    };
    for (const Case& c : cases) {
        std::string text = std::string(c.first) + "\nObjects:  {\n}\n";
        FbxReturnStatus status;
        FbxFieldStream s(c.eight, &status);
        s.SetVersion7Mode(c.v7Mode);
        const bool ok = s.OpenMemoryForAppend(text.data(), static_cast<int64_t>(text.size()), nullptr, false, true, nullptr);
        EXPECT_EQ(ok, c.opens) << c.first << c.eight;
        EXPECT_EQ(status.Code(), c.code) << c.first << status.Message();
        if (std::strstr(c.first, "8.0.0")) {
            EXPECT_STREQ(status.Message(), "FBX file version 8.0.0 is not supported in this product");
            // The version is still available after the refusal. It is the number from the first
            // line in thousands and hundreds, so 8.0.0 gives 8000.
            EXPECT_EQ(s.SectionVersion(0), 8000);
        }
    }

    // Names and normalisation.
    EXPECT_EQ(FbxFileVersionFromName("FBX201900"), 201900);
    // The part after the underscore does not take part in the result. Unknown names and names in
    // the wrong case give -1.
    EXPECT_EQ(FbxFileVersionFromName("FBX200602_MB75"), 200602);
    EXPECT_EQ(FbxFileVersionFromName("FBX60_MB60"), 6000);
    EXPECT_EQ(FbxFileVersionFromName("FBX201700"), -1);
    EXPECT_EQ(FbxFileVersionFromName("fbx201900"), -1);
    EXPECT_EQ(FbxFileVersionFromName(""), -1);
    // Normalising moves some versions to another one: 7000 becomes 7100 and 6000 becomes 7500,
    // while 5800 stays as it is.
    EXPECT_EQ(FbxNormalizeFileVersion(7000), 7100);
    EXPECT_EQ(FbxNormalizeFileVersion(6000), 7500);
    EXPECT_EQ(FbxNormalizeFileVersion(5800), 5800);

    // A 5800 file has 3000 in its header and 5800 in "FBXVersion"; names get ".fbx".
    FbxReturnStatus status;
    FbxFieldStream s(false, &status);
    // The path has no extension, so the file created is "old.fbx". A path that already ends in
    // ".FBX" is kept as given, which the next creation relies on.
    ASSERT_TRUE(s.CreateFileWithHeader(Path("old").c_str(), nullptr, true, false, nullptr));
    EXPECT_TRUE(s.FileClose());
    ASSERT_TRUE(fs::exists(Path("old.fbx")));
    FbxFileHeader header;
    header.version = 5800;
    ASSERT_TRUE(s.CreateFileWithHeader(Path("old.FBX").c_str(), nullptr, true, false, &header));
    EXPECT_TRUE(s.FileClose());
    const std::string old = ReadAll(Path("old.FBX"));
    // The version is the four-byte integer at byte 23 of the binary header. It differs from the
    // 5800 that the reader reports below, so code that looks at the header alone would take such a
    // file for version 3000.
    EXPECT_EQ(FbxRecord::Load<int32_t>(old.data() + 23, false), 3000);
    FbxFieldStream r(false, &status);
    ASSERT_TRUE(r.OpenFile(Path("old.FBX").c_str(), nullptr, false, true, &header)) << status.Message();
    EXPECT_EQ(r.FileVersion(), 5800);
}

TEST_F(FieldStreamTest, TimeValuesFollowTheSectionVersion)
{
    // The same text "T: 1" means one second in version 2000 and one tick in version 2001, so the
    // change of unit lies exactly between these two versions.
    for (const auto& [line, ticks] : {std::pair<const char*, int64_t>{"; FBX 2.0.0 project file", FbxTimeValue::kTicksPerSecond},
                                      std::pair<const char*, int64_t>{"; FBX 2.0.1 project file", 1}}) {
        const std::string text = std::string(line) + "\nT: 1\n";
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding directly.
        EXPECT_TRUE(OpenBytes(text, false, [ticks = ticks](FbxFieldStream& s) {
                        EXPECT_EQ(s.ReadTimeField("T").Get(), ticks);
                    }).ok);
    }
}

TEST_F(FieldStreamTest, WriteLimitsAndComments)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, false, false));
    ASSERT_TRUE(s.WriteFileHeader());
    ASSERT_TRUE(s.BeginSectionBody());
    // One byte longer than the limit, so the same buffer serves both the largest value that fits
    // and the first that doesn't.
    std::string raw(2689, 'r');
    s.BeginWriteField("Fits");
    EXPECT_TRUE(s.WriteBytesValue(raw.data(), 2688));
    s.EndWriteField();
    // The percent sign shows that the text is written as it is and not used as a format string.
    // The stream adds the semicolon itself, and an empty comment becomes an empty line, as the
    // expected text below shows.
    s.WriteComment(" 100% done");
    s.WriteComment("");
    s.WriteBoolField("Flag", true);
    EXPECT_EQ(status.Code(), 0);
    s.BeginWriteField("TooLong");
    EXPECT_FALSE(s.WriteBytesValue(raw.data(), 2689));
    EXPECT_STREQ(status.Message(), "Raw data size too large for current file mode");
    // Closing succeeds although the "TooLong" field is still open and its value was refused. The
    // refusal is visible only in the earlier return value and in the status.
    EXPECT_TRUE(s.FileClose());
    EXPECT_NE(out.data.find("\n; 100% done\n\nFlag: 1\n"), std::string::npos) << out.data;
    EXPECT_EQ(out.data.find("TooLong: \""), std::string::npos);

    FbxReturnStatus status2;
    MemoryByteStream out2;
    FbxFieldStream old(true, &status2);
    // This stream never had the version 7 mode switched on, so it reports the smaller limit.
    ASSERT_TRUE(old.OpenStreamForWriting(&out2, nullptr, nullptr, 7500, false, false));
    EXPECT_EQ(old.MaxRawValueSize(), 762);
    static_cast<void>(old.FileClose());
    MemoryByteStream out3;
    FbxFieldStream bin(true, &status2);
    ASSERT_TRUE(bin.OpenStreamForWriting(&out3, nullptr, nullptr, 7500, true, false));
    ASSERT_TRUE(bin.WriteFileHeader());
    ASSERT_TRUE(bin.BeginSectionBody());
    // Taken after the section has begun, so any growth could come only from the comment. Binary
    // files carry no comments.
    const size_t before = out3.data.size();
    bin.WriteComment("ignored");
    EXPECT_EQ(out3.data.size(), before);
    // Time values: 'L' ticks in a 7500 section, 'D' seconds outside a section.
    bin.WriteTimeField("T", FbxTimeValue(FbxTimeValue::kTicksPerSecond));
    // The value was the last thing written: one type byte followed by eight bytes of ticks, which
    // puts the type byte nine from the end.
    EXPECT_EQ(out3.data[out3.data.size() - 9], 'L');
    EXPECT_TRUE(bin.FileClose());
    EXPECT_EQ(status2.Code(), 0);
}

// A failure while finishing the file must show in the result of FileClose and in the status.
// Variant 0 makes closing the byte stream fail, and variant 1 lets the records through and fails
// while the end of the file is written.
TEST_F(FieldStreamTest, FileCloseReportsWriteAndFlushErrors)
{
    for (int variant = 0; variant < 2; ++variant) {
        FbxReturnStatus status;
        MemoryByteStream out;
        if (variant == 0)
            out.failClose = true;
        FbxFieldStream s(true, &status);
        ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, false));
        ASSERT_TRUE(s.WriteFileHeader());
        ASSERT_TRUE(s.BeginSectionBody());
        s.WriteIntField("A", 1);
        // Set only after the record has been written, so that the failure falls inside FileClose
        // and not in one of the asserted steps above.
        if (variant == 1)
            out.writeLimit = 20; // the footer does not fit
        EXPECT_FALSE(s.FileClose()) << variant;
        EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError) << variant;
    }
}

TEST_F(FieldStreamTest, Password)
{
    SampleOptions o;
    o.password = "open sesame";
    MakeSample(dir, "locked.fbx", o);
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    ASSERT_TRUE(s.OpenFile(Path("locked.fbx").c_str(), nullptr, false, true, nullptr)) << status.Message();
    EXPECT_TRUE(s.IsPasswordProtected());
    // Case and trailing blanks count, so both near misses are refused. A refused attempt leaves
    // the section protected and a later correct one still works.
    EXPECT_FALSE(s.CheckPassword("open Sesame"));
    EXPECT_FALSE(s.CheckPassword("open sesame "));
    EXPECT_TRUE(s.IsPasswordProtected());
    EXPECT_TRUE(s.CheckPassword("open sesame"));
    EXPECT_FALSE(s.IsPasswordProtected());
    s.CloseSection();
    ASSERT_TRUE(s.OpenMainSection());
    // The accepted password belongs to the opened section, not to the stream. A caller that closes
    // and reopens has to supply it again.
    EXPECT_TRUE(s.IsPasswordProtected()) << "asked again after reopening";
    static_cast<void>(s.FileClose());

    MakeSample(dir, "open.fbx", SampleOptions());
    // The same stream object is used for another file after FileClose, and the protected state of
    // the earlier file does not carry over.
    ASSERT_TRUE(s.OpenFile(Path("open.fbx").c_str(), nullptr, false, true, nullptr));
    EXPECT_FALSE(s.IsPasswordProtected());
    // Without a password record any text is accepted, so callers can check without asking first
    // whether the file is protected.
    EXPECT_TRUE(s.CheckPassword("anything"));
    static_cast<void>(s.FileClose());

    ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, false));
    ASSERT_TRUE(s.WriteFileHeader());
    ASSERT_TRUE(s.BeginSectionBody());
    EXPECT_TRUE(s.WritePassword("x"));
    const size_t size = out.data.size();
    // A section takes one password. The second call is refused before it writes anything, which
    // the unchanged size shows.
    EXPECT_FALSE(s.WritePassword("y"));
    EXPECT_EQ(out.data.size(), size);
    static_cast<void>(s.FileClose());
    ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, false, false));
    EXPECT_FALSE(s.WritePassword("x")) << "ASCII files carry none";
}

TEST_F(FieldStreamTest, SideFoldersAreClearedOnlyWhenOurs)
{
    // A project folder beside the file is read in its place.
    fs::create_directories(dir / "a.fbd");
    WriteAllBytes(dir / "a.fbd" / "Project.txt", "; FBX 7.5.0 project file\nFromProject: 1\n");
    FbxReturnStatus status;
    {
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        ASSERT_TRUE(s.OpenFile(Path("a.fbx").c_str(), nullptr, false, true, nullptr)) << status.Message();
        EXPECT_EQ(s.ReadIntField("FromProject", 0), 1);
        EXPECT_STREQ(s.FileName(), "Project");
    }
    // Creating a.fbx leaves a folder it did not make.
    {
        FbxFieldStream s(true, &status);
        // The existing folder carries no mark yet. Creating the file beside it must therefore
        // leave it alone, since it may be the user's own.
        ASSERT_TRUE(s.CreateFile(Path("a.fbx").c_str(), nullptr, 7500, true, false));
        EXPECT_TRUE(s.FileClose());
    }
    EXPECT_TRUE(fs::exists(dir / "a.fbd" / "Project.txt"));
    // A marked one is cleared; a folder derived from other parts of the path never is.
    ASSERT_TRUE(FbxFieldStream::MarkSideFolder((dir / "a.fbd").string().c_str()));
    // Sets up a path where ".fbx" occurs twice, x.fbx/b.fbx. Replacing the first occurrence would
    // name x.fbd/b.fbx, which exists inside a marked folder, so deriving the side folder from
    // anything but the last path component would delete it.
    fs::create_directories(dir / "x.fbd" / "b.fbx");
    ASSERT_TRUE(FbxFieldStream::MarkSideFolder((dir / "x.fbd").string().c_str()));
    fs::create_directories(dir / "x.fbx");
    {
        FbxFieldStream s(true, &status);
        ASSERT_TRUE(s.CreateFile(Path("a.fbx").c_str(), nullptr, 7500, true, false));
        EXPECT_TRUE(s.FileClose());
        ASSERT_TRUE(s.CreateFile(Path("x.fbx/b.fbx").c_str(), nullptr, 7500, true, false));
        EXPECT_TRUE(s.FileClose());
    }
    EXPECT_FALSE(fs::exists(dir / "a.fbd"));
    EXPECT_TRUE(fs::exists(dir / "x.fbd" / "b.fbx"));
}

// ---------------------------------------------------------------------------------------------
// Hostile files

TEST_F(FieldStreamTest, CorruptedFilesFailWithAStatus)
{
    SampleOptions o;
    o.appended = 1;
    const std::string good = MakeSample(dir, "good.fbx", o);
    ASSERT_TRUE(OpenBytes(good).ok);
    const size_t size = good.size();
    // The last 144 bytes form the end block of the appended section, and its first four bytes lead
    // to where that section starts. The first two cases overwrite them.
    const size_t lastBlock = size - 144;
    const size_t marker = good.find("Marker");
    // The type byte 'i' is part of the search, so the match is the record's name directly followed
    // by its array value.
    const size_t ints = good.find("Intsi");
    ASSERT_NE(marker, std::string::npos);
    ASSERT_NE(ints, std::string::npos);
    // Record header of "Marker": end, count, length (8 bytes each), name length, then the name.
    const size_t markerHeader = marker - 25;
    const size_t intsValue = ints + 4; // type byte 'i', count, encoding, byte length

    struct Case {
        const char* what;
        std::function<void(std::string&)> mutate;
    };
    // Offsets follow the record layout: markerHeader holds the end offset, + 8 the value count and
    // + 16 the byte length, while marker + 6 is the type byte after the six letters of the name.
    // Storing markerHeader as the end offset makes the record end where it begins. In the array
    // value the count starts one byte after the type byte.
    const Case cases[] = {
        {"appended section starts past its footer",
         [&](std::string& b) { FbxRecord::Store<uint32_t>(b.data() + lastBlock, 0xFFFFFF00u, false); }},
        {"appended section starts inside the header",
         [&](std::string& b) { FbxRecord::Store<uint32_t>(b.data() + lastBlock, static_cast<uint32_t>(lastBlock - 3), false); }},
        {"non-increasing record offsets",
         [&](std::string& b) { FbxRecord::Store<uint64_t>(b.data() + markerHeader, markerHeader, false); }},
        {"value past the end of its record",
         [&](std::string& b) { FbxRecord::Store<uint64_t>(b.data() + markerHeader + 16, 5000, false); }},
        {"bad type byte", [&](std::string& b) { b[marker + 6] = 'Q'; }},
        {"negative value count",
         [&](std::string& b) { FbxRecord::Store<int64_t>(b.data() + markerHeader + 8, -3, false); }},
        {"huge claimed array",
         [&](std::string& b) { FbxRecord::Store<int32_t>(b.data() + intsValue + 1, 0x7FFFFFFF, false); }},
        {"negative array count",
         [&](std::string& b) { FbxRecord::Store<int32_t>(b.data() + intsValue + 1, -4, false); }},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact bytes, so a case shows the effect of one change alone.
        std::string bad = good;
        c.mutate(bad);
        const OpenResult r = OpenBytes(bad, true, [](FbxFieldStream& s) {
            // Whatever opened must still read safely, and arrays that lie come back empty.
            Walk(s, 0);
            if (s.FindField("Ints")) {
                int64_t n = -1;
                s.ReadIntArray(&n);
                EXPECT_TRUE(n == 0 || n == 4);
            }
        });
        // The branch depends on the word "array" in the case name. Renaming a case can therefore
        // change which checks apply to it.
        if (std::strstr(c.what, "array"))
            continue; // arrays are checked when read; the section itself is sound
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.code, 0) << c.what;
    }
    // Truncated anywhere: header, header extension, records, footers.
    for (size_t cut = 0; cut < size; cut += (cut < 64 || cut + 200 > size) ? 1 : 7) {
        const OpenResult r = OpenBytes(good.substr(0, cut));
        EXPECT_FALSE(r.ok) << "cut at " << cut;
        EXPECT_NE(r.code, 0) << "cut at " << cut;
    }
}

// Opens and reads 10000 damaged variants of two samples. No result is prescribed for a single
// round, since some changes are harmless: the test is that each round ends without a crash or an
// endless loop.
TEST_F(FieldStreamTest, SeededMutationsNeverCrash)
{
    SampleOptions binary;
    binary.appended = 1;
    binary.password = "pw";
    SampleOptions ascii;
    ascii.binary = false;
    const std::string samples[] = {MakeSample(dir, "mut.fbx", binary), MakeSample(dir, "mut_ascii.fbx", ascii)};
    // The fixed seed makes each run use the same inputs. The numbers are reduced with % instead of
    // a standard distribution, because mt19937 gives the same sequence on every platform while the
    // distributions may not.
    std::mt19937 rng(20261216);
    int opened = 0;
    for (int round = 0; round < 10000; ++round) {
        std::string bytes = samples[round % 2];
        // Kind 0 cuts the file, kind 1 flips one to three bits, kind 2 overwrites one to three
        // bytes with random ones, and kind 3 flips up to 16 bits.
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0) {
            // The remainder is below the current size, so the result is always shorter and may be
            // empty, which OpenBytes handles.
            bytes.resize(rng() % bytes.size());
        } else {
            const int flips = 1 + static_cast<int>(rng() % (kind == 3 ? 16 : 3));
            for (int i = 0; i < flips; ++i) {
                const size_t at = rng() % bytes.size();
                bytes[at] = kind == 2 ? static_cast<char>(rng()) : static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            }
        }
        const OpenResult r = OpenBytes(bytes, round % 2 == 0, [](FbxFieldStream& s) {
            Walk(s, 0);
            for (int32_t i = 0; i < s.ExtraSectionCount(); ++i) {
                // Only one section can be open at a time, so the current one is closed before each
                // extra section is tried.
                s.CloseSection();
                if (s.OpenExtraSection(i))
                    Walk(s, 0);
            }
        });
        opened += r.ok;
    }
    // Guards against a loop in which no input opens, because then the visit would never run and
    // the test would prove little.
    EXPECT_GT(opened, 0);
}

namespace {

// A header that reads one more record of the header extension.
class SceneHeader : public FbxFileHeader {
public:
    // Called by the stream while it reads the header extension. Returning false makes the whole
    // open fail, and the text "refuse" triggers that here.
    bool ReadExtraFields(FbxFieldStream& stream) override
    {
        // Copied into a string, so the text remains available after the header extension has been
        // left and the file closed.
        sceneInfo = stream.ReadStringField("SceneInfo", "");
        return sceneInfo != "refuse";
    }
    std::string sceneInfo;
};

// Answers that no writer is built in. It leaves its argument unused, so a test may pass a pointer
// that points to no real writer.
bool PluginWriter(const FbxWriterBase*)
{
    return false;
}

// Writes a small file in memory whose header extension carries one record more than the stream
// writes itself. header and writer may be null: a null header writes no camera resolution, and a
// null writer counts as built in and writes no flags.
std::string WriteWithHeader(FbxFileHeader* header, const char* sceneInfo, FbxWriterBase* writer)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    {
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        EXPECT_TRUE(s.OpenStreamForWriting(&out, nullptr, writer, 7500, true, false));
        EXPECT_TRUE(s.WriteFileHeader());
        s.BeginHeaderExtension();
        s.WriteHeaderExtension(header);
        // Has to come before EndHeaderExtension, because SceneHeader looks for the record among
        // those of the header extension.
        s.WriteStringField("SceneInfo", sceneInfo);
        s.EndHeaderExtension();
        EXPECT_TRUE(s.BeginSectionBody());
        s.WriteIntField("A", 1);
        EXPECT_TRUE(s.FileClose());
    }
    // Checked after the stream has been destroyed, so anything reported during its destruction
    // would show as well.
    EXPECT_EQ(status.Code(), 0) << status.Message();
    return out.data;
}

} // namespace

TEST_F(FieldStreamTest, HeaderExtensionValues)
{
    FbxFileHeader written;
    written.cameraResolution.present = true;
    written.cameraResolution.cameraName = "Producer Perspective";
    written.cameraResolution.resolutionMode = "Fixed Resolution";
    written.cameraResolution.width = 640;
    written.cameraResolution.height = 480;
    int writerToken = 0;
    // The query is process-wide, like the clock. It is reset right after writing so that later
    // tests see the default again.
    FbxSetWriterBuiltInQuery(PluginWriter);
    // The address only needs to differ from null. With PluginWriter installed the flags record is
    // written, which the ioPluginFlag check below relies on.
    const std::string bytes = WriteWithHeader(&written, "scene", reinterpret_cast<FbxWriterBase*>(&writerToken));
    FbxSetWriterBuiltInQuery(nullptr);

    SceneHeader header;
    // Set to true beforehand, so the false expected after the open proves that reading assigned
    // the flag.
    header.pleFlag = true;
    ASSERT_TRUE(OpenBytes(bytes, true, [&](FbxFieldStream& s) {
                    EXPECT_EQ(s.ReadIntField("A", 0), 1);
                }).ok);
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    std::string copy = bytes;
    ASSERT_TRUE(s.OpenMemoryForAppend(copy.data(), static_cast<int64_t>(copy.size()), nullptr, false, true, &header));
    EXPECT_TRUE(header.cameraResolution.present);
    EXPECT_STREQ(header.cameraResolution.cameraName.CStr(), "Producer Perspective");
    EXPECT_STREQ(header.cameraResolution.resolutionMode.CStr(), "Fixed Resolution");
    EXPECT_EQ(header.cameraResolution.width, 640);
    EXPECT_EQ(header.cameraResolution.height, 480);
    EXPECT_TRUE(header.ioPluginFlag);
    EXPECT_FALSE(header.pleFlag);
    EXPECT_EQ(header.sceneInfo, "scene");
    static_cast<void>(s.FileClose());

    // A derived header can stop the open.
    std::string refused = WriteWithHeader(nullptr, "refuse", nullptr);
    EXPECT_EQ(refused.find("OtherFlags"), std::string::npos) << "built-in writers write no flags";
    EXPECT_EQ(refused.find("CurrentCameraResolution"), std::string::npos);
    // The same header object is reused. The text "refuse" in this file makes its ReadExtraFields
    // return false, and the open fails although the bytes are well formed.
    EXPECT_FALSE(s.OpenMemoryForAppend(refused.data(), static_cast<int64_t>(refused.size()), nullptr, false, true, &header));

    // Encryption types: 1 on a clear file finds no cipher block or body it can read; others
    // are refused.
    struct EncryptionCase {
        char type;
        int32_t code;
        const char* message;
    };
    const EncryptionCase encryptionCases[] = {{1, FbxReturnStatus::InvalidFile, nullptr},
                                              {2, FbxReturnStatus::UnknownError, "Encryption type is not supported"}};
    for (const EncryptionCase& c : encryptionCases) {
        std::string enc = bytes;
        const size_t at = enc.find("EncryptionTypeI");
        ASSERT_NE(at, std::string::npos);
        // "EncryptionType" has 14 letters and the type byte is the fifteenth, so at + 15 is the
        // lowest byte of the stored integer. The other three bytes are zero, so the integer
        // becomes 1 or 2.
        enc[at + 15] = c.type;
        const OpenResult r = OpenBytes(enc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, c.code) << r.message;
        // A null message means that only the code is fixed for the case.
        if (c.message) {
            EXPECT_EQ(r.message, c.message);
        }
    }
}

TEST_F(FieldStreamTest, SectionWithoutIdentity)
{
    const std::string bytes = MakeSample(dir, "noid.fbx", SampleOptions());
    std::string anonymous = bytes;
    const size_t sectionStart = anonymous.find("FileId"); // past the header extension's names
    for (const char* name : {"FileId", "CreationTime"}) {
        // Searching from sectionStart matters for "CreationTime", because the header extension
        // holds the longer name "CreationTimeStamp", which would match first.
        const size_t at = anonymous.find(name, sectionStart);
        ASSERT_NE(at, std::string::npos);
        // Changing the first letter hides the record from a search by name while all lengths and
        // offsets stay valid, so nothing else about the file is damaged.
        anonymous[at] = 'X';
    }
    // With neither record the last section passes only when nothing follows its null record.
    const OpenResult withFooter = OpenBytes(anonymous);
    EXPECT_FALSE(withFooter.ok);
    EXPECT_EQ(withFooter.code, FbxReturnStatus::InvalidFile);
    // The section ends with the null record after the last record, "Raw" with its 4 bytes.
    const size_t cut = anonymous.rfind(std::string("Raw") + 'R') + 4 + 4 + 4 + 25;
    const OpenResult bare = OpenBytes(anonymous.substr(0, cut));
    EXPECT_TRUE(bare.ok) << bare.message;
    // Only one of the two: refused.
    std::string half = bytes;
    // Only FileId is hidden and CreationTime stays. Having just one of the two can't pass for a
    // file written without any identity.
    half[half.find("FileId")] = 'X';
    EXPECT_FALSE(OpenBytes(half).ok);
}

TEST_F(FieldStreamTest, OpenOnCallerObjects)
{
    MakeSample(dir, "obj.fbx", SampleOptions());
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    {
        FbxStdioFile file;
        // Mode 1 is accepted for reading. The block below opens the same file with mode 2, and the
        // stream refuses that object with a status.
        ASSERT_TRUE(file.Open(Path("obj.fbx").c_str(), 1, true));
        ASSERT_TRUE(s.OpenFileObject(&file, nullptr, false, true, nullptr)) << status.Message();
        ExpectSampleBody(s, "main");
        static_cast<void>(s.FileClose());
    }
    {
        FbxStdioFile file;
        ASSERT_TRUE(file.Open(Path("obj.fbx").c_str(), 2, true));
        EXPECT_FALSE(s.OpenFileObject(&file, nullptr, false, true, nullptr));
        EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    }
    status.Clear();
    MemoryByteStream in;
    // The bytes are read from disk again and served through a byte stream, so the file object, the
    // stream and the path all lead to the same checks.
    in.data = ReadAll(Path("obj.fbx"));
    ASSERT_TRUE(s.OpenStream(&in, nullptr, nullptr, false, true, nullptr)) << status.Message();
    ExpectSampleBody(s, "main");
    static_cast<void>(s.FileClose());
    EXPECT_FALSE(s.OpenFile(Path("missing.fbx").c_str(), nullptr, false, true, nullptr));
    EXPECT_EQ(status.Code(), FbxReturnStatus::UnknownError);
    // The message names the full path as the caller passed it.
    EXPECT_EQ(std::string(status.Message()), "Unable to open file " + Path("missing.fbx"));
}

TEST_F(FieldStreamTest, StringsOfOneRecordStayValidTogether)
{
    // The empty text matters: it must come back as a valid pointer to an empty string and still
    // use up one value.
    const char* texts[] = {"Lcl Translation", "Model::Cube", "", "A+"};
    for (bool binary : {true, false}) {
        const std::string bytes = WriteDocument(dir, binary, [&](FbxFieldStream& s) {
            s.BeginWriteField("P");
            for (const char* t : texts)
                s.WriteStringValue(t);
            s.WriteIntValue(3);
            s.EndWriteField();
            s.BeginWriteField("Objects");
            s.BeginWriteBlock();
            s.WriteStringField("Name", "inner");
            s.EndWriteBlock();
            s.EndWriteField();
        });
        FbxText inner;
        const OpenResult r = OpenBytes(bytes, true, [&](FbxFieldStream& s) {
            ASSERT_TRUE(s.FindField("P"));
            // Four pointers are collected before the first is compared. If the stream reused one
            // buffer for each string, all of them would show the last text.
            const char* held[4];
            for (const char*& h : held)
                h = s.ReadStringValue();
            EXPECT_EQ(s.ReadIntValue(), 3);
            for (int i = 0; i < 4; ++i)
                EXPECT_STREQ(held[i], texts[i]) << binary << i;
            // Read again, as owned copies; the texts handed out before stay put.
            ASSERT_TRUE(s.FindField("P"));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::string(s.ReadStringText().CStr()), texts[i]) << binary << i;
            EXPECT_STREQ(held[0], texts[0]);
            ASSERT_TRUE(s.FindField("Objects"));
            ASSERT_TRUE(s.EnterBlock());
            // Assigned to a variable outside the lambda, so it can be compared after the stream is
            // gone.
            inner = s.ReadStringFieldText("Name", "?");
            EXPECT_STREQ(s.ReadStringFieldText("Missing", "default").CStr(), "default");
            s.LeaveBlock();
        });
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_STREQ(inner.CStr(), "inner") << "the owned copy outlives the block and the stream";
    }
}

TEST_F(FieldStreamTest, FailureKeepsTheRecordPathAndOffset)
{
    // Builds Objects/Geometry/Vertices, three levels deep, followed by a top-level "Tail". The
    // nesting gives a path worth checking, and "Tail" shows whether reading can continue after a
    // failure inside Objects.
    const double xyz[] = {1, 2, 3};
    const std::string good = WriteDocument(dir, true, [&](FbxFieldStream& s) {
        s.BeginWriteField("Objects");
        s.BeginWriteBlock();
        s.BeginWriteField("Geometry");
        s.WriteInt64Value(42);
        s.BeginWriteBlock();
        s.BeginWriteField("Vertices");
        s.WriteDoubleArray(3, xyz);
        s.EndWriteField();
        s.WriteIntField("Count", 3);
        s.EndWriteBlock();
        s.EndWriteField();
        s.EndWriteBlock();
        s.EndWriteField();
        s.WriteIntField("Tail", 1);
    });
    const size_t objects = RecordAt(good, "Objects");
    const size_t vertices = RecordAt(good, "Vertices");
    const size_t tail = RecordAt(good, "Tail");
    ASSERT_NE(objects, std::string::npos);
    ASSERT_NE(vertices, std::string::npos);
    ASSERT_NE(tail, std::string::npos);

    // Nothing failed: a reader can still mark the record it found unusable.
    const OpenResult fine = OpenBytes(good, true, [](FbxFieldStream& s) {
        EXPECT_FALSE(s.HasFailureLocation());
        ASSERT_TRUE(s.FindField("Objects"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Geometry"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Vertices"));
        // Lets the caller record a location for a problem that the stream can't see itself. It
        // sets no status, so the code stays 0 below.
        s.MarkFailureHere();
        s.LeaveBlock();
        s.MarkFailureHere(); // the first location stays
        s.LeaveBlock();
    });
    ASSERT_TRUE(fine.ok);
    EXPECT_EQ(fine.failurePath, "Objects/Geometry/Vertices");
    EXPECT_EQ(fine.failureOffset, static_cast<int64_t>(vertices));
    EXPECT_EQ(fine.code, 0);

    struct Case {
        const char* what;
        std::function<void(std::string&)> mutate;
        bool opens; // the main section's top level is sound; entering the blocks fails
        const char* path;
        int64_t offset;
    };
    // Objects ends where Tail begins, so an end offset of tail + 1 for Vertices reaches one byte
    // past its enclosing records. The other two cases are noticed during the open, because
    // top-level records are checked there. A file of 24 bytes stops one byte into the version
    // number that starts at 23, hence offset 24 and an empty path.
    const Case cases[] = {
        {"record past its parent",
         [&](std::string& b) { FbxRecord::Store<uint64_t>(b.data() + vertices, tail + 1, false); }, true,
         "Objects/Geometry/Vertices", static_cast<int64_t>(vertices)},
        {"top-level record with a lying value count",
         [&](std::string& b) { FbxRecord::Store<uint64_t>(b.data() + objects + 8, 1000, false); }, false, "Objects",
         static_cast<int64_t>(objects)},
        {"file cut inside its binary header", [](std::string& b) { b.resize(24); }, false, "", 24},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        c.mutate(bad);
        // Runs for the first case only, since the other two do not open. Objects can be entered,
        // because the bad record lies one level further down.
        const OpenResult r = OpenBytes(bad, true, [](FbxFieldStream& s) {
            ASSERT_TRUE(s.FindField("Objects"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Geometry"));
            // Entering Geometry checks its child records, which is where the false end offset of
            // Vertices is found. The stream then stays in Objects, so one LeaveBlock is enough to
            // return to the top level.
            EXPECT_FALSE(s.EnterBlock());
            EXPECT_EQ(s.ReadIntField("Tail", 0), 0) << "still in Objects";
            s.LeaveBlock();
            EXPECT_EQ(s.ReadIntField("Tail", 0), 1) << "the rest stays readable";
        });
        EXPECT_EQ(r.ok, c.opens) << c.what;
        EXPECT_EQ(r.code, FbxReturnStatus::InvalidFile) << c.what;
        // rfind with position 0 tests for a prefix, so details may follow the fixed beginning of
        // the message.
        EXPECT_EQ(r.message.rfind("File is corrupted", 0), 0u) << c.what << ": " << r.message;
        EXPECT_EQ(r.failurePath, c.path) << c.what;
        EXPECT_EQ(r.failureOffset, c.offset) << c.what;
    }
    // An array whose count lies reads empty and keeps its record as the failure; the reader
    // reports it, the stream sets no status of its own.
    std::string lying = good;
    // The record header takes 25 bytes and the name 8, so the value starts 33 bytes after the
    // record. The type byte is checked before the count behind it is overwritten.
    const size_t arrayValue = vertices + 25 + std::strlen("Vertices");
    ASSERT_EQ(lying[arrayValue], 'd');
    FbxRecord::Store<int32_t>(lying.data() + arrayValue + 1, 0x7FFFFFFF, false);
    const OpenResult r = OpenBytes(lying, true, [](FbxFieldStream& s) {
        ASSERT_TRUE(s.FindField("Objects"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Geometry"));
        ASSERT_TRUE(s.EnterBlock());
        ASSERT_TRUE(s.FindField("Vertices"));
        int64_t n = -1;
        s.ReadDoubleArray(&n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(s.ReadIntField("Count", 0), 3);
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.failurePath, "Objects/Geometry/Vertices");
    EXPECT_EQ(r.failureOffset, static_cast<int64_t>(vertices));
}

TEST_F(FieldStreamTest, TrailingBytesAfterTheLastFooter)
{
    for (int32_t appended : {0, 1}) {
        SampleOptions o;
        o.appended = appended;
        const std::string good = MakeSample(dir, "trailed.fbx", o);
        for (size_t trailing : {4, 16, 100}) {
            // Stays at -1 unless the visit runs, so a skipped visit can't look like a matching
            // section count.
            int32_t extra = -1;
            const OpenResult r = OpenBytes(good + std::string(trailing, '\x5a'), true, [&](FbxFieldStream& s) {
                ExpectSampleBody(s, "main");
                extra = s.ExtraSectionCount();
            });
            // Bytes after the footer are a trailer; but once they hide an appended section's
            // footer, that section would be lost silently: refused like a cut file.
            const bool hidesFooter = appended > 0 && trailing >= 16;
            EXPECT_EQ(r.ok, !hidesFooter) << appended << " " << trailing << " " << r.message;
            if (r.ok) {
                EXPECT_EQ(extra, appended) << trailing;
                EXPECT_EQ(r.code, 0);
            } else {
                EXPECT_EQ(r.code, FbxReturnStatus::InvalidFile);
            }
        }
    }
}

TEST_F(FieldStreamTest, OnlyABinaryHeaderOpensASection)
{
    for (bool binary : {true, false}) {
        FbxReturnStatus status;
        FbxFieldStream s(true, &status);
        MemoryByteStream out;
        ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, binary, false));
        ASSERT_TRUE(s.WriteFileHeader());
        // A binary file is already writing a section after its header, while an ASCII file starts
        // one only with BeginSectionBody. Code that uses IsWritingSection as a test for a started
        // file has to allow for this.
        EXPECT_EQ(s.IsWritingSection(), binary) << "the ASCII start is only comments";
        s.BeginHeaderExtension();
        s.WriteHeaderExtension(nullptr);
        s.EndHeaderExtension();
        ASSERT_TRUE(s.BeginSectionBody());
        EXPECT_TRUE(s.IsWritingSection());
        s.CloseSection();
        EXPECT_TRUE(s.FileClose()) << status.Message();
    }
}

namespace {

// The enciphered body of a file written by this stream, deciphered with the key of its own
// cipher block (which ends where the main section starts).
std::string DecipheredBody(const std::string& bytes, int64_t bodyStart)
{
    const unsigned char* key =
        reinterpret_cast<const unsigned char*>(bytes.data()) + bodyStart - FbxFraming::kCipherBlockBytes +
        FbxFraming::kCipherKeyOffset;
    MemoryLayer base(bytes, StreamLayer::kReading);
    // The layer reads from the base at its current position, so the base is placed at the first
    // enciphered byte before the layer is set up.
    base.pos = bodyStart;
    EncryptedFile layer(key, bodyStart, &base, StreamLayer::kReading, false);
    std::string out(bytes.size() - static_cast<size_t>(bodyStart), '\0');
    // The buffer is as large as the enciphered body and then shrinks to the number of bytes that
    // Read delivered.
    out.resize(static_cast<size_t>(layer.Read(out.data(), static_cast<int64_t>(out.size()))));
    return out;
}

} // namespace

TEST_F(FieldStreamTest, EncryptedFilesRoundTrip)
{
    for (int32_t version : {7500, 7400}) {
        SCOPED_TRACE(version);
        SampleOptions o;
        o.version = version;
        o.encrypted = true;
        o.password = "pw";
        o.appended = 1; // sections written after the main one are enciphered too
        std::string files[2];
        int64_t bodyStart[2] = {};
        // The same document is written twice, which allows comparing what depends on the key with
        // what doesn't.
        for (int run = 0; run < 2; ++run) {
            const std::string name = "enc" + std::to_string(version) + "_" + std::to_string(run) + ".fbx";
            files[run] = MakeSample(dir, name.c_str(), o);
            FbxReturnStatus status;
            FbxFieldStream s(version >= 7500, &status);
            s.SetVersion7Mode(true);
            ASSERT_TRUE(s.OpenFile(Path(name.c_str()).c_str(), nullptr, false, true, nullptr)) << status.Message();
            EXPECT_TRUE(s.IsEncrypted());
            EXPECT_TRUE(s.IsPasswordProtected());
            EXPECT_FALSE(s.CheckPassword("wrong"));
            EXPECT_TRUE(s.CheckPassword("pw"));
            ExpectSampleBody(s, "main");
            // Taken while the file is open, because the raw bytes are examined later and need this
            // offset to find the cipher block.
            bodyStart[run] = s.SectionStart(0);
            s.CloseSection();
            ASSERT_EQ(s.ExtraSectionCount(), 1);
            ASSERT_TRUE(s.OpenExtraSection(0));
            ExpectSampleBody(s, "first");
            s.CloseSection();
            // Refused by the return value alone: the status is still 0 at the end of the run.
            EXPECT_FALSE(s.AppendSection(false)) << "an encrypted file takes no appended section";
            EXPECT_TRUE(s.FileClose());
            EXPECT_EQ(status.Code(), 0) << status.Message();
        }
        // Nothing of the document is in the clear; the clear part ends with a null record and
        // the cipher block.
        const std::string& a = files[0];
        const std::string& b = files[1];
        EXPECT_EQ(a.find("Marker"), std::string::npos);
        EXPECT_EQ(a.find("Model::Cube"), std::string::npos);
        EXPECT_EQ(a.find("FileId"), std::string::npos);
        // Equal starts are needed for the comparisons below, which use one offset for both files.
        ASSERT_EQ(bodyStart[0], bodyStart[1]);
        const size_t body = static_cast<size_t>(bodyStart[0]);
        const size_t block = body - FbxFraming::kCipherBlockBytes;
        // A null record is an empty record header: three fields and a length byte, so 3 * 8 + 1 =
        // 25 or 3 * 4 + 1 = 13 bytes.
        const size_t nullRecord = version >= 7500 ? 25 : 13;
        EXPECT_EQ(a.substr(block - nullRecord, nullRecord), std::string(nullRecord, '\0'));
        EXPECT_EQ((a.size() - body) % 16, 0u) << "whole cipher blocks";
        // Two runs differ only by their keys: the clear part is the same, the cipher blocks are
        // not, and the deciphered bodies are equal.
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(a.substr(0, block), b.substr(0, block));
        EXPECT_NE(a.substr(block, FbxFraming::kCipherBlockBytes), b.substr(block, FbxFraming::kCipherBlockBytes));
        EXPECT_NE(a.substr(body), b.substr(body));
        const std::string plainA = DecipheredBody(a, bodyStart[0]);
        EXPECT_EQ(plainA, DecipheredBody(b, bodyStart[1]));
        EXPECT_NE(plainA.find("Marker"), std::string::npos);

        // Cut or damaged files fail with a status and never crash.
        for (size_t cut = block - 30; cut < a.size(); cut += cut < body + 40 ? 1 : 13) {
            const OpenResult r = OpenBytes(a.substr(0, cut), version >= 7500);
            EXPECT_FALSE(r.ok) << "cut at " << cut;
            EXPECT_NE(r.code, 0) << "cut at " << cut;
        }
        std::string wrongKey = a;
        // A single changed key bit is enough: the body deciphers to other bytes, and the open
        // reports an invalid file instead of returning wrong values.
        wrongKey[block + FbxFraming::kCipherKeyOffset] ^= 1;
        const OpenResult r = OpenBytes(wrongKey, version >= 7500);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.code, FbxReturnStatus::InvalidFile);
        // A CRC trailer after the padding hides nothing.
        const OpenResult trailer = OpenBytes(a + std::string("\x01\x02\x03\x04", 4), version >= 7500);
        EXPECT_TRUE(trailer.ok) << trailer.message;
    }
}

TEST_F(FieldStreamTest, EncryptedWriteFailuresFailTheClose)
{
    // A full disk at different points of the enciphered body: the stream reports it and never
    // reports success over a cut file.
    for (int64_t limit : {int64_t(100), int64_t(600), int64_t(700), int64_t(760), int64_t(900), int64_t(1100)}) {
        SCOPED_TRACE(limit);
        FbxReturnStatus status;
        FbxFieldStream s(true, &status);
        s.SetVersion7Mode(true);
        MemoryByteStream out;
        ASSERT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, true, true));
        // Set after the open, so opening the stream always succeeds and the limit is met at some
        // later step, which differs from one limit to the next.
        out.writeLimit = limit;
        bool ok = s.WriteFileHeader();
        s.BeginHeaderExtension();
        s.WriteHeaderExtension(nullptr);
        s.EndHeaderExtension();
        // The call stands before && ok so that it runs even after an earlier failure. The same
        // order is used for FileClose below, which has to run in each case.
        ok = s.BeginSectionBody() && ok;
        if (ok)
            WriteSampleBody(s, "main");
        s.CloseSection();
        ok = s.FileClose() && ok;
        EXPECT_FALSE(ok);
        EXPECT_NE(status.Code(), 0);
    }
}

namespace {

// An ASCII 7.5 document: a comment line, then Objects/Geometry with a "Vertices" array of three
// values whose count text is given, and a record after it.
std::string AsciiDocument(const std::string& count, const std::vector<std::string>& ends = {"\n"})
{
    const std::string text = "; FBX 7.5.0 project file\n"
                             "; a comment \"with { a quote\n"
                             "Objects:  {\n"
                             "\t; inside }\n"
                             "\tGeometry: 42 {\n"
                             "\t\tVertices: *" + count + " {\n"
                             "\t\t\ta: 1.5,2,3\n"
                             "\t\t}\n"
                             "\t\tCount: 3\n"
                             "\t}\n"
                             "}\n"
                             "Tail: 1\n";
    std::string out;
    size_t n = 0;
    for (char c : text)
        out += c == '\n' ? ends[n++ % ends.size()] : std::string(1, c);
    return out;
}

} // namespace

TEST_F(FieldStreamTest, AsciiFilesReadAlikeWhateverTheirLineEnds)
{
    struct Case {
        const char* what;
        std::vector<std::string> ends;
    };
    const Case cases[] = {
        {"LF", {"\n"}},
        {"CR LF", {"\r\n"}},
        {"lone CR", {"\r"}},
        {"mixed", {"\r", "\r\n", "\n"}},
        {"mixed, CR first then LF", {"\r\n", "\n", "\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OpenResult r = OpenBytes(AsciiDocument("3", c.ends), true, [](FbxFieldStream& s) {
            EXPECT_EQ(s.CurrentSectionVersion(), 7500);
            ASSERT_TRUE(s.FindField("Objects"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Geometry"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Vertices"));
            int64_t n = 0;
            // The three values sit in the child record "a" inside the array's braces, yet they are
            // read from Vertices directly, without entering a block.
            const double* v = s.ReadDoubleArray(&n);
            ASSERT_EQ(n, 3);
            EXPECT_EQ(v[0], 1.5);
            EXPECT_EQ(v[2], 3.0);
            s.EndField();
            EXPECT_EQ(s.ReadIntField("Count", 0), 3);
            s.LeaveBlock();
            s.LeaveBlock();
            EXPECT_EQ(s.ReadIntField("Tail", 0), 1);
            EXPECT_FALSE(s.HasFailureLocation());
        });
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.code, 0);
    }
}

TEST_F(FieldStreamTest, AsciiArrayCountsArePlainDecimals)
{
    // A count that is no plain decimal reads no values and keeps the array's record as the
    // failure; the records after it still read.
    struct Case {
        const char* count;
        bool reads;
    };
    // Only "3" is both a plain decimal and the true number of values. "4" is well formed but
    // claims one value more than the text holds, and is treated like the malformed ones.
    const Case cases[] = {
        {"3", true},   {"1e23", false}, {"-5", false}, {"-2147483648", false}, {"0x10", false},
        {"+3", false}, {"", false},     {"3x", false}, {"4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count \"") + c.count + "\"");
        const std::string text = AsciiDocument(c.count);
        const OpenResult r = OpenBytes(text, true, [&](FbxFieldStream& s) {
            ASSERT_TRUE(s.FindField("Objects"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Geometry"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Vertices"));
            int64_t n = -1;
            const double* v = s.ReadDoubleArray(&n);
            // An unusable array still gives a valid pointer with a count of 0, so callers have to
            // look at the count and not at the pointer.
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(n, c.reads ? 3 : 0);
            s.EndField();
            EXPECT_EQ(s.ReadIntField("Count", 0), 3);
            s.LeaveBlock();
            s.LeaveBlock();
        });
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.code, 0) << "the reader reports it, the stream sets no status";
        if (c.reads) {
            // An array that reads completely leaves no failure location behind, so the offset is
            // still -1.
            EXPECT_EQ(r.failureOffset, -1);
        } else {
            EXPECT_EQ(r.failurePath, "Objects/Geometry/Vertices");
            // In ASCII files the offset of a record is the position of the first letter of its
            // name.
            EXPECT_EQ(r.failureOffset, static_cast<int64_t>(text.find("Vertices:")));
        }
    }
}

namespace {

// Room a test offers to array reads: records every request and hands out its own block, or
// refuses.
struct OfferedRoom {
    bool refuse = false;
    // Shared by both callbacks, in the order of the calls, so one list shows which reads asked for
    // room and for how many elements.
    std::vector<int64_t> asked;
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    // Has the form the stream expects of a callback: a context pointer and an element count, with
    // null meaning that no room is given. The returned block stays valid until the next request
    // for doubles, which may move the vector's storage.
    static void* Doubles(void* context, int64_t n)
    {
        auto* room = static_cast<OfferedRoom*>(context);
        room->asked.push_back(n);
        if (room->refuse)
            return nullptr;
        // Filled with -7, a value that does not occur in the documents, so an element the stream
        // failed to write would show in the comparisons.
        room->doubles.assign(static_cast<size_t>(n), -7.0);
        return room->doubles.data();
    }
    static void* Ints(void* context, int64_t n)
    {
        auto* room = static_cast<OfferedRoom*>(context);
        room->asked.push_back(n);
        if (room->refuse)
            return nullptr;
        room->ints.assign(static_cast<size_t>(n), -7);
        return room->ints.data();
    }
};

} // namespace

TEST_F(FieldStreamTest, AsciiArraysGoIntoOfferedRoomOnlyForCountsTheFileCanHold)
{
    // The document holds "1.5,2,3"; the count in front of it varies.
    struct Case {
        const char* count;
        bool refuse;
        std::vector<int64_t> asked; // the requests the room sees
        bool reads;
        bool intoRoom;
    };
    // For "4" and "2" the room is requested before the values are counted, so the request appears
    // although the read then fails. For "100000" the count is first held against what is left of
    // the file, so a false count can't cause a large allocation.
    const Case cases[] = {
        {"3", false, {3}, true, true},
        {"3", true, {3}, true, false},         // refused: the stream's own buffer holds them
        {"4", false, {4}, false, false},       // fewer values than counted
        {"2", false, {2}, false, false},       // more values than counted
        {"100000", false, {}, false, false},   // more than the rest of the file can hold: never asked
        {"1e23", false, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count ") + c.count + (c.refuse ? ", refused" : ""));
        const std::string text = AsciiDocument(c.count);
        OfferedRoom room;
        room.refuse = c.refuse;
        const OpenResult r = OpenBytes(text, true, [&](FbxFieldStream& s) {
            ASSERT_TRUE(s.FindField("Objects"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Geometry"));
            ASSERT_TRUE(s.EnterBlock());
            ASSERT_TRUE(s.FindField("Vertices"));
            int64_t n = -1;
            const double* v = s.ReadDoubleArrayInto(&n, &OfferedRoom::Doubles, &room);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(room.asked, c.asked);
            EXPECT_EQ(n, c.reads ? 3 : 0);
            // The second condition covers a room that was never filled, where data() may be null
            // or arbitrary. After a failed read v must not point into the room even though it was
            // handed out, which the cases "4" and "2" expect.
            EXPECT_EQ(v == room.doubles.data() && !room.doubles.empty(), c.intoRoom);
            if (c.reads) {
                EXPECT_EQ(v[0], 1.5);
                EXPECT_EQ(v[1], 2.0);
                EXPECT_EQ(v[2], 3.0);
            }
            s.EndField();
            EXPECT_EQ(s.ReadIntField("Count", 0), 3);
            // The offer lasts one read: a plain read after it uses the stream's buffer.
            s.RewindBlock();
            ASSERT_TRUE(s.FindField("Vertices"));
            const size_t before = room.asked.size();
            (void)s.ReadDoubleArray(&n);
            EXPECT_EQ(room.asked.size(), before);
            s.EndField();
            s.LeaveBlock();
            s.LeaveBlock();
        });
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.failureOffset, c.reads ? -1 : static_cast<int64_t>(text.find("Vertices:")));
    }
}

TEST_F(FieldStreamTest, BinaryArraysGoIntoOfferedRoom)
{
    // Chosen for their bit patterns: 3e300 needs the full range of a double, and -0.0 differs from
    // 0.0 only in its sign bit.
    const double xyz[] = {1.25, -2, 3e300, 4, 5, -0.0};
    // The smallest int is written as a subtraction because 2147483648 by itself does not fit an
    // int.
    const int32_t indices[] = {0, 1, -3, 2, 2147483647, -2147483647 - 1};
    for (bool compress : {false, true}) {
        for (bool refuse : {false, true}) {
            SCOPED_TRACE(std::string(compress ? "compressed" : "raw") + (refuse ? ", refused" : ""));
            const std::string bytes = WriteDocument(dir, true, [&](FbxFieldStream& s) {
                // Set before any array is written, since it decides how the arrays that follow are
                // stored. Offered room has to work for both forms.
                s.SetCompressArrays(compress);
                s.BeginWriteField("Vertices");
                s.WriteDoubleArray(6, xyz);
                s.EndWriteField();
                s.BeginWriteField("Other");
                s.WriteDoubleArray(6, xyz);
                s.EndWriteField();
                s.BeginWriteField("PolygonVertexIndex");
                s.WriteIntArray(6, indices);
                s.EndWriteField();
            });
            OfferedRoom room;
            room.refuse = refuse;
            const OpenResult r = OpenBytes(bytes, true, [&](FbxFieldStream& s) {
                ASSERT_TRUE(s.FindField("Vertices"));
                int64_t n = 0;
                const double* v = s.ReadDoubleArrayInto(&n, &OfferedRoom::Doubles, &room);
                ASSERT_EQ(n, 6);
                EXPECT_EQ(v == room.doubles.data(), !refuse);
                // Compares bytes and not values, because -0.0 == 0.0 is true and would hide a lost
                // sign.
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(std::memcmp(&v[i], &xyz[i], sizeof(double)), 0) << i;
                s.EndField();
                // An int read of a double array reads nothing and asks for no room.
                ASSERT_TRUE(s.FindField("Other"));
                // The element type is checked before room is requested. The read returns a count
                // of 0 with a valid pointer.
                const int32_t* wrong = s.ReadIntArrayInto(&n, &OfferedRoom::Ints, &room);
                EXPECT_EQ(n, 0);
                EXPECT_NE(wrong, nullptr);
                s.EndField();
                ASSERT_TRUE(s.FindField("PolygonVertexIndex"));
                const int32_t* p = s.ReadIntArrayInto(&n, &OfferedRoom::Ints, &room);
                ASSERT_EQ(n, 6);
                EXPECT_EQ(p == room.ints.data(), !refuse);
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(p[i], indices[i]) << i;
                s.EndField();
            });
            ASSERT_TRUE(r.ok) << r.message;
            // Two requests of six elements, one for Vertices and one for PolygonVertexIndex. A
            // third entry would mean that the wrong-type read of Other had asked as well.
            EXPECT_EQ(room.asked, (std::vector<int64_t>{6, 6}));
            EXPECT_EQ(r.failureOffset, -1);
        }
    }
}
