/*
 * Makes a folder in the temporary folder, or takes hold of an existing one, and keeps a descriptor
 * of the folder above it together with the entry's name, device and inode. The descriptor parent_
 * decides whether anything is held: it is set last, once every check has passed, and -1 means
 * nothing is held. Remove needs a held folder, and Close ends the hold without touching the disk,
 * so removal has to come before Close or destruction.
 */
#include "foundation/made_folder.h"

#include "foundation/path_tools.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAttempts = 100;

// Six unpredictable name characters, as mkdtemp gives.
bool RandomSuffix(char out[7])
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all six are there.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    for (int i = 0; i < 6; ++i)
        out[i] = kChars[bytes[i] % (sizeof kChars - 1)];
    out[6] = 0;
    return true;
}

} // namespace

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
FbxMadeFolder::FbxMadeFolder(FbxMadeFolder&& other) noexcept
    : parent_(std::exchange(other.parent_, -1)), path_(std::move(other.path_)), name_(std::move(other.name_)),
      device_(other.device_), inode_(other.inode_)
{
}

FbxMadeFolder& FbxMadeFolder::operator=(FbxMadeFolder&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak.
        Close();
        parent_ = std::exchange(other.parent_, -1);
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        device_ = other.device_;
        inode_ = other.inode_;
    }
    return *this;
}

bool FbxMadeFolder::MakeTemporary(const char* prefix)
{
    Close();
    const FbxText folder = FbxPathTools::GetTempFolder();
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    // The 6 is the random suffix. A prefix of 249 bytes still fits the 255-byte limit of a name,
    // one of 250 does not.
    if (folder.Length() + prefixLength + 6 >= size_t(PATH_MAX) || prefixLength + 6 > 255)
        return false;
    // The temporary folder as it resolves now is where the folder is made, and stays held.
    const int parent = open(folder.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    // Its path is the folder opened, links resolved, so that what is extracted there and read
    // back goes to the folder held, wherever a link on the way leads later.
    FbxText at = folder;
    char opened[PATH_MAX];
    const FbxText self = FbxText("/proc/self/fd/") + std::to_string(parent).c_str();
    const ssize_t length = readlink(self.CStr(), opened, sizeof opened - 1);
    // readlink writes no terminating zero; the buffer was offered one byte short to leave room for
    // it.
    if (length > 0)
        opened[length] = 0;
    // Linux adds " (deleted)" to the link text of a removed folder. Then, or when the link cannot
    // be read, the path stays the one the temporary folder was opened by.
    if (length > 0 && opened[0] == '/' && std::strstr(opened, " (deleted)") == nullptr) {
        at = FbxText(opened);
        if (at.CStr()[at.Length() - 1] != '/')
            at.AppendChar('/');
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char suffix[7];
        if (!RandomSuffix(suffix))
            break;
        FbxText name(prefix ? prefix : "");
        name.AppendCString(suffix);
        // mkdirat fails when anything already stands at the name, a link included, so success
        // means the folder is new. A taken name is worth another suffix; other errors end the
        // attempts.
        if (mkdirat(parent, name.CStr(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        struct stat st;
        if (fstatat(parent, name.CStr(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            (void)unlinkat(parent, name.CStr(), AT_REMOVEDIR);
            break;
        }
        // From here the object owns the descriptor; the paths that leave the loop early close it
        // below instead.
        parent_ = parent;
        name_ = name;
        path_ = at;
        path_.AppendCString(name.CStr());
        device_ = static_cast<uint64_t>(st.st_dev);
        inode_ = static_cast<uint64_t>(st.st_ino);
        return true;
    }
    close(parent);
    return false;
}

bool FbxMadeFolder::Hold(const char* path)
{
    Close();
    FbxText whole(path ? path : "");
    // Trailing slashes would leave an empty last component: "/a/b//" becomes "/a/b", and "/"
    // itself stays.
    while (whole.Length() > 1 && whole.CStr()[whole.Length() - 1] == '/')
        whole = whole.Left(whole.Length() - 1);
    const char* slash = std::strrchr(whole.CStr(), '/');
    const FbxText name(slash ? slash + 1 : whole.CStr());
    const FbxText above = !slash                   ? FbxText(".")
                          : slash == whole.CStr() ? FbxText("/")
                                                  : whole.Left(static_cast<size_t>(slash - whole.CStr()));
    // These texts give no entry name that could be looked up in, and removed from, the folder
    // above.
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    const int parent = open(above.CStr(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    struct stat st;
    if (fstatat(parent, name.CStr(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        close(parent);
        return false;
    }
    parent_ = parent;
    name_ = name;
    path_ = whole;
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool FbxMadeFolder::Remove()
{
    return IsHeld() && FbxPathTools::RemoveMadeFolderAt(parent_, name_.CStr(), device_, inode_);
}

void FbxMadeFolder::Close()
{
    if (parent_ >= 0)
        close(parent_);
    parent_ = -1;
}
