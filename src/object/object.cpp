/*
 * Implements the base object around a single root property: document membership, links to other
 * objects, instancing and the property values are all reached through it. Construct builds that
 * root from the class template or a clone source and counts the object in its class;
 * FinishDestruct undoes this in reverse, and the last object of a class takes the template with
 * it. Destroying an object and giving it a document both spread to the connected sources. Both run
 * as loops with their own stack, and two file-level walk pointers let a virtual call made by the
 * loop hand its object back instead of recursing. Work that belongs to later layers goes through a
 * table of hooks, and each use tests the hook it needs first.
 */
#include "object/object.h"

#include "foundation/memory.h"
// Only to destroy a message nobody takes (a virtual call; no manager code runs).
#include "manager/message.h"
#include "object/event.h"
#include "object/object_filter.h"
#include "object/property_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

FbxClassId FbxObject::ClassId;

namespace {

// Read and raised by the constructor, never reset, so a number is not given out twice. The
// increment is not atomic, so objects must be created on one thread at a time.
int64_t gNextUniqueId = 0;
FbxObjectManagerHooks gHooks;

// Documents are FbxObject subclasses by single inheritance, so the two pointers are the same
// address. (The document classes live in a later layer; only their class ids are known here.)
FbxObject* AsObject(FbxDocument* document)
{
    return reinterpret_cast<FbxObject*>(document);
}
// The cast checks nothing. Callers pass an object already tested against the document class, or
// one found by a filter for that class, or null.
FbxDocument* AsDocument(FbxObject* object)
{
    return reinterpret_cast<FbxDocument*>(object);
}

// The first destination object of the root property of the given class.
FbxObject* FirstDestinationOfClass(const FbxPropertyRef& root, const FbxClassId* classId)
{
    // An uninstalled class hook arrives here as a null class id, so the document, scene and
    // library queries then answer null instead of failing.
    if (!classId || !classId->IsValid() || !root.IsValid())
        return nullptr;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(*classId);
    if (filter.IsNull())
        return nullptr;
    // Index 0 makes the first link decide: with two destinations of the class, the later one is
    // not reported.
    return root.DestinationObjectAt(filter, 0);
}

// The running destruction walk: the objects whose sources are being disposed of, innermost
// last. A nested base Destruct of the object the walk is disposing of only marks itself
// deferred; the walk then takes it on its own stack.
struct DestructWalk {
    // Set right before the virtual Destruct call and cleared by the base Destruct when it
    // recognises itself. A match means that the loop, not the callee, has to finish the object.
    FbxObject* expected = nullptr;
    bool deferred = false;
};
// The innermost running walk, or null. It points to a local of Destruct, which saves the outer
// value and puts it back on leaving.
DestructWalk* gDestructWalk = nullptr;
const FbxDynArray<FbxObject*>* gBulkDisposal = nullptr;

bool LeftToBulkDisposal(FbxObject* object)
{
    // The list must be sorted with std::less, the same order as used here. That gives a total
    // order even for pointers to unrelated objects, which a plain < does not promise.
    return gBulkDisposal && std::binary_search(gBulkDisposal->begin(), gBulkDisposal->end(), object, std::less<FbxObject*>());
}

// The same handshake as for destruction, for SetDocument. Here deferred also carries an answer: it
// stays false when the object keeps another document, and its sources are then left alone.
struct AdoptWalk {
    FbxObject* expected = nullptr;
    bool deferred = false;
};
AdoptWalk* gAdoptWalk = nullptr;

} // namespace

void FbxSetBulkDisposal(const FbxDynArray<FbxObject*>* sortedObjects)
{
    // Keeps the pointer and makes no copy, so the list has to stay alive, sorted and unchanged
    // until another one or null is set.
    gBulkDisposal = sortedObjects;
}

void FbxSetObjectManagerHooks(const FbxObjectManagerHooks& hooks)
{
    // Replaces the table as a whole: a hook left empty in the new table is gone, even if it was
    // set before.
    gHooks = hooks;
}

const FbxObjectManagerHooks& FbxGetObjectManagerHooks()
{
    return gHooks;
}

FbxObject* FbxCreateObjectOfClass(FbxSdkManager* manager, const FbxClassId& classId, const char* name,
                                  FbxObject* container, const FbxObject* cloneSource)
{
    // Without a creation hook the result is null, so the callers in this file can all return null
    // as well.
    if (!gHooks.createObjectOfClass)
        return nullptr;
    return gHooks.createObjectOfClass(manager, classId, name, container, cloneSource);
}

// --- FbxConnectEvent ---------------------------------------------------------------------------

FbxObject* FbxConnectEvent::DestinationObject() const
{
    // Id 0 is the root property, which stands for the object itself. A link that ends at a
    // property below the root therefore gives null here.
    if (!destination || !destination->IsValid() || destination->GetId() != 0)
        return nullptr;
    return destination->GetOwner();
}

FbxDocument* FbxConnectEvent::DestinationDocument() const
{
    FbxObject* owner = DestinationObject();
    if (!owner || !gHooks.documentClass || !owner->RuntimeIsA(*gHooks.documentClass))
        return nullptr;
    return AsDocument(owner);
}

// --- FbxObjectName -----------------------------------------------------------------------------

void FbxObjectName::FromNames(const FbxObjectName& other)
{
    // Takes over just the two names and empties the name space and the spare text, while Assign
    // copies those as well.
    initialName_ = other.initialName_;
    currentName_ = other.currentName_;
    spare_.Clear();
    nameSpace_.Clear();
}

void FbxObjectName::SetBothNames(const char* name)
{
    initialName_ = name ? name : "";
    currentName_ = name ? name : "";
}

void FbxObjectName::Assign(const FbxObjectName& other)
{
    spare_ = other.spare_;
    initialName_ = other.initialName_;
    currentName_ = other.currentName_;
    nameSpace_ = other.nameSpace_;
}

// Appends the parts from last to first: "a:b:c" split at ':' adds "c", "b", "a". An empty name
// space adds nothing, but a leading separator leaves an empty final part. The texts added belong
// to the caller, who releases them with FbxDeleteText.
void FbxObjectName::SplitNameSpace(char separator, FbxDynArray<FbxText*>& parts) const
{
    const char* text = nameSpace_.CStr();
    size_t end = std::strlen(text);
    if (end == 0)
        return;
    for (;;) {
        size_t cut = end;
        while (cut > 0 && text[cut - 1] != separator)
            --cut;
        if (cut == 0)
            break;
        FbxText* part = FbxNewText(nullptr);
        if (part) {
            part->AssignBuffer(end - cut, text + cut);
            // A negative result means that the array did not take the pointer, so nobody else owns
            // the text and it has to be deleted here.
            if (parts.Add(part) < 0)
                FbxDeleteText(part);
        }
        // Steps back over the separator. cut is at least 1 at this point, so the unsigned end
        // cannot wrap below zero.
        end = cut - 1;
    }
    FbxText* last = FbxNewText(nullptr);
    if (last) {
        last->AssignBuffer(end, text);
        if (parts.Add(last) < 0)
            FbxDeleteText(last);
    }
}

// --- Creation and destruction ------------------------------------------------------------------

FbxObject::FbxObject(FbxSdkManager* manager, const char* name)
    : name_(name), manager_(manager), uniqueId_(gNextUniqueId++)
{
}

// The user data buffer and the property tree are released by FinishDestruct, not here. Destruct
// therefore has to run before the destructor, as it does in Dispose and in the destruction walk.
FbxObject::~FbxObject() = default;

FbxObject* FbxObject::Allocate(FbxSdkManager* manager, const char* name, const FbxObject* source)
{
    return FbxObjectAllocate<FbxObject>(manager, name, source);
}

FbxObject* FbxObject::CreateInManager(FbxSdkManager* manager, const char* name)
{
    return FbxCreateObjectOfClass(manager, ClassId, name, nullptr, nullptr);
}

FbxObject* FbxObject::CreateInContainer(FbxObject* container, const char* name)
{
    if (!container || !container->OwningManager())
        return nullptr;
    return FbxCreateObjectOfClass(container->OwningManager(), ClassId, name, container, nullptr);
}

void FbxObject::Construct(const FbxObject* source)
{
    FbxClassId classId = GetClassId();
    FbxPropertyRefCore templateRoot = GetClassPropertyTemplate();
    // Counted before the early return for a missing root, because FinishDestruct lowers the count
    // even for an object without properties. Moving this below that return would unbalance the
    // two.
    classId.AddInstance();

    bool buildTemplate = false;
    FbxPropertyRefCore root;
    // The source serves only if this object's class is the same as or derived from the source's
    // class. Otherwise it is ignored and the object starts from the class template like any other.
    if (source && classId.IsA(source->GetClassId())) {
        root = FbxPropertyRefCore::CreateInstance(source->rootProperty_.GetCore());
        flags_ = source->flags_;
    } else {
        // The first object of a class finds no template and creates its root here. Later objects
        // find it in the class slot and take an instance of it.
        if (!templateRoot.IsValid()) {
            templateRoot = FbxPropertyRefCore::CreateTyped(classId.GetName(), FbxValueType::None);
            if (FbxPropertyRefCore* slot = classId.GetPropertyTemplate())
                *slot = templateRoot.IsValid() ? templateRoot : FbxPropertyRefCore();
            buildTemplate = templateRoot.IsValid();
        }
        if (templateRoot.IsValid())
            root = FbxPropertyRefCore::CreateInstance(templateRoot);
    }
    if (!root.IsValid()) {
        // Out of memory: the object lives on without properties.
        rootProperty_ = FbxPropertyRef();
        return;
    }
    rootProperty_ = FbxPropertyRef(root);
    // The owner is set and the name index opened before ConstructProperties adds anything, and the
    // index is closed before the push to the template.
    root.SetOwner(this);
    root.BeginNameIndex();
    ConstructProperties(buildTemplate);
    root.EndNameIndex();
    // Done just by the object that created the template, after its properties are complete. The
    // others start from the stored template and have nothing to add to it.
    if (buildTemplate)
        root.PushToParent();
}

// The base adds no properties. The flag is true only for the object whose construction also fills
// the class template.
void FbxObject::ConstructProperties(bool /*forTemplate*/) {}

// Destroys the connected sources that the hook gives up, then releases this object's own parts.
// Sources are destructed and freed here, but the memory of the object it was called on stays with
// the caller, see Dispose.
void FbxObject::Destruct(bool recursive)
{
    // Called by a running walk on the object it is disposing of: the walk finishes it.
    if (gDestructWalk && gDestructWalk->expected == this) {
        // Clearing expected makes the match good for one call. The base returns before the
        // object's sources are gone, so an override must not rely on them being disposed of once
        // its base call comes back.
        gDestructWalk->expected = nullptr;
        gDestructWalk->deferred = true;
        return;
    }
    // During the overall teardown the sources are not followed; each Destruct call releases its
    // own object and nothing else.
    if (FbxIsDestroyingAll()) {
        FinishDestruct();
        return;
    }

    struct Frame {
        FbxObject* object;
        int32_t index;
    };
    // An override may destroy some other object and so start a nested walk. Each walk has its own
    // record, and the outer one becomes current again at the end.
    DestructWalk walk;
    DestructWalk* outer = gDestructWalk;
    gDestructWalk = &walk;
    FbxDynArray<Frame> stack;
    stack.Add(Frame{this, 0});
    while (stack.GetCount() > 0) {
        // This reference points into the stack array and must not be used after an Add or
        // RemoveAt. That is why the object pointer is copied out first.
        Frame& frame = stack[stack.GetCount() - 1];
        FbxObject* object = frame.object;
        // An object is finished after its sources: if C is a source of B and B a source of A, the
        // order is C, B, A. The count is read afresh each time because disposing of a source
        // shortens the list.
        if (frame.index >= object->SourceObjectCount()) {
            stack.RemoveAt(stack.GetCount() - 1);
            object->FinishDestruct();
            if (object != this) {
                object->~FbxObject();
                FbxMemFree(object);
            }
            continue;
        }
        FbxObject* source = object->SourceObjectAt(frame.index);
        if (!source || LeftToBulkDisposal(source) || !gHooks.canDestroySource ||
            !gHooks.canDestroySource(object, source, recursive)) {
            // The index moves on only past a source that stays. A destroyed one is unlinked by its
            // FinishDestruct, and the next source slides into the same position.
            ++frame.index;
            continue;
        }
        // The manager is told first, while the source is still complete. Dispose keeps the same
        // order.
        if (source->OwningManager() && gHooks.unregisterObject)
            gHooks.unregisterObject(source->OwningManager(), source);
        walk.expected = source;
        walk.deferred = false;
        source->Destruct(recursive); // the class's own part; the base part comes back deferred
        // An override that never reached the base leaves this set. Cleared, it cannot match a
        // later object that happens to get the same address.
        walk.expected = nullptr;
        if (walk.deferred) {
            if (stack.Add(Frame{source, 0}) < 0) {
                // No room to walk its sources: finish it here, leaving them alive.
                source->FinishDestruct();
                source->~FbxObject();
                FbxMemFree(source);
            }
        } else {
            // An override that never reached the base: nothing more to walk.
            source->~FbxObject();
            FbxMemFree(source);
        }
    }
    gDestructWalk = outer;
}

// The part of destruction that concerns this object alone. It needs the class id and the property
// tree, so it must run before the destructor.
void FbxObject::FinishDestruct()
{
    // In the overall teardown the links are not undone one by one.
    if (!FbxIsDestroyingAll() && rootProperty_.IsValid()) {
        const FbxPropertyRefCore& root = rootProperty_.GetCore();
        for (int32_t i = root.SourceCount() - 1; i >= 0; --i) {
            FbxPropertyRef source(root.SourceAt(i));
            if (source.IsValid())
                rootProperty_.UnlinkSourceProperty(source);
            int32_t count = root.SourceCount();
            // An unlink may take more than one link with it, so the index is brought back into
            // range. With i at 5 and 3 links left, i becomes 3 and the loop's own step makes it 2,
            // the last valid index.
            if (i > count)
                i = count;
        }
        for (int32_t i = root.DestinationCount() - 1; i >= 0; --i) {
            FbxPropertyRef destination(root.DestinationAt(i));
            if (destination.IsValid())
                rootProperty_.UnlinkDestinationProperty(destination);
            int32_t count = root.DestinationCount();
            if (i > count)
                i = count;
        }
    }
    // Frees the array of pairs. The stored values are bare pointers and remain the business of
    // whoever set them.
    OwnedBufferFree(&userData_);
    userDataCount_ = 0;
    if (rootProperty_.IsValid()) {
        FbxPropertyRefCore root = rootProperty_.GetCore();
        // The object's root goes before the class template further down, since it may be an
        // instance of that template.
        root.DeleteProperty();
        rootProperty_ = FbxPropertyRef();
    }
    FbxClassId classId = GetClassId();
    // Zero means that this was the last object of its class. The template goes too, and the next
    // Construct of the class builds a new one.
    if (classId.IsValid() && classId.RemoveInstance() == 0) {
        FbxPropertyRefCore* slot = classId.GetPropertyTemplate();
        if (slot && slot->IsValid()) {
            // The slot is emptied before the deletion, so a look-up made meanwhile finds no
            // template rather than one being taken apart.
            FbxPropertyRefCore templateRoot = *slot;
            *slot = FbxPropertyRefCore();
            templateRoot.DeleteProperty();
        }
    }
}

// Ends the object's life and frees its memory, so neither the caller nor any code after this may
// touch the pointer again.
void FbxObject::Dispose(bool recursive)
{
    if (manager_ && gHooks.unregisterObject)
        gHooks.unregisterObject(manager_, this);
    Destruct(recursive);
    this->~FbxObject();
    FbxMemFree(this);
}

void FbxObject::DropConnectionsSilently()
{
    if (rootProperty_.IsValid())
        rootProperty_.GetCore().DropConnectionsSilently();
}

// --- Copy and clone ----------------------------------------------------------------------------

FbxObject& FbxObject::Copy(const FbxObject& source)
{
    if (&source == this)
        return *this;
    // The classes must be identical. For a base or derived class nothing is copied, and the return
    // value is the same as after a real copy. User data is not carried over in either case.
    if (source.GetClassId() == GetClassId()) {
        name_.Assign(source.name_);
        CopyPropertyValues(source);
    }
    return *this;
}

FbxObject* FbxObject::Clone(int32_t cloneType, FbxObject* container) const
{
    // Both kinds get the name and the values copied. An instance clone also hands this object to
    // the creation hook as its source; any other kind gives null.
    if (cloneType != FbxCloneReference && cloneType != FbxCloneInstance)
        return nullptr;
    FbxObject* clone = FbxCreateObjectOfClass(manager_, GetClassId(), Name(), container,
                                              cloneType == FbxCloneInstance ? this : nullptr);
    if (clone)
        clone->Copy(*this);
    return clone;
}

void FbxObject::CopyPropertyTree(const FbxPropertyRef& destination, const FbxPropertyRef& source)
{
    if (!source.IsValid())
        return;
    // One walk over the source's descendants in id order: a parent's id is always lower than its
    // children's, so each parent's copy exists before its children come. (A walk by first child
    // and next sibling rescans the table for every property.) The copies are kept sorted by
    // source id for the parent look-up; a parent that was skipped (a reference, or a copy that
    // failed) skips its whole subtree.
    struct Copied {
        int32_t sourceId;
        FbxPropertyRef copy;
    };
    FbxDynArray<Copied> copied;
    // Pairs the source root with the destination root, so that the first-level children find their
    // parent in the list.
    if (copied.Add(Copied{source.GetId(), destination}) < 0)
        return;
    for (FbxPropertyRef child = source.FirstDescendant(); child.IsValid(); child = source.NextDescendant(child)) {
        const int32_t parentId = child.GetParent().GetId();
        int32_t low = 0;
        int32_t high = copied.GetCount();
        while (low < high) {
            // Searches for the first entry whose id is not below the parent's id. Written as low
            // plus half the distance, the sum cannot overflow.
            const int32_t middle = low + (high - low) / 2;
            if (copied[middle].sourceId < parentId)
                low = middle + 1;
            else
                high = middle;
        }
        // Example: 1 is a reference under root 0, 2 is a child of 1, and 3 is a child of 0. 1 is
        // skipped, 2 finds no entry for parent 1 and is skipped as well, and 3 finds the entry for
        // 0 and is copied.
        if (low == copied.GetCount() || copied[low].sourceId != parentId)
            continue;
        if (child.GetValueType() == FbxValueType::Reference)
            continue;
        FbxPropertyRef copy = FbxPropertyRef::CreateCopyOf(copied[low].copy, child, true);
        if (!copy.IsValid())
            continue;
        copy.CopyValue(child);
        // Ids come in rising order, so appending keeps the list sorted. If there is no room the
        // copy ends here, and the values copied so far stay.
        if (copied.Add(Copied{child.GetId(), copy}) < 0)
            return;
    }
}

void FbxObject::CopyPropertyValues(const FbxObject& source)
{
    CopyPropertyTree(rootProperty_, source.rootProperty_);
}

void FbxObject::ResetPropertiesToTemplate()
{
    // Only properties that the template has are visited; others on the object keep their values.
    // Without a template the source is invalid and nothing changes.
    CopyPropertyTree(rootProperty_, FbxPropertyRef(GetClassPropertyTemplate()));
}

bool FbxObject::HasEqualPropertyValues(const FbxObject& other) const
{
    // Equal counts are needed because the loop looks for each of this object's properties in the
    // other object, not the other way round.
    if (other.GetClassId() != GetClassId() || other.PropertyCount() != PropertyCount())
        return false;
    FbxPropertyRef mine = FirstProperty();
    FbxPropertyRef theirs = other.FirstProperty();
    // Both lists advance together, which avoids a search while the names agree. If one object has
    // A, B and the other B, A, the names differ at each place and the look-up by name and type
    // decides.
    for (; mine.IsValid(); mine = NextProperty(mine), theirs = other.NextProperty(theirs)) {
        if (mine.GetValueType() == FbxValueType::Reference)
            continue;
        if (theirs.IsValid() && std::strcmp(theirs.GetNameCStr(), mine.GetNameCStr()) == 0) {
            if (!mine.IsValueEqual(theirs))
                return false;
            continue;
        }
        FbxPropertyRef match = other.FindPropertyOfType(mine.GetNameCStr(), mine.GetDataType(), true);
        // An invalid result and a negative id both count as not found.
        if (!match.IsValid() || match.GetId() < 0 || !mine.IsValueEqual(match))
            return false;
    }
    return true;
}

// --- Virtual operations with base behaviour ------------------------------------------------------

bool FbxObject::ContentWriteTo(FbxByteStream& /*stream*/)
{
    return false;
}

bool FbxObject::ContentReadFrom(FbxByteStream& /*stream*/)
{
    return false;
}

const char* FbxObject::GetLocalizedName(const char* textId, const char* defaultText) const
{
    if (manager_ && gHooks.localize)
        return gHooks.localize(manager_, textId, defaultText);
    // The default text comes first, then the id itself, so this fallback is null only when both
    // are.
    return defaultText ? defaultText : textId;
}

FbxText FbxObject::GetUrl() const
{
    FbxPropertyRef url = FindProperty("Url");
    if (!url.IsValid() || url.GetId() < 0)
        return FbxText();
    return url.GetString();
}

bool FbxObject::SetUrl(const char* url)
{
    FbxPropertyRef property = FindProperty("Url");
    // The property is not created on demand: an object without one gives false and stays
    // unchanged. A null url is stored as empty text.
    if (!property.IsValid() || property.GetId() < 0)
        return false;
    FbxText text(url ? url : "");
    property.SetValue(&text, FbxValueType::KString, true);
    return true;
}

SpillStoreBase* FbxObject::GetPeripheral()
{
    FbxDocument* document = GetDocument();
    // The question is passed on to the document, which by this base version asks its own document
    // in turn. The test against this object stops a document that is linked to itself.
    if (!document || AsObject(document) == this)
        return nullptr;
    return AsObject(document)->GetPeripheral();
}

const char* FbxObject::GetFbxSubTypeName() const
{
    return RuntimeClassId().GetFbxSubTypeName();
}

FbxTextList* FbxObject::GetTypeFlags() const
{
    // The list belongs to the caller, who has to run its destructor and give the block back with
    // FbxMemFree. The base list is empty, and null means that there was no memory.
    void* block = FbxMemAlloc(sizeof(FbxTextList));
    return block ? new (block) FbxTextList() : nullptr;
}

bool FbxObject::ConnectNotify(const FbxConnectEvent& event)
{
    // Matters only if this object's own root is the source of the link. Links from its other
    // properties do not affect the document.
    if (event.side != 0 || !event.source || !(*event.source == rootProperty_) || !rootProperty_.IsValid())
        return true;
    FbxDocument* document = event.DestinationDocument();
    if (!document) {
        FbxObject* destination = event.DestinationObject();
        if (!destination)
            return true;
        // The destination is no document itself, so this object joins the document that the
        // destination is in, if there is one.
        document = destination->GetDocument();
        if (!document)
            return true;
    }
    if (event.kind == FbxConnectEvent::ConnectAfter)
        SetDocument(document);
    return true;
}

bool FbxObject::PropertyNotify(int32_t kind, const FbxPropertyRef& property)
{
    // The event is built only if somebody listens. It lives on the stack, so a listener must not
    // keep its address.
    if (kind == FbxPropertyNotifySet && listeners_.HasListeners()) {
        FbxObjectPropertyChanged event(property);
        listeners_.Emit(event);
    }
    return true;
}

// --- Documents ---------------------------------------------------------------------------------

FbxDocument* FbxObject::GetDocument() const
{
    // Membership is not stored anywhere else; it is read from the root's links on each call.
    // Linking or unlinking a document is thus enough to change it.
    return AsDocument(FirstDestinationOfClass(rootProperty_, gHooks.documentClass));
}

FbxScene* FbxObject::GetScene() const
{
    return reinterpret_cast<FbxScene*>(FirstDestinationOfClass(rootProperty_, gHooks.sceneClass));
}

FbxLibrary* FbxObject::GetLibrary() const
{
    return reinterpret_cast<FbxLibrary*>(FirstDestinationOfClass(rootProperty_, gHooks.libraryClass));
}

FbxDocument* FbxObject::GetRootDocument() const
{
    // Iterative: documents nest as deep as a file says. A cycle of documents stops at the
    // first document met twice.
    const FbxObject* current = this;
    FbxDocument* document = GetDocument();
    // An object outside any document is its own root if it is a document, and otherwise has none.
    if (!document) {
        if (gHooks.documentClass && GetClassId().IsA(*gHooks.documentClass))
            return AsDocument(const_cast<FbxObject*>(current));
        return nullptr;
    }
    // Two walkers, one twice as fast: the fast one finds the end of a chain, or meets the slow
    // one inside a loop; the loop's first document is then where a walker from the start and
    // one from the meeting point meet. Linear, and nothing allocated.
    auto parentOf = [](FbxDocument* d) { return AsObject(d)->GetDocument(); };
    FbxDocument* slow = document;
    FbxDocument* fast = document;
    // In the chain d1, d2, d3 the fast walker goes from d1 to d3, finds no parent there and d3 is
    // returned.
    for (;;) {
        FbxDocument* next = parentOf(fast);
        if (!next)
            return fast;
        FbxDocument* after = parentOf(next);
        if (!after)
            return next;
        fast = after;
        // Needs no null test, because the fast walker has already passed this document and found
        // its parent.
        slow = parentOf(slow);
        if (slow == fast)
            break;
    }
    // Example: d1 leads to d2, d2 to d3 and d3 back to d2. The walkers meet at d3; then one starts
    // at d1 and the other at d3, and after one step both are at d2, the result.
    slow = document;
    while (slow != fast) {
        slow = parentOf(slow);
        fast = parentOf(fast);
    }
    return slow;
}

// Null takes the object out of its document. An object that is already in another document keeps
// it, so moving one takes a call with null first.
void FbxObject::SetDocument(FbxDocument* document)
{
    // Called by a running adoption walk on the object it reached: link it and let the walk
    // continue with its sources.
    if (gAdoptWalk && gAdoptWalk->expected == this) {
        gAdoptWalk->expected = nullptr;
        if (!document)
            return;
        FbxDocument* current = GetDocument();
        if (current && current != document)
            return;
        // Testing for the link first keeps a repeated call from linking the same document twice.
        if (!rootProperty_.IsLinkedDestination(AsObject(document)))
            rootProperty_.LinkDestination(AsObject(document));
        gAdoptWalk->deferred = true;
        return;
    }
    FbxDocument* current = GetDocument();
    if (!document) {
        if (current)
            rootProperty_.UnlinkDestination(AsObject(current));
        return;
    }
    if (current && current != document)
        return;
    if (!rootProperty_.IsLinkedDestination(AsObject(document)))
        rootProperty_.LinkDestination(AsObject(document));
    // Runs even if the link was already there, so a repeated call also reaches sources connected
    // since the last one.
    AdoptDocument(document);
}

void FbxObject::AdoptDocument(FbxDocument* document)
{
    // Depth-first over the sources of the root property, then over the sources of every
    // property, in order, with an explicit stack.
    struct Frame {
        FbxObject* object;
        FbxPropertyRef property; // invalid: the root's sources
        int32_t index;
        bool properties; // the root's sources are done
    };
    AdoptWalk walk;
    AdoptWalk* outer = gAdoptWalk;
    gAdoptWalk = &walk;
    FbxDynArray<Frame> stack;
    stack.Add(Frame{this, FbxPropertyRef(), 0, false});
    while (stack.GetCount() > 0) {
        Frame& frame = stack[stack.GetCount() - 1];
        FbxObject* object = frame.object;
        FbxObject* source = nullptr;
        if (!frame.properties) {
            if (frame.index < object->SourceObjectCount()) {
                // The index moves before the source is handled, since the frame reference may no
                // longer be valid after the Add at the end of the loop.
                source = object->SourceObjectAt(frame.index++);
            } else {
                frame.properties = true;
                // Most objects have no connection below the root: skip walking their properties.
                const FbxPropertyRefCore& root = object->RootProperty().GetCore();
                if (root.table && root.table->HasOwnConnectionsBesides(root.id))
                    frame.property = object->FirstProperty();
                else
                    frame.property = FbxPropertyRef();
                frame.index = 0;
                continue;
            }
        } else {
            if (!frame.property.IsValid()) {
                stack.RemoveAt(stack.GetCount() - 1);
                continue;
            }
            if (frame.index < frame.property.SourceObjectCountUnfiltered()) {
                source = frame.property.SourceObjectAtUnfiltered(frame.index++);
            } else {
                frame.property = object->NextProperty(frame.property);
                frame.index = 0;
                continue;
            }
        }
        // Skipping objects that already have a document also ends cycles: whatever this walk has
        // adopted is in a document by the time it is met again.
        if (!source || source->GetDocument())
            continue;
        walk.expected = source;
        walk.deferred = false;
        source->SetDocument(document);
        walk.expected = nullptr;
        // True only if the object accepted the document. Its sources are walked next, before the
        // remaining ones of the current object.
        if (walk.deferred)
            stack.Add(Frame{source, FbxPropertyRef(), 0, false}); // frame is dead after this Add
    }
    gAdoptWalk = outer;
}

// --- Identity and names ------------------------------------------------------------------------

bool FbxObject::IsSameClassAs(const FbxObject* other) const
{
    // The object itself does not count: compared with itself it gives false, just like null.
    if (!other || other == this)
        return false;
    return other->GetClassId() == GetClassId();
}

FbxText FbxObject::NameWithPrefix() const
{
    FbxText text(NamePrefix());
    text.Append(name_.GetNameText());
    return text;
}

FbxText FbxObject::NameWithoutNameSpace() const
{
    const char* nameSpace = name_.GetNameSpace();
    const char* name = name_.GetName();
    // An empty name space would match at the start of the name and cost it its first character
    // below.
    if (!nameSpace[0])
        return FbxText(name);
    // With the name "ns:box" and the name space "ns", removing the match leaves ":box", and
    // dropping the separator gives "box".
    const char* at = std::strstr(name, nameSpace);
    if (!at)
        return FbxText(name);
    // The name without the first occurrence of the name space, then without its first
    // character (the separator).
    FbxText rest(name, static_cast<size_t>(at - name));
    rest.AppendCString(at + std::strlen(nameSpace));
    // The name was nothing but the name space; there is no separator to skip, and stepping past
    // the first character would leave the text.
    if (rest.IsEmpty())
        return rest;
    return FbxText(rest.CStr() + 1);
}

FbxText FbxObject::StripNamePrefix(const FbxText& name)
{
    return FbxText(StripNamePrefixCStr(name.CStr()));
}

// Cuts after the first "::", so "A::B::C" gives "B::C". The result points into the given text and
// is valid no longer than that text; null gives an empty string.
const char* FbxObject::StripNamePrefixCStr(const char* name)
{
    if (!name)
        return "";
    const char* at = std::strstr(name, "::");
    return at ? at + 2 : name;
}

FbxText FbxObject::NameAfterLastColon(const char* name)
{
    if (!name)
        return FbxText();
    // Looks for the last single colon, unlike the prefix functions: "a:b:c" gives "c" and "A::B"
    // gives "B".
    const char* at = std::strrchr(name, ':');
    return FbxText(at ? at + 1 : name);
}

// --- Properties --------------------------------------------------------------------------------

FbxPropertyRef FbxObject::FindProperty(const char* name, bool caseSensitive) const
{
    return rootProperty_.FindChild(name, caseSensitive);
}

FbxPropertyRef FbxObject::FindPropertyOfType(const char* name, const FbxPropertyType& type, bool caseSensitive) const
{
    if (!rootProperty_.IsValid())
        return FbxPropertyRef();
    return rootProperty_.FindChildOfType(name, type, caseSensitive);
}

FbxPropertyRef FbxObject::FindPropertyHierarchical(const char* path, bool caseSensitive) const
{
    return rootProperty_.FindHierarchical(path, caseSensitive);
}

FbxPropertyRef FbxObject::FirstProperty() const
{
    return rootProperty_.FirstDescendant();
}

FbxPropertyRef FbxObject::NextProperty(const FbxPropertyRef& property) const
{
    return rootProperty_.NextDescendant(property);
}

// Counts the descendants at every depth by walking them, so the cost grows with the number of
// properties on each call.
int32_t FbxObject::PropertyCount() const
{
    int32_t count = 0;
    for (FbxPropertyRef p = FirstProperty(); p.IsValid(); p = NextProperty(p))
        ++count;
    return count;
}

FbxPropertyRef FbxObject::DestinationPropertyAt(int32_t index) const
{
    return rootProperty_.DestinationPropertyAt(index);
}

// Gives back a copy of the handle. It is invalid if the class has no slot or its template has not
// been built yet, which Construct takes as the sign to build one.
FbxPropertyRefCore FbxObject::GetClassPropertyTemplate() const
{
    const FbxPropertyRefCore* slot = GetClassId().GetPropertyTemplate();
    return slot ? *slot : FbxPropertyRefCore();
}

void FbxObject::SetClassPropertyTemplate(const FbxPropertyRefCore& templateRoot)
{
    if (FbxPropertyRefCore* slot = GetClassId().GetPropertyTemplate())
        *slot = templateRoot;
}

// --- Instancing --------------------------------------------------------------------------------

bool FbxObject::IsInstance() const
{
    // The root is invalid after a failed Construct, and the queries here then answer as for an
    // object that takes no part in instancing.
    return rootProperty_.IsValid() && rootProperty_.GetCore().IsInstanceOfOwnedTable();
}

FbxObject* FbxObject::GetInstanceSource() const
{
    return rootProperty_.IsValid() ? rootProperty_.GetCore().GetInstanceSourceOwner() : nullptr;
}

bool FbxObject::IsInstanced() const
{
    return rootProperty_.IsValid() && rootProperty_.GetCore().HasInstances();
}

int32_t FbxObject::InstanceObjectCount() const
{
    return rootProperty_.IsValid() ? rootProperty_.GetCore().InstanceCount() : 0;
}

FbxObject* FbxObject::InstanceObjectAt(int32_t index) const
{
    return rootProperty_.IsValid() ? rootProperty_.GetCore().InstanceOwnerAt(index) : nullptr;
}

// --- Content -----------------------------------------------------------------------------------

int32_t FbxObject::ContentLoad()
{
    // Returns 1 if the content was loaded now, 2 if it was loaded already, and 0 if there is no
    // store or loading failed. Both successes add a lock, so each needs its own release.
    SpillStoreBase* peripheral = GetPeripheral();
    if (!peripheral)
        return 0;
    if (flags_ & FbxObjectFlagContentLoaded) {
        ++contentLockCount_;
        return 2;
    }
    // The flag and the lock count change only after a successful load, so a failed one leaves the
    // object as it was.
    if (!peripheral->Load(this))
        return 0;
    flags_ |= FbxObjectFlagContentLoaded;
    ++contentLockCount_;
    return 1;
}

int32_t FbxObject::ContentUnload()
{
    SpillStoreBase* peripheral = GetPeripheral();
    if (!peripheral)
        return 0;
    // After two loads the count is 2: the first unload lowers it to 1 and returns 0, the second
    // reaches 0, stores the content and returns 1. Content that is not loaded gives 2.
    if (!(flags_ & FbxObjectFlagContentLoaded))
        return 2;
    if (contentLockCount_ > 0)
        --contentLockCount_;
    if (contentLockCount_ > 0)
        return 0;
    // Stores before clearing, so a failed store loses nothing. The flag stays set with no lock
    // left, and a later call tries again.
    if (!peripheral->Store(this))
        return 0;
    ContentClear();
    flags_ &= ~FbxObjectFlagContentLoaded;
    return 1;
}

// Gives back a lock without unloading, even when the count reaches 0; that takes a call to
// ContentUnload.
int32_t FbxObject::ContentUnlock()
{
    if (contentLockCount_ > 0)
        --contentLockCount_;
    return contentLockCount_;
}

// --- User data ---------------------------------------------------------------------------------

void FbxObject::SetUserData(const void* key, void* value)
{
    // Keys are compared by address and each has one value. A value that gets replaced is not
    // freed.
    for (int32_t i = 0; i < userDataCount_; ++i) {
        if (userData_[i].key == key) {
            userData_[i].value = value;
            return;
        }
    }
    if (userDataCount_ == INT32_MAX)
        return;
    // The result goes to a local first, because the old array must stay reachable if there is no
    // memory; the new pair is then dropped. Growing this way moves the pairs as plain bytes, so
    // they must stay trivially copyable.
    void* block = FbxMemRealloc(userData_, (static_cast<size_t>(userDataCount_) + 1) * sizeof(UserDataPair));
    if (!block)
        return;
    userData_ = static_cast<UserDataPair*>(block);
    userData_[userDataCount_++] = UserDataPair{key, value};
}

// Null can mean an unknown key or a stored null; the caller cannot tell them apart.
void* FbxObject::GetUserData(const void* key) const
{
    for (int32_t i = 0; i < userDataCount_; ++i)
        if (userData_[i].key == key)
            return userData_[i].value;
    return nullptr;
}

// --- Links to other objects --------------------------------------------------------------------

bool FbxObject::ConnectToDestination(FbxObject* destination)
{
    if (!destination)
        return false;
    return rootProperty_.LinkDestination(destination);
}

bool FbxObject::DisconnectFromDestination(FbxObject* destination)
{
    if (!destination)
        return false;
    // The reference target has to be a linked destination, as SetReferenceTarget demands, so it is
    // forgotten together with the link.
    if (referenceTarget_ == destination)
        referenceTarget_ = nullptr;
    return rootProperty_.UnlinkDestination(destination);
}

bool FbxObject::SetReferenceTarget(FbxObject* target)
{
    if (!target || !rootProperty_.IsLinkedDestination(target))
        return false;
    referenceTarget_ = target;
    return true;
}

// --- Implementations and messages ----------------------------------------------------------------

int32_t FbxObject::ImplementationCount(const FbxCriteria* criterion) const
{
    if (!gHooks.implementationClass || !gHooks.implementationClass->IsValid())
        return 0;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(*gHooks.implementationClass);
    if (filter.IsNull())
        return 0;
    // Implementations are the destination objects of the hook's class. The total covers that class
    // alone; the criterion then narrows it down.
    int32_t total = rootProperty_.DestinationObjectCount(filter);
    if (!criterion)
        return total;
    int32_t count = 0;
    for (int32_t i = 0; i < total; ++i)
        if (criterion->Accepts(rootProperty_.DestinationObjectAt(filter, i)))
            ++count;
    return count;
}

FbxObject* FbxObject::ImplementationAt(int32_t index, const FbxCriteria* criterion) const
{
    if (index < 0 || !gHooks.implementationClass || !gHooks.implementationClass->IsValid())
        return nullptr;
    FbxObjectFilter filter = FbxObjectFilter::ByClass(*gHooks.implementationClass);
    if (filter.IsNull())
        return nullptr;
    if (!criterion)
        return rootProperty_.DestinationObjectAt(filter, index);
    int32_t total = rootProperty_.DestinationObjectCount(filter);
    for (int32_t i = 0; i < total; ++i) {
        FbxObject* object = rootProperty_.DestinationObjectAt(filter, i);
        // The index counts accepted objects only, since a refused one never reaches the decrement.
        // With index 1 and the answers no, yes, yes, the first yes lowers it to 0 and the second
        // yes is returned.
        if (criterion->Accepts(object) && index-- == 0)
            return object;
    }
    return nullptr;
}

void FbxObject::EmitMessage(FbxMessage* message) const
{
    // Ownership passes on here, so the caller must not use the message afterwards. The hook gets a
    // null message as it is; only the fallback tests for one.
    if (gHooks.emitMessage)
        gHooks.emitMessage(manager_, message);
    else if (message)
        message->Destroy(); // the message was handed over: without a manager it ends here
}
