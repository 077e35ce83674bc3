/*
 * Opens, creates, renames and removes files below one held folder without following links beneath
 * it. Open stores the folder's descriptor in fd_, and the member functions that take a relative
 * name go through OpenPath, which walks it part by part with openat. OpenPath returns a new
 * descriptor that its caller must close, plus the last part for the final system call.
 * FbxOpenFileInFolder builds on this and accepts a link only when its target resolves to a place
 * inside the folder.
 */
#include "foundation/confined_folder.h"

#include "foundation/file_system.h"
#include "foundation/path_tools.h"
#include "foundation/regular_file_stream.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kTempAttempts = 100;

bool IsPlainPart(const std::string& part)
{
    // Refusing empty parts also refuses a leading or doubled slash, and a zero byte would cut the
    // name short once passed as a C string. A slash is not tested here.
    return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos;
}

// Opens (and with create makes) one plain folder under dir; -1 when it is a link or no folder.
int EnterFolder(int dir, const char* name, bool create)
{
    int fd = openat(dir, name, kFolderFlags);
    if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means the entry appeared in between; the second openat then judges it by the same
        // flags.
        if (mkdirat(dir, name, 0777) != 0 && errno != EEXIST)
            return -1;
        fd = openat(dir, name, kFolderFlags);
    }
    return fd;
}

std::string RandomSuffix()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint64_t> counter{0};
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // Still unique enough for O_EXCL to settle any clash.
        uint64_t mix = uint64_t(std::time(nullptr)) ^ (uint64_t(getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        std::memcpy(bytes, &mix, sizeof bytes);
    }
    std::string suffix;
    // The terminating zero is left out, giving 62 letters: byte 100 picks index 38, 'M'.
    for (unsigned char b : bytes)
        suffix += kLetters[b % (sizeof kLetters - 1)];
    return suffix;
}

} // namespace

FbxConfinedFolder::OpenResult FbxConfinedFolder::Open(const char* path, bool create)
{
    Close();
    std::string name = path ? path : "";
    // With a trailing slash lstat would look through a link to the folder behind it; the root "/"
    // itself is kept.
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    if (name.empty())
        return OpenResult::Failed;
    const FbxSystemPath p(name.c_str());
    if (!p.CStr())
        return OpenResult::Failed;
    struct stat st;
    if (lstat(p.CStr(), &st) != 0) {
        if (errno != ENOENT || !create)
            return OpenResult::Failed;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos && slash > 0 && !FbxPathTools::CreateFolder(name.substr(0, slash).c_str()))
            return OpenResult::Failed;
        if (mkdir(p.CStr(), 0777) != 0 && errno != EEXIST)
            return OpenResult::Failed;
        if (lstat(p.CStr(), &st) != 0)
            return OpenResult::Failed;
    }
    if (S_ISLNK(st.st_mode))
        return OpenResult::Link;
    if (!S_ISDIR(st.st_mode))
        return OpenResult::NotFolder;
    // The check above and this open may see different entries: the open itself refuses links.
    fd_ = open(p.CStr(), kFolderFlags);
    if (fd_ >= 0)
        return OpenResult::Opened;
    return errno == ELOOP ? OpenResult::Link : errno == ENOTDIR ? OpenResult::NotFolder : OpenResult::Failed;
}

void FbxConfinedFolder::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// With wholeName the text is all folders, and an empty text gives the held folder itself.
// Otherwise the last part is split off into leaf and need not exist: for a/b/c.fbx the folders a
// and b are entered, b's descriptor is returned and leaf is c.fbx. A part that is a link, or that
// cannot be entered, gives -1.
int FbxConfinedFolder::OpenPath(const char* relative, bool create, bool wholeName, FbxText* leaf) const
{
    if (fd_ < 0 || !relative)
        return -1;
    std::string text(relative);
    std::string last;
    if (!wholeName) {
        const size_t slash = text.rfind('/');
        last = slash == std::string::npos ? text : text.substr(slash + 1);
        text = slash == std::string::npos ? std::string() : text.substr(0, slash);
        if (!IsPlainPart(last))
            return -1;
    }
    // A duplicate, because the loop closes each folder it leaves and fd_ must stay open.
    int dir = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    size_t from = 0;
    while (dir >= 0 && from < text.size()) {
        size_t slash = text.find('/', from);
        if (slash == std::string::npos)
            slash = text.size();
        const std::string part = text.substr(from, slash - from);
        from = slash + 1;
        if (!IsPlainPart(part)) {
            close(dir);
            return -1;
        }
        const int next = EnterFolder(dir, part.c_str(), create);
        close(dir);
        dir = next;
    }
    if (dir >= 0 && leaf)
        *leaf = FbxText(last.c_str());
    return dir;
}

bool FbxConfinedFolder::MakeFolders(const char* relative)
{
    const int dir = OpenPath(relative, true, true, nullptr);
    if (dir < 0)
        return false;
    close(dir);
    return true;
}

namespace {

// The kind of the entry (S_IFMT bits) at a relative name below dir, links not followed; 0 when
// nothing can be seen there.
unsigned EntryKind(int dir, const char* leaf)
{
    struct stat st;
    return fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 ? unsigned(st.st_mode & S_IFMT) : 0u;
}

} // namespace

// A link is reported as a link, so IsFile and IsFolder are false for it while Exists is true, even
// with a missing target. 0 also stands for a path that cannot be walked.
unsigned FbxConfinedFolder::KindOf(const char* relative) const
{
    FbxText leaf;
    const int dir = OpenPath(relative, false, false, &leaf);
    if (dir < 0)
        return 0u;
    const unsigned kind = EntryKind(dir, leaf.CStr());
    close(dir);
    return kind;
}

bool FbxConfinedFolder::IsFile(const char* relative) const
{
    return KindOf(relative) == S_IFREG;
}

bool FbxConfinedFolder::IsFolder(const char* relative) const
{
    return KindOf(relative) == S_IFDIR;
}

bool FbxConfinedFolder::Exists(const char* relative) const
{
    return KindOf(relative) != 0u;
}

FILE* FbxConfinedFolder::OpenForReading(const char* relative, FbxFileIdentity* identity, bool* isLink) const
{
    if (isLink)
        *isLink = false;
    FbxText leaf;
    const int dir = OpenPath(relative, false, false, &leaf);
    if (dir < 0)
        return nullptr;
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = openat(dir, leaf.CStr(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Kept at once, since later calls may change errno.
    const int openError = errno;
    if (fd < 0 && isLink && openError == ELOOP) {
        struct stat st;
        *isLink = fstatat(dir, leaf.CStr(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    }
    close(dir);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE* file = FbxStreamOfRegularFile(fd, &st);
    if (!file)
        return nullptr;
    // Taken from the stat record of the call above rather than a second lookup by name, which
    // might find another entry.
    if (identity) {
        identity->device = uint64_t(st.st_dev);
        identity->inode = uint64_t(st.st_ino);
    }
    return file;
}

FILE* FbxConfinedFolder::CreateTempFile(const char* relativeFolder, const char* prefix, FbxText& relativeName)
{
    relativeName.Clear();
    const std::string folder = relativeFolder ? relativeFolder : "";
    const int dir = OpenPath(folder.c_str(), true, true, nullptr);
    if (dir < 0)
        return nullptr;
    FILE* file = nullptr;
    for (int attempt = 0; attempt < kTempAttempts && !file; ++attempt) {
        const std::string name = std::string(prefix ? prefix : "") + RandomSuffix();
        // O_EXCL fails on an existing name, link or not, so only a new file is opened; 0600 keeps
        // it to its owner. Only a name clash is tried again.
        const int fd = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        file = fdopen(fd, "w+b");
        if (!file) {
            // No stream owns the descriptor yet, so both it and the empty file are removed here.
            close(fd);
            unlinkat(dir, name.c_str(), 0);
            break;
        }
        relativeName = FbxText((folder.empty() ? name : folder + "/" + name).c_str());
    }
    close(dir);
    return file;
}

bool FbxConfinedFolder::Rename(const char* fromRelative, const char* toRelative)
{
    FbxText fromLeaf, toLeaf;
    const int from = OpenPath(fromRelative, false, false, &fromLeaf);
    const int to = from >= 0 ? OpenPath(toRelative, false, false, &toLeaf) : -1;
    bool ok = false;
    if (to >= 0) {
        // renameat replaces an entry at the target but never writes through it.
        ok = renameat(from, fromLeaf.CStr(), to, toLeaf.CStr()) == 0;
        close(to);
    }
    if (from >= 0)
        close(from);
    return ok;
}

bool FbxConfinedFolder::Remove(const char* relative)
{
    FbxText leaf;
    const int dir = OpenPath(relative, false, false, &leaf);
    if (dir < 0)
        return false;
    // Flag 0 removes a file or the link itself, but not a folder.
    const bool ok = unlinkat(dir, leaf.CStr(), 0) == 0;
    close(dir);
    return ok;
}

FILE* FbxOpenFileInFolder(const char* folder, const char* name, FbxFileIdentity* identity)
{
    const std::string leaf = name ? name : "";
    if (!IsPlainPart(leaf) || leaf.find('/') != std::string::npos)
        return nullptr;
    // The folder as the system names it: links on the way to it are the caller's business,
    // links from inside it may not lead out.
    const FbxText resolved = FbxFileSystem::ResolvedPath(folder && *folder ? folder : ".");
    FbxConfinedFolder held;
    if (resolved.IsEmpty() || held.Open(resolved.CStr(), false) != FbxConfinedFolder::OpenResult::Opened)
        return nullptr;
    bool isLink = false;
    if (FILE* file = held.OpenForReading(leaf.c_str(), identity, &isLink))
        return file;
    if (!isLink)
        return nullptr;
    std::string base = resolved.CStr();
    // The slash makes the prefix test stop at a folder boundary: /data/maps2/x does not match
    // /data/maps/.
    if (base.empty() || base.back() != '/')
        base += '/';
    const FbxText target = FbxFileSystem::ResolvedPath((base + leaf).c_str());
    const std::string to = target.CStr();
    if (to.size() <= base.size() || to.compare(0, base.size(), base) != 0)
        return nullptr;
    // Only the part after base is passed on, so /data/maps/img/b.png becomes img/b.png and is
    // walked again from the held folder without following links.
    return held.OpenForReading(to.c_str() + base.size(), identity, nullptr);
}

bool FbxFileIdentityOfPath(const char* path, FbxFileIdentity* identity)
{
    // stat follows links, so a link gives the identity of the file it leads to.
    struct stat info {};
    if (!path || !*path || !identity || stat(path, &info) != 0)
        return false;
    identity->device = static_cast<uint64_t>(info.st_dev);
    identity->inode = static_cast<uint64_t>(info.st_ino);
    return true;
}
