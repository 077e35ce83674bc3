/*
 * Turns raw bytes into Base64 characters and back, through an alphabet and an inverse table built
 * at compile time. The encoder takes each 3 bytes to 4 characters and pads the last group; the
 * decoder shifts 6 bits per character into an accumulator and emits a byte whenever 8 are ready.
 * The FbxText encoder sizes its buffer by the same capacity rule that the raw encoder checks, so
 * the two must change together.
 */
#include "fileio/fbx/stream/base64.h"

#include "foundation/text.h"

#include <array>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet stay at -1. That includes '=', so the decoder must test for
// padding before it looks a character up.
constexpr std::array<int8_t, 256> MakeDecodeTable()
{
    std::array<int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecode = MakeDecodeTable();

} // namespace

int64_t Base64EncodedCapacity(int64_t length)
{
    if (length < 1)
        return 0;
    // The larger of two sizes is asked for: 3 bytes encode to 4 characters, but the rule gives (12
    // + 8) / 3 = 6, so the capacity is 6.
    int64_t need = (length / 3) * 4 + ((length % 3) ? 4 : 0);
    int64_t rule = length > (INT64_MAX - 8) / 4 ? INT64_MAX : (4 * length + 8) / 3;
    if (need < rule)
        need = rule;
    return need < 4 ? 4 : need;
}

int64_t Base64Encode(const void* data, int64_t length, char* out, int64_t outSize)
{
    if (!data && length != 0)
        return -1;
    if (length < 1)
        return 0;
    if (!out || outSize < Base64EncodedCapacity(length))
        return -1;
    const auto* in = static_cast<const unsigned char*>(data);
    char* o = out;
    int64_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
        o += 4;
    }
    int64_t rest = length - i;
    if (rest > 0) {
        // A single spare byte 0x4D gives the values 19 and 16, hence "TQ=="; two spare bytes fill
        // three characters and leave one '='.
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2)
            v |= uint32_t(in[i + 1]) << 8;
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return o - out;
}

int64_t Base64Decode(const char* text, int64_t length, void* out, int64_t outSize)
{
    if (length < 1 || !text)
        return 0;
    if (length % 4 != 0 || !out || outSize < length / 4 * 3)
        return -1;
    auto* o = static_cast<unsigned char*>(out);
    int64_t n = 0;
    uint32_t bits = 0;
    int bitCount = 0;
    for (int64_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '=')
            break;
        int8_t v = kDecode[c];
        if (v < 0)
            return -1;
        bits = (bits << 6) | uint32_t(v);
        bitCount += 6;
        // After "TQ" 12 bits are held: the top 8 give 0x4D, and the 4 left over are dropped when
        // the padding ends the loop.
        if (bitCount >= 8) {
            bitCount -= 8;
            o[n++] = static_cast<unsigned char>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    return n;
}

int64_t Base64DecodeText(const char* text, void* out, int64_t outSize)
{
    if (!text)
        return 0;
    return Base64Decode(text, static_cast<int64_t>(std::strlen(text)), out, outSize);
}

int64_t Base64EncodeText(const void* data, int64_t length, FbxText& out)
{
    if (!data && length != 0)
        return -1;
    const int64_t capacity = Base64EncodedCapacity(length);
    if (length < 1 || static_cast<uint64_t>(capacity) >= SIZE_MAX / 2 ||
        !out.SetLengthUninitialised(static_cast<size_t>(capacity))) {
        out.Clear();
        return length < 1 ? 0 : -1;
    }
    char* buffer = out.Buffer();
    int64_t n = Base64Encode(data, length, buffer, capacity);
    if (n <= 0) {
        out.Clear();
        return n;
    }
    // Shrink to the characters written.
    FbxText exact(buffer, static_cast<size_t>(n));
    out.Swap(exact);
    return n;
}
