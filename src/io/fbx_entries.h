#pragma once
// The FBX entries of the reader/writer registry: one reader entry for every FBX version, three
// FBX 7 writer entries and three FBX 6 writer entries (binary, ASCII, encrypted), each as a
// create callback, an information callback and an IO-options callback. Also the rows of the
// other formats, which are platform components: their entries exist so that ids and detection
// stay stable, and their create callbacks give null.

#include "io/plugin_registry.h"

#include <cstdint>
#include <span>

enum FbxWriterMode : int32_t { FbxWriterModeAscii = 0, FbxWriterModeBinary = 1, FbxWriterModeEncrypted = 2 };

// Mode of the writer entry at the local index (0 binary, 1 ASCII, 2 encrypted); false outside 0-2.
bool FbxWriterModeForLocalIndex(int32_t localIndex, FbxWriterMode& mode);

FbxReaderBase* CreateFbxReader(FbxSdkManager& manager, FbxImporter& importer, int32_t localIndex, int32_t readerId);
void* FbxReaderInfo(int32_t kind, int32_t index);
void AddFbxImportOptions(FbxIOSettings& settings, void* entry);

FbxWriterBase* CreateFbx7Writer(FbxSdkManager& manager, FbxExporter& exporter, int32_t localIndex, int32_t writerId);
void* Fbx7WriterInfo(int32_t kind, int32_t index);
FbxWriterBase* CreateFbx6Writer(FbxSdkManager& manager, FbxExporter& exporter, int32_t localIndex, int32_t writerId);
void* Fbx6WriterInfo(int32_t kind, int32_t index);
void AddFbxExportOptions(FbxIOSettings& settings, void* entry);

// A non-FBX format: one extension and one description, no versions.
struct FbxPlatformFormat {
    const char* extension;
    const char* description;
    FormatInfoFunc info;
};
// In registration order (reader ids 1-14, writer ids 6-16).
std::span<const FbxPlatformFormat> FbxPlatformReaderFormats();
std::span<const FbxPlatformFormat> FbxPlatformWriterFormats();
