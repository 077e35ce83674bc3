#pragma once
// Fbx6FileReader: the FBX 6 reader object. Only its version probe is part of the library
// today: it opens a file with 4-byte record headers outside FBX 7 mode (so FBX 7 files are
// refused), reports the version of section 0 and closes. Reading a document is not supported.

#include "io/reader_base.h"

class FbxFieldStream;
class FbxImporter;

class Fbx6FileReader : public FbxReaderBase {
public:
    Fbx6FileReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status);
    ~Fbx6FileReader() override;

    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override;
    bool FileOpenFromFile(FbxStdioFile* file) override;
    bool FileOpenFromStream(FbxByteStream* stream, void* streamData) override;
    bool FileOpen(const char* fileName) override;
    bool FileClose() override;
    bool IsFileOpen() override;
    bool ReadOptions(bool parse) override;
    bool Read(FbxDocument* document) override;
    bool SupportsStreams() const override { return true; }

private:
    bool MakeStream();

    FbxImporter* importer_;
    FbxFieldStream* stream_ = nullptr;
};
