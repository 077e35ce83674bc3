#pragma once
// Preset files of the IO settings (the operations are members of FbxIOSettings; their bodies
// live in io_settings_presets.cpp).

#include "io/io_settings.h"

// The path of a preset in the user's documents folder: the folder, the folder text, "//" and
// the file name, joined without further separators.
FbxText FbxIOSettingsPresetPath(const char* folder, const char* fileName);
