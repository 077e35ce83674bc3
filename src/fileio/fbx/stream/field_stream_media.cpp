// Media folders beside an FBX file, and embedded files: extracting raw values into files and
// embedding files as raw values.

#include "fileio/fbx/stream/field_stream.h"

#include "fileio/fbx/stream/record_parser.h"
#include "fileio/fbx/stream/record_writer.h"
#include "foundation/ascii_case.h"
#include "foundation/confined_folder.h"
#include "foundation/file_system.h"
#include "foundation/made_folder.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "manager/status.h"
#include "scene/xref_manager.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <zlib.h>

namespace {

constexpr const char* kUnableToCreateFolder = "Unable to create directory %s";
constexpr const char* kNullValue = "Write field error : NULL value";
constexpr const char* kTooLargeToEmbed = "File too large to embed: %s";
constexpr const char* kUnreadableEmbedded = "Unable to read file %s";
// Extractions are written under a hidden temporary name first, in the target folder.
constexpr const char* kExtractPrefix = ".fbx-extract-";
// The private folder that stands in when no media folder can be made.
constexpr const char* kPrivateFolderPrefix = "fbx-media-";
// Names tried for bytes of their own before they are given up.
constexpr int kMaxNameAttempts = 8;

bool EndsWithSeparator(const FbxText& path)
{
    const size_t n = path.Length();
    return n > 0 && (path.CStr()[n - 1] == '/' || path.CStr()[n - 1] == '\\');
}

FbxText WithSlash(FbxText path)
{
    if (!path.IsEmpty() && !EndsWithSeparator(path))
        path += "/";
    return path;
}

// A name that stays inside the folder it is joined to.
bool IsPlainName(const char* name)
{
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

bool IsFile(const char* path)
{
    FbxFileStatus st;
    return path && *path && FbxFileSystem::Stat(&st, path) && !st.isFolder;
}

// Writes the raw values of the current field, from the value cursor on, and closes out; false
// when a write fails (*failed set, when given) or the values hold no bytes.
bool WriteRemainingValues(FbxFieldStream& s, std::FILE* out, bool* failed = nullptr)
{
    bool ok = true;
    bool any = false;
    int64_t last = 0;
    while (ok && s.RemainingValueCount() > 0) {
        int64_t length = 0;
        const void* bytes = s.ReadBytesValue(&length);
        any = true;
        last = length;
        if (length > 0 && (!bytes || std::fwrite(bytes, 1, static_cast<size_t>(length), out) != size_t(length)))
            ok = false;
    }
    if (std::fflush(out) != 0)
        ok = false;
    if (std::fclose(out) != 0)
        ok = false;
    if (failed)
        *failed = !ok;
    return ok && any && last > 0;
}

// Whether two open files hold the same bytes; both are closed.
bool SameBytes(std::FILE* a, std::FILE* b)
{
    bool same = a && b;
    char x[4096], y[4096];
    while (same) {
        const size_t n = std::fread(x, 1, sizeof x, a);
        same = std::fread(y, 1, sizeof y, b) == n && std::memcmp(x, y, n) == 0;
        if (n < sizeof x)
            break;
    }
    same = same && std::fgetc(b) == EOF && !std::ferror(a) && !std::ferror(b);
    if (a)
        std::fclose(a);
    if (b)
        std::fclose(b);
    return same;
}

} // namespace

void FbxFieldStream::SetMediaFolder(const char* folder)
{
    mediaFolder_ = folder ? folder : "";
}

const char* FbxFieldStream::FolderBesideFile(bool create, const char* suffix)
{
    scratchPath_.Clear();
    if (givenName_.IsEmpty() || !suffix)
        return scratchPath_.CStr();
    const FbxText path = WithSlash(FbxPathTools::ChangeExtension(givenName_.CStr(), suffix));
    if (FbxPathTools::FolderExists(path.CStr())) {
        scratchPath_ = path;
        return scratchPath_.CStr();
    }
    if (!create)
        return scratchPath_.CStr();
    if (!FbxPathTools::CreateFolder(path.CStr()) && status_)
        status_->SetFormatted(FbxReturnStatus::UnknownError, kUnableToCreateFolder, path.CStr());
    scratchPath_ = path;
    return scratchPath_.CStr();
}

bool FbxFieldStream::UseMediaFolder(const FbxText& folder)
{
    if (folder.IsEmpty())
        return false;
    FbxConfinedFolder media;
    switch (media.Open(folder.CStr(), true)) {
    case FbxConfinedFolder::OpenResult::Opened:
        mediaFolder_ = WithSlash(folder);
        return true;
    case FbxConfinedFolder::OpenResult::Link:
    case FbxConfinedFolder::OpenResult::NotFolder:
        // Whatever stands there was put there by someone: extracting through it or beside it
        // elsewhere would both surprise its owner.
        mediaFolderRefused_ = true;
        return false;
    default:
        return false;
    }
}

FbxText FbxFieldStream::PrivateFolder()
{
    if (privateFolder_.IsEmpty()) {
        FbxMadeFolder made;
        if (made.MakeTemporary(kPrivateFolderPrefix))
            privateFolder_ = made.Path();
        // Made by us, so a writer may embed what was extracted here again: a scene saved anew
        // keeps its media inside the file. The manager holds it as made, to be removed once a
        // program is done with it.
        if (!privateFolder_.IsEmpty() && referenceManager_)
            (void)referenceManager_->AddPrivateFolder(std::move(made));
    }
    return privateFolder_;
}

bool FbxFieldStream::ProjectMediaFolder(const FbxText& project)
{
    if (project.IsEmpty() || !FbxPathTools::CreateFolder(project.CStr()))
        return false;
    if (givenName_.IsEmpty())
        return UseMediaFolder(project);
    // One folder per source file, named by a checksum of its lower-case path.
    FbxText lower = givenName_;
    for (size_t i = 0; i < lower.Length(); ++i)
        lower.Buffer()[i] = FbxAsciiLower(lower.CStr()[i]);
    const uLong sum = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(lower.CStr()),
                              static_cast<uInt>(lower.Length()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(sum));
    const FbxText perFile = FbxPathTools::Bind(project.CStr(), hex, false);
    if (!FbxPathTools::CreateFolder(perFile.CStr()))
        return false;
    const FbxText media = FbxPathTools::ChangeExtension(fileName_.CStr(), ".fbm");
    return UseMediaFolder(FbxPathTools::Bind(perFile.CStr(), media.CStr(), false));
}

bool FbxFieldStream::ResolveMediaFolder(FbxXRefManager* manager, FbxText* folder, const char* baseFolder)
{
    bool ok = !mediaFolder_.IsEmpty();
    if (!ok && !mediaFolderRefused_) {
        const FbxText media =
            FbxPathTools::ChangeExtension(FbxPathTools::GetFileName(givenName_.CStr(), true).CStr(), ".fbm");
        auto project = [manager](const char* name) {
            const FbxText* url = manager ? manager->ProjectUrl(name) : nullptr;
            return url ? *url : FbxText();
        };
        // A refused folder ends the search: no other folder stands in for it.
        auto next = [&ok, this] { return !ok && !mediaFolderRefused_; };
        if (baseFolder && *baseFolder)
            ok = UseMediaFolder(FbxPathTools::Bind(FbxPathTools::Clean(baseFolder).CStr(), media.CStr(), false));
        if (next())
            ok = ProjectMediaFolder(project(FbxXRefManager::EmbeddedFileProject));
        if (next() && !givenName_.IsEmpty())
            ok = UseMediaFolder(FbxPathTools::ChangeExtension(givenName_.CStr(), ".fbm"));
        if (next())
            ok = ProjectMediaFolder(project(FbxXRefManager::TemporaryFileProject));
        if (next()) {
            // Never a predictable name in the shared temporary folder: others could plant it.
            const FbxText own = PrivateFolder();
            ok = !own.IsEmpty() && UseMediaFolder(FbxPathTools::Bind(own.CStr(), media.CStr(), false));
        }
    }
    if (folder)
        *folder = mediaFolder_;
    return ok;
}

FbxText FbxFieldStream::MediaFolder(bool create, const char* baseFolder)
{
    if (create && mediaFolder_.IsEmpty() && !mediaFolderRefused_) {
        FbxText resolved;
        if ((!referenceManager_ || !ResolveMediaFolder(referenceManager_, &resolved, baseFolder)) &&
            !mediaFolderRefused_) {
            const FbxText beside(FolderBesideFile(true, ".fbm"));
            (void)UseMediaFolder(beside);
        }
    }
    return mediaFolder_;
}

const char* FbxFieldStream::TemplatesFolder(const char* dottedName, bool create)
{
    if (create && mediaFolder_.IsEmpty())
        MediaFolder(true);
    // Without a media folder (refused, or no room for its name) the templates go to the
    // private folder, as media do, so a scene saved again still embeds them.
    const FbxText root = !mediaFolder_.IsEmpty() ? mediaFolder_ : create ? WithSlash(PrivateFolder()) : FbxText();
    FbxText folder = root;
    scratchPath_.Clear();
    if (folder.IsEmpty())
        return scratchPath_.CStr();
    if (EndsWithSeparator(folder))
        folder = folder.Left(folder.Length() - 1);
    folder = FbxPathTools::Bind(folder.CStr(), "templates", false);
    // Every part but the last is a folder; a part that could leave the templates folder ends
    // the walk with nothing.
    std::string relative = "templates";
    std::string name = dottedName ? dottedName : "";
    size_t from = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; from = dot + 1, dot = name.find('.', from)) {
        const std::string part = name.substr(from, dot - from);
        if (!IsPlainName(part.c_str()))
            return scratchPath_.CStr();
        folder = FbxPathTools::Bind(folder.CStr(), part.c_str(), false);
        relative += "/" + part;
    }
    // A file this deep could not be read back or embedded by its path (too long for the
    // system's calls): no folder, so the reader keeps the bytes in memory.
    if (!FbxPathTools::FitsPathLimit(folder.CStr(), 1 + kMaxExtractedNameBytes))
        return scratchPath_.CStr();
    // Made from the media folder down without following a link planted on the way.
    FbxConfinedFolder media;
    if (media.Open(root.CStr(), true) != FbxConfinedFolder::OpenResult::Opened ||
        !media.MakeFolders(relative.c_str()))
        return scratchPath_.CStr();
    scratchPath_ = folder;
    return scratchPath_.CStr();
}

const char* FbxFieldStream::FullPathInFileFolder(const char* name)
{
    scratchPath_ = FbxPathTools::Bind(folder_.CStr(), name ? name : "", false);
    return scratchPath_.CStr();
}

const char* FbxFieldStream::RelativePathFromFileFolder(const char* path)
{
    scratchPath_ = FbxPathTools::GetRelativeFilePath(WithSlash(folder_).CStr(), path ? path : "");
    return scratchPath_.CStr();
}

const char* FbxFieldStream::RelativePathFromFolder(const char* path)
{
    scratchPath_ = FbxPathTools::GetRelativePath(WithSlash(folder_).CStr(), path ? path : "");
    return scratchPath_.CStr();
}

FbxText FbxFieldStream::FittingFileName(const char* name)
{
    const std::string whole(name ? name : "");
    if (whole.size() <= kMaxExtractedNameBytes)
        return FbxText(whole.data(), whole.size());
    // The extension tells what the file holds: kept when it looks like one.
    constexpr size_t kMaxExtensionBytes = 16;
    const size_t dot = whole.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0 && whole.size() - dot <= kMaxExtensionBytes;
    const std::string stem = extension ? whole.substr(0, dot) : whole;
    return FbxPathTools::FitFileName(stem.c_str(), extension ? whole.c_str() + dot : "", kMaxExtractedNameBytes);
}

void FbxFieldStream::UniqueFileName(const char* folder, const char* name, FbxText& path, bool create)
{
    const std::string base = folder ? folder : "";
    const std::string file = name ? name : "";
    std::string candidate = base + file;
    int32_t k = 0;
    if (writtenNames_.count(candidate) != 0) {
        // A numbered entry that is no folder (a file, an earlier clip stored under that name, a
        // link) cannot take the file: the next number is tried.
        FbxConfinedFolder folderHeld;
        const bool held = folderHeld.Open(base.c_str(), false) == FbxConfinedFolder::OpenResult::Opened;
        auto usable = [&](int32_t number) {
            const std::string entry = std::to_string(number);
            return !held || !folderHeld.Exists(entry.c_str()) || folderHeld.IsFolder(entry.c_str());
        };
        // Names are never taken back, so the search for this name resumes where it ended:
        // many files of one name cost one look-up each, not one per file before them.
        int32_t& resume = nextUniqueNumber_[candidate];
        k = resume > 0 ? resume : 1;
        candidate = base + std::to_string(k) + "/" + file;
        while (writtenNames_.count(candidate) != 0 || !usable(k)) {
            ++k;
            candidate = base + std::to_string(k) + "/" + file;
        }
        resume = k;
    }
    if (k > 0 && create) {
        FbxConfinedFolder folderHeld;
        if (folderHeld.Open(base.c_str(), true) == FbxConfinedFolder::OpenResult::Opened)
            (void)folderHeld.MakeFolders(std::to_string(k).c_str());
    }
    path = FbxText(candidate.c_str());
}

bool FbxFieldStream::WriteValuesToFile(std::FILE* out, FbxConfinedFolder& folder, const FbxText& temporary,
                                       const FbxText& target)
{
    // Written under a temporary name beside the target and renamed when complete, so an
    // existing file is never cut short and a failed extraction leaves nothing half written.
    const bool ok = WriteRemainingValues(*this, out) && folder.Rename(temporary.CStr(), target.CStr());
    if (!ok)
        folder.Remove(temporary.CStr());
    return ok;
}

bool FbxFieldStream::ExtractEmbeddedData(FbxText& fileName, FbxText& relativeName, const char* targetFolder,
                                         bool* written)
{
    // A write that fails part way (no room, a file-size limit) has read the values: the cursor
    // goes back, so the caller still finds every byte to keep in memory.
    FieldInstance* instance = CurrentInstance();
    const int32_t start = instance ? instance->Cursor() : 0;
    const bool ok = ExtractFieldToFile(fileName, relativeName, targetFolder, written);
    if (!ok && instance && instance == CurrentInstance())
        instance->SetCursor(start);
    return ok;
}

bool FbxFieldStream::ExtractFieldToFile(FbxText& fileName, FbxText& relativeName, const char* targetFolder,
                                        bool* written)
{
    embeddedExtracted_ = true;
    if (written)
        *written = false;
    FbxText target;
    if (targetFolder && *targetFolder)
        target = WithSlash(FbxText(targetFolder));
    else if (!givenName_.IsEmpty())
        target = WithSlash(MediaFolder(true));
    if (target.IsEmpty()) {
        // A folder of our own stands in, also for a refused media folder: the content then still
        // has a file, and a scene saved again keeps it.
        target = WithSlash(PrivateFolder());
        if (target.IsEmpty())
            return false;
    }

    // Only the file-name part is used: whatever the file says, the extraction stays inside
    // the target folder.
    const FbxText stored = FbxPathTools::GetFileName(fileName.CStr(), true);
    if (!IsPlainName(stored.CStr()))
        return false;
    // A name too long for any folder is extracted under a shorter one, or the content is lost.
    const FbxText name = FittingFileName(stored.CStr());
    const std::string source = fileName.CStr();

    // Files are written through the folder held open, from the media folder down when the
    // target lies under it, so no link planted on the way is followed.
    FbxText root = target;
    if (!mediaFolder_.IsEmpty() && target.Length() >= mediaFolder_.Length() &&
        std::strncmp(target.CStr(), mediaFolder_.CStr(), mediaFolder_.Length()) == 0)
        root = mediaFolder_;
    FbxConfinedFolder folder;
    bool refused = false;
    auto below = [&root](const FbxText& path) { return FbxText(path.CStr() + root.Length()); };
    auto enter = [&]() {
        if (folder.IsOpen())
            return true;
        const FbxConfinedFolder::OpenResult result = folder.Open(root.CStr(), true);
        refused = result == FbxConfinedFolder::OpenResult::Link || result == FbxConfinedFolder::OpenResult::NotFolder;
        if (refused && root == mediaFolder_)
            mediaFolderRefused_ = true;
        return result == FbxConfinedFolder::OpenResult::Opened;
    };
    // Whether path (under root) names a regular file, or a folder; a link is neither.
    auto isFileThere = [&](const FbxText& path) { return enter() && folder.IsFile(below(path).CStr()); };
    auto isFolderThere = [&](const FbxText& path) { return enter() && folder.IsFolder(below(path).CStr()); };
    std::FILE* out = nullptr;
    FbxText temporary;
    auto open = [&](const FbxText& path) {
        if (!enter())
            return false;
        const FbxText relative = below(path);
        out = folder.CreateTempFile(FbxPathTools::GetFolderName(relative.CStr()).CStr(), kExtractPrefix, temporary);
        return out != nullptr;
    };

    // "templates" at the top of the media (or private) folder holds the containers' templates.
    auto forTemplates = [this](const FbxText& candidate) {
        for (const FbxText* top : {&mediaFolder_, &privateFolder_}) {
            if (!top->IsEmpty() && candidate == WithSlash(*top) + "templates")
                return true;
        }
        return false;
    };
    FbxText path = target + name;
    auto choose = [&]() {
        if (writtenNames_.count(path.CStr()) != 0)
            UniqueFileName(target.CStr(), name.CStr(), path, false);
        // A folder at the name would refuse the finished file: the name counts as taken, and
        // the next free one is used as for a name extracted before.
        while (isFolderThere(path) || forTemplates(path)) {
            writtenNames_.insert(path.CStr());
            UniqueFileName(target.CStr(), name.CStr(), path, false);
        }
    };

    // A source extracted before, again with bytes of its own (files of one name from other
    // folders): other bytes go under the next free name, the same bytes share the file.
    const auto earlier = extractedPaths_.find(source);
    if (earlier != extractedPaths_.end() && RemainingValueCount() > 0) {
        const FbxText shared(earlier->second.c_str());
        choose();
        // Written beside the plain name first: the next free name's folder is made only for
        // bytes that are new. Where nothing can be written the bytes stay in the field.
        if (!open(target + name))
            return false;
        bool failed = false;
        const bool other = WriteRemainingValues(*this, out, &failed) &&
                           !SameBytes(folder.OpenForReading(temporary.CStr(), nullptr, nullptr),
                                      FbxFileSystem::OpenRegularFile(shared.CStr()));
        out = nullptr;
        // Other bytes never share the earlier file: a name that cannot take them (made there
        // since it was chosen) counts as taken and the next is tried, a few times.
        bool kept = false;
        for (int attempt = 0; other && !kept && attempt < kMaxNameAttempts; ++attempt) {
            const FbxText relative = below(path);
            kept = folder.MakeFolders(FbxPathTools::GetFolderName(relative.CStr()).CStr()) &&
                   folder.Rename(temporary.CStr(), relative.CStr());
            if (!kept) {
                writtenNames_.insert(path.CStr());
                choose();
            }
        }
        if (!kept)
            folder.Remove(temporary.CStr());
        // A failed write, or new bytes no name took, leaves no file of these bytes to name.
        if (failed || (other && !kept))
            return false;
        if (kept)
            writtenNames_.insert(path.CStr());
        else
            path = shared;
        fileName = path;
        relativeName = FbxText(RelativePathFromFileFolder(path.CStr()));
        if (written)
            *written = kept;
        return true;
    }

    bool fallback = false;
    if (writtenNames_.count(source) == 0) {
        choose();
        if (!open(path)) {
            if (refused)
                return false;
            if (status_ && status_->Code() != FbxReturnStatus::InvalidFile)
                status_->Clear();
            fallback = !isFileThere(path);
        }
    }
    if (!fallback) {
        // A source extracted before names the file its bytes went to, whatever name that got.
        const auto extracted = out ? extractedPaths_.end() : extractedPaths_.find(source);
        if (extracted != extractedPaths_.end())
            path = FbxText(extracted->second.c_str());
        else if (!out && !isFileThere(path) && !IsFile(fileName.CStr()))
            path = FbxPathTools::GetTempFolder() + name;
    } else {
        const FbxText own = WithSlash(PrivateFolder());
        bool opened = false;
        if (!own.IsEmpty()) {
            folder.Close();
            root = own;
            path = own + name;
            if (writtenNames_.count(path.CStr()) != 0)
                UniqueFileName(own.CStr(), name.CStr(), path, false);
            opened = open(path);
        }
        if (!opened && (own.IsEmpty() || !isFileThere(path))) {
            if (IsFile(fileName.CStr())) {
                relativeName = FbxText(RelativePathFromFileFolder(fileName.CStr()));
                return true;
            }
            path = FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), relativeName.CStr(), false);
            if (!FbxFileSystem::Exists(path.CStr()))
                return false;
        }
    }
    const bool wrote = out != nullptr;
    if (wrote) {
        // Only a file that holds bytes counts as written: an empty "Content" names no file, so
        // the clip keeps its names and a later clip of the name still takes the plain name.
        if (!WriteValuesToFile(out, folder, temporary, below(path)))
            return false;
        writtenNames_.insert(source);
        writtenNames_.insert(path.CStr());
        extractedPaths_[source] = path.CStr();
    }
    fileName = path;
    relativeName = FbxText(RelativePathFromFileFolder(path.CStr()));
    if (written)
        *written = wrote;
    return true;
}

bool FbxFieldStream::WriteEmbeddedFile(const char* path, const char* alternativePath)
{
    if (!path || FbxPathTools::FolderExists(path))
        return false;
    const char* used = path;
    // Regular files only, opened without waiting: a FIFO at the name would hold the write up
    // for ever. The size is that of the file opened.
    uint64_t fileSize = 0;
    FILE* in = FbxFileSystem::OpenRegularFile(path, &fileSize);
    if (!in && alternativePath && *alternativePath && !FbxPathTools::FolderExists(alternativePath)) {
        in = FbxFileSystem::OpenRegularFile(alternativePath, &fileSize);
        used = alternativePath;
    }
    if (!in)
        return false;
    if (writtenNames_.count(path) != 0) {
        std::fclose(in);
        return true;
    }
    const int64_t size = fileSize < uint64_t(kMaxEmbeddedFileBytes) ? static_cast<int64_t>(fileSize) : -1;
    if (size < 0) {
        std::fclose(in);
        if (status_ && status_->Code() == 0)
            status_->SetFormatted(FbxReturnStatus::InvalidParameter, kTooLargeToEmbed, used);
        return false;
    }
    writtenNames_.insert(path);
    if (!impl_ || !impl_->WriteRawHeader(size)) {
        std::fclose(in);
        return false;
    }
    unsigned char* piece = size > 0 ? FbxMemAllocArray<unsigned char>(static_cast<size_t>(
                                          size < kEmbedPieceBytes ? size : kEmbedPieceBytes))
                                    : nullptr;
    if (size > 0 && !piece) {
        std::fclose(in);
        if (status_)
            status_->SetFormatted(FbxReturnStatus::InvalidParameter, "%s", kNullValue);
        return false;
    }
    bool ok = true;
    for (int64_t done = 0; ok && done < size;) {
        const int64_t n = size - done < kEmbedPieceBytes ? size - done : kEmbedPieceBytes;
        if (std::fread(piece, 1, static_cast<size_t>(n), in) != static_cast<size_t>(n)) {
            // The file shrank under us: the raw value already promised its length.
            if (status_ && status_->Code() == 0)
                status_->SetFormatted(FbxReturnStatus::UnknownError, kUnreadableEmbedded, used);
            ok = false;
            break;
        }
        ok = IsBinary() ? impl_->WriteRawBytes(piece, n) : impl_->WriteRawAscii(piece, n);
        done += n;
    }
    FbxMemFree(piece);
    std::fclose(in);
    return ok && (!status_ || status_->Code() == 0);
}

bool FbxFieldStream::WriteEmbeddedBytes(const void* bytes, int64_t size)
{
    if (size < 0 || (size > 0 && !bytes))
        return false;
    if (size >= kMaxEmbeddedFileBytes) {
        if (status_ && status_->Code() == 0)
            status_->SetFormatted(FbxReturnStatus::InvalidParameter, kTooLargeToEmbed, "content");
        return false;
    }
    if (!impl_ || !impl_->WriteRawHeader(size))
        return false;
    const auto* data = static_cast<const unsigned char*>(bytes);
    bool ok = true;
    for (int64_t done = 0; ok && done < size;) {
        const int64_t n = size - done < kEmbedPieceBytes ? size - done : kEmbedPieceBytes;
        ok = IsBinary() ? impl_->WriteRawBytes(data + done, n) : impl_->WriteRawAscii(data + done, n);
        done += n;
    }
    return ok && (!status_ || status_->Code() == 0);
}
