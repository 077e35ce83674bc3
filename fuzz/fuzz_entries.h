#pragma once
// Entry functions of the fuzz targets. Each one takes any bytes, runs one reader over them and
// returns 0; a crash, a hang, a sanitizer report or an oversized allocation is the finding.
// The libFuzzer targets (fuzz_target.cpp) and the regression test (tests/fuzz_regressions/)
// call the same functions, so a kept input replays in the normal build too.

#include <cstddef>
#include <cstdint>
#include <string>

class FbxSdkManager;

namespace fbxfuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// A binary FBX 7 file through the importer into a scene, then the exporter into memory. Input
// without the binary magic gets it put in front, so that every run reaches the binary reader.
int BinaryFile(const uint8_t* data, size_t size);
// An ASCII FBX 7 file through the importer, then the ASCII exporter. Binary input is skipped.
int AsciiFile(const uint8_t* data, size_t size);
// The FBX 6 and FBX 5 entries read the take files that follow kTakeFileSeparator beside the
// main file.
// A binary FBX 6 file through the importer, then the FBX 6 binary exporter. Input without the
// binary magic gets a version 6100 header put in front, and a header of another major version
// is made 6100, so that every run reaches the FBX 6 reader.
int Fbx6BinaryFile(const uint8_t* data, size_t size);
// An ASCII FBX 6 file through the importer, then the FBX 6 ASCII exporter. Binary input is
// skipped; input whose first line names no FBX 6 version gets an FBX 6.1 first line put in front.
int Fbx6AsciiFile(const uint8_t* data, size_t size);
// An ASCII FBX 7 or FBX 6 file (by its first line) spread over long lines, then through
// AsciiFile or Fbx6AsciiFile (SpreadOverLongLines). The other ASCII targets' inputs stay far
// below the length from which a line is read in pieces.
int AsciiLongLines(const uint8_t* data, size_t size);
// An FBX 5 file (binary or ASCII) through the importer, then Fbx5FileWriter into memory in the
// input's form. A binary header of version 6000 or later is made 5800; ASCII input whose first
// line names no version below 6000 gets an FBX 5.8 first line put in front.
int Fbx5File(const uint8_t* data, size_t size);
// A scene the FBX 7 reader accepts (binary or ASCII), exported through the FBX 6 writer and
// then Fbx5FileWriter, both into memory in the input's form. A binary header of a version below
// 7000 is made 7500; ASCII input whose first line names a version below 7000 gets an FBX 7.5
// first line put in front.
int Fbx7ToOlderFile(const uint8_t* data, size_t size);
// The record stream alone: every record of every block, every value read as its type.
int Records(const uint8_t* data, size_t size);
// Keyframe-curve records read at the top level and in every top-level block, evaluated and
// stored again.
int KeyCurve(const uint8_t* data, size_t size);
// The XML readers: localisation (XLIFF), IO-settings presets and container templates.
int Xml(const uint8_t* data, size_t size);
// Name decoding (character escapes, case clashes, clash suffixes, namespaces).
int Names(const uint8_t* data, size_t size);
// Time texts read in every time mode and printed again.
int TimeStrings(const uint8_t* data, size_t size);
// An MC cache description (XML) opened as a cache beside the data files of a small cache in
// every layout and format; every channel's samples read.
int McDescription(const uint8_t* data, size_t size);
// MC data files (IFF, 32- and 64-bit) under a description chosen by the first byte (layout,
// data format, sampling); in a file-per-frame layout, kMcFrameSeparator splits the rest into
// the files of consecutive frames. Every channel's samples read.
int McData(const uint8_t* data, size_t size);
// A PC2 point cache opened as a cache; its samples read.
int Pc2File(const uint8_t* data, size_t size);

// What separates the take files of an FBX 6 or FBX 5 input from its main file and from each
// other: after it comes a line with the take file's name (as a "FileName" of a take names it),
// then the take file's bytes. Inputs with take files are read from files in a folder of their own.
inline constexpr char kTakeFileSeparator[] = "\n#take#";
inline constexpr size_t kMaxTakeFiles = 4;

// The file AsciiLongLines reads: its input's first two bytes give a run length, kLongRunBase plus
// their little-endian value; in the rest, each kLongRunMarker and the byte after it become a run
// of that byte, at most kMaxLongRuns times (later markers stay as they are).
inline constexpr char kLongRunMarker = '\x01';
inline constexpr size_t kLongRunBase = size_t(1) << 16;
inline constexpr size_t kMaxLongRuns = 8;
std::string SpreadOverLongLines(const uint8_t* data, size_t size);

// What separates the frame files of an McData input.
inline constexpr char kMcFrameSeparator[] = "#frame#\n";
// The channels of the caches the MC targets read and the corpus writes: name and data type.
struct McChannel {
    const char* name;
    int32_t dataType;
};
inline constexpr McChannel kMcChannels[] = {{"fv", 6}, {"dv", 3}, {"ia", 4}, {"fa", 5}, {"da", 2}};
// Frames of those caches are this many cache ticks apart (24 frames a second).
inline constexpr int32_t kMcTicksPerFrame = 250;
inline constexpr int32_t kMcFrames = 3;
// McData's first byte: bit 0 file per frame, bits 1-2 the data format (mcc, mcx, or an unnamed
// one chosen by the file's first bytes), bit 3 irregular sampling.
inline constexpr uint8_t kMcPerFrame = 1;
inline constexpr uint8_t kMcWide = 2;
inline constexpr uint8_t kMcSniffed = 4;
inline constexpr uint8_t kMcIrregular = 8;

// Writes the cache FOLDER/c.xml with our own writer: the channels above, kMcFrames frames from
// time 0, one data file or one per frame, 32- or 64-bit. For the seeds and McDescription.
bool WriteMcCache(FbxSdkManager* manager, const std::string& folder, bool perFrame, bool wide);

// Name -> entry, for the regression test and the scripts; null for an unknown name.
Entry FindEntry(const char* name);

} // namespace fbxfuzz
