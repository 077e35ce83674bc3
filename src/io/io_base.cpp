/*
 * Keeps the file name, status and settings that importing and exporting share. Settings are one
 * pointer plus a borrowed flag, and DropIOSettings disposes of them only when that flag is clear.
 * AttachIOSettings ends in IOSettingsChanged on every call, even when the pointer stayed the same.
 */
#include "io/io_base.h"

#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"

FBX_OBJECT_IMPLEMENT(FbxIOBase);

void FbxIOBase::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    SetFlags(FbxObjectFlagSavable, false);
}

bool FbxIOBase::Initialize(const char* fileName, int32_t, FbxIOSettings*)
{
    SetFileName(fileName);
    status_.Clear();
    return true;
}

int32_t FbxIOBase::DetectReaderFileFormat(const char* fileName) const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    return registry ? registry->ReaderIdForFileName(fileName) : -1;
}

int32_t FbxIOBase::DetectWriterFileFormat(const char* fileName) const
{
    const FbxPluginRegistry* registry = OwningManager() ? OwningManager()->GetPluginRegistry() : nullptr;
    return registry ? registry->WriterIdForFileName(fileName) : -1;
}

void FbxIOBase::DropIOSettings()
{
    if (ioSettings_ && !ioSettingsBorrowed_)
        ioSettings_->Dispose();
    ioSettings_ = nullptr;
}

void FbxIOBase::AttachIOSettings(FbxIOSettings* settings, bool drop)
{
    if (settings) {
        // Attaching the settings already held must not drop them first: own settings would be
        // disposed of and the dead pointer stored again. The borrowed flag stays as it was too.
        if (settings != ioSettings_) {
            DropIOSettings();
            ioSettings_ = settings;
            ioSettingsBorrowed_ = true;
        }
    } else if (ioSettings_ && (ioSettingsBorrowed_ || drop)) {
        DropIOSettings();
    }
    if (!settings && !drop && !ioSettings_ && OwningManager()) {
        ioSettings_ = FbxIOSettings::Create(OwningManager(), "IOSRoot");
        ioSettingsBorrowed_ = false;
    }
    IOSettingsChanged();
}
