#pragma once
// FbxDocument: a collection that also owns its document information and take records, names the
// active animation stack and lists its root members (sources of "SourceObject"). Every scene
// object lives in a document as a member.

#include "foundation/dyn_array.h"
#include "scene/collection.h"

class FbxDocumentInfo;
class FbxTakeRecord;
class FbxReturnStatus;
class FbxText;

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
    // Stores the record under its name (replacing the contents of a record of that name) when
    // an animation stack of that name exists; false otherwise.
    bool SetTakeRecord(const FbxTakeRecord& record);
    // SetTakeRecord for each record in turn, with the stacks and records looked up by name
    // once for all of them (a file's thousands of takes). The count of records stored.
    int32_t SetTakeRecords(const FbxTakeRecord* const* records, int32_t count);

    // Animation stacks. CreateAnimStack makes the stack and its first layer "Layer0" as
    // members; false (code 1) when a stack of that name exists or creation fails.
    bool CreateAnimStack(const char* name, FbxReturnStatus* status = nullptr);
    // Disposes of the first stack of that exact name; false when there is none.
    bool DestroyAnimStack(const char* name);
    // Empties the array (freeing its texts), then appends a new text per stack name.
    void AnimStackNames(FbxDynArray<FbxText*>& names) const;
    bool HasAnimStackNamed(const char* name) const;

    // Hands every member's content to the peripheral (or takes it back); the count of members
    // that moved. 0 with code 1 when there is no peripheral; members that fail set code 1.
    int32_t UnloadContent(FbxReturnStatus* status = nullptr);
    int32_t LoadContent(FbxReturnStatus* status = nullptr);

    // --- References between documents ---------------------------------------------------------
    // Each list is emptied (storage freed), filled without duplicates, and its count returned.
    // Member documents are searched too; a document met twice (a cycle of nested documents) is
    // searched once.
    // Documents holding the instance sources of this document's members (and of the document).
    int32_t ReferencedDocuments(FbxDynArray<FbxDocument*>& list);
    // The instance sources of this document's members that live in other; 0 for a null other.
    int32_t ReferencedObjects(FbxDocument* other, FbxDynArray<FbxObject*>& list);
    // Documents holding instances of this document's members (and of the document).
    int32_t ReferencingDocuments(FbxDynArray<FbxDocument*>& list);
    // Members of other (and of its member documents) instancing objects of this document, then
    // the document's own instances living in other; 0 for a null other.
    int32_t ReferencingObjects(FbxDocument* other, FbxDynArray<FbxObject*>& list);
    // The enclosing documents' names and this one's, outermost first, joined by "::" (name
    // spaces left out).
    void QualifiedName(FbxText& out);
    // The enclosing documents, outermost first, down to this one; with clear the list is
    // emptied first, otherwise they go in front of what it holds. A cycle of enclosing
    // documents stops at the first document met again.
    void DocumentChain(FbxDynArray<FbxDocument*>& list, bool clear);
    // Gives every file texture, light gobo and binding-table description file among the members
    // that has no video yet a new FbxVideo carrying its file name: media are written as videos.
    void CreateMissingVideos();

    FbxPropertyRef sourceObject;
    FbxPropertyRef activeAnimStackName;

protected:
    FbxDocument(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
    ~FbxDocument() override;

private:
    void DisposeDocumentInfo();
    int32_t MoveContent(bool unload, FbxReturnStatus* status);
    FbxObject* FindAnimStack(const char* name) const;

    FbxDynArray<FbxTakeRecord*> takeRecords_;
    SpillStoreBase* peripheral_ = nullptr;
    FbxDocumentInfo* documentInfo_ = nullptr;
};
