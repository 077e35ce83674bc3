#pragma once
// FbxIOBase: what the importer and the exporter share, the status their readers and writers
// report into and the name of the file they work on.

#include "foundation/text.h"
#include "manager/status.h"
#include "object/object.h"

#include <cstdint>

class FbxIOSettings;

class FbxIOBase : public FbxObject {
    FBX_OBJECT_DECLARE(FbxIOBase, FbxObject)
public:
    void Construct(const FbxObject* source) override;

    // The base keeps only the file name: it stores it, clears the status and answers true.
    virtual bool Initialize(const char* fileName, int32_t formatId = -1, FbxIOSettings* settings = nullptr);
    virtual FbxText GetFileName() const { return fileName_; }

    // The registry's reader (writer) for the file name's extension, else the native one; -1
    // when the manager has no registry.
    int32_t DetectReaderFileFormat(const char* fileName) const;
    int32_t DetectWriterFileFormat(const char* fileName) const;

    // Given settings are borrowed. With none: borrowed ones are forgotten, own ones dropped
    // when drop is set; without drop, an own "IOSRoot" is made when none remain.
    virtual void AttachIOSettings(FbxIOSettings* settings, bool drop);
    void SetIOSettings(FbxIOSettings* settings) { AttachIOSettings(settings, true); }
    FbxIOSettings* IOSettings() const { return ioSettings_; }

    FbxReturnStatus& GetStatus() { return status_; }
    const FbxReturnStatus& GetStatus() const { return status_; }

protected:
    FbxIOBase(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

    void SetFileName(const char* fileName) { fileName_ = fileName ? fileName : ""; }
    // Disposes of own settings and forgets any.
    void DropIOSettings();
    // Tells an open reader or writer which settings are current now.
    virtual void IOSettingsChanged() {}

    FbxReturnStatus status_;
    FbxText fileName_;
    FbxIOSettings* ioSettings_ = nullptr;
    bool ioSettingsBorrowed_ = true;
};
