#pragma once
// FbxStdioFile: the file interface every reader and writer moves its bytes through, over a
// runtime file opened by UTF-8 name or over a caller's FbxByteStream. MemoryBlockFile and
// BufferedDiskFile replace its operations.
//
// Write failures are never hidden: a short count from Write, false from Printf, and false
// from Close when anything written through the object failed to reach the file (runtime
// write, flush or close). Operations on a closed file return false, 0 or null.

#include "foundation/text.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

class FbxByteStream;

class FbxStdioFile {
public:
    FBX_HANDLER_ALLOCATED
    enum {
        kModeClosed = 0,
        kModeRead = 1,      // "r"
        kModeReadWrite = 2, // "r+"
        kModeWrite = 3,     // "w"
        kModeWriteRead = 4, // "w+"
        kModeAppend = 5,    // "a"
    };
    enum { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

    FbxStdioFile() = default;
    FbxStdioFile(const FbxStdioFile&) = delete;
    FbxStdioFile& operator=(const FbxStdioFile&) = delete;
    // Closes the file (its result is lost: call Close first to learn it).
    virtual ~FbxStdioFile();

    // Opens on a caller's stream; the stream's open receives userData. `mode`, a mode text
    // such as "rb" or "w+b", only sets Mode() (0 when null). False for a null stream or
    // when the object is already open.
    virtual bool OpenOnStream(FbxByteStream* stream, void* userData, const char* mode = nullptr);
    // Opens the named file in mode 1-5 ("r", "r+", "w", "w+", "a"), binary or text. False
    // when the object is already open (it stays open on its file), for a missing file in
    // mode 1, for a folder's name, or for any other mode. Modes 3 and 4 refuse a symbolic link
    // at the name (the link is never followed).
    virtual bool Open(const char* name, int mode, bool binary);
    // Takes over a runtime file the caller opened for reading under that name; it is closed
    // with the object. False (the file closed) when the object is already open or the name is
    // empty.
    bool OpenOnRuntimeFile(FILE* file, const char* name);
    // True when already closed; otherwise whether everything written reached the file.
    virtual bool Close();
    virtual void Seek(int64_t offset, int origin);
    virtual int64_t Tell();
    virtual size_t Read(void* buffer, size_t count);
    // Line mode: FbxFileSystem::ReadLine. Word mode: one word of at most size - 1 bytes
    // after skipping white space; the byte after it is left unread. Null when nothing was
    // read.
    virtual char* ReadString(char* buffer, int size, bool word);
    virtual size_t Write(const void* buffer, size_t count);
    // Formats printf-style without regard to the process locale and writes the whole text;
    // false unless every byte was written. Texts of any length work.
    bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual bool VPrintf(const char* format, va_list args);
    virtual bool Truncate(int64_t size);
    virtual bool Eof();
    virtual int64_t Size();
    // Stores the memory block of a memory file in *block; does nothing for other files.
    virtual void GetMemoryBlock(void** block);

    // Creates a new file with an unpredictable name (mkstemp, owner-only access) in `folder`
    // (the temporary folder when null or empty) whose name starts with `prefix`, open in
    // mode 4 ("w+b"). The file is removed when the object closes. False when the object is
    // already open or the file cannot be made.
    bool OpenTemporary(const char* folder, const char* prefix);

    bool IsOpen() const { return open_; }
    bool UsesStream() const { return usesStream_; }
    int Mode() const { return mode_; }
    // The name given to Open while open; empty otherwise.
    const FbxText& Name() const { return name_; }
    // 0 when closed; the stream's error query or the runtime file's error flag.
    int Error();
    void ClearError();
    // The system's error number of the first write to the runtime file that fell short (0:
    // none since the open or the last ClearError).
    int WriteErrno() const { return writeErrno_; }

protected:
    // The runtime file while open on a named file; null otherwise.
    FILE* RuntimeFile() const { return file_; }
    // Closes the runtime file or the stream and resets the state; the result says whether
    // everything written reached the file.
    bool CloseBase();
    // Formats without regard to the process locale and writes the text through Write; true
    // when every byte was accepted.
    bool WriteFormatted(const char* format, va_list args);

    bool open_ = false;
    int mode_ = kModeClosed;

private:
    bool OpenRuntime(FILE* file, const char* name, int mode);

    FILE* file_ = nullptr;
    FbxByteStream* stream_ = nullptr;
    bool usesStream_ = false;
    bool removeOnClose_ = false;
    int writeErrno_ = 0;
    FbxText name_;
};
