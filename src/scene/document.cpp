/*
 * Keeps a document's own state beside its members: a disposable information object, an array of
 * take records, the active stack name and a borrowed peripheral pointer. Animation stacks are
 * ordinary members found by exact name, and a take record is set only when a stack of its name
 * exists, after which that stack is reset from the stored record. The reference queries share one
 * iterative walk over this document and its nested documents, passing each member and each
 * finished document to small callbacks that collect results without duplicates. Teardown releases
 * the records and the information before the base collection is destructed.
 */
#include "scene/document.h"

#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "object/object_filter.h"
#include "scene/document_info.h"
#include "scene/node/light.h"
#include "scene/node/node.h"
#include "scene/property_table_builder.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/video.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

FBX_OBJECT_IMPLEMENT(FbxDocument);

namespace {

// These values index both kRows and the refs array in ConstructProperties, so the enumerators and
// the table rows must stay in the same order. RowCount must stay last because it sizes both
// arrays.
enum Row : int32_t { SourceObject, ActiveAnimStackName, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"SourceObject", -1, FbxDataTypeIndex::Object, FbxPropertyDefaultKind::None, {}, nullptr,
     FbxPropertyFlags::FlagClassDefined, nullptr},
    {"ActiveAnimStackName", -1, FbxDataTypeIndex::KString, FbxPropertyDefaultKind::Text, {}, "",
     FbxPropertyFlags::FlagClassDefined, nullptr},
};

} // namespace

// Destruct normally has emptied the array already, in which case this second call finds nothing to
// free. It matters for an object deleted without Destruct having run.
FbxDocument::~FbxDocument() { DestroyTakeRecords(); }

// The base properties are built first, then the two rows of this class. The builder fills refs by
// row, and the public members are set from there, so a new row needs an enumerator, a table entry
// and an assignment here.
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
    // Without a manager no information object can be created, so the pointer becomes null. The
    // test that follows therefore covers both a missing manager and a failed creation, and past it
    // manager is known to be non-null.
    documentInfo_ = manager ? FbxDocumentInfo::Create(manager, "") : nullptr;
    if (!documentInfo_)
        return;
    // Owned by the document, not by the manager's object list.
    manager->UnregisterObject(documentInfo_);
    // Only a source that is itself a document has information to take over. The thumbnail is a
    // connection set through its own call, after the other contents are copied.
    if (source && source->Is<FbxDocument>()) {
        const FbxDocumentInfo* other = static_cast<const FbxDocument*>(source)->documentInfo_;
        if (other) {
            documentInfo_->Copy(*other);
            documentInfo_->SetSceneThumbnail(other->SceneThumbnail());
        }
    }
}

// The member is set to null before the object is disposed of, so code that runs during the
// disposal and asks for DocumentInfo gets null rather than a dying object. A second call does
// nothing, which lets Clear, Destruct and SetDocumentInfo call it in any state.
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
    // Passing the information already held must end here: going on would dispose of the very
    // object that is to be kept. A null argument is accepted and leaves the document without
    // information.
    if (info == documentInfo_)
        return;
    DisposeDocumentInfo();
    documentInfo_ = info;
}

FbxObject& FbxDocument::Copy(const FbxObject& source)
{
    // A source of another class changes nothing. The check also has to come before the static_cast
    // below, which relies on the source being a document.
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
    // The existing information object is refilled, not replaced, so pointers to it stay valid.
    // When the source has none, this one is left cleared; when this document has none, none is
    // created.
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
    // The array is released only when it holds no records, since ArrayFree would otherwise drop
    // the pointers without destroying what they own.
    if (takeRecords_.GetCount() == 0)
        takeRecords_.ArrayFree();
}

void FbxDocument::SetDocument(FbxDocument* document)
{
    // A document joins another document itself; its members stay where they are.
    FbxObject* current = RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxDocument::ClassId), 0);
    // Only a different document is unlinked, so setting the same one again leaves the existing
    // connection alone. With a null argument the current document is unlinked and nothing is
    // linked in its place.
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
    // Requests aimed at another property, such as sourceObject, are not caught by the test above,
    // because it compares the destination with the root property. A member can therefore also be
    // linked as a root member.
    return FbxCollection::ConnectNotify(event);
}

// Root members are the sources of the sourceObject property, a separate set of links from
// membership in the document. Being a member does not by itself make this true.
bool FbxDocument::IsRootMember(const FbxObject* object) const
{
    return object && sourceObject.IsLinkedSource(object);
}

int32_t FbxDocument::RootMemberCount() const { return sourceObject.SourceObjectCountUnfiltered(); }

FbxObject* FbxDocument::RootMemberAt(int32_t index) const { return sourceObject.SourceObjectAtUnfiltered(index); }

FbxTakeRecord* FbxDocument::TakeRecordAt(int32_t index) const
{
    // Any index outside 0 to count - 1 gives null, negative ones included, so callers can probe
    // without checking the count first.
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
    // The copy is built by placement new in a block from FbxMemAlloc, so it must be ended by an
    // explicit destructor call and FbxMemFree, never by delete. DestroyTakeRecords relies on every
    // stored record having been made this way.
    auto* copy = new (block) FbxTakeRecord(record);
    // If the array cannot grow, nobody would own the copy, so it is destroyed here and the array
    // stays as it was.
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
    // ArrayFree releases only the array of pointers, so it has to come after the loop that
    // destroys the records themselves.
    takeRecords_.ArrayFree();
}

bool FbxDocument::SetTakeRecord(const FbxTakeRecord& record)
{
    // The stack is checked before anything is stored, so a record without a matching stack leaves
    // the document unchanged.
    if (!HasAnimStackNamed(record.name.CStr()))
        return false;
    // A stored record of the same name is overwritten in place, which keeps its index and its
    // address. Only a new name adds an entry at the end.
    if (FbxTakeRecord* existing = FindTakeRecord(record.name.CStr())) {
        existing->Assign(record);
    } else if (!AppendTakeRecord(record)) {
        return false;
    }
    // The stack of that name follows the stored record's description and spans.
    if (auto* stack = static_cast<FbxAnimStack*>(FindAnimStack(record.name.CStr())))
        stack->Reset(FindTakeRecord(record.name.CStr()));
    return true;
}

// Indexes stacks and stored records by name once, then treats the input in order. With one stack
// "A", no stored records and input A, B, A, the first A is appended, B is skipped and the second A
// overwrites the first. The result is 2, although only one record is stored: the count is of input
// records accepted.
int32_t FbxDocument::SetTakeRecords(const FbxTakeRecord* const* records, int32_t count)
{
    if (!records || count <= 0)
        return 0;
    // The first stack and the first record of each name, as the look-ups of SetTakeRecord
    // find them; records appended on the way join.
    std::unordered_map<std::string, FbxAnimStack*> stacks;
    // emplace leaves an existing key alone, so with two stacks of one name the first keeps the
    // entry, matching the first-match search of FindAnimStack.
    for (int32_t i = 0, n = MemberCountOf<FbxAnimStack>(); i < n; ++i)
        if (FbxAnimStack* stack = MemberAtOf<FbxAnimStack>(i))
            (void)stacks.emplace(stack->Name(), stack);
    std::unordered_map<std::string, FbxTakeRecord*> stored;
    for (FbxTakeRecord* record : takeRecords_)
        if (record)
            (void)stored.emplace(record->name.CStr(), record);
    int32_t set = 0;
    for (int32_t i = 0; i < count; ++i) {
        const FbxTakeRecord* record = records[i];
        if (!record)
            continue;
        const std::string name = record->name.CStr();
        const auto stack = stacks.find(name);
        if (stack == stacks.end())
            continue;
        FbxTakeRecord* kept = nullptr;
        if (const auto it = stored.find(name); it != stored.end()) {
            kept = it->second;
            (void)kept->Assign(*record);
        } else if (AppendTakeRecord(*record)) {
            // AppendTakeRecord adds at the end, so the last element is the new copy. Entering it
            // in the map lets a later input record of the same name overwrite it instead of being
            // appended again.
            kept = takeRecords_[takeRecords_.GetCount() - 1];
            stored.emplace(name, kept);
        } else {
            // A record that could not be appended is left out of the count and its stack is not
            // reset; the remaining records are still tried.
            continue;
        }
        stack->second->Reset(kept);
        ++set;
    }
    return set;
}

// Returns the first match in member order, by case-sensitive comparison. The object is always an
// FbxAnimStack or null, which is what makes the static_cast in SetTakeRecord valid.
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
    // A null name is treated as the empty one, so it too is checked for duplicates: a second
    // unnamed stack is refused like any other repeated name.
    const char* text = name ? name : "";
    if (FindAnimStack(text)) {
        if (status)
            status->SetFormatted(FbxReturnStatus::UnknownError, "An AnimStack with this name already exists: %s", text);
        return false;
    }
    FbxAnimStack* stack = FbxAnimStack::Create(this, text);
    // The layer is attempted only when the stack exists, so the single null test below covers the
    // failure of either creation.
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
    // A null name finds nothing and gives false. Only the stack is disposed of; a take record of
    // the same name stays in the document.
    FbxObject* stack = FindAnimStack(name);
    if (!stack)
        return false;
    stack->Dispose(false);
    return true;
}

void FbxDocument::AnimStackNames(FbxDynArray<FbxText*>& names) const
{
    // The array owns its texts, so they are deleted before the pointers are dropped. On entry it
    // must be empty or hold texts that FbxDeleteText may free, and afterwards the caller owns the
    // new ones.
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

// Shared body of UnloadContent and LoadContent. A document without members returns 0 before the
// status is touched, so the status then keeps whatever it held; otherwise it is cleared first.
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
        // Only a result of 1 is counted and only 0 is reported as a failure; other values are
        // passed over. Members giving 1, 0 and 1 yield a return of 2 together with an error
        // status, so the count alone does not show that a member failed.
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

// ---- References between documents ---------------------------------------------------------

namespace {

// Ignores null, which lets callers pass the result of a lookup unchecked. The order is that of
// first appearance, and each call searches the whole list.
template <class T>
void AppendOnce(FbxDynArray<T*>& list, T* value)
{
    if (value && list.Find(value) < 0)
        list.Add(value);
}

// Null when the object is null, is not an instance, or has a source that lies in no document.
FbxDocument* InstanceSourceDocument(const FbxObject* object)
{
    FbxObject* source = object ? object->GetInstanceSource() : nullptr;
    return source ? source->GetDocument() : nullptr;
}

// Walks the members of root and, depth first where they stand, of its member documents: member
// is called for every member with the document holding it, finish for every document once its
// members are done (children before their parent). A document met again is not entered twice,
// so a cycle of nested documents ends; the walk keeps its own stack, so deep nesting costs no
// call depth.
template <class Member, class Finish>
void WalkDocuments(FbxDocument* root, Member&& member, Finish&& finish)
{
    // One level of the walk: the document being read and the index of its next member, so a parent
    // resumes where it left off once a child is finished.
    struct Frame {
        FbxDocument* document;
        int32_t next;
    };
    try {
        std::vector<Frame> stack{{root, 0}};
        // The root counts as seen from the start. A document nested inside itself is therefore
        // still passed to member, but its contents are not read a second time.
        std::vector<const FbxDocument*> seen{root};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // The pointer is copied out of the frame because the push_back below may reallocate
            // the stack and leave the frame reference dangling; frame must not be used after it.
            FbxDocument* document = frame.document;
            if (frame.next >= document->SourceObjectCount()) {
                stack.pop_back();
                finish(document);
                continue;
            }
            // The index advances before member runs and before a child is pushed, so the parent
            // continues with the following member. For a root R holding a, D, b with D holding c,
            // the calls are member a, member D, member c, finish D, member b, finish R.
            FbxObject* object = document->SourceObjectAt(frame.next++);
            if (!object)
                continue;
            member(document, object);
            if (object->Is<FbxDocument>()) {
                auto* child = static_cast<FbxDocument*>(object);
                if (std::find(seen.begin(), seen.end(), child) == seen.end()) {
                    seen.push_back(child);
                    stack.push_back(Frame{child, 0});
                }
            }
        }
    } catch (...) {
        // Out of memory: the lists keep what was found so far.
    }
}

} // namespace

// The finish callback adds what the root itself contributes, since the root is normally nobody's
// member in the walk. Nested documents reach both callbacks, and AppendOnce absorbs the
// repetition.
int32_t FbxDocument::ReferencedDocuments(FbxDynArray<FbxDocument*>& list)
{
    list.ArrayFree();
    WalkDocuments(
        this, [&](FbxDocument*, FbxObject* object) { AppendOnce(list, InstanceSourceDocument(object)); },
        [&](FbxDocument* document) { AppendOnce(list, InstanceSourceDocument(document)); });
    return list.GetCount();
}

int32_t FbxDocument::ReferencedObjects(FbxDocument* other, FbxDynArray<FbxObject*>& list)
{
    list.ArrayFree();
    if (!other)
        return 0;
    // The walk hands over only non-null objects, so no check is needed here. Only the direct
    // instance source is looked at, and it must lie in other itself, not in a document nested
    // inside it.
    auto take = [&](const FbxObject* object) {
        FbxObject* source = object->GetInstanceSource();
        if (source && source->GetDocument() == other)
            AppendOnce(list, source);
    };
    WalkDocuments(
        this, [&](FbxDocument*, FbxObject* object) { take(object); }, [&](FbxDocument* document) { take(document); });
    return list.GetCount();
}

int32_t FbxDocument::ReferencingDocuments(FbxDynArray<FbxDocument*>& list)
{
    list.ArrayFree();
    WalkDocuments(
        this,
        [&](FbxDocument*, FbxObject* object) {
            for (int32_t i = 0, n = object->InstanceObjectCount(); i < n; ++i) {
                FbxObject* instance = object->InstanceObjectAt(i);
                AppendOnce(list, instance ? instance->GetDocument() : nullptr);
            }
        },
        [&](FbxDocument* document) {
            for (int32_t i = 0, n = document->InstanceObjectCount(); i < n; ++i) {
                FbxObject* instance = document->InstanceObjectAt(i);
                FbxDocument* holder = instance ? instance->GetDocument() : nullptr;
                // An instance of a document that lies inside that same document is not an outside
                // reference, so it is left out. A null holder passes this test and is dropped by
                // AppendOnce.
                if (holder != document)
                    AppendOnce(list, holder);
            }
        });
    return list.GetCount();
}

int32_t FbxDocument::ReferencingObjects(FbxDocument* other, FbxDynArray<FbxObject*>& list)
{
    list.ArrayFree();
    if (!other)
        return 0;
    // The walk runs over other, not over this document: it looks for users there, comparing the
    // document of each member's source with this one.
    WalkDocuments(
        other,
        [&](FbxDocument*, FbxObject* object) {
            if (InstanceSourceDocument(object) == this)
                AppendOnce(list, object);
        },
        [&](FbxDocument* holder) {
            // The instances listed here are those of this document itself, whichever document has
            // just been finished. Each is taken when the document holding it is the finished one,
            // so instances in documents nested in other are found too.
            for (int32_t i = 0, n = InstanceObjectCount(); i < n; ++i) {
                FbxObject* instance = InstanceObjectAt(i);
                if (instance && instance->GetDocument() == holder)
                    AppendOnce(list, instance);
            }
        });
    return list.GetCount();
}

void FbxDocument::DocumentChain(FbxDynArray<FbxDocument*>& list, bool clear)
{
    if (clear) {
        list.ArrayFree();
        list.Add(this);
    } else {
        list.InsertAt(0, this);
    }
    // Only the documents this call put in front are checked for a cycle.
    int32_t added = 1;
    // Goes outwards, putting each enclosing document at the front. For C in B in A the list grows
    // from C to B, C and then A, B, C. With clear false and X already in the list, the result is
    // A, B, C, X.
    for (FbxDocument* current = GetDocument(); current; current = current->GetDocument()) {
        bool met = false;
        // Only the first added entries are compared, so a document the caller had already put in
        // the list does not end the chain early.
        for (int32_t i = 0; i < added && !met; ++i)
            met = list[i] == current;
        if (met || list.InsertAt(0, current) < 0)
            break;
        ++added;
    }
}

void FbxDocument::QualifiedName(FbxText& out)
{
    FbxDynArray<FbxDocument*> chain;
    DocumentChain(chain, true);
    FbxText name;
    for (FbxDocument* document : chain) {
        // The separator is written only once some text exists, so unnamed outermost documents
        // leave no leading "::". Names A, B and C give "A::B::C".
        if (!name.IsEmpty())
            name.AppendCString("::");
        name.Append(document->NameWithoutNameSpace());
    }
    out = name;
}

namespace {

// Counts only sources of the video class, so other objects connected to the property do not hide a
// missing video.
bool HasVideoSource(const FbxPropertyRef& property)
{
    return property.SourceObjectCount(FbxObjectFilter::ByClass(FbxVideo::ClassId)) > 0;
}

} // namespace

// Makes three passes over one snapshot of the direct members: textures, lights reached through
// their nodes, then binding tables. Each pass tests the same property it later links the video to,
// so an object served once is skipped on the next call. Members of nested documents are not
// visited.
void FbxDocument::CreateMissingVideos()
{
    FbxSdkManager* manager = OwningManager();
    if (!manager)
        return;
    // New videos become members as they are connected: walk what was there before.
    std::vector<FbxObject*> members;
    try {
        for (int32_t i = 0, n = SourceObjectCount(); i < n; ++i) {
            if (FbxObject* object = SourceObjectAt(i))
                members.push_back(object);
        }
    } catch (...) {
        // An incomplete snapshot is given up before any video has been created.
        return;
    }

    for (FbxObject* object : members) {
        if (!object->Is<FbxFileTexture>() || object->IsInstance())
            continue;
        auto* texture = static_cast<FbxFileTexture*>(object);
        FbxText fileName(texture->GetFileName());
        FbxText relativeName(texture->GetRelativeFileName());
        FbxText mediaName(texture->GetMediaName());
        // One name out of the three is enough to ask for a video. With only a media name, the
        // video is still created and gets an empty file name.
        if ((fileName.IsEmpty() && relativeName.IsEmpty() && mediaName.IsEmpty()) ||
            HasVideoSource(texture->RootProperty()))
            continue;
        // The video is named after the media name when there is one, otherwise after the texture.
        FbxVideo* video = FbxVideo::Create(manager, mediaName.IsEmpty() ? texture->Name() : mediaName.CStr());
        if (!video)
            continue;
        video->SetFileName(fileName.CStr());
        if (!relativeName.IsEmpty())
            video->SetRelativeFileName(relativeName.CStr());
        // Names a read file gave without bytes stay names: the video reads nothing from them.
        if (texture->IsReferenceOnly())
            video->SetReferenceOnlyName(video->GetFileName().CStr());
        texture->RootProperty().LinkSource(video);
    }

    for (FbxObject* object : members) {
        if (!object->Is<FbxNode>() || object->IsInstance())
            continue;
        // Lights are found through the nodes that carry them. If two nodes share a light, the
        // first links a video to it and the second is then stopped by the HasVideoSource test.
        FbxLight* light = static_cast<FbxNode*>(object)->GetLight();
        if (!light || light->IsInstance())
            continue;
        FbxText path = light->fileName.Get();
        if (path.IsEmpty() || HasVideoSource(light->RootProperty()))
            continue;
        FbxVideo* video = FbxVideo::Create(manager, FbxPathTools::GetFileName(path.CStr(), true).CStr());
        if (!video)
            continue;
        video->SetFileName(path.CStr());
        // This must follow SetFileName, because the name marked as reference-only is read back
        // from the video.
        if (light->namesAsRead.IsReferenceOnly(path, FbxText()))
            video->SetReferenceOnlyName(video->GetFileName().CStr());
        light->RootProperty().LinkSource(video);
    }

    for (FbxObject* object : members) {
        if (!object->Is<FbxBindingTable>())
            continue;
        auto* table = static_cast<FbxBindingTable*>(object);
        FbxText absolute = table->DescAbsoluteURL.Get();
        FbxText relative = table->DescRelativeURL.Get();
        // For a table the video hangs on the DescAbsoluteURL property and not on the root
        // property, so that is where an existing one is looked for, even when only the relative
        // address is set.
        if ((absolute.IsEmpty() && relative.IsEmpty()) || HasVideoSource(table->DescAbsoluteURL))
            continue;
        FbxVideo* video = FbxVideo::Create(manager, table->Name());
        if (!video)
            continue;
        video->SetFileName(absolute.CStr());
        if (!relative.IsEmpty())
            video->SetRelativeFileName(relative.CStr());
        if (table->namesAsRead.IsReferenceOnly(absolute, relative))
            video->SetReferenceOnlyName(video->GetFileName().CStr());
        video->SetPrivateCopy(table->privateCopy.CStr());
        table->DescAbsoluteURL.LinkSource(video);
        // Membership is added explicitly here, as the video was linked to one of the table's own
        // properties rather than to its root property.
        AddMember(video);
    }
}
