#pragma once
// FbxSdkManager: the root of the library. Every object and document is created through a
// manager, registered with it and disposed of by it. The first manager of the process sets up
// the process-wide state (property-name pool, class records, data types) and the last one
// tears it down, except the name pool, which stays for the process; a manager made after that
// sets everything up again. A host normally keeps
// one manager for the life of its work. Not thread-safe: managers are made, used and
// destroyed on one thread.

#include "foundation/dyn_array.h"
#include "object/class_id.h"
#include "object/property_type.h"
#include "scene/xref_manager.h"

#include <cstdint>

class FbxObject;
class FbxDocument;
class FbxScene;
class FbxLibrary;
class FbxIOSettings;
class FbxEventBase;
class FbxMessageEmitter;
class FbxPlugin;
class FbxPluginLoader;
class FbxClassTypeTree;
class FbxUserNotification;
class FbxPluginRegistry;
class FbxLocalization;

// A manager's list of its objects in creation order. Each object keeps its slot, so removing
// one leaves a hole in constant time; the holes are closed when an index is asked for or when
// they outnumber the objects, which keeps disposing of n objects in any order linear.
template <class T>
class FbxObjectRoster {
public:
    int32_t Count() const { return live_; }
    // Closes the holes first: indices count live objects only.
    T* At(int32_t index) const;
    bool Contains(const T* object) const;
    // False when the object is listed already.
    bool Add(T* object);
    bool Remove(T* object);
    // Unlists the object but keeps its slot, still counted, until SettleDeferred; the object
    // may be gone by then, so a deferred slot is never read through.
    void Defer(T* object);
    // Drops the deferred slots and puts the list in address order (kept cheaply when it is
    // in that order already).
    void SettleDeferred();
    // Raw slots, holes included, for walks that dispose of objects as they go: a walk must
    // start again when the generation changes (the slots moved).
    int32_t SlotCount() const { return items_.GetCount(); }
    T* Slot(int32_t slot) const { return items_[slot]; }
    // Empties a slot without touching the object it held (which may be gone).
    void ClearSlot(int32_t slot);
    uint32_t Generation() const { return generation_; }
    void Compact() const;

private:
    mutable FbxDynArray<T*> items_;
    mutable FbxDynArray<uint8_t> pending_; // per slot: deferred
    mutable FbxDynArray<int32_t> deferred_; // the deferred slots
    mutable uint32_t generation_ = 0;
    int32_t live_ = 0;
    bool addressOrdered_ = false;
    const T* highestAddress_ = nullptr;
};

class FbxSdkManager {
public:
    // Null when the manager or its internal records cannot be allocated.
    static FbxSdkManager* Create();
    // Runs the teardown and frees the manager; null is ignored.
    virtual void Destroy();
    virtual FbxIOSettings* GetIOSettings() const { return ioSettings_; }
    // Not owned, not counted.
    virtual void SetIOSettings(FbxIOSettings* settings) { ioSettings_ = settings; }

    FbxSdkManager(const FbxSdkManager&) = delete;
    FbxSdkManager& operator=(const FbxSdkManager&) = delete;

    // "2019.0 Release (b92b15b23)" with full, "2019.0" without.
    static const char* GetVersion(bool full = true);
    static void GetFileFormatVersion(int32_t& major, int32_t& minor, int32_t& revision);
    // The oldest live manager; null when none lives.
    static FbxSdkManager* GetDefaultManager();

    // --- Objects and documents --------------------------------------------------------------
    FbxObject* CreateObjectOfClass(const FbxClassId& classId, const char* name, FbxObject* container = nullptr,
                                   const FbxObject* cloneSource = nullptr);
    void RegisterObject(FbxObject* object);
    void UnregisterObject(FbxObject* object);
    void RegisterObjects(const FbxDynArray<FbxObject*>& objects);
    void UnregisterObjects(const FbxDynArray<FbxObject*>& objects);
    // Objects unregistered from now until the matching end stay listed and counted; the end
    // unlists them and leaves the lists in address order.
    void BeginDeferredRemoval() { ++deferredDepth_; }
    void EndDeferredRemoval();
    int32_t DocumentCount() const { return documents_.Count(); }
    FbxDocument* DocumentAt(int32_t index) const;
    int32_t ObjectCount() const { return objects_.Count(); }
    FbxObject* ObjectAt(int32_t index) const;

    int32_t AddSystemObject(FbxObject* object);
    bool RemoveSystemObject(FbxObject* object);
    bool ClearSystemFlag(FbxObject* object);
    int32_t SystemObjectCount() const { return systemObjects_.GetCount(); }
    FbxObject* SystemObjectAt(int32_t index) const { return systemObjects_[index]; }
    void DestroyAllButSystemObjects();

    // Whether the source is disposed of together with the destination.
    static bool CanDestroySource(FbxObject* destination, FbxObject* source, bool defaultAnswer);
    // The manager's "FbxSdkDefaultEvaluator", made on first use (null when that fails).
    FbxObject* DefaultEvaluator();
    // The same without making one.
    FbxObject* ExistingDefaultEvaluator() const { return defaultEvaluator_; }

    // --- Scene references ---------------------------------------------------------------------
    // Scene references read from files belong to no document: the manager lists them (without
    // a second ownership: they are disposed of with its objects, and leave the list then).
    void AddSceneReference(FbxObject* reference);
    int32_t SceneReferenceCount() const { return sceneReferences_.GetCount(); }
    FbxObject* SceneReferenceAt(int32_t index) const;

    // --- Bind poses -------------------------------------------------------------------------
    // The scene's poses that are bind poses (0 for null).
    static int32_t BindPoseCount(const FbxScene* scene);
    // Gives every skinned node of the scene that no bind pose of this manager covers, and the
    // bones of its first skin, entries in one bind pose "FbxSDKBindPose" made on first need.
    void CreateMissingBindPoses(FbxScene* scene);

    // --- Classes ----------------------------------------------------------------------------
    FbxClassId FindClass(const char* name) const;
    FbxClassId FindClassByFbxType(const char* fbxTypeName, const char* fbxSubTypeName) const;
    FbxClassId RegisterRuntimeClass(const char* name, const FbxClassId& parent, FbxObjectAllocator allocator,
                                    const char* fbxTypeName, const char* fbxSubTypeName);
    bool RegisterClassName(const FbxClassId& id);
    FbxClassId OverrideClassAllocator(const FbxClassId& id, FbxObjectAllocator allocator);
    // Disposes of the class's objects (descendants included), forgets the class and destroys
    // its record.
    void UnregisterClass(FbxClassId id);
    int32_t ClassCount() const;
    FbxClassId NextClass(const FbxClassId& id) const;

    // --- Libraries ----------------------------------------------------------------------------
    FbxLibrary* GetLibraryRoot() const { return rootLibrary_; }
    FbxLibrary* GetSystemLibraries() const { return systemLibraries_; }
    FbxLibrary* GetUserLibraries() const { return userLibraries_; }

    // --- External references ---------------------------------------------------------------
    // The manager's resolver of file references; built and destroyed with the manager.
    FbxXRefManager& XRefManager() { return xrefManager_; }
    const FbxXRefManager& XRefManager() const { return xrefManager_; }

    // --- File formats -------------------------------------------------------------------------
    // The manager's reader/writer registry, made with the manager; null only when that
    // allocation failed.
    FbxPluginRegistry* GetPluginRegistry() const { return pluginRegistry_; }

    // --- Plug-ins and events ------------------------------------------------------------------
    // Loads the folder's libraries with the extension ("dll" when null). False when the loader
    // cannot be made or every plug-in it found failed to initialise. An empty folder text names
    // no folder: nothing is listed or loaded.
    bool LoadPluginsDirectory(const char* folder, const char* extension = nullptr);
    // Loads the library at the path (a bare name is taken in the current folder, never searched
    // for). False when no plug-in of it initialised: missing, not a plug-in, or all failed.
    bool LoadPlugin(const char* path);
    // Takes a loader made with FbxNew (plug-ins built into the host), loads it and keeps it
    // like the loaders above. False when it cannot be kept (it is then destroyed) or every
    // plug-in it registered failed to initialise; with needsPlugin, also when it gave none.
    bool AdoptPluginLoader(FbxPluginLoader* loader, bool needsPlugin = false);
    void UnloadPlugins();
    // Every plug-in of every loader, loader by loader.
    FbxDynArray<FbxPlugin*> GetPlugins() const;
    int32_t PluginCount() const;
    FbxPlugin* FindPlugin(const char* name, const char* version) const;
    // Hands the event to the handlers of every loader's emitter registered for its type.
    bool EmitEvent(const FbxEventBase& event) const;

    // --- Messages -----------------------------------------------------------------------------
    // Made empty on first use; null only when that allocation fails.
    FbxMessageEmitter* GetMessageEmitter();
    // Takes the new emitter (null: a fresh empty one); the listeners move over.
    bool SetMessageEmitter(FbxMessageEmitter* emitter);

    // --- User notification ----------------------------------------------------------------------
    // Owned; destroyed (after closing) with the manager. Null when none was made.
    FbxUserNotification* GetUserNotification() const { return userNotification_; }
    // Stores the pointer; the caller destroys any previous one.
    void SetUserNotification(FbxUserNotification* notification) { userNotification_ = notification; }

    // --- Localisation -------------------------------------------------------------------------
    // The list holds the objects without owning them.
    void AddLocalization(FbxLocalization* localization);
    void RemoveLocalization(FbxLocalization* localization);
    // The first listed object whose current table has the identifier translates it; else the
    // default text, or the identifier itself when there is no default.
    const char* Localize(const char* identifier, const char* defaultText = nullptr) const;
    // Sets the language on every listed object; false when the list is empty or any fails.
    bool SetLanguage(const char* language);

    // --- Data types ---------------------------------------------------------------------------
    static FbxPropertyType CreateDataType(const char* name, int32_t code);
    static const FbxPropertyType& FindDataType(const char* name);
    static int32_t DataTypeCount();
    static const FbxPropertyType& DataTypeAt(int32_t index);

    // --- Process-wide state, for checks ----------------------------------------------------------
    static int32_t ManagerCount();

protected:
    FbxSdkManager() = default;
    virtual ~FbxSdkManager();

private:
    bool Construct();

    FbxObjectRoster<FbxObject> objects_;
    FbxObjectRoster<FbxDocument> documents_;
    FbxIOSettings* ioSettings_ = nullptr;
    FbxMessageEmitter* messageEmitter_ = nullptr;
    FbxUserNotification* userNotification_ = nullptr;
    FbxDynArray<FbxLocalization*> localizations_;
    FbxDynArray<FbxObject*> systemObjects_;
    FbxObject* defaultEvaluator_ = nullptr;
    FbxDynArray<FbxObject*> sceneReferences_;
    int32_t deferredDepth_ = 0;
    FbxClassTypeTree* typeTree_ = nullptr;
    FbxLibrary* rootLibrary_ = nullptr;
    FbxLibrary* systemLibraries_ = nullptr;
    FbxLibrary* userLibraries_ = nullptr;
    FbxDynArray<FbxPluginLoader*> loaders_;
    FbxPluginRegistry* pluginRegistry_ = nullptr;
    FbxXRefManager xrefManager_;
    bool counted_ = false;
};

// A copy of name without everything up to and including its first "::", with the prefix put
// in front when both are non-empty.
FbxText ReplaceNamePrefix(const char* prefix, const char* name);
