/*
 * Checks that arrays of fixed-size items survive compression to a zlib stream and back, and that
 * bad input or a sink that runs out of room is reported as failure. The compression tests write
 * through a sink into an in-memory layer, then compare the bytes inflated by zlib itself, so an
 * error shared by the codec's two directions can't hide. The decompression tests feed the codec's
 * own output back, whole, cut short, extended or corrupted. Failure shows as a negative count from
 * the sink-based calls and as false from the exact-size one.
 */
#include "fileio/fbx/stream/array_codec.h"

#include "memory_layer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

std::vector<unsigned char> Inflate(const std::vector<unsigned char>& z, size_t size)
{
    // The spare byte lets a stream that is one byte too long come back as size + 1, which a
    // caller's size check then shows.
    std::vector<unsigned char> out(size + 1);
    uLongf n = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
    out.resize(n);
    return out;
}

// Compresses n items of k elements, each element e bytes wide, with item starts s bytes apart; s =
// 0 means the items are packed. The returned count must equal the compressed bytes that reached
// the layer, not the input size.
std::vector<unsigned char> CompressToVector(ArrayCodec& codec, const void* data, int64_t n, int32_t k, int64_t s,
                                            int32_t e)
{
    MemoryLayer layer;
    ArrayCodecStreamSink sink(&layer);
    int64_t written = codec.Compress(&sink, data, n, k, s, e);
    EXPECT_EQ(written, static_cast<int64_t>(layer.data.size()));
    return layer.data;
}

TEST(ArrayCodecTest, WorthCompressingThreshold)
{
    EXPECT_FALSE(ArrayCodec::WorthCompressing(nullptr, 1023, 1, 1));
    EXPECT_TRUE(ArrayCodec::WorthCompressing(nullptr, 1024, 1, 1));
    // The threshold is on total bytes, not items: 128 * 1 * 8 = 1024.
    EXPECT_TRUE(ArrayCodec::WorthCompressing(nullptr, 128, 1, 8));
    EXPECT_FALSE(ArrayCodec::WorthCompressing(nullptr, 0, 1, 8));
}

TEST(ArrayCodecTest, SetLevelIgnoresOutOfRange)
{
    ArrayCodec codec;
    EXPECT_EQ(codec.Level(), 3);
    // Out-of-range levels are dropped, not clamped: neither 10 nor zlib's own default marker, -1,
    // changes the 3.
    codec.SetLevel(10);
    codec.SetLevel(-1);
    EXPECT_EQ(codec.Level(), 3);
    codec.SetLevel(9);
    EXPECT_EQ(codec.Level(), 9);
}

TEST(ArrayCodecTest, ContiguousAndStridedLayouts)
{
    // 400 items of 3 doubles in 32-byte slots: the stream holds the items packed.
    std::vector<double> slots(400 * 4);
    std::vector<double> packed;
    for (int i = 0; i < 400; ++i)
        for (int c = 0; c < 3; ++c) {
            // The fourth double of each slot stays 0 and has no place in packed, so copying the
            // padding would break the comparison. Item 2 fills slots 8 to 10 and packed 6 to 8.
            slots[i * 4 + c] = i * 10.0 + c;
            packed.push_back(i * 10.0 + c);
        }
    ArrayCodec codec;
    auto strided = CompressToVector(codec, slots.data(), 400, 3, 32, 8);
    auto out = Inflate(strided, packed.size() * 8);
    ASSERT_EQ(out.size(), packed.size() * 8);
    EXPECT_EQ(std::memcmp(out.data(), packed.data(), out.size()), 0);

    auto contiguous = CompressToVector(codec, packed.data(), 400, 3, 0, 8);
    out = Inflate(contiguous, packed.size() * 8);
    EXPECT_EQ(std::memcmp(out.data(), packed.data(), out.size()), 0);

    // Items of 1024 bytes or more are fed directly.
    std::vector<unsigned char> big(2048 * 3);
    std::iota(big.begin(), big.end(), 0);
    // Two items start 2048 bytes apart, so the output is source bytes 0 to 1023 followed by 2048
    // to 3071.
    auto large = CompressToVector(codec, big.data(), 2, 1024, 2048, 1);
    out = Inflate(large, 2048);
    ASSERT_EQ(out.size(), 2048u);
    EXPECT_EQ(std::memcmp(out.data(), big.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(out.data() + 1024, big.data() + 2048, 1024), 0);
}

TEST(ArrayCodecTest, PiecewiseMatchesOneStream)
{
    std::vector<int32_t> values(3000);
    std::iota(values.begin(), values.end(), -1500);
    ArrayCodec codec;
    MemoryLayer layer;
    ArrayCodecStreamSink sink(&layer);
    ArrayCodecStream* stream = codec.BeginDeflate();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(codec.BeginDeflate(), nullptr) << "one deflate stream at a time";
    int64_t total = 0;
    for (int start : {0, 1024, 2048}) {
        // The pieces hold 1024, 1024 and 952 values.
        int64_t n = std::min(1024, 3000 - start);
        int64_t r = codec.DeflatePiece(stream, &sink, values.data() + start, n, 1, 0, 4);
        // Zero is a valid result here, because deflate may hold input back until later; finishing
        // must then write something.
        ASSERT_GE(r, 0);
        total += r;
    }
    int64_t fin = codec.FinishDeflate(stream, &sink);
    ASSERT_GT(fin, 0);
    EXPECT_EQ(total + fin, static_cast<int64_t>(layer.data.size()));
    auto out = Inflate(layer.data, 12000);
    EXPECT_EQ(std::memcmp(out.data(), values.data(), 12000), 0);
    EXPECT_NE(codec.BeginDeflate(), nullptr) << "finishing released the stream";
}

TEST(ArrayCodecTest, ShortSinkFailsWithNegativeCount)
{
    std::vector<unsigned char> noise(200000);
    uint32_t x = 12345;
    for (auto& b : noise) {
        // Unsigned wraparound keeps this generator well defined, and its high byte varies enough
        // that deflate can't shrink the data below the 70000-byte limit.
        x = x * 1103515245 + 12345;
        b = static_cast<unsigned char>(x >> 24);
    }
    MemoryLayer layer;
    layer.failWritesAfter = 70000;
    ArrayCodecStreamSink sink(&layer);
    ArrayCodec codec;
    // The result is the negated count of bytes written before the failure.
    EXPECT_EQ(codec.Compress(&sink, noise.data(), 200000, 1, 0, 1), -70000);
}

TEST(ArrayCodecTest, DecompressResults)
{
    std::vector<double> values(5000);
    std::iota(values.begin(), values.end(), 0.5);
    ArrayCodec codec;
    auto z = CompressToVector(codec, values.data(), 5000, 1, 0, 8);
    const int64_t zlen = static_cast<int64_t>(z.size());

    std::vector<double> out(5000);
    ArrayCodecMemorySink exact(out.data(), 40000);
    // Success returns the compressed bytes consumed, not the 40000 bytes produced.
    EXPECT_EQ(codec.Decompress(&exact, z.data(), zlen), zlen);
    EXPECT_TRUE(exact.Full());
    EXPECT_EQ(out, values);

    // Cut short: negative. Too small a buffer: the sink takes fewer bytes, negative.
    ArrayCodec cut;
    ArrayCodecMemorySink sink2(out.data(), 40000);
    // Five bytes cover the four-byte zlib checksum and the last byte of deflate data.
    EXPECT_LT(cut.Decompress(&sink2, z.data(), zlen - 5), 0);
    ArrayCodec small;
    // One double short of the 40000 bytes needed.
    ArrayCodecMemorySink sink3(out.data(), 39992);
    EXPECT_LT(small.Decompress(&sink3, z.data(), zlen), 0);
    EXPECT_EQ(small.Decompress(&sink3, nullptr, zlen), 0);
}

TEST(ArrayCodecTest, DecompressExactNeverWritesPastTheClaim)
{
    std::vector<double> values(5000, 2.0);
    ArrayCodec codec;
    auto z = CompressToVector(codec, values.data(), 5000, 1, 0, 8);
    const int64_t zlen = static_cast<int64_t>(z.size());
    std::vector<double> out(5000);
    EXPECT_TRUE(ArrayCodec::DecompressExact(out.data(), 40000, z.data(), zlen));
    EXPECT_EQ(out, values);
    // Claims smaller or larger than the real size, cut data and trailing junk all fail. The
    // vector below is exactly the claimed size, so ASan catches any write past it.
    for (int64_t claim : {int64_t(8), int64_t(39992), int64_t(40008)}) {
        std::vector<unsigned char> room(static_cast<size_t>(claim));
        EXPECT_FALSE(ArrayCodec::DecompressExact(room.data(), claim, z.data(), zlen)) << claim;
    }
    // Losing one checksum byte is enough to fail, even though the deflate data is whole.
    EXPECT_FALSE(ArrayCodec::DecompressExact(out.data(), 40000, z.data(), zlen - 1));
    auto junk = z;
    junk.push_back(0);
    EXPECT_FALSE(ArrayCodec::DecompressExact(out.data(), 40000, junk.data(), zlen + 1));
    auto bad = z;
    bad[zlen / 2] ^= 0xFF;
    // Byte 2 is the first after the two-byte zlib header, so the header stays valid and the damage
    // lies in the compressed data.
    bad[2] ^= 0xFF;
    EXPECT_FALSE(ArrayCodec::DecompressExact(out.data(), 40000, bad.data(), zlen));
}

} // namespace
