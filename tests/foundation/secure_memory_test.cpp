/*
 * Checks that the random source fills a buffer, that wiping zeroes one, and that comparison goes
 * by explicit length.
 */
#include "foundation/secure_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SecureMemoryTest, RandomBytesFillAndDiffer)
{
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(FbxSecureRandomBytes(a, sizeof a));
    ASSERT_TRUE(FbxSecureRandomBytes(b, sizeof b));
    // Two 512-bit draws agree only if the source is broken.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    unsigned char zero[64] = {};
    // A source that reported success without writing would leave the zeros from the
    // initialisation, which the comparison of two draws alone would not pin down.
    EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
    EXPECT_TRUE(FbxSecureRandomBytes(nullptr, 0));
}

TEST(SecureMemoryTest, WipeClears)
{
    char secret[] = "not a real secret";
    // sizeof counts the terminator, so 18 bytes are wiped and checked.
    FbxSecureWipe(secret, sizeof secret);
    for (char c : secret)
        EXPECT_EQ(c, 0);
    FbxSecureWipe(nullptr, 4); // no crash
}

TEST(SecureMemoryTest, EqualComparesLengthAndContent)
{
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The length constructor keeps the embedded NUL; a comparison stopping there would call a\0b
    // and a\0c equal.
    const Case cases[] = {
        {"", "", true},          {"abc", "abc", true},   {"abc", "abd", false}, {"abc", "ab", false},
        {"ab", "abc", false},    {"", "x", false},       {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FbxSecureEqual(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal) << c.a << " / " << c.b;
}

} // namespace
