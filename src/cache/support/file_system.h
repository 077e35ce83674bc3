#pragma once
// The file layer of the cache support library. FileSystem (process-wide) turns a name into a
// file object (FileTransport); LocalFileTransport reaches the local file system. FileHandle
// owns one file object and guards its operations. Every operation reports an IoStatus.
//
// Names are UTF-8 at every system call and reach it as given ('\' is an ordinary file-name
// character); the local separator is '/'. Only regular files are opened: a FIFO or a device
// is refused before anything could block on it.

#include "cache/support/file_path.h"
#include "cache/support/io_status.h"
#include "cache/support/wide_string.h"

#include <cstdint>
#include <cstdio>

struct FileInfo {
    bool exists = false;
    bool readable = false;
    bool writable = false;
    bool isDirectory = false;
    bool isFile = false;
    bool sixthFlag = false;
    bool seventhFlag = false;
    uint64_t size = 0;
    int64_t creationTime = 0;     // seconds since 1970-01-01 UTC
    int64_t modificationTime = 0; // seconds since 1970-01-01 UTC
    NarrowString owner;
    NarrowString group;

    void Reset() { *this = FileInfo(); }
};

class ByteStream {
public:
    virtual ~ByteStream() = default;
    virtual IoStatus Read(void* buffer, uint64_t size, uint64_t* bytesRead) = 0;
    virtual IoStatus Write(const void* buffer, uint64_t size, uint64_t* bytesWritten) = 0;
};

// Open flags and remove flags.
inline constexpr int32_t kOpenText = 0x1;
inline constexpr int32_t kOpenCopyRead = 0x2;
inline constexpr int32_t kOpenRead = 0x4;
inline constexpr int32_t kOpenWrite = 0x8;
inline constexpr int32_t kOpenAppend = 0x10;
inline constexpr int32_t kOpenCopyWrite = 0x20;
inline constexpr int32_t kRemoveEntryOnly = 0x40;
inline constexpr int32_t kRemoveTreeEntry = 0x80;

class FileTransport : public ByteStream {
public:
    virtual IoStatus Open(int32_t flags) = 0;
    virtual IoStatus OpenWithMode(int32_t mode);
    virtual IoStatus Close() = 0;
    virtual IoStatus MakeDirectory() = 0;
    virtual IoStatus UnimplementedOperation();
    virtual IoStatus MakeDirectories();
    virtual IoStatus List(TypedArray<WideString>& names, bool fullPaths) = 0;
    virtual IoStatus Copy(FileTransport* destination);
    virtual IoStatus Move(FileTransport* destination);
    virtual IoStatus Remove() = 0;
    virtual bool IsDirectory() = 0;
    virtual bool IsOpen() const = 0;
    virtual WideString GetPath() const = 0;
    virtual WideString GetParentPath() const = 0;
    virtual WideString GetFileName() const = 0;
    virtual char16_t Separator() const = 0;
    virtual WideString TransportName() const = 0;
    virtual IoStatus Stat(FileInfo& info) = 0;
    virtual IoStatus OwnerAndGroup(FileInfo& info);
    // True when the path itself is a symbolic link: a tree walk removes the link, never what
    // it points to.
    virtual bool IsSymbolicLink() { return false; }

    // A new file object (FbxDelete it) of this object's kind for an entry of its folder. Entry
    // names found in a folder never go through the name factories, which read prefixes such
    // as "file:" in them.
    virtual FileTransport* NewEntry(const WideString& path) const;

    // Copies (or moves) the entries of this folder into the destination folder.
    IoStatus CopyTree(FileTransport* destination, bool move);
    // Removes the folder's entries, then the folder.
    IoStatus RemoveTree();
};

class LocalFileTransport : public FileTransport {
public:
    // Longest folder name a listing accepts, in units (separator included).
    static constexpr uint32_t kMaxListingPath = 4096;

    explicit LocalFileTransport(const WideString& path) : path_(path) {}
    ~LocalFileTransport() override;

    IoStatus Read(void* buffer, uint64_t size, uint64_t* bytesRead) override;
    IoStatus Write(const void* buffer, uint64_t size, uint64_t* bytesWritten) override;
    IoStatus Open(int32_t flags) override;
    IoStatus Close() override;
    IoStatus MakeDirectory() override;
    IoStatus MakeDirectories() override;
    IoStatus List(TypedArray<WideString>& names, bool fullPaths) override;
    IoStatus Move(FileTransport* destination) override;
    IoStatus Remove() override;
    bool IsDirectory() override;
    bool IsOpen() const override { return stream_ != nullptr; }
    WideString GetPath() const override { return path_; }
    WideString GetParentPath() const override;
    WideString GetFileName() const override;
    char16_t Separator() const override { return u'/'; }
    WideString TransportName() const override { return WideString(u"LocalFileTransport"); }
    IoStatus Stat(FileInfo& info) override;
    IoStatus OwnerAndGroup(FileInfo& info) override;
    bool IsSymbolicLink() override;
    FileTransport* NewEntry(const WideString& path) const override;

private:
    NarrowString SystemPath() const;

    WideString path_;
    FILE* stream_ = nullptr;
    bool directoryKnown_ = false;
    bool isDirectory_ = false;
};

class FileTransportFactory {
public:
    virtual ~FileTransportFactory() = default;
    // A new file object (FbxDelete it) for the name, or null.
    virtual FileTransport* Create(const WideString& name, int32_t index) = 0;
};

class LocalFileTransportFactory : public FileTransportFactory {
public:
    FileTransport* Create(const WideString& name, int32_t index) override;
};

class FileHandle;

class FileSystem {
public:
    static FileSystem& Get();
    virtual ~FileSystem();

    // A new handle (FbxDelete it) on the name's file object; null when none was made. The
    // 8-bit forms read the name as UTF-8.
    virtual FileHandle* OpenHandle(const WideString& name);
    virtual FileHandle* OpenHandle(const NarrowString& name);
    virtual FileHandle* OpenHandle(const char* name);
    virtual FileTransport* CreateTransport(const WideString& name);
    virtual FileTransport* CreateTransport(const NarrowString& name);
    virtual FileTransport* CreateTransport(const char* name);
    // Appends a factory (the file system takes ownership, FbxNew it); false when the registry
    // cannot grow (the factory is then destroyed).
    virtual bool RegisterFactory(FileTransportFactory* factory);

private:
    FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    TypedArray<FileTransportFactory*> factories_;
    FileTransportFactory* defaultFactory_ = nullptr;
};

class FileHandle : public ByteStream {
public:
    explicit FileHandle(const WideString& name);
    explicit FileHandle(FileTransport* fileObject) : file_(fileObject) {} // takes ownership
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() override;

    IoStatus Read(void* buffer, uint64_t size, uint64_t* bytesRead) override;
    IoStatus Write(const void* buffer, uint64_t size, uint64_t* bytesWritten) override;
    IoStatus Open(int32_t flags);
    IoStatus OpenWithMode(int32_t mode);
    IoStatus MakeDirectory();
    IoStatus UnimplementedOperation();
    IoStatus MakeDirectories();
    IoStatus Copy(FileHandle& destination);
    IoStatus Move(FileHandle& destination);
    IoStatus Close();
    IoStatus List(TypedArray<WideString>& names, bool fullPaths);
    IoStatus Remove(int32_t flags);
    bool IsDirectory();
    bool IsOpen() const;
    WideString GetPath() const;
    WideString GetParentPath() const;
    WideString GetFileName() const;
    char16_t Separator() const;
    WideString TransportName() const;
    bool HasFileObject() const { return file_ != nullptr; }
    FileTransport* FileObject() const { return file_; }
    IoStatus GetInfo(FileInfo& info, bool withOwner);

private:
    FileTransport* file_ = nullptr;
};

IoStatus StatByName(const WideString& name, FileInfo& info);
IoStatus StatByName(const char* name, FileInfo& info);
IoStatus StatByPath(const FilePath& path, FileInfo& info);
bool ExistsByName(const WideString& name);
bool ExistsByName(const char* name);
bool IsWritableByName(const WideString& name);
bool IsWritableByName(const char* name);
bool ExistsByPath(const FilePath& path);
bool IsWritableByPath(const FilePath& path);
bool ExistsByPathText(const char* path);
// Reads size bytes of the file: the count read, 0 for size 0, -1 on any failure (a file
// shorter than size included).
int64_t ReadFileByName(const char* path, void* buffer, int64_t size);
// True when the copy succeeded.
bool CopyFileByName(const char* source, const char* destination);
bool IsReservedDeviceName(FilePath& path);
// The absolute form of the path (the current folder in front of a relative one).
IoStatus ToLongPath(const WideString& path, WideString& longPath);
// 100-nanosecond units since 1601-01-01 to seconds since 1970-01-01, rounded toward zero.
int64_t FileTimeToUnixSeconds(int64_t fileTime);
