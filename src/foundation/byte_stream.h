#pragma once
// FbxByteStream: the library's abstract byte stream. A caller hands one to a file object
// (FbxStdioFile::OpenOnStream) so that readers and writers move their bytes through it
// instead of a named file. FbxTempFileStream is the library's own stream over a temporary
// file.

#include "foundation/text.h"

#include <cstdint>
#include <cstdio>

class FbxByteStream {
public:
    FbxByteStream() = default;
    FbxByteStream(const FbxByteStream&) = delete;
    FbxByteStream& operator=(const FbxByteStream&) = delete;
    virtual ~FbxByteStream() = default;

    virtual int State() = 0;
    // `userData` is passed through from whoever opens the stream.
    virtual bool Open(void* userData) = 0;
    virtual bool Close() = 0;
    // Closes and throws the content away.
    virtual bool CloseAndRemove() = 0;
    // Byte counts; a short count is a failure for the caller.
    virtual int Write(const void* buffer, int count) = 0;
    virtual int Read(void* buffer, int count) = 0;
    // One line or one word; see StreamReadToken.
    virtual char* ReadString(char* buffer, int size, bool word) { return StreamReadToken(buffer, size, word); }
    // Two integer queries a stream may answer; -1 when it has nothing to say.
    virtual int FirstIdQuery() = 0;
    virtual int SecondIdQuery() = 0;
    // origin: 0 start, 1 current, 2 end.
    virtual void Seek(int64_t offset, int origin) = 0;
    virtual int64_t Tell() = 0;
    virtual void SetPosition(int64_t offset) = 0;
    virtual int Error() = 0;
    virtual void ClearError() = 0;

protected:
    // Reads one byte at a time through Read while fewer than size - 1 bytes are stored.
    // Word mode: a blank or a byte 9-13 ends the word unstored (a separator at the start
    // gives an empty word). Line mode: every byte is stored, and "\r" or "\n" ends the line
    // after being stored. Null when nothing was stored before Read returned 0, or for a
    // null buffer or size < 1.
    char* StreamReadToken(char* buffer, int size, bool word);
};

// A stream over a temporary file made by mkstemp in the library's temporary folder. The
// file is removed whenever the stream closes (its content cannot be reached again: a new
// open makes a new file) and when the stream is destroyed.
class FbxTempFileStream : public FbxByteStream {
public:
    FbxTempFileStream() = default;
    ~FbxTempFileStream() override;

    // 1 while open, 2 after CloseAndRemove, 0 otherwise.
    int State() override;
    // Creates the file (prefix "tolp") when not open; an open stream is not reopened.
    bool Open(void* userData) override;
    bool Close() override;
    bool CloseAndRemove() override;
    int Write(const void* buffer, int count) override;
    int Read(void* buffer, int count) override;
    int FirstIdQuery() override { return -1; }
    int SecondIdQuery() override { return -1; }
    void Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    void SetPosition(int64_t offset) override;
    int Error() override { return 0; }
    void ClearError() override {}

    // Pushes buffered bytes to the file; true on success (also when closed).
    bool Flush();
    bool IsOpen() const { return file_ != nullptr; }
    // The path of the current file; empty when closed.
    const FbxText& FileName() const { return fileName_; }

private:
    bool CloseFile();

    FILE* file_ = nullptr;
    bool removed_ = false;
    FbxText fileName_;
};
