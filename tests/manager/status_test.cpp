/*
 * Checks the status object that carries a code and a message: setting a code alone takes the
 * message from a default table, while a format text supplies its own. The tests also cover the
 * length limit, copying and clearing.
 */
#include "manager/status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusTest, SetCodeUsesTheDefaultMessageTable)
{
    struct Case {
        int32_t code;
        int32_t expectCode;
        const char* expectMessage;
    };
    // Codes outside 0 to 8 fall back to 0 with an empty message, so 9 and -1 end up as no error.
    const Case cases[] = {
        {0, 0, ""},
        {1, 1, "Unknown error"},
        {2, 2, "Insufficient memory"},
        {3, 3, "Invalid parameter"},
        {4, 4, "Index out of range"},
        {5, 5, "Invalid password"},
        {6, 6, "Unsupported file version"},
        {7, 7, "Invalid file"},
        {8, 8, "Malformed scene"},
        {9, 0, ""},
        {-1, 0, ""},
    };
    for (const Case& c : cases) {
        FbxReturnStatus status;
        // Fills the status first, so that leftovers of an old code or message would be noticed.
        status.SetFormatted(42, "previous %d", 1);
        status.SetCode(c.code);
        EXPECT_EQ(status.Code(), c.expectCode) << c.code;
        EXPECT_STREQ(status.Message(), c.expectMessage) << c.code;
    }
}

TEST(StatusTest, SetFormatted)
{
    FbxReturnStatus status;
    status.SetFormatted(42, "File is corrupted %s (%d)", "a.fbx", 7);
    EXPECT_EQ(status.Code(), 42);
    EXPECT_STREQ(status.Message(), "File is corrupted a.fbx (7)");

    // The format is not empty, only its result is, so the message stays empty and the default text
    // for 6 is not used.
    status.SetFormatted(6, "%s", "");
    EXPECT_EQ(status.Code(), 6);
    EXPECT_STREQ(status.Message(), "");

    // An empty or null format behaves as SetCode.
    const char* empty = "";
    status.SetFormatted(6, empty);
    EXPECT_STREQ(status.Message(), "Unsupported file version");
    // Code 9 is outside the table, so this resets the status to 0.
    status.SetFormatted(9, nullptr);
    EXPECT_EQ(status.Code(), 0);
    EXPECT_STREQ(status.Message(), "");
}

TEST(StatusTest, LongMessagesAreCut)
{
    std::string text(5000, 'x');
    FbxReturnStatus status;
    status.SetFormatted(1, "%s", text.c_str());
    // 4096 characters are kept out of 5000, and the rest is dropped without an error.
    EXPECT_EQ(std::string(status.Message()), text.substr(0, 4096));
}

TEST(StatusTest, InitCopyAssignClear)
{
    FbxReturnStatus a(7);
    EXPECT_EQ(a.Code(), 7);
    EXPECT_STREQ(a.Message(), "");
    a.SetFormatted(1, "Write error %s", "x");
    FbxReturnStatus b(a);
    EXPECT_EQ(b.Code(), 1);
    EXPECT_STREQ(b.Message(), "Write error x");
    FbxReturnStatus c;
    c = b;
    // Assigning a status to itself must keep its message.
    c = c;
    EXPECT_STREQ(c.Message(), "Write error x");
    EXPECT_TRUE(c.Failed());
    c.Clear();
    EXPECT_EQ(c.Code(), 0);
    EXPECT_STREQ(c.Message(), "");
    EXPECT_FALSE(c.Failed());
    b.Init();
    EXPECT_STREQ(b.Message(), "");
    // Copies hold their own text: resetting b leaves a unchanged.
    EXPECT_STREQ(a.Message(), "Write error x");
}

} // namespace
