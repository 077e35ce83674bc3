/*
 * Sets up the library's process-wide state with the first manager, tears it down with the last,
 * and keeps the lists a manager works from: documents, other objects, plug-in loaders,
 * localisations and the message emitter. Object code reaches the manager through a table of hooks
 * that lead to methods such as CreateObjectOfClass and UnregisterObject. Listed objects sit in one
 * of two rosters, slot arrays in which an object remembers its own position, so that membership
 * and removal need no search. Removal leaves holes that are squeezed out later, and it can be put
 * off until EndDeferredRemoval. The destructor works in a fixed order: plug-ins, libraries,
 * remaining objects, then classes, hooks and pools.
 */
#include "manager/manager.h"

#include "foundation/object_spill_store.h"
#include "foundation/time.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "manager/class_registration.h"
#include "manager/data_type_registration.h"
#include "manager/localization.h"
#include "manager/message.h"
#include "manager/plugin.h"
#include "manager/user_notification.h"
#include "object/event.h"
#include "object/object.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "scene/animation/anim_eval_classic.h"
#include "scene/animation/kfcurve.h"
#include "scene/deformation/character_pose.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/constraint.h"
#include "scene/deformation/deformer.h"
#include "scene/deformation/skin.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/library.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/shading/implementation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kFileFormatVersion = 7500;

// Live managers in creation order: the first is the default manager; the count decides the
// process-wide set-up and teardown.
FbxDynArray<FbxSdkManager*>& LiveManagers()
{
    // Built on the first call, so a manager created during static initialisation elsewhere still
    // finds a constructed array.
    static FbxDynArray<FbxSdkManager*> managers;
    return managers;
}

// Null when the allocation fails. The block comes from FbxMemAlloc, so the object must be released
// with DeleteObject and not with delete.
template <class T, class... Args>
T* NewObject(Args&&... args)
{
    void* block = FbxMemAlloc(sizeof(T));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteObject(T* object)
{
    if (object) {
        object->~T();
        FbxMemFree(object);
    }
}

FbxObject* HookCreateObject(FbxSdkManager* manager, const FbxClassId& classId, const char* name, FbxObject* container,
                            const FbxObject* cloneSource)
{
    return manager ? manager->CreateObjectOfClass(classId, name, container, cloneSource) : nullptr;
}

void HookUnregisterObject(FbxSdkManager* manager, FbxObject* object)
{
    if (manager)
        manager->UnregisterObject(object);
}

// Without an emitter the message is destroyed here, as nobody else would release it; the caller
// must not use it after the call.
void HookEmitMessage(FbxSdkManager* manager, FbxMessage* message)
{
    FbxMessageEmitter* emitter = manager ? manager->GetMessageEmitter() : nullptr;
    if (emitter)
        emitter->Emit(message);
    else if (message)
        message->Destroy();
}

const char* HookLocalize(FbxSdkManager* manager, const char* identifier, const char* defaultText)
{
    // With no manager there are no tables to search, so the fallback is the one Localize ends
    // with: the default text, else the identifier.
    if (manager)
        return manager->Localize(identifier, defaultText);
    return defaultText ? defaultText : identifier;
}

// A new IO settings tree gets the option groups of every registered reader, then writer.
void HookAddFormatOptions(FbxIOSettings& settings)
{
    FbxSdkManager* manager = settings.OwningManager();
    if (FbxPluginRegistry* registry = manager ? manager->GetPluginRegistry() : nullptr) {
        registry->AddReaderOptions(settings);
        registry->AddWriterOptions(settings);
    }
}

// Runs for the first manager only and is undone by the last. The hooks are plain functions shared
// by the whole process, which is why those that need a manager get it as an argument.
void InstallObjectHooks()
{
    FbxSetIOSettingsOptionsHook(&HookAddFormatOptions);
    FbxObjectManagerHooks hooks;
    hooks.canDestroySource = &FbxSdkManager::CanDestroySource;
    hooks.unregisterObject = &HookUnregisterObject;
    hooks.createObjectOfClass = &HookCreateObject;
    hooks.emitMessage = &HookEmitMessage;
    hooks.localize = &HookLocalize;
    hooks.documentClass = &FbxDocument::ClassId;
    hooks.sceneClass = &FbxScene::ClassId;
    hooks.libraryClass = &FbxLibrary::ClassId;
    hooks.implementationClass = &FbxImplementation::ClassId;
    FbxSetObjectManagerHooks(hooks);
}

bool IsDocument(const FbxObject* object)
{
    return object->GetClassId().IsA(FbxDocument::ClassId);
}

// Entries are unique, so the search runs from the newest end: objects are mostly disposed of
// newest first (a scene's members), which keeps removing n objects linear.
template <class T>
bool RemoveFirst(FbxDynArray<T*>& list, const void* element)
{
    for (int32_t i = list.GetCount() - 1; i >= 0; --i) {
        if (list[i] == element) {
            list.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Disposes of an object; a character pose goes with the destroying-all flag set.
void DisposeOne(FbxObject* object)
{
    if (object->GetClassId().IsA(FbxCharacterPose::ClassId)) {
        // The old value is put back rather than false, so a pose disposed of while the flag is
        // already set does not clear it for the outer caller.
        bool previous = FbxIsDestroyingAll();
        FbxSetDestroyingAll(true);
        object->Dispose();
        FbxSetDestroyingAll(previous);
    } else {
        object->Dispose();
    }
}

// Disposes of the first object until the roster is empty; an object whose disposal did not
// unregister it is dropped from the roster so the loop always ends. Every slot before the cursor
// is a hole, so after a compaction the walk starts again at the front.
template <class T>
void DisposeFrontUntilEmpty(FbxObjectRoster<T>& roster)
{
    int32_t cursor = 0;
    while (roster.Count() > 0) {
        if (cursor >= roster.SlotCount())
            break; // cannot happen while the count is right; never loop on a wrong one
        T* first = roster.Slot(cursor);
        if (!first) {
            ++cursor;
            continue;
        }
        const uint32_t generation = roster.Generation();
        DisposeOne(first);
        if (roster.Generation() != generation)
            cursor = 0;
        // The object may be freed by now, so only its address is compared and nothing is read
        // through it.
        if (cursor < roster.SlotCount() && roster.Slot(cursor) == first)
            roster.ClearSlot(cursor);
    }
}

} // namespace

// --- Object roster ----------------------------------------------------------------------------

template <class T>
T* FbxObjectRoster<T>::At(int32_t index) const
{
    // The index counts live entries, not slots. An entry whose removal is deferred still counts
    // until SettleDeferred.
    if (index < 0 || index >= live_)
        return nullptr;
    // With holes present the n-th live entry need not be in slot n, so they are squeezed out
    // first. This const call can therefore move slots and change the generation.
    if (items_.GetCount() != live_)
        Compact();
    return items_[index];
}

template <class T>
bool FbxObjectRoster<T>::Contains(const T* object) const
{
    // The slot number comes from the object, and comparing the pointer stored there rejects a
    // number that belongs to another roster. A deferred object carries -1 and so counts as absent.
    const int32_t slot = object ? object->ManagerSlot() : -1;
    return slot >= 0 && slot < items_.GetCount() && items_[slot] == object;
}

template <class T>
bool FbxObjectRoster<T>::Add(T* object)
{
    if (!object || Contains(object))
        return false;
    const int32_t slot = items_.GetCount();
    // Both arrays must keep the same length, because a slot number indexes the two of them. The
    // pending mark is added first and taken back if the pointer finds no room.
    if (pending_.Add(0) != slot)
        return false;
    if (items_.Add(object) != slot) {
        pending_.RemoveAt(slot);
        return false;
    }
    object->SetManagerSlot(slot);
    ++live_;
    // Tracks whether the slots are still in ascending address order. Adding addresses 0x100, 0x300
    // and 0x200 clears the flag at the third, and the next SettleDeferred sorts the roster.
    auto address = reinterpret_cast<uintptr_t>(object);
    if (address > reinterpret_cast<uintptr_t>(highestAddress_))
        highestAddress_ = object;
    else
        addressOrdered_ = false;
    return true;
}

template <class T>
bool FbxObjectRoster<T>::Remove(T* object)
{
    if (!Contains(object))
        return false;
    // The number is read before it is reset to -1, since ClearSlot needs it and does not touch the
    // object itself.
    const int32_t slot = object->ManagerSlot();
    object->SetManagerSlot(-1);
    ClearSlot(slot);
    return true;
}

template <class T>
void FbxObjectRoster<T>::ClearSlot(int32_t slot)
{
    if (slot < 0 || slot >= items_.GetCount() || !items_[slot])
        return;
    items_[slot] = nullptr;
    pending_[slot] = 0;
    --live_;
    // Waiting until holes outnumber live entries keeps the average cost of a removal constant.
    // With 200 slots, the 100th removal leaves 100 holes and 100 live, so nothing moves; the 101st
    // leaves 101 and 99 and compacts.
    const int32_t holes = items_.GetCount() - live_;
    if (holes > 64 && holes > live_)
        Compact();
}

template <class T>
void FbxObjectRoster<T>::Compact() const
{
    if (items_.GetCount() == live_)
        return;
    // Live entries slide down in place, keeping their order. Because kept never passes i, no
    // unread slot is overwritten. The deferred list holds slot numbers, so it is rebuilt with the
    // new ones: slots A, hole, C (pending), D become A, C, D, and the list then holds 1.
    int32_t kept = 0;
    deferred_.Clear();
    for (int32_t i = 0; i < items_.GetCount(); ++i) {
        T* object = items_[i];
        if (!object)
            continue;
        // A pending object has already been unregistered and may be gone, so it is not written to;
        // its own slot number stays -1.
        if (pending_[i])
            deferred_.Add(kept); // cannot fail: the list only shrinks
        else
            object->SetManagerSlot(kept);
        pending_[kept] = pending_[i];
        items_[kept++] = object;
    }
    // Shrinking in place never fails; the storage follows when it is mostly empty.
    while (items_.GetCount() > kept) {
        items_.RemoveAt(items_.GetCount() - 1);
        pending_.RemoveAt(pending_.GetCount() - 1);
    }
    // Storage is given back at a quarter full or less: a capacity of 256 shrinks with 64 entries
    // kept, but not with 65.
    if (items_.GetCapacity() >= 64 && kept <= items_.GetCapacity() / 4) {
        items_.Resize(kept);
        pending_.Resize(kept);
    }
    // Slot numbers taken before this point are stale. DisposeFrontUntilEmpty compares the
    // generation to learn that it must start over.
    ++generation_;
}

template <class T>
void FbxObjectRoster<T>::Defer(T* object)
{
    if (!Contains(object))
        return;
    // The entry keeps its slot and stays in the live count, so positions do not shift under a
    // caller that is working through the roster. Setting the object's number to -1 makes a second
    // Defer or Remove of it do nothing.
    const int32_t slot = object->ManagerSlot();
    if (deferred_.Add(slot) < 0) {
        Remove(object); // no room to defer: unlist it now
        return;
    }
    pending_[slot] = 1;
    object->SetManagerSlot(-1);
}

template <class T>
void FbxObjectRoster<T>::SettleDeferred()
{
    for (int32_t slot : deferred_) {
        // ClearSlot may have emptied a deferred slot in the meantime and zeroed its mark. Checking
        // both keeps the live count from being lowered twice for one entry.
        if (slot >= 0 && slot < items_.GetCount() && items_[slot] && pending_[slot]) {
            items_[slot] = nullptr;
            pending_[slot] = 0;
            --live_;
        }
    }
    deferred_.Clear();
    if (!addressOrdered_) {
        // Holes must go before the sort, so that the slots are simply 0 to count - 1. The pending
        // marks need no reordering along with the pointers, as the loop above has cleared them.
        Compact();
        std::sort(items_.begin(), items_.end(),
                  [](T* a, T* b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); });
        // Sorting moved the pointers, so the objects' own numbers must be rewritten, or Contains
        // would fail for them.
        for (int32_t i = 0; i < items_.GetCount(); ++i)
            items_[i]->SetManagerSlot(i);
        highestAddress_ = items_.GetCount() > 0 ? items_[items_.GetCount() - 1] : nullptr;
        addressOrdered_ = true;
        // Compact leaves the generation alone when there were no holes, yet the sort may have
        // moved slots, so it is raised here in any case.
        ++generation_;
    } else {
        const int32_t holes = items_.GetCount() - live_;
        if (holes > 64 && holes > live_)
            Compact();
    }
}

// The roster's member functions are defined in this source file, so other files can link only
// against the element types instantiated here. A roster of a further type needs its own line.
template class FbxObjectRoster<FbxObject>;
template class FbxObjectRoster<FbxDocument>;

// --- Creation and destruction -------------------------------------------------------------------

FbxSdkManager* FbxSdkManager::Create()
{
    void* block = FbxMemAlloc(sizeof(FbxSdkManager));
    if (!block)
        return nullptr;
    FbxSdkManager* manager = new (block) FbxSdkManager();
    // A half-built manager goes through the normal destructor, which therefore has to cope with
    // libraries, registry and type tree that are still null.
    if (!manager->Construct()) {
        manager->Destroy();
        return nullptr;
    }
    return manager;
}

bool FbxSdkManager::Construct()
{
    FbxDynArray<FbxSdkManager*>& live = LiveManagers();
    bool first = live.GetCount() == 0;
    if (first) {
        FbxTimeValue::InitGlobalTimeMode();
        // The pool outlives managers: the next one finds its names already pooled.
        FbxPropertyNamePool::Renew();
        KFCurveKeyBlockPool::CreateGlobals();
        FbxObjectSpillStore::CreateGlobal();
    }
    // If the manager cannot be listed, counted_ stays false and the destructor skips the
    // last-manager teardown. The globals made just above must be released here for that reason.
    if (live.Add(this) < 0) {
        if (first) {
            FbxObjectSpillStore::DestroyGlobal();
            KFCurveKeyBlockPool::ReleaseGlobals();
            FbxPropertyNamePool::Destroy();
        }
        return false;
    }
    counted_ = true;
    // The result is checked only after the process-wide set-up: when the tree is missing, the
    // first manager registers the classes into a scratch tree and then fails.
    typeTree_ = NewObject<FbxClassTypeTree>();
    if (first) {
        // The class table goes into the first manager's type tree; later managers' trees hold
        // only the classes registered on them at run time.
        FbxClassTypeTree scratch;
        bool registered = FbxRegisterClasses(typeTree_ ? *typeTree_ : scratch);
        // The call stands before the && so that the data types are registered even when the
        // classes were not complete.
        registered = FbxRegisterDataTypes() && registered;
        InstallObjectHooks();
        // A partial registry would fail later in odd places: fail now; the teardown of the
        // last manager removes what was registered.
        if (!registered)
            return false;
    }
    if (!typeTree_)
        return false;

    // Made with plain new, unlike the objects from NewObject, and therefore released with delete
    // in the destructor.
    pluginRegistry_ = new (std::nothrow) FbxPluginRegistry;
    if (!pluginRegistry_)
        return false;

    // The libraries are objects themselves, so the classes and hooks must be in place before they
    // are made. The system flag keeps them alive through DestroyAllButSystemObjects.
    rootLibrary_ = FbxLibrary::Create(this, "Fbx Libraries");
    if (rootLibrary_) {
        rootLibrary_->SetFlags(FbxSystemObjectFlag, true);
        systemLibraries_ = FbxLibrary::Create(rootLibrary_, "Fbx System Libraries");
        if (systemLibraries_)
            systemLibraries_->SetFlags(FbxSystemObjectFlag, true);
        userLibraries_ = FbxLibrary::Create(rootLibrary_, "Fbx User   Libraries");
        if (userLibraries_)
            userLibraries_->SetFlags(FbxSystemObjectFlag, true);
    }
    return rootLibrary_ && systemLibraries_ && userLibraries_;
}

void FbxSdkManager::Destroy()
{
    // The block came from FbxMemAlloc in Create, so destructor and release are called separately.
    // The manager must not be touched after this call.
    this->~FbxSdkManager();
    FbxMemFree(this);
}

FbxSdkManager::~FbxSdkManager()
{
    FbxUserNotification::DestroyManagerInstance(this);
    UnloadPlugins();
    FbxLibrary* libraries[] = {userLibraries_, systemLibraries_, rootLibrary_};
    // The members are cleared before anything is disposed of, so code that runs during the
    // disposal cannot reach a dying library through the manager. The two child libraries go before
    // their root.
    userLibraries_ = systemLibraries_ = rootLibrary_ = nullptr;
    for (FbxLibrary* library : libraries)
        if (library)
            library->Dispose();
    DisposeFrontUntilEmpty(documents_);
    DisposeFrontUntilEmpty(objects_);
    // The evaluator is created as an object of this manager and goes with the roster, so only the
    // stale pointer is left to clear.
    defaultEvaluator_ = nullptr;
    // The copies the readers had to extract into folders of the manager's own go with it (once no
    // importer or exporter is left to use them).
    xrefManager_.RemovePrivateFolders();

    FbxDynArray<FbxSdkManager*>& live = LiveManagers();
    // Decided while this manager is still listed, hence the comparison with 1. A manager that was
    // never listed does not count as the last one.
    bool last = counted_ && live.GetCount() == 1;
    if (last) {
        // Classes and hooks may go only now: disposing of the objects above still asks for their
        // class and reports back through the unregister hook.
        FbxUnregisterDataTypes();
        FbxUnregisterClasses();
        FbxSetObjectManagerHooks(FbxObjectManagerHooks());
        FbxSetIOSettingsOptionsHook(nullptr);
    }
    DeleteObject(typeTree_);
    typeTree_ = nullptr;
    DeleteObject(messageEmitter_);
    messageEmitter_ = nullptr;
    delete pluginRegistry_;
    pluginRegistry_ = nullptr;
    if (last) {
        KFCurveKeyBlockPool::ReleaseGlobals();
        FbxObjectSpillStore::DestroyGlobal();
        // Its predicates are keyed by class records that are gone now.
        FbxObjectFilter::DestroyCache();
    }
    if (counted_) {
        RemoveFirst(live, this);
        // The array is a function static and outlives the last manager, so its storage is freed
        // here rather than at process exit.
        if (live.GetCount() == 0)
            live.ArrayFree();
    }
}

const char* FbxSdkManager::GetVersion(bool full)
{
    return full ? "2019.0 Release (b92b15b23)" : "2019.0";
}

void FbxSdkManager::GetFileFormatVersion(int32_t& major, int32_t& minor, int32_t& revision)
{
    // The digits are split by place: 7500 gives major 7, minor 500 / 100 = 5 and revision 0.
    major = kFileFormatVersion / 1000;
    minor = kFileFormatVersion % 1000 / 100;
    revision = kFileFormatVersion % 100;
}

FbxSdkManager* FbxSdkManager::GetDefaultManager()
{
    FbxDynArray<FbxSdkManager*>& live = LiveManagers();
    // The oldest live manager is the default. When it is destroyed, the next oldest takes its
    // place.
    return live.GetCount() > 0 ? live[0] : nullptr;
}

int32_t FbxSdkManager::ManagerCount()
{
    return LiveManagers().GetCount();
}

// --- Objects and documents ------------------------------------------------------------------------

FbxObject* FbxSdkManager::CreateObjectOfClass(const FbxClassId& classId, const char* name, FbxObject* container,
                                              const FbxObject* cloneSource)
{
    if (!classId.IsValid())
        return nullptr;
    FbxObject* object = classId.CreateObject(this, name, cloneSource);
    if (!object)
        return nullptr;
    // A clone takes over the run-time class of its source, which can be more specific than the
    // class asked for. UnregisterClass finds its objects through this value.
    object->SetRuntimeClassId(cloneSource ? cloneSource->RuntimeClassId() : classId);
    if (container)
        object->ConnectToDestination(container);
    // An object the manager cannot list would never be disposed of: fail the creation instead.
    int32_t listed = documents_.Count() + objects_.Count();
    // RegisterObject returns nothing, so a failure shows as an unchanged total. Both rosters are
    // summed because the object may go into either one.
    RegisterObject(object);
    if (documents_.Count() + objects_.Count() == listed) {
        object->Dispose();
        return nullptr;
    }
    return object;
}

void FbxSdkManager::RegisterObject(FbxObject* object)
{
    if (!object)
        return;
    if (IsDocument(object))
        documents_.Add(static_cast<FbxDocument*>(object));
    else
        objects_.Add(object);
}

void FbxSdkManager::UnregisterObject(FbxObject* object)
{
    if (!object)
        return;
    // This list holds bare pointers, so the object has to leave it at once, even while roster
    // removals are deferred.
    if (sceneReferences_.GetCount() > 0)
        RemoveFirst(sceneReferences_, object);
    if (IsDocument(object)) {
        if (deferredDepth_ > 0)
            documents_.Defer(static_cast<FbxDocument*>(object));
        else
            documents_.Remove(static_cast<FbxDocument*>(object));
    } else {
        if (deferredDepth_ > 0)
            objects_.Defer(object);
        else
            objects_.Remove(object);
    }
}

void FbxSdkManager::RegisterObjects(const FbxDynArray<FbxObject*>& objects)
{
    for (FbxObject* object : objects)
        RegisterObject(object);
}

void FbxSdkManager::UnregisterObjects(const FbxDynArray<FbxObject*>& objects)
{
    for (FbxObject* object : objects)
        UnregisterObject(object);
}


// Settles both rosters on every accepted call, nested ones included, and then lowers the depth. A
// call without an open deferral is ignored.
void FbxSdkManager::EndDeferredRemoval()
{
    if (deferredDepth_ <= 0)
        return;
    documents_.SettleDeferred();
    objects_.SettleDeferred();
    --deferredDepth_;
}

FbxDocument* FbxSdkManager::DocumentAt(int32_t index) const
{
    return documents_.At(index);
}

FbxObject* FbxSdkManager::ObjectAt(int32_t index) const
{
    return objects_.At(index);
}

void FbxSdkManager::AddSceneReference(FbxObject* reference)
{
    if (reference)
        sceneReferences_.Add(reference);
}

FbxObject* FbxSdkManager::SceneReferenceAt(int32_t index) const
{
    return index >= 0 && index < sceneReferences_.GetCount() ? sceneReferences_[index] : nullptr;
}

int32_t FbxSdkManager::AddSystemObject(FbxObject* object)
{
    if (object)
        object->SetFlags(FbxSystemObjectFlag, true);
    return systemObjects_.Add(object);
}

// Takes the object off the list but leaves its system flag set, so DestroyAllButSystemObjects
// still spares it. ClearSystemFlag drops the flag.
bool FbxSdkManager::RemoveSystemObject(FbxObject* object)
{
    return RemoveFirst(systemObjects_, object);
}

bool FbxSdkManager::ClearSystemFlag(FbxObject* object)
{
    if (object)
        object->SetFlags(FbxSystemObjectFlag, false);
    return true;
}

// Unlists the flagged objects, disposes of everything that is left in the rosters, then lists the
// flagged ones again. They are gathered before the first removal, because a removal can compact
// the roster and shift the slots being walked. Gathering runs from the end, so flagged entries A,
// B, C come back as C, B, A and indices from before the call no longer hold.
void FbxSdkManager::DestroyAllButSystemObjects()
{
    FbxDynArray<FbxDocument*> keptDocuments;
    FbxDynArray<FbxObject*> keptObjects;
    for (int32_t i = documents_.SlotCount() - 1; i >= 0; --i)
        if (FbxDocument* document = documents_.Slot(i); document && document->TestFlags(FbxSystemObjectFlag))
            keptDocuments.Add(document);
    for (FbxDocument* document : keptDocuments)
        documents_.Remove(document);
    for (int32_t i = objects_.SlotCount() - 1; i >= 0; --i)
        if (FbxObject* object = objects_.Slot(i); object && object->TestFlags(FbxSystemObjectFlag))
            keptObjects.Add(object);
    for (FbxObject* object : keptObjects)
        objects_.Remove(object);
    DisposeFrontUntilEmpty(documents_);
    DisposeFrontUntilEmpty(objects_);
    for (FbxObject* object : keptObjects)
        objects_.Add(object);
    for (FbxDocument* document : keptDocuments)
        documents_.Add(document);
}

// Decides whether a source goes along when its destination is destroyed. A scene takes every
// source; nodes, geometries and skins take the kinds they own; for other pairs the caller's
// default answer stands.
bool FbxSdkManager::CanDestroySource(FbxObject* destination, FbxObject* source, bool defaultAnswer)
{
    if (!destination || !source)
        return false;
    if (destination->Is<FbxScene>())
        return true;
    if (destination->Is<FbxNode>()) {
        if (source->Is<FbxNodeAttribute>()) {
            // A node attribute can be shared between nodes. The count includes the destination
            // itself, so one user means that nobody else needs it, while an attribute on two nodes
            // gives 2 and survives the first of them.
            int32_t users = 0;
            for (int32_t i = 0; i < source->DestinationObjectCount(); ++i)
                if (FbxObject* user = source->DestinationObjectAt(i); user && user->Is<FbxNode>())
                    ++users;
            return users <= 1;
        }
        if (source->Is<FbxConstraint>() || source->Is<FbxDeformer>())
            return true;
        return defaultAnswer;
    }
    if (destination->Is<FbxGeometry>())
        return source->Is<FbxDeformer>() || source->Is<FbxGeometryWeightedMap>() ? true : defaultAnswer;
    if (destination->Is<FbxSkin>())
        return source->Is<FbxCluster>() ? true : defaultAnswer;
    return defaultAnswer;
}

FbxObject* FbxSdkManager::DefaultEvaluator()
{
    // Made on first demand, and tried again on the next call if creation failed. The system flag
    // matters: without it DestroyAllButSystemObjects would dispose of the evaluator and leave this
    // pointer dangling.
    if (!defaultEvaluator_) {
        defaultEvaluator_ = FbxAnimEvalClassic::Create(this, "FbxSdkDefaultEvaluator");
        if (defaultEvaluator_)
            defaultEvaluator_->SetFlags(FbxSystemObjectFlag, true);
    }
    return defaultEvaluator_;
}

// --- Classes ------------------------------------------------------------------------------------

FbxClassId FbxSdkManager::FindClass(const char* name) const
{
    return FbxFindClass(name);
}

FbxClassId FbxSdkManager::FindClassByFbxType(const char* fbxTypeName, const char* fbxSubTypeName) const
{
    // Searches this manager's own tree, so the answer depends on the manager asked: the built-in
    // classes were put into the tree of the first one only.
    return typeTree_ ? typeTree_->Find(fbxTypeName, fbxSubTypeName) : FbxClassId();
}

FbxClassId FbxSdkManager::RegisterRuntimeClass(const char* name, const FbxClassId& parent, FbxObjectAllocator allocator,
                                               const char* fbxTypeName, const char* fbxSubTypeName)
{
    // A name already taken keeps its class: a second record could never be found or freed.
    FbxClassId existing = FbxFindClass(name);
    if (existing.IsValid())
        return existing;
    FbxClassId id;
    FbxClassId::Create(id, name, parent, allocator, fbxTypeName, fbxSubTypeName);
    if (!id.IsValid())
        return id;
    // A record that cannot be listed by name could not be found again, so it is freed and the
    // caller gets an invalid id.
    if (!FbxRegisterClassName(id)) {
        FbxClassId::Destroy(id);
        return FbxClassId();
    }
    if (fbxTypeName && typeTree_)
        typeTree_->Offer(id, fbxTypeName, fbxSubTypeName);
    return id;
}

bool FbxSdkManager::RegisterClassName(const FbxClassId& id)
{
    if (!id.IsValid())
        return false;
    FbxRegisterClassName(id);
    return true;
}

FbxClassId FbxSdkManager::OverrideClassAllocator(const FbxClassId& id, FbxObjectAllocator allocator)
{
    // The argument is const, so the allocator is set through a copy of the handle, which is also
    // what the caller gets back.
    FbxClassId changed = id;
    changed.SetAllocator(allocator);
    return changed;
}

// The id is taken by value on purpose of the steps below: a caller may pass a built-in handle,
// which is reset before the record is freed, and a reference would then be empty by the time of
// Destroy.
void FbxSdkManager::UnregisterClass(FbxClassId id)
{
    if (!id.IsValid())
        return;
    // The objects are gathered first, since disposing of one changes the roster being walked. They
    // have to go before the class does, because their class is still consulted during disposal.
    FbxDynArray<FbxObject*> victims;
    // Objects made through a run-time class carry it as their run-time class.
    for (int32_t i = 0; i < objects_.SlotCount(); ++i)
        if (FbxObject* object = objects_.Slot(i); object && object->RuntimeIsA(id))
            victims.Add(object);
    for (FbxObject* object : victims)
        DisposeOne(object);
    FbxUnregisterClassName(id);
    if (typeTree_)
        typeTree_->Remove(id);
    // A built-in handle must not keep the freed record.
    for (const FbxClassRow& row : FbxBuiltinClassTable)
        if (*row.id == id)
            *row.id = FbxClassId();
    FbxClassId::Destroy(id);
}

int32_t FbxSdkManager::ClassCount() const
{
    return FbxClassCount();
}

FbxClassId FbxSdkManager::NextClass(const FbxClassId& id) const
{
    return FbxNextClass(id);
}

// --- Plug-ins and events --------------------------------------------------------------------------

bool FbxSdkManager::LoadPluginsDirectory(const char* folder, const char* extension)
{
    // A null extension falls back to "dll". With false as the second argument, a folder without
    // any plug-in still counts as success.
    return AdoptPluginLoader(NewObject<FbxPluginDirectoryLoader>(folder ? folder : "", extension ? extension : "dll"),
                             false);
}

bool FbxSdkManager::LoadPlugin(const char* path)
{
    return AdoptPluginLoader(NewObject<FbxPluginFileLoader>(path ? path : ""), true);
}

bool FbxSdkManager::AdoptPluginLoader(FbxPluginLoader* loader, bool needsPlugin)
{
    if (!loader)
        return false;
    // From here on the manager owns the loader. It is kept even when Load reports failure, and
    // UnloadPlugins releases it later.
    if (loaders_.Add(loader) < 0) {
        DeleteObject(loader);
        return false;
    }
    FbxPluginData data;
    data.manager = this;
    const FbxPluginLoader::State state = loader->Load(data);
    // One named library that gave no working plug-in loaded nothing.
    if (needsPlugin)
        return state == FbxPluginLoader::PluginsReady || state == FbxPluginLoader::SomePluginsFailed;
    return state != FbxPluginLoader::AllPluginsFailed;
}

void FbxSdkManager::UnloadPlugins()
{
    // Two passes: every plug-in is unloaded while all loader objects still exist, so code that
    // walks the loaders during a shutdown does not meet a freed one.
    for (FbxPluginLoader* loader : loaders_)
        loader->Unload();
    for (FbxPluginLoader* loader : loaders_)
        DeleteObject(loader);
    loaders_.ArrayFree();
}

FbxDynArray<FbxPlugin*> FbxSdkManager::GetPlugins() const
{
    FbxDynArray<FbxPlugin*> plugins;
    for (FbxPluginLoader* loader : loaders_) {
        const IntrusiveList<FbxPlugin>& list = loader->Plugins();
        for (auto* node = list.First(); node; node = list.Next(node))
            plugins.Add(node->owner);
    }
    return plugins;
}

int32_t FbxSdkManager::PluginCount() const
{
    int32_t count = 0;
    for (FbxPluginLoader* loader : loaders_)
        count += loader->Plugins().GetCount();
    return count;
}

FbxPlugin* FbxSdkManager::FindPlugin(const char* name, const char* version) const
{
    for (FbxPluginLoader* loader : loaders_) {
        const IntrusiveList<FbxPlugin>& list = loader->Plugins();
        for (auto* node = list.First(); node; node = list.Next(node)) {
            const FbxPluginDefinition& definition = node->owner->Definition();
            // Both texts must match exactly. A null version stands for the empty one and is no
            // wildcard, so it does not find a plug-in that states a version.
            if (definition.name == (name ? name : "") && definition.version == (version ? version : ""))
                return node->owner;
        }
    }
    return nullptr;
}

bool FbxSdkManager::EmitEvent(const FbxEventBase& event) const
{
    int32_t type = event.GetTypeId();
    for (FbxPluginLoader* loader : loaders_) {
        IntrusiveList<FbxEventHandler>* handlers = loader->Emitter().GetList();
        if (!handlers)
            continue;
        // The next node is read after Receive returns, so a handler must stay linked while it
        // handles the event.
        for (auto* node = handlers->First(); node; node = handlers->Next(node))
            if (node->owner->HandledTypeId() == type)
                node->owner->Receive(event);
    }
    return true;
}

// --- Messages -----------------------------------------------------------------------------------

FbxMessageEmitter* FbxSdkManager::GetMessageEmitter()
{
    if (!messageEmitter_)
        messageEmitter_ = NewObject<FbxMessageEmitter>();
    return messageEmitter_;
}

// The manager takes ownership and later releases the emitter with DeleteObject, so it must come
// from the library's allocator. Null asks for a fresh emitter.
bool FbxSdkManager::SetMessageEmitter(FbxMessageEmitter* emitter)
{
    // Setting the current emitter again must stop here, as the code below would delete it and then
    // go on using it.
    if (emitter && emitter == messageEmitter_)
        return true;
    FbxDynArray<FbxMessageListener*> listeners;
    if (messageEmitter_) {
        // The listeners are copied out before the old emitter is deleted, so that they carry on
        // with the new one.
        for (int i = 0; i < messageEmitter_->ListenerCount(); ++i)
            listeners.Add(messageEmitter_->ListenerAt(i));
        DeleteObject(messageEmitter_);
    }
    messageEmitter_ = emitter ? emitter : NewObject<FbxMessageEmitter>();
    if (messageEmitter_)
        for (FbxMessageListener* listener : listeners)
            messageEmitter_->AddListener(listener);
    // The user notification holds its own pointer to the emitter, which would otherwise still
    // refer to the deleted one.
    if (userNotification_)
        userNotification_->SetMessageEmitter(messageEmitter_);
    return true;
}

// --- Localisation -------------------------------------------------------------------------------

void FbxSdkManager::AddLocalization(FbxLocalization* localization)
{
    // Only the pointer is kept, and the manager does not destroy it. The owner must call
    // RemoveLocalization before destroying the localisation, or Localize would use a dead one.
    if (localization)
        localizations_.Add(localization);
}

void FbxSdkManager::RemoveLocalization(FbxLocalization* localization)
{
    RemoveFirst(localizations_, localization);
}

const char* FbxSdkManager::Localize(const char* identifier, const char* defaultText) const
{
    // Searched in the order they were added, and the first current table with an entry wins. Has
    // is asked first because Translate answers with a fallback for a missing entry, which would
    // end the search too early.
    for (FbxLocalization* localization : localizations_) {
        FbxTranslationTable* table = localization->GetCurrentTable();
        if (table && table->Has(identifier))
            return table->Translate(identifier, defaultText);
    }
    return defaultText ? defaultText : identifier;
}

bool FbxSdkManager::SetLanguage(const char* language)
{
    if (localizations_.GetCount() == 0)
        return false;
    bool all = true;
    // The call stands before the && so that every localisation is switched even after one has
    // failed. There is no way back on failure: if the second of three cannot load the language,
    // the first and third use it while the second keeps its old table.
    for (FbxLocalization* localization : localizations_)
        all = localization->SetLanguage(language) && all;
    return all;
}

// --- Data types -----------------------------------------------------------------------------------

FbxPropertyType FbxSdkManager::CreateDataType(const char* name, int32_t code)
{
    return FbxCreateDataType(name, code);
}

const FbxPropertyType& FbxSdkManager::FindDataType(const char* name)
{
    return FbxFindDataType(name);
}

int32_t FbxSdkManager::DataTypeCount()
{
    return FbxDataTypeCount();
}

const FbxPropertyType& FbxSdkManager::DataTypeAt(int32_t index)
{
    return FbxDataTypeAt(index);
}

FbxText ReplaceNamePrefix(const char* prefix, const char* name)
{
    // Cuts after the first "::" only: prefix "Model::" with name "Geometry::Cube" gives
    // "Model::Cube", and "A::B::C" keeps "B::C". A null name reads as empty.
    const char* text = name ? name : "";
    if (const char* separator = std::strstr(text, "::"))
        text = separator + 2;
    FbxText result(text);
    // An empty remainder stays empty, so the name "Geometry::" gives "" and not a bare prefix.
    if (!result.IsEmpty() && prefix && prefix[0])
        return FbxText(prefix) + result;
    return result;
}
