#pragma once
// Object-graph cloning: clones an object together with the objects connected to it as sources
// (recursively), then rebuilds among the clones the connections the originals had. A clone map
// records, per original, how it is cloned and its clone; a map passed in by a caller keeps its
// entries, so later calls reuse the clones already made.

#include "foundation/ordered_map.h"

#include <cstdint>

class FbxObject;

struct FbxCloneRecord {
    // Source policy bits.
    static constexpr int32_t kConnectOriginalSources = 1; // a source not cloned joins the clone too
    static constexpr int32_t kReplaceClonedSources = 2;   // a cloned source is replaced by its clone
    // External-destination policy bit: the clone joins the original's destinations outside the set.
    static constexpr int32_t kConnectExternalDestinations = 1;

    int32_t cloneType = 0;
    int32_t sourcePolicy = 0;
    int32_t externalDestinationPolicy = 0;
    FbxObject* clone = nullptr;
    bool layerElementsDone = false;
    bool connectionsDone = false;

    static FbxCloneRecord Make(int32_t sourcePolicy, int32_t externalDestinationPolicy, int32_t cloneType)
    {
        FbxCloneRecord record;
        record.sourcePolicy = sourcePolicy;
        record.externalDestinationPolicy = externalDestinationPolicy;
        record.cloneType = cloneType;
        return record;
    }
};

using FbxCloneMap = FbxOrderedMap<FbxObject*, FbxCloneRecord>;

class FbxObjectGraphCloner {
public:
    // The clone of the object with its sources; null for a null object and when any clone or
    // connection fails (never the original). Without a map a temporary one is used.
    static FbxObject* CloneGraph(FbxObject* object, FbxCloneMap* map = nullptr, FbxObject* container = nullptr);

    // Enters every object connected to the object as a source, to the depth, with a copy of the
    // record (existing entries stay). The object itself is not entered.
    void AddObject(FbxCloneMap& map, FbxObject* object, const FbxCloneRecord& record, int32_t depth);
    // Clones every entry without a clone into the container, then rebuilds the connections;
    // false when anything failed (clones made stay in the container).
    bool CloneAll(FbxCloneMap& map, FbxObject* container);

    bool CheckSameDocument(const FbxObject* object, const FbxObject* container);

private:
    static bool RebuildConnections(FbxCloneMap::Node* entry, FbxCloneMap& map);

    bool sameDocument_ = false;
};
