#pragma once
// FbxFieldStream: the record stream over one FBX file, the one object through which readers and
// writers reach it. It opens a binary or ASCII file (by name, on a caller's stream, file object
// or memory block) or creates one, reads or writes the "FBXHeaderExtension" record, divides a
// binary file into sections, and reads or writes the fields of the open section. Records are
// produced by FbxFieldStreamImpl (record_writer.h) and read by RecordParser (record_parser.h).

#include "foundation/text.h"
#include "foundation/time.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FbxConfinedFolder;
class FbxByteStream;
class FbxFieldStreamImpl;
class Field;
class FieldInstance;
class FbxReturnStatus;
class FbxStdioFile;
class FbxWriterBase;
class FbxXRefManager;
class RecordParser;
class StreamLayer;
class FbxFieldStream;

// Camera name, resolution mode, width and height of a file's "CurrentCameraResolution" record.
struct FbxCameraResolution {
    bool present = false;
    FbxText cameraName;
    FbxText resolutionMode;
    double width = 0;
    double height = 0;
};

// The header-extension values passed between the stream and its callers.
class FbxFileHeader {
public:
    FbxFileHeader() = default;
    virtual ~FbxFileHeader() = default;
    virtual void Reset();
    // Called at the end of a successful header-extension read while its block is current; a
    // derived header reads further records there. Whether reading may go on.
    virtual bool ReadExtraFields(FbxFieldStream& stream);
    void ResetCameraResolution() { cameraResolution = FbxCameraResolution(); }

    FbxCameraResolution cameraResolution;
    int32_t version = 0;
    bool creationTimePresent = false;
    FbxTimeStamp creationTime;
    FbxText creator;
    bool ioPluginFlag = false;
    bool pleFlag = false;
};

// "FBX201900" -> 201900 ...; -1 for an empty or unknown name (exact comparison).
int32_t FbxFileVersionFromName(const char* name);
// 7500 -> 7, 5, 0.
void FbxVersionNumberSplit(int32_t version, int32_t* major, int32_t* minor, int32_t* revision);
// The creator text of written files, with or without the build.
FbxText FbxCreatorText(bool withBuild);
// Versions a file can be created with: 5800, 6100, 7100-7500 stay, 7000 and 7099 become 7100,
// anything else 7500.
int32_t FbxNormalizeFileVersion(int32_t version);

// Whether a writer's registry entry is a built-in one. The registry installs the query; without
// one every writer counts as built-in.
using FbxWriterBuiltInQuery = bool (*)(const FbxWriterBase* writer);
void FbxSetWriterBuiltInQuery(FbxWriterBuiltInQuery query);

class FbxFieldStream {
public:
    // Version of a stream that has read nothing yet.
    static constexpr int32_t kDefaultVersion = 7500;
    // Name of the marker file inside a side folder made by this library; only such folders are
    // ever removed.
    static constexpr const char* kSideFolderMarker = ".fbxsdk-side-folder";

    FbxFieldStream(bool eightByteHeaders, FbxReturnStatus* status);
    virtual ~FbxFieldStream();
    FbxFieldStream(const FbxFieldStream&) = delete;
    FbxFieldStream& operator=(const FbxFieldStream&) = delete;

    // Writes the marker that lets CreateFile clear the folder later.
    [[nodiscard]] static bool MarkSideFolder(const char* folder);

    // ---- Lifetime ----
    // Finishes a binary section being written and closes the file. False, with status code 1,
    // when a write, flush or close failed.
    [[nodiscard]] bool FileClose(int32_t value = 0, void* data = nullptr);
    void Reset();

    // ---- Opening for reading ----
    [[nodiscard]] bool OpenFile(const char* name, void* reader, bool checkCrc, bool openMainSection, FbxFileHeader* header);
    [[nodiscard]] bool OpenStream(FbxByteStream* stream, void* streamData, void* reader, bool checkCrc, bool openMainSection,
                    FbxFileHeader* header);
    [[nodiscard]] bool OpenPlainFile(const char* name, void* reader, bool checkCrc, bool openMainSection, FbxFileHeader* header);
    [[nodiscard]] bool OpenFileObject(FbxStdioFile* file, void* reader, bool checkCrc, bool openMainSection, FbxFileHeader* header);
    // A file the caller opened for reading (owned from now on) under the name given; a null
    // file fails as a file that cannot be opened. strict tests the format as OpenFile does,
    // else as OpenPlainFile.
    [[nodiscard]] bool OpenRuntimeFile(FILE* file, const char* name, bool strict, bool checkCrc, bool openMainSection,
                                       FbxFileHeader* header);
    [[nodiscard]] bool OpenMemoryForAppend(void* block, int64_t size, void* reader, bool checkCrc, bool openMainSection,
                             FbxFileHeader* header);

    // ---- Creating ----
    [[nodiscard]] bool CreateFile(const char* name, FbxWriterBase* writer, int32_t version, bool binary, bool encrypted);
    [[nodiscard]] bool OpenStreamForWriting(FbxByteStream* stream, void* streamData, FbxWriterBase* writer, int32_t version,
                              bool binary, bool encrypted);
    [[nodiscard]] bool WriteFileStart(FbxFileHeader* header);
    [[nodiscard]] bool CreateFileWithHeader(const char* name, FbxWriterBase* writer, bool binary, bool encrypted,
                              FbxFileHeader* header);
    [[nodiscard]] bool CreateStreamWithHeader(FbxByteStream* stream, void* streamData, FbxWriterBase* writer, bool binary,
                                bool encrypted, FbxFileHeader* header);
    [[nodiscard]] bool WriteFileHeader();
    void BeginHeaderExtension();
    void WriteHeaderExtension(FbxFileHeader* header);
    void EndHeaderExtension();
    [[nodiscard]] bool BeginSectionBody();

    // ---- Sections ----
    [[nodiscard]] bool OpenMainSection() { return OpenSection(0); }
    // The main section for a look at its first records: an ASCII file is read up to and including
    // the first record of this name (all of it when there is none). Only those records can be
    // found until the section is closed; a later OpenMainSection reads it whole.
    [[nodiscard]] bool OpenMainSectionUntil(const char* lastName) { return OpenSection(0, lastName); }
    int32_t ExtraSectionCount() const;
    [[nodiscard]] bool OpenExtraSection(int32_t index) { return OpenSection(index + 1); }
    [[nodiscard]] bool AppendSection(bool replaceLast);
    void CloseSection();
    int32_t CurrentSectionIndex() const { return currentSection_; }
    int32_t CurrentSectionVersion() const { return SectionVersion(currentSection_); }
    int32_t SectionVersion(int32_t index) const;
    int32_t SectionCount() const { return static_cast<int32_t>(sectionStarts_.size()); }
    int64_t SectionStart(int32_t index) const;
    bool IsWritingSection() const { return writingSection_; }

    // ---- Properties ----
    bool IsBinary() const;
    bool IsEncrypted() const { return encrypted_; }
    bool IsByteSwapped() const;
    int32_t FileVersion() const { return version_; }
    bool IsVersion2000OrLater() const { return version2000_; }
    void SetVersion2000OrLater(bool on) { version2000_ = on; }
    void SetCacheSize(int32_t size) { cacheSize_ = size; }
    int32_t CacheSize() const { return cacheSize_; }
    void SetVersion7Mode(bool on);
    bool IsVersion7Mode() const;
    void SetCompressArrays(bool on);
    bool IsCompressingArrays() const;
    void SetCompressMinSize(int32_t bytes);
    int32_t CompressMinSize() const;
    void SetCompressLevel(int32_t level);
    int32_t CompressLevel() const;
    bool IsVersion5Layout() const { return version5Layout_; }
    void SetVersion5Layout(bool on) { version5Layout_ = on; }
    bool HasExtractedEmbeddedData() const { return embeddedExtracted_; }
    const char* FileName() const { return fileName_.CStr(); }
    const char* FullPath() const { return fullPath_.CStr(); }
    const char* Folder() const { return folder_.CStr(); }
    const FbxTimeStamp& CreationTime() const { return creationTime_; }
    int32_t HeaderWidth() const; // 4 or 8
    FbxReturnStatus* Status() const { return status_; }
    FbxFieldStreamImpl* Impl() const { return impl_; }
    // Passes when the file carries a valid CRC trailer, or is not an encrypted binary file read.
    [[nodiscard]] bool CheckCrc();

    // ---- Password ----
    bool IsPasswordProtected() const { return passwordSet_; }
    [[nodiscard]] bool CheckPassword(const char* password);
    [[nodiscard]] bool WritePassword(const char* password);
    void ReadPasswordField();

    // ---- Reading: navigation ----
    [[nodiscard]] bool FindField(const char* name);
    [[nodiscard]] bool FindFieldInstance(const char* name, int32_t n);
    [[nodiscard]] bool FindFieldByIndex(int32_t fieldIndex, int32_t n);
    int32_t FieldInstanceCount(const char* name);
    int32_t FieldCount();
    const char* FieldNameAt(int32_t index);
    // Record names of the current block in the order the file first holds them.
    const char* FieldNameInFileOrder(int32_t index);
    void EndField();
    bool IsBlockField();
    [[nodiscard]] bool EnterBlock();
    void LeaveBlock();
    void RewindBlock();
    int32_t ValueCount();
    int32_t RemainingValueCount();
    // Bytes of the file being read (of the layer the records come from); 0 when none is open.
    // What a count alone asks to allocate is held to it.
    int64_t FileSize() const;
    char NextValueType();
    // The type code of the current record's value at that index (the cursor stays).
    char ValueTypeAt(int32_t index);

    // ---- Reading: values ----
    // Pointers handed out by the reads below:
    // - ReadStringValue / ReadStringField: the text stays valid until the block holding the record
    //   is left (LeaveBlock, or EnterBlock on another record of the enclosing block), the section
    //   is closed or the stream is closed or opened again. Several strings of one record may be
    //   held at once. ReadStringText / ReadStringFieldText hand back an owned copy instead; a
    //   default passed to ReadStringField comes back as the caller's own pointer.
    // - ReadBytesValue / ReadBytesField: binary files, as long as a string; ASCII files decode into
    //   the record's scratch, valid until the next bytes or array read of the same record.
    // - Read*Array: the record's scratch, valid until the next bytes or array read of the same
    //   record, and at most as long as a string.
    char ReadCharValue();
    int8_t ReadByteValue();
    uint8_t ReadUByteValue();
    int16_t ReadShortValue();
    uint16_t ReadUShortValue();
    int32_t ReadIntValue();
    uint32_t ReadUIntValue();
    bool ReadBoolValue();
    int64_t ReadInt64Value();
    uint64_t ReadUInt64Value();
    float ReadFloatValue();
    double ReadDoubleValue();
    const char* ReadStringValue();
    const char* ReadStringValueConst() { return ReadStringValue(); }
    // The next value as an owned text (zero bytes inside a binary string are kept).
    FbxText ReadStringText();
    FbxTimeValue ReadTimeValue();
    void ReadTimeSpanValue(FbxTimeValue* start, FbxTimeValue* stop);
    const void* ReadBytesValue(int64_t* length);
    void ReadFloatValues(float* out, int32_t n);
    void ReadFloat3Value(float* out) { ReadFloatValues(out, 3); }
    void ReadFloat4Value(float* out) { ReadFloatValues(out, 4); }
    void ReadDoubleValues(double* out, int32_t n);
    void ReadDouble3Value(double* out) { ReadDoubleValues(out, 3); }
    void ReadDouble4Value(double* out) { ReadDoubleValues(out, 4); }

    // ---- Reading: named fields (default when absent; the field is ended) ----
    char ReadCharField(const char* name, char defaultValue);
    int8_t ReadByteField(const char* name, int8_t defaultValue);
    uint8_t ReadUByteField(const char* name, uint8_t defaultValue);
    int16_t ReadShortField(const char* name, int16_t defaultValue);
    uint16_t ReadUShortField(const char* name, uint16_t defaultValue);
    int32_t ReadIntField(const char* name, int32_t defaultValue);
    uint32_t ReadUIntField(const char* name, uint32_t defaultValue);
    bool ReadBoolField(const char* name, bool defaultValue);
    int64_t ReadInt64Field(const char* name, int64_t defaultValue);
    uint64_t ReadUInt64Field(const char* name, uint64_t defaultValue);
    float ReadFloatField(const char* name, float defaultValue);
    double ReadDoubleField(const char* name, double defaultValue);
    const char* ReadStringField(const char* name, const char* defaultValue = "");
    const char* ReadStringFieldConst(const char* name, const char* defaultValue = "")
    {
        return ReadStringField(name, defaultValue);
    }
    FbxText ReadStringFieldText(const char* name, const char* defaultValue = "");
    FbxTimeValue ReadTimeField(const char* name);
    void ReadTimeSpanField(const char* name, FbxTimeValue* start, FbxTimeValue* stop);
    const void* ReadBytesField(const char* name, int64_t* length);
    void ReadFloatValuesField(const char* name, float* out, const float* defaults, int32_t n);
    void ReadFloat3Field(const char* name, float* out, const float* defaults) { ReadFloatValuesField(name, out, defaults, 3); }
    void ReadFloat4Field(const char* name, float* out, const float* defaults) { ReadFloatValuesField(name, out, defaults, 4); }
    void ReadDoubleValuesField(const char* name, double* out, const double* defaults, int32_t n);
    void ReadDouble3Field(const char* name, double* out, const double* defaults) { ReadDoubleValuesField(name, out, defaults, 3); }
    void ReadDouble4Field(const char* name, double* out, const double* defaults) { ReadDoubleValuesField(name, out, defaults, 4); }

    // ---- Reading: arrays (elements owned by the parser; count 0 and an empty array otherwise) ----
    const bool* ReadBoolArray(int64_t* count);
    const signed char* ReadByteArray(int64_t* count);
    const unsigned char* ReadUByteArray(int64_t* count);
    const int16_t* ReadShortArray(int64_t* count);
    const uint16_t* ReadUShortArray(int64_t* count);
    const int32_t* ReadIntArray(int64_t* count);
    const uint32_t* ReadUIntArray(int64_t* count);
    const float* ReadFloatArray(int64_t* count);
    const double* ReadDoubleArray(int64_t* count);
    const int64_t* ReadInt64Array(int64_t* count);
    const uint64_t* ReadUInt64Array(int64_t* count);
    // The same reads straight into the caller's storage: reserve(context, n) is called once,
    // with the element count, when the value can really hold that many, and gives room for n
    // elements (or null: the stream's own buffer holds them). The result is that room when it
    // was used; on a failed read the room may hold part of the values.
    using ArrayReserveProc = void* (*)(void* context, int64_t count);
    const int32_t* ReadIntArrayInto(int64_t* count, ArrayReserveProc reserve, void* context);
    const double* ReadDoubleArrayInto(int64_t* count, ArrayReserveProc reserve, void* context);

    // ---- Where reading failed ----
    // The record path ("Objects/Geometry/Vertices", "" for a section's top level) and the file
    // position of the first failure of the stream since it was last opened; -1 and "" when none.
    // Failures are blocks that cannot be read (with their status message) and array values whose
    // content is broken (the array read gives count 0; the caller reports).
    const char* FailurePath() const { return failurePath_.CStr(); }
    int64_t FailureOffset() const { return failureOffset_; }
    bool HasFailureLocation() const { return failureOffset_ >= 0; }
    // Whether that first failure was an allocation that could not be made (the file may be sound).
    bool FailureOutOfMemory() const { return failureNoMemory_; }
    // Keeps the current record (path and position) as the failure location, for a caller that
    // finds its values unusable or cannot hold them; a location kept before stays.
    void MarkFailureHere(bool outOfMemory = false);

    // ---- Writing: records and blocks ----
    void BeginWriteField(const char* name);
    void EndWriteField();
    void BeginWriteBlock();
    void EndWriteBlock();
    void BeginWriteObjectBlock(const char* name, const char* objectName, const char* type);
    void EndWriteObjectBlock();
    void WriteComment(const char* text);

    // ---- Writing: values ----
    void WriteCharValue(char value);
    void WriteByteValue(int8_t value);
    void WriteUByteValue(uint8_t value);
    void WriteShortValue(int16_t value);
    void WriteUShortValue(uint16_t value);
    void WriteIntValue(int32_t value);
    void WriteUIntValue(uint32_t value);
    void WriteBoolValue(bool value);
    void WriteInt64Value(int64_t value);
    void WriteUInt64Value(uint64_t value);
    void WriteFloatValue(float value);
    void WriteDoubleValue(double value);
    void WriteStringValue(const char* text);
    void WriteStringValueConst(const char* text) { WriteStringValue(text); }
    void WriteTextValue(const FbxText& text);
    void WriteTimeValue(FbxTimeValue time);
    void WriteTimeSpanValue(FbxTimeValue start, FbxTimeValue stop);
    void WriteFloatValues(const float* values, int32_t n);
    void WriteFloat3Value(const float* values) { WriteFloatValues(values, 3); }
    void WriteFloat4Value(const float* values) { WriteFloatValues(values, 4); }
    void WriteDoubleValues(const double* values, int32_t n);
    void WriteDouble3Value(const double* values) { WriteDoubleValues(values, 3); }
    void WriteDouble4Value(const double* values) { WriteDoubleValues(values, 4); }
    [[nodiscard]] bool WriteBytesValue(const void* data, int64_t length);
    int64_t MaxRawValueSize() const;

    // ---- Writing: one-call fields ----
    void WriteCharField(const char* name, char value);
    void WriteByteField(const char* name, int8_t value);
    void WriteUByteField(const char* name, uint8_t value);
    void WriteShortField(const char* name, int16_t value);
    void WriteUShortField(const char* name, uint16_t value);
    void WriteIntField(const char* name, int32_t value);
    void WriteUIntField(const char* name, uint32_t value);
    void WriteBoolField(const char* name, bool value);
    void WriteInt64Field(const char* name, int64_t value);
    void WriteUInt64Field(const char* name, uint64_t value);
    void WriteFloatField(const char* name, float value);
    void WriteDoubleField(const char* name, double value);
    void WriteStringField(const char* name, const char* text);
    void WriteStringFieldConst(const char* name, const char* text) { WriteStringField(name, text); }
    void WriteTextField(const char* name, const FbxText& text);
    void WriteTimeField(const char* name, FbxTimeValue time);
    void WriteTimeSpanField(const char* name, FbxTimeValue start, FbxTimeValue stop);
    void WriteBytesField(const char* name, const void* data, int64_t length);
    void WriteFloatValuesField(const char* name, const float* values, int32_t n);
    void WriteFloat3Field(const char* name, const float* values) { WriteFloatValuesField(name, values, 3); }
    void WriteFloat4Field(const char* name, const float* values) { WriteFloatValuesField(name, values, 4); }
    void WriteDoubleValuesField(const char* name, const double* values, int32_t n);
    void WriteDouble3Field(const char* name, const double* values) { WriteDoubleValuesField(name, values, 3); }
    void WriteDouble4Field(const char* name, const double* values) { WriteDoubleValuesField(name, values, 4); }

    // ---- Writing: arrays (item count, data, components per item, stride in bytes or 0) ----
    void WriteBoolArray(int64_t n, const bool* data, int32_t components = 1, int64_t stride = 0);
    void WriteCharArray(int64_t n, const signed char* data, int32_t components = 1, int64_t stride = 0);
    void WriteByteArray(int64_t n, const unsigned char* data, int32_t components = 1, int64_t stride = 0);
    void WriteShortArray(int64_t n, const int16_t* data, int32_t components = 1, int64_t stride = 0);
    void WriteUShortArray(int64_t n, const uint16_t* data, int32_t components = 1, int64_t stride = 0);
    void WriteIntArray(int64_t n, const int32_t* data, int32_t components = 1, int64_t stride = 0);
    void WriteUIntArray(int64_t n, const uint32_t* data, int32_t components = 1, int64_t stride = 0);
    void WriteFloatArray(int64_t n, const float* data, int32_t components = 1, int64_t stride = 0);
    void WriteDoubleArray(int64_t n, const double* data, int32_t components = 1, int64_t stride = 0);
    void WriteInt64Array(int64_t n, const int64_t* data, int32_t components = 1, int64_t stride = 0);
    void WriteUInt64Array(int64_t n, const uint64_t* data, int32_t components = 1, int64_t stride = 0);

    // ---- Seams of the embedded-media layer ----
    void* Reader() const { return reader_; }
    FbxWriterBase* Writer() const { return writer_; }
    void SetReferenceManager(FbxXRefManager* manager) { referenceManager_ = manager; }
    FbxXRefManager* GetReferenceManager() const { return referenceManager_; }

    // ---- Media folders and embedded files ----
    // Folders beside the open file: the media folder "<name>.fbm/" (with "templates/" under it)
    // and the project folder "<name>.fbd/". Operations returning const char* hand out one
    // scratch text that the next such call overwrites. Every open and create forgets the media
    // folder and the names written.
    // Pieces in which embedded files are copied; in ASCII files each piece is one value.
    static constexpr int64_t kEmbedPieceBytes = 524288;
    // Files this large or larger cannot be embedded: a raw value's length is a 32-bit number.
    static constexpr int64_t kMaxEmbeddedFileBytes = int64_t(1) << 31;

    void SetMediaFolder(const char* folder);
    const char* MediaFolderSetting() const { return mediaFolder_.CStr(); }
    // The media folder; with create, resolved (and made) first when not known yet.
    FbxText MediaFolder(bool create, const char* baseFolder = nullptr);
    // The folder for a dotted template name under the media folder's "templates" folder: a.b.c
    // gives templates/a/b. With create and no media folder to be had, under the private folder
    // instead. "" when there is no such folder, a part is no plain name, or a file in the
    // folder would have a path too long for the system's calls.
    const char* TemplatesFolder(const char* dottedName, bool create);
    const char* FbdFolder(bool create) { return FolderBesideFile(create, ".fbd"); }
    // The open file's name with its extension replaced by the suffix, ending in '/'. "" when
    // it does not exist and create is off; a failed creation reports code 1.
    const char* FolderBesideFile(bool create, const char* suffix);
    // Finds or makes the media folder: base folder, project "EmbeddedFileProject", beside the
    // file, project "TemporaryFileProject", the temporary folder, in that order.
    [[nodiscard]] bool ResolveMediaFolder(FbxXRefManager* manager, FbxText* folder, const char* baseFolder);
    const char* FullPathInFileFolder(const char* name);
    const char* PathInFileFolder(const char* name) { return FullPathInFileFolder(name); }
    const char* RelativePathFromFileFolder(const char* path);
    const char* RelativePathFromFolder(const char* path);
    // Writes the raw values of the current field, from the value cursor on, into a file named
    // after fileName's file-name part inside the target folder (the media folder when empty).
    // The file is written under a temporary name and renamed when complete; a name already
    // written through this stream is not written again. A source name extracted before names
    // that file again, unless the field brings other bytes: those go under the next free name.
    // "templates" at the top of the media or private folder is left to TemplatesFolder.
    // fileName and relativeName receive the file used. False when nothing usable was written or
    // found; the value cursor is then where it was, so the values can still be kept.
    [[nodiscard]] virtual bool ExtractEmbeddedData(FbxText& fileName, FbxText& relativeName, const char* targetFolder,
                                                   bool* written);
    // Writes a file's bytes as one raw value of the record begun by the caller (in ASCII files:
    // one Base64 value per piece). The alternative path is tried when the first does not open.
    // A file written through this stream before adds nothing and succeeds. Files of
    // kMaxEmbeddedFileBytes or more are refused with code 3.
    [[nodiscard]] bool WriteEmbeddedFile(const char* path, const char* alternativePath);
    // The same for bytes held in memory, written as a file of those bytes would be.
    [[nodiscard]] bool WriteEmbeddedBytes(const void* bytes, int64_t size);
    // Longest file name (in bytes) an extraction makes: file systems refuse longer ones.
    static constexpr size_t kMaxExtractedNameBytes = 255;
    // A file name that a folder accepts: the name itself when short enough, else its head (cut
    // at a character), a hash of the whole name and its extension, within
    // kMaxExtractedNameBytes. Different long names give different results.
    static FbxText FittingFileName(const char* name);
    // folder + name, or folder + "k/" + name with the first k that gives a path not written yet
    // and whose "k" is a folder or nothing yet (that folder is created when create is set).
    void UniqueFileName(const char* folder, const char* name, FbxText& path, bool create);
    bool WasWritten(const char* path) const { return path && writtenNames_.count(path) != 0; }
    // True when a symbolic link or a non-folder stands at the media folder's name: nothing is
    // extracted then (no other folder is used in its place).
    bool MediaFolderRefused() const { return mediaFolderRefused_; }
    // The system's error number of the written file's first short write (0: none known).
    int32_t WriteErrno() const;
    // True for a path below the private folder this stream made (none made: false).
    bool IsInPrivateFolder(const char* path) const
    {
        size_t n = privateFolder_.Length();
        if (n > 0 && privateFolder_.CStr()[n - 1] == '/')
            --n;
        return n > 0 && path && std::strncmp(path, privateFolder_.CStr(), n) == 0 && path[n] == '/';
    }

protected:
    void SetEmbeddedDataExtracted(bool on) { embeddedExtracted_ = on; }

private:
    enum EOpenMode : int32_t { kRead = 0, kWrite = 1, kReadAppend = 2 };

    [[nodiscard]] bool OpenSection(int32_t index, const char* lastName = nullptr);
    // ExtractEmbeddedData without putting the value cursor back on failure.
    [[nodiscard]] bool ExtractFieldToFile(FbxText& fileName, FbxText& relativeName, const char* targetFolder,
                                          bool* written);
    // Keeps where a read failed, once: the path of the block plus the record name, and an offset.
    void NoteFailure(const RecordParser* parser, const char* recordName, int64_t offset, bool outOfMemory = false);
    void NoteBlockFailure(const RecordParser* parser);
    // Where the opening section's walk failed, put where the file ends when it is cut short: the
    // byte named is the start of the part holding the file's last byte.
    void NoteSectionFailure(int32_t index, const RecordParser* parser, bool identity);
    // Whether the open file holds a byte at the position (the read position is kept).
    bool HoldsByte(int64_t position);
    // Closes what is open, resets and makes a fresh base layer.
    bool Prepare();
    // systemError, when given: the system's error number of the failed write or close (0: none
    // known).
    void FinishAndCloseChain(bool* writeFailed, int32_t* systemError = nullptr);
    bool OpenSequence(bool strict, bool checkCrc, bool openMainSection, FbxFileHeader* header);
    // After a file open: on into OpenSequence when opened, else "Unable to open file" with
    // fullPath_ and the stream closed.
    bool StartReading(bool opened, bool strict, bool checkCrc, bool openMainSection, FbxFileHeader* header);
    bool ReadHeaderExtension(FbxFileHeader* header, int64_t* after);
    bool CreateCommon(FbxWriterBase* writer, int32_t version, bool binary, bool encrypted);
    bool CheckIdentity(RecordParser* parser, int32_t index);
    bool WriteIdentityRecords();
    // After the null record of a binary section being written.
    bool WriteSectionFooter();
    void FailOpen();
    void ReportCorrupted(int32_t code);
    void SetPaths(const FbxText& given, const FbxText& full);
    // Hands an open runtime file to the base layer, which owns it from then on (closed on failure).
    bool AdoptRuntimeFile(FILE* file, const char* name);
    void DropParsers();
    FieldInstance* CurrentInstance() const;
    Field* CurrentField() const;
    void SetBlock(RecordParser* parser);
    // Reads (open) or writes (create) the cipher block at the current position and stacks the
    // cipher layer after it.
    bool StackCipherLayer();
    void ForgetStoredPassword();
    bool ProjectMediaFolder(const FbxText& project);
    bool WriteValuesToFile(std::FILE* out, FbxConfinedFolder& folder, const FbxText& temporary,
                           const FbxText& target);
    // Sets the media folder when a folder (not a link) stands or can be made at that name.
    bool UseMediaFolder(const FbxText& folder);
    // A private folder of the temporary folder, made on first use; "" when it cannot be made.
    FbxText PrivateFolder();
    template <typename T, typename Read>
    T NextValue(Read read);
    template <typename T>
    const T* NextArray(int64_t* count);
    template <typename T>
    const T* NextArrayInto(int64_t* count, ArrayReserveProc reserve, void* context);

    FbxReturnStatus* status_;
    FbxFieldStreamImpl* impl_ = nullptr;
    StreamLayer* baseLayer_ = nullptr;
    StreamLayer* layer_ = nullptr; // the current layer: the base layer or one stacked on it

    bool encrypted_ = false;
    // The "FBXHeaderExtension" record read at open: where it starts and ends (-1: none).
    int64_t headerRecordStart_ = -1;
    int64_t headerRecordEnd_ = -1;
    int32_t version_ = kDefaultVersion;
    bool version2000_ = false;
    int32_t openMode_ = kRead;
    bool writingSection_ = false;
    int32_t currentSection_ = -1;
    std::vector<int64_t> sectionStarts_;
    std::vector<int32_t> sectionVersions_;
    int32_t cacheSize_ = 8;
    bool version5Layout_ = false;
    bool embeddedExtracted_ = false;
    bool passwordSet_ = false;
    std::string password_;
    FbxTimeStamp creationTime_;
    FbxText folder_;
    FbxText givenName_;
    FbxText fileName_;
    FbxText fullPath_;
    FbxText mediaFolder_;
    FbxText scratchPath_;
    std::set<std::string> writtenNames_;
    // Per source name already extracted, the path its bytes went to.
    std::map<std::string, std::string> extractedPaths_;
    // Per folder + name, the first number worth trying for a unique name: lower ones are taken.
    std::map<std::string, int32_t> nextUniqueNumber_;
    FbxText privateFolder_;
    bool mediaFolderRefused_ = false;
    void* reader_ = nullptr;
    FbxWriterBase* writer_ = nullptr;
    FbxXRefManager* referenceManager_ = nullptr;

    std::unique_ptr<RecordParser> sectionParser_;
    RecordParser* blockParser_ = nullptr;
    std::unique_ptr<RecordParser> keptMainParser_;

    FbxText failurePath_;
    int64_t failureOffset_ = -1;
    bool failureNoMemory_ = false;
};
