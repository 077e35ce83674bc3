#pragma once
// FbxProbeReader: the part the FBX 5 and FBX 6 reader objects share today, their version
// probe: it opens a file with 4-byte record headers outside FBX 7 mode (so FBX 7 files are
// refused), reports the version of section 0 and closes. Reading a document is refused with the
// generation's label ("FBX 5", "FBX 6").

#include "io/reader_base.h"

class FbxFieldStream;
class FbxImporter;

class FbxProbeReader : public FbxReaderBase {
public:
    FbxProbeReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId, FbxReturnStatus& status,
                   const char* label);
    ~FbxProbeReader() override;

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
    const char* label_;
    FbxFieldStream* stream_ = nullptr;
};
