/*
 * Each byte is XORed with the scrambled byte before it and one of five key bytes, the first with
 * the start byte alone, under a process-wide setting that must be the same when a text is
 * scrambled and unscrambled.
 */
#include "fileio/fbx/stream/file_password.h"

namespace {

constexpr FbxPasswordScrambling kDefaultScrambling = {{'Q', 'v', '7', 'k', 'X'}, 0x5B};
FbxPasswordScrambling gScrambling = kDefaultScrambling;

} // namespace

const FbxPasswordScrambling& FbxGetPasswordScrambling()
{
    return gScrambling;
}

void FbxSetPasswordScrambling(const FbxPasswordScrambling& scrambling)
{
    gScrambling = scrambling;
}

void FbxResetPasswordScrambling()
{
    gScrambling = kDefaultScrambling;
}

std::string ScramblePassword(const std::string& password)
{
    const FbxPasswordScrambling& k = gScrambling;
    if (password.empty())
        return std::string(1, static_cast<char>(k.start));
    std::string out(password.size(), '\0');
    out[0] = static_cast<char>(static_cast<unsigned char>(password[0]) ^ k.start);
    // By default "AB" gives 0x41 ^ 0x5B = 0x1A, then 0x42 ^ 0x1A ^ 0x76 = 0x2E.
    for (size_t i = 1; i < password.size(); ++i)
        out[i] = static_cast<char>(password[i] ^ out[i - 1] ^ k.key[i % 5]);
    return out;
}

std::string UnscramblePassword(const std::string& scrambled)
{
    const FbxPasswordScrambling& k = gScrambling;
    if (scrambled.empty())
        return std::string();
    std::string out(scrambled.size(), '\0');
    out[0] = static_cast<char>(static_cast<unsigned char>(scrambled[0]) ^ k.start);
    // Chains on the stored byte, not on out[i - 1], because scrambling mixed in its own output.
    for (size_t i = 1; i < scrambled.size(); ++i)
        out[i] = static_cast<char>(scrambled[i] ^ scrambled[i - 1] ^ k.key[i % 5]);
    // The empty password is stored as the start byte alone.
    if (out.size() == 1 && out[0] == 0)
        out.clear();
    return out;
}
