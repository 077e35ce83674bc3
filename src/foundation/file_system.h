#pragma once
// File operations on paths. Paths are UTF-8, POSIX, and may use "\" as a separator (it is
// read as "/"). Every operation reports failure through its result and raises nothing.

#include "foundation/text.h"

#include <cstdint>
#include <cstdio>

// The status of a file, as FbxFileSystem::Stat reports it. Times are seconds since 1970.
struct FbxFileStatus {
    uint64_t size = 0;
    uint32_t mode = 0; // permission bits and file kind, as the system reports them
    int64_t accessTime = 0;
    int64_t modificationTime = 0;
    int64_t changeTime = 0;
    uint64_t device = 0; // with inode, tells one file from another
    uint64_t inode = 0;
    bool isFolder = false;
    bool isRegular = false; // a regular file (the status of a link is that of what it leads to)
    bool isLink = false;    // only from StatEntry, which does not follow a link
};

// Access and modification times (seconds since 1970) for FbxFileSystem::SetTimes.
struct FbxFileTimes {
    int64_t accessTime = 0;
    int64_t modificationTime = 0;
};

class FbxFileSystem {
public:
    // True when anything (file or folder) exists under the path.
    static bool Exists(const char* path);
    // Size in bytes; 0 when the query fails.
    static uint64_t GetSize(const char* path);
    // True when the owner-write permission bit is missing; false when the query fails.
    static bool IsReadOnly(const char* path);
    // Modification time in seconds since 1970, low 32 bits; 0 when the query fails.
    static uint32_t GetModificationTime(const char* path);
    // Fills `status` (left untouched on failure); true on success.
    static bool Stat(FbxFileStatus* status, const char* path);
    // As Stat, for the entry at the path itself: a link there is not followed.
    static bool StatEntry(FbxFileStatus* status, const char* path);
    static bool SetTimes(const char* path, const FbxFileTimes& times);
    // Sets access and modification time of the file at GetFullPath(path) to `time`.
    static bool SetFileTimes(const char* path, int32_t time);
    static bool Remove(const char* path);
    static bool Rename(const char* oldPath, const char* newPath);
    // Copies every byte of `source` to `destination` (created or truncated). False when the
    // source is no regular file (refused without waiting) or cannot be read, or when any read, write, flush or close fails; a failed copy
    // never reports success over a partial destination.
    static bool CopyFile(const char* destination, const char* source);
    // The standard open of the path with the given mode text ("rb", "w+b", ...); null on
    // failure. The caller closes the file with fclose.
    static FILE* OpenFile(const char* path, const char* mode);
    // Opens a regular file for reading ("rb"), following links. The open never blocks: a FIFO,
    // a device or a folder is refused before anything waits on it. Null otherwise. size
    // (optional) receives the size of the file opened, not of whatever the name leads to later.
    static FILE* OpenRegularFile(const char* path, uint64_t* size = nullptr);

    // Opens for writing ("w+b" with readBack, else "wb"), creating or emptying the file, but
    // never through a symbolic link at the name: a link there fails the open.
    static FILE* OpenForWriting(const char* path, bool readBack);
    // Creates an empty file that did not exist (owner-only access, never through a symbolic
    // link at the name): false when anything already stands there or it cannot be made.
    static bool CreateNewFile(const char* path);
    // True when the path itself is a symbolic link (dangling or not).
    static bool IsLink(const char* path);
    // The absolute path with every link and "."/".." resolved; "" when the path does not exist.
    static FbxText ResolvedPath(const char* path);
    // True when the system, resolving path, passes through the entry that `entry` names: a link
    // it follows, a folder it enters, or the entry path ends at. Removing that entry would change
    // where path leads. False otherwise, also when either cannot be resolved that far.
    static bool LeadsThrough(const char* path, const char* entry);
    // Gives the file at destination (never followed when it is a link) the owner, group and
    // permission bits of source. Owner and group are kept only where the process may set them;
    // set-user and set-group bits only when they are kept. False when source cannot be queried or
    // destination is no regular file or its mode cannot be set.
    static bool CopyOwnerAndMode(const char* destination, const char* source);
    // Sets the process's creation mask (permission bits new files and folders never get) and
    // returns the previous one.
    static uint32_t SetCreationMask(uint32_t mask);
    // The longest file name (one path part, in bytes) the folder's file system takes; 255 when
    // the system cannot tell.
    static size_t MaxNameLength(const char* folder);

    // Creates and opens ("w+b") a new file with an unpredictable name (mkstemp, owner-only
    // access) in `folder` (the temporary folder when null or empty) whose name starts with
    // `prefix`; `name` receives its path. Null on failure (name emptied).
    static FILE* CreateTempFile(const char* folder, const char* prefix, FbxText& name);

    // Reads one line into buffer (size bytes, NUL included): bytes are stored until "\n",
    // "\r\n" or a lone "\r" has been stored (the line end stays in the text) or size - 1
    // bytes are stored. A "\n" that does not fit after a stored "\r" is left for the next
    // call. Null for size <= 0, a null buffer or file, or at end of file with nothing
    // stored. The file is locked for the duration of the call.
    static char* ReadLine(char* buffer, int size, FILE* file);
};

// An exclusive advisory lock on what a path names (a regular file or a folder; links are
// followed), held until Release. Processes that take it before they rewrite a file keep out of
// each other's way; the lock ends with the process, so a run that died leaves none behind.
class FbxPathLock {
public:
    enum class LockResult { Locked, Busy, Missing, Failed };

    FbxPathLock() = default;
    FbxPathLock(const FbxPathLock&) = delete;
    FbxPathLock& operator=(const FbxPathLock&) = delete;
    ~FbxPathLock() { Release(); }

    // Never waits: Busy when another holder has it. Locked only once the path still names the
    // locked file after the lock was taken (a file renamed over it meanwhile is locked afresh).
    LockResult Lock(const char* path);
    bool IsLocked() const { return fd_ >= 0; }
    // The status of the locked file or folder; false when none is locked.
    bool Status(FbxFileStatus* status) const;
    void Release();

private:
    int fd_ = -1;
};

// The system calls FbxHeldFile::RenameToNewName makes; a test sets its own in their place to
// stand in for a file system that lacks them. Each returns 0, or -1 with errno set.
struct FbxNewNameCalls {
    int (*renameNoReplace)(const char* from, const char* to) = nullptr;
    int (*link)(const char* from, const char* to) = nullptr;
};
// Null restores the system's own calls.
void FbxSetNewNameCalls(const FbxNewNameCalls* calls);

// A regular file held by descriptor under the name it had when it was taken, so that it is
// given permissions and renamed only while that name still leads to it.
class FbxHeldFile {
public:
    FbxHeldFile() = default;
    FbxHeldFile(const FbxHeldFile&) = delete;
    FbxHeldFile& operator=(const FbxHeldFile&) = delete;
    ~FbxHeldFile() { Release(); }

    // Takes the regular file at path, never through a link at the name and never blocking.
    [[nodiscard]] bool Hold(const char* path);
    // True while the name leads to the held file (a link there is not followed).
    bool IsStillAtItsName() const;
    // Gives the held file the owner, group and permission bits of source, as CopyOwnerAndMode does.
    [[nodiscard]] bool CopyOwnerAndModeFrom(const char* source);
    // Gives the held file these permission bits.
    [[nodiscard]] bool SetMode(uint32_t bits);
    // Renames the held file to newPath, only while its name still leads to it.
    [[nodiscard]] bool RenameTo(const char* newPath);
    // As RenameTo, but never over anything that stands at newPath: false then, and both are kept.
    [[nodiscard]] bool RenameToNewName(const char* newPath);
    // Removes the held file's name, only while it still leads to it, and releases the file.
    bool Remove();
    void Release();

private:
    int fd_ = -1;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    FbxText path_;
};
