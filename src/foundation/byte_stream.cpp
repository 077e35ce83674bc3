/*
 * Reads a line or a word from a byte stream, and implements a stream kept in a temporary file.
 * StreamReadToken relies only on the virtual Read, so it serves streams of different kinds. In the
 * temporary stream file_ is the state the methods test: with it null, Read and Write return 0 and
 * Tell returns -1. Close, CloseAndRemove and the destructor all go through CloseFile, which also
 * deletes the file.
 */
#include "foundation/byte_stream.h"

#include "foundation/file_system.h"
#include "foundation/path_tools.h"

#include <sys/types.h>

char* FbxByteStream::StreamReadToken(char* buffer, int size, bool word)
{
    if (!buffer || size < 1)
        return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        char c = 0;
        if (Read(&c, 1) != 1) {
            if (stored == 0)
                return nullptr;
            break;
        }
        if (word) {
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                break;
            buffer[stored++] = c;
        } else {
            // A line ending in CR LF comes out in two calls: the first ends with the CR, the next
            // returns the LF alone.
            buffer[stored++] = c;
            if (c == '\r' || c == '\n')
                break;
        }
    }
    buffer[stored] = 0;
    return buffer;
}

FbxTempFileStream::~FbxTempFileStream()
{
    CloseFile();
}

int FbxTempFileStream::State()
{
    if (file_)
        return 1;
    return removed_ ? 2 : 0;
}

bool FbxTempFileStream::Open(void* /*userData*/)
{
    if (file_)
        return true;
    const FbxText folder = FbxPathTools::GetTempFolder();
    if (folder.IsEmpty())
        return false;
    file_ = FbxFileSystem::CreateTempFile(folder.CStr(), "tolp", fileName_);
    // Cleared only on success, so State still answers 2 after a failed reopening.
    if (file_)
        removed_ = false;
    return file_ != nullptr;
}

bool FbxTempFileStream::CloseFile()
{
    if (!file_)
        return true;
    // fclose writes out what is still buffered, so its result can report a late write failure; the
    // file is removed either way.
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    FbxFileSystem::Remove(fileName_.CStr());
    fileName_.Clear();
    return ok;
}

bool FbxTempFileStream::Close()
{
    return CloseFile();
}

bool FbxTempFileStream::CloseAndRemove()
{
    const bool ok = CloseFile();
    removed_ = true;
    return ok;
}

int FbxTempFileStream::Write(const void* buffer, int count)
{
    if (!file_ || !buffer || count <= 0)
        return 0;
    return int(std::fwrite(buffer, 1, size_t(count), file_));
}

int FbxTempFileStream::Read(void* buffer, int count)
{
    if (!file_ || !buffer || count <= 0)
        return 0;
    return int(std::fread(buffer, 1, size_t(count), file_));
}

void FbxTempFileStream::Seek(int64_t offset, int origin)
{
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (file_ && origin >= 0 && origin <= 2)
        fseeko(file_, off_t(offset), kWhence[origin]);
}

int64_t FbxTempFileStream::Tell()
{
    return file_ ? int64_t(ftello(file_)) : -1;
}

void FbxTempFileStream::SetPosition(int64_t offset)
{
    if (file_)
        fseeko(file_, off_t(offset), SEEK_SET);
}

bool FbxTempFileStream::Flush()
{
    return !file_ || std::fflush(file_) == 0;
}
