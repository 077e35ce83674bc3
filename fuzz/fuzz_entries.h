#pragma once
// Entry functions of the fuzz targets. Each one takes any bytes, runs one reader over them and
// returns 0; a crash, a hang, a sanitizer report or an oversized allocation is the finding.
// The libFuzzer targets (fuzz_target.cpp) and the regression test (tests/fuzz_regressions/)
// call the same functions, so a kept input replays in the normal build too.

#include <cstddef>
#include <cstdint>

namespace fbxfuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// A binary FBX 7 file through the importer into a scene, then the exporter into memory. Input
// without the binary magic gets it put in front, so that every run reaches the binary reader.
int BinaryFile(const uint8_t* data, size_t size);
// An ASCII FBX 7 file through the importer, then the ASCII exporter. Binary input is skipped.
int AsciiFile(const uint8_t* data, size_t size);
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

// Name -> entry, for the regression test and the scripts; null for an unknown name.
Entry FindEntry(const char* name);

} // namespace fbxfuzz
