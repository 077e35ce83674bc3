/*
 * Pins down what FbxFieldStreamImpl writes, byte for byte in binary and character for character in
 * ASCII, and how it fails. Writer joins an implementation object to an in-memory layer and a
 * status, so a test makes its calls and then compares the layer's contents or the status. Calls
 * follow a fixed order: BeginRecord, values, optionally OpenNesting with child records and
 * CloseNesting, then EndRecord, with WriteEndRecord closing a section. Code 3 stands for a refused
 * call; code 1 covers stream failures, files too large for their headers and a record begun while
 * another is open.
 */
#include "fileio/fbx/stream/record_writer.h"

#include "manager/status.h"
#include "memory_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Writer {
    explicit Writer(bool binary, bool eightByte = false, bool v7 = true)
        : impl(eightByte ? FbxFieldStreamImpl::Create64(&status) : FbxFieldStreamImpl::Create32(&status))
    {
        impl->SetStream(&layer);
        impl->SetBinary(binary);
        impl->SetVersion7Mode(v7);
    }
    // The destructor body runs before the members are destroyed, so impl goes while the layer and
    // status it points at are still alive.
    ~Writer() { FbxFieldStreamImpl::Destroy(impl); }
    // Members are initialised in declaration order, so status must stay above impl: the
    // constructor passes its address to Create32 or Create64.
    FbxReturnStatus status;
    MemoryLayer layer;
    FbxFieldStreamImpl* impl;
};

// Takes ints so that numbers and character literals can share one list, and appends byte by byte
// so that zeros stay in the string; a plain C literal would be cut at the first one.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

TEST(RecordWriterTest, GoldenBinaryRecord)
{
    Writer w(true);
    FbxFieldStreamImpl& f = *w.impl;
    f.BeginRecord("Ab");
    f.WriteInt32(1);
    f.OpenNesting();
    f.BeginRecord("C");
    f.EndRecord();
    f.CloseNesting();
    f.EndRecord();
    f.WriteEndRecord();
    ASSERT_EQ(w.status.Code(), 0) << w.status.Message();
    // The first number of a header is the absolute end offset, followed by value count, value
    // bytes and name length. "Ab" takes 13 + 2 header bytes and 5 for the int, so "C" starts at 20
    // and ends at 20 + 14 = 34. The 13 zero bytes from CloseNesting bring the end of "Ab" to 47;
    // the last 13 come from WriteEndRecord and lie outside it.
    const std::string expected = Bytes({47, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 2, 'A', 'b', 'I', 1, 0, 0, 0}) +
                                 Bytes({34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'C'}) + std::string(13, '\0') +
                                 std::string(13, '\0');
    EXPECT_EQ(w.layer.Str(), expected);

    // Same tree with 8-byte header fields and byte-reversed numbers.
    Writer big(true, true);
    big.impl->SetByteSwapped(true);
    big.impl->BeginRecord("Ab");
    big.impl->WriteInt32(1);
    big.impl->EndRecord();
    big.impl->WriteEndRecord();
    // Three 8-byte fields and the name length make a 25-byte header, so the record ends at 25 + 2
    // + 5 = 32. The null record grows to 25 bytes as well.
    const std::string expected64 = Bytes({0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 2,
                                          'A', 'b', 'I', 0, 0, 0, 1}) +
                                   std::string(25, '\0');
    EXPECT_EQ(big.layer.Str(), expected64);
}

TEST(RecordWriterTest, GoldenAscii)
{
    Writer w(false);
    FbxFieldStreamImpl& f = *w.impl;
    f.BeginRecord("Model");
    f.WriteInt32(1);
    f.WriteString("Model::Cube");
    f.OpenNesting();
    f.BeginRecord("Vertices");
    const double v[6] = {0.1, 1, -2.5, 1e300, 0, 3};
    // Two entries of three components give the flat count *6 in the text, not 2.
    f.WriteArray(2, v, 3);
    f.EndRecord();
    f.BeginRecord("name with space");
    f.WriteChar('\n');
    f.WriteChar('x');
    f.WriteFloat(100.0f);
    f.WriteFloat(0.1f);
    f.WriteString("a\"b\r\nc");
    f.EndRecord();
    f.CloseNesting();
    f.EndRecord();
    ASSERT_EQ(w.status.Code(), 0) << w.status.Message();
    EXPECT_EQ(w.layer.Str(), "Model: 1, \"Model::Cube\" {\n"
                             "\tVertices: *6 {\n"
                             "\t\ta: 0.1,1,-2.5,1e+300,0,3\n"
                             "\t} \n"
                             "\t\"name with space\": &lf;,x,100,0.1, \"a&quot;b&cr;&lf;c\"\n"
                             "}\n");
}

TEST(RecordWriterTest, AsciiStringsAndCommentsKeepTheirLine)
{
    std::string all;
    // Starts at 1 because WriteString takes a C string, which a zero byte would end.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    // Strings: only the double quote, line feed and carriage return change.
    std::string quoted;
    for (char c : all)
        quoted += c == '"' ? std::string("&quot;") : c == '\n' ? std::string("&lf;") : c == '\r' ? std::string("&cr;") : std::string(1, c);
    Writer w(false);
    w.impl->BeginRecord("S");
    w.impl->WriteString(all.c_str());
    w.impl->EndRecord();
    ASSERT_EQ(w.status.Code(), 0) << w.status.Message();
    // The value is past the line width: a wrap (line end and blanks) may follow it.
    const std::string line = "S: \"" + quoted + "\"";
    // Three of the 255 characters grow into entities of 6, 4 and 4 characters, so the value alone
    // is 266 long, past the version 7 width of 256.
    const std::string text = w.layer.Str();
    EXPECT_EQ(text.substr(0, line.size()), line);
    EXPECT_EQ(text.find_first_not_of(" \n", line.size()), std::string::npos);

    // Comments: every control character becomes '?', the rest stays.
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"Model::Quad\n\tC: \"OO\",4,3\n;", "Model::Quad??C: \"OO\",4,3?;"},
        {"a\rb\x1b[2J\x7f\x01z", "a?b?[2J??z"},
        {"caf\xc3\xa9 \x9b & \xff", "caf\xc3\xa9 \x9b & \xff"},
        {"", ""},
    };
    // No record is open here, so comment text needs none, and neither a line end nor a comment
    // sign is added. Bytes from 0x80 on pass through unchanged, which keeps UTF-8 text whole,
    // while 0x7f counts as a control character.
    for (const Case& c : cases) {
        Writer cw(false);
        EXPECT_TRUE(cw.impl->WriteCommentText(c.text.c_str()));
        EXPECT_EQ(cw.layer.Str(), c.written) << c.text;
    }
}

TEST(RecordWriterTest, AsciiLinesWrap)
{
    for (bool v7 : {false, true}) {
        Writer w(false, false, v7);
        w.impl->BeginRecord("Top");
        w.impl->OpenNesting();
        w.impl->BeginRecord("D");
        for (int i = 0; i < 100; ++i)
            w.impl->WriteDouble(1.0 / 3.0);
        w.impl->EndRecord();
        w.impl->CloseNesting();
        w.impl->EndRecord();
        const std::string text = w.layer.Str();
        // The width depends on the version mode, so both modes are run over the same values.
        const size_t width = v7 ? 256 : 120;
        size_t start = text.find("\tD: ");
        ASSERT_NE(start, std::string::npos);
        int lines = 0;
        // The closing brace of Top sits at depth 0 with no tab before it, so a line that begins
        // with it marks the end of D's values.
        for (size_t pos = start; pos < text.size() && text[pos] != '}';) {
            size_t nl = text.find('\n', pos);
            const std::string line = text.substr(pos, nl - pos);
            // The slack lets one value run past the width: a third with 17 digits and its comma
            // takes 20 characters.
            EXPECT_LE(line.size(), width + 24) << line;
            if (lines++ > 0) {
                EXPECT_EQ(line.substr(0, 6), "     ,") << "depth 1: 1 + 4 spaces, then the comma";
            }
            pos = nl + 1;
        }
        // Guards against a loop that sees a single line or none, where the checks above would hold
        // without any wrap.
        EXPECT_GT(lines, 5);
    }
}

TEST(RecordWriterTest, RefusedCallsReportCode3)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything; they reach ints
        // because it is static.
        void (*run)(FbxFieldStreamImpl&);
        bool v7;
        const char* message;
    };
    // Holds just 16 bytes although some cases claim far more, so those counts must be refused
    // before any data is read. 0x20000001 entries of 2 make 0x40000002 values, over the entry
    // limit. 0x40000000 doubles pass that limit, but their 8 GiB do not fit a 32-bit byte length.
    static const int32_t ints[4] = {1, 2, 3, 4};
    const Case cases[] = {
        {"array before v7", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(4, ints); }, false,
         "Write field error : Arrays are not supported in FBX files versions prior to 7.0"},
        {"negative count", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(-1, ints); }, true,
         "Write Array Count : negative count"},
        {"null data", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(2, static_cast<const int32_t*>(nullptr)); }, true,
         "Write Field Error : NULL pointer received"},
        {"zero components", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(2, ints, 0); }, true,
         "Write Array Error : Size must be at least one"},
        {"too many entries", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(0x20000001, ints, 2); }, true,
         "Write Array Error : Attempt to write too many entries in the array"},
        {"byte length past 32 bits", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteArray(0x40000000, reinterpret_cast<const double*>(ints)); }, true,
         "Write field error : Value does not fit its length field"},
        {"value without record", [](FbxFieldStreamImpl& f) { f.WriteDouble(1); }, true,
         "Write field error : Field not opened"},
        {"array without record", [](FbxFieldStreamImpl& f) { f.WriteArray(4, ints); }, true,
         "Write field error : Field not opened"},
        {"nesting without record", [](FbxFieldStreamImpl& f) { f.OpenNesting(); }, true,
         "Write field error : Field not opened"},
        {"null string", [](FbxFieldStreamImpl& f) { f.BeginRecord("A"); f.WriteString(nullptr); }, true,
         "Write field error : NULL value"},
        {"name over 255 bytes", [](FbxFieldStreamImpl& f) { f.BeginRecord(std::string(256, 'n').c_str()); }, true,
         "Write field error : Field name longer than 255 bytes"},
        {"too deep", [](FbxFieldStreamImpl& f) { for (int i = 0; i < 250; ++i) { f.BeginRecord("N"); f.OpenNesting(); } }, true,
         "Write field error : Too many nested blocks"},
    };
    for (const Case& c : cases) {
        Writer w(true, false, c.v7);
        c.run(*w.impl);
        EXPECT_EQ(w.status.Code(), 3) << c.what;
        EXPECT_STREQ(w.status.Message(), c.message) << c.what;
        // Nothing is written after the failure, except the null record closing the section.
        const size_t size = w.layer.data.size();
        w.impl->BeginRecord("After");
        w.impl->WriteInt32(5);
        EXPECT_EQ(w.layer.data.size(), size) << c.what;
        // The 13-byte null record still goes out after an error, even with a record left open, so
        // the section keeps its end mark.
        w.impl->WriteEndRecord();
        EXPECT_EQ(w.layer.data.size(), size + 13) << c.what;
    }
    Writer w(true);
    // A child record needs OpenNesting first; beginning "B" straight after "A" gives code 1,
    // unlike the refusals above.
    w.impl->BeginRecord("A");
    w.impl->BeginRecord("B");
    EXPECT_EQ(w.status.Code(), 1);
    EXPECT_STREQ(w.status.Message(), "Begin Field error: last field not closed");
}

TEST(RecordWriterTest, AsciiNamesThatWouldEndEarlyAreRefused)
{
    for (const char* name : {"Odd\n\tC: \"OO\",9,0\n;X", "a\rb", "in\"side"}) {
        Writer w(false);
        w.impl->BeginRecord(name);
        // With the name refused no record is open, yet this call must not replace the first error
        // with "Field not opened".
        w.impl->WriteInt32(1);
        w.impl->EndRecord();
        EXPECT_EQ(w.status.Code(), 3) << name;
        EXPECT_STREQ(w.status.Message(), "Write field error : Field name holds a line end or a double quote");
        EXPECT_EQ(w.layer.Str(), "") << name;
    }
    // Braces and bytes from 0x80 on are quoted; binary files take every name as it is.
    Writer a(false);
    a.impl->BeginRecord("X{}\xc3\xa9");
    a.impl->EndRecord();
    EXPECT_EQ(a.layer.Str(), "\"X{}\xc3\xa9\": \n");
    Writer b(true);
    b.impl->BeginRecord("a\nb");
    b.impl->EndRecord();
    EXPECT_EQ(b.status.Code(), 0);
}

TEST(RecordWriterTest, StreamFailuresReportCode1)
{
    Writer w(true);
    // The header and name take 13 + 4 = 17 bytes and fit. The double adds a type byte and 8 more,
    // 26 in all, and crosses the limit.
    w.layer.failWritesAfter = 20;
    w.impl->BeginRecord("Name");
    w.impl->WriteDouble(1);
    EXPECT_EQ(w.status.Code(), 1);

    Writer i(false);
    // "Name: " is exactly six characters, so the digits are the first thing to fail.
    i.layer.failWritesAfter = 6;
    i.impl->BeginRecord("Name");
    i.impl->WriteInt32(123456);
    EXPECT_EQ(i.status.Code(), 1);
    EXPECT_STREQ(i.status.Message(), "Write error");

    Writer c(true);
    c.impl->SetCompressArrays(true);
    std::vector<double> values(10000, 1.5);
    // The limit falls inside the array's data, so the error has to come back through the
    // compressed path.
    c.layer.failWritesAfter = 40;
    c.impl->BeginRecord("A");
    c.impl->WriteArray(10000, values.data());
    EXPECT_EQ(c.status.Code(), 1);
}

TEST(RecordWriterTest, FourByteOffsetsPastFourGiBAreRefused)
{
    Writer w(true);
    // Shifts the positions the layer reports to 5 GiB without storing that much data.
    w.layer.base = int64_t(5) << 30;
    w.impl->BeginRecord("A");
    w.impl->EndRecord();
    w.impl->WriteEndRecord();
    EXPECT_EQ(w.status.Code(), 1);
    EXPECT_STREQ(w.status.Message(), "Write error : File too large for 4-byte record headers");
    // The true end is 5 GiB + 14; cut to 32 bits, its lowest byte would be 14, so a zero here
    // shows that no wrapped offset was patched in.
    EXPECT_EQ(w.layer.data[0], 0) << "the placeholder stays instead of a wrapped offset";

    Writer big(true, true);
    big.layer.base = int64_t(5) << 30;
    big.impl->BeginRecord("A");
    big.impl->EndRecord();
    big.impl->WriteEndRecord();
    EXPECT_EQ(big.status.Code(), 0);
    // 5 GiB is 0x140000000, so in little-endian order the fifth byte holds the 1 that a 4-byte
    // field would lose. The 26 is the 25-byte header plus the one-letter name.
    EXPECT_EQ(big.layer.data[4], 1) << "8-byte end offset holds 5 GiB + 26";
}

TEST(RecordWriterTest, CompressionThreshold)
{
    // The two sides of the limit: 255 ints (1020 bytes) stay raw even with compression on, and 256
    // (1024 bytes) are compressed.
    for (int n : {255, 256}) {
        Writer w(true);
        w.impl->SetCompressArrays(true);
        std::vector<int32_t> values(static_cast<size_t>(n), 7);
        w.impl->BeginRecord("A");
        w.impl->WriteArray(n, values.data());
        w.impl->EndRecord();
        // Encoding byte: after the 13-byte header, name "A" and type byte 'i', 4-byte count.
        EXPECT_EQ(w.layer.data[15 + 4], n == 256 ? 1 : 0) << n;
    }
}

} // namespace
