#include "io/reader_base.h"

#include "foundation/file_system.h"
#include "foundation/stdio_file.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"

#include <cstdio>
#include <new>

namespace {

constexpr size_t kCopyChunk = 32768;

// Copies the file object's content from its start into the open temporary file. False on a
// read error or a short write.
bool CopyToTemp(FbxStdioFile& source, FILE* target)
{
    static_assert(kCopyChunk > 0);
    char* buffer = new (std::nothrow) char[kCopyChunk]();
    if (!buffer)
        return false;
    source.Seek(0, FbxStdioFile::kSeekStart);
    bool ok = true;
    for (;;) {
        size_t got = source.Read(buffer, kCopyChunk);
        if (got == 0)
            break;
        if (std::fwrite(buffer, 1, got, target) != got) {
            ok = false;
            break;
        }
    }
    delete[] buffer;
    return ok;
}

} // namespace

FbxReaderBase::FbxReaderBase(FbxSdkManager& manager, int32_t readerId, FbxReturnStatus& status)
    : status_(&status), manager_(&manager), cameraResolution_(new (std::nothrow) CameraResolutionRecord),
      readerId_(readerId)
{
}

FbxReaderBase::~FbxReaderBase()
{
    delete cameraResolution_;
}

bool FbxReaderBase::GetVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    major = minor = revision = 0;
    return false;
}

bool FbxReaderBase::FileOpenFromFile(FbxStdioFile* file)
{
    if (!file)
        return false;
    const char* name = file->Name().CStr();
    if (file->IsOpen() && name[0] != '\0' && FbxFileSystem::Exists(name))
        return FileOpen(name);

    FbxText tempName;
    FILE* temp = FbxFileSystem::CreateTempFile(nullptr, "kfbxreader", tempName);
    if (!temp)
        return false;
    bool copied = CopyToTemp(*file, temp);
    // A failed flush or close leaves a truncated copy: never open that as the file.
    if (std::fclose(temp) != 0)
        copied = false;
    return copied && FileOpen(tempName.CStr());
}

bool FbxReaderBase::FileOpenWithFlags(const char* fileName, uint32_t)
{
    return FileOpen(fileName);
}

bool FbxReaderBase::FileOpenFromStream(FbxByteStream*, void*)
{
    return false;
}

void FbxReaderBase::ReadPluginParameters(FbxObject*) {}

bool FbxReaderBase::GetAxisInfo(FbxAxes*, FbxUnit*)
{
    return false;
}

bool FbxReaderBase::GetStatistics(FbxIOStatistics*)
{
    return false;
}

bool FbxReaderBase::GetFrameRate(int32_t& timeMode)
{
    timeMode = 0;
    return false;
}

FbxDocumentInfo* FbxReaderBase::GetSceneInfo()
{
    return nullptr;
}

FbxDynArray<FbxTakeRecord*>* FbxReaderBase::GetTakeInfo()
{
    return nullptr;
}

bool FbxReaderBase::GetCameraResolution(FbxText& cameraName, FbxText& resolutionMode, double& width, double& height)
{
    if (!cameraResolution_ || !cameraResolution_->isSet)
        return false;
    cameraName = cameraResolution_->cameraName;
    resolutionMode = cameraResolution_->resolutionMode;
    width = cameraResolution_->width;
    height = cameraResolution_->height;
    return true;
}

void FbxReaderBase::SetProgress(FbxProgressInfo*) {}

void FbxReaderBase::SetMediaFolder(const char*) {}

bool FbxReaderBase::SupportsStreams() const
{
    return false;
}

void FbxReaderBase::SetCameraResolution(const char* cameraName, const char* resolutionMode, double width,
                                        double height)
{
    if (!cameraResolution_ || cameraResolution_->isSet)
        return;
    cameraResolution_->cameraName = cameraName;
    cameraResolution_->resolutionMode = resolutionMode;
    cameraResolution_->width = width;
    cameraResolution_->height = height;
    cameraResolution_->isSet = true;
}

bool FbxReaderBase::IsBuiltIn() const
{
    const FbxPluginRegistry* registry = manager_->GetPluginRegistry();
    return registry && registry->IsBuiltInReader(readerId_);
}
