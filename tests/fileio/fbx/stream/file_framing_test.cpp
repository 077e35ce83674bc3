/*
 * Pins down the bytes that frame the records of an FBX file: the 27-byte binary header, the ASCII
 * first line, the identifiers formed from a time stamp, and the footer that closes a section. Most
 * tests write into a MemoryLayer and read the same bytes back, or compare them with literals. The
 * footer ties the later tests together: it holds its section's version and the distance back to
 * the section's start, which lets FindSections work from the end of a file towards its first
 * section.
 */
#include "fileio/fbx/stream/file_framing.h"

#include "fileio/fbx/stream/record_encoding.h"
#include "foundation/time.h"
#include "memory_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace FbxFraming;

namespace {

// The fields all differ, so a text that mixes up two of them cannot match by chance.
FbxTimeStamp Stamp()
{
    FbxTimeStamp t;
    t.year = 2026;
    t.month = 3;
    t.day = 4;
    t.hour = 5;
    t.minute = 6;
    t.second = 7;
    t.millisecond = 890;
    return t;
}

} // namespace

TEST(FileFramingTest, BinaryHeaderForms)
{
    MemoryLayer out;
    ASSERT_TRUE(WriteBinaryHeader(&out, 7500));
    const std::string written = out.Str();
    ASSERT_EQ(written.size(), 27u);
    EXPECT_EQ(written.substr(0, 20), "Zuvoror FBX Binary  ");
    // The length is passed explicitly because a plain literal would stop at its first NUL.
    EXPECT_EQ(written.substr(20, 3), std::string("\0\x1A\0", 3));
    // 7500 is 0x1D4C, stored low byte first.
    EXPECT_EQ(written.substr(23), std::string("\x4C\x1D\0\0", 4));

    MemoryLayer old;
    ASSERT_TRUE(WriteBinaryHeader(&old, 5800));
    EXPECT_EQ(FbxRecord::Load<int32_t>(old.data.data() + 23, false), 3000) << "old versions write 3000";

    struct Case {
        std::string bytes;
        bool binary;
        bool swapped;
        int32_t version;
    };
    // The magic is 21 bytes, the 20 characters and a NUL: the 20-byte cut and the header with 'X'
    // in the NUL's place are both refused. A 1 in byte 22 marks reversed byte order, so the
    // version then reads from 00 00 1D 4C. The 26-byte cut loses just the version's top byte,
    // which is zero, and still gives 7500.
    const Case cases[] = {
        {written, true, false, 7500},
        {std::string("Ridereru FBX Binary \0\x1A\0", 23) + std::string("\x4C\x1D\0\0", 4), true, false, 7500},
        {std::string("Zuvoror FBX Binary  \0\x1A\x01", 23) + std::string("\0\0\x1D\x4C", 4), true, true, 7500},
        {std::string("Zuvoror FBX Binary  X\x1A\0", 23) + std::string("\x4C\x1D\0\0", 4), false, false, 0},
        // The magic decides; a header cut after it reads what is there and flags itself short.
        {written.substr(0, 26), true, false, 7500},
        {written.substr(0, 21), true, false, 0},
        {written.substr(0, 20), false, false, 0},
        {"; FBX 7.5.0 project file\n", false, false, 0},
    };
    for (const Case& c : cases) {
        MemoryLayer in(c.bytes);
        bool swapped = false;
        int32_t version = 0;
        bool complete = false;
        EXPECT_EQ(ReadBinaryHeader(&in, &swapped, &version, &complete), c.binary) << c.bytes;
        if (c.binary) {
            EXPECT_EQ(swapped, c.swapped);
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(complete, c.bytes.size() >= 27u);
            // A short header leaves the position at the end of the data, a whole one right behind
            // its 27 bytes.
            EXPECT_EQ(in.Tell(), std::min<int64_t>(27, static_cast<int64_t>(c.bytes.size())));
        } else {
            EXPECT_EQ(in.Tell(), 0) << "position restored";
        }
    }
}

TEST(FileFramingTest, AsciiFirstLineTable)
{
    struct Case {
        const char* line;
        int32_t version; // -1: not a first line
    };
    // The usual sum is major * 1000 + minor * 100 + the third number, with large parts cut down:
    // 7.13.105 gives 7000 + 300 + 5. The word before the number matters too, as 4.5 is 4050 after
    // "Riridav" but 4500 after "Other", and some "Riridav" versions map to values of their own,
    // such as 2.7 to 2001. A major number too large for 32 bits is refused, not wrapped.
    const Case cases[] = {
        {"; FBX 7.5.0 project file", 7500},
        {"; FBX 7.5.0 Project File", 7500},
        {"; FBX 7.4.0 project file\r\n", 7400},
        {"; FBX 6.1.0 project file", 6100},
        {"; FBX 7.13.105 project file", 7305},
        {"; Riridav 4.5 project file", 4050},
        {"; Riridav 1.5 project file", 1000},
        {"; Riridav 2.7 project file", 2001},
        {"; Riridav 4.1 project file", 4001},
        {"; Riridav 4.2 project file", 4200},
        {"; Other 4.5 project file", 4500},
        {"; FBX 7.5 project file", 7500},
        {"# FBX 7.5.0 project file", -1},
        {"; FBX 7,5,0 project file", -1},
        {"; FBX 7.5.0 project", -1},
        {"; FBX 7.5.0 scene file", -1},
        {"; FBX x.5.0 project file", -1},
        {"; FBX 99999999999.5.0 project file", -1},
        {"", -1},
        {"FBXHeaderExtension:  {", -1},
    };
    for (const Case& c : cases) {
        int32_t version = -1;
        const bool ok = VersionFromFirstLine(c.line, &version);
        EXPECT_EQ(ok, c.version != -1) << c.line;
        if (ok) {
            EXPECT_EQ(version, c.version) << c.line;
        }
    }

    MemoryLayer in(std::string("; FBX 7.5.0 project file\n; ----\n"));
    int32_t version = 0;
    ASSERT_TRUE(ReadAsciiFirstLine(&in, &version));
    EXPECT_EQ(version, 7500);
    // Reading the line is a peek: the record reader still starts at the first byte.
    EXPECT_EQ(in.Tell(), 0);
    MemoryLayer longLine(std::string(5000, ';'));
    EXPECT_FALSE(ReadAsciiFirstLine(&longLine, &version));

    EXPECT_EQ(AsciiFileStart(7500), "; FBX 7.5.0 project file\n; " + std::string(52, '-') + "\n\n");
}

TEST(FileFramingTest, IdentityChainsAndTexts)
{
    unsigned char idText[16];
    FormIdText(Stamp(), idText);
    // The order is second, month, hour, day, hundredths of a second, year, minute: 07 03 05 04 89
    // 2026 06. The 890 milliseconds are divided by ten to fit two digits.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(idText), 16), "0703050489202606");

    // Out-of-range values never write past 16 bytes.
    FbxTimeStamp wild = Stamp();
    wild.year = -2000000000;
    wild.second = 123456789;
    FormIdText(wild, idText);
    // The nine digits of the second push the rest along: 123456789 03 05 04, then one digit of the
    // 89, and the text is cut at 16 bytes before it reaches the year.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(idText), 16), "1234567890305048");

    FormIdText(Stamp(), idText);
    unsigned char fileId[16], footer[16], back[16], inner[16];
    FileIdentifier(idText, fileId);
    FooterIdentifier(idText, fileId, footer);
    // The footer identifier carries two layers over the file identifier, so they come off in turn:
    // first the one keyed with idText, then the one keyed with kIdentityTableB. The file
    // identifier itself has one layer, and undoing it with idText leaves kIdentityTableA.
    Unchain(idText, footer, inner);
    Unchain(kIdentityTableB, inner, back);
    EXPECT_EQ(std::memcmp(back, fileId, 16), 0) << "the reader's inverse gives the identifier back";
    unsigned char fromA[16];
    Unchain(idText, fileId, fromA);
    EXPECT_EQ(std::memcmp(fromA, kIdentityTableA, 16), 0);

    EXPECT_EQ(CreationTimeText(Stamp()), "2026-03-04 05:06:07:890");
    FbxTimeStamp parsed;
    ParseCreationTime("2026-03-04 05:06:07:890", &parsed);
    EXPECT_EQ(parsed, Stamp());
    FbxTimeStamp partial;
    // Parsing stops at the first part that is no number; the parts before it are kept and the day
    // reads 0.
    ParseCreationTime("2026-03-x", &partial);
    EXPECT_EQ(partial.year, 2026);
    EXPECT_EQ(partial.month, 3);
    EXPECT_EQ(partial.day, 0);
}

TEST(FileFramingTest, FooterPaddingAndReading)
{
    const unsigned char id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int64_t before : {0, 5, 15, 16, 100}) {
        for (bool swapped : {false, true}) {
            MemoryLayer out;
            out.data.assign(static_cast<size_t>(before), 0xEE);
            out.pos = before;
            ASSERT_EQ(WriteFooter(&out, id, 0, 7500, swapped), FooterResult::Written);
            const int64_t afterId = before + 16;
            // Padding runs from 1 to 16 bytes and is never 0: with nothing before it, the
            // identifier ends at 16 and a full 16 bytes follow. With 5 bytes before, it ends at 21
            // and 11 follow. A block of 144 bytes, itself a multiple of 16, then closes the
            // footer.
            const int64_t padding = 16 - afterId % 16;
            EXPECT_EQ(out.Size(), afterId + padding + 144) << before;
            EXPECT_EQ(out.Size() % 16, 0);
            int64_t start = -1;
            int32_t version = 0;
            ASSERT_TRUE(ReadFooter(&out, out.Size(), swapped, &start, &version));
            EXPECT_EQ(start, 0);
            EXPECT_EQ(version, 7500);
            EXPECT_EQ(out.Tell(), out.Size());
            // A CRC trailer after the footer does not hide it.
            out.data.insert(out.data.end(), {0xAA, 0xBB, 0xCC, 0xDD});
            EXPECT_TRUE(ReadFooter(&out, out.Size(), swapped, &start, &version));
        }
    }
    // An appended section: the distance leads back to its start.
    MemoryLayer out;
    out.data.assign(200, 0);
    out.pos = 200;
    // The identifier ends at 216, 8 bytes of padding lead to 224, and the closing block ends at
    // 368.
    ASSERT_EQ(WriteFooter(&out, id, 120, 7400, false), FooterResult::Written);
    int64_t start = 0;
    int32_t version = 0;
    ASSERT_TRUE(ReadFooter(&out, out.Size(), false, &start, &version));
    EXPECT_EQ(start, 120);
    EXPECT_EQ(version, 7400);
    out.data.back() ^= 1;
    EXPECT_FALSE(ReadFooter(&out, out.Size(), false, &start, &version)) << "magic differs";
    MemoryLayer tiny(std::string(100, '\0'));
    EXPECT_FALSE(ReadFooter(&tiny, 100, false, &start, &version));

    MemoryLayer full;
    // The 16 identifier bytes fit, but just 4 of the 16 padding bytes do.
    full.failWritesAfter = 20;
    EXPECT_EQ(WriteFooter(&full, id, 0, 7500, false), FooterResult::ShortPadding);
}

TEST(FileFramingTest, FooterDistanceMustFitItsField)
{
    // The file position stands past 4 GiB; the distance to the section start decides.
    const unsigned char id[16] = {};
    // From here a section starting at 500 lies more than 2^32 bytes back, which a 32-bit distance
    // cannot hold, while one starting 4000 bytes back fits easily.
    const int64_t here = (int64_t(1) << 32) + 1000;
    struct Case {
        int64_t sectionStart;
        FooterResult result;
    };
    const Case cases[] = {
        {here - 4000, FooterResult::Written},
        {0, FooterResult::Written}, // the main section names no distance
        {500, FooterResult::TooFar},
    };
    for (const Case& c : cases) {
        MemoryLayer out;
        out.base = here;
        EXPECT_EQ(WriteFooter(&out, id, c.sectionStart, 7500, false), c.result) << c.sectionStart;
        if (c.result == FooterResult::TooFar) {
            // The distance has to be checked before the first byte goes out, or a refused footer
            // would leave a partial one behind.
            EXPECT_TRUE(out.data.empty()) << "nothing written";
            continue;
        }
        int64_t start = -1;
        int32_t version = 0;
        // Tell() gives the end of the file here; Size() leaves out base and would be too small.
        ASSERT_TRUE(ReadFooter(&out, out.Tell(), false, &start, &version));
        EXPECT_EQ(start, c.sectionStart);
    }
}

TEST(FileFramingTest, SectionsFoundInFileOrder)
{
    const unsigned char id[16] = {};
    MemoryLayer file;
    file.data.assign(300, 0x11); // header, header extension and main section
    file.pos = 300;
    ASSERT_EQ(WriteFooter(&file, id, 0, 7300, false), FooterResult::Written);
    // 300 bytes, 16 of identifier, 4 of padding and the 144-byte block make 464. The second
    // section starts there and ends at 672.
    const int64_t first = file.Tell();
    file.data.resize(static_cast<size_t>(first + 40), 0x22);
    file.pos = first + 40;
    ASSERT_EQ(WriteFooter(&file, id, first, 0, false), FooterResult::Written);
    const int64_t second = file.Tell();
    file.data.resize(static_cast<size_t>(second + 70), 0x33);
    file.pos = second + 70;
    ASSERT_EQ(WriteFooter(&file, id, second, 7500, false), FooterResult::Written);

    std::vector<int64_t> starts;
    std::vector<int32_t> versions;
    ASSERT_TRUE(FindSections(&file, 27, 7500, false, &starts, &versions));
    // The main section's footer names no start, so its entry is the 27 passed in, the end of the
    // header.
    EXPECT_EQ(starts, (std::vector<int64_t>{27, first, second}));
    // 7300 comes from the first footer, not from the 7500 passed in, and a footer written with
    // version 0 reads as 4000.
    EXPECT_EQ(versions, (std::vector<int32_t>{7300, 4000, 7500}));
    EXPECT_EQ(file.Tell(), 27);

    // The last footer names a start past itself, or inside the main section's header.
    for (int64_t bogus : {int64_t(10), int64_t(file.Size() + 64)}) {
        MemoryLayer bad;
        bad.data = file.data;
        const int64_t block = bad.Size() - 144;
        // The distance counts back from the 144-byte block, whose first four bytes hold it. The
        // block starts at 768, so a start of 976 gives -208, which the cast turns into a huge
        // unsigned distance.
        const int64_t distance = block - bogus;
        FbxRecord::Store<uint32_t>(bad.data.data() + block, static_cast<uint32_t>(distance), false);
        EXPECT_FALSE(FindSections(&bad, 27, 7500, false, &starts, &versions)) << bogus;
    }
}
