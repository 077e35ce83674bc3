/*
 * Checks that scrambling a password can be undone and depends on a process-wide setting. The
 * second half changes that setting, so it has to be reset before the test ends.
 */
#include "fileio/fbx/stream/file_password.h"

#include <gtest/gtest.h>

#include <string>

TEST(FilePasswordTest, ScrambleRoundTripsAndSettingIsUsed)
{
    for (const std::string& p : {std::string("secret"), std::string("a"), std::string("pass word with :: colons"),
                                 std::string("\x7f\x80\xff", 3), std::string(300, 'x')}) {
        const std::string s = ScramblePassword(p);
        EXPECT_EQ(s.size(), p.size());
        EXPECT_NE(s, p);
        EXPECT_EQ(UnscramblePassword(s), p);
    }
    const unsigned char start = FbxGetPasswordScrambling().start;
    // An empty password is the exception to the equal-length rule: it becomes the start byte
    // alone.
    EXPECT_EQ(ScramblePassword(""), std::string(1, static_cast<char>(start)));
    EXPECT_EQ(UnscramblePassword(ScramblePassword("")), "");

    const std::string before = ScramblePassword("secret");
    FbxPasswordScrambling other = FbxGetPasswordScrambling();
    // Changing the setting alters new output and also makes text scrambled earlier unreadable.
    other.key[1] ^= 0x55;
    other.start ^= 0x0F;
    FbxSetPasswordScrambling(other);
    EXPECT_NE(ScramblePassword("secret"), before);
    EXPECT_NE(UnscramblePassword(before), "secret");
    FbxResetPasswordScrambling();
    EXPECT_EQ(ScramblePassword("secret"), before);
}
