/*
 * Sends file operations either to a runtime FILE or to a caller's byte stream, as chosen at
 * opening and remembered in usesStream_. Every way of opening a FILE ends in OpenRuntime, which
 * takes ownership and fills in the state; CloseBase undoes both kinds of opening. Formatted output
 * runs from Printf through VPrintf and WriteFormatted to Write, and the virtual steps let a
 * derived class redirect it. Printing, truncating and the end-of-file test need a FILE and return
 * false on a stream.
 */
#include "foundation/stdio_file.h"

#include "foundation/byte_stream.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <locale.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The "C" locale, so that formatted text never depends on the process locale; null when it
// cannot be made (the process locale is then used).
locale_t CLocale()
{
    // Made on the first call and kept for the life of the process, so callers must not free it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Mode number of a mode text ("r", "r+b", "w", ...); 0 when it is none of them.
int ModeFromText(const char* text)
{
    if (!text || !text[0])
        return FbxStdioFile::kModeClosed;
    // The plus may stand anywhere: "r+b" and "rb+" both give mode 2. Append has a single mode,
    // which "a+" gets too.
    const bool plus = std::strchr(text, '+') != nullptr;
    switch (text[0]) {
    case 'r':
        return plus ? FbxStdioFile::kModeReadWrite : FbxStdioFile::kModeRead;
    case 'w':
        return plus ? FbxStdioFile::kModeWriteRead : FbxStdioFile::kModeWrite;
    case 'a':
        return FbxStdioFile::kModeAppend;
    default:
        return FbxStdioFile::kModeClosed;
    }
}

// White space of the "C" locale, whatever the process locale is.
bool IsBlank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// -1 marks an unknown origin, on which Seek leaves a FILE where it is.
int Whence(int origin)
{
    switch (origin) {
    case FbxStdioFile::kSeekStart:
        return SEEK_SET;
    case FbxStdioFile::kSeekCurrent:
        return SEEK_CUR;
    case FbxStdioFile::kSeekEnd:
        return SEEK_END;
    default:
        return -1;
    }
}

// Stream calls count in int, so larger requests are cut into pieces of INT_MAX rounded down to a
// multiple of 4096, that is 2147479552 bytes.
constexpr size_t kStreamChunk = size_t(INT_MAX) & ~size_t(4095);
constexpr size_t kFormatBufferSize = 16384;

} // namespace

FbxStdioFile::~FbxStdioFile()
{
    if (open_)
        CloseBase();
}

bool FbxStdioFile::OpenOnStream(FbxByteStream* stream, void* userData, const char* mode)
{
    if (!stream || open_)
        return false;
    // The state is set before the stream's own open runs and taken back when that fails, so the
    // object can be opened again. The stream stays the caller's: closing drops the pointer without
    // deleting it.
    stream_ = stream;
    usesStream_ = true;
    mode_ = ModeFromText(mode);
    open_ = stream->Open(userData);
    if (!open_) {
        stream_ = nullptr;
        usesStream_ = false;
        mode_ = kModeClosed;
    }
    return open_;
}

bool FbxStdioFile::Open(const char* name, int mode, bool binary)
{
    static const char* const kModeTexts[] = {"", "r", "r+", "w", "w+", "a"};
    if (open_ || !name || mode < kModeRead || mode > kModeAppend)
        return false;
    if (mode == kModeRead && !FbxFileSystem::Exists(name))
        return false;
    if (FbxPathTools::FolderExists(name))
        return false;
    // Text and binary mode are the same on this platform.
    char modeText[4] = {};
    std::strcpy(modeText, kModeTexts[mode]);
    if (binary)
        std::strcat(modeText, "b");
    // Writing never goes through a link at the name: it would land wherever the link points.
    // Reading takes regular files only: a FIFO without a writer would hold the read up for ever.
    FILE* file = nullptr;
    if (mode == kModeWrite || mode == kModeWriteRead)
        file = FbxFileSystem::OpenForWriting(name, mode == kModeWriteRead);
    else if (mode == kModeRead)
        file = FbxFileSystem::OpenRegularFile(name);
    else
        file = FbxFileSystem::OpenFile(name, modeText);
    return file && OpenRuntime(file, name, mode);
}

bool FbxStdioFile::OpenOnRuntimeFile(FILE* file, const char* name)
{
    if (!file)
        return false;
    if (open_) {
        // Ownership passes even when the call is refused, so the caller must not touch the FILE
        // afterwards.
        std::fclose(file);
        return false;
    }
    return OpenRuntime(file, name, kModeRead);
}

bool FbxStdioFile::OpenTemporary(const char* folder, const char* prefix)
{
    if (open_)
        return false;
    FbxText name;
    FILE* file = FbxFileSystem::CreateTempFile(folder, prefix, name);
    if (!file)
        return false;
    // OpenRuntime closes the FILE itself when it fails, which leaves just the new file on disk to
    // remove.
    if (!OpenRuntime(file, name.CStr(), kModeWriteRead)) {
        FbxFileSystem::Remove(name.CStr());
        return false;
    }
    removeOnClose_ = true;
    return true;
}

bool FbxStdioFile::OpenRuntime(FILE* file, const char* name, int mode)
{
    name_.AssignCString(name);
    // A failed allocation for the name also leaves it empty and ends here, so an open FILE has a
    // name that CloseBase can remove.
    if (name_.IsEmpty()) {
        std::fclose(file);
        return false;
    }
    file_ = file;
    mode_ = mode;
    open_ = true;
    writeErrno_ = 0;
    return true;
}

bool FbxStdioFile::Close()
{
    if (!open_)
        return true;
    return CloseBase();
}

bool FbxStdioFile::CloseBase()
{
    open_ = false;
    bool ok = true;
    if (usesStream_) {
        ok = stream_->Close();
        stream_ = nullptr;
        usesStream_ = false;
    } else if (file_) {
        // An earlier failed write leaves the error flag even when the final flush succeeds.
        if (mode_ != kModeRead && std::ferror(file_))
            ok = false;
        // fclose writes out what is still buffered, so a full disk may first show up here. It runs
        // even after an earlier error, because it also frees the FILE.
        if (std::fclose(file_) != 0)
            ok = false;
        file_ = nullptr;
        if (removeOnClose_)
            FbxFileSystem::Remove(name_.CStr());
    }
    // The name is cleared after the removal that needs it. writeErrno_ is left alone, so
    // WriteErrno still answers after a failed close.
    removeOnClose_ = false;
    mode_ = kModeClosed;
    name_.Clear();
    return ok;
}

void FbxStdioFile::Seek(int64_t offset, int origin)
{
    if (!open_)
        return;
    if (usesStream_) {
        stream_->Seek(offset, origin);
        return;
    }
    const int whence = Whence(origin);
    if (file_ && whence >= 0)
        fseeko(file_, off_t(offset), whence);
}

int64_t FbxStdioFile::Tell()
{
    if (!open_)
        return 0;
    if (usesStream_)
        return stream_->Tell();
    return file_ ? int64_t(ftello(file_)) : 0;
}

size_t FbxStdioFile::Read(void* buffer, size_t count)
{
    if (!open_ || !buffer)
        return 0;
    if (!usesStream_)
        return file_ ? std::fread(buffer, 1, count, file_) : 0;
    size_t done = 0;
    while (done < count) {
        // A request of 3221225472 bytes becomes a piece of 2147479552 and one of 1073745920. A
        // short piece ends the loop, and the bytes read up to then count.
        const size_t chunk = count - done < kStreamChunk ? count - done : kStreamChunk;
        const int n = stream_->Read(static_cast<char*>(buffer) + done, int(chunk));
        if (n <= 0)
            break;
        done += size_t(n);
        if (size_t(n) < chunk)
            break;
    }
    return done;
}

char* FbxStdioFile::ReadString(char* buffer, int size, bool word)
{
    if (!open_ || !buffer)
        return nullptr;
    if (usesStream_)
        return stream_->ReadString(buffer, size, word);
    if (!file_)
        return nullptr;
    if (!word)
        return FbxFileSystem::ReadLine(buffer, size, file_);
    // One word: leading white space skipped, at most size - 1 bytes, the byte after the word
    // left in the file.
    if (size < 2)
        return nullptr;
    // One lock for the whole word keeps other threads from taking bytes out of its middle and
    // allows the cheaper unlocked calls.
    flockfile(file_);
    int c = getc_unlocked(file_);
    while (c != EOF && IsBlank(c))
        c = getc_unlocked(file_);
    int stored = 0;
    while (c != EOF && !IsBlank(c)) {
        buffer[stored++] = char(c);
        // A full buffer stops before another byte is fetched, so nothing needs pushing back: size
        // 4 on "abcdef" gives "abc" and the next read starts at d.
        if (stored == size - 1)
            break;
        c = getc_unlocked(file_);
    }
    if (c != EOF && stored < size - 1)
        ungetc(c, file_);
    funlockfile(file_);
    if (stored == 0)
        return nullptr;
    buffer[stored] = 0;
    return buffer;
}

size_t FbxStdioFile::Write(const void* buffer, size_t count)
{
    if (!open_ || !buffer)
        return 0;
    if (!usesStream_) {
        if (!file_)
            return 0;
        // Zeroed so that a stale number from an earlier call is not recorded. writeErrno_ keeps
        // the first failure until it is cleared.
        errno = 0;
        const size_t written = std::fwrite(buffer, 1, count, file_);
        if (written < count && writeErrno_ == 0)
            writeErrno_ = errno;
        return written;
    }
    size_t done = 0;
    while (done < count) {
        const size_t chunk = count - done < kStreamChunk ? count - done : kStreamChunk;
        const int n = stream_->Write(static_cast<const char*>(buffer) + done, int(chunk));
        if (n <= 0)
            break;
        done += size_t(n);
        if (size_t(n) < chunk)
            break;
    }
    return done;
}

bool FbxStdioFile::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = VPrintf(format, args);
    va_end(args);
    return ok;
}

bool FbxStdioFile::WriteFormatted(const char* format, va_list args)
{
    if (!format)
        return false;
    // Small texts are formatted on the stack; longer ones in a block of their exact size.
    char local[kFormatBufferSize];
    const locale_t c = CLocale();
    // uselocale affects the calling thread alone, and the previous locale is back before Write
    // runs.
    const locale_t previous = c ? uselocale(c) : locale_t(0);
    va_list copy;
    // Formatting uses up a va_list, and a long text needs a second pass, so the first one works on
    // a copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    char* text = nullptr;
    if (n >= 0) {
        // n leaves out the NUL: 16383 characters still fit the local buffer, while 16384 need a
        // heap block of 16385 bytes.
        if (size_t(n) < sizeof local) {
            text = local;
        } else if ((text = static_cast<char*>(FbxMemAlloc(size_t(n) + 1))) != nullptr) {
            std::vsnprintf(text, size_t(n) + 1, format, args);
        }
    }
    if (c)
        uselocale(previous);
    if (!text)
        return false;
    const bool ok = Write(text, size_t(n)) == size_t(n);
    if (text != local)
        FbxMemFree(text);
    return ok;
}

bool FbxStdioFile::VPrintf(const char* format, va_list args)
{
    if (!open_ || usesStream_ || !file_)
        return false;
    // The error flag stays set after a failure, so later calls return false too, even when their
    // own text was accepted, until ClearError.
    return WriteFormatted(format, args) && !std::ferror(file_);
}

bool FbxStdioFile::Truncate(int64_t size)
{
    if (!open_ || usesStream_ || !file_ || size < 0)
        return false;
    // Buffered bytes go out first; otherwise a later flush could write them beyond the new end.
    // The file position does not move.
    return std::fflush(file_) == 0 && ftruncate(fileno(file_), off_t(size)) == 0;
}

bool FbxStdioFile::Eof()
{
    if (!open_ || usesStream_ || !file_)
        return false;
    // Set by a read that ran into the end, not by standing there: just after the last byte has
    // been read it is still false.
    return std::feof(file_) != 0;
}

int64_t FbxStdioFile::Size()
{
    if (!open_)
        return 0;
    // The class-qualified calls bypass overrides, so this measures the underlying file or stream
    // and then returns to the old position.
    const int64_t position = FbxStdioFile::Tell();
    FbxStdioFile::Seek(0, kSeekEnd);
    const int64_t end = FbxStdioFile::Tell();
    FbxStdioFile::Seek(position, kSeekStart);
    return end;
}

void FbxStdioFile::GetMemoryBlock(void** /*block*/) {}

int FbxStdioFile::Error()
{
    if (!open_)
        return 0;
    if (usesStream_)
        return stream_->Error();
    return file_ ? std::ferror(file_) : 0;
}

void FbxStdioFile::ClearError()
{
    writeErrno_ = 0;
    if (!open_)
        return;
    if (usesStream_)
        stream_->ClearError();
    else if (file_)
        std::clearerr(file_);
}
