#pragma once
// FbxPluginRegistry: the table of file formats a manager can read and write. A format is known
// only through its entries (extension, description, callbacks); importers and exporters hold a
// format id, the entry's index in the reader or writer array, and ask the registry to build the
// reader or writer for it. Ids are dense from 0 and stable for the registry's life.

#include "foundation/dyn_array.h"

#include <cstdint>

class FbxSdkManager;
class FbxImporter;
class FbxExporter;
class FbxReaderBase;
class FbxWriterBase;
class FbxIOSettings;
struct FbxReaderEntry;
struct FbxWriterEntry;

using ReaderCreateFunc = FbxReaderBase* (*)(FbxSdkManager& manager, FbxImporter& importer, int32_t localIndex,
                                            int32_t readerId);
using WriterCreateFunc = FbxWriterBase* (*)(FbxSdkManager& manager, FbxExporter& exporter, int32_t localIndex,
                                            int32_t writerId);
// Returns a pointer to static data of the format, or null (see FbxFormatInfoKind).
using FormatInfoFunc = void* (*)(int32_t kind, int32_t index);
// Called once per entry: a format with several entries adds its group only once.
using IOSettingsFillFunc = void (*)(FbxIOSettings& settings, void* entry);

enum FbxFormatInfoKind : int32_t {
    InfoExtensions = 0,         // null-terminated list of extensions, one per entry
    InfoDescriptions = 1,       // null-terminated list of descriptions, same order
    InfoVersions = 2,           // null-terminated list of version names of entry `index` (writers)
    InfoCompatibilityTexts = 3, // FBX writers only
    InfoVersionLabels = 4,      // FBX writers only
    InfoFbxFlag = 0xFBFB,       // pointer to a byte, 1 for FBX formats; null for others
};

struct FbxReaderEntry {
    FBX_HANDLER_ALLOCATED
    const char* extension = nullptr;   // borrowed from the format's static data
    const char* description = nullptr; // borrowed
    ReaderCreateFunc createFunc = nullptr;
    IOSettingsFillFunc ioSettingsFunc = nullptr;
    int32_t firstId = -1; // reader count before the registration call that made this entry
    bool isFbx = false;
    bool isBuiltIn = false;

    void Init(const char* ext, const char* desc, ReaderCreateFunc create, IOSettingsFillFunc fill, int32_t first);
};

struct FbxWriterEntry {
    FBX_HANDLER_ALLOCATED
    const char* extension = nullptr;
    const char* description = nullptr;
    const char* const* versions = nullptr; // borrowed, null-terminated; may be null
    WriterCreateFunc createFunc = nullptr;
    IOSettingsFillFunc ioSettingsFunc = nullptr;
    int32_t firstId = -1;
    bool isFbx = false;
    bool isBuiltIn = false;

    void Init(const char* ext, const char* desc, const char* const* versionList, WriterCreateFunc create,
              IOSettingsFillFunc fill, int32_t first);
};

class FbxPluginRegistry {
public:
    FBX_HANDLER_ALLOCATED
    // Empty, then every built-in format registered.
    FbxPluginRegistry();
    virtual ~FbxPluginRegistry();
    FbxPluginRegistry(const FbxPluginRegistry&) = delete;
    FbxPluginRegistry& operator=(const FbxPluginRegistry&) = delete;

    // One entry per extension of the format. With override, an entry whose extension matches
    // (without regard to case) is replaced in place instead of appending.
    void RegisterReader(ReaderCreateFunc create, FormatInfoFunc info, int32_t& firstId, int32_t& count,
                        IOSettingsFillFunc fill = nullptr, bool overrideExisting = false);
    void RegisterWriter(WriterCreateFunc create, FormatInfoFunc info, int32_t& firstId, int32_t& count,
                        IOSettingsFillFunc fill = nullptr, bool overrideExisting = false);
    // Loads the library (kept loaded) and registers its "CreateReader"/"GetInfoReader" exports
    // ("CreateWriter"/"GetInfoWriter"); nothing when it cannot be loaded or lacks either export.
    void RegisterReadersFromLibrary(const char* path, int32_t& firstId, int32_t& count, bool overrideExisting = false);
    void RegisterWritersFromLibrary(const char* path, int32_t& firstId, int32_t& count, bool overrideExisting = false);

    // Null for an id out of range or an entry without a create callback.
    FbxReaderBase* CreateReader(FbxSdkManager& manager, FbxImporter& importer, int32_t id) const;
    FbxWriterBase* CreateWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t id) const;

    // Lowest matching id without regard to ASCII case; -1 when none.
    int32_t FindReaderByExtension(const char* extension) const;
    int32_t FindWriterByExtension(const char* extension) const;
    int32_t FindReaderByDescription(const char* description) const;
    int32_t FindWriterByDescription(const char* description) const;
    // The text after the last '.' of the name as an extension; false when there is none or it
    // matches nothing.
    bool DetectReaderFromFileName(const char* fileName, int32_t& id) const;
    bool DetectWriterFromFileName(const char* fileName, int32_t& id) const;

    bool IsFbxReader(int32_t id) const;
    bool IsFbxWriter(int32_t id) const;
    bool IsBuiltInReader(int32_t id) const;
    bool IsBuiltInWriter(int32_t id) const;
    int32_t ReaderCount() const { return readers_.GetCount(); }
    int32_t WriterCount() const { return writers_.GetCount(); }
    const char* ReaderExtension(int32_t id) const;
    const char* WriterExtension(int32_t id) const;
    const char* ReaderDescription(int32_t id) const;
    const char* WriterDescription(int32_t id) const;
    const char* const* WriterVersions(int32_t id) const;
    int32_t NativeReaderId() const { return nativeReaderId_; }
    int32_t NativeWriterId() const { return nativeWriterId_; }
    // The detection used when no format is given: by file name, else the native id.
    int32_t ReaderIdForFileName(const char* fileName) const;
    int32_t WriterIdForFileName(const char* fileName) const;

    // Every entry's IO-options callback, in id order.
    void AddReaderOptions(FbxIOSettings& settings) const;
    void AddWriterOptions(FbxIOSettings& settings) const;

private:
    void RegisterBuiltInFormats();
    void Destroy();

    FbxDynArray<FbxReaderEntry*> readers_;
    FbxDynArray<FbxWriterEntry*> writers_;
    int32_t nativeReaderId_ = -1;
    int32_t nativeWriterId_ = -1;
    bool builtIn_ = false;
};
