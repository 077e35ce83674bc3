// The document sections of an FBX 7 file (scene information, "Documents", "References",
// "Definitions" with the property templates) and the preview read before a full import.
#include "fileio/fbx/v7/reader.h"

#include "fileio/fbx/document_records.h"
#include "fileio/fbx/open_records.h"
#include "fileio/fbx/read_failures.h"
#include "fileio/fbx/v7/record_names.h"
#include "io/import_events.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/document.h"
#include "scene/document_info.h"
#include "scene/global_settings.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>
#include <utility>

namespace {

// Document names from the outermost down, joined by "::".
FbxText QualifiedDocumentName(const FbxDocument* document)
{
    // Builds the name inside out, each enclosing document going in front: "C" held by "B" held by
    // "A" gives "C", then "B::C", then "A::B::C". The result has the same form as the paths
    // ReadDocumentPath produces, so Resolve can compare the two directly.
    FbxText name(document->Name());
    // Connections may close a loop of documents: the walk ends at the first one met twice.
    PointerSet seen;
    // The starting document counts as met, so a loop leading back to it stops before its name is
    // added a second time.
    seen.Insert(document);
    for (const FbxDocument* d = document->GetDocument(); d && seen.Insert(d).inserted; d = d->GetDocument()) {
        FbxText outer(d->Name());
        outer += "::";
        outer += name;
        name = outer;
    }
    return name;
}

} // namespace

// ---- Helper objects -----------------------------------------------------------------------------

bool BlobChunkSink::Reserve(int64_t byteCount)
{
    // The blob's size is a 32-bit integer, so a larger count has to be refused before the cast
    // below could change its value.
    if (byteCount < 0 || byteCount > INT32_MAX)
        return false;
    blob_ = FbxBlob(static_cast<int32_t>(byteCount));
    written_ = 0;
    // Zero bytes is a valid request. For any other count, a blob that did not reach the requested
    // size makes the call fail.
    return byteCount == 0 || blob_.GetSize() == byteCount;
}

// Adds one chunk at the write position, within the size fixed by Reserve. After Reserve(10) and 8
// bytes written, a chunk of 3 is refused and written_ stays at 8, while a chunk of 2 fills the
// blob exactly.
bool BlobChunkSink::Append(const void* bytes, int64_t length)
{
    if (length < 0 || written_ + length > blob_.GetSize())
        return false;
    if (length > 0)
        std::memcpy(static_cast<char*>(blob_.Modify()) + written_, bytes, static_cast<size_t>(length));
    written_ += length;
    return true;
}

// Records one reference read from the file, with null names stored as empty text. If memory runs
// out the reference is dropped without an error, since the method returns nothing.
void ExternalReferenceList::Add(bool external, const char* referenceName, const char* objectName,
                                const char* rootDocumentName, const char* documentPath, int64_t objectId)
{
    ReferenceEntry* entry = FbxNew<ReferenceEntry>();
    if (!entry)
        return;
    entry->external = external;
    entry->referenceName = referenceName ? referenceName : "";
    entry->objectName = objectName ? objectName : "";
    entry->rootDocumentName = rootDocumentName ? rootDocumentName : "";
    entry->documentPath = documentPath ? documentPath : "";
    // An id is kept only for a reference to an object of this same file; external ones carry -1
    // and are found later by path and name in Resolve.
    entry->objectId = external ? -1 : objectId;
    entry->ofThisFile = !external;
    // The list owns its entries until Clear deletes them, so one that could not be stored has to
    // be deleted here.
    if (entries_.Add(entry) < 0)
        FbxDelete(entry);
}

// Points the entries that are not of this file at the objects of "other" and its nested documents,
// matching on both document path and prefixed object name. Returns the number of matches made. If
// two objects match the same entry, the later one stays in it and both are counted.
int32_t ExternalReferenceList::Resolve(FbxDocument* document, FbxDocument* other, bool external)
{
    if (!document || !other)
        return 0;
    // Two documents under different roots count as external to each other even when the caller did
    // not say so. Each matched entry takes this flag in place of its earlier one, which changes
    // what AllResolved and HasDocumentPath see.
    const bool flag = external || document->GetRootDocument() != other->GetRootDocument();
    // Depth first, a nested document searched before it is matched as an object of the
    // document holding it. Documents nest as deep as files make them and connections may close
    // a loop: an explicit stack, and each document searched once.
    struct Frame {
        using FbxRelocatable = void;
        FbxDocument* document;
        FbxText path;
        int32_t next;
        FbxObject* nested; // matched once its own search is done
    };
    PointerSet searched;
    FbxDynArray<Frame> stack;
    // The path is worked out once per document and kept in its frame, as all direct members of a
    // document share it.
    if (!searched.Insert(other).node || stack.Add(Frame{other, QualifiedDocumentName(other), 0, nullptr}) < 0)
        return 0;
    int32_t found = 0;
    auto match = [&](const FbxText& path, FbxObject* object) {
        FbxText name = object->NameWithPrefix();
        for (ReferenceEntry* entry : entries_) {
            if (!entry->ofThisFile && entry->documentPath == path && entry->objectName == name) {
                entry->resolved = object;
                entry->external = flag;
                ++found;
            }
        }
    };
    while (stack.GetCount() > 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        // A frame is on top again only after the nested document pushed above it has been fully
        // searched, so this is where that document gets matched as a member of its holder.
        if (frame.nested) {
            match(frame.path, frame.nested);
            frame.nested = nullptr;
        }
        if (frame.next >= frame.document->SourceObjectCount()) {
            stack.RemoveAt(stack.GetCount() - 1);
            continue;
        }
        // The index moves on before anything is pushed, so that the frame resumes at the following
        // object when it comes back to the top.
        FbxObject* object = frame.document->SourceObjectAt(frame.next++);
        if (!object)
            continue;
        // A document that was already searched, or could not be recorded in the set, is not
        // entered; it falls through and is matched like an ordinary object.
        if (object->Is<FbxDocument>()) {
            auto* nested = static_cast<FbxDocument*>(object);
            auto inserted = searched.Insert(nested);
            if (inserted.node && inserted.inserted) {
                frame.nested = object;
                // frame is dead once the stack grows
                if (stack.Add(Frame{nested, QualifiedDocumentName(nested), 0, nullptr}) < 0)
                    return found;
                continue;
            }
        }
        match(frame.path, object);
    }
    return found;
}

// Looks only at entries currently flagged external, so unresolved references within the file do
// not count. An empty list gives true.
bool ExternalReferenceList::AllResolved() const
{
    for (const ReferenceEntry* entry : entries_)
        if (entry->external && !entry->resolved)
            return false;
    return true;
}

// The path has to be the full "::"-joined one, compared exactly; the last name alone does not
// match a nested document.
bool ExternalReferenceList::HasDocumentPath(const char* path) const
{
    for (const ReferenceEntry* entry : entries_)
        if (entry->external && entry->documentPath == path)
            return true;
    return false;
}

// With duplicate reference names the first one added is returned. The list keeps ownership, so the
// pointer is good only until Clear.
const ReferenceEntry* ExternalReferenceList::FindByReferenceName(const char* name) const
{
    for (const ReferenceEntry* entry : entries_)
        if (entry->referenceName == name)
            return entry;
    return nullptr;
}

void ExternalReferenceList::Clear()
{
    for (ReferenceEntry* entry : entries_)
        FbxDelete(entry);
    entries_.Clear();
}

// The header owns the scene information until TakeSceneInfo hands it over; what nobody took is
// disposed of here.
Fbx7FileHeaderWithSceneInfo::~Fbx7FileHeaderWithSceneInfo()
{
    if (sceneInfo_)
        sceneInfo_->Dispose();
}

void Fbx7FileHeaderWithSceneInfo::Reset()
{
    FbxFileHeader::Reset();
    if (sceneInfo_)
        sceneInfo_->Dispose();
    sceneInfo_ = nullptr;
}

// ReadSceneInfo reads from the reader's current stream, so the header's stream is put in its place
// for that one call and the reader's own is restored straight after. Returning without restoring
// it would leave the reader on the header's stream.
bool Fbx7FileHeaderWithSceneInfo::ReadExtraFields(FbxFieldStream& stream)
{
    FbxFieldStream* own = reader_->State().stream;
    reader_->State().stream = &stream;
    FbxDocumentInfo* info = reader_->ReadSceneInfo();
    reader_->State().stream = own;
    // A header without scene information is no failure, and it leaves an earlier result in place.
    // A new result replaces the earlier one, which is disposed of first.
    if (info) {
        if (sceneInfo_)
            sceneInfo_->Dispose();
        sceneInfo_ = info;
    }
    return true;
}

// Ownership passes to the caller. The member is cleared so that neither Reset nor the destructor
// disposes of the object, and a second call returns null.
FbxDocumentInfo* Fbx7FileHeaderWithSceneInfo::TakeSceneInfo()
{
    FbxDocumentInfo* info = sceneInfo_;
    sceneInfo_ = nullptr;
    return info;
}

// ---- Scene information --------------------------------------------------------------------------

namespace {

// The scene information's thumbnail and property block, read with the property-block rules of
// this format.
struct SceneInfoParts final : FbxSceneInfoParts {
    explicit SceneInfoParts(Fbx7FileReader& r) : reader(r) {}
    FbxThumbnail* ReadThumbnail() override { return reader.ReadThumbnail(); }
    void ReadProperties(FbxDocumentInfo& info) override { reader.ReadPropertyBlockWithProgress(&info); }
    Fbx7FileReader& reader;
};

} // namespace

// Returns null when no stream is open. The shared routine does the parsing and calls back through
// SceneInfoParts for the thumbnail and the properties.
FbxDocumentInfo* Fbx7FileReader::ReadSceneInfo()
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    SceneInfoParts parts(*this);
    return FbxReadSceneInfoField(*s, impl_->manager, parts);
}

// Differs from ReadSceneInfo in that the caller supplies the type and the shared body routine is
// used instead of the field one.
FbxDocumentInfo* Fbx7FileReader::ReadSceneInfoRecord(const char* type)
{
    FbxFieldStream* s = Stream();
    if (!s)
        return nullptr;
    SceneInfoParts parts(*this);
    return FbxReadSceneInfoBody(*s, impl_->manager, type, parts);
}

// ---- Documents ----------------------------------------------------------------------------------

bool Fbx7FileReader::ReadDocuments(FbxDocument* document)
{
    // A file without a "Documents" section is accepted, and the caller's document is then left
    // untouched.
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kDocuments))
        return true;
    bool result = true;
    // A count that cannot be read (or says none) is where the file went wrong; with no count
    // at all, the "Documents" record itself.
    bool badCount = false, noCount = false;
    if (s->EnterBlock()) {
        // The default of 0 sends a missing count down the same failing path as a written count of
        // zero or less.
        const int32_t count = s->ReadIntField(fbx7::kCount, 0);
        if (count <= 0) {
            badCount = true;
            if (s->FindFieldInstance(fbx7::kCount, 0)) {
                s->MarkFailureHere();
                s->EndField();
            } else {
                noCount = true;
            }
            result = false;
        } else {
            // The count only has to be positive; the loop itself runs until no further document
            // record is found.
            bool first = true;
            while (s->FindField(fbx7::kDocument)) {
                const int64_t id = s->ReadInt64Value();
                FbxText name(s->ReadStringValue());
                FbxText className(s->ReadStringValue());
                const bool isFirst = first;
                first = false;
                if (s->EnterBlock()) {
                    const bool hasRoot = s->FindField(fbx7::kRootNode);
                    int64_t rootId = -1;
                    if (hasRoot) {
                        rootId = s->ReadInt64Value();
                        s->EndField();
                    }
                    // The first record describes the document the caller passed in, so nothing is
                    // created for it. Each further record gets a new document, a scene by default
                    // if it names a root node.
                    FbxDocument* target =
                        isFirst ? document : CreateDocument(className.CStr(), name.CStr(), hasRoot);
                    // Stays false unless the target exists and its property block was read, so a
                    // failed creation ends the loop as well.
                    result = false;
                    if (target) {
                        if (isFirst)
                            target->SetNameAndInitialName(name.CStr());
                        // The id from the file is tied to the object, as is the root node's below,
                        // so that later records can refer to them by number.
                        RegisterObjectId(id, target);
                        if (hasRoot)
                            RegisterDocumentRoot(target, rootId);
                        ProgressStep(target);
                        result = ReadPropertyBlock(target);
                        if (result) {
                            if (FbxDocumentInfo* info = ReadSceneInfo())
                                target->SetDocumentInfo(info);
                        }
                    }
                    // The block and the field are closed before the result is tested, so that the
                    // stream stays balanced when the loop breaks off.
                    s->LeaveBlock();
                }
                s->EndField();
                if (!result)
                    break;
            }
        }
        s->LeaveBlock();
    }
    // Marked only after leaving the block, when the current record is "Documents" again.
    if (noCount)
        s->MarkFailureHere();
    s->EndField();
    if (badCount) {
        GetStatus().SetFormatted(FbxReturnStatus::InvalidFile, "File is corrupted %s", s->FileName());
        FbxReportStreamFailure(*s, GetStatus()); // with the record and byte
    }
    return result;
}

// Creates a further document of the class its type name stands for. A type that is unknown or not
// a document falls back to a scene when asScene is set, otherwise to a plain document. Returns
// null on failure.
FbxDocument* Fbx7FileReader::CreateDocument(const char* typeName, const char* objectName, bool asScene)
{
    FbxClassId id = FindClassForType(typeName, "", FbxObject::ClassId);
    if (!id.IsValid() || !id.IsA(FbxDocument::ClassId))
        id = asScene ? FbxScene::ClassId : FbxDocument::ClassId;
    FbxObject* object = impl_->manager->CreateObjectOfClass(id, objectName, nullptr, nullptr);
    if (object && !object->Is<FbxDocument>()) {
        object->Dispose();
        return nullptr;
    }
    // Each created document is noted for AdoptStrayDocuments. One that cannot be noted is disposed
    // of, as it could otherwise be left without an owner.
    if (object && impl_->createdDocuments.Add(static_cast<FbxDocument*>(object)) < 0) {
        object->Dispose();
        return nullptr;
    }
    return static_cast<FbxDocument*>(object);
}

// A further document that no connection placed below the one read into (a damaged or cut file)
// becomes its member: everything a read creates belongs to the caller's document and goes when
// it goes, instead of living on unseen until the manager does.
void Fbx7FileReader::AdoptStrayDocuments(FbxDocument* document)
{
    // Documents that already have a holder are left where they are. The root of the caller's
    // document is skipped too, because adding it as a member would close a loop.
    for (FbxDocument* created : impl_->createdDocuments) {
        if (created != document && !created->GetDocument() && document->GetRootDocument() != created)
            document->AddMember(created);
    }
    impl_->createdDocuments.Clear();
}

// A scene already has a root node, which simply receives the file's id. A plain document has none,
// so a node is created in it to give that id an object.
void Fbx7FileReader::RegisterDocumentRoot(FbxDocument* document, int64_t id)
{
    if (!document)
        return;
    if (document->Is<FbxScene>()) {
        RegisterObjectId(id, static_cast<FbxScene*>(document)->RootNode());
        return;
    }
    if (FbxNode* root = FbxNode::Create(static_cast<FbxObject*>(document), "RootNode"))
        RegisterObjectId(id, root);
}

// Handles two layouts: a single field holding all names as values, or names nested in one another.
// The values "Root", "A", "B" give the first name "Root", the full path "Root::A::B" and the last
// name "B". All outputs are emptied first, so nothing from an earlier call remains.
void Fbx7FileReader::ReadDocumentPath(FbxText& firstName, FbxText& fullPath, FbxText* lastName)
{
    FbxFieldStream* s = Stream();
    firstName = "";
    fullPath = "";
    if (lastName)
        *lastName = "";
    if (s->FindField(fbx7::kDocumentPath)) {
        const int32_t n = s->ValueCount();
        for (int32_t i = 0; i < n; ++i) {
            FbxText part(s->ReadStringValue());
            if (lastName)
                *lastName = part;
            if (i == 0) {
                firstName = part;
                fullPath = part;
            } else {
                fullPath += "::";
                fullPath += part;
            }
        }
        s->EndField();
        return;
    }
    FbxText last, enclosing;
    FbxReadNestedDocumentNames(*s, firstName, fullPath, last, enclosing);
    if (lastName)
        *lastName = last;
}

// ---- References ---------------------------------------------------------------------------------

bool Fbx7FileReader::ReadReferences(FbxDocument* document, ExternalReferenceList& list)
{
    // Reads the references into the list first and the referenced documents second. The order
    // matters, because the second loop asks the list which paths are in use. A missing or empty
    // section is a success.
    FbxFieldStream* s = Stream();
    if (!s->FindField(fbx7::kReferences))
        return true;
    if (!s->EnterBlock()) {
        s->EndField();
        return true;
    }
    while (s->FindField(fbx7::kReference)) {
        FbxText referenceName(s->ReadStringValue());
        FbxText kind(s->ReadStringValue());
        const bool external = kind == fbx7::kExternal;
        if (s->EnterBlock()) {
            int64_t objectId = -1;
            FbxText objectName;
            if (s->FindField(fbx7::kObject)) {
                // Internal references have the object's id in front of its name. The values are
                // read in sequence, so reading an id from an external record would consume its
                // name.
                if (!external)
                    objectId = s->ReadInt64Value();
                objectName = s->ReadStringValue();
                s->EndField();
            }
            FbxText root, path;
            ReadDocumentPath(root, path);
            list.Add(external, referenceName.CStr(), objectName.CStr(), root.CStr(), path.CStr(), objectId);
            s->LeaveBlock();
        }
        s->EndField();
    }
    // Only documents that some external reference lives in are announced to the listeners.
    while (s->FindField(fbx7::kFilePathUrl)) {
        FbxEventReferencedDocument event;
        event.filePathUrl = s->ReadStringValue();
        if (s->EnterBlock()) {
            if (s->FindField(fbx7::kObjectType)) {
                event.objectType = s->ReadStringValue();
                s->EndField();
            }
            FbxText root, path;
            ReadDocumentPath(root, path, &event.documentName);
            // The enclosing path is the full path less its last name and the "::" before it.
            const size_t enclosing = path.Length() > event.documentName.Length() + 2
                                         ? path.Length() - event.documentName.Length() - 2
                                         : 0;
            event.documentPath = path.Left(enclosing);
            s->LeaveBlock();
        }
        // Puts the full path together again in the form the list stores, with no leading "::" for
        // an outermost document.
        FbxText joined = event.documentPath;
        if (!joined.IsEmpty())
            joined += "::";
        joined += event.documentName;
        if (document && list.HasDocumentPath(joined.CStr()))
            document->EmitEvent(event);
        s->EndField();
    }
    s->LeaveBlock();
    s->EndField();
    return true;
}

// ---- Definitions and templates ------------------------------------------------------------------

bool Fbx7FileReader::ReadDefinitions(FbxDynArray<FbxText>& types)
{
    // Lets the shared definitions routine read template properties with this reader's own
    // property-block code. The resulting templates land in impl_->templates, where
    // ApplyPropertyTemplate looks them up by class.
    struct Templates final : FbxTemplatePropertyReader {
        explicit Templates(Fbx7FileReader& r) : reader(r) {}
        bool ReadTemplateProperties(FbxObject& object) override { return reader.ReadPropertyBlock(&object); }
        Fbx7FileReader& reader;
    } templates(*this);
    return FbxReadDefinitions(*Stream(), impl_->manager, types, impl_->templates, FbxRepeatedTemplate::Skip,
                              templates);
}

// Fills in what the object did not set itself from the template of its class, and returns false if
// there is none. The first object of a class builds a plan of the properties worth copying; later
// ones reuse it and skip the walk over the template.
bool Fbx7FileReader::ApplyPropertyTemplate(FbxObject* object)
{
    if (!object)
        return false;
    const void* classRecord = object->RuntimeClassId().GetRecord();
    auto* node = impl_->templates.Find(classRecord);
    if (!node || !node->pair.value)
        return false;
    auto found = impl_->templatePlans.find(classRecord);
    if (found == impl_->templatePlans.end()) {
        std::vector<FbxTemplatePlanEntry> plan;
        const FbxPropertyRef& root = node->pair.value->RootProperty();
        for (FbxPropertyRef p = root.FirstDescendant(); p.IsValid(); p = root.NextDescendant(p)) {
            FbxTemplatePlanEntry entry;
            // Only what the template itself overrides goes into the plan. Flags are gathered as a
            // mask over bits 0 to 22: overrides of bits 0 and 3 give 1 + 8 = 9.
            entry.ownValue = p.IsValueOverridden();
            for (int bit = 0; bit < 23; ++bit)
                if (p.IsFlagOverridden(1u << bit))
                    entry.ownFlags |= 1u << bit;
            if (!entry.ownValue && entry.ownFlags == 0)
                continue;
            entry.property = p;
            entry.name = p.GetHierarchicalName();
            FbxPropertyRef parent = p.GetParent();
            // An empty parent name means that the property sits directly below the root.
            if (parent.IsValid() && parent != root)
                entry.parentName = parent.GetHierarchicalName();
            plan.push_back(std::move(entry));
        }
        found = impl_->templatePlans.emplace(classRecord, std::move(plan)).first;
    }
    for (const FbxTemplatePlanEntry& entry : found->second) {
        const FbxPropertyRef& p = entry.property;
        FbxPropertyRef q = object->FindPropertyHierarchical(entry.name.CStr());
        // The object's own settings win: a value or flag it already overrides is left alone, and
        // each flag is decided separately.
        if (q.IsValid()) {
            if (entry.ownValue && !q.IsValueOverridden())
                q.CopyValue(p);
            for (int bit = 0; bit < 23; ++bit) {
                const uint32_t b = 1u << bit;
                if ((entry.ownFlags & b) && !q.IsFlagOverridden(b))
                    q.ModifyFlag(b, p.GetFlag(b));
            }
            continue;
        }
        // A property the object lacks is created below the parent of the same name, or skipped if
        // that parent is missing. It then receives the template's value even if only its flags
        // brought it into the plan.
        FbxPropertyRef target = entry.parentName.IsEmpty() ? object->RootProperty()
                                                           : object->FindPropertyHierarchical(entry.parentName.CStr());
        if (!target.IsValid())
            continue;
        FbxPropertyRef created = FbxPropertyRef::CreateCopyOf(target, p, false);
        if (created.IsValid())
            created.CopyValue(p);
    }
    return true;
}

// The plans hold property references into the template objects, so they are dropped before those
// objects are disposed of.
void Fbx7FileReader::DestroyTemplateObjects()
{
    impl_->templatePlans.clear();
    for (auto& pair : impl_->templates)
        if (pair.value)
            pair.value->Dispose();
    impl_->templates.Clear();
}

void Fbx7FileReader::OrderObjectTypes(FbxDynArray<FbxText>& types)
{
    // Finds the first occurrence only, so of a type listed twice just one entry is moved.
    auto indexOf = [&types](const char* name) {
        for (int i = 0; i < types.GetCount(); ++i)
            if (types[i] == name)
                return i;
        return -1;
    };
    // Each type found goes to the very front, so the last name here ends up first: NodeAttribute,
    // Model, Material, ProceduralTexture, Texture, Video. Types not in the list are skipped.
    for (const char* name : {"Video", "Texture", "ProceduralTexture", "Material", "Model", "NodeAttribute"}) {
        int i = indexOf(name);
        if (i < 0)
            continue;
        // Copied before the removal, which takes the element out of the array.
        FbxText t = types[i];
        types.RemoveAt(i);
        types.InsertAt(0, t);
    }
    // These go to the end one after another and so keep the order written here. Together the loops
    // turn Video, Constraint, Pose, Model into Model, Video, Pose, Constraint.
    for (const char* name : {"Constraint", "TimelineX", "TimelineXTrack", "Clip", "Folder"}) {
        int i = indexOf(name);
        if (i < 0)
            continue;
        FbxText t = types[i];
        types.RemoveAt(i);
        types.Add(t);
    }
}

// ---- Preview ------------------------------------------------------------------------------------

bool Fbx7FileReader::CheckFilePassword(const char* password)
{
    // With no stream or no protection there is nothing to check and the answer is true. A null
    // password is tried as an empty one.
    FbxFieldStream* s = Stream();
    if (!s || !s->IsPasswordProtected())
        return true;
    return s->CheckPassword(password ? password : "");
}

void Fbx7FileReader::ReadFileSummary()
{
    FbxFieldStream* s = Stream();
    FbxIOSettings* settings = GetIOSettings();
    // Rewinds before and after, so the search starts at the beginning of the block and the next
    // reader finds it there too. Without settings the counts have nowhere to go and are skipped,
    // but the takes are still read.
    s->RewindBlock();
    if (settings)
        FbxReadModelAndDeviceCounts(*s, *settings);
    ReadTakeInformation();
    s->RewindBlock();
}

void Fbx7FileReader::ReadTakeInformation()
{
    FbxReadTakeList(*Stream(), GetIOSettings(), impl_->takes, FbxTakeSideFiles{true});
}

// With openSection set, the method opens the main section and closes it again on each path after
// that. Otherwise the caller must already have the stream in the block that holds the global
// settings.
void Fbx7FileReader::ReadGlobalSettingsOnly(FbxGlobalSettings* settings, bool openSection)
{
    FbxFieldStream* s = Stream();
    if (!s || !settings)
        return;
    bool insideObjects = false;
    if (openSection) {
        if (!s->OpenMainSection())
            return;
        int32_t major = 0, minor = 0, revision = 0;
        FbxVersionNumberSplit(s->CurrentSectionVersion(), &major, &minor, &revision);
        // In a section with minor version 0 the global settings are looked up inside the "Objects"
        // record, which has to be entered first; for other minor versions they are looked up
        // directly in the main section.
        if (minor == 0) {
            if (!s->FindField(fbx7::kObjects) || !s->EnterBlock()) {
                s->RewindBlock();
                s->CloseSection();
                return;
            }
            insideObjects = true;
        }
    }
    if (s->FindField(fbx7::kGlobalSettings)) {
        if (s->EnterBlock()) {
            ReadGlobalSettings(settings);
            s->LeaveBlock();
        }
        s->EndField();
    }
    if (openSection) {
        // Undone in the reverse order of opening: the "Objects" block, its field, then the
        // section.
        if (insideObjects) {
            s->LeaveBlock();
            s->EndField();
        }
        s->RewindBlock();
        s->CloseSection();
    }
}

void Fbx7FileReader::ReadDefinitionCounts()
{
    FbxFieldStream* s = Stream();
    // The statistics object is created on first use and kept for later calls. It stays in place
    // even if the section cannot be opened, so its presence does not show that counts were read.
    if (!impl_->statistics)
        impl_->statistics = FbxNew<FbxReaderStatistics>();
    // Definitions come early: an ASCII file is not read past them here.
    if (!impl_->statistics || !s->OpenMainSectionUntil(fbx7::kDefinitions))
        return;
    if (s->FindField(fbx7::kDefinitions)) {
        if (s->EnterBlock()) {
            (void)s->ReadIntField(fbx7::kVersion, 0);
            while (s->FindField(fbx7::kObjectType)) {
                FbxText type(s->ReadStringValue());
                if (s->EnterBlock()) {
                    // A type without a count is still listed, with 0.
                    const int32_t count = s->ReadIntField(fbx7::kCount, 0);
                    impl_->statistics->AddItem(type, count);
                    s->LeaveBlock();
                }
                s->EndField();
            }
            s->LeaveBlock();
        }
        s->EndField();
    }
    // The section is left rewound and closed, so a later read has to open it again.
    s->RewindBlock();
    s->CloseSection();
}
