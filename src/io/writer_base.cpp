#include "io/writer_base.h"

#include "io/plugin_registry.h"
#include "manager/manager.h"

FbxWriterBase::FbxWriterBase(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status)
    : status_(&status), manager_(&manager), writerId_(writerId)
{
}

FbxWriterBase::~FbxWriterBase() = default;

bool FbxWriterBase::FileCreateOnStream(FbxByteStream*, void*)
{
    return false;
}

void FbxWriterBase::WritePluginParameters(FbxObject*) {}

void FbxWriterBase::SetProgress(FbxProgressInfo*) {}

bool FbxWriterBase::SupportsStreams() const
{
    return false;
}

void FbxWriterBase::Init(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status)
{
    manager_ = &manager;
    writerId_ = writerId;
    status_ = &status;
}

bool FbxWriterBase::SetExportVersion(const char* versionName)
{
    exportVersion_ = versionName;
    return true;
}

bool FbxWriterBase::IsBuiltIn() const
{
    const FbxPluginRegistry* registry = manager_->GetPluginRegistry();
    return registry && registry->IsBuiltInWriter(writerId_);
}
