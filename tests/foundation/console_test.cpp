/*
 * Checks that FbxConsoleText turns control characters and malformed UTF-8 into visible \xNN
 * escapes, one per byte, while well-formed printable text, backslashes included, comes out
 * unchanged.
 */
#include "foundation/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleTextTest, ControlsAndBrokenUtf8AreEscapedTheRestStays)
{
    // Some literals are split, as in "\x9b" "31m", because a hex escape takes in every hex digit
    // that follows; unsplit, the compiler would read \x9b31 as one character.
    struct Case {
        const char* what;
        std::string text;
        std::string printed;
    } cases[] = {
        {"plain ASCII and backslashes", "Take 001 a\\b.fbx ~", "Take 001 a\\b.fbx ~"},
        {"UTF-8 letters, CJK and emoji", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"screen clear and fake line", "\x1b[2J\nProgram Success!\n", "\\x1b[2J\\x0aProgram Success!\\x0a"},
        {"tab, CR, DEL, BEL", "a\tb\rc\x7f\x07", "a\\x09b\\x0dc\\x7f\\x07"},
        {"C1 controls in UTF-8", "x\xc2\x9b" "1m\xc2\x85", "x\\xc2\\x9b1m\\xc2\\x85"},
        {"first letters after C1 stay", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
        {"lone 8-bit CSI and stray bytes", "\x9b" "31m\xff\xc3", "\\x9b31m\\xff\\xc3"},
        {"overlong, surrogate, past U+10FFFF", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
        {"cut sequence at the end", "ok\xe6\x97", "ok\\xe6\\x97"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(FbxConsoleText(c.text.c_str()).CStr()), c.printed) << c.what;
    }
    // A null pointer prints as empty text, so callers need no check of their own.
    EXPECT_STREQ(FbxConsoleText(nullptr).CStr(), "");
}

} // namespace
