/*
 * Reads and writes what surrounds the records of an FBX file: the binary header or ASCII first
 * line, the identity bytes, the creation time and the footers. The readers undo what the writers
 * here lay out, so a change to offsets, padding or byte order has to be made on both sides.
 * FooterIdentifier takes the output of FileIdentifier, and both are keyed by 16 bytes of the kind
 * FormIdText makes from a time stamp. Each footer tells how far back its section starts, which
 * lets FindSections walk from the end of the stream to the main section. No state is kept between
 * calls except the stream's position, which several functions put back on purpose.
 */
#include "fileio/fbx/stream/file_framing.h"

#include "fileio/fbx/stream/record_encoding.h"
#include "fileio/fbx/stream/stream_layer.h"
#include "foundation/ascii_case.h"
#include "foundation/secure_memory.h"
#include "foundation/time.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace FbxFraming {

namespace {

// ---- A small scanner with the conventions of the C runtime's "%c", "%s" and "%d". ----
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void SkipSpace()
    {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
    }
    // Takes the next character as it is, spaces included, so "7 .4" does not pass where a dot must
    // follow the number directly.
    bool Char(char* c)
    {
        if (pos >= text.size())
            return false;
        *c = text[pos++];
        return true;
    }
    // The word is a view into text, so it is valid only as long as the scanned characters are.
    bool Word(std::string_view* w)
    {
        SkipSpace();
        const size_t from = pos;
        while (pos < text.size() && !IsSpace(text[pos]))
            ++pos;
        *w = text.substr(from, pos - from);
        return pos > from;
    }
    // On failure *v is left alone and pos has moved past the leading spaces at most; a sign is not
    // consumed.
    bool Int(int32_t* v)
    {
        SkipSpace();
        size_t p = pos;
        bool negative = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-'))
            negative = text[p++] == '-';
        int64_t magnitude = 0;
        auto r = std::from_chars(text.data() + p, text.data() + text.size(), magnitude);
        // from_chars takes a minus sign of its own, so "--5" arrives here as -5 and is refused.
        // Limiting the magnitude to INT32_MAX also keeps the negation below within range.
        if (r.ec != std::errc() || magnitude < 0 || magnitude > INT32_MAX)
            return false;
        *v = static_cast<int32_t>(negative ? -magnitude : magnitude);
        pos = static_cast<size_t>(r.ptr - text.data());
        return true;
    }
};

bool EqualsNoCase(std::string_view a, const char* b)
{
    // The lengths are compared first because a is not zero-terminated and b may be shorter than
    // it.
    return a.size() == std::strlen(b) && FbxAsciiEqualNoCase(a.data(), b, a.size());
}

// Old ASCII files name their version by major.minor alone.
struct LegacyVersion {
    int32_t major;
    int32_t minor;
    int32_t version;
};
// These pairs do not follow the usual arithmetic: 2.7 stands for 2001, where the formula in
// VersionFromFirstLine would give 2700.
constexpr LegacyVersion kLegacyVersions[] = {
    {1, 5, 1000}, {2, 7, 2001}, {3, 0, 3000}, {4, 0, 4000}, {4, 1, 4001}, {4, 5, 4050},
};
constexpr char kLegacyWord[] = "Riridav";

// Appends v in the form of "%0<width>d".
void AppendPadded(std::string& out, int64_t v, int width)
{
    char digits[24];
    const bool negative = v < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    auto r = std::to_chars(digits, digits + sizeof digits, magnitude);
    const int n = static_cast<int>(r.ptr - digits);
    if (negative)
        out += '-';
    for (int i = n + (negative ? 1 : 0); i < width; ++i)
        out += '0';
    out.append(digits, static_cast<size_t>(n));
}

} // namespace

// ---- File header ----

bool ReadBinaryHeader(StreamLayer* layer, bool* swapped, int32_t* version, bool* complete)
{
    if (!layer)
        return false;
    const int64_t start = layer->Tell();
    unsigned char header[kBinaryHeaderBytes] = {};
    const bool magic = layer->ReadAll(header, kBinaryMagicBytes) && header[20] == 0 &&
                       (std::memcmp(header, kBinaryMagic, kBinaryMagicBytes) == 0 ||
                        std::memcmp(header, kLegacyBinaryMagic, kBinaryMagicBytes) == 0);
    if (!magic) {
        layer->Seek(start, 0);
        return false;
    }
    const int64_t rest = kBinaryHeaderBytes - kBinaryMagicBytes;
    const int64_t got = layer->Read(header + kBinaryMagicBytes, rest);
    if (complete)
        *complete = got == rest;
    *swapped = header[22] != 0;
    *version = FbxRecord::Load<int32_t>(header + 23, *swapped);
    return true;
}

bool WriteBinaryHeader(StreamLayer* layer, int32_t version)
{
    unsigned char header[kBinaryHeaderBytes] = {};
    std::memcpy(header, kBinaryMagic, 20);
    header[21] = kHeaderEofByte;
    // Byte 22 stays zero, which ReadBinaryHeader takes as "not swapped", so the version has to be
    // stored unswapped too.
    FbxRecord::Store<int32_t>(header + 23, version < 6000 ? kOldHeaderVersion : version, false);
    return layer && layer->WriteAll(header, kBinaryHeaderBytes) && layer->GetError() == 0;
}

// Accepts lines such as "; FBX 7.4.0 project file", or the same with major.minor alone. *result is
// written only when the function returns true.
bool VersionFromFirstLine(const char* line, int32_t* result)
{
    if (!line)
        return false;
    std::string_view text(line);
    if (const size_t nl = text.find_first_of("\r\n"); nl != std::string_view::npos)
        text = text.substr(0, nl);
    char lead = 0, dot1 = 0, dot2 = 0;
    std::string_view word, w1, w2;
    int32_t major = 0, minor = 0, revision = 0;
    bool nineItems = false;
    {
        Scanner s{text};
        // Nine items are expected with a revision. For "; FBX 6.1 project file" the scan takes the
        // space after 6.1 as dot2 and then fails to read "project" as a number, which leads to the
        // shorter form below.
        nineItems = s.Char(&lead) && s.Word(&word) && s.Int(&major) && s.Char(&dot1) && s.Int(&minor) &&
                    s.Char(&dot2) && s.Int(&revision) && s.Word(&w1) && s.Word(&w2);
    }
    if (!nineItems) {
        Scanner s{text};
        revision = 0;
        // The failed scan may have left another character here, and the check below is shared by
        // both forms.
        dot2 = '.';
        if (!(s.Char(&lead) && s.Word(&word) && s.Int(&major) && s.Char(&dot1) && s.Int(&minor) && s.Word(&w1) &&
              s.Word(&w2)))
            return false;
    }
    if (lead != ';' || dot1 != '.' || dot2 != '.' || !EqualsNoCase(w1, "project") || !EqualsNoCase(w2, "file"))
        return false;
    if (!nineItems && word == kLegacyWord) {
        for (const LegacyVersion& v : kLegacyVersions)
            if (v.major == major && v.minor == minor)
                return (*result = v.version, true);
    }
    // Minor keeps one digit and revision two: 7.4.0 gives 7000 + 400 + 0 = 7400. The sum is made
    // in 64 bits because a large major times 1000 would overflow an int32_t.
    const int64_t version = int64_t(major) * 1000 + (minor % 10) * 100 + (revision % 100);
    if (version < INT32_MIN || version > INT32_MAX)
        return false;
    *result = static_cast<int32_t>(version);
    return true;
}

// Peeks at no more than 63 bytes and returns the stream to its start position whether or not a
// version is found. One byte of the buffer is held back for the terminating zero.
bool ReadAsciiFirstLine(StreamLayer* layer, int32_t* version)
{
    if (!layer)
        return false;
    const int64_t start = layer->Tell();
    char line[64] = {};
    const int64_t got = layer->Read(line, sizeof line - 1);
    layer->Seek(start, 0);
    if (got <= 0)
        return false;
    line[got] = 0;
    // A line ends at LF, CR LF or a lone CR.
    line[std::strcspn(line, "\r\n")] = 0;
    return VersionFromFirstLine(line, version);
}

// The digits are split so that VersionFromFirstLine puts them together again: 7400 is written as
// 7.4.0, and 7505 as 7.5.5, which reads back as 7000 + 500 + 5.
std::string AsciiFileStart(int32_t version)
{
    std::string out = "; FBX ";
    out += std::to_string(version / 1000);
    out += '.';
    out += std::to_string((version % 1000) / 100);
    out += '.';
    out += std::to_string(version % 100);
    out += " project file\n; ";
    out.append(52, '-');
    out += "\n\n";
    return out;
}

// ---- Identity ----

void FormIdText(const FbxTimeStamp& t, unsigned char out[16])
{
    std::string text;
    AppendPadded(text, t.second, 2);
    AppendPadded(text, t.month, 2);
    AppendPadded(text, t.hour, 2);
    AppendPadded(text, t.day, 2);
    // Hundredths of a second, so that the field fits two digits: 250 ms gives "25". The widths
    // then add up to exactly 16, which leaves no room for a terminating zero.
    AppendPadded(text, t.millisecond / 10, 2);
    AppendPadded(text, t.year, 4);
    AppendPadded(text, t.minute, 2);
    std::memset(out, 0, 16);
    std::memcpy(out, text.data(), std::min<size_t>(16, text.size()));
}

// Each output byte is the previous output byte xor key[i] xor x[i], so a change in one input byte
// carries on into the bytes after it. With previous 1, key 2 and x 4 the output is 7. x and y may
// be the same array, as x[i] is read before y[i] is written.
void Chain(const unsigned char key[16], const unsigned char x[16], unsigned char y[16])
{
    unsigned char previous = kIdentityStartByte;
    for (int i = 0; i < 16; ++i)
        previous = y[i] = static_cast<unsigned char>(previous ^ key[i] ^ x[i]);
}

void Unchain(const unsigned char key[16], const unsigned char y[16], unsigned char x[16])
{
    unsigned char previous = kIdentityStartByte;
    for (int i = 0; i < 16; ++i) {
        // Kept before x[i] is written, so decoding in place works: the next step needs the encoded
        // byte, not the decoded one. Undoing the numbers given at Chain: 7 ^ 1 ^ 2 = 4.
        const unsigned char current = y[i];
        x[i] = static_cast<unsigned char>(current ^ previous ^ key[i]);
        previous = current;
    }
}

void FileIdentifier(const unsigned char idText[16], unsigned char out[16])
{
    Chain(idText, kIdentityTableA, out);
}

// Two passes: the file identifier is chained under a fixed table, and the result under the id
// text. The footer bytes therefore depend on both, and fileId must be complete before this is
// called.
void FooterIdentifier(const unsigned char idText[16], const unsigned char fileId[16], unsigned char out[16])
{
    unsigned char inner[16];
    Chain(kIdentityTableB, fileId, inner);
    Chain(idText, inner, out);
}

std::string CreationTimeText(const FbxTimeStamp& t)
{
    std::string text;
    AppendPadded(text, t.year, 4);
    text += '-';
    AppendPadded(text, t.month, 2);
    text += '-';
    AppendPadded(text, t.day, 2);
    text += ' ';
    AppendPadded(text, t.hour, 2);
    text += ':';
    AppendPadded(text, t.minute, 2);
    text += ':';
    AppendPadded(text, t.second, 2);
    text += ':';
    AppendPadded(text, t.millisecond, 3);
    return text;
}

// Reads the form CreationTimeText writes, with a colon before the milliseconds as well. Fields are
// stored as they are read, so text that ends or differs part way leaves the later fields at the
// values they had.
void ParseCreationTime(const char* text, FbxTimeStamp* time)
{
    if (!text || !time)
        return;
    Scanner s{std::string_view(text)};
    int32_t* fields[7] = {&time->year, &time->month, &time->day, &time->hour, &time->minute, &time->second,
                          &time->millisecond};
    const char separators[7] = {'-', '-', ' ', ':', ':', ':', 0};
    for (int i = 0; i < 7; ++i) {
        if (!s.Int(fields[i]))
            return;
        if (separators[i] == ' ') {
            s.SkipSpace();
        } else if (separators[i] != 0) {
            char c;
            if (!s.Char(&c) || c != separators[i])
                return;
        }
    }
}

// ---- Footer ----

FooterResult WriteFooter(StreamLayer* layer, const unsigned char footerId[16], int64_t sectionStart,
                         int32_t version, bool swapped)
{
    if (!layer)
        return FooterResult::StreamError;
    const int64_t p = layer->Tell() + kIdentityBytes;
    // Padding is 1 to 16 bytes, never 0: with p at 1016 it is 8 and the tail starts at 1024, while
    // with p at 1024 it is 16 and the tail starts at 1040.
    const int64_t padding = 16 - (p % 16);
    // Counted from the start of the tail, the point ReadFooter measures back from: a tail at 1024
    // and a section at 600 store 424. Zero marks a footer with no section start to go back to,
    // which ends the walk in FindSections.
    const int64_t distance = (sectionStart > 0 && sectionStart < p) ? p + padding - sectionStart : 0;
    // A wrapped distance would name a wrong section start: write no footer that lies.
    if (distance > int64_t(UINT32_MAX))
        return FooterResult::TooFar;
    if (!layer->WriteAll(footerId, kIdentityBytes))
        return FooterResult::StreamError;
    static const unsigned char kZeros[16] = {};
    if (!layer->WriteAll(kZeros, padding))
        return FooterResult::ShortPadding;
    unsigned char tail[kFooterTailBytes] = {};
    FbxRecord::Store<uint32_t>(tail, static_cast<uint32_t>(distance), swapped);
    FbxRecord::Store<int32_t>(tail + 4, version, swapped);
    std::memcpy(tail + kFooterBlockBytes, kFooterMagic, 16);
    if (!layer->WriteAll(tail, kFooterTailBytes) || layer->GetError() != 0)
        return FooterResult::StreamError;
    return FooterResult::Written;
}

// Looks for a footer that ends at end, and leaves the stream at end whether or not one is found.
// The outputs are written only when the footer magic matches.
bool ReadFooter(StreamLayer* layer, int64_t end, bool swapped, int64_t* sectionStart, int32_t* version)
{
    if (!layer || end < 0)
        return false;
    // Rounding end down to a multiple of 16 ignores up to 15 bytes past that boundary. The result
    // is negative when there is no room for a tail, and nothing is read then.
    const int64_t block = end - (end % 16) - kFooterTailBytes;
    bool found = false;
    if (block >= 0) {
        unsigned char tail[kFooterTailBytes];
        layer->Seek(block, 0);
        if (layer->ReadAll(tail, kFooterTailBytes) && std::memcmp(tail + kFooterBlockBytes, kFooterMagic, 16) == 0) {
            const int64_t distance = FbxRecord::Load<uint32_t>(tail, swapped);
            *version = FbxRecord::Load<int32_t>(tail + 4, swapped);
            *sectionStart = distance != 0 ? block - distance : 0;
            found = true;
        }
    }
    layer->Seek(end, 0);
    return found;
}

// With the main section at 100 and others at 5000 and 9000, the walk finds 9000, then 5000, then a
// footer with distance 0, and the lists come out as 100, 5000, 9000. A missing footer ends the
// walk without an error. The main section is listed even when false is returned, together with the
// sections found up to then.
bool FindSections(StreamLayer* layer, int64_t mainStart, int32_t version, bool swapped, std::vector<int64_t>* starts,
                  std::vector<int32_t>* versions)
{
    // Found from the last section backwards, then put in file order.
    starts->clear();
    versions->clear();
    layer->Seek(0, 2);
    int64_t end = layer->Tell();
    bool ok = true;
    for (;;) {
        int64_t start = 0;
        int32_t footerVersion = 0;
        if (!ReadFooter(layer, end, swapped, &start, &footerVersion))
            break;
        if (start == 0) {
            // The footer of the main section overrides the version passed in, unless it holds 0.
            if (footerVersion != 0)
                version = footerVersion;
            break;
        }
        // An appended section lies after the main one and before the section found after it.
        if (start <= mainStart || start >= end) {
            ok = false;
            break;
        }
        starts->push_back(start);
        versions->push_back(footerVersion != 0 ? footerVersion : kDefaultAppendedSectionVersion);
        // The footer of the preceding section ends where this section begins.
        end = start;
    }
    starts->push_back(mainStart);
    versions->push_back(version);
    std::reverse(starts->begin(), starts->end());
    std::reverse(versions->begin(), versions->end());
    layer->Seek(mainStart, 0);
    return ok;
}

// Builds the bytes the record would have at exactly this position and compares them with the
// stream, whose position is then restored. The record holds its own end offset, so the same bytes
// copied elsewhere do not match. The 16 identity bytes themselves are not compared.
bool StartsSection(StreamLayer* layer, int64_t position, int32_t headerField, bool swapped)
{
    // The record header, name, type byte and length of a 16-byte "FileId" value at position.
    constexpr char kName[] = "FileId";
    constexpr int32_t kNameLength = 6;
    // Three header fields and a byte for the name length: 13 bytes with 4-byte fields, 25 with
    // 8-byte ones. The record then ends 13 + 6 + 21 = 40 or 25 + 6 + 21 = 52 bytes after position.
    const int32_t headerBytes = 3 * headerField + 1;
    const int32_t listLength = 1 + 4 + kIdentityBytes;
    unsigned char expected[25 + kNameLength + 5];
    const int64_t end = position + headerBytes + kNameLength + listLength;
    if (headerField == 8) {
        FbxRecord::Store<uint64_t>(expected, static_cast<uint64_t>(end), swapped);
        FbxRecord::Store<uint64_t>(expected + 8, 1, swapped);
        FbxRecord::Store<uint64_t>(expected + 16, static_cast<uint64_t>(listLength), swapped);
    } else {
        FbxRecord::Store<uint32_t>(expected, static_cast<uint32_t>(end), swapped);
        FbxRecord::Store<uint32_t>(expected + 4, 1, swapped);
        FbxRecord::Store<uint32_t>(expected + 8, static_cast<uint32_t>(listLength), swapped);
    }
    expected[headerBytes - 1] = kNameLength;
    std::memcpy(expected + headerBytes, kName, kNameLength);
    expected[headerBytes + kNameLength] = 'R';
    FbxRecord::Store<int32_t>(expected + headerBytes + kNameLength + 1, kIdentityBytes, swapped);
    const int64_t expectedBytes = headerBytes + kNameLength + 5;

    unsigned char found[sizeof expected];
    const int64_t back = layer->Tell();
    layer->Seek(position, 0);
    const int64_t got = layer->Read(found, expectedBytes);
    layer->Seek(back, 0);
    // Only the bytes obtained are compared, so a stream that ends inside the record matches if
    // what is there agrees; reading nothing at all is no match.
    return got > 0 && std::memcmp(found, expected, static_cast<size_t>(got)) == 0;
}

bool MakeCipherBlock(unsigned char block[kCipherBlockBytes])
{
    // Every file gets a key of its own; a predictable generator would make the keys guessable.
    return FbxSecureRandomBytes(block, kCipherBlockBytes);
}

} // namespace FbxFraming
