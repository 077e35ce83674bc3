#pragma once
// The scrambled password of a binary FBX file: stored as the text of one top-level "NodeId"
// record of the main section. Scrambling hides the text from a casual look; it is no cipher.

#include <string>

// The scrambling key and start byte. A process-wide setting whose default is the value every
// file of this library uses; change it only to read files scrambled with another value.
struct FbxPasswordScrambling {
    char key[5];
    unsigned char start;
};
const FbxPasswordScrambling& FbxGetPasswordScrambling();
void FbxSetPasswordScrambling(const FbxPasswordScrambling& scrambling);
// Back to the default value.
void FbxResetPasswordScrambling();

// s[0] = p[0] ^ C; s[i] = p[i] ^ s[i-1] ^ K[i mod 5]. An empty password becomes the single
// byte C.
std::string ScramblePassword(const std::string& password);
std::string UnscramblePassword(const std::string& scrambled);
