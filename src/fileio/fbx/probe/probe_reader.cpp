/*
 * Opens a file, a file object or a byte stream just far enough to report its version, and refuses
 * to read a document. The three open calls share one field stream, made on first use by MakeStream
 * and kept in stream_ until FileClose deletes it. GetVersion gives numbers only between an open
 * and that close.
 */
#include "fileio/fbx/probe/probe_reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "manager/status.h"

// The label is kept as a pointer, not copied, so its text must outlive the reader.
FbxProbeReader::FbxProbeReader(FbxSdkManager& manager, FbxImporter* importer, int32_t readerId,
                               FbxReturnStatus& status, const char* label)
    : FbxReaderBase(manager, readerId, status), importer_(importer), label_(label)
{
    if (importer)
        SetIOSettings(importer->IOSettings());
}

FbxProbeReader::~FbxProbeReader()
{
    // Checked first because FileClose without a stream puts an error in the status.
    if (stream_)
        FileClose();
}

bool FbxProbeReader::MakeStream()
{
    if (stream_)
        return true;
    stream_ = FbxNew<FbxFieldStream>(false, &GetStatus());
    if (!stream_)
        return false;
    FbxIOSettings* settings = GetIOSettings();
    // The cache size is set before any open; 8 applies without settings or without the option.
    stream_->SetCacheSize(settings ? settings->GetInt("Import|AdvOptGrp|Cache|CacheSize", 8) : 8);
    return true;
}

bool FbxProbeReader::FileOpen(const char* fileName)
{
    if (!MakeStream())
        return false;
    // A relative name is resolved against the current directory, and null counts as an empty name.
    FbxText path = FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), fileName ? fileName : "", true);
    FbxFileHeader header;
    return stream_->OpenFile(path.CStr(), this, false, false, &header);
}

bool FbxProbeReader::FileOpenFromFile(FbxStdioFile* file)
{
    if (!MakeStream())
        return false;
    FbxFileHeader header;
    return stream_->OpenFileObject(file, this, false, false, &header);
}

bool FbxProbeReader::FileOpenFromStream(FbxByteStream* stream, void* streamData)
{
    if (!MakeStream())
        return false;
    FbxFileHeader header;
    return stream_->OpenStream(stream, streamData, this, false, false, &header);
}

bool FbxProbeReader::FileClose()
{
    if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    const bool closed = stream_->FileClose();
    // The stream goes even when its close failed; the result was saved before, since it cannot be
    // asked for afterwards.
    FbxDelete(stream_);
    stream_ = nullptr;
    return closed;
}

bool FbxProbeReader::IsFileOpen()
{
    return stream_ != nullptr;
}

bool FbxProbeReader::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    // Cleared first, so that a call without a stream returns false with 0.0.0 and not the caller's
    // old numbers.
    major = minor = revision = 0;
    if (!stream_)
        return false;
    FbxVersionNumberSplit(stream_->SectionVersion(0), &major, &minor, &revision);
    return true;
}

bool FbxProbeReader::ReadOptions(bool)
{
    return false;
}

bool FbxProbeReader::Read(FbxDocument* document)
{
    // A null document gets its own message, ahead of the refusal that names the label, as in "FBX
    // 5 files are not supported".
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    GetStatus().SetFormatted(FbxReturnStatus::UnsupportedFileVersion, "%s files are not supported", label_);
    return false;
}
