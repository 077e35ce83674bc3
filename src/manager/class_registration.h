#pragma once
// Class registration: the built-in class table, the process-wide class-name tree and the FBX
// type trees the managers keep.
//
// The first manager registers every row of FbxBuiltinClassTable once: it creates the record,
// enters it in the class-name tree (by class name, byte order; first entry of a name wins),
// offers it to its own FBX type tree (by FBX type and sub-type name; first class of a key wins)
// and stores the id in the class's handle. The last manager destroys every record of the
// class-name tree and empties the handles again, so nothing is left pointing at freed records.
// Not thread-safe: managers are made and destroyed on one thread.

#include "foundation/ordered_map.h"
#include "foundation/text.h"
#include "object/class_id.h"

#include <cstdint>

struct FbxClassRow {
    FbxClassId* id;       // the class's process-wide handle
    const char* name;
    FbxClassId* parent;   // null for the root class
    FbxObjectAllocator allocator; // null: the class cannot be instantiated through the registry
    const char* fbxTypeName;      // null: not offered to the FBX type tree
    const char* fbxSubTypeName;
    const char* namePrefix;       // null: none of its own
};
constexpr int32_t kFbxBuiltinClassCount = 97;
extern const FbxClassRow FbxBuiltinClassTable[kFbxBuiltinClassCount];

struct FbxLogMsgKindRow {
    const char* kind;
    const char* label;
};
constexpr int32_t kFbxLogMsgKindCount = 10;
extern const FbxLogMsgKindRow FbxLogMsgKindTable[kFbxLogMsgKindCount];

// A manager's map from (FBX type name, FBX sub-type name) to class, compared byte for byte.
class FbxClassTypeTree {
public:
    FbxClassTypeTree() = default;
    FbxClassTypeTree(const FbxClassTypeTree&) = delete;
    FbxClassTypeTree& operator=(const FbxClassTypeTree&) = delete;

    // Enters the class under its key unless the key is taken. Null names count as empty.
    void Offer(const FbxClassId& id, const char* fbxTypeName, const char* fbxSubTypeName);
    FbxClassId Find(const char* fbxTypeName, const char* fbxSubTypeName) const;
    // Removes every key that names the class.
    void Remove(const FbxClassId& id);
    void Clear() { tree_.Clear(); }
    int32_t Count() const { return tree_.GetCount(); }

private:
    struct Key {
        FbxText type;
        FbxText subType;
    };
    struct KeyOrder {
        int operator()(const Key& a, const Key& b) const;
    };
    FbxOrderedMap<Key, FbxClassInfo*, KeyOrder> tree_;
};

// --- The process-wide class-name tree ---------------------------------------------------------
FbxClassId FbxFindClass(const char* name);
// False for a null id or a name already present.
bool FbxRegisterClassName(const FbxClassId& id);
// Takes the class out of the tree (the record is not destroyed).
void FbxUnregisterClassName(const FbxClassId& id);
int32_t FbxClassCount();
// The class after the given one in name order; the first for a null id; null after the last
// or for an id that is not in the tree.
FbxClassId FbxNextClass(const FbxClassId& id);

// Registers the built-in table (and the log-message kinds) into the class-name tree and the
// given FBX type tree. Run once by the first manager. False when a record could not be made
// (the rows that were made stay registered; FbxUnregisterClasses removes them).
bool FbxRegisterClasses(FbxClassTypeTree& typeTree);
// Unregisters the log-message kinds, destroys every record of the class-name tree (run-time
// classes included) and empties every built-in handle. Run by the last manager.
void FbxUnregisterClasses();
