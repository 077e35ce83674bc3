/*
 * Wraps the system's file calls for the library: status queries, opening, copying, renaming,
 * temporary files, line reading, locks and held files. Paths pass through FbxSystemPath before
 * they reach the system, and a null result there counts as failure. Functions that must be sure
 * what they opened examine the descriptor rather than the name, since a name can change between
 * two calls. FbxPathLock and FbxHeldFile build on this: each keeps a descriptor open and compares
 * device and inode with what the name reaches now. Failures come back as false, null, zero, an
 * empty text or a result code.
 */
#include "foundation/file_system.h"

#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "foundation/regular_file_stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kCopyBlockSize = 1048576;
// Used when the system gives no limit for a folder.
constexpr size_t kDefaultMaxNameLength = 255;
// A name that keeps getting new files while we lock it belongs to someone busier than us.
constexpr int kLockAttempts = 8;
// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinksFollowed = 40;
// Far beyond any path the system takes: a longer link text is not read.
constexpr size_t kMaxLinkText = size_t(1) << 20;

// RENAME_NOREPLACE makes the test for an existing target and the rename one step, so no file
// created in between can be overwritten.
int SystemRenameNoReplace(const char* from, const char* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int SystemLink(const char* from, const char* to)
{
    return link(from, to);
}

// The two calls FbxHeldFile::RenameToNewName goes through, one set for the whole process;
// FbxSetNewNameCalls exchanges them. Neither pointer is ever null.
FbxNewNameCalls gNewNameCalls{SystemRenameNoReplace, SystemLink};

// The text of the link at path; false when it is no link or cannot be read.
bool ReadLinkText(const char* path, FbxText& out)
{
    for (size_t size = 256; size <= kMaxLinkText; size *= 2) {
        char* buffer = static_cast<char*>(FbxMemAlloc(size));
        if (!buffer)
            return false;
        const ssize_t n = readlink(path, buffer, size);
        // readlink neither terminates the text nor reports a cut, so a completely filled buffer
        // counts as too small. A link text of 300 bytes fills 256, then fits in 512.
        const bool fits = n >= 0 && size_t(n) < size;
        if (fits)
            out = FbxText(buffer, size_t(n));
        FbxMemFree(buffer);
        if (n < 0)
            return false;
        if (fits)
            return !out.IsEmpty();
    }
    return false;
}

// The resolved folder with its last part taken off ("" is the root).
void DropLastPart(FbxText& folder)
{
    // "/a/b" becomes "/a", "/a" becomes "", and "" stays "", so ".." at the root remains at the
    // root.
    const char* text = folder.CStr();
    const char* slash = std::strrchr(text, '/');
    folder = slash ? FbxText(text, size_t(slash - text)) : FbxText();
}

// Follows links, so the status is that of the file finally reached; a dangling link gives false.
bool StatPath(const char* path, struct stat& st)
{
    const FbxSystemPath p(path);
    return p.CStr() && stat(p.CStr(), &st) == 0;
}

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void FillStatus(FbxFileStatus* status, const struct stat& st)
{
    status->size = uint64_t(st.st_size);
    status->mode = uint32_t(st.st_mode);
    status->accessTime = int64_t(st.st_atime);
    status->modificationTime = int64_t(st.st_mtime);
    status->changeTime = int64_t(st.st_ctime);
    status->isFolder = S_ISDIR(st.st_mode);
    status->isRegular = S_ISREG(st.st_mode);
    status->isLink = S_ISLNK(st.st_mode);
    status->device = uint64_t(st.st_dev);
    status->inode = uint64_t(st.st_ino);
}

// The owner, group and permission bits of from, given to the regular file open at fd.
bool GiveOwnerAndMode(int fd, const struct stat& from)
{
    struct stat now;
    // The status comes from the descriptor, so what is checked here is the same file that is
    // changed below.
    bool ok = fstat(fd, &now) == 0 && S_ISREG(now.st_mode);
    bool sameOwner = ok && now.st_uid == from.st_uid && now.st_gid == from.st_gid;
    if (ok && !sameOwner) {
        // Only a privileged process may give a file away; others keep their own ownership.
        if (fchown(fd, from.st_uid, from.st_gid) == 0)
            sameOwner = true;
        else if (fchown(fd, uid_t(-1), from.st_gid) == 0)
            sameOwner = now.st_uid == from.st_uid;
    }
    // A set-id bit would grant the rights of whoever now owns the file: kept with the owner only.
    const mode_t bits = from.st_mode & (sameOwner ? 07777 : 01777);
    // The mode is set after the owner because a change of owner can clear the set-id bits. With
    // another owner, 04755 is cut to 0755.
    return ok && fchmod(fd, bits) == 0;
}

} // namespace

bool FbxFileSystem::Exists(const char* path)
{
    struct stat st;
    return StatPath(path, st);
}

// Zero stands for an empty file as well as for one that cannot be examined; Stat tells them apart.
uint64_t FbxFileSystem::GetSize(const char* path)
{
    struct stat st;
    return StatPath(path, st) ? uint64_t(st.st_size) : 0;
}

// Looks only at the owner's write bit, not at whether this process may write. A missing file gives
// false.
bool FbxFileSystem::IsReadOnly(const char* path)
{
    struct stat st;
    return StatPath(path, st) && (st.st_mode & S_IWUSR) == 0;
}

// Keeps the low 32 bits of the time; 0 also means that the status could not be read.
uint32_t FbxFileSystem::GetModificationTime(const char* path)
{
    struct stat st;
    return StatPath(path, st) ? uint32_t(uint64_t(st.st_mtime) & 0xFFFFFFFFu) : 0;
}

bool FbxFileSystem::Stat(FbxFileStatus* status, const char* path)
{
    struct stat st;
    if (!status || !StatPath(path, st))
        return false;
    FillStatus(status, st);
    return true;
}

// Uses lstat, so a link is described itself, where Stat describes its target. This is the variant
// that can report isLink as true.
bool FbxFileSystem::StatEntry(FbxFileStatus* status, const char* path)
{
    const FbxSystemPath p(path);
    struct stat st;
    if (!status || !p.CStr() || lstat(p.CStr(), &st) != 0)
        return false;
    FillStatus(status, st);
    return true;
}

bool FbxFileSystem::SetTimes(const char* path, const FbxFileTimes& times)
{
    const FbxSystemPath p(path);
    if (!p.CStr())
        return false;
    // The nanosecond parts stay zero, so both times are set to whole seconds.
    struct timespec ts[2] = {};
    ts[0].tv_sec = time_t(times.accessTime);
    ts[1].tv_sec = time_t(times.modificationTime);
    return utimensat(AT_FDCWD, p.CStr(), ts, 0) == 0;
}

bool FbxFileSystem::SetFileTimes(const char* path, int32_t time)
{
    if (!path)
        return false;
    FbxFileTimes times;
    // The widening keeps the sign, so a negative time stays a moment before 1970.
    times.accessTime = int64_t(time);
    times.modificationTime = int64_t(time);
    return path[0] != 0 && SetTimes(path, times);
}

bool FbxFileSystem::Remove(const char* path)
{
    const FbxSystemPath p(path);
    return p.CStr() && unlink(p.CStr()) == 0;
}

bool FbxFileSystem::Rename(const char* oldPath, const char* newPath)
{
    const FbxSystemPath from(oldPath);
    const FbxSystemPath to(newPath);
    return from.CStr() && to.CStr() && rename(from.CStr(), to.CStr()) == 0;
}

bool FbxFileSystem::CopyFile(const char* destination, const char* source)
{
    struct stat in;
    if (!destination || !StatPath(source, in))
        return false;
    // Opening the destination for writing would empty a source that is the same file.
    struct stat out;
    // Two names of one regular file count as a finished copy with nothing written; a folder gives
    // false. When the destination does not exist, StatPath fails and the copy goes on.
    if (StatPath(destination, out) && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        return !S_ISDIR(in.st_mode);

    // A FIFO or a device as the source would hold the copy up for ever: regular files only.
    FILE* from = OpenRegularFile(source);
    if (!from)
        return false;
    FILE* to = OpenFile(destination, "wb");
    if (!to) {
        std::fclose(from);
        return false;
    }
    bool ok = false;
    if (void* block = FbxMemAlloc(kCopyBlockSize)) {
        ok = true;
        for (;;) {
            const size_t n = std::fread(block, 1, kCopyBlockSize, from);
            if (n == 0)
                break;
            if (std::fwrite(block, 1, n, to) != n) {
                ok = false;
                break;
            }
        }
        // fread returns 0 at the end of the file and on an error alike; only ferror tells which
        // one ended the loop.
        if (std::ferror(from))
            ok = false;
        FbxMemFree(block);
    }
    std::fclose(from);
    // Closing writes out what stdio still buffers, so a full disk may show up only here.
    if (std::fclose(to) != 0)
        ok = false;
    return ok;
}

FILE* FbxFileSystem::OpenFile(const char* path, const char* mode)
{
    const FbxSystemPath p(path);
    if (!p.CStr() || !mode)
        return nullptr;
    // "e": the descriptor is not inherited by programs the process starts.
    FbxText m(mode);
    m.AppendChar('e');
    return std::fopen(p.CStr(), m.CStr());
}

// Opens without blocking, so a FIFO with no writer returns at once and is then refused by
// FbxStreamOfRegularFile. That helper also closes the descriptor when it refuses. *size is written
// only on success.
FILE* FbxFileSystem::OpenRegularFile(const char* path, uint64_t* size)
{
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return nullptr;
    const int fd = open(p.CStr(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    FILE* file = fd < 0 ? nullptr : FbxStreamOfRegularFile(fd, &st);
    if (file && size)
        *size = uint64_t(st.st_size);
    return file;
}

FILE* FbxFileSystem::OpenForWriting(const char* path, bool readBack)
{
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return nullptr;
    // O_NOFOLLOW makes the open fail when the last part is a link, before O_TRUNC could empty the
    // link's target. The creation mask is taken off 0666 for a new file.
    const int fd = open(p.CStr(), (readBack ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    // fdopen does not truncate, whatever its mode says; O_TRUNC above has done that already.
    FILE* file = fdopen(fd, readBack ? "w+b" : "wb");
    if (!file)
        close(fd);
    return file;
}

bool FbxFileSystem::CreateNewFile(const char* path)
{
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return false;
    // O_EXCL fails when anything stands at the name, even a dangling link, so success means that
    // this call made the file.
    const int fd = open(p.CStr(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0 && close(fd) == 0;
}

bool FbxFileSystem::IsLink(const char* path)
{
    const FbxSystemPath p(path);
    struct stat st;
    return p.CStr() && lstat(p.CStr(), &st) == 0 && S_ISLNK(st.st_mode);
}

FbxText FbxFileSystem::ResolvedPath(const char* path)
{
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return FbxText();
    char* resolved = realpath(p.CStr(), nullptr);
    if (!resolved)
        return FbxText();
    FbxText text(resolved);
    // realpath allocates with malloc, so the result goes back through free and not FbxMemFree.
    std::free(resolved);
    return text;
}

// Tells whether the system, on its way along path, would pass or reach the directory entry named
// by entry. In /w, with a link "lnk" to "out", path "lnk" and entry "out": wanted is "/w/out", the
// walk meets "/w/lnk", puts "out" in its place, and matches.
bool FbxFileSystem::LeadsThrough(const char* path, const char* entry)
{
    if (!path || !path[0] || !entry)
        return false;
    // The entry's own name stays as given (it may be a link); its folder is resolved.
    const char* slash = std::strrchr(entry, '/');
    const char* leaf = slash ? slash + 1 : entry;
    // An entry ending in "/", "." or ".." has no name of its own to compare.
    if (!leaf[0] || std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0)
        return false;
    const FbxText entryFolder = !slash         ? FbxText(".")
                                : slash == entry ? FbxText("/")
                                                 : FbxText(entry, size_t(slash - entry));
    FbxText wanted = ResolvedPath(entryFolder.CStr());
    if (wanted.IsEmpty())
        return false;
    // The root already ends in "/", and a second one would keep the texts from ever matching.
    if (!wanted.EqualsCString("/"))
        wanted.AppendChar('/');
    wanted.AppendCString(leaf);

    // The path is walked part by part as the system walks it: `reached` is the resolved folder
    // so far ("" for the root), `rest` what remains from `at` on; a link's text takes the link's
    // place in front of the rest.
    FbxText reached;
    if (path[0] != '/') {
        reached = ResolvedPath(".");
        if (reached.IsEmpty())
            return false;
        // The root is held as "", so that adding "/" and a part gives "/x" and not "//x".
        if (reached.EqualsCString("/"))
            reached.Clear();
    }
    FbxText rest(path);
    size_t at = 0;
    int links = 0;
    for (;;) {
        // Taken anew on each turn, because rest may have been replaced and its old characters
        // released.
        const char* text = rest.CStr();
        while (text[at] == '/')
            ++at;
        if (!text[at])
            return false;
        size_t end = at;
        while (text[end] && text[end] != '/')
            ++end;
        const FbxText part(text + at, end - at);
        at = end;
        if (part.EqualsCString("."))
            continue;
        if (part.EqualsCString("..")) {
            // Cutting the text is enough here: reached holds no links, so its parent is the part
            // before the last slash.
            DropLastPart(reached);
            continue;
        }
        FbxText next = reached;
        next.AppendChar('/');
        next += part;
        // Compared before lstat, so the entry matches when it is itself a link, and also when
        // nothing exists there yet.
        if (next == wanted)
            return true;
        struct stat st;
        if (lstat(next.CStr(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            FbxText target;
            // The count ends a circle of links: the 41st link gives false.
            if (++links > kMaxLinksFollowed || !ReadLinkText(next.CStr(), target))
                return false;
            // An absolute link text starts again from the root; a relative one continues from the
            // folder holding the link.
            if (target.CharAt(0) == '/')
                reached.Clear();
            // With target "b" and "/c" left over, rest becomes "b/c". The joined text is built
            // before rest is replaced, which matters because text points into rest.
            rest = target.Concat(text + at);
            at = 0;
            continue;
        }
        // Only a folder is passed through: the walk ends at anything else.
        if (!S_ISDIR(st.st_mode))
            return false;
        reached = next;
    }
}

bool FbxFileSystem::CopyOwnerAndMode(const char* destination, const char* source)
{
    struct stat from;
    const FbxSystemPath to(destination);
    if (!to.CStr() || !StatPath(source, from))
        return false;
    // The source may be a link and is followed, but a link as destination makes the open fail.
    // Owner and mode are then changed through the descriptor, not the name.
    const int fd = open(to.CStr(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = GiveOwnerAndMode(fd, from);
    close(fd);
    return ok;
}

// Returns the mask that was in force before, so a caller can put it back. The mask belongs to the
// whole process, not to one thread.
uint32_t FbxFileSystem::SetCreationMask(uint32_t mask)
{
    return uint32_t(umask(mode_t(mask & 0777)));
}

size_t FbxFileSystem::MaxNameLength(const char* folder)
{
    const FbxSystemPath p(folder && folder[0] ? folder : ".");
    if (!p.CStr())
        return kDefaultMaxNameLength;
    errno = 0;
    const long length = pathconf(p.CStr(), _PC_NAME_MAX);
    // pathconf gives -1 for an error and also for "no limit"; both end in the default.
    return length > 0 ? size_t(length) : kDefaultMaxNameLength;
}

FILE* FbxFileSystem::CreateTempFile(const char* folder, const char* prefix, FbxText& name)
{
    name.Clear();
    FbxText pattern = (folder && folder[0]) ? FbxText(folder) : FbxPathTools::GetTempFolder();
    if (pattern.IsEmpty())
        return nullptr;
    if (pattern.CharAt(int(pattern.Length()) - 1) != '/')
        pattern.AppendChar('/');
    pattern.AppendCString(prefix);
    pattern.AppendCString("XXXXXX");
    if (pattern.Length() < 6)
        return nullptr; // the allocation failed
    // mkostemp writes the chosen characters over the six X's in place, so pattern holds the real
    // name from here on. It creates the file owner-only and fails rather than open an existing
    // one.
    const int fd = mkostemp(pattern.Buffer(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (!file) {
        close(fd);
        // Without a stream the caller never learns the name, so the new file is taken away again.
        unlink(pattern.CStr());
        return nullptr;
    }
    // name is set only on success; on each failure it stays empty from the Clear above.
    name.Swap(pattern);
    return file;
}

// A line ends at "\n", "\r" or "\r\n", and the ending is kept in the buffer. A line longer than
// size - 1 comes back in pieces over several calls.
char* FbxFileSystem::ReadLine(char* buffer, int size, FILE* file)
{
    if (!buffer || !file || size <= 0)
        return nullptr;
    // Held for the whole line: getc_unlocked needs it, and other threads cannot take characters
    // from the middle.
    flockfile(file);
    int stored = 0;
    bool atEnd = false;
    while (stored < size - 1) {
        const int c = getc_unlocked(file);
        if (c == EOF) {
            atEnd = true;
            break;
        }
        buffer[stored++] = char(c);
        if (c == '\n')
            break;
        if (c == '\r') {
            const int next = getc_unlocked(file);
            // Looks one character past a "\r". With "a\r\n" and size 4 all three bytes are stored;
            // a character that does not belong here or does not fit goes back to the stream.
            if (next == '\n' && stored < size - 1)
                buffer[stored++] = '\n';
            else if (next != EOF)
                ungetc(next, file);
            break;
        }
    }
    funlockfile(file);
    // A last line without an ending is still returned; null comes only when the end is met before
    // any character.
    if (stored == 0 && atEnd)
        return nullptr;
    buffer[stored] = 0;
    return buffer;
}

// =============================================================================================
// FbxPathLock, FbxHeldFile

FbxPathLock::LockResult FbxPathLock::Lock(const char* path)
{
    // An earlier lock is given up first, even if the new one then fails.
    Release();
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return LockResult::Failed;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        const int fd = open(p.CStr(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? LockResult::Missing : LockResult::Failed;
        struct stat locked;
        if (fstat(fd, &locked) != 0 || !(S_ISREG(locked.st_mode) || S_ISDIR(locked.st_mode))) {
            close(fd);
            return LockResult::Failed;
        }
        // LOCK_NB answers at once instead of waiting, which is how another holder shows up as
        // Busy.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved because close may overwrite errno.
            const int error = errno;
            close(fd);
            return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Failed;
        }
        // The holder before us may have renamed a new file over the name as it finished.
        struct stat named;
        // The lock is on the opened file, not on its name. If the name now leads elsewhere, the
        // lock guards a replaced file, so it is dropped and the new one tried.
        if (stat(p.CStr(), &named) == 0 && SameFile(locked, named)) {
            // The descriptor is kept because the lock lasts only while it is open.
            fd_ = fd;
            return LockResult::Locked;
        }
        close(fd);
    }
    return LockResult::Failed;
}

bool FbxPathLock::Status(FbxFileStatus* status) const
{
    struct stat st;
    if (!status || fd_ < 0 || fstat(fd_, &st) != 0)
        return false;
    FillStatus(status, st);
    return true;
}

// Closing the descriptor gives up the lock. The -1 lets a second call do nothing.
void FbxPathLock::Release()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool FbxHeldFile::Hold(const char* path)
{
    Release();
    const FbxSystemPath p(path);
    if (!p.CStr() || !p.CStr()[0])
        return false;
    const int fd = open(p.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // While the descriptor is open the system cannot give the inode number to another file, so
    // device_ and inode_ keep identifying this one.
    fd_ = fd;
    device_ = uint64_t(st.st_dev);
    inode_ = uint64_t(st.st_ino);
    path_ = FbxText(path);
    return true;
}

bool FbxHeldFile::IsStillAtItsName() const
{
    if (fd_ < 0)
        return false;
    const FbxSystemPath p(path_.CStr());
    struct stat named;
    // lstat is used so that a link put at the name does not count, even if it leads to the held
    // file.
    return p.CStr() && lstat(p.CStr(), &named) == 0 && S_ISREG(named.st_mode) && uint64_t(named.st_dev) == device_ &&
           uint64_t(named.st_ino) == inode_;
}

bool FbxHeldFile::CopyOwnerAndModeFrom(const char* source)
{
    struct stat from;
    return fd_ >= 0 && StatPath(source, from) && GiveOwnerAndMode(fd_, from);
}

// Replaces whatever file stands at newPath. path_ keeps the old name, so once the file has moved
// IsStillAtItsName gives false, and a later Remove deletes nothing and only releases.
bool FbxHeldFile::RenameTo(const char* newPath)
{
    if (!IsStillAtItsName())
        return false;
    const FbxSystemPath from(path_.CStr());
    const FbxSystemPath to(newPath);
    return from.CStr() && to.CStr() && rename(from.CStr(), to.CStr()) == 0;
}

bool FbxHeldFile::SetMode(uint32_t bits)
{
    return fd_ >= 0 && fchmod(fd_, mode_t(bits & 07777)) == 0;
}

bool FbxHeldFile::RenameToNewName(const char* newPath)
{
    if (!IsStillAtItsName())
        return false;
    const FbxSystemPath from(path_.CStr());
    const FbxSystemPath to(newPath);
    if (!from.CStr() || !to.CStr())
        return false;
    if (gNewNameCalls.renameNoReplace(from.CStr(), to.CStr()) == 0)
        return true;
    // These errors mean that the kernel or file system lacks the call. Others, such as EEXIST for
    // a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without that rename: a second name is made only where none stands, then
    // the temporary one goes.
    if (gNewNameCalls.link(from.CStr(), to.CStr()) != 0)
        return false;
    // The file already stands at its new name, so the answer is true whatever this call returns.
    unlink(from.CStr());
    return true;
}

// Deletes the name only while it still leads to the held file, and lets go of the file in either
// case. False can therefore mean that another file has taken the name.
bool FbxHeldFile::Remove()
{
    bool removed = false;
    if (IsStillAtItsName()) {
        const FbxSystemPath p(path_.CStr());
        removed = p.CStr() && unlink(p.CStr()) == 0;
    }
    Release();
    return removed;
}

// Forgets the file without touching it on disk.
void FbxHeldFile::Release()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    device_ = 0;
    inode_ = 0;
    path_.Clear();
}

// A null calls, or a null member in it, brings back the system's own function for that slot.
void FbxSetNewNameCalls(const FbxNewNameCalls* calls)
{
    gNewNameCalls.renameNoReplace = calls && calls->renameNoReplace ? calls->renameNoReplace : SystemRenameNoReplace;
    gNewNameCalls.link = calls && calls->link ? calls->link : SystemLink;
}

// Takes over fd in every case: the returned stream owns it, and on failure it is closed here, so
// callers must not close it. The status goes to st when given, else to a local.
FILE* FbxStreamOfRegularFile(int fd, struct stat* st)
{
    struct stat own;
    struct stat* status = st ? st : &own;
    // The flags are read so that O_NONBLOCK alone can be removed; callers needed it only to open
    // without waiting.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode) || flags == -1 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}
