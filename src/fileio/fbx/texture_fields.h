#pragma once
// Texture field values that FBX 6 and FBX 7 files write alike: the alpha source's name and the
// media name a "Texture" record carries.

#include "foundation/text.h"

#include <cstdint>

// "RGB_Intensity", "Alpha_Black", or "None" for any other source.
const char* FbxAlphaSourceName(int32_t source);
// The source a name stands for; an unknown name is none.
int32_t FbxParseAlphaSource(const char* text);

// The media name as the file carries it: its own prefix replaced by the video's ("" for none).
FbxText FbxMediaRecordName(const char* media);
