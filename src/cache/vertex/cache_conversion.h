#pragma once
// Conversions between PC2 point caches and MC caches.

#include "cache/support/wide_string.h"

#include <cstdint>

// One channel named after the PC2 file (interpretation "Points", DoubleVectorArray), one
// frame per PC2 sample at (start frame + i × rate) × ticks per frame. False on any failure,
// a write included; the files written so far stay (FbxCache stages them beside its output).
[[nodiscard]] bool ConvertPc2ToMc(const char* pc2FileName, const char* mcFolder, const char* mcBaseName,
                                  int layoutFlag, const char* dataFormat, int32_t ticksPerFrame);
// A vector channel sampled every `step` ticks (its own rate when regular) into a PC2 file.
[[nodiscard]] bool ConvertMcToPc2(const char* pc2FileName, const char* mcFolder, const char* mcBaseName,
                                  int channelIndex, int32_t step);
// The PC2 name of a cache file: its last three characters replaced by "pc2"; empty for a
// name shorter than that.
NarrowString Pc2FileNameFor(const char* cacheFileName);
