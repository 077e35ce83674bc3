/*
 * Pins down how IoStatus pairs a numeric code with an optional message and how system error
 * numbers become text. A status gets its message from the fixed table, from a printf-style format
 * or from ready-made text, and the tests compare the result as UTF-16 or narrow text. Equality,
 * copying, swapping and removing the message are checked on such statuses, and the error text
 * functions are held against strerror.
 */
#include "cache/support/io_status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::u16string U(const WideString& s) { return std::u16string(s.WideChars(), s.Length()); }

TEST(IoStatusTest, TableTexts)
{
    const char* const texts[] = {
        "",
        "Not Implemented",
        "File Exists",
        "End Of File",
        "An I/O problem has occurred",
        "No write permission",
        "No read permission",
        "No Overwrite permission",
        "File is not open",
        "File is open",
        "Resource is not a directory",
        "Resource is not a file",
        "The path is too long",
        "The directory is not empty",
        "ErrSyscall",
        "The URL is invalid",
        "Permission Denied",
        "Authentication Failed",
        "File does not exist",
        "Cannot become the parent of a root directory",
    };
    // The position in the array is the code, so a code added without its text stops the build here
    // instead of shifting the comparisons.
    static_assert(sizeof texts / sizeof texts[0] == IoStatus::kCodeCount);
    for (int code = 0; code < IoStatus::kCodeCount; ++code) {
        IoStatus status = IoStatus::FromCode(code);
        EXPECT_EQ(status.Code(), code);
        EXPECT_STREQ(status.MessageText(), texts[code]) << code;
        EXPECT_STREQ(IoStatus::CodeText(code), texts[code]);
    }
    EXPECT_EQ(StatusFromErrorCode(4), IoStatus::FromCode(4));
    EXPECT_STREQ(IoStatus().MessageText(), "");
    EXPECT_TRUE(IoStatus().Ok());
}

TEST(IoStatusTest, Equality)
{
    struct Case {
        IoStatus a;
        IoStatus b;
        bool equal;
    };
    // Equality looks at the message as well as the code: code 4 built from a null format differs
    // from FromCode(4), which carries the table text. The width of the format does not matter, as
    // "x 1" is the same message from either.
    const Case cases[] = {
        {IoStatus(4, static_cast<const char*>(nullptr)), IoStatus(4, static_cast<const char*>(nullptr)), true},
        {IoStatus(4, static_cast<const char*>(nullptr)), IoStatus::FromCode(4), false},
        {IoStatus::FromCode(4), IoStatus::FromCode(4), true},
        {IoStatus::FromCode(4), IoStatus::FromCode(3), false},
        {IoStatus(-1, "x %d", 1), IoStatus(-1, u"x %d", 1), true},
        {IoStatus(-1, "x %d", 1), IoStatus(-1, "x %d", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.IsEqual(c.b), c.equal);
        EXPECT_EQ(c.a.IsDifferent(c.b), !c.equal);
    }
}

TEST(IoStatusTest, MessagesAreFormattedOrTakenAsTheyAre)
{
    // The two UTF-8 bytes C3 A9 of the 8-bit argument must arrive as the single unit U+00E9.
    IoStatus status(-1, "Failed to query %s of %s", "Owner", "f\xC3\xA9");
    EXPECT_EQ(U(*status.Message()), u"Failed to query Owner of f\u00e9");

    // An empty format removes the message.
    va_list none{};
    status.SetMessage("", none);
    EXPECT_FALSE(status.HasMessage());

    // A system text with '%' stands as it is.
    const IoStatus raw = IoStatus::WithMessage(IoStatus::kSyscallError, WideString(u"100% %s %d"));
    EXPECT_EQ(U(*raw.Message()), u"100% %s %d");

    IoStatus copy(raw);
    copy = copy; // NOLINT: assignment to itself keeps the message
    EXPECT_EQ(copy, raw);
    IoStatus other = IoStatus::FromCode(9);
    copy.Swap(other);
    EXPECT_EQ(copy.Code(), 9);
    EXPECT_EQ(other, raw);
}

TEST(IoStatusTest, SystemErrorTexts)
{
    EXPECT_EQ(U(Win32ErrorText(123456)), u"An unknown WIN32 error occurred: 123456");
    EXPECT_EQ(U(Win32ErrorText(-5)), u"An unknown WIN32 error occurred: -5");
    // The test runs in the "C" locale, whose texts are the system's plain ones.
    EXPECT_STREQ(WideString(Win32ErrorText(ENOENT)).Utf8Chars(), std::strerror(ENOENT));
    // Set right before the call, because LastErrorText takes no argument and a library call in
    // between may change errno.
    errno = EACCES;
    const WideString last = LastErrorText();
    EXPECT_STREQ(WideString(last).Utf8Chars(), std::strerror(EACCES));
}

} // namespace
