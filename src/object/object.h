#pragma once
// FbxObject: the base class of every scene element, document, setting and IO object.
//
// Design
// - Objects are created only through a manager (FbxSdkManager::CreateObjectOfClass, which
//   calls the class record's allocator) and destroyed only by Dispose. An allocator takes a
//   block from FbxMemAlloc, constructs the object in place (FbxObject(manager, name)), runs
//   Construct(source) and sets flag 0x1. Dispose unregisters, Destruct()s, runs the destructor
//   chain and frees the block. There is no reference count.
// - Every object owns one property table (its root property, id 0), an instance of its class's
//   property template (or of a clone source's table). The first instance of a class builds the
//   template: its ConstructProperties runs on a fresh table whose definitions are then pushed
//   into the template; later instances find the template and only instance it.
// - All connections of an object are those of its root property (see FbxPropertyRef).
// - Classes are ordinary C++ classes with virtual functions; each class has a process-wide
//   FbxClassId static (FBX_OBJECT_DECLARE / FBX_OBJECT_IMPLEMENT) filled by registration.
// - Nothing throws. Not thread-safe: construction, disposal and the manager's teardown run on
//   one thread.

#include "foundation/dyn_array.h"
#include "foundation/object_spill_store.h"
#include "foundation/text.h"
#include "foundation/text_list.h"
#include "object/class_id.h"
#include "object/event_emitter.h"
#include "object/property_ref.h"

#include <cstdint>
#include <new>

class FbxSdkManager;
class FbxDocument;
class FbxScene;
class FbxLibrary;
class FbxByteStream;
class FbxMessage;
class FbxObjectFilter;
class FbxEventBase;
class FbxObject;

// A test on objects, used to narrow queries (ImplementationCount / ImplementationAt).
class FbxCriteria {
public:
    virtual ~FbxCriteria() = default;
    virtual bool Accepts(const FbxObject* object) const = 0;
};

// Object flag bits.
constexpr uint32_t FbxObjectFlagListensToProperties = 0x1;
constexpr uint32_t FbxSystemObjectFlag = 0x2;
constexpr uint32_t FbxObjectFlagSavable = 0x4;
constexpr uint32_t FbxObjectFlag8 = 0x8;
constexpr uint32_t FbxObjectFlagContentLoaded = 0x20;
constexpr uint32_t FbxObjectFlagCloning = 0x10000;
constexpr uint32_t FbxObjectInitialFlags = 0x24;

// Process-wide flag: set while the manager tears down every object; Destruct then neither
// disposes of sources nor disconnects, and connection points drop their lists silently.
void FbxSetDestroyingAll(bool on);
bool FbxIsDestroyingAll();

// Set while a bulk disposal runs (null otherwise): the objects it disposes of one by one,
// sorted by address. A Destruct walk leaves them alive for the bulk disposal instead of taking
// them along as sources, so it never meets an object that is already gone.
void FbxSetBulkDisposal(const FbxDynArray<FbxObject*>* sortedObjects);

// The record handed to ConnectNotify of both owners for every connect (kinds 0 request, 1
// before, 2 after) and disconnect (3, 4, 5). Side 0: called on the destination (a source was
// linked or unlinked); 1: called on the source.
struct FbxConnectEvent {
    enum Kind : int32_t {
        ConnectRequest = 0,
        ConnectBefore = 1,
        ConnectAfter = 2,
        DisconnectRequest = 3,
        DisconnectBefore = 4,
        DisconnectAfter = 5,
    };
    int32_t kind;
    int32_t side;
    const FbxPropertyRef* source;
    const FbxPropertyRef* destination;

    // The destination's owner when the destination is a root property whose owner is an
    // FbxDocument (resp. any FbxObject); null otherwise.
    FbxDocument* DestinationDocument() const;
    FbxObject* DestinationObject() const;
};

class FbxObjectName {
public:
    FbxObjectName() = default;
    explicit FbxObjectName(const char* name) : initialName_(name ? name : ""), currentName_(name ? name : "") {}

    // Initial and current names of other; spare text and name space empty.
    void FromNames(const FbxObjectName& other);
    void SetBothNames(const char* name);
    void SetName(const char* name) { currentName_ = name ? name : ""; }
    const char* GetName() const { return currentName_.CStr(); }
    const FbxText& GetNameText() const { return currentName_; }
    const char* GetInitialName() const { return initialName_.CStr(); }
    void SetNameSpace(const char* nameSpace) { nameSpace_ = nameSpace ? nameSpace : ""; }
    const char* GetNameSpace() const { return nameSpace_.CStr(); }
    void SetSpare(const char* text) { spare_ = text ? text : ""; }
    const char* GetSpare() const { return spare_.CStr(); }
    bool NameChanged() const { return !(initialName_ == currentName_); }
    // All four texts.
    void Assign(const FbxObjectName& other);
    // The name-space parts split at separator, last part first (new texts owned by the array).
    void SplitNameSpace(char separator, FbxDynArray<FbxText*>& parts) const;

private:
    FbxText spare_;
    FbxText initialName_;
    FbxText currentName_;
    FbxText nameSpace_;
};

template <class T>
FbxObject* FbxObjectAllocate(FbxSdkManager* manager, const char* name, const FbxObject* source);

// Clone types.
enum FbxCloneType : int32_t {
    FbxCloneReference = 0, // copy of the values; no tie to the source
    FbxCloneInstance = 1,  // property table instances the source's: values follow until set
};

class FbxObject : public FbxObjectContent {
public:
    // --- Class identity -----------------------------------------------------------------------
    static FbxClassId ClassId;
    static FbxObject* Allocate(FbxSdkManager* manager, const char* name, const FbxObject* source);
    static FbxObject* CreateInManager(FbxSdkManager* manager, const char* name);
    static FbxObject* CreateInContainer(FbxObject* container, const char* name);

    // --- The 23 virtual operations ----------------------------------------------------------
    virtual ~FbxObject();
    virtual FbxClassId GetClassId() const { return ClassId; }
    virtual FbxObject& Copy(const FbxObject& source);
    virtual FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const;
    virtual bool GetFlag8() const { return (flags_ & FbxObjectFlag8) != 0; }
    virtual void SetFlag8(bool on) { SetFlags(FbxObjectFlag8, on); }
    bool ContentWriteTo(FbxByteStream& stream) override;
    bool ContentReadFrom(FbxByteStream& stream) override;
    virtual const char* GetLocalizedName(const char* textId, const char* defaultText = nullptr) const;
    virtual FbxText GetUrl() const;
    virtual bool SetUrl(const char* url);
    virtual void Compact() {}
    virtual void Construct(const FbxObject* source);
    virtual void ConstructProperties(bool forTemplate);
    virtual void Destruct(bool recursive);
    virtual void ContentClear() {}
    virtual SpillStoreBase* GetPeripheral();
    virtual bool ReservedQuery() { return false; }
    virtual void SetDocument(FbxDocument* document);
    virtual const char* GetFbxSubTypeName() const;
    virtual FbxTextList* GetTypeFlags() const;
    virtual bool ConnectNotify(const FbxConnectEvent& event);
    virtual bool PropertyNotify(int32_t kind, const FbxPropertyRef& property);

    // --- Creation and destruction -----------------------------------------------------------
    // Destroys the object; the pointer is dead afterwards.
    void Dispose(bool recursive = false);

    // --- Identity, class and flags ----------------------------------------------------------
    FbxSdkManager* OwningManager() const { return manager_; }
    const int64_t* UniqueId() const { return &uniqueId_; }
    int64_t GetUniqueId() const { return uniqueId_; }
    FbxClassId RuntimeClassId() const { return runtimeClassId_.IsValid() ? runtimeClassId_ : GetClassId(); }
    void SetRuntimeClassId(const FbxClassId& id) { runtimeClassId_ = id; }
    bool RuntimeIsA(const FbxClassId& id) const { return RuntimeClassId().IsA(id); }
    bool IsRuntimeClassDifferent() const { return runtimeClassId_ != GetClassId(); }
    bool IsSameClassAs(const FbxObject* other) const;
    template <class T>
    bool Is() const
    {
        return RuntimeIsA(T::ClassId);
    }
    void SetFlags(uint32_t bits, bool on) { flags_ = on ? (flags_ | bits) : (flags_ & ~bits); }
    bool TestFlags(uint32_t bits) const { return (flags_ & bits) != 0; }
    void SetAllFlags(uint32_t flags) { flags_ = flags; }
    uint32_t GetAllFlags() const { return flags_; }
    // Where the manager lists the object (-1: not listed); the manager's own bookkeeping.
    int32_t ManagerSlot() const { return managerSlot_; }
    void SetManagerSlot(int32_t slot) { managerSlot_ = slot; }

    // --- Names --------------------------------------------------------------------------------
    const char* Name() const { return name_.GetName(); }
    FbxText NameAsText() const { return name_.GetNameText(); }
    void Rename(const char* name) { name_.SetName(name); }
    void SetNameAndInitialName(const char* name) { name_.SetBothNames(name); }
    const char* InitialName() const { return name_.GetInitialName(); }
    const char* NameSpace() const { return name_.GetNameSpace(); }
    void SetNameSpace(const char* nameSpace) { name_.SetNameSpace(nameSpace); }
    const char* NamePrefix() const { return RuntimeClassId().GetNamePrefix(); }
    FbxText NameWithPrefix() const;
    FbxText NameWithoutNameSpace() const;
    void NameSpaceParts(char separator, FbxDynArray<FbxText*>& parts) const { name_.SplitNameSpace(separator, parts); }
    const FbxObjectName& GetNameRecord() const { return name_; }
    FbxObjectName& GetNameRecord() { return name_; }
    static FbxText StripNamePrefix(const FbxText& name);
    static const char* StripNamePrefixCStr(const char* name);
    static FbxText NameAfterLastColon(const char* name);

    // --- Documents ----------------------------------------------------------------------------
    FbxDocument* GetDocument() const;
    FbxScene* GetScene() const;
    FbxLibrary* GetLibrary() const;
    FbxDocument* GetRootDocument() const;

    // --- Properties ---------------------------------------------------------------------------
    const FbxPropertyRef& RootProperty() const { return rootProperty_; }
    FbxPropertyRef FindProperty(const char* name, bool caseSensitive = true) const;
    FbxPropertyRef FindPropertyOfType(const char* name, const FbxPropertyType& type, bool caseSensitive = true) const;
    FbxPropertyRef FindPropertyHierarchical(const char* path, bool caseSensitive = true) const;
    FbxPropertyRef FirstProperty() const;
    FbxPropertyRef NextProperty(const FbxPropertyRef& property) const;
    int32_t PropertyCount() const;
    FbxPropertyRef DestinationPropertyAt(int32_t index) const;
    FbxPropertyRefCore GetClassPropertyTemplate() const;
    void SetClassPropertyTemplate(const FbxPropertyRefCore& templateRoot);
    void CopyPropertyValues(const FbxObject& source);
    static void CopyPropertyTree(const FbxPropertyRef& destination, const FbxPropertyRef& source);
    void ResetPropertiesToTemplate();
    bool HasEqualPropertyValues(const FbxObject& other) const;
    bool HasDifferentPropertyValues(const FbxObject& other) const { return !HasEqualPropertyValues(other); }

    // --- Property-table instancing ----------------------------------------------------------
    bool IsInstance() const;
    FbxObject* GetInstanceSource() const;
    bool IsInstanced() const;
    int32_t InstanceObjectCount() const;
    FbxObject* InstanceObjectAt(int32_t index) const;

    // --- Content ------------------------------------------------------------------------------
    int32_t ContentLoad();
    int32_t ContentUnload();
    bool ContentIsLoaded() const override { return (flags_ & FbxObjectFlagContentLoaded) != 0; }
    void ContentLock() { ++contentLockCount_; }
    int32_t ContentUnlock();
    bool ContentIsLocked() const { return contentLockCount_ > 0; }

    // --- User data ----------------------------------------------------------------------------
    void SetUserData(const void* key, void* value);
    void* GetUserData(const void* key) const;

    // --- Links to other objects -------------------------------------------------------------
    bool ConnectToDestination(FbxObject* destination);
    bool DisconnectFromDestination(FbxObject* destination);
    bool SetReferenceTarget(FbxObject* target);
    FbxObject* GetReferenceTarget() const { return referenceTarget_; }
    bool HasReferenceTarget() const { return referenceTarget_ != nullptr; }
    // Frees the root property's connection lists without notices (before a teardown).
    void DropConnectionsSilently();

    // Source and destination objects of the root property (optionally filtered).
    int32_t SourceObjectCount() const { return rootProperty_.SourceObjectCountUnfiltered(); }
    FbxObject* SourceObjectAt(int32_t index) const { return rootProperty_.SourceObjectAtUnfiltered(index); }
    int32_t DestinationObjectCount() const { return rootProperty_.DestinationObjectCountUnfiltered(); }
    FbxObject* DestinationObjectAt(int32_t index) const { return rootProperty_.DestinationObjectAtUnfiltered(index); }

    // --- Implementations, messages, events --------------------------------------------------
    int32_t ImplementationCount(const FbxCriteria* criterion = nullptr) const;
    FbxObject* ImplementationAt(int32_t index, const FbxCriteria* criterion = nullptr) const;
    void EmitMessage(FbxMessage* message) const;
    FbxEventEmitter& Listeners() { return listeners_; }
    void EmitEvent(const FbxEventBase& event) const { listeners_.Emit(event); }

protected:
    FbxObject(FbxSdkManager* manager, const char* name);
    template <class T>
    friend FbxObject* FbxObjectAllocate(FbxSdkManager* manager, const char* name, const FbxObject* source);

    FbxPropertyRef& RootPropertyRef() { return rootProperty_; }

    // The base parts of Destruct and SetDocument run as explicit-stack walks, so a chain of
    // connected objects as long as a file makes it never deepens the call stack.
    void FinishDestruct();
    void AdoptDocument(FbxDocument* document);

private:
    struct UserDataPair {
        const void* key;
        void* value;
    };

    FbxEventEmitter listeners_;
    FbxPropertyRef rootProperty_;
    FbxObjectName name_;
    FbxClassId runtimeClassId_;
    UserDataPair* userData_ = nullptr;
    FbxSdkManager* manager_ = nullptr;
    FbxObject* referenceTarget_ = nullptr;
    int64_t uniqueId_ = 0;
    uint32_t flags_ = FbxObjectInitialFlags;
    int32_t contentLockCount_ = 1;
    int32_t userDataCount_ = 0;
    int32_t managerSlot_ = -1;
};

// The allocator every class uses: FbxMemAlloc, placement construction, Construct(source), flag
// 0x1. Null when the block cannot be allocated.
template <class T>
FbxObject* FbxObjectAllocate(FbxSdkManager* manager, const char* name, const FbxObject* source)
{
    void* block = FbxMemAlloc(sizeof(T));
    if (!block)
        return nullptr;
    T* object = new (block) T(manager, name);
    object->Construct(source);
    object->SetFlags(FbxObjectFlagListensToProperties, true);
    return object;
}

// Creates an object of the class through the manager (until the manager exists: through the
// hook below; null without one).
FbxObject* FbxCreateObjectOfClass(FbxSdkManager* manager, const FbxClassId& classId, const char* name,
                                  FbxObject* container, const FbxObject* cloneSource);

// The manager services the object layer calls, and the class statics of the document classes
// it tests against. The manager installs them at registration (tests install their own); a
// null hook answers false / nothing / null, a null class pointer matches no object.
struct FbxObjectManagerHooks {
    bool (*canDestroySource)(FbxObject* destination, FbxObject* source, bool recursive) = nullptr;
    void (*unregisterObject)(FbxSdkManager* manager, FbxObject* object) = nullptr;
    FbxObject* (*createObjectOfClass)(FbxSdkManager* manager, const FbxClassId& classId, const char* name,
                                      FbxObject* container, const FbxObject* cloneSource) = nullptr;
    const char* (*localize)(FbxSdkManager* manager, const char* textId, const char* defaultText) = nullptr;
    // Takes the message.
    void (*emitMessage)(FbxSdkManager* manager, FbxMessage* message) = nullptr;
    const FbxClassId* documentClass = nullptr;
    const FbxClassId* sceneClass = nullptr;
    const FbxClassId* libraryClass = nullptr;
    const FbxClassId* implementationClass = nullptr;
};
void FbxSetObjectManagerHooks(const FbxObjectManagerHooks& hooks);
const FbxObjectManagerHooks& FbxGetObjectManagerHooks();

// Class boilerplate: the class-identity static, GetClassId, the allocator and the two Create
// entry points. The class needs a constructor (FbxSdkManager*, const char* name).
#define FBX_OBJECT_DECLARE_IDENTITY(Class, Parent)                                                 \
public:                                                                                            \
    using ParentClass = Parent;                                                                    \
    static FbxClassId ClassId;                                                                     \
    FbxClassId GetClassId() const override { return ClassId; }                                    \
    static Class* Create(FbxSdkManager* manager, const char* name)                                 \
    {                                                                                              \
        return static_cast<Class*>(FbxCreateObjectOfClass(manager, ClassId, name, nullptr, nullptr)); \
    }                                                                                              \
    static Class* Create(FbxObject* container, const char* name)                                   \
    {                                                                                              \
        if (!container || !container->OwningManager())                                             \
            return nullptr;                                                                        \
        return static_cast<Class*>(                                                                \
            FbxCreateObjectOfClass(container->OwningManager(), ClassId, name, container, nullptr)); \
    }

#define FBX_OBJECT_DECLARE(Class, Parent)                                                          \
    FBX_OBJECT_DECLARE_IDENTITY(Class, Parent)                                                     \
    static FbxObject* Allocate(FbxSdkManager* manager, const char* name, const FbxObject* source)  \
    {                                                                                              \
        return FbxObjectAllocate<Class>(manager, name, source);                                    \
    }                                                                                              \
    template <class T>                                                                             \
    friend FbxObject* FbxObjectAllocate(FbxSdkManager* manager, const char* name, const FbxObject* source); \
                                                                                                   \
private:

// The same for a class that cannot be instantiated (it has pure virtual operations): its
// allocator gives null, as does creation through its class record.
#define FBX_OBJECT_DECLARE_ABSTRACT(Class, Parent)                                                 \
    FBX_OBJECT_DECLARE_IDENTITY(Class, Parent)                                                     \
    static FbxObject* Allocate(FbxSdkManager*, const char*, const FbxObject*) { return nullptr; }  \
                                                                                                   \
private:

#define FBX_OBJECT_IMPLEMENT(Class) FbxClassId Class::ClassId
