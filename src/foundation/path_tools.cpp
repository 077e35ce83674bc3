#include "foundation/path_tools.h"

#include "foundation/file_system.h"
#include "foundation/memory.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

template <typename Ch>
inline bool IsSep(Ch c)
{
    return c == Ch('/') || c == Ch('\\');
}

template <typename Ch>
size_t Len(const Ch* s)
{
    size_t n = 0;
    if (s)
        while (s[n] != 0)
            ++n;
    return n;
}

// A work buffer of T that lives on the stack while it is small.
template <typename T, size_t N>
class Scratch {
public:
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (data_ != local_)
            FbxMemFree(data_);
    }
    // Room for n elements; false when memory runs out.
    bool Reserve(size_t n)
    {
        if (n <= N)
            return true;
        if (n > SIZE_MAX / sizeof(T))
            return false;
        data_ = static_cast<T*>(FbxMemAlloc(n * sizeof(T)));
        if (!data_) {
            data_ = local_;
            return false;
        }
        return true;
    }
    T* Data() { return data_; }

private:
    T local_[N];
    T* data_ = local_;
};

// The normalisation shared by FbxPathTools::Clean and WidePath::Clean. `out` has room for
// n + 1 elements: the result is never longer than the input plus its root. False when an
// absolute path climbs above its root.
template <typename Ch>
bool CleanCore(const Ch* p, size_t n, Ch* out, size_t& outLength)
{
    const bool absolute = n > 0 && IsSep(p[0]);
    size_t o = 0;
    if (absolute)
        out[o++] = Ch('/');
    const size_t root = o;
    size_t retained = 0; // pieces a ".." may remove (the leading ".." pieces are not among them)
    size_t i = 0;
    while (i < n) {
        while (i < n && IsSep(p[i]))
            ++i;
        const size_t start = i;
        while (i < n && !IsSep(p[i]))
            ++i;
        const size_t length = i - start;
        if (length == 0)
            break;
        if (length == 1 && p[start] == Ch('.'))
            continue;
        const bool up = length == 2 && p[start] == Ch('.') && p[start + 1] == Ch('.');
        if (up && retained > 0) {
            size_t k = o;
            while (k > root && out[k - 1] != Ch('/'))
                --k;
            o = k > root ? k - 1 : k;
            --retained;
            continue;
        }
        if (up && absolute)
            return false;
        if (!up)
            ++retained;
        if (o > root)
            out[o++] = Ch('/');
        for (size_t j = 0; j < length; ++j)
            out[o++] = p[start + j];
    }
    outLength = o;
    return true;
}

// Position just after the last separator; 0 when there is none.
size_t FileNameStart(const char* p, size_t n)
{
    size_t i = n;
    while (i > 0 && !IsSep(p[i - 1]))
        --i;
    return i;
}

// Position of the '.' that starts the extension of the file name; n when there is none.
size_t ExtensionDot(const char* p, size_t n)
{
    const size_t name = FileNameStart(p, n);
    for (size_t i = n; i > name; --i)
        if (p[i - 1] == '.')
            return i - 1;
    return n;
}

// The current folder as the system reports it; false when it cannot be read.
bool ReadCurrentFolder(FbxText& out)
{
    size_t size = 1024;
    for (;;) {
        Scratch<char, 1024> buffer;
        if (!buffer.Reserve(size))
            return false;
        if (getcwd(buffer.Data(), size)) {
            out.AssignCString(buffer.Data());
            return !out.IsEmpty();
        }
        if (errno != ERANGE || size >= (size_t(1) << 24))
            return false;
        size *= 2;
    }
}

// A path made absolute and cleaned, keeping a trailing separator: a base given as a folder
// ("/a/b/") stays a folder.
FbxText FullPathKeepingTrail(const char* path)
{
    FbxText full = FbxPathTools::GetFullPath(path);
    const size_t n = Len(path);
    if (n > 0 && IsSep(path[n - 1]) && !full.IsEmpty() && !full.EqualsCString("/"))
        full.AppendChar('/');
    return full;
}

struct Piece {
    const char* text = nullptr;
    size_t length = 0;
};

// Next piece of p starting at i; false when there is none.
bool NextPiece(const char* p, size_t n, size_t& i, Piece& piece)
{
    while (i < n && IsSep(p[i]))
        ++i;
    if (i >= n)
        return false;
    const size_t start = i;
    while (i < n && !IsSep(p[i]))
        ++i;
    piece.text = p + start;
    piece.length = i - start;
    return true;
}

// Number of pieces of the folder part (everything before the last separator).
size_t FolderPieceCount(const char* p, size_t n)
{
    const size_t folderEnd = FileNameStart(p, n);
    size_t count = 0;
    size_t i = 0;
    Piece piece;
    while (i < folderEnd && NextPiece(p, folderEnd, i, piece))
        ++count;
    return count;
}

bool IsFolderPath(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Nesting down to which RemoveFolderTree holds one open folder per level; deeper folders are
// removed by RemoveDeepFolderAt, which holds one at a time.
constexpr int kMaxFolderDepth = 256;

bool SameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry `name` of the folder `parent` (a folder with everything in it, anything
// else with unlink), however deep: one folder is open at a time. The walk enters the first
// sub-folder it finds, removes what it holds, and goes back up through "..", which must be the
// folder it came from (a folder moved meanwhile ends the walk rather than lead it elsewhere).
// Entries that cannot be removed are passed over, which makes the result false. Links are
// never followed.
bool RemoveDeepFolderAt(int parent, const char* name)
{
    struct Level {
        FbxText name;                  // its name in the folder above
        struct stat id;                // what was opened under that name
        std::vector<FbxText, FbxHandlerAllocator<FbxText>> kept; // entries that would not go
    };
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOTDIR || errno == ELOOP) && unlinkat(parent, name, 0) == 0;
    bool ok = true;
    try {
        std::vector<Level, FbxHandlerAllocator<Level>> levels(1);
        levels[0].name = FbxText(name);
        if (fstat(fd, &levels[0].id) != 0) {
            close(fd);
            return false;
        }
        auto kept = [&levels](const char* entry) {
            for (const FbxText& k : levels.back().kept)
                if (k == entry)
                    return true;
            return false;
        };
        while (fd >= 0) {
            const int listed = dup(fd);
            DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
            if (!dir) {
                if (listed >= 0)
                    close(listed);
                break;
            }
            int child = -1;
            FbxText childName;
            while (dirent* entry = readdir(dir)) {
                const char* n = entry->d_name;
                if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0 || kept(n))
                    continue;
                if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
                    child = openat(fd, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (child >= 0) {
                        childName = FbxText(n);
                        break;
                    }
                    if (errno != ENOTDIR && errno != ELOOP) {
                        ok = false;
                        levels.back().kept.push_back(FbxText(n));
                        continue;
                    }
                }
                if (unlinkat(fd, n, 0) != 0) {
                    ok = false;
                    levels.back().kept.push_back(FbxText(n));
                }
            }
            closedir(dir);
            if (child >= 0) {
                Level next;
                next.name = childName;
                if (fstat(child, &next.id) != 0) {
                    close(child);
                    ok = false;
                    levels.back().kept.push_back(childName);
                    continue;
                }
                levels.push_back(std::move(next));
                close(fd);
                fd = child;
                continue;
            }
            // Everything this folder held that could go is gone: up, and the folder with it.
            if (levels.size() == 1)
                break;
            const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat upId;
            const bool same = up >= 0 && fstat(up, &upId) == 0 && SameEntry(upId, levels[levels.size() - 2].id);
            close(fd);
            fd = -1;
            if (!same) {
                if (up >= 0)
                    close(up);
                return false;
            }
            const FbxText done = levels.back().name;
            levels.pop_back();
            if (unlinkat(up, done.CStr(), AT_REMOVEDIR) != 0) {
                ok = false;
                levels.back().kept.push_back(done);
            }
            fd = up;
        }
    } catch (...) {
        ok = false;
    }
    if (fd >= 0)
        close(fd);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 && ok;
}

// Removes the entry `name` of the folder `parent`: a folder with everything in it, anything
// else (symbolic links included) with unlink. Links are never followed. With `only` given, the
// entry must be that very folder (device and inode), or nothing is removed.
bool RemoveEntryAt(int parent, const char* name, int depth, const struct stat* only = nullptr)
{
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (!only && (errno == ENOTDIR || errno == ELOOP))
            return unlinkat(parent, name, 0) == 0;
        return false;
    }
    struct stat opened;
    if (only && (fstat(fd, &opened) != 0 || !SameEntry(opened, *only))) {
        close(fd);
        return false;
    }
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // An entry that cannot be removed keeps the folder, which makes the result false.
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            if (depth < kMaxFolderDepth)
                RemoveEntryAt(fd, n, depth + 1);
            else
                RemoveDeepFolderAt(fd, n);
        } else {
            unlinkat(fd, n, 0);
        }
    }
    closedir(dir);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// The temporary-folder override; empty while none is set.
char gTempFolder[FbxPathTools::kMaxTempFolderLength + 1] = {};

} // namespace

FbxSystemPath::FbxSystemPath(const char* path) : path_(path) {}

bool FbxPathTools::IsRelative(const char* path)
{
    return path && !IsSep(path[0]);
}

FbxText FbxPathTools::GetFolderName(const char* path)
{
    const size_t n = Len(path);
    const size_t name = FileNameStart(path, n);
    if (name == 0)
        return FbxText();
    size_t end = name - 1;
    while (end > 0 && IsSep(path[end - 1]))
        --end;
    if (end == 0)
        return FbxText("/");
    return FbxText(path, end);
}

FbxText FbxPathTools::GetFileName(const char* path, bool keepExtension)
{
    const size_t n = Len(path);
    const size_t name = FileNameStart(path, n);
    const size_t end = keepExtension ? n : ExtensionDot(path, n);
    return FbxText(path + name, end - name);
}

FbxText FbxPathTools::GetExtension(const char* path)
{
    const size_t n = Len(path);
    const size_t dot = ExtensionDot(path, n);
    if (dot >= n)
        return FbxText();
    return FbxText(path + dot + 1, n - dot - 1);
}

FbxText FbxPathTools::ChangeExtension(const char* path, const char* extension)
{
    const size_t n = Len(path);
    const size_t dot = ExtensionDot(path, n);
    const char* ext = extension ? extension : "";
    return FbxText::FromTwoBuffers(path ? path : "", dot, ext, Len(ext));
}

FbxText FbxPathTools::Bind(const char* folder, const char* name, bool clean)
{
    FbxText result;
    const size_t nf = Len(folder);
    if ((name && !IsRelative(name)) || nf == 0) {
        result.AssignCString(name);
    } else {
        const char* sep = IsSep(folder[nf - 1]) ? "" : "/";
        result.AssignCString(folder);
        result.AppendCString(sep);
        result.AppendCString(name);
    }
    return clean ? Clean(result.CStr()) : result;
}

FbxText FbxPathTools::Clean(const char* path)
{
    const size_t n = Len(path);
    if (n == 0)
        return FbxText();
    Scratch<char, 512> out;
    size_t length = 0;
    if (!out.Reserve(n + 1) || !CleanCore(path, n, out.Data(), length))
        return FbxText();
    return FbxText(out.Data(), length);
}

FbxText FbxPathTools::GetFullPath(const char* path)
{
    if (!IsRelative(path))
        return Clean(path);
    FbxText base;
    if (!ReadCurrentFolder(base))
        base = GetTempFolder();
    if (!base.IsEmpty() && !IsSep(base.CharAt(int(base.Length()) - 1)))
        base.AppendChar('/');
    base.AppendCString(path);
    return Clean(base.CStr());
}

FbxText FbxPathTools::GetRelativePath(const char* base, const char* target)
{
    const FbxText a = FullPathKeepingTrail(base);
    const FbxText b = FullPathKeepingTrail(target);
    const char* pa = a.CStr();
    const char* pb = b.CStr();
    const size_t na = a.Length();
    const size_t nb = b.Length();
    const size_t folderEndA = FileNameStart(pa, na);
    const size_t folderEndB = FileNameStart(pb, nb);

    // Common leading folder pieces, byte for byte.
    size_t common = 0;
    {
        size_t ia = 0;
        size_t ib = 0;
        Piece x;
        Piece y;
        while (NextPiece(pa, folderEndA, ia, x) && NextPiece(pb, folderEndB, ib, y)) {
            if (x.length != y.length || std::memcmp(x.text, y.text, x.length) != 0)
                break;
            ++common;
        }
    }

    FbxText result;
    const size_t upCount = FolderPieceCount(pa, na) - common;
    for (size_t k = 0; k < upCount; ++k)
        result.AppendCString("../");
    size_t ib = 0;
    size_t index = 0;
    Piece y;
    while (NextPiece(pb, folderEndB, ib, y)) {
        if (index++ < common)
            continue;
        result.AppendBuffer(y.length, y.text);
        result.AppendChar('/');
    }
    result.AppendBuffer(nb - folderEndB, pb + folderEndB);
    return result;
}

FbxText FbxPathTools::GetRelativeFilePath(const char* base, const char* file)
{
    FbxText folder = GetFolderName(file);
    if (folder.IsEmpty())
        folder = GetCurrentDirectory();
    folder.AppendChar('/');
    const FbxText relative = GetRelativePath(base, folder.CStr());
    const FbxText name = GetFileName(file, true);
    if (relative.IsEmpty())
        return Clean(name.CStr());
    return Bind(relative.CStr(), name.CStr(), true);
}

FbxText FbxPathTools::GetDrive(const char* /*path*/)
{
    return FbxText();
}

FbxText FbxPathTools::GetFolderWithoutDrive(const char* path)
{
    FbxText folder = GetFolderName(path);
    if (folder.IsEmpty())
        return GetCurrentDirectory();
    if (!folder.EqualsCString("/"))
        folder.AppendChar('/');
    return folder;
}

int FbxPathTools::SplitComponents(char* path, FbxDynArray<char*>& out)
{
    int pieces = 0;
    if (!path)
        return -1;
    for (char* p = path; *p; ++p) {
        if (!IsSep(*p))
            continue;
        *p = 0;
        char* next = p + 1;
        if (out.Add(next) < 0)
            return -1;
        ++pieces;
    }
    return pieces - 1;
}

FbxText FbxPathTools::GetApplicationDirectory()
{
    size_t size = 1024;
    for (;;) {
        Scratch<char, 1024> buffer;
        if (!buffer.Reserve(size))
            return FbxText();
        const ssize_t n = readlink("/proc/self/exe", buffer.Data(), size);
        if (n < 0)
            return FbxText();
        if (size_t(n) < size) {
            FbxText exe(buffer.Data(), size_t(n));
            FbxText folder = GetFolderName(exe.CStr());
            if (!folder.IsEmpty() && !IsSep(folder.CharAt(int(folder.Length()) - 1)))
                folder.AppendChar('/');
            return folder;
        }
        if (size >= (size_t(1) << 24))
            return FbxText();
        size *= 2;
    }
}

FbxText FbxPathTools::GetCurrentDirectory()
{
    FbxText current;
    if (!ReadCurrentFolder(current))
        return FbxText();
    return Clean(current.CStr());
}

bool FbxPathTools::SetCurrentDirectory(const char* path)
{
    const FbxSystemPath p(path);
    return p.CStr() && chdir(p.CStr()) == 0;
}

FbxText FbxPathTools::GetTempFolder()
{
    if (gTempFolder[0] != 0)
        return FbxText(gTempFolder);
    const char* env = std::getenv("TMPDIR");
    FbxText folder(env && env[0] ? env : "/tmp");
    if (!IsSep(folder.CharAt(int(folder.Length()) - 1)))
        folder.AppendChar('/');
    return folder;
}

bool FbxPathTools::SetTempFolder(const char* path)
{
    const size_t n = Len(path);
    if (n > kMaxTempFolderLength)
        return false;
    if (n > 0)
        std::memcpy(gTempFolder, path, n);
    gTempFolder[n] = 0;
    return true;
}

FbxText FbxPathTools::CreateTempFolder(const char* prefix)
{
    FbxText pattern = GetTempFolder();
    pattern.AppendCString(prefix ? prefix : "");
    pattern.AppendCString("XXXXXX");
    if (pattern.Length() >= 4096)
        return FbxText();
    char buffer[4096];
    std::memcpy(buffer, pattern.CStr(), pattern.Length() + 1);
    return mkdtemp(buffer) ? FbxText(buffer) : FbxText();
}

int64_t FbxPathTools::GetProcessId() { return static_cast<int64_t>(getpid()); }

FbxText FbxPathTools::GetTempFileName(const char* folder, const char* prefix)
{
    FbxText name;
    FILE* file = FbxFileSystem::CreateTempFile(folder, prefix, name);
    if (!file)
        return FbxText();
    if (std::fclose(file) != 0) {
        FbxFileSystem::Remove(name.CStr());
        return FbxText();
    }
    return name;
}

FbxText FbxPathTools::GetEnvironment(const char* name)
{
    const char* value = name ? std::getenv(name) : nullptr;
    return FbxText(value);
}

bool FbxPathTools::FitsPathLimit(const char* path, size_t extra)
{
    return GetFullPath(path).Length() + extra < size_t(PATH_MAX);
}

bool FbxPathTools::FolderExists(const char* path)
{
    // The system resolves "." and ".." itself; "\\" is an ordinary file-name byte here.
    const FbxSystemPath p(path);
    return Len(path) != 0 && IsFolderPath(p.CStr());
}

bool FbxPathTools::IsFolderEmpty(const char* path)
{
    const FbxSystemPath p(path);
    if (!p.CStr())
        return true;
    DIR* dir = opendir(p.CStr());
    if (!dir)
        return true;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

bool FbxPathTools::CreateFolder(const char* path)
{
    if (Len(path) == 0)
        return false;
    // Made absolute as given: only "/" separates folders of a caller's path.
    FbxText full;
    if (path[0] != '/') {
        if (!ReadCurrentFolder(full))
            return false;
        full.AppendChar('/');
    }
    full.AppendCString(path);
    if (full.IsEmpty())
        return false;
    if (IsFolderPath(full.CStr()))
        return true;
    // Every missing folder along the path, from the one under the root down.
    FbxText prefix = full;
    char* p = prefix.Buffer();
    const size_t n = prefix.Length();
    for (size_t i = 1; i < n; ++i) {
        if (p[i] != '/')
            continue;
        p[i] = 0;
        const bool made = IsFolderPath(p) || mkdir(p, 0777) == 0 || errno == EEXIST;
        p[i] = '/';
        if (!made)
            return false;
    }
    if (mkdir(full.CStr(), 0777) == 0)
        return true;
    return errno == EEXIST && IsFolderPath(full.CStr());
}

bool FbxPathTools::RemoveFolderTree(const char* path)
{
    // Any length the system's calls take.
    const size_t n = Len(path);
    if (n < 2 || n >= size_t(PATH_MAX))
        return false;
    FbxText p(path);
    // A trailing separator would make the system follow a link named by the path.
    size_t end = p.Length();
    while (end > 0 && p.CharAt(int(end) - 1) == '/')
        --end;
    if (end == 0)
        return false;
    const FbxText name = p.Left(end);
    // Only a folder (or a link to one, which is removed, not followed) is taken away: a
    // path naming a file deletes nothing.
    struct stat st;
    if (stat(name.CStr(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return RemoveEntryAt(AT_FDCWD, name.CStr(), 0);
}

bool FbxPathTools::RemoveMadeFolderAt(int parent, const char* name, uint64_t device, uint64_t inode)
{
    if (parent < 0 || !name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return false;
    struct stat made = {};
    made.st_dev = static_cast<dev_t>(device);
    made.st_ino = static_cast<ino_t>(inode);
    return RemoveEntryAt(parent, name, 0, &made);
}

bool WidePath::IsCharInSet(FbxWChar c, const FbxWChar* set)
{
    if (!set)
        return false;
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

int WidePath::TokenCount(const FbxWChar* text, const FbxWChar* delimiters)
{
    int count = 0;
    if (!text)
        return 0;
    const FbxWChar* p = text;
    while (*p) {
        if (IsCharInSet(*p, delimiters)) {
            ++p;
            continue;
        }
        ++count;
        while (*p && !IsCharInSet(*p, delimiters))
            ++p;
    }
    return count;
}

FbxWChar* WidePath::Token(int index, const FbxWChar* text, const FbxWChar* delimiters)
{
    const FbxWChar* start = nullptr;
    size_t length = 0;
    if (text && index >= 0) {
        int current = 0;
        const FbxWChar* p = text;
        while (*p) {
            if (IsCharInSet(*p, delimiters)) {
                ++p;
                continue;
            }
            const FbxWChar* s = p;
            while (*p && !IsCharInSet(*p, delimiters))
                ++p;
            if (current++ == index) {
                start = s;
                length = size_t(p - s);
                break;
            }
        }
    }
    FbxWChar* out = FbxMemAllocArray<FbxWChar>(length + 1);
    if (!out)
        return nullptr;
    if (length > 0)
        std::memcpy(out, start, length * sizeof(FbxWChar));
    out[length] = 0;
    return out;
}

bool WidePath::Clean(FbxWChar* out, size_t size, const FbxWChar* path)
{
    if (!out || size == 0)
        return false;
    const size_t n = Len(path);
    Scratch<FbxWChar, 512> work;
    size_t length = 0;
    if (!work.Reserve(n + 1)) {
        out[0] = 0;
        return false;
    }
    if (!CleanCore(path, n, work.Data(), length))
        length = 0; // an absolute path that climbs above its root gives the empty text
    if (length + 1 > size) {
        out[0] = 0;
        return false;
    }
    std::memmove(out, work.Data(), length * sizeof(FbxWChar));
    out[length] = 0;
    return true;
}

FbxText FbxPathTools::FitFileName(const char* name, const char* suffix, size_t maxBytes)
{
    const size_t nameLength = name ? std::strlen(name) : 0;
    const size_t suffixLength = suffix ? std::strlen(suffix) : 0;
    FbxText out(name ? name : "");
    if (nameLength + suffixLength <= maxBytes) {
        out += suffix ? suffix : "";
        return out;
    }
    // FNV-1a over every byte of the name.
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < nameLength; ++i) {
        hash ^= static_cast<unsigned char>(name[i]);
        hash *= 1099511628211ull;
    }
    char tag[24];
    const int tagLength = std::snprintf(tag, sizeof tag, "~%016llx", static_cast<unsigned long long>(hash));
    const size_t fixed = static_cast<size_t>(tagLength) + suffixLength;
    size_t head = maxBytes > fixed ? maxBytes - fixed : 0;
    if (head > nameLength)
        head = nameLength;
    while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80)
        --head;
    out = FbxText(name, head);
    out += tag;
    out += suffix ? suffix : "";
    return out;
}
