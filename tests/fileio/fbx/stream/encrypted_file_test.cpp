#include "fileio/fbx/stream/encrypted_file.h"

#include "memory_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int64_t kStart = 37; // clear bytes before the enciphered area, deliberately unaligned

std::vector<unsigned char> Hex(const char* text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// An inner layer holding kStart clear bytes, positioned at the start of the enciphered area.
MemoryLayer* FreshBase()
{
    auto* base = new MemoryLayer(StreamLayer::kWriting);
    base->data.assign(kStart, 'c');
    base->pos = kStart;
    return base;
}

std::vector<unsigned char> Key(unsigned char fill)
{
    return std::vector<unsigned char>(16, fill);
}

// Bytes [from, from + n) read back through a fresh reading layer over the stored bytes.
std::string ReadBack(const std::vector<unsigned char>& stored, const std::vector<unsigned char>& key, int64_t from,
                     int64_t n)
{
    MemoryLayer base(std::string(stored.begin(), stored.end()), StreamLayer::kReading);
    base.pos = kStart;
    EncryptedFile reader(key.data(), kStart, &base, StreamLayer::kReading, false);
    reader.Seek(from, 0);
    std::string out(static_cast<size_t>(n), '\0');
    out.resize(static_cast<size_t>(reader.Read(out.data(), n)));
    return out;
}

TEST(EncryptedFileTest, TwofishVectorsThroughTheLayer)
{
    // Published Twofish-128 known-answer values (each row's plain text is the previous cipher text).
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419"},
        {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419", "019F9809DE1711858FAAC3A3BA20FBC3"},
    };
    for (const Case& c : cases) {
        const auto key = Hex(c.key), plain = Hex(c.plain), cipher = Hex(c.cipher);
        MemoryLayer* base = FreshBase();
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, true);
        ASSERT_EQ(layer.Write(plain.data(), 16), 16);
        // A second copy through the one-block path: a partial write then the rest.
        ASSERT_EQ(layer.Write(plain.data(), 5), 5);
        ASSERT_EQ(layer.Write(plain.data() + 5, 11), 11);
        ASSERT_TRUE(layer.Close());
        ASSERT_EQ(base->data.size(), size_t(kStart + 32));
        EXPECT_EQ(std::string(base->data.begin(), base->data.begin() + kStart), std::string(kStart, 'c'));
        for (int copy = 0; copy < 2; ++copy)
            EXPECT_EQ(std::vector<unsigned char>(base->data.begin() + kStart + 16 * copy,
                                                 base->data.begin() + kStart + 16 * copy + 16),
                      cipher)
                << c.key << " copy " << copy;
        EXPECT_EQ(ReadBack(base->data, key, kStart, 16), std::string(plain.begin(), plain.end()));
    }
}

TEST(EncryptedFileTest, BlockEdges)
{
    const auto key = Key(0x5A);
    // Five bytes stored as one padded block; reading gives them and eleven zeros.
    MemoryLayer* base = FreshBase();
    {
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, false);
        ASSERT_EQ(layer.Write("abcde", 5), 5);
        layer.Seek(0, 2);
        EXPECT_EQ(layer.Tell(), kStart + 16) << "the end counts the block not stored yet";
        ASSERT_TRUE(layer.Close());
    }
    ASSERT_EQ(base->data.size(), size_t(kStart + 16));
    EXPECT_EQ(ReadBack(base->data, key, kStart, 64), std::string("abcde") + std::string(11, '\0'));

    // Rewriting three bytes inside a stored block keeps the other thirteen.
    base->open = true;
    {
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, false);
        layer.Seek(kStart + 1, 0);
        ASSERT_EQ(layer.Write("XYZ", 3), 3);
        ASSERT_TRUE(layer.Close());
    }
    EXPECT_EQ(ReadBack(base->data, key, kStart, 16), std::string("aXYZe") + std::string(11, '\0'));

    // Equal plain blocks are stored alike; a read past the last block gives nothing; the end is
    // the stored size.
    base->open = true;
    {
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, false);
        layer.Seek(kStart, 0);
        const std::string same = std::string(16, 'q') + std::string(16, 'q');
        ASSERT_EQ(layer.Write(same.data(), 32), 32);
        ASSERT_TRUE(layer.Close());
    }
    EXPECT_EQ(std::memcmp(base->data.data() + kStart, base->data.data() + kStart + 16, 16), 0);
    base->open = true;
    EncryptedFile reader(key.data(), kStart, base, StreamLayer::kReading, false);
    EXPECT_EQ(reader.LastBlock(), 1);
    reader.Seek(kStart + 32, 0);
    char c = 0;
    EXPECT_EQ(reader.Read(&c, 1), 0);
    reader.Seek(0, 2);
    EXPECT_EQ(reader.Tell(), int64_t(base->data.size()));
    EXPECT_TRUE(reader.IsOpen());
    base->open = false;
    EXPECT_FALSE(reader.IsOpen()) << "the bottom of the chain answers";
    delete base;
}

TEST(EncryptedFileTest, RandomAccessMatchesAPlainCopy)
{
    // Writes at positions relative to the area start, with reads between them; the model is the
    // same bytes kept in the clear. Runs cross blocks, rewrite stored blocks and come back to
    // the block still held.
    struct Step {
        int64_t at;
        int64_t length;
        bool read;
    };
    const Step steps[] = {
        {0, 100, false}, {7, 3, false},  {0, 100, true}, {90, 40, false},  {3, 200, true},   {16, 16, false},
        {150, 5, false}, {130, 5, true}, {0, 400, true}, {15, 2, false},   {140, 64, false}, {0, 400, true},
    };
    const auto key = Key(0x33);
    MemoryLayer* base = FreshBase();
    std::string model;
    EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, true);
    unsigned char fill = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.at) + "+" + std::to_string(s.length));
        layer.Seek(kStart + s.at, 0);
        if (s.read) {
            std::string got(static_cast<size_t>(s.length), '\0');
            got.resize(static_cast<size_t>(layer.Read(got.data(), s.length)));
            // Past the written bytes the last block reads as zeros, then the data ends.
            std::string want = model.substr(std::min<size_t>(static_cast<size_t>(s.at), model.size()));
            const size_t padded = (model.size() + 15) / 16 * 16;
            want.resize(std::min<size_t>(static_cast<size_t>(s.length), padded > size_t(s.at) ? padded - s.at : 0), '\0');
            EXPECT_EQ(got, want);
        } else {
            std::string bytes;
            for (int64_t i = 0; i < s.length; ++i)
                bytes.push_back(static_cast<char>(fill++));
            ASSERT_EQ(layer.Write(bytes.data(), s.length), s.length);
            if (model.size() < size_t(s.at + s.length))
                model.resize(static_cast<size_t>(s.at + s.length), '\0');
            model.replace(static_cast<size_t>(s.at), bytes.size(), bytes);
        }
    }
    ASSERT_TRUE(layer.Close());
    EXPECT_EQ(ReadBack(base->data, key, kStart, static_cast<int64_t>(model.size())), model);
    EXPECT_NE(std::string(base->data.begin() + kStart, base->data.end()).substr(0, model.size()), model);
    EXPECT_EQ(ReadBack(base->data, Key(0x34), kStart, 16) == model.substr(0, 16), false) << "another key";
}

TEST(EncryptedFileTest, PositionsPastTwoGibibytesFailWithoutWrapping)
{
    const auto key = Key(7);
    // The inner layer stands for a file whose enciphered area is nearly 2 GiB long already.
    auto* base = new MemoryLayer(StreamLayer::kWriting);
    base->base = kStart + EncryptedFile::kMaxAreaBytes - 64;
    EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, true);
    EXPECT_EQ(layer.Tell(), base->base);
    const std::string bytes(80, 'w');
    EXPECT_EQ(layer.Write(bytes.data(), 80), 64) << "stops at the limit";
    EXPECT_EQ(layer.GetError(), EncryptedFile::kErrorPosition);
    EXPECT_EQ(layer.Tell(), kStart + EncryptedFile::kMaxAreaBytes);
    EXPECT_EQ(base->data.size(), 64u);
    EXPECT_FALSE(layer.Close()) << "a failed write fails the close";

    for (int64_t beyond : {int64_t(1), int64_t(16), int64_t(1) << 32}) {
        auto* inner = new MemoryLayer(StreamLayer::kWriting);
        inner->pos = kStart;
        EncryptedFile file(key.data(), kStart, inner, StreamLayer::kWriting, true);
        file.Seek(kStart + EncryptedFile::kMaxAreaBytes + beyond, 0);
        EXPECT_EQ(file.GetError(), EncryptedFile::kErrorPosition);
        EXPECT_EQ(file.Tell(), kStart) << "position kept";
        file.Seek(-1, 0);
        EXPECT_EQ(file.Tell(), kStart);
        char c = 'x';
        file.ClearError();
        file.Seek(kStart - 1, 0); // before the area: reachable, but not enciphered data
        EXPECT_EQ(file.Read(&c, 1), 0);
        EXPECT_EQ(file.GetError(), 0) << "reading there finds nothing";
        EXPECT_EQ(file.Write(&c, 1), 0);
        EXPECT_EQ(file.GetError(), EncryptedFile::kErrorPosition);
    }
}

TEST(EncryptedFileTest, StoreFailuresAreReported)
{
    const auto key = Key(9);
    // Full disk at the first block, inside the bulk path, and when the last block is stored by
    // the close.
    struct Case {
        int64_t accepted;
        int64_t length;
        int64_t wantWritten;
        bool closeOk;
    };
    const Case cases[] = {
        {0, 40, 0, false},    // the first two whole blocks are refused
        {16, 4096, 0, false}, // a chunk stored in part counts as not stored
        {32, 40, 40, false},  // blocks 0 and 1 stored, block 2 fails on close
        {48, 40, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.accepted);
        MemoryLayer* base = FreshBase();
        base->failWritesAfter = c.accepted;
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, true);
        const std::string bytes(static_cast<size_t>(c.length), 'b');
        EXPECT_EQ(layer.Write(bytes.data(), c.length), c.wantWritten);
        EXPECT_EQ(layer.Close(), c.closeOk);
        EXPECT_EQ(layer.GetError() != 0, !c.closeOk);
    }
    // Without a key nothing passes through.
    MemoryLayer* base = FreshBase();
    EncryptedFile keyless(nullptr, kStart, base, StreamLayer::kWriting, true);
    EXPECT_EQ(keyless.GetError(), EncryptedFile::kErrorCipher);
    EXPECT_EQ(keyless.Write("x", 1), 0);
    EXPECT_FALSE(keyless.Close());
}

TEST(EncryptedFileTest, CutFileAndLines)
{
    const auto key = Key(0x11);
    MemoryLayer* base = FreshBase();
    {
        EncryptedFile layer(key.data(), kStart, base, StreamLayer::kWriting, false);
        const std::string text = "first line\nsecond line\nlast";
        ASSERT_EQ(layer.Write(text.data(), int64_t(text.size())), int64_t(text.size()));
        ASSERT_TRUE(layer.Close());
    }
    base->open = true;
    base->pos = kStart;
    {
        EncryptedFile reader(key.data(), kStart, base, StreamLayer::kReading, false);
        char line[64];
        ASSERT_NE(reader.ReadLine(line, sizeof line), nullptr);
        EXPECT_STREQ(line, "first line\n");
        ASSERT_NE(reader.ReadLine(line, 5), nullptr);
        EXPECT_STREQ(line, "seco");
    }
    // A stored file cut inside its last block (or carrying a 4-byte trailer) delivers the whole
    // blocks only.
    base->data.resize(base->data.size() - 3);
    base->pos = kStart;
    EncryptedFile reader(key.data(), kStart, base, StreamLayer::kReading, false);
    char buffer[64];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 16);
    delete base;
}

} // namespace
