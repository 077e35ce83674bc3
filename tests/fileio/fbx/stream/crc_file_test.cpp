/*
 * Checks the checksum function and the layer that appends a four-byte CRC when closed for writing
 * and verifies it when reading. The layer tests run over an in-memory layer whose bytes, position
 * and open flag they set directly.
 */
#include "fileio/fbx/stream/crc_file.h"

#include "memory_layer.h"

#include <gtest/gtest.h>

namespace {

TEST(CrcFileTest, CatalogueCheckValue)
{
    // CRC-32/BZIP2 check value: the complement of the register over "123456789".
    EXPECT_EQ(~Crc32Bzip2Update(CrcFile::kInitial, "123456789", 9), 0xFC891918u);
}

TEST(CrcFileTest, WrittenTrailerVerifies)
{
    for (const std::string& content : {std::string(), std::string("\x01neutral bytes\x00\xfe", 17), std::string(70000, 'z')}) {
        MemoryLayer base(StreamLayer::kWriting);
        base.WriteAll(content.data(), static_cast<int64_t>(content.size()));
        {
            CrcFile writer(0, &base, StreamLayer::kWriting, false);
            EXPECT_TRUE(writer.Close());
        }
        ASSERT_EQ(base.data.size(), content.size() + 4);
        base.open = true;
        // Empty content leaves just the 4 trailer bytes, so the start is 7 % 4 = 3; the longer
        // contents start at 7.
        base.pos = 7 % (base.data.size());
        CrcFile reader(0, &base, StreamLayer::kReading, false);
        EXPECT_TRUE(reader.Verify());
        EXPECT_EQ(base.pos, int64_t(7 % base.data.size())) << "position restored";

        // One flipped bit must be noticed; for empty content, index 4 / 2 = 2 lies in the trailer
        // itself.
        base.data[base.data.size() / 2] ^= 0x10;
        EXPECT_FALSE(reader.Verify());
        CrcFile writing(0, &base, StreamLayer::kWriting, false);
        EXPECT_FALSE(writing.Verify()) << "only a reading layer verifies";
    }
}

TEST(CrcFileTest, IsOpenReportsTheBottomLayer)
{
    // Passing true below hands this layer over to top, so the test does not delete it.
    auto* base = new MemoryLayer(StreamLayer::kReading);
    CrcFile top(0, base, StreamLayer::kReading, true);
    EXPECT_TRUE(top.IsOpen());
    base->open = false;
    EXPECT_FALSE(top.IsOpen());
    EXPECT_STREQ(top.FileName(), "memory");
}

} // namespace
