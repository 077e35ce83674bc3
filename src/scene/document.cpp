#include "scene/document.h"

#include "foundation/memory.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "object/object_filter.h"
#include "scene/document_info.h"
#include "scene/property_table_builder.h"

#include <cstring>
#include <new>

FBX_OBJECT_IMPLEMENT(FbxDocument);

namespace {

enum Row : int32_t { SourceObject, ActiveAnimStackName, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"SourceObject", -1, FbxDataTypeIndex::Object, FbxPropertyDefaultKind::None, {}, nullptr,
     FbxPropertyFlags::FlagClassDefined, nullptr},
    {"ActiveAnimStackName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
};

} // namespace

FbxDocument::~FbxDocument() { DestroyTakeRecords(); }

void FbxDocument::ConstructProperties(bool forTemplate)
{
    FbxCollection::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    sourceObject = refs[SourceObject];
    activeAnimStackName = refs[ActiveAnimStackName];
}

void FbxDocument::Construct(const FbxObject* source)
{
    FbxCollection::Construct(source);
    peripheral_ = nullptr;
    FbxSdkManager* manager = OwningManager();
    documentInfo_ = manager ? FbxDocumentInfo::Create(manager, "") : nullptr;
    if (!documentInfo_)
        return;
    // Owned by the document, not by the manager's object list.
    manager->UnregisterObject(documentInfo_);
    if (source && source->Is<FbxDocument>()) {
        const FbxDocumentInfo* other = static_cast<const FbxDocument*>(source)->documentInfo_;
        if (other) {
            documentInfo_->Copy(*other);
            documentInfo_->SetSceneThumbnail(other->SceneThumbnail());
        }
    }
}

void FbxDocument::DisposeDocumentInfo()
{
    FbxDocumentInfo* info = documentInfo_;
    documentInfo_ = nullptr;
    if (info)
        info->Dispose(false);
}

void FbxDocument::Destruct(bool recursive)
{
    DestroyTakeRecords();
    DisposeDocumentInfo();
    FbxCollection::Destruct(recursive);
}

void FbxDocument::Clear()
{
    DisposeDocumentInfo();
    FbxCollection::Clear();
}

void FbxDocument::SetDocumentInfo(FbxDocumentInfo* info)
{
    if (info == documentInfo_)
        return;
    DisposeDocumentInfo();
    documentInfo_ = info;
}

FbxObject& FbxDocument::Copy(const FbxObject& source)
{
    if (!IsSameClassAs(&source))
        return *this;
    FbxCollection::Copy(source);
    const auto& other = static_cast<const FbxDocument&>(source);
    peripheral_ = other.peripheral_;
    activeAnimStackName.SetString(other.activeAnimStackName.GetString());
    for (FbxTakeRecord* record : other.takeRecords_) {
        if (record)
            AppendTakeRecord(*record);
    }
    if (documentInfo_) {
        documentInfo_->Clear();
        if (other.documentInfo_)
            documentInfo_->Copy(*other.documentInfo_);
    }
    return *this;
}

void FbxDocument::ShrinkStorage()
{
    for (int32_t i = 0; i < MemberCount(); ++i) {
        if (FbxObject* member = MemberAt(i))
            member->Compact();
    }
    if (takeRecords_.GetCount() == 0)
        takeRecords_.ArrayFree();
}

void FbxDocument::SetDocument(FbxDocument* document)
{
    // A document joins another document itself; its members stay where they are.
    FbxObject* current = RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxDocument::ClassId), 0);
    if (current && current != document)
        RootProperty().UnlinkDestination(current);
    if (document && !RootProperty().IsLinkedDestination(document))
        RootProperty().LinkDestination(document);
}

bool FbxDocument::ConnectNotify(const FbxConnectEvent& event)
{
    // One membership per source: a second connection of the same source is refused.
    if (event.kind == FbxConnectEvent::ConnectRequest && event.destination && event.source &&
        *event.destination == RootProperty() && event.source->IsLinkedDestination(this))
        return false;
    return FbxCollection::ConnectNotify(event);
}

bool FbxDocument::IsRootMember(const FbxObject* object) const
{
    return object && sourceObject.IsLinkedSource(object);
}

int32_t FbxDocument::RootMemberCount() const { return sourceObject.SourceObjectCountUnfiltered(); }

FbxObject* FbxDocument::RootMemberAt(int32_t index) const { return sourceObject.SourceObjectAtUnfiltered(index); }

FbxTakeRecord* FbxDocument::TakeRecordAt(int32_t index) const
{
    return index >= 0 && index < takeRecords_.GetCount() ? takeRecords_[index] : nullptr;
}

FbxTakeRecord* FbxDocument::FindTakeRecord(const char* name) const
{
    if (!name)
        return nullptr;
    for (FbxTakeRecord* record : takeRecords_) {
        if (record && std::strcmp(record->name.CStr(), name) == 0)
            return record;
    }
    return nullptr;
}

bool FbxDocument::AppendTakeRecord(const FbxTakeRecord& record)
{
    void* block = FbxMemAlloc(sizeof(FbxTakeRecord));
    if (!block)
        return false;
    auto* copy = new (block) FbxTakeRecord(record);
    if (takeRecords_.Add(copy) < 0) {
        copy->~FbxTakeRecord();
        FbxMemFree(copy);
        return false;
    }
    return true;
}

void FbxDocument::DestroyTakeRecords()
{
    for (FbxTakeRecord* record : takeRecords_) {
        if (record) {
            record->~FbxTakeRecord();
            FbxMemFree(record);
        }
    }
    takeRecords_.ArrayFree();
}

bool FbxDocument::SetTakeRecord(const FbxTakeRecord& record)
{
    if (!HasAnimStackNamed(record.name.CStr()))
        return false;
    if (FbxTakeRecord* existing = FindTakeRecord(record.name.CStr())) {
        existing->Assign(record);
        return true;
    }
    // The animation stack's description and spans follow the record once stacks own them.
    return AppendTakeRecord(record);
}

FbxObject* FbxDocument::FindAnimStack(const char* name) const
{
    if (!name)
        return nullptr;
    const int32_t count = MemberCountOf<FbxAnimStack>();
    for (int32_t i = 0; i < count; ++i) {
        FbxAnimStack* stack = MemberAtOf<FbxAnimStack>(i);
        if (stack && std::strcmp(stack->Name(), name) == 0)
            return stack;
    }
    return nullptr;
}

bool FbxDocument::CreateAnimStack(const char* name, FbxReturnStatus* status)
{
    if (status)
        status->Clear();
    const char* text = name ? name : "";
    if (FindAnimStack(text)) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "An AnimStack with this name already exists: %s", text);
        return false;
    }
    FbxAnimStack* stack = FbxAnimStack::Create(this, text);
    FbxAnimLayer* layer = stack ? FbxAnimLayer::Create(this, "Layer0") : nullptr;
    if (!layer) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "Unable to create the the animation stack: %s", text);
        return false;
    }
    stack->AddMember(layer);
    return true;
}

bool FbxDocument::DestroyAnimStack(const char* name)
{
    FbxObject* stack = FindAnimStack(name);
    if (!stack)
        return false;
    stack->Dispose(false);
    return true;
}

void FbxDocument::AnimStackNames(FbxDynArray<FbxText*>& names) const
{
    for (FbxText* text : names)
        FbxDeleteText(text);
    names.ArrayFree();
    const int32_t count = MemberCountOf<FbxAnimStack>();
    for (int32_t i = 0; i < count; ++i) {
        FbxAnimStack* stack = MemberAtOf<FbxAnimStack>(i);
        if (!stack)
            continue;
        FbxText* text = FbxNewText(stack->Name());
        if (names.Add(text) < 0)
            FbxDeleteText(text);
    }
}

bool FbxDocument::HasAnimStackNamed(const char* name) const { return FindAnimStack(name) != nullptr; }

int32_t FbxDocument::MoveContent(bool unload, FbxReturnStatus* status)
{
    const int32_t members = MemberCount();
    if (members == 0)
        return 0;
    if (status)
        status->Clear();
    if (!peripheral_) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "%s",
                                 "There is no Off-load peripheral associated to the Document");
        return 0;
    }
    int32_t moved = 0;
    for (int32_t i = 0; i < members; ++i) {
        FbxObject* member = MemberAt(i);
        if (!member)
            continue;
        const int32_t result = unload ? member->ContentUnload() : member->ContentLoad();
        if (result == 1)
            ++moved;
        else if (result == 0 && status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "%s", "Failed to off-load one or more objects");
    }
    return moved;
}

int32_t FbxDocument::UnloadContent(FbxReturnStatus* status) { return MoveContent(true, status); }

int32_t FbxDocument::LoadContent(FbxReturnStatus* status) { return MoveContent(false, status); }
