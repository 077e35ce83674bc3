/*
 * Checks Base64 encoding and decoding over raw buffers, zero-terminated text and FbxText. A helper
 * sizes its buffer from the library's own capacity figure, and the round-trip tests feed its
 * output back to the decoders. The remaining tests pin the return contract: a byte count on
 * success, 0 for empty input, and -1 for malformed input or too small a buffer.
 */
#include "fileio/fbx/stream/base64.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns a negative result into "<fail>", so a refused encode shows up as a plain text mismatch.
std::string Encode(const std::string& in)
{
    std::vector<char> out(static_cast<size_t>(Base64EncodedCapacity(static_cast<int64_t>(in.size()))) + 1);
    int64_t n = Base64Encode(in.data(), static_cast<int64_t>(in.size()), out.data(), static_cast<int64_t>(out.size()));
    return n < 0 ? "<fail>" : std::string(out.data(), static_cast<size_t>(n));
}

TEST(Base64Test, EncodeDecodeTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(Encode(plain), text);
        std::vector<char> out(plain.size() + 3);
        int64_t n = Base64DecodeText(text.c_str(), out.data(), static_cast<int64_t>(out.size()));
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), plain) << text;
    }
}

TEST(Base64Test, AllByteValuesRoundTrip)
{
    std::string all;
    // 769 bytes: 7 is odd, so 256 steps in a row meet all byte values, and the one byte left after
    // 256 groups of three forces "==" padding.
    for (int i = 0; i < 256 * 3 + 1; ++i)
        all.push_back(static_cast<char>(i * 7));
    std::string text = Encode(all);
    std::vector<char> out(all.size() + 3);
    int64_t n = Base64Decode(text.data(), static_cast<int64_t>(text.size()), out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), all);
}

TEST(Base64Test, Failures)
{
    char out[16];
    // A null source is refused when bytes are expected from it, but accepted with length 0.
    EXPECT_EQ(Base64Encode(nullptr, 3, out, sizeof out), -1);
    EXPECT_EQ(Base64Encode(nullptr, 0, out, sizeof out), 0);
    EXPECT_EQ(Base64Encode("abc", 3, out, 3), -1);
    EXPECT_EQ(Base64Encode("abcdef", 6, out, 7), -1); // needs (4*6+8)/3 = 10
    EXPECT_EQ(Base64Decode("Zm9vY", 5, out, sizeof out), -1);
    EXPECT_EQ(Base64Decode("Zm9v", 4, out, 2), -1);
    EXPECT_EQ(Base64Decode("Zm!v", 4, out, sizeof out), -1);
    EXPECT_EQ(Base64Decode("", 0, out, sizeof out), 0);
    // Decoding stops at the first "=": the bytes before it count, junk after it is not read.
    EXPECT_EQ(Base64Decode("Zm8=!!!!", 8, out, sizeof out), 2);
    EXPECT_EQ(std::string(out, 2), "fo");
}

TEST(Base64Test, EncodeText)
{
    FbxText text("old");
    EXPECT_EQ(Base64EncodeText(nullptr, 2, text), -1);
    // A failed encode leaves the earlier text in place, whereas the empty input below replaces it.
    EXPECT_STREQ(text.CStr(), "old");
    EXPECT_EQ(Base64EncodeText("fo", 2, text), 4);
    EXPECT_STREQ(text.CStr(), "Zm8=");
    EXPECT_EQ(text.Length(), 4u);
    EXPECT_EQ(Base64EncodeText(nullptr, 0, text), 0);
    EXPECT_STREQ(text.CStr(), "");
}

} // namespace
