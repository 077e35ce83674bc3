#pragma once
// What lies around the records of an FBX file: the 27-byte binary file header, the first lines
// of an ASCII file, the identity records and the footer of every binary section, and the walk
// that finds the sections of a binary file from its end.

#include <cstdint>
#include <string>
#include <vector>

class StreamLayer;
struct FbxTimeStamp;

namespace FbxFraming {

// ---- Fixed values of the format. Writer and reader share them; every file has the same. ----
inline constexpr char kBinaryMagic[] = "Zuvoror FBX Binary  ";
inline constexpr char kLegacyBinaryMagic[] = "Ridereru FBX Binary ";
constexpr int32_t kBinaryHeaderBytes = 27;
// Magic text and its terminating zero: what decides whether a file is binary.
constexpr int32_t kBinaryMagicBytes = 21;
constexpr unsigned char kHeaderEofByte = 0x1A;
// Start byte of the identity chaining, and its two tables.
constexpr unsigned char kIdentityStartByte = 0x3C;
inline constexpr unsigned char kIdentityTableA[16] = {0x9B, 0x21, 0xE4, 0x5D, 0x07, 0xC8, 0x6A, 0xF3,
                                                      0x12, 0x8E, 0x54, 0xB9, 0x3F, 0xD0, 0x76, 0xA1};
inline constexpr unsigned char kIdentityTableB[16] = {0x4E, 0xB7, 0x19, 0x82, 0xF5, 0x2C, 0x63, 0xDA,
                                                      0x0B, 0x97, 0xE8, 0x35, 0x71, 0xAC, 0x5F, 0xC6};
// Last 16 bytes of every footer.
inline constexpr unsigned char kFooterMagic[16] = {0xE1, 0x7A, 0x46, 0xB8, 0x2D, 0x93, 0x5C, 0x0F,
                                                   0xF6, 0x38, 0xAB, 0x61, 0xC4, 0x1E, 0x87, 0xD2};
constexpr int32_t kFooterBlockBytes = 128;
constexpr int32_t kFooterTailBytes = kFooterBlockBytes + 16; // block and magic
constexpr int32_t kIdentityBytes = 16;
// Version written into the binary header of files older than 6000.
constexpr int32_t kOldHeaderVersion = 3000;
// Version of an appended section whose footer names none.
constexpr int32_t kDefaultAppendedSectionVersion = 4000;

// ---- File header ----
// Reads the header at the current position: the 21 bytes of magic text, then the byte order and
// the version (bytes past the end of the file read as zero, and complete is false). False
// (position restored) when the magic is not there.
[[nodiscard]] bool ReadBinaryHeader(StreamLayer* layer, bool* swapped, int32_t* version, bool* complete = nullptr);
[[nodiscard]] bool WriteBinaryHeader(StreamLayer* layer, int32_t version);

// Version named by an ASCII first line such as "; FBX 7.5.0 project file"; false when the line
// is not one.
[[nodiscard]] bool VersionFromFirstLine(const char* line, int32_t* version);
// Reads the line at the current position (at most 63 characters) and seeks back.
[[nodiscard]] bool ReadAsciiFirstLine(StreamLayer* layer, int32_t* version);
// The three comment lines that start an ASCII file.
std::string AsciiFileStart(int32_t version);

// ---- Identity ----
// The 16-character id text of a creation time (values out of their range are cut to 16).
void FormIdText(const FbxTimeStamp& time, unsigned char out[16]);
// y[i] = y[i-1] ^ key[i] ^ x[i], y[-1] the start byte; and its inverse.
void Chain(const unsigned char key[16], const unsigned char x[16], unsigned char y[16]);
void Unchain(const unsigned char key[16], const unsigned char y[16], unsigned char x[16]);
// The "FileId" value of a section.
void FileIdentifier(const unsigned char idText[16], unsigned char out[16]);
// The identifier that starts the footer of a section.
void FooterIdentifier(const unsigned char idText[16], const unsigned char fileId[16], unsigned char out[16]);
// "YYYY-MM-DD hh:mm:ss:mmm"; and the lenient reading of it (fields not read stay 0).
std::string CreationTimeText(const FbxTimeStamp& time);
void ParseCreationTime(const char* text, FbxTimeStamp* time);

// ---- Cipher block of an encrypted file ----
// Follows the null record after the header extension; the enciphered body starts after it.
constexpr int32_t kCipherBlockBytes = 160;
// Where in the block the 16-byte key of the file lies.
constexpr int32_t kCipherKeyOffset = 38;
constexpr int32_t kCipherKeyBytes = 16;
// A fresh block from the OS random source; false when the source fails.
[[nodiscard]] bool MakeCipherBlock(unsigned char block[kCipherBlockBytes]);

// ---- Footer ----
enum class FooterResult { Written, ShortPadding, StreamError, TooFar };
// After a section's null record: footer identifier, padding to 16, block and magic. TooFar, with
// nothing written, when the distance to the section start does not fit its 32-bit field.
FooterResult WriteFooter(StreamLayer* layer, const unsigned char footerId[16], int64_t sectionStart,
                         int32_t version, bool swapped);
// The footer whose magic ends at or before end (rounded down to 16). False when there is none;
// the position is restored to end in every case.
[[nodiscard]] bool ReadFooter(StreamLayer* layer, int64_t end, bool swapped, int64_t* sectionStart, int32_t* version);
// Whether the bytes at position (up to the end of the file) are the start, whole or cut, of the
// "FileId" record that opens an appended section: a section that lost its footer.
bool StartsSection(StreamLayer* layer, int64_t position, int32_t headerField, bool swapped);

// Sections of a binary file in file order; mainStart is where section 0 starts. False when a
// footer names a start outside the file or not below the section after it.
[[nodiscard]] bool FindSections(StreamLayer* layer, int64_t mainStart, int32_t version, bool swapped, std::vector<int64_t>* starts,
                  std::vector<int32_t>* versions);

} // namespace FbxFraming
