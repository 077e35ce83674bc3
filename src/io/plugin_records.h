#pragma once
// The record that carries a plug-in's parameters in FBX 6 and FBX 7 files, and the texts of
// the notification about a plug-in a file needs that is not loaded.

#include <cstdint>

inline constexpr char kPluginParametersRecord[] = "PluginParameters";
// Suffix of the name of the object that holds one plug-in's parameters.
inline constexpr char kPluginParametersSuffix[] = " Parameters";

inline constexpr int32_t kMissingPluginEntryId = 7;
inline constexpr char kMissingPluginTitle[] = "Missing FBX Plug-in Extension";
inline constexpr char kMissingPluginText[] = "An FBX extension plug-in used during the import process is missing.";
inline constexpr int32_t kMissingPluginKind = 2;
