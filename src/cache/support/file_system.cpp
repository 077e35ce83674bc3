/*
 * Carries out file operations through transports, objects that each stand for one path. FileSystem
 * asks its registered factories for a transport and falls back to the local one; FileHandle owns
 * the result and checks its state before forwarding a call. FileTransport builds copying, moving
 * and tree walks from the virtual operations, and wraps each entry of a folder in a new
 * FileHandle, so recursion alternates between the two classes. The functions by name set up a
 * handle for one call. Callers have to know two status rules: the end of a file can arrive
 * together with data, and a local Stat on a missing path still succeeds.
 */
#include "cache/support/file_system.h"

#include "foundation/path_tools.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

IoStatus Code(int32_t code) { return IoStatus::FromCode(code); }

// The code is kFailure, not the kNotImplemented that a FileHandle without a transport returns, so
// the two cases can be told apart.
IoStatus NotImplemented() { return IoStatus(IoStatus::kFailure, "This function is not implemented."); }

// Folder listings contain both names. A tree walk that did not skip them would recurse into the
// folder itself and into its parent.
bool IsDotEntry(const WideString& name) { return name == WideString(u".") || name == WideString(u".."); }

// path + separator (unless it already ends in one) + name.
WideString EntryPath(const WideString& path, char16_t separator, const WideString& name)
{
    WideString entry(path);
    if (entry.IsEmpty() || entry.CharAt(entry.Length() - 1) != separator)
        entry.Append(separator);
    entry.Append(name);
    return entry;
}

IoStatus SyscallFailure(int error) { return IoStatus::WithMessage(IoStatus::kSyscallError, Win32ErrorText(error)); }

} // namespace

// --- FileTransport: defaults and the generic forms --------------------------------------------

IoStatus FileTransport::OpenWithMode(int32_t) { return NotImplemented(); }
IoStatus FileTransport::UnimplementedOperation() { return NotImplemented(); }
IoStatus FileTransport::MakeDirectories() { return NotImplemented(); }

// Both names are filled in even though the call fails, so the caller has text to show.
IoStatus FileTransport::OwnerAndGroup(FileInfo& info)
{
    info.owner = "Unknown";
    info.group = "Unknown";
    return IoStatus(IoStatus::kFailure, "This function still not supported.");
}

// Copies a file in chunks, or a folder entry by entry, and needs both transports closed. A copy
// that fails part way leaves what was already written at the destination.
IoStatus FileTransport::Copy(FileTransport* destination)
{
    if (!destination)
        return Code(IoStatus::kIoProblem);
    if (IsOpen() || destination->IsOpen())
        return Code(IoStatus::kFileIsOpen);
    if (GetPath() == destination->GetPath())
        return Code(IoStatus::kNoOverwritePermission);
    if (IsDirectory()) {
        IoStatus status = destination->MakeDirectory();
        // An existing folder is accepted, so the copy merges into it. If the existing name is a
        // plain file, CopyTree refuses it because it is not a directory.
        if (status.Code() == IoStatus::kSuccess || status.Code() == IoStatus::kFileExists)
            status = CopyTree(destination, false);
        return status;
    }
    // The source first: a source that cannot be read never empties the destination.
    const IoStatus status = Open(kOpenRead | kOpenCopyRead);
    if (!status.Ok())
        return status;
    // The source is already open here and has to be closed on this way out. Whatever the reason
    // for the failure, the caller gets kIoProblem.
    if (!destination->Open(kOpenWrite | kOpenCopyWrite).Ok()) {
        Close();
        return Code(IoStatus::kIoProblem);
    }
    IoStatus result;
    char chunk[4096];
    for (;;) {
        uint64_t got = 0;
        const IoStatus read = Read(chunk, sizeof chunk, &got);
        // The end status can come with the last bytes, so it is not an error and the chunk is
        // still written below. A local file of 10000 bytes arrives as 4096, 4096 and then 1808
        // with kEndOfFile; one of exactly 4096 needs a second read that brings 0 bytes.
        const bool end = read.Code() == IoStatus::kEndOfFile;
        if (!read.Ok() && !end) {
            result = read;
            break;
        }
        if (got) {
            const IoStatus written = destination->Write(chunk, got, nullptr);
            if (!written.Ok()) {
                result = written;
                break;
            }
        }
        if (end || got == 0)
            break;
    }
    Close();
    // A destination that did not reach the disk is no copy.
    const IoStatus closed = destination->Close();
    // The first failure wins: an earlier read or write error is not replaced by one from closing.
    if (result.Ok() && !closed.Ok())
        result = closed;
    return result;
}

IoStatus FileTransport::Move(FileTransport* destination)
{
    if (!destination)
        return Code(IoStatus::kIoProblem);
    if (IsOpen())
        return Code(IoStatus::kFileIsOpen);
    if (GetPath() == destination->GetPath())
        return Code(IoStatus::kNoOverwritePermission);
    // Remove is reached only after a successful copy, which includes closing the destination, so a
    // failed copy leaves the source in place.
    const IoStatus copied = Copy(destination);
    if (!copied.Ok())
        return copied;
    return Remove();
}

// Entries go through the factories again, so the entry's path decides which transport it gets.
// LocalFileTransport overrides this.
FileTransport* FileTransport::NewEntry(const WideString& path) const
{
    return FileSystem::Get().CreateTransport(path);
}

// Copies the entries of one folder into another; both folders must exist already. A failing entry
// does not stop the others, and the first failure is what the caller gets.
IoStatus FileTransport::CopyTree(FileTransport* destination, bool move)
{
    if (!destination || !IsDirectory() || !destination->IsDirectory())
        return Code(IoStatus::kNotADirectory);
    TypedArray<WideString> names;
    IoStatus result = List(names, false);
    if (!result.Ok())
        return result;
    const char16_t sourceSep = Separator();
    const char16_t destSep = destination->Separator();
    for (int i = 0; i < names.GetCount(); ++i) {
        if (IsDotEntry(names[i]))
            continue;
        const WideString sourceEntry = EntryPath(GetPath(), sourceSep, names[i]);
        WideString destEntry = EntryPath(destination->GetPath(), destSep, names[i]);
        // An entry name can itself end in a separator. Between transports with different
        // separators, "sub/" has to arrive as "sub\" when the destination uses '\'.
        if (sourceSep != destSep && destEntry.CharAt(destEntry.Length() - 1) == sourceSep)
            destEntry.At(destEntry.Length() - 1) = destSep;
        // The handles own the new transports and free them at the end of each turn. If one could
        // not be created, its handle holds null and the copy reports kNotImplemented.
        FileHandle from(NewEntry(sourceEntry));
        FileHandle to(destination->NewEntry(destEntry));
        IoStatus status = from.Copy(to);
        if (move && status.Ok())
            status = from.Remove(kRemoveEntryOnly);
        if (!status.Ok() && result.Ok())
            result = status;
    }
    return result;
}

// Empties the folder and then removes it. Results for single entries are dropped because the last
// Remove shows them: a local folder with something left in it fails with kDirectoryNotEmpty.
IoStatus FileTransport::RemoveTree()
{
    TypedArray<WideString> names;
    const IoStatus listed = List(names, false);
    if (!listed.Ok())
        return listed;
    for (int i = 0; i < names.GetCount(); ++i) {
        if (IsDotEntry(names[i]))
            continue;
        FileHandle entry(NewEntry(EntryPath(GetPath(), Separator(), names[i])));
        (void)entry.Remove(kRemoveTreeEntry);
    }
    return Remove();
}

// --- LocalFileTransport ---------------------------------------------------------------------

FileTransport* LocalFileTransport::NewEntry(const WideString& path) const
{
    // Entries of a local folder stay local: no registered factory is asked, and the path is taken
    // as it stands.
    return FbxNew<LocalFileTransport>(path);
}

LocalFileTransport::~LocalFileTransport()
{
    // The result of this close is lost. Code that must know whether its last buffered bytes were
    // written has to call Close itself.
    if (stream_)
        std::fclose(stream_);
}

NarrowString LocalFileTransport::SystemPath() const
{
    WideString path(path_);
    return NarrowString(path.Utf8Chars());
}

// kEndOfFile does not mean that nothing was read, so bytesRead has to be looked at too. With 10
// bytes left, asking for 20 gives 10 and kEndOfFile; asking for exactly 10 succeeds, and only the
// next read reports the end.
IoStatus LocalFileTransport::Read(void* buffer, uint64_t size, uint64_t* bytesRead)
{
    if (bytesRead)
        *bytesRead = 0;
    if (!stream_ || (!buffer && size))
        return Code(IoStatus::kIoProblem);
    const size_t got = std::fread(buffer, 1, size_t(size), stream_);
    if (bytesRead)
        *bytesRead = got;
    if (std::feof(stream_))
        return Code(IoStatus::kEndOfFile);
    // A read error is no short read.
    if (std::ferror(stream_))
        return Code(IoStatus::kIoProblem);
    return IoStatus();
}

IoStatus LocalFileTransport::Write(const void* buffer, uint64_t size, uint64_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream_ || (!buffer && size))
        return Code(IoStatus::kIoProblem);
    // Success means that the stream's buffer took the bytes. A full disk may show up only when
    // Close flushes them.
    const size_t put = std::fwrite(buffer, 1, size_t(size), stream_);
    if (bytesWritten)
        *bytesWritten = put;
    return put == size ? IoStatus() : Code(IoStatus::kIoProblem);
}

IoStatus LocalFileTransport::Open(int32_t flags)
{
    // Read and write together open the existing file for both; a request for neither is
    // refused.
    int access;
    const char* mode;
    bool truncate = false;
    // Append is tested first and wins over the other bits. It creates a missing file and also
    // allows reading.
    if (flags & kOpenAppend) {
        access = O_RDWR | O_CREAT | O_APPEND, mode = "a+b";
    } else if ((flags & kOpenRead) && (flags & kOpenWrite)) {
        access = O_RDWR, mode = "r+b";
    } else if (flags & kOpenWrite) {
        // The open call does not truncate, and fdopen with "wb" does not either, so the ftruncate
        // after the file type check is what empties the file.
        access = O_WRONLY | O_CREAT, mode = "wb", truncate = true;
    } else if (flags & kOpenRead) {
        access = O_RDONLY, mode = "rb";
    } else {
        return Code(IoStatus::kIoProblem);
    }
    // A transport that is already open starts over with the new mode. Flags that ask for nothing
    // were refused above, so such a call leaves the current stream alone.
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    const NarrowString path = SystemPath();
    // Non-blocking so that a FIFO without a writer cannot hold the open; anything but a
    // regular file is refused before it is read, written or truncated.
    const int fd = ::open(path.Text(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        // ENOTDIR means that a part of the path before the name is no folder, so the file cannot
        // exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return Code(IoStatus::kFileDoesNotExist);
        return Code(errno == EEXIST ? IoStatus::kFileExists : IoStatus::kIoProblem);
    }
    struct stat st;
    // A folder opened for reading gets this far, since open accepts it, and is refused here.
    // Opened for writing it already failed above with kIoProblem.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Code(IoStatus::kNotAFile);
    }
    const int fdFlags = fcntl(fd, F_GETFL);
    // O_NONBLOCK was wanted for the open alone; the stream gets an ordinary blocking descriptor.
    if (fdFlags == -1 || fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return Code(IoStatus::kIoProblem);
    }
    // From here on the stream owns the descriptor and fclose closes both. Only when fdopen fails
    // is it still ours to close.
    stream_ = fdopen(fd, mode);
    if (!stream_) {
        ::close(fd);
        return Code(IoStatus::kIoProblem);
    }
    return IoStatus();
}

// Closing a closed transport succeeds here, while FileHandle::Close answers kFileNotOpen. stream_
// is cleared even after a failure because fclose releases the stream either way.
IoStatus LocalFileTransport::Close()
{
    if (!stream_)
        return IoStatus();
    const bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return ok ? IoStatus() : Code(IoStatus::kIoProblem);
}

IoStatus LocalFileTransport::MakeDirectory()
{
    const NarrowString path = SystemPath();
    if (mkdir(path.Text(), 0777) == 0)
        return IoStatus();
    // kFileExists says only that the name is taken, by a folder or by anything else. Copy depends
    // on this code to go on into an existing folder.
    return Code(errno == EEXIST ? IoStatus::kFileExists : IoStatus::kIoProblem);
}

// Works upwards until it meets an existing folder, then creates the levels on the way back. For
// "/a/b/c" with only "/a" present, it makes "/a/b" and then "/a/b/c".
IoStatus LocalFileTransport::MakeDirectories()
{
    if (IsDirectory())
        return IoStatus();
    const uint32_t cut = path_.ReverseFind(u'/');
    // With no separator, or only the leading one, there is no parent left to create: "x" and "/x"
    // are made directly.
    if (cut == 0 || cut == StringInterface::npos)
        return MakeDirectory();
    LocalFileTransport parent(path_.Substring(0, cut));
    const IoStatus made = parent.MakeDirectories();
    if (!made.Ok())
        return made;
    return MakeDirectory();
}

// Lists in the order the system gives, with "." and ".." included. With fullPaths each name gets
// the folder and a '/' in front.
IoStatus LocalFileTransport::List(TypedArray<WideString>& names, bool fullPaths)
{
    names.Clear();
    WideString dir(path_);
    if (!dir.IsEmpty() && dir.CharAt(dir.Length() - 1) != u'/')
        dir.Append(u'/');
    if (dir.Length() > kMaxListingPath)
        return Code(IoStatus::kPathTooLong);
    DIR* folder = opendir(dir.IsEmpty() ? "." : dir.Utf8Chars());
    // A missing folder counts as an empty one. FileHandle::List checks IsDirectory first and so
    // reports it as kNotADirectory.
    if (!folder)
        return errno == ENOENT ? IoStatus() : Code(IoStatus::kIoProblem);
    IoStatus result;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because the work in the loop may set it, and it is read before
    // closedir can change it.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        WideString name(entry->d_name, kEncodingUtf8);
        if (fullPaths)
            name.Prepend(dir);
        if (names.Add(name) < 0) {
            result = Code(IoStatus::kIoProblem);
            break;
        }
        errno = 0;
    }
    if (result.Ok() && errno != 0)
        result = Code(IoStatus::kIoProblem);
    closedir(folder);
    return result;
}

// Tries a rename first, which moves a whole folder in one step, and otherwise falls back to
// copying and removing.
IoStatus LocalFileTransport::Move(FileTransport* destination)
{
    if (!destination)
        return Code(IoStatus::kIoProblem);
    FileInfo source;
    FileInfo target;
    const IoStatus stat = Stat(source);
    // The status is ignored because a missing destination is the normal case; only what was filled
    // into target counts.
    destination->Stat(target);
    if (!stat.Ok())
        return stat;
    if (!source.exists)
        return Code(IoStatus::kFileDoesNotExist);
    if (TransportName() == destination->TransportName() &&
        (source.isDirectory == target.isDirectory || !target.exists)) {
        WideString to = destination->GetPath();
        // rename fails, for example, when the two paths lie on different file systems. The generic
        // form below then takes over.
        if (std::rename(SystemPath().Text(), to.Utf8Chars()) == 0)
            return IoStatus();
    }
    return FileTransport::Move(destination);
}

IoStatus LocalFileTransport::Remove()
{
    const NarrowString path = SystemPath();
    struct stat st;
    // A link is removed as a link, whatever it points to.
    if (lstat(path.Text(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (rmdir(path.Text()) == 0)
            return IoStatus();
        // POSIX lets rmdir report a folder with entries as either of these two errors.
        return Code(errno == ENOTEMPTY || errno == EEXIST ? IoStatus::kDirectoryNotEmpty : IoStatus::kIoProblem);
    }
    return unlink(path.Text()) == 0 ? IoStatus() : Code(IoStatus::kIoProblem);
}

bool LocalFileTransport::IsDirectory()
{
    // Only a successful stat is remembered. A missing path is asked about again, so Copy can
    // create the destination folder and CopyTree then sees it.
    if (directoryKnown_)
        return isDirectory_;
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder here. FileHandle::Remove
    // therefore asks IsSymbolicLink as well.
    if (stat(SystemPath().Text(), &st) != 0)
        return false;
    isDirectory_ = S_ISDIR(st.st_mode);
    directoryKnown_ = true;
    return isDirectory_;
}

bool LocalFileTransport::IsSymbolicLink()
{
    struct stat st;
    return lstat(SystemPath().Text(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The separator stays on the result: "/a/b" gives "/a/".
WideString LocalFileTransport::GetParentPath() const
{
    const uint32_t cut = path_.ReverseFind(u'/');
    return cut == StringInterface::npos ? WideString() : path_.Substring(0, cut + 1);
}

WideString LocalFileTransport::GetFileName() const
{
    const uint32_t cut = path_.ReverseFind(u'/');
    return cut == StringInterface::npos ? WideString() : path_.Substring(cut + 1);
}

// The status tells only whether the full path could be built. For a missing file it is still
// success and info stays untouched, so callers must clear info beforehand and test exists as well.
IoStatus LocalFileTransport::Stat(FileInfo& info)
{
    WideString longPath;
    const IoStatus status = ToLongPath(path_, longPath);
    const char* path = longPath.Utf8Chars();
    struct statx st;
    if (statx(AT_FDCWD, path, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return status;
    info.exists = true;
    info.writable = access(path, W_OK) == 0;
    info.readable = access(path, R_OK) == 0;
    info.isDirectory = S_ISDIR(st.stx_mode);
    // Anything that is not a folder counts as a file here, devices and FIFOs included.
    info.isFile = !info.isDirectory;
    info.sixthFlag = false;
    // Without a birth time the last status change is the closest the system knows.
    info.creationTime = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
    info.modificationTime = st.stx_mtime.tv_sec;
    info.size = st.stx_size;
    return status;
}

IoStatus LocalFileTransport::OwnerAndGroup(FileInfo& info)
{
    info.owner = "Unknown";
    info.group = "Unknown";
    WideString path(path_);
    const IoStatus failure(IoStatus::kFailure, "Failed to query Owner/Group of %s", path.Utf8Chars());
    WideString longPath;
    const IoStatus status = ToLongPath(path_, longPath);
    struct stat st;
    if (stat(longPath.Utf8Chars(), &st) != 0)
        return failure;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    const long groupSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    if (groupSize > size)
        size = groupSize;
    // sysconf answers -1 when it has no limit to report, so this floor also supplies a usable
    // starting size.
    if (size < 1024)
        size = 1024;
    // Entries with many members need more room: grow up to 1 MiB.
    for (; size <= (1L << 20); size *= 2) {
        char* buffer = FbxMemAllocArray<char>(size_t(size));
        if (!buffer)
            return failure;
        passwd user;
        passwd* userFound = nullptr;
        group grp;
        group* groupFound = nullptr;
        const int userError = getpwuid_r(st.st_uid, &user, buffer, size_t(size), &userFound);
        // pw_name points into buffer, so it is taken before the group lookup writes over the same
        // memory. An id without an entry leaves "Unknown".
        if (userError == 0 && userFound)
            info.owner = userFound->pw_name;
        const int groupError = getgrgid_r(st.st_gid, &grp, buffer, size_t(size), &groupFound);
        if (groupError == 0 && groupFound)
            info.group = groupFound->gr_name;
        FbxMemFree(buffer);
        // ERANGE means that the buffer was too small. If either lookup reports it, both run again
        // with twice the size; any other outcome ends the loop.
        if (userError != ERANGE && groupError != ERANGE)
            break;
    }
    return status;
}

// --- Factories and the file system ------------------------------------------------------------

FileTransport* LocalFileTransportFactory::Create(const WideString& name, int32_t)
{
    // The prefix counts only when the text before the first colon is exactly "file"; "a:b" is used
    // whole as a path. "file:x/y" has no slash to trim and stays the relative path "x/y".
    const uint32_t colon = name.Find(u':');
    if (colon != StringInterface::npos && name.Substring(0, colon) == WideString(u"file")) {
        // "file:///data/x.mc" names "/data/x.mc": the path keeps one root separator.
        WideString path = name.Substring(colon + 1);
        const uint32_t before = path.Length();
        path.TrimLeft(u'/');
        if (path.Length() != before)
            path.Prepend(u'/');
        return FbxNew<LocalFileTransport>(path);
    }
    return FbxNew<LocalFileTransport>(name);
}

FileSystem& FileSystem::Get()
{
    // Built on first use, so code that runs during static initialisation can call this too.
    static FileSystem instance;
    return instance;
}

FileSystem::FileSystem() : defaultFactory_(FbxNew<LocalFileTransportFactory>()) {}

FileSystem::~FileSystem()
{
    for (int i = 0; i < factories_.GetCount(); ++i)
        FbxDelete(factories_[i]);
    FbxDelete(defaultFactory_);
}

// Factories are asked in the order they were registered, and a null answer passes the name on. The
// local factory comes last, so a registered one can claim even plain paths. The caller owns the
// transport.
FileTransport* FileSystem::CreateTransport(const WideString& name)
{
    for (int i = 0; i < factories_.GetCount(); ++i)
        if (FileTransport* made = factories_[i]->Create(name, i))
            return made;
    return defaultFactory_ ? defaultFactory_->Create(name, -1) : nullptr;
}

FileTransport* FileSystem::CreateTransport(const NarrowString& name)
{
    return CreateTransport(WideString(name, kEncodingUtf8));
}

FileTransport* FileSystem::CreateTransport(const char* name) { return CreateTransport(WideString(name, kEncodingUtf8)); }

// No file is opened yet: the caller still has to call Open on the handle, and FbxDelete it
// afterwards.
FileHandle* FileSystem::OpenHandle(const WideString& name)
{
    FileTransport* file = CreateTransport(name);
    if (!file)
        return nullptr;
    FileHandle* handle = FbxNew<FileHandle>(file);
    if (!handle)
        FbxDelete(file);
    return handle;
}

FileHandle* FileSystem::OpenHandle(const NarrowString& name) { return OpenHandle(WideString(name, kEncodingUtf8)); }

FileHandle* FileSystem::OpenHandle(const char* name) { return OpenHandle(WideString(name, kEncodingUtf8)); }

// Takes ownership in every case. After a failed Add the factory is already deleted, so the caller
// must not use it again. One factory must not be registered twice, because the destructor deletes
// each entry.
bool FileSystem::RegisterFactory(FileTransportFactory* factory)
{
    if (!factory)
        return false;
    if (factories_.Add(factory) < 0) {
        FbxDelete(factory);
        return false;
    }
    return true;
}

// --- FileHandle -------------------------------------------------------------------------------

FileHandle::FileHandle(const WideString& name) : file_(FileSystem::Get().CreateTransport(name)) {}

FileHandle::~FileHandle() { FbxDelete(file_); }

// Without a file object (memory ran out) every operation reports "Not Implemented".
#define FBX_NEED_FILE_OBJECT()                                                                     \
    if (!file_)                                                                                    \
    return Code(IoStatus::kNotImplemented)

IoStatus FileHandle::Read(void* buffer, uint64_t size, uint64_t* bytesRead)
{
    FBX_NEED_FILE_OBJECT();
    return file_->Read(buffer, size, bytesRead);
}

IoStatus FileHandle::Write(const void* buffer, uint64_t size, uint64_t* bytesWritten)
{
    FBX_NEED_FILE_OBJECT();
    return file_->Write(buffer, size, bytesWritten);
}

// The local transport would close its current stream and open again; the handle refuses instead,
// so an open file is not swapped unnoticed.
IoStatus FileHandle::Open(int32_t flags)
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? Code(IoStatus::kFileIsOpen) : file_->Open(flags);
}

IoStatus FileHandle::OpenWithMode(int32_t mode)
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? Code(IoStatus::kFileIsOpen) : file_->OpenWithMode(mode);
}

IoStatus FileHandle::MakeDirectory()
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? Code(IoStatus::kFileIsOpen) : file_->MakeDirectory();
}

IoStatus FileHandle::UnimplementedOperation()
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? Code(IoStatus::kFileIsOpen) : file_->UnimplementedOperation();
}

IoStatus FileHandle::MakeDirectories()
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? Code(IoStatus::kFileIsOpen) : file_->MakeDirectories();
}

IoStatus FileHandle::Copy(FileHandle& destination)
{
    FBX_NEED_FILE_OBJECT();
    if (file_->IsOpen())
        return Code(IoStatus::kFileIsOpen);
    return destination.file_ ? file_->Copy(destination.file_) : Code(IoStatus::kNotImplemented);
}

IoStatus FileHandle::Move(FileHandle& destination)
{
    FBX_NEED_FILE_OBJECT();
    // This check matters for the local transport, whose own Move goes straight to rename without
    // asking whether the source is open.
    if (file_->IsOpen())
        return Code(IoStatus::kFileIsOpen);
    return destination.file_ ? file_->Move(destination.file_) : Code(IoStatus::kNotImplemented);
}

IoStatus FileHandle::Close()
{
    FBX_NEED_FILE_OBJECT();
    return file_->IsOpen() ? file_->Close() : Code(IoStatus::kFileNotOpen);
}

IoStatus FileHandle::List(TypedArray<WideString>& names, bool fullPaths)
{
    FBX_NEED_FILE_OBJECT();
    if (!file_->IsDirectory())
        return Code(IoStatus::kNotADirectory);
    names.Clear();
    return file_->List(names, fullPaths);
}

IoStatus FileHandle::Remove(int32_t flags)
{
    FBX_NEED_FILE_OBJECT();
    if (file_->IsOpen())
        return Code(IoStatus::kFileIsOpen);
    // A link to a folder is an entry of its own: the folder it names is never emptied.
    if (!(flags & kRemoveEntryOnly) && file_->IsDirectory() && !file_->IsSymbolicLink())
        return file_->RemoveTree();
    return file_->Remove();
}

#undef FBX_NEED_FILE_OBJECT

bool FileHandle::IsDirectory() { return file_ && file_->IsDirectory(); }
bool FileHandle::IsOpen() const { return file_ && file_->IsOpen(); }
WideString FileHandle::GetPath() const { return file_ ? file_->GetPath() : WideString(); }
WideString FileHandle::GetParentPath() const { return file_ ? file_->GetParentPath() : WideString(); }
WideString FileHandle::GetFileName() const { return file_ ? file_->GetFileName() : WideString(); }
char16_t FileHandle::Separator() const { return file_ ? file_->Separator() : u'/'; }
WideString FileHandle::TransportName() const { return file_ ? file_->TransportName() : WideString(); }

IoStatus FileHandle::GetInfo(FileInfo& info, bool withOwner)
{
    // Cleared first because a transport may leave info untouched, and values from an earlier call
    // must not pass for this file's.
    info.Reset();
    if (!file_)
        return Code(IoStatus::kNotImplemented);
    const IoStatus status = file_->Stat(info);
    // A missing local file gets past this test, since its Stat succeeds. Without withOwner the
    // result is success with exists false; with it, the owner lookup fails and that failure is
    // returned.
    if (status.Ok() && withOwner)
        return file_->OwnerAndGroup(info);
    return status;
}

// --- Functions by name ------------------------------------------------------------------------

IoStatus StatByName(const WideString& name, FileInfo& info)
{
    FileTransport* file = FileSystem::Get().CreateTransport(name);
    if (!file) {
        info.Reset();
        return Code(IoStatus::kNotImplemented);
    }
    // The handle takes over the transport and frees it on return.
    FileHandle handle(file);
    return handle.GetInfo(info, false);
}

IoStatus StatByName(const char* name, FileInfo& info) { return StatByName(WideString(name, kEncodingUtf8), info); }

IoStatus StatByPath(const FilePath& path, FileInfo& info)
{
    const NarrowString native = path.NativeText();
    return StatByName(native.Text(), info);
}

bool ExistsByName(const WideString& name)
{
    FileInfo info;
    // Both tests are needed: the status alone is also good for a file that is not there.
    return StatByName(name, info).Ok() && info.exists;
}

bool ExistsByName(const char* name) { return ExistsByName(WideString(name, kEncodingUtf8)); }

bool IsWritableByName(const WideString& name)
{
    FileInfo info;
    return StatByName(name, info).Ok() && info.writable;
}

bool IsWritableByName(const char* name) { return IsWritableByName(WideString(name, kEncodingUtf8)); }

bool ExistsByPath(const FilePath& path)
{
    FileInfo info;
    return StatByPath(path, info).Ok() && info.exists;
}

bool IsWritableByPath(const FilePath& path)
{
    FileInfo info;
    return StatByPath(path, info).Ok() && info.writable;
}

// Unlike ExistsByName, this decodes the text in the locale's encoding and normalises it, so "a\b"
// is looked up as "a/b".
bool ExistsByPathText(const char* path) { return ExistsByPath(FilePath(path, FilePath::DefaultSeparator)); }

int64_t ReadFileByName(const char* path, void* buffer, int64_t size)
{
    if (!buffer || size < 0)
        return -1;
    // A request for nothing succeeds without touching the path, so it does not show whether the
    // file exists.
    if (size == 0)
        return 0;
    FileHandle* handle = FileSystem::Get().OpenHandle(path);
    if (!handle)
        return -1;
    uint64_t got = 0;
    const bool ok = handle->Open(kOpenRead).Ok() && handle->Read(buffer, uint64_t(size), &got).Ok();
    // Deleting the handle also closes the stream, whichever of the two steps failed.
    FbxDelete(handle);
    return ok ? int64_t(got) : -1;
}

bool CopyFileByName(const char* source, const char* destination)
{
    FileHandle* from = FileSystem::Get().OpenHandle(source);
    FileHandle* to = FileSystem::Get().OpenHandle(destination);
    const bool ok = from && to && from->Copy(*to).Ok();
    FbxDelete(from);
    FbxDelete(to);
    return ok;
}

bool IsReservedDeviceName(FilePath& path)
{
    // The extension does not count, so "nul.txt" is reserved too. The name is copied because
    // ToUpper changes it in place.
    WideString base(path.BaseName());
    base.ToUpper();
    if (base.Length() == 3) {
        for (const char16_t* reserved : {u"CON", u"PRN", u"AUX", u"NUL"})
            if (base == WideString(reserved))
                return true;
        return false;
    }
    // COM and LPT need one digit from 1 to 9: "com3.log" is reserved, while "COM0" is not and
    // "COM10" is too long to match.
    if (base.Length() == 4 && (base.Substring(0, 3) == WideString(u"COM") || base.Substring(0, 3) == WideString(u"LPT")))
        return IsDigit(char16_t(base.CharAt(3))) && base.CharAt(3) != u'0';
    return false;
}

// Puts the current folder in front of a relative path: "a/b" in "/tmp" gives "/tmp/a/b". Empty and
// absolute paths come back unchanged, and steps such as ".." are not resolved. If the current
// folder cannot be read, longPath still holds the path as given.
IoStatus ToLongPath(const WideString& path, WideString& longPath)
{
    longPath = path;
    if (path.IsEmpty() || path.CharAt(0) == u'/')
        return IoStatus();
    const FbxText current = FbxPathTools::GetCurrentDirectory();
    if (current.Length() == 0)
        return SyscallFailure(errno);
    longPath.Assign(current.CStr(), kEncodingUtf8);
    // In the root folder the text already ends in '/', and a second one would be doubled.
    if (longPath.CharAt(longPath.Length() - 1) != u'/')
        longPath.Append(u'/');
    longPath.Append(path);
    return IoStatus();
}

// The division cuts toward zero: 116444736025000000 leaves 25000000 after the subtraction and
// gives 2, while a value 15000000 below the offset gives -1.
int64_t FileTimeToUnixSeconds(int64_t fileTime)
{
    // Wide enough that no count overflows on the way.
    return int64_t((static_cast<__int128>(fileTime) - 116444736000000000LL) / 10000000LL);
}
