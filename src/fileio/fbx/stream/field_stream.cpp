/*
 * Drives a whole FBX file on top of a byte layer: opening or creating it, walking its sections,
 * and moving typed values in and out of named fields. Opening attaches a source to baseLayer_ and
 * runs OpenSequence; creating opens a target and runs WriteFileStart; both may stack a cipher
 * layer, after which layer_ differs from baseLayer_. Reads go through blockParser_, the parser of
 * the block entered last, whose cursors pick the record and the value. Writes go to impl_ as
 * nested records. Errors collect in status_, while the first damaged place is noted apart from it.
 */
#include "fileio/fbx/stream/field_stream.h"

#include "fileio/fbx/stream/crc_file.h"
#include "fileio/fbx/stream/encrypted_file.h"
#include "fileio/fbx/stream/file_framing.h"
#include "fileio/fbx/stream/file_password.h"
#include "fileio/fbx/stream/record_parser.h"
#include "fileio/fbx/stream/record_writer.h"
#include "fileio/fbx/stream/stream_layer.h"
#include "foundation/ascii_case.h"
#include "foundation/confined_folder.h"
#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "foundation/secure_memory.h"
#include "foundation/stdio_file.h"
#include "manager/status.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>

using namespace FbxRecord;

namespace {

// A write that fell short: with the system's reason when one is known.
void SetWriteFailure(FbxReturnStatus* status, int32_t error)
{
    // The first error wins: a status that is already set keeps its code and text, since later
    // failures are often only results of it.
    if (!status || status->Code() != 0)
        return;
    if (error != 0)
        status->SetFormatted(FbxReturnStatus::UnknownError, "Unable to write the file: %s", std::strerror(error));
    else
        status->SetCode(FbxReturnStatus::UnknownError);
}

constexpr const char* kCorrupted = "File is corrupted %s";
constexpr const char* kUnableToOpen = "Unable to open file %s";
constexpr const char* kUnableToOpenBecause = "Unable to open file %s: %s";
constexpr const char* kNotRegularFile = "not a regular file";
constexpr const char* kLinkToNoFile = "a link that leads to no file";
constexpr const char* kLinkOutOfFolder = "a link that leads out of its folder";
constexpr const char* kUnableToCreate = "Unable to create file %s";
constexpr const char* kEncryptionNotSupported = "Encryption type is not supported";
constexpr const char* kRawTooLarge = "Raw data size too large for current file mode";
constexpr const char* kNotOpened = "File not opened";
constexpr const char* kCrcFailed = "CRC check failed";
constexpr const char* kPasswordNotStorable = "Password cannot be stored";
constexpr const char* kSectionTooLarge = "Write error : Section too large for its footer";
constexpr const char* kCannotReplace = "Unable to replace the last section";
constexpr const char* kCipherBlockUnreadable = "Unable to read the cipher block";
constexpr const char* kNoRandomSource = "Unable to make a cipher key";

constexpr const char* kHeaderExtension = "FBXHeaderExtension";
constexpr const char* kCreatorName = "ZOZ AZE/DAD Avavira";
constexpr const char* kCreatorVersion = "2019.0";
constexpr const char* kCreatorBuild = "b92b15b23";
// ReadHeaderExtension tests this number before it looks for the optional parts: the camera needs
// more than 1000, time stamp and creator more than 1001, the other flags more than 1002. At 1003
// all of them are looked for.
constexpr int32_t kHeaderExtensionVersion = 1003;
// The reader takes the time fields only when this is above 999.
constexpr int32_t kCreationTimeStampVersion = 1000;

// Raw values longer than these are refused: binary, ASCII in FBX 7 mode, other ASCII.
constexpr int64_t kMaxRawBinary = 2147483647;
// At four Base64 characters for three bytes, 2688 bytes come to 3584 characters and 762 bytes to
// 1016.
constexpr int64_t kMaxRawAscii7 = 2688;
constexpr int64_t kMaxRawAscii = 762;

// A format name and the version number it selects. Names are compared whole and with their case.
struct VersionName {
    const char* name;
    int32_t version;
};
constexpr VersionName kVersionNames[] = {
    {"FBX201900", 201900}, {"FBX201800", 201800}, {"FBX201600", 201600},         {"FBX201400", 201400},
    {"FBX201300", 201300}, {"FBX201200", 201200}, {"FBX201100", 201100},         {"FBX201000", 201000},
    {"FBX200900", 200900}, {"FBX200611", 200611}, {"FBX200608", 200608},         {"FBX200602_MB75", 200602},
    {"FBX60_MB60", 6000},  {"FBX200508_MB70", 2005},
};

// Versions a writer gets as asked; FbxNormalizeFileVersion maps the others onto 7100 or 7500.
constexpr int32_t kKeptVersions[] = {5800, 6100, 7100, 7200, 7300, 7400, 7500};

// One value for the whole process. While it is null, WriteHeaderExtension leaves the OtherFlags
// block out.
FbxWriterBuiltInQuery gWriterBuiltInQuery = nullptr;

} // namespace

// =============================================================================================
// Free functions and the header record

int32_t FbxFileVersionFromName(const char* name)
{
    // Null and unknown names both give -1, which no entry of the table uses.
    if (!name)
        return -1;
    for (const VersionName& v : kVersionNames)
        if (std::strcmp(name, v.name) == 0)
            return v.version;
    return -1;
}

// Works on the decimal digits: 7500 splits into 7, 5 and 0, and 201900 into 201, 9 and 0. Null
// outputs are skipped, so a caller can ask for one part alone.
void FbxVersionNumberSplit(int32_t version, int32_t* major, int32_t* minor, int32_t* revision)
{
    if (major)
        *major = version / 1000;
    if (minor)
        *minor = (version % 1000) / 100;
    if (revision)
        *revision = version % 100;
}

FbxText FbxCreatorText(bool withBuild)
{
    FbxText text(kCreatorName);
    text += " version ";
    text += kCreatorVersion;
    if (withBuild) {
        text += " build=";
        text += kCreatorBuild;
    }
    return text;
}

// 7000 and 7099 go up to 7100. Whatever else is not in the kept list becomes 7500, such as 2005,
// or the 0 that a create call without a header passes.
int32_t FbxNormalizeFileVersion(int32_t version)
{
    for (int32_t kept : kKeptVersions)
        if (version == kept)
            return version;
    if (version == 7000 || version == 7099)
        return 7100;
    return 7500;
}

void FbxSetWriterBuiltInQuery(FbxWriterBuiltInQuery query)
{
    gWriterBuiltInQuery = query;
}

void FbxFileHeader::Reset()
{
    cameraResolution = FbxCameraResolution();
    version = 0;
    creationTimePresent = false;
    creationTime = FbxTimeStamp();
    creator.Clear();
    ioPluginFlag = false;
    pleFlag = false;
}

// Called by ReadHeaderExtension while the header extension is still the current block, so fields
// can be looked up on the stream. False from here fails the open.
bool FbxFileHeader::ReadExtraFields(FbxFieldStream&)
{
    return true;
}

// =============================================================================================
// Lifetime

FbxFieldStream::FbxFieldStream(bool eightByteHeaders, FbxReturnStatus* status) : status_(status)
{
    // The width of the record headers is fixed for the life of the stream. OpenSequence refuses a
    // file whose version needs the other width.
    if (status_)
        status_->Clear();
    impl_ = eightByteHeaders ? FbxFieldStreamImpl::Create64(status) : FbxFieldStreamImpl::Create32(status);
    // From here on the stream and impl_ report into the same status object.
    if (impl_)
        status_ = impl_->Status();
    Reset();
}

FbxFieldStream::~FbxFieldStream()
{
    // Closing first gives a section still being written its footer. A destructor cannot return the
    // outcome, so a caller who needs to know whether the file is complete calls FileClose
    // beforehand.
    FinishAndCloseChain(nullptr);
    Reset();
    FbxFieldStreamImpl::Destroy(impl_);
}

// Leaves an empty marker file in a folder. CreateFile removes a project folder beside a new file
// only when it finds this marker, so a folder without one stays.
bool FbxFieldStream::MarkSideFolder(const char* folder)
{
    if (!folder || !*folder)
        return false;
    const FbxText marker = FbxPathTools::Bind(folder, kSideFolderMarker, false);
    FbxStdioFile file;
    if (!file.Open(marker.CStr(), 3, true))
        return false;
    return file.Close();
}

void FbxFieldStream::DropParsers()
{
    // blockParser_ and impl_ must let go of the parser before the owning pointers destroy it.
    SetBlock(nullptr);
    sectionParser_.reset();
    keptMainParser_.reset();
}

// Keeps blockParser_ and the pointer held by impl_ in step. Field lookups use the first and array
// reads go through the second, so setting one alone would mix two blocks.
void FbxFieldStream::SetBlock(RecordParser* parser)
{
    blockParser_ = parser;
    if (impl_)
        impl_->SetBlockParser(parser);
}

// Puts the stream back to its state before an open; callers close the layers first. The noted
// failure is left alone on purpose: FailOpen runs this after the failure was noted, and Prepare
// clears it for the next file.
void FbxFieldStream::Reset()
{
    DropParsers();
    if (impl_) {
        // impl_ has to drop its stream pointer before the layers are deleted below.
        impl_->SetStream(nullptr);
        impl_->SetBinary(false);
        impl_->SetByteSwapped(false);
        impl_->ResetWriterState();
    }
    // A stacked cipher layer goes first, because it holds a pointer to the base layer without
    // owning it.
    if (layer_ != baseLayer_)
        FbxDelete(layer_);
    delete baseLayer_;
    layer_ = baseLayer_ = nullptr;
    encrypted_ = false;
    headerRecordStart_ = headerRecordEnd_ = -1;
    version_ = kDefaultVersion;
    version2000_ = false;
    openMode_ = kRead;
    writingSection_ = false;
    currentSection_ = -1;
    sectionStarts_.clear();
    sectionVersions_.clear();
    embeddedExtracted_ = false;
    passwordSet_ = false;
    ForgetStoredPassword();
    folder_.Clear();
    givenName_.Clear();
    fileName_.Clear();
    fullPath_.Clear();
    mediaFolder_.Clear();
    scratchPath_.Clear();
    writtenNames_.clear();
    extractedPaths_.clear();
    nextUniqueNumber_.clear();
    privateFolder_.Clear();
    mediaFolderRefused_ = false;
}

// Ends a section still being written, drops the parsers and closes from the top layer down, so
// that a cipher block still held reaches the file. A failure is reported only when the file was
// open for writing or appending. With nothing open the outputs stay untouched, so the caller has
// to set them beforehand.
void FbxFieldStream::FinishAndCloseChain(bool* failed, int32_t* systemError)
{
    if (!baseLayer_ || !baseLayer_->IsOpen())
        return;
    if (IsBinary() && writingSection_)
        CloseSection();
    DropParsers();
    const bool writing = openMode_ != kRead;
    bool ok = layer_->GetError() == 0;
    // The reason for the first failed write is preferred; errno from the close serves only when
    // the layer has none.
    int32_t error = layer_->WriteErrno();
    // What stays buffered reaches the file at the close, whose failure says why.
    errno = 0;
    if (!layer_->Close()) {
        ok = false;
        if (error == 0)
            error = errno;
    }
    if (failed)
        *failed = writing && !ok;
    if (systemError)
        *systemError = writing && !ok ? error : 0;
}

bool FbxFieldStream::FileClose(int32_t value, void* data)
{
    bool failed = false;
    int32_t error = 0;
    if (baseLayer_ && baseLayer_->IsOpen()) {
        // The footer has to be written and the parsers dropped before Extra gets its data.
        // FinishAndCloseChain repeats both steps and then finds nothing left to do, because
        // CloseSection has cleared writingSection_.
        if (IsBinary() && writingSection_)
            CloseSection();
        DropParsers();
        if (value != 0 && data)
            layer_->Extra(value, data);
        FinishAndCloseChain(&failed, &error);
    }
    Reset();
    // Reported after Reset, which leaves the status alone; a status set earlier keeps its message.
    if (failed) {
        SetWriteFailure(status_, error);
        return false;
    }
    return true;
}

bool FbxFieldStream::Prepare()
{
    // The common start of the open and create calls: an earlier file is closed and forgotten, and
    // a fresh base layer, not open yet, becomes both baseLayer_ and layer_. After a false result
    // there is no layer to use.
    FinishAndCloseChain(nullptr);
    Reset();
    if (!impl_)
        return false;
    baseLayer_ = new (std::nothrow) StreamLayer();
    if (!baseLayer_) {
        if (status_)
            status_->SetCode(FbxReturnStatus::InsufficientMemory);
        return false;
    }
    layer_ = baseLayer_;
    impl_->SetStream(layer_);
    embeddedExtracted_ = false;
    failurePath_.Clear();
    failureOffset_ = -1;
    failureNoMemory_ = false;
    return true;
}

// Only the first failure is kept, and failureOffset_ >= 0 is the mark that there is one; a
// negative offset is stored as 0 to keep that mark valid. Block and record are joined with a
// slash: a block path "Objects" and a record "Model" give "Objects/Model".
void FbxFieldStream::NoteFailure(const RecordParser* parser, const char* recordName, int64_t offset,
                                 bool outOfMemory)
{
    if (failureOffset_ >= 0)
        return;
    failureNoMemory_ = outOfMemory;
    std::string path = parser ? parser->Path() : std::string();
    if (recordName && *recordName) {
        if (!path.empty())
            path += '/';
        path += recordName;
    }
    failurePath_ = FbxText(path.data(), path.size());
    failureOffset_ = offset >= 0 ? offset : 0;
}

// Copies the failure out of the parser, so it has to run before that parser is closed or reset.
void FbxFieldStream::NoteBlockFailure(const RecordParser* parser)
{
    if (parser)
        NoteFailure(parser, parser->FailureName(), parser->FailurePosition(), parser->FailureOutOfMemory());
}

// Blames the narrowest place known: the current record, else the start of the current block, else
// the start of the file.
void FbxFieldStream::MarkFailureHere(bool outOfMemory)
{
    Field* field = CurrentField();
    FieldInstance* instance = CurrentInstance();
    if (field && instance)
        NoteFailure(blockParser_, field->Name(), instance->RecordPosition(), outOfMemory);
    else if (blockParser_)
        NoteFailure(blockParser_, nullptr, blockParser_->Start(), outOfMemory);
    else
        NoteFailure(nullptr, nullptr, 0, outOfMemory);
}

namespace {

// Whether the path, its links followed, lies below the folder (whose links are followed too).
bool LeadsBelow(const FbxText& path, const FbxText& folder)
{
    const std::string to = FbxFileSystem::ResolvedPath(path.CStr()).CStr();
    std::string base = FbxFileSystem::ResolvedPath(folder.CStr()).CStr();
    if (base.empty() || to.empty())
        return false;
    // The trailing slash keeps "/a/bc" from counting as below "/a/b". The length test then rules
    // out the folder itself.
    if (base.back() != '/')
        base += '/';
    return to.size() > base.size() && to.compare(0, base.size(), base) == 0;
}

} // namespace

// Seeking past the end need not fail, so only a read shows whether the byte is there. The position
// of the layer is put back afterwards.
bool FbxFieldStream::HoldsByte(int64_t position)
{
    if (!layer_ || position < 0)
        return false;
    const int64_t back = layer_->Tell();
    unsigned char byte = 0;
    layer_->Seek(position, 0);
    const bool held = layer_->ReadAll(&byte, 1);
    layer_->Seek(back, 0);
    return held;
}

// Picks the place to blame when a section cannot be opened. identity is true when the records
// could be walked but the footer did not match them, and false when the walk itself failed.
void FbxFieldStream::NoteSectionFailure(int32_t index, const RecordParser* parser, bool identity)
{
    const int64_t start = SectionStart(index);
    if (identity) {
        // The walk read the end-offset field of the null record that closes the top level; a file
        // that ends inside that record, or just after it, is cut there rather than in the footer.
        const int64_t end = parser->EndPosition();
        const int64_t at = HoldsByte(end) ? end : end - impl_->Width().HeaderBytes();
        NoteFailure(nullptr, nullptr, at);
        return;
    }
    // Nothing of the section is in the file: it ends in the header record (whose walk reads only
    // the first field of its closing null record), or before any record.
    if (IsBinary() && index == 0 && parser->FailurePosition() == start && !HoldsByte(start)) {
        // With a header extension but no byte behind it, that record is named; with no header
        // extension, the start of the file is. Since the first failure is kept, the
        // NoteBlockFailure call below then changes nothing.
        if (headerRecordStart_ >= 0 && !HoldsByte(headerRecordEnd_))
            NoteFailure(nullptr, kHeaderExtension, headerRecordStart_);
        else if (headerRecordStart_ < 0)
            NoteFailure(nullptr, nullptr, 0);
    }
    NoteBlockFailure(parser);
}

// Closes and resets after a failed open. Callers report first, because the messages use fullPath_,
// which Reset clears.
void FbxFieldStream::FailOpen()
{
    if (baseLayer_ && baseLayer_->IsOpen())
        static_cast<void>(layer_->Close()); // the open failed already; nothing was written
    Reset();
}

void FbxFieldStream::ReportCorrupted(int32_t code)
{
    if (status_)
        status_->SetFormatted(code, kCorrupted, fullPath_.CStr());
}

void FbxFieldStream::SetPaths(const FbxText& given, const FbxText& full)
{
    givenName_ = given;
    fullPath_ = full;
    folder_ = FbxPathTools::GetFolderName(full.CStr());
    fileName_ = FbxPathTools::GetFileName(full.CStr(), true);
}

// =============================================================================================
// Opening for reading

bool FbxFieldStream::StartReading(bool opened, bool strict, bool checkCrc, bool openMainSection,
                                  FbxFileHeader* header)
{
    // A null status is allowed throughout: the open still fails and only the message is lost.
    if (!opened) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToOpen, fullPath_.CStr());
        FailOpen();
        return false;
    }
    openMode_ = kRead;
    return OpenSequence(strict, checkCrc, openMainSection, header);
}

bool FbxFieldStream::OpenFile(const char* name, void* reader, bool checkCrc, bool openMainSection,
                              FbxFileHeader* header)
{
    if (!Prepare())
        return false;
    reader_ = reader;
    const FbxText given(name ? name : "");
    // For "scene.fbx" the folder looked for is "scene.fbd".
    const FbxText projectFolder = FbxPathTools::ChangeExtension(given.CStr(), ".fbd");
    bool opened = false;
    if (!given.IsEmpty() && FbxPathTools::FolderExists(projectFolder.CStr())) {
        // A project folder beside the file is read in its place. Its project file is opened as
        // take files are: a regular file only, a link only to one inside the folder, never
        // waiting on a FIFO.
        const FbxText project = FbxPathTools::Bind(projectFolder.CStr(), "Project", false);
        givenName_ = given;
        folder_ = projectFolder;
        fileName_ = "Project";
        // The failure names the first entry that stands at a project file's name, and why it was
        // not read; with neither there, the last name looked for.
        FbxText blamed;
        const char* reason = nullptr;
        // The text project file is tried before the binary one, and the first that can be opened
        // and adopted ends the search.
        for (const char* extension : {".txt", ".bin"}) {
            fullPath_ = project.Concat(extension);
            const FbxText leaf = FbxText("Project").Concat(extension);
            FILE* file = FbxOpenFileInFolder(projectFolder.CStr(), leaf.CStr(), nullptr);
            if (file && (opened = AdoptRuntimeFile(file, fullPath_.CStr())))
                break;
            FbxFileStatus entry, target;
            // Looked at only after the open has failed, to explain it. StatEntry describes the
            // entry itself and Stat what it leads to, which tells a bad link from a bad file.
            // reason stays null when nothing is found wrong with the entry, and StartReading then
            // reports the failure without a cause.
            if (blamed.IsEmpty() && FbxFileSystem::StatEntry(&entry, fullPath_.CStr())) {
                blamed = fullPath_;
                if (!entry.isLink)
                    reason = entry.isRegular ? nullptr : kNotRegularFile;
                else if (!FbxFileSystem::Stat(&target, fullPath_.CStr()))
                    reason = kLinkToNoFile;
                else if (!target.isRegular)
                    reason = kNotRegularFile;
                else if (!LeadsBelow(fullPath_, projectFolder))
                    reason = kLinkOutOfFolder;
            }
        }
        if (!opened && !blamed.IsEmpty()) {
            // The loop leaves fullPath_ at the last name it tried, so it is set back to the entry
            // that the message has to name.
            fullPath_ = blamed;
            if (reason) {
                if (status_)
                    status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToOpenBecause, fullPath_.CStr(),
                                          reason);
                FailOpen();
                return false;
            }
        }
    } else {
        SetPaths(given, given);
        opened = !given.IsEmpty() && baseLayer_->Open(given.CStr(), 1, true, cacheSize_);
    }
    return StartReading(opened, true, checkCrc, openMainSection, header);
}

bool FbxFieldStream::OpenPlainFile(const char* name, void* reader, bool checkCrc, bool openMainSection,
                                   FbxFileHeader* header)
{
    if (!Prepare())
        return false;
    reader_ = reader;
    const FbxText given(name ? name : "");
    SetPaths(given, given);
    // Unlike OpenFile, this does not look for a project folder and passes strict as false.
    const bool opened = !given.IsEmpty() && baseLayer_->Open(given.CStr(), 1, true, cacheSize_);
    return StartReading(opened, false, checkCrc, openMainSection, header);
}

bool FbxFieldStream::OpenRuntimeFile(FILE* file, const char* name, bool strict, bool checkCrc, bool openMainSection,
                                     FbxFileHeader* header)
{
    if (!Prepare()) {
        // The file is this call's to close from the start, so a failure before it has been adopted
        // must close it too.
        if (file)
            std::fclose(file);
        return false;
    }
    const FbxText given(name ? name : "");
    SetPaths(given, given);
    const bool opened = file && AdoptRuntimeFile(file, given.CStr());
    return StartReading(opened, strict, checkCrc, openMainSection, header);
}

bool FbxFieldStream::AdoptRuntimeFile(FILE* file, const char* name)
{
    auto* object = new (std::nothrow) FbxStdioFile();
    if (!object) {
        std::fclose(file);
        return false;
    }
    if (!object->OpenOnRuntimeFile(file, name)) {
        delete object;
        return false;
    }
    return baseLayer_->AdoptFile(object); // owned by the layer either way
}

bool FbxFieldStream::OpenStream(FbxByteStream* stream, void* streamData, void* reader, bool checkCrc,
                                bool openMainSection, FbxFileHeader* header)
{
    if (!Prepare())
        return false;
    reader_ = reader;
    // The base layer is opened on the caller's stream in binary reading mode even for ASCII
    // content, since the format is only known once OpenSequence has read the start.
    if (!stream || !baseLayer_->OpenOnStream(stream, streamData, "rb")) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, "Unable to open stream %" PRIxPTR " with data %" PRIxPTR,
                                  reinterpret_cast<uintptr_t>(stream), reinterpret_cast<uintptr_t>(streamData));
        FailOpen();
        return false;
    }
    openMode_ = kRead;
    return OpenSequence(true, checkCrc, openMainSection, header);
}

bool FbxFieldStream::OpenFileObject(FbxStdioFile* file, void* reader, bool checkCrc, bool openMainSection,
                                    FbxFileHeader* header)
{
    if (!Prepare())
        return false;
    reader_ = reader;
    // The mode the file object was opened with decides how it is used: 1 reads, 3 and 5 write, and
    // 4 reads and may append. 0 stands for no file and is refused below, as is any other mode.
    const int mode = file ? file->Mode() : 0;
    if (mode == 1)
        openMode_ = kRead;
    else if (mode == 3 || mode == 5)
        openMode_ = kWrite;
    else if (mode == 4)
        openMode_ = kReadAppend;
    if (!file || !file->IsOpen() || (mode != 1 && mode != 3 && mode != 4 && mode != 5) || !baseLayer_->AttachFile(file)) {
        if (status_)
            status_->SetCode(FbxReturnStatus::UnknownError);
        FailOpen();
        return false;
    }
    const FbxText name = file->Name();
    SetPaths(name, name);
    if (openMode_ == kWrite)
        return true; // nothing to read: the caller writes
    return OpenSequence(true, checkCrc, openMainSection, header);
}

bool FbxFieldStream::OpenMemoryForAppend(void* block, int64_t size, void* reader, bool checkCrc,
                                         bool openMainSection, FbxFileHeader* header)
{
    if (!Prepare())
        return false;
    reader_ = reader;
    if (!block || size < 0 || !baseLayer_->AttachMemory(block, size)) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToOpen, "");
        FailOpen();
        return false;
    }
    // In this mode AppendSection may later add a section behind those already in the block.
    openMode_ = kReadAppend;
    return OpenSequence(true, checkCrc, openMainSection, header);
}

// Goes through the file from the front: file header, header extension, for an encrypted file the
// cipher block, then the list of sections and, if asked, the main section. Each step begins where
// the one before left the layer, so the order of the calls is the order of the parts in the file.
// A failure in any step leaves through FailOpen.
bool FbxFieldStream::OpenSequence(bool strict, bool checkCrc, bool openMainSection, FbxFileHeader* header)
{
    // Cleared up front, so a header used for an earlier file does not keep these flags when this
    // one lacks the blocks.
    if (header) {
        header->creationTimePresent = false;
        header->cameraResolution.present = false;
    }
    bool swapped = false;
    int32_t version = 0;
    bool complete = true;
    bool binary = FbxFraming::ReadBinaryHeader(layer_, &swapped, &version, &complete);
    if (binary && !complete) {
        // A binary file cut inside its header.
        NoteFailure(nullptr, nullptr, layer_->Tell());
        ReportCorrupted(FbxReturnStatus::InvalidFile);
        FailOpen();
        return false;
    }
    if (!binary && !FbxFraming::ReadAsciiFirstLine(layer_, &version)) {
        // A lenient open goes on with an unrecognised first line as ASCII of version 1000;
        // OpenPlainFile asks for this.
        if (strict) {
            NoteFailure(nullptr, nullptr, 0);
            ReportCorrupted(FbxReturnStatus::UnknownError);
            FailOpen();
            return false;
        }
        version = 1000;
    }
    impl_->SetBinary(binary);
    // Byte order matters to binary files only, so an ASCII file is marked as not swapped.
    impl_->SetByteSwapped(binary && swapped);
    version_ = version;

    // 4-byte record headers serve versions up to 7499, 8-byte ones from 7401 on; the caller
    // retries with the other width.
    const bool eight = impl_->Width().IsWide();
    // Versions 7401 to 7499 pass with either width, while 7400 needs the narrow and 7500 the wide
    // one. No message is set in this step.
    if ((eight && version_ <= 7400) || (!eight && version_ >= 7500)) {
        FailOpen();
        return false;
    }
    version2000_ = version_ >= 2000;

    // Stays here when the file has no header extension, and otherwise moves behind it.
    int64_t after = layer_->Tell();
    if (!ReadHeaderExtension(header, &after)) {
        FailOpen();
        return false;
    }
    layer_->Seek(after, 0);

    // The header extension may have replaced version_, so this test has to follow it. Version 7500
    // has major 7 and passes only in version 7 mode; 6100 has major 6 and passes in both.
    int32_t major, minor, revision;
    FbxVersionNumberSplit(version_, &major, &minor, &revision);
    if (major > 7 || (major == 7 && !IsVersion7Mode())) {
        const int32_t unsupported = version_;
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnsupportedFileVersion,
                                  "FBX file version %d.%d.%d is not supported in this product", major, minor,
                                  revision);
        FailOpen();
        // FailOpen has cleared version_ and the section lists, so the number saved before it is
        // put back here, where SectionVersion(0) still gives it to the caller.
        sectionVersions_.assign(1, unsupported);
        return false;
    }

    if (encrypted_) {
        // The CRC covers the bytes as stored, so it is checked on the base layer before the cipher
        // layer goes on top. StackCipherLayer then reads the cipher block from the position that
        // CheckCrc has restored.
        if ((checkCrc && !CheckCrc()) || !StackCipherLayer()) {
            FailOpen();
            return false;
        }
    }

    if (IsBinary()) {
        // layer_ may be the cipher layer by now, in which case the search sees deciphered bytes.
        if (!FbxFraming::FindSections(layer_, layer_->Tell(), version_, IsByteSwapped(), &sectionStarts_,
                                      &sectionVersions_)) {
            NoteFailure(nullptr, nullptr, layer_->Tell());
            ReportCorrupted(FbxReturnStatus::InvalidFile);
            FailOpen();
            return false;
        }
    } else {
        // An ASCII file counts as one section that starts at the current position and has the
        // version of the file.
        sectionStarts_.assign(1, layer_->Tell());
        sectionVersions_.assign(1, version_);
    }

    if (openMainSection && !OpenSection(0)) {
        FailOpen();
        return false;
    }
    return true;
}

// Writes or reads the cipher block at the current position, takes the key out of it and puts an
// EncryptedFile on top of the base layer, starting right behind the block. On success layer_ and
// impl_ both use the new layer; on failure they still use the base layer.
bool FbxFieldStream::StackCipherLayer()
{
    unsigned char block[FbxFraming::kCipherBlockBytes];
    bool ok = true;
    if (openMode_ == kWrite) {
        ok = FbxFraming::MakeCipherBlock(block);
        if (!ok && status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kNoRandomSource);
        if (ok && (!layer_->WriteAll(block, sizeof block) || layer_->GetError() != 0)) {
            ok = false;
            if (status_ && status_->Code() == 0)
                status_->SetCode(FbxReturnStatus::UnknownError);
        }
    } else if (!layer_->ReadAll(block, sizeof block)) {
        ok = false;
        NoteFailure(nullptr, nullptr, layer_->Tell());
        if (status_)
            status_->SetFormatted(FbxReturnStatus::InvalidFile, "%s", kCipherBlockUnreadable);
    }
    EncryptedFile* cipher = nullptr;
    if (ok) {
        const int32_t mode = openMode_ == kWrite ? StreamLayer::kWriting : StreamLayer::kReading;
        // The base layer stays owned by the stream (Reset destroys both).
        cipher = FbxNew<EncryptedFile>(block + FbxFraming::kCipherKeyOffset, layer_->Tell(), baseLayer_, mode, false);
        // A constructor returns nothing, so a missing key schedule shows only as a layer error and
        // must be asked for here.
        if (!cipher || cipher->GetError() != 0) {
            ok = false;
            if (status_)
                status_->SetCode(FbxReturnStatus::InsufficientMemory);
            if (cipher)
                FbxDelete(cipher);
            cipher = nullptr;
        }
    }
    // The block contains the key. Success and failure both pass this line, so the wipe stands
    // before the return.
    FbxSecureWipe(block, sizeof block);
    if (!ok)
        return false;
    layer_ = cipher;
    impl_->SetStream(layer_);
    return true;
}

// Reads the clear block of general facts at the front. A file without it is accepted: the position
// is put back and the version from the file header stands. The output receives the position behind
// the extension, from which OpenSequence goes on.
bool FbxFieldStream::ReadHeaderExtension(FbxFileHeader* header, int64_t* after)
{
    const int64_t start = layer_->Tell();
    *after = start;
    RecordParser parser;
    parser.Init(layer_, start, IsBinary(), IsByteSwapped(), impl_->Width());
    int64_t end = start;
    if (!parser.SeekFirstRecord(kHeaderExtension, &end)) {
        layer_->Seek(start, 0);
        return true;
    }
    parser.SetOwnerName(kHeaderExtension);
    // Kept for NoteSectionFailure, which blames this record when the file ends right behind or
    // inside it.
    headerRecordStart_ = start;
    headerRecordEnd_ = parser.Limit();
    if (!parser.ReadNext()) {
        NoteBlockFailure(&parser);
        ReportCorrupted(FbxReturnStatus::InvalidFile);
        return false;
    }
    *after = end;
    // The parser is a local object, so the SetBlock(nullptr) at the end must run before this
    // function returns. The early returns above come before the parser is made current.
    SetBlock(&parser);
    bool ok = true;
    const int32_t headerVersion = ReadIntField("FBXHeaderVersion", 0);
    // A header extension without "FBXVersion" keeps the version of the file header.
    if (FindField("FBXVersion")) {
        version_ = ReadIntValue();
        EndField();
    }
    if (header)
        header->version = version_;
    if (IsBinary()) {
        // 0 means a plain file and 1 the cipher layer; other values fail the open, because the
        // rest of the file could not be read.
        const int32_t encryption = ReadIntField("EncryptionType", 0);
        if (encryption == 1) {
            encrypted_ = true;
        } else if (encryption != 0) {
            if (status_)
                status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kEncryptionNotSupported);
            ok = false;
        }
    }
    // EnterBlock makes the nested block current, so each one that succeeds needs its LeaveBlock;
    // otherwise the next FindField would search the wrong block.
    if (header && headerVersion > 1000 && FindField("CurrentCameraResolution") && EnterBlock()) {
        FbxCameraResolution& camera = header->cameraResolution;
        camera.cameraName = ReadStringField("CameraName", "");
        camera.resolutionMode = ReadStringField("CameraResolutionMode", "");
        camera.width = ReadDoubleField("CameraResolutionW", 0);
        camera.height = ReadDoubleField("CameraResolutionH", 0);
        camera.present = true;
        LeaveBlock();
    }
    if (header && headerVersion > 1001) {
        if (FindField("CreationTimeStamp") && EnterBlock()) {
            if (ReadIntField("Version", 0) > 999) {
                FbxTimeStamp& t = header->creationTime;
                header->creationTimePresent = true;
                t.year = ReadIntField("Year", 0);
                t.month = ReadIntField("Month", 0);
                t.day = ReadIntField("Day", 0);
                t.hour = ReadIntField("Hour", 0);
                t.minute = ReadIntField("Minute", 0);
                t.second = ReadIntField("Second", 0);
                t.millisecond = ReadIntField("Millisecond", 0);
            }
            LeaveBlock();
        }
        header->creator = ReadStringField("Creator", "");
    }
    if (header && headerVersion > 1002 && FindField("OtherFlags") && EnterBlock()) {
        header->pleFlag = ReadIntField("FlagPLE", 0) == 1;
        header->ioPluginFlag = ReadIntField("FlagIOPlugin", 0) == 1;
        LeaveBlock();
    }
    // EnterBlock returns false both for a field without a block and for a damaged block. Only the
    // status tells them apart, so damage in an optional block is turned into a failure here.
    if (ok && status_ && status_->Code() == FbxReturnStatus::InvalidFile)
        ok = false;
    if (ok && header)
        ok = header->ReadExtraFields(*this);
    SetBlock(nullptr);
    return ok;
}

// True also for files the check does not apply to: it concerns encrypted binary files that are
// open for reading or appending.
bool FbxFieldStream::CheckCrc()
{
    if (openMode_ == kWrite || !baseLayer_ || !baseLayer_->IsOpen() || !IsBinary() || !encrypted_)
        return true;
    const int64_t position = baseLayer_->Tell();
    CrcFile crc(0, baseLayer_, StreamLayer::kReading, false);
    // Runs over the whole file from position 0, the clear part included, whatever the current
    // position is.
    const bool ok = crc.Verify();
    baseLayer_->Seek(position, 0);
    if (!ok && status_)
        status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kCrcFailed);
    return ok;
}

// =============================================================================================
// Creating

bool FbxFieldStream::CreateCommon(FbxWriterBase* writer, int32_t version, bool binary, bool encrypted)
{
    // One reading of the clock serves the header time stamp, the CreationTime record and the
    // identifiers. The footer identifier is derived from it, so a second reading in between could
    // make CheckIdentity refuse the file.
    FbxReadLocalClock(creationTime_);
    writer_ = writer;
    version_ = FbxNormalizeFileVersion(version);
    version2000_ = version_ >= 2000;
    impl_->SetBinary(binary);
    impl_->SetByteSwapped(false);
    openMode_ = kWrite;
    // A request to encrypt an ASCII file has no effect.
    encrypted_ = binary && encrypted;
    return true;
}

bool FbxFieldStream::CreateFile(const char* name, FbxWriterBase* writer, int32_t version, bool binary,
                                bool encrypted)
{
    if (!Prepare())
        return false;
    if (!CreateCommon(writer, version, binary, encrypted)) {
        FailOpen();
        return false;
    }
    FbxText full(name ? name : "");
    const FbxText extension = FbxPathTools::GetExtension(full.CStr());
    // "scene" becomes "scene.fbx", while "scene.tmp" and "SCENE.FBX" stay as given.
    if (!FbxAsciiEqualNoCase(extension.CStr(), "fbx") && !FbxAsciiEqualNoCase(extension.CStr(), "tmp"))
        full += ".fbx";
    givenName_ = full;
    fullPath_ = full;
    folder_ = FbxPathTools::GetFolderName(full.CStr());
    fileName_ = FbxPathTools::GetFileName(name ? name : "", true);

    FbxFileStatus existing;
    // An old file of that name is removed before the new one is opened; a folder of that name is
    // left where it is.
    if (FbxFileSystem::Stat(&existing, full.CStr()) && !existing.isFolder)
        FbxFileSystem::Remove(full.CStr());
    // A stale project folder beside the file would be read in its place: clear it, but only the
    // one named after this file and only when this library made it.
    const FbxText stem = FbxPathTools::GetFileName(full.CStr(), false);
    if (!stem.IsEmpty()) {
        const FbxText projectFolder = FbxPathTools::Bind(folder_.CStr(), stem.Concat(".fbd").CStr(), false);
        const FbxText marker = FbxPathTools::Bind(projectFolder.CStr(), kSideFolderMarker, false);
        if (FbxPathTools::FolderExists(projectFolder.CStr()) && FbxFileSystem::Exists(marker.CStr()))
            FbxPathTools::RemoveFolderTree(projectFolder.CStr());
    }

    // The cipher layer reads back and rewrites single blocks; a plain file suits that best.
    if (full.IsEmpty() || !baseLayer_->Open(full.CStr(), 4, binary, encrypted_ ? 0 : cacheSize_)) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToCreate, full.CStr());
        FailOpen();
        return false;
    }
    return true;
}

bool FbxFieldStream::OpenStreamForWriting(FbxByteStream* stream, void* streamData, FbxWriterBase* writer,
                                          int32_t version, bool binary, bool encrypted)
{
    if (!Prepare())
        return false;
    if (!CreateCommon(writer, version, binary, encrypted)) {
        FailOpen();
        return false;
    }
    // Both modes allow reading as well as writing, which the cipher layer needs when it changes
    // part of a stored block.
    if (!stream || !baseLayer_->OpenOnStream(stream, streamData, binary ? "w+b" : "w+t")) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToCreate, fullPath_.CStr());
        FailOpen();
        return false;
    }
    return true;
}

// Writes a new file up to the point where the caller's own records begin. The layer must already
// be open from CreateFile or OpenStreamForWriting. The record calls return nothing, so their
// failures show only in the status, and without a status the result is false.
bool FbxFieldStream::WriteFileStart(FbxFileHeader* header)
{
    if (!WriteFileHeader())
        return false;
    BeginHeaderExtension();
    WriteHeaderExtension(header);
    EndHeaderExtension();
    return BeginSectionBody() && status_ && status_->Code() == 0;
}

bool FbxFieldStream::CreateFileWithHeader(const char* name, FbxWriterBase* writer, bool binary, bool encrypted,
                                          FbxFileHeader* header)
{
    // Without a header the version passed is 0, which becomes 7500.
    if (!CreateFile(name, writer, header ? header->version : 0, binary, encrypted))
        return false;
    // The caller's header gets the version really used, which may differ from the one it asked
    // for.
    if (header)
        header->version = version_;
    return WriteFileStart(header);
}

bool FbxFieldStream::CreateStreamWithHeader(FbxByteStream* stream, void* streamData, FbxWriterBase* writer,
                                            bool binary, bool encrypted, FbxFileHeader* header)
{
    if (!OpenStreamForWriting(stream, streamData, writer, header ? header->version : 0, binary, encrypted))
        return false;
    if (header)
        header->version = version_;
    return WriteFileStart(header);
}

bool FbxFieldStream::WriteFileHeader()
{
    if (!baseLayer_ || !baseLayer_->IsOpen()) {
        if (status_)
            status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToCreate, fullPath_.CStr());
        return false;
    }
    bool ok;
    // The binary header has a fixed form made by FbxFraming, while an ASCII file begins with text
    // that carries the version; both must be in place before the first record.
    if (IsBinary()) {
        ok = FbxFraming::WriteBinaryHeader(layer_, version_);
    } else {
        const std::string start = FbxFraming::AsciiFileStart(version_);
        ok = layer_->WriteAll(start.data(), static_cast<int64_t>(start.size())) && layer_->GetError() == 0;
    }
    if (!ok) {
        SetWriteFailure(status_, layer_->WriteErrno());
        return false;
    }
    // The ASCII start is three comment lines, not a section: nothing is left to close.
    writingSection_ = IsBinary();
    return true;
}

// Opens the record and its nested block. EndHeaderExtension must follow and closes them in the
// reverse order, with the fields written in between.
void FbxFieldStream::BeginHeaderExtension()
{
    impl_->BeginRecord(kHeaderExtension);
    impl_->OpenNesting();
}

void FbxFieldStream::WriteHeaderExtension(FbxFileHeader* header)
{
    WriteIntField("FBXHeaderVersion", kHeaderExtensionVersion);
    WriteIntField("FBXVersion", version_);
    // ReadHeaderExtension looks for this field in binary files only.
    if (IsBinary())
        WriteIntField("EncryptionType", encrypted_ ? 1 : 0);
    // A camera marked present but without a resolution mode is left out.
    if (header && header->cameraResolution.present && !header->cameraResolution.resolutionMode.IsEmpty()) {
        const FbxCameraResolution& camera = header->cameraResolution;
        BeginWriteField("CurrentCameraResolution");
        BeginWriteBlock();
        WriteStringField("CameraName", camera.cameraName.CStr());
        WriteStringField("CameraResolutionMode", camera.resolutionMode.CStr());
        WriteDoubleField("CameraResolutionW", camera.width);
        WriteDoubleField("CameraResolutionH", camera.height);
        EndWriteBlock();
        EndWriteField();
    }
    BeginWriteField("CreationTimeStamp");
    BeginWriteBlock();
    WriteIntField("Version", kCreationTimeStampVersion);
    WriteIntField("Year", creationTime_.year);
    WriteIntField("Month", creationTime_.month);
    WriteIntField("Day", creationTime_.day);
    WriteIntField("Hour", creationTime_.hour);
    WriteIntField("Minute", creationTime_.minute);
    WriteIntField("Second", creationTime_.second);
    WriteIntField("Millisecond", creationTime_.millisecond);
    EndWriteBlock();
    EndWriteField();
    WriteTextField("Creator", FbxCreatorText(false));
    // FlagIOPlugin marks a file whose writer the query does not count as built in. Without a
    // writer or a query nothing is written.
    if (writer_ && gWriterBuiltInQuery && !gWriterBuiltInQuery(writer_)) {
        BeginWriteField("OtherFlags");
        BeginWriteBlock();
        WriteIntField("FlagIOPlugin", 1);
        EndWriteBlock();
        EndWriteField();
    }
}

void FbxFieldStream::EndHeaderExtension()
{
    impl_->CloseNesting();
    impl_->EndRecord();
}

bool FbxFieldStream::BeginSectionBody()
{
    // layer_ equals baseLayer_ only until the cipher layer is stacked, so the cipher block is
    // written once.
    if (encrypted_ && IsBinary() && baseLayer_ && baseLayer_->IsOpen() && layer_ == baseLayer_) {
        // The clear part ends here: a null record, then the cipher block, then the enciphered body.
        impl_->WriteEndRecord();
        // The body begins a new top level, so nothing of the clear part may remain in the writer's
        // state.
        impl_->ResetWriterState();
        if ((status_ && status_->Code() != 0) || !StackCipherLayer())
            return false;
    }
    if (!baseLayer_ || !baseLayer_->IsOpen() || layer_->GetError() != 0) {
        SetWriteFailure(status_, layer_ ? layer_->WriteErrno() : 0);
        return false;
    }
    // Taken after the cipher layer is in place, so the start of an encrypted section lies behind
    // the cipher block.
    sectionStarts_.push_back(layer_->Tell());
    sectionVersions_.push_back(version_);
    currentSection_ = static_cast<int32_t>(sectionStarts_.size()) - 1;
    writingSection_ = true;
    if (IsBinary())
        return WriteIdentityRecords();
    return true;
}

// Writes the three records at the front of a section. FileId is computed from the creation time
// and CreationTime stores it as text; CheckIdentity later rebuilds the footer identifier from
// these two, so both must come from the same creationTime_ that WriteSectionFooter uses.
bool FbxFieldStream::WriteIdentityRecords()
{
    unsigned char idText[16], fileId[16];
    FbxFraming::FormIdText(creationTime_, idText);
    FbxFraming::FileIdentifier(idText, fileId);
    impl_->BeginRecord("FileId");
    // A failure of either lands in the status checked below.
    if (impl_->WriteRawHeader(FbxFraming::kIdentityBytes))
        static_cast<void>(impl_->WriteRawBytes(fileId, FbxFraming::kIdentityBytes));
    impl_->EndRecord();
    const std::string created = FbxFraming::CreationTimeText(creationTime_);
    impl_->BeginRecord("CreationTime");
    impl_->WriteString(created.c_str(), static_cast<int64_t>(created.size()));
    impl_->EndRecord();
    WriteTextField("Creator", FbxCreatorText(true));
    return status_ && status_->Code() == 0;
}

int32_t FbxFieldStream::WriteErrno() const
{
    return layer_ ? layer_->WriteErrno() : 0;
}

// Recomputes the identifiers from creationTime_ instead of storing them, so that time must not
// change between the start and the end of a section.
bool FbxFieldStream::WriteSectionFooter()
{
    unsigned char idText[16], fileId[16], footerId[16];
    FbxFraming::FormIdText(creationTime_, idText);
    FbxFraming::FileIdentifier(idText, fileId);
    FbxFraming::FooterIdentifier(idText, fileId, footerId);
    // The main section gives 0 as its start instead of its real position. AppendSection reads this
    // field back and takes 0 to mean that the section must not be replaced.
    const int64_t start = currentSection_ > 0 ? SectionStart(currentSection_) : 0;
    const FbxFraming::FooterResult result =
        FbxFraming::WriteFooter(layer_, footerId, start, SectionVersion(currentSection_), IsByteSwapped());
    if (result == FbxFraming::FooterResult::StreamError)
        SetWriteFailure(status_, layer_->WriteErrno());
    if (result == FbxFraming::FooterResult::TooFar && status_ && status_->Code() == 0)
        status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kSectionTooLarge);
    return result == FbxFraming::FooterResult::Written;
}

// =============================================================================================
// Sections

int32_t FbxFieldStream::ExtraSectionCount() const
{
    // The main section is not counted, and an empty list gives 0 instead of -1.
    const int32_t count = static_cast<int32_t>(sectionVersions_.size()) - 1;
    return count > 0 ? count : 0;
}

// An index outside the list gives 0, which includes -1 for no section being open.
int32_t FbxFieldStream::SectionVersion(int32_t index) const
{
    if (index < 0 || index >= static_cast<int32_t>(sectionVersions_.size()))
        return 0;
    return sectionVersions_[static_cast<size_t>(index)];
}

int64_t FbxFieldStream::SectionStart(int32_t index) const
{
    // -1 marks an index outside the list, since 0 is a valid file position.
    if (index < 0 || index >= static_cast<int32_t>(sectionStarts_.size()))
        return -1;
    return sectionStarts_[static_cast<size_t>(index)];
}

bool FbxFieldStream::OpenSection(int32_t index, const char* lastName)
{
    // One section is open at a time, so the caller has to close the current one first.
    if (currentSection_ >= 0)
        return false;
    if (!baseLayer_ || index < 0 || index >= SectionCount()) {
        if (status_)
            status_->SetCode(FbxReturnStatus::UnknownError);
        return false;
    }
    currentSection_ = index;
    // A main section closed after a full walk keeps its parser. Opening it again then costs a
    // rewind instead of a second walk, and its identity was checked the first time.
    if (index == 0 && keptMainParser_) {
        sectionParser_ = std::move(keptMainParser_);
        sectionParser_->Rewind();
    } else {
        sectionParser_.reset(new (std::nothrow) RecordParser());
        bool ok = sectionParser_ != nullptr;
        if (ok) {
            sectionParser_->Init(layer_, SectionStart(index), IsBinary(), IsByteSwapped(), impl_->Width());
            ok = sectionParser_->ReadNextUntil(lastName);
            if (!ok) {
                // Noted while the parser still exists, because position and name of the failure
                // come from it.
                NoteSectionFailure(index, sectionParser_.get(), false);
            } else if (IsBinary() && !CheckIdentity(sectionParser_.get(), index)) {
                NoteSectionFailure(index, sectionParser_.get(), true);
                ok = false;
            }
        }
        if (!ok) {
            sectionParser_.reset();
            currentSection_ = -1;
            ReportCorrupted(FbxReturnStatus::InvalidFile);
            return false;
        }
    }
    SetBlock(sectionParser_.get());
    // The password record is consumed here, before the caller reads any field of the section.
    if (IsBinary())
        ReadPasswordField();
    writingSection_ = false;
    return true;
}

// Compares the footer behind the section with an identifier computed from the section's own FileId
// and CreationTime. A section with just one of the two is refused. One with neither passes when
// another section follows it or when no bytes follow at all. creationTime_ is left at the time
// found in the file, and AppendSection builds on that.
bool FbxFieldStream::CheckIdentity(RecordParser* parser, int32_t index)
{
    unsigned char identity[16] = {};
    bool hasIdentity = false;
    Field* fileId = parser->FindField("FileId");
    if (FieldInstance* instance = fileId ? fileId->InstanceAt(0) : nullptr) {
        int64_t length = 0;
        // The value must be raw and exactly 16 bytes long; anything else counts as no identity,
        // and the Source record is then not tried.
        const void* bytes = instance->ValueType(0) == kRaw ? instance->ReadBytes(0, &length) : nullptr;
        if (bytes && length == FbxFraming::kIdentityBytes) {
            std::memcpy(identity, bytes, 16);
            hasIdentity = true;
        }
    } else if (Field* source = parser->FindField("Source")) {
        if (FieldInstance* instance = source->InstanceAt(0)) {
            // Legacy identity: the text, cut to 16 bytes.
            const char* text = instance->ReadString(0);
            const size_t n = std::strlen(text);
            std::memcpy(identity, text, n < 16 ? n : 16);
            hasIdentity = true;
        }
    }
    bool hasTime = false;
    unsigned char idText[16] = {};
    if (Field* created = parser->FindField("CreationTime")) {
        if (FieldInstance* instance = created->InstanceAt(0)) {
            creationTime_ = FbxTimeStamp();
            FbxFraming::ParseCreationTime(instance->ReadString(0), &creationTime_);
            FbxFraming::FormIdText(creationTime_, idText);
            hasTime = true;
        }
    }
    // The footer begins at this position; a negative one means that there is no end to check.
    const int64_t after = parser->EndPosition();
    if (after < 0)
        return false;
    unsigned char footer[16];
    layer_->Seek(after, 0);
    const int64_t got = layer_->Read(footer, 16);
    layer_->Seek(after, 0);
    if (hasIdentity && hasTime) {
        unsigned char expected[16];
        FbxFraming::FooterIdentifier(idText, identity, expected);
        if (got != 16 || std::memcmp(expected, footer, 16) != 0)
            return false;
        if (index < SectionCount() - 1)
            return true;
        // The last section's footer must be whole. Bytes may follow it (a trailer), but not the
        // start of another section: that section's footer was lost, so the file was cut.
        const int64_t afterId = after + FbxFraming::kIdentityBytes;
        // The gap brings the position to a multiple of 16 and is 1 to 16 bytes wide: afterId 1016
        // gets 8 bytes and ends at 1024, while 1024 gets a full 16 and ends at 1040. The fixed
        // tail follows, with the magic as its last 16 bytes.
        const int64_t footerEnd = afterId + (16 - afterId % 16) + FbxFraming::kFooterTailBytes;
        layer_->Seek(0, 2);
        const int64_t size = layer_->Tell();
        unsigned char magic[16];
        layer_->Seek(footerEnd - 16, 0);
        const bool whole = size >= footerEnd && layer_->ReadAll(magic, 16) &&
                           std::memcmp(magic, FbxFraming::kFooterMagic, 16) == 0;
        layer_->Seek(after, 0);
        return whole && (size == footerEnd ||
                         !FbxFraming::StartsSection(layer_, footerEnd, HeaderWidth(), IsByteSwapped()));
    }
    if (hasIdentity || hasTime)
        return false;
    return index < SectionCount() - 1 || got <= 0;
}

// When writing, the null record that ends the record list must come before the footer, because the
// reader looks for the footer right behind that record. When reading, only the parsers are
// released. A footer that fails shows in the status.
void FbxFieldStream::CloseSection()
{
    if (IsBinary() && writingSection_ && currentSection_ >= 0 && layer_) {
        impl_->WriteEndRecord();
        WriteSectionFooter();
    }
    SetBlock(nullptr);
    // Only a complete walk is kept for the next OpenSection(0); a partial one would hide the
    // fields it did not reach. The move leaves sectionParser_ empty for the reset below.
    if (currentSection_ == 0 && sectionParser_ && !writingSection_ && !sectionParser_->IsPartial()) {
        sectionParser_->Rewind();
        keptMainParser_ = std::move(sectionParser_);
    }
    sectionParser_.reset();
    currentSection_ = -1;
    writingSection_ = false;
    passwordSet_ = false;
    ForgetStoredPassword();
    if (impl_)
        impl_->ResetWriterState();
}

// Adds a section behind the last one or, with replaceLast, puts it in that one's place. No section
// may be open, and an encrypted file can be extended only while it is being created. On success
// the caller writes the records and ends with CloseSection, which adds the footer.
bool FbxFieldStream::AppendSection(bool replaceLast)
{
    if (!IsBinary() || !baseLayer_ || !baseLayer_->IsOpen() || currentSection_ >= 0 ||
        (encrypted_ && openMode_ != kWrite))
        return false;
    bool replacing = false;
    if (openMode_ == kReadAppend) {
        layer_->Seek(0, 2);
        const int64_t end = layer_->Tell();
        int64_t start = 0;
        int32_t footerVersion = 0;
        // The footer at the end of the file tells where the last section starts, which is the
        // place to cut.
        const bool found = FbxFraming::ReadFooter(layer_, end, IsByteSwapped(), &start, &footerVersion);
        // All of these must hold before anything is cut. A start of 0 is what a main section
        // writes into its footer, and a start outside the range between the main section and the
        // end cannot be a later section. If one test fails, the new section is appended instead.
        replacing = found && replaceLast && start != 0 && start > SectionStart(0) && start < end && SectionCount() > 1;
        // Cut before anything else changes: when the file cannot be cut, nothing is lost and the
        // status says why.
        if (replacing && !layer_->SetLength(start)) {
            if (status_)
                status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kCannotReplace);
            layer_->Seek(end, 0);
            return false;
        }
        // Parsers may point into the file's memory, which the writes below can move.
        DropParsers();
        if (replacing) {
            layer_->Seek(start, 0);
            currentSection_ = SectionCount() - 1;
            sectionVersions_[static_cast<size_t>(currentSection_)] = version_;
        } else if (!found) {
            // A file without a footer gets one first, with start 0 as for a main section, built
            // from the creation time known to the stream.
            unsigned char idText[16], fileId[16], footerId[16];
            FbxFraming::FormIdText(creationTime_, idText);
            FbxFraming::FileIdentifier(idText, fileId);
            FbxFraming::FooterIdentifier(idText, fileId, footerId);
            layer_->Seek(end, 0);
            if (FbxFraming::WriteFooter(layer_, footerId, 0, version_, IsByteSwapped()) !=
                FbxFraming::FooterResult::Written) {
                if (status_ && status_->Code() == 0)
                    status_->SetCode(FbxReturnStatus::UnknownError);
                return false;
            }
        }
        if (!replacing)
            layer_->Seek(0, 2);
    } else if (openMode_ != kWrite) {
        return false;
    }
    // A replaced section reuses its entry in the lists, so nothing is pushed for it and nothing is
    // popped when the identity records fail.
    if (!replacing) {
        sectionStarts_.push_back(layer_->Tell());
        sectionVersions_.push_back(version_);
        currentSection_ = SectionCount() - 1;
    }
    impl_->ResetWriterState();
    writingSection_ = true;
    if (!WriteIdentityRecords()) {
        if (!replacing) {
            sectionStarts_.pop_back();
            sectionVersions_.pop_back();
        }
        currentSection_ = -1;
        writingSection_ = false;
        return false;
    }
    return true;
}

// =============================================================================================
// Properties

bool FbxFieldStream::IsBinary() const
{
    return impl_ && impl_->IsBinary();
}

bool FbxFieldStream::IsByteSwapped() const
{
    return impl_ && impl_->IsByteSwapped();
}

int32_t FbxFieldStream::HeaderWidth() const
{
    // Without impl_ the narrow width is given.
    return impl_ ? impl_->Width().field : FbxRecord::kNarrowHeader.field;
}

void FbxFieldStream::SetVersion7Mode(bool on)
{
    if (impl_)
        impl_->SetVersion7Mode(on);
}

bool FbxFieldStream::IsVersion7Mode() const
{
    return impl_ && impl_->IsVersion7Mode();
}

void FbxFieldStream::SetCompressArrays(bool on)
{
    if (impl_)
        impl_->SetCompressArrays(on);
}

bool FbxFieldStream::IsCompressingArrays() const
{
    // The switch alone is not enough: arrays are compressed only in version 7 mode.
    return impl_ && impl_->IsVersion7Mode() && impl_->IsCompressArraysOn();
}

void FbxFieldStream::SetCompressMinSize(int32_t bytes)
{
    if (impl_)
        impl_->SetCompressMinSize(bytes);
}

int32_t FbxFieldStream::CompressMinSize() const
{
    return impl_ ? impl_->CompressMinSize() : 0;
}

void FbxFieldStream::SetCompressLevel(int32_t level)
{
    if (impl_)
        impl_->SetCompressLevel(level);
}

int32_t FbxFieldStream::CompressLevel() const
{
    return impl_ ? impl_->CompressLevel() : 0;
}

// =============================================================================================
// Password

void FbxFieldStream::ForgetStoredPassword()
{
    // Wiped before the clear, which sets the length to 0 but may leave the characters in memory.
    FbxSecureWipe(password_.data(), password_.size());
    password_.clear();
}

// True when the section has no password. A match clears passwordSet_, so later calls for the same
// section pass whatever they are given, until ReadPasswordField sets it again.
bool FbxFieldStream::CheckPassword(const char* password)
{
    if (!passwordSet_)
        return true;
    if (!password)
        return false;
    // Compared in constant time, and the clear text does not outlive the comparison.
    std::string stored = UnscramblePassword(password_);
    const bool match = FbxSecureEqual(stored.data(), stored.size(), password, std::strlen(password));
    FbxSecureWipe(stored.data(), stored.size());
    if (!match)
        return false;
    passwordSet_ = false;
    return true;
}

bool FbxFieldStream::WritePassword(const char* password)
{
    // A password goes into binary files only, once per section and at its top level; inside a
    // nested block the call is refused.
    if (passwordSet_ || !IsBinary() || !password || (blockParser_ && blockParser_ != sectionParser_.get()))
        return false;
    std::string scrambled = ScramblePassword(password);
    if (scrambled.find('\0') != std::string::npos) {
        FbxSecureWipe(scrambled.data(), scrambled.size());
        // A zero byte would not survive the text value: refuse rather than write a file that
        // no password opens.
        if (status_ && status_->Code() == 0)
            status_->SetFormatted(FbxReturnStatus::InvalidParameter, "%s", kPasswordNotStorable);
        return false;
    }
    impl_->BeginRecord("NodeId");
    impl_->WriteString(scrambled.data(), static_cast<int64_t>(scrambled.size()));
    impl_->EndRecord();
    // The scrambling can be undone, so the scrambled form is wiped like the clear one.
    FbxSecureWipe(scrambled.data(), scrambled.size());
    passwordSet_ = true;
    return true;
}

// Forgets the password of an earlier section first, so that a section without one is not checked
// against it.
void FbxFieldStream::ReadPasswordField()
{
    ForgetStoredPassword();
    passwordSet_ = false;
    RecordParser* parser = sectionParser_.get();
    if (!parser)
        return;
    // Both record names are tried, NodeId first, and the first that has a record ends the search.
    for (const char* name : {"NodeId", "Param2a"}) {
        Field* field = parser->FindField(name);
        FieldInstance* instance = field ? field->CurrentInstance() : nullptr;
        if (!instance)
            continue;
        const char* text = instance->ReadString(0);
        // The length comes from the parser, because the scrambled bytes are not ordinary text. It
        // belongs to the string read last, so it must be taken right after ReadString.
        password_.assign(text, static_cast<size_t>(instance->LastStringLength()));
        // Steps past the password, so a later lookup of this name gives the next record instead.
        field->NextInstance();
        passwordSet_ = true;
        return;
    }
}

// =============================================================================================
// Reading: navigation

Field* FbxFieldStream::CurrentField() const
{
    return blockParser_ ? blockParser_->CurrentField() : nullptr;
}

FieldInstance* FbxFieldStream::CurrentInstance() const
{
    Field* field = CurrentField();
    // Null when the block has no current field or when that field's records have all been passed,
    // which the value reads below rely on.
    return field ? field->CurrentInstance() : nullptr;
}

bool FbxFieldStream::FindField(const char* name)
{
    if (!blockParser_)
        return false;
    int32_t index = -1;
    Field* field = blockParser_->FindField(name, &index);
    FieldInstance* instance = field ? field->CurrentInstance() : nullptr;
    if (!instance) {
        // A miss takes the cursor off the fields, so a value read after an unchecked miss gives an
        // empty result instead of a value from the field found before.
        blockParser_->SetCursor(-1);
        return false;
    }
    blockParser_->SetCursor(index);
    // Reading starts at the first value again, even when this record was read in part before.
    instance->SetCursor(0);
    return true;
}

bool FbxFieldStream::FindFieldInstance(const char* name, int32_t n)
{
    if (!blockParser_)
        return false;
    Field* field = blockParser_->FindField(name);
    if (!field || n < 0 || n >= field->InstanceCount())
        return false;
    // n counts from 0. The field's own cursor is moved first and FindField then takes that record,
    // so EndField goes on with record n + 1.
    field->SetCursor(n);
    return FindField(name);
}

bool FbxFieldStream::FindFieldByIndex(int32_t fieldIndex, int32_t n)
{
    Field* field = blockParser_ ? blockParser_->FieldAt(fieldIndex) : nullptr;
    if (!field || n < 0 || n >= field->InstanceCount())
        return false;
    // The field's cursor must be set before CurrentInstance is asked for, and n has been checked
    // against the count above.
    field->SetCursor(n);
    blockParser_->SetCursor(fieldIndex);
    field->CurrentInstance()->SetCursor(0);
    return true;
}

int32_t FbxFieldStream::FieldInstanceCount(const char* name)
{
    Field* field = blockParser_ ? blockParser_->FindField(name) : nullptr;
    return field ? field->InstanceCount() : 0;
}

int32_t FbxFieldStream::FieldCount()
{
    return blockParser_ ? blockParser_->FieldCount() : 0;
}

const char* FbxFieldStream::FieldNameAt(int32_t index)
{
    return blockParser_ ? blockParser_->FieldNameAt(index) : "";
}

const char* FbxFieldStream::FieldNameInFileOrder(int32_t index)
{
    return blockParser_ ? blockParser_->FieldNameInFileOrder(index) : "";
}

// Moves to the next record of the same name, so a loop of FindField and EndField visits them in
// turn until FindField returns false.
void FbxFieldStream::EndField()
{
    if (Field* field = CurrentField())
        field->NextInstance();
}

bool FbxFieldStream::IsBlockField()
{
    FieldInstance* instance = CurrentInstance();
    // Position 0 or below stands for no nested block; EnterBlock uses the same test.
    return instance && instance->NestedBlockPosition() > 0;
}

// Opens the block nested in the current record and makes it current. The parent keeps its cursor
// on that record, so after LeaveBlock an EndField still moves past it. False with no report means
// that there is no block; for a damaged block the status is set and the parent stays current.
bool FbxFieldStream::EnterBlock()
{
    Field* field = CurrentField();
    FieldInstance* instance = CurrentInstance();
    if (!instance || instance->NestedBlockPosition() <= 0)
        return false;
    RecordParser* child = blockParser_->OpenChild(field, instance);
    if (!child || !child->ReadNext()) {
        // Noted before CloseChild, since the details are read from the child.
        if (child)
            NoteBlockFailure(child);
        else
            NoteFailure(blockParser_, field->Name(), instance->RecordPosition());
        blockParser_->CloseChild();
        ReportCorrupted(FbxReturnStatus::InvalidFile);
        return false;
    }
    SetBlock(child);
    return true;
}

void FbxFieldStream::LeaveBlock()
{
    // The top block has no parent, so a surplus call does nothing.
    RecordParser* parent = blockParser_ ? blockParser_->Parent() : nullptr;
    if (!parent)
        return;
    // The parent is made current before the child is closed, so that neither blockParser_ nor
    // impl_ keeps a pointer to it.
    SetBlock(parent);
    parent->CloseChild();
}

void FbxFieldStream::RewindBlock()
{
    if (blockParser_)
        blockParser_->Rewind();
}

int32_t FbxFieldStream::ValueCount()
{
    FieldInstance* instance = CurrentInstance();
    return instance ? instance->ValueCount() : 0;
}

int32_t FbxFieldStream::RemainingValueCount()
{
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return 0;
    // The cursor moves on even when a record has no more values, hence the floor: 3 values with
    // the cursor at 5 give 0, not -2.
    const int32_t remaining = instance->ValueCount() - instance->Cursor();
    return remaining > 0 ? remaining : 0;
}

char FbxFieldStream::NextValueType()
{
    FieldInstance* instance = CurrentInstance();
    // Without a current record the answer is kString, so a caller who must tell the cases apart
    // asks for the value count first.
    return instance ? instance->ValueType(instance->Cursor()) : static_cast<char>(kString);
}

char FbxFieldStream::ValueTypeAt(int32_t index)
{
    FieldInstance* instance = CurrentInstance();
    return instance ? instance->ValueType(index) : static_cast<char>(kString);
}

// =============================================================================================
// Reading: values

template <typename T, typename Read>
T FbxFieldStream::NextValue(Read read)
{
    // The step shared by the single-value reads: read at the cursor, then move it on by one.
    // Without a current record the result is the zero value of the type and nothing moves.
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return T();
    const int32_t cursor = instance->Cursor();
    T value = read(instance, cursor);
    // At INT32_MAX the cursor stays where it is, since adding one would overflow.
    if (cursor < INT32_MAX)
        instance->SetCursor(cursor + 1);
    return value;
}

char FbxFieldStream::ReadCharValue()
{
    return NextValue<char>([](FieldInstance* f, int32_t i) { return f->ReadChar(i); });
}

int8_t FbxFieldStream::ReadByteValue()
{
    return NextValue<int8_t>([](FieldInstance* f, int32_t i) { return f->ReadInt8(i); });
}

uint8_t FbxFieldStream::ReadUByteValue()
{
    return NextValue<uint8_t>([](FieldInstance* f, int32_t i) { return f->ReadUInt8(i); });
}

int16_t FbxFieldStream::ReadShortValue()
{
    return NextValue<int16_t>([](FieldInstance* f, int32_t i) { return f->ReadInt16(i); });
}

uint16_t FbxFieldStream::ReadUShortValue()
{
    return NextValue<uint16_t>([](FieldInstance* f, int32_t i) { return f->ReadUInt16(i); });
}

int32_t FbxFieldStream::ReadIntValue()
{
    return NextValue<int32_t>([](FieldInstance* f, int32_t i) { return f->ReadInt32(i); });
}

uint32_t FbxFieldStream::ReadUIntValue()
{
    return NextValue<uint32_t>([](FieldInstance* f, int32_t i) { return f->ReadUInt32(i); });
}

bool FbxFieldStream::ReadBoolValue()
{
    // Booleans are stored as 32-bit integers by WriteBoolValue, and any value but 0 reads as true.
    return ReadIntValue() != 0;
}

int64_t FbxFieldStream::ReadInt64Value()
{
    return NextValue<int64_t>([](FieldInstance* f, int32_t i) { return f->ReadInt64(i); });
}

uint64_t FbxFieldStream::ReadUInt64Value()
{
    return NextValue<uint64_t>([](FieldInstance* f, int32_t i) { return f->ReadUInt64(i); });
}

float FbxFieldStream::ReadFloatValue()
{
    return NextValue<float>([](FieldInstance* f, int32_t i) { return f->ReadFloat(i); });
}

double FbxFieldStream::ReadDoubleValue()
{
    return NextValue<double>([](FieldInstance* f, int32_t i) { return f->ReadDouble(i); });
}

const char* FbxFieldStream::ReadStringValue()
{
    // NextValue would return a null pointer without a record, so that case is caught here and
    // gives an empty string.
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return "";
    return NextValue<const char*>([](FieldInstance* f, int32_t i) { return f->ReadString(i); });
}

FbxText FbxFieldStream::ReadStringText()
{
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return FbxText();
    // The length belongs to the string read last, so it is asked for after the read. With it, zero
    // bytes inside the text survive the copy.
    const char* text = ReadStringValue();
    return FbxText(text, static_cast<size_t>(instance->LastStringLength()));
}

FbxTimeValue FbxFieldStream::ReadTimeValue()
{
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return FbxTimeValue();
    // A binary value tells by its type whether it holds integer ticks or seconds as a double.
    // ASCII has no such mark, so the section version decides by the same limit of 2001 that
    // WriteTimeValue uses. The type has to be looked at before the read moves the cursor.
    const bool ticks = IsBinary() ? instance->ValueType(instance->Cursor()) == kInt64
                                  : (currentSection_ >= 0 && CurrentSectionVersion() >= 2001);
    if (ticks)
        return FbxTimeValue(ReadInt64Value());
    FbxTimeValue time;
    time.SetSecondDouble(ReadDoubleValue());
    return time;
}

void FbxFieldStream::ReadTimeSpanValue(FbxTimeValue* start, FbxTimeValue* stop)
{
    // Both values are read even when an output is null, so the cursor ends behind the pair.
    const FbxTimeValue a = ReadTimeValue();
    const FbxTimeValue b = ReadTimeValue();
    if (start)
        *start = a;
    if (stop)
        *stop = b;
}

const void* FbxFieldStream::ReadBytesValue(int64_t* length)
{
    int64_t ignored = 0;
    // A caller may leave the length out, yet ReadBytes needs a place to store it.
    if (!length)
        length = &ignored;
    *length = 0;
    if (!CurrentInstance())
        return nullptr;
    return NextValue<const void*>([length](FieldInstance* f, int32_t i) { return f->ReadBytes(i, length); });
}

void FbxFieldStream::ReadFloatValues(float* out, int32_t n)
{
    // With a null buffer nothing is read and the cursor stays where it was.
    for (int32_t i = 0; out && i < n; ++i)
        out[i] = ReadFloatValue();
}

void FbxFieldStream::ReadDoubleValues(double* out, int32_t n)
{
    for (int32_t i = 0; out && i < n; ++i)
        out[i] = ReadDoubleValue();
}

// ---- Named fields ----

#define FBX_READ_FIELD(Name, T, ReadValue)                                                                \
    T FbxFieldStream::Name(const char* name, T defaultValue)                                              \
    {                                                                                                     \
        if (!FindField(name))                                                                             \
            return defaultValue;                                                                          \
        T value = ReadValue();                                                                            \
        EndField();                                                                                       \
        return value;                                                                                     \
    }
// These look a field up by name, read its first value and step to the next record of that name, so
// repeated calls with one name return successive records. The default is returned only when no
// such record is left; a record that holds no value gives whatever the value read gives.
FBX_READ_FIELD(ReadCharField, char, ReadCharValue)
FBX_READ_FIELD(ReadByteField, int8_t, ReadByteValue)
FBX_READ_FIELD(ReadUByteField, uint8_t, ReadUByteValue)
FBX_READ_FIELD(ReadShortField, int16_t, ReadShortValue)
FBX_READ_FIELD(ReadUShortField, uint16_t, ReadUShortValue)
FBX_READ_FIELD(ReadIntField, int32_t, ReadIntValue)
FBX_READ_FIELD(ReadUIntField, uint32_t, ReadUIntValue)
FBX_READ_FIELD(ReadInt64Field, int64_t, ReadInt64Value)
FBX_READ_FIELD(ReadUInt64Field, uint64_t, ReadUInt64Value)
FBX_READ_FIELD(ReadFloatField, float, ReadFloatValue)
FBX_READ_FIELD(ReadDoubleField, double, ReadDoubleValue)
FBX_READ_FIELD(ReadStringField, const char*, ReadStringValue)
#undef FBX_READ_FIELD

FbxText FbxFieldStream::ReadStringFieldText(const char* name, const char* defaultValue)
{
    if (!FindField(name))
        return FbxText(defaultValue ? defaultValue : "");
    // Copied into a text of its own, with the full length, before the field moves on.
    FbxText text = ReadStringText();
    EndField();
    return text;
}

bool FbxFieldStream::ReadBoolField(const char* name, bool defaultValue)
{
    // Read through the integer field, in the form WriteBoolField stores.
    return ReadIntField(name, defaultValue ? 1 : 0) != 0;
}

FbxTimeValue FbxFieldStream::ReadTimeField(const char* name)
{
    if (!FindField(name))
        return FbxTimeValue();
    const FbxTimeValue time = ReadTimeValue();
    EndField();
    return time;
}

void FbxFieldStream::ReadTimeSpanField(const char* name, FbxTimeValue* start, FbxTimeValue* stop)
{
    // A missing field sets the outputs to default times instead of leaving their old values.
    if (!FindField(name)) {
        if (start)
            *start = FbxTimeValue();
        if (stop)
            *stop = FbxTimeValue();
        return;
    }
    ReadTimeSpanValue(start, stop);
    EndField();
}

const void* FbxFieldStream::ReadBytesField(const char* name, int64_t* length)
{
    // Set first, so the length is 0 also when the field is missing.
    if (length)
        *length = 0;
    if (!FindField(name))
        return nullptr;
    const void* bytes = ReadBytesValue(length);
    EndField();
    return bytes;
}

void FbxFieldStream::ReadFloatValuesField(const char* name, float* out, const float* defaults, int32_t n)
{
    // A record that is present wins outright: the defaults are not used to fill up one with fewer
    // than n values. They apply only when the record is missing, and without defaults the output
    // then stays as it was.
    if (FindField(name)) {
        ReadFloatValues(out, n);
        EndField();
    } else if (defaults && out && n > 0) {
        std::memcpy(out, defaults, static_cast<size_t>(n) * sizeof(float));
    }
}

void FbxFieldStream::ReadDoubleValuesField(const char* name, double* out, const double* defaults, int32_t n)
{
    if (FindField(name)) {
        ReadDoubleValues(out, n);
        EndField();
    } else if (defaults && out && n > 0) {
        std::memcpy(out, defaults, static_cast<size_t>(n) * sizeof(double));
    }
}

// ---- Arrays ----

template <typename T>
const T* FbxFieldStream::NextArray(int64_t* count)
{
    // impl_ reads the array from the current block. A broken array is noted as a failure at this
    // record, with lack of memory told apart from damage, because the returned pointer and count
    // do not say why data is missing.
    const T* values = impl_->ReadArray<T>(count);
    if (FieldInstance* instance = CurrentInstance(); instance && instance->LastArrayBroken())
        MarkFailureHere(instance->LastArrayOutOfMemory());
    return values;
}

template <typename T>
const T* FbxFieldStream::NextArrayInto(int64_t* count, ArrayReserveProc reserve, void* context)
{
    FieldInstance* instance = CurrentInstance();
    if (!instance)
        return NextArray<T>(count);
    // The offer to place the elements in the caller's own memory holds for this one read. It is
    // withdrawn afterwards, so a later array of the same record does not end up in that memory.
    instance->OfferArrayRoom(reserve, context);
    const T* values = NextArray<T>(count);
    instance->OfferArrayRoom(nullptr, nullptr);
    return values;
}

const int32_t* FbxFieldStream::ReadIntArrayInto(int64_t* count, ArrayReserveProc reserve, void* context)
{
    return NextArrayInto<int32_t>(count, reserve, context);
}
const double* FbxFieldStream::ReadDoubleArrayInto(int64_t* count, ArrayReserveProc reserve, void* context)
{
    return NextArrayInto<double>(count, reserve, context);
}

// Array reads differ only in the element type handed to NextArray, which also notes broken arrays.
const bool* FbxFieldStream::ReadBoolArray(int64_t* count) { return NextArray<bool>(count); }
const signed char* FbxFieldStream::ReadByteArray(int64_t* count) { return NextArray<signed char>(count); }
const unsigned char* FbxFieldStream::ReadUByteArray(int64_t* count) { return NextArray<unsigned char>(count); }
const int16_t* FbxFieldStream::ReadShortArray(int64_t* count) { return NextArray<int16_t>(count); }
const uint16_t* FbxFieldStream::ReadUShortArray(int64_t* count) { return NextArray<uint16_t>(count); }
const int32_t* FbxFieldStream::ReadIntArray(int64_t* count) { return NextArray<int32_t>(count); }
const uint32_t* FbxFieldStream::ReadUIntArray(int64_t* count) { return NextArray<uint32_t>(count); }
const float* FbxFieldStream::ReadFloatArray(int64_t* count) { return NextArray<float>(count); }
const double* FbxFieldStream::ReadDoubleArray(int64_t* count) { return NextArray<double>(count); }
const int64_t* FbxFieldStream::ReadInt64Array(int64_t* count) { return NextArray<int64_t>(count); }
const uint64_t* FbxFieldStream::ReadUInt64Array(int64_t* count) { return NextArray<uint64_t>(count); }

// =============================================================================================
// Writing

void FbxFieldStream::BeginWriteField(const char* name) { impl_->BeginRecord(name); }
// Records and nested blocks must be closed in the reverse order of their opening: the block first,
// then the record that holds it.
void FbxFieldStream::EndWriteField() { impl_->EndRecord(); }
void FbxFieldStream::BeginWriteBlock() { impl_->OpenNesting(); }
void FbxFieldStream::EndWriteBlock() { impl_->CloseNesting(); }

void FbxFieldStream::BeginWriteObjectBlock(const char* name, const char* objectName, const char* type)
{
    // Opens a record with the object's name as its value and then its nested block, with "Type" as
    // the first field when a type is given. EndWriteObjectBlock closes both.
    impl_->BeginRecord(name);
    impl_->WriteString(objectName);
    impl_->OpenNesting();
    if (type)
        WriteStringField("Type", type);
}

void FbxFieldStream::EndWriteObjectBlock()
{
    impl_->CloseNesting();
    impl_->EndRecord();
}

void FbxFieldStream::WriteComment(const char* text)
{
    // Nothing is written once the status holds an error, and a stream without a status writes no
    // comments at all.
    if (!baseLayer_ || !status_ || status_->Code() != 0)
        return;
    if (!baseLayer_->IsOpen()) {
        status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kNotOpened);
        return;
    }
    // The binary form has no comments, so the call is dropped without an error.
    if (IsBinary())
        return;
    impl_->WriteIndent(0);
    bool ok = true;
    // Null or empty text leaves out the semicolon and gives an empty line.
    if (text && *text)
        ok = layer_->WriteAll(";", 1) && impl_->WriteCommentText(text);
    ok = ok && layer_->WriteAll("\n", 1);
    if (!ok || layer_->GetError() != 0)
        SetWriteFailure(status_, layer_->WriteErrno());
}

void FbxFieldStream::WriteCharValue(char value) { impl_->WriteChar(value); }
void FbxFieldStream::WriteByteValue(int8_t value) { impl_->WriteInteger(value, kInt8); }
// Unsigned values go out under the signed type code of the same width, so a reader has to ask for
// the unsigned type to get 200 back instead of -56.
void FbxFieldStream::WriteUByteValue(uint8_t value) { impl_->WriteInteger(value, kInt8); }
void FbxFieldStream::WriteShortValue(int16_t value) { impl_->WriteInteger(value, kInt16); }
void FbxFieldStream::WriteUShortValue(uint16_t value) { impl_->WriteInteger(value, kInt16); }
void FbxFieldStream::WriteIntValue(int32_t value) { impl_->WriteInteger(value, kInt32); }
void FbxFieldStream::WriteUIntValue(uint32_t value) { impl_->WriteInteger(value, kInt32); }
// Stored as a 32-bit 0 or 1, which ReadBoolValue expects.
void FbxFieldStream::WriteBoolValue(bool value) { impl_->WriteInteger(int32_t(value ? 1 : 0), kInt32); }
void FbxFieldStream::WriteInt64Value(int64_t value) { impl_->WriteInteger(value, kInt64); }
void FbxFieldStream::WriteUInt64Value(uint64_t value) { impl_->WriteInteger(value, kInt64); }
void FbxFieldStream::WriteFloatValue(float value) { impl_->WriteFloat(value); }
void FbxFieldStream::WriteDoubleValue(double value) { impl_->WriteDouble(value); }
void FbxFieldStream::WriteStringValue(const char* text) { impl_->WriteString(text); }
void FbxFieldStream::WriteTextValue(const FbxText& text)
{
    // Passes the length along, unlike WriteStringValue, which hands over only the pointer.
    impl_->WriteString(text.CStr(), static_cast<int64_t>(text.Length()));
}

void FbxFieldStream::WriteTimeValue(FbxTimeValue time)
{
    // Sections below version 2001 store seconds as a double, later ones integer ticks. With no
    // section open, as in the header extension, seconds are written; the ASCII reader decides by
    // the same rule.
    if (currentSection_ < 0 || CurrentSectionVersion() < 2001)
        impl_->WriteDouble(time.GetSecondDouble());
    else
        impl_->WriteInt64(time.Get());
}

void FbxFieldStream::WriteTimeSpanValue(FbxTimeValue start, FbxTimeValue stop)
{
    // The start must go first, because ReadTimeSpanValue tells the two apart by their order alone.
    WriteTimeValue(start);
    WriteTimeValue(stop);
}

void FbxFieldStream::WriteFloatValues(const float* values, int32_t n)
{
    // A null array writes no values.
    for (int32_t i = 0; values && i < n; ++i)
        impl_->WriteFloat(values[i]);
}

void FbxFieldStream::WriteDoubleValues(const double* values, int32_t n)
{
    for (int32_t i = 0; values && i < n; ++i)
        impl_->WriteDouble(values[i]);
}

int64_t FbxFieldStream::FileSize() const
{
    // Gives what the top layer reports, and 0 when there is no layer.
    return layer_ ? layer_->Size() : 0;
}

int64_t FbxFieldStream::MaxRawValueSize() const
{
    // The ASCII limits are far lower than the binary one and depend on the version 7 mode, so a
    // caller with larger data has to ask here and split it.
    if (IsBinary())
        return kMaxRawBinary;
    return IsVersion7Mode() ? kMaxRawAscii7 : kMaxRawAscii;
}

bool FbxFieldStream::WriteBytesValue(const void* data, int64_t length)
{
    // Refused before a byte is written, so a value that is too large does not leave half a record
    // behind. The status gets the reason unless it already holds an error.
    if (length < 0 || length > MaxRawValueSize()) {
        if (status_ && status_->Code() == 0)
            status_->SetFormatted(FbxReturnStatus::UnknownError, "%s", kRawTooLarge);
        return false;
    }
    if (IsBinary())
        return impl_->WriteRawHeader(length) && impl_->WriteRawBytes(data, length);
    return impl_->WriteRawAscii(data, length);
}

#define FBX_WRITE_FIELD(Name, T, WriteValue)                                                              \
    void FbxFieldStream::Name(const char* name, T value)                                                  \
    {                                                                                                     \
        BeginWriteField(name);                                                                            \
        WriteValue(value);                                                                                \
        EndWriteField();                                                                                  \
    }
// These write one complete record that holds a single value. The calls return nothing, so a
// failure shows only in the status. The value's form is that of the matching value write, so
// WriteBoolField stores a 32-bit integer.
FBX_WRITE_FIELD(WriteCharField, char, WriteCharValue)
FBX_WRITE_FIELD(WriteByteField, int8_t, WriteByteValue)
FBX_WRITE_FIELD(WriteUByteField, uint8_t, WriteUByteValue)
FBX_WRITE_FIELD(WriteShortField, int16_t, WriteShortValue)
FBX_WRITE_FIELD(WriteUShortField, uint16_t, WriteUShortValue)
FBX_WRITE_FIELD(WriteIntField, int32_t, WriteIntValue)
FBX_WRITE_FIELD(WriteUIntField, uint32_t, WriteUIntValue)
FBX_WRITE_FIELD(WriteBoolField, bool, WriteBoolValue)
FBX_WRITE_FIELD(WriteInt64Field, int64_t, WriteInt64Value)
FBX_WRITE_FIELD(WriteUInt64Field, uint64_t, WriteUInt64Value)
FBX_WRITE_FIELD(WriteFloatField, float, WriteFloatValue)
FBX_WRITE_FIELD(WriteDoubleField, double, WriteDoubleValue)
FBX_WRITE_FIELD(WriteStringField, const char*, WriteStringValue)
FBX_WRITE_FIELD(WriteTextField, const FbxText&, WriteTextValue)
FBX_WRITE_FIELD(WriteTimeField, FbxTimeValue, WriteTimeValue)
#undef FBX_WRITE_FIELD

void FbxFieldStream::WriteTimeSpanField(const char* name, FbxTimeValue start, FbxTimeValue stop)
{
    // One record holds both times, as ReadTimeSpanField expects.
    BeginWriteField(name);
    WriteTimeSpanValue(start, stop);
    EndWriteField();
}

void FbxFieldStream::WriteBytesField(const char* name, const void* data, int64_t length)
{
    BeginWriteField(name);
    static_cast<void>(WriteBytesValue(data, length)); // a refusal lands in the status
    // The record is closed even after a refusal, since an open one would swallow the records that
    // follow; the field is then in the file without its value.
    EndWriteField();
}

void FbxFieldStream::WriteFloatValuesField(const char* name, const float* values, int32_t n)
{
    // The count is not stored separately: the record simply holds n values, and the reader has to
    // know how many to ask for.
    BeginWriteField(name);
    WriteFloatValues(values, n);
    EndWriteField();
}

void FbxFieldStream::WriteDoubleValuesField(const char* name, const double* values, int32_t n)
{
    BeginWriteField(name);
    WriteDoubleValues(values, n);
    EndWriteField();
}

#define FBX_WRITE_ARRAY(Name, T)                                                                          \
    void FbxFieldStream::Name(int64_t n, const T* data, int32_t components, int64_t stride)               \
    {                                                                                                     \
        impl_->WriteArray(n, data, components, stride, 0);                                                \
    }
// The element type decides, not the name: WriteCharArray takes signed char and WriteByteArray
// unsigned char, while ReadByteArray gives signed char and ReadUByteArray unsigned char. As with
// the other writes, a failure shows only in the status.
FBX_WRITE_ARRAY(WriteBoolArray, bool)
FBX_WRITE_ARRAY(WriteCharArray, signed char)
FBX_WRITE_ARRAY(WriteByteArray, unsigned char)
FBX_WRITE_ARRAY(WriteShortArray, int16_t)
FBX_WRITE_ARRAY(WriteUShortArray, uint16_t)
FBX_WRITE_ARRAY(WriteIntArray, int32_t)
FBX_WRITE_ARRAY(WriteUIntArray, uint32_t)
FBX_WRITE_ARRAY(WriteFloatArray, float)
FBX_WRITE_ARRAY(WriteDoubleArray, double)
FBX_WRITE_ARRAY(WriteInt64Array, int64_t)
FBX_WRITE_ARRAY(WriteUInt64Array, uint64_t)
#undef FBX_WRITE_ARRAY
