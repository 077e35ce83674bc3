#pragma once
// FbxDocument: a collection that also owns its document information and take records, names the
// active animation stack and lists its root members (sources of "SourceObject"). Every scene
// object lives in a document as a member.

#include "foundation/dyn_array.h"
#include "scene/collection.h"

class FbxDocumentInfo;
class FbxTakeRecord;

class FbxDocument : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxDocument, FbxCollection)
public:
    // Disposes of the document information (the pointer stays null until SetDocumentInfo), then
    // disconnects every member; take records stay.
    void Clear() override;

    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    SpillStoreBase* GetPeripheral() override { return peripheral_; }
    void SetPeripheral(SpillStoreBase* peripheral) { peripheral_ = peripheral; }
    void SetDocument(FbxDocument* document) override;
    bool ConnectNotify(const FbxConnectEvent& event) override;
    virtual void ShrinkStorage();

    bool IsRootMember(const FbxObject* object) const;
    int32_t RootMemberCount() const;
    FbxObject* RootMemberAt(int32_t index) const;

    FbxDocumentInfo* DocumentInfo() const { return documentInfo_; }
    // Disposes of the current information and keeps the given one (owned from now on).
    void SetDocumentInfo(FbxDocumentInfo* info);

    int32_t TakeRecordCount() const { return takeRecords_.GetCount(); }
    FbxTakeRecord* TakeRecordAt(int32_t index) const;
    // The first take record whose name is exactly name; null when none.
    FbxTakeRecord* FindTakeRecord(const char* name) const;
    // Appends a copy of the record (owned); false when it cannot be allocated.
    bool AppendTakeRecord(const FbxTakeRecord& record);
    void DestroyTakeRecords();

    FbxPropertyRef sourceObject;
    FbxPropertyRef activeAnimStackName;

protected:
    FbxDocument(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
    ~FbxDocument() override;

private:
    void DisposeDocumentInfo();

    FbxDynArray<FbxTakeRecord*> takeRecords_;
    SpillStoreBase* peripheral_ = nullptr;
    FbxDocumentInfo* documentInfo_ = nullptr;
};
