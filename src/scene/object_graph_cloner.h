#pragma once
// Object-graph cloning: clones an object together with the objects connected to it as sources
// (recursively), then rebuilds among the clones the connections the originals had and points
// the material and texture layer elements of cloned geometries at the cloned materials and
// textures. A clone map records, per original, how it is cloned and its clone; a map passed in
// by a caller keeps its entries, so later calls reuse the clones already made.
//
// A failed clone leaves nothing half made: every clone made by the failing call is disposed of
// and its entry goes back to "not cloned" (clones of earlier calls stay).

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"

#include <cstdint>

class FbxObject;
class FbxObjectFilter;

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

    void Init(int32_t source, int32_t externalDestination, int32_t type)
    {
        sourcePolicy = source;
        externalDestinationPolicy = externalDestination;
        cloneType = type;
        clone = nullptr;
        layerElementsDone = connectionsDone = false;
    }
    static FbxCloneRecord Make(int32_t sourcePolicy, int32_t externalDestinationPolicy, int32_t cloneType)
    {
        FbxCloneRecord record;
        record.Init(sourcePolicy, externalDestinationPolicy, cloneType);
        return record;
    }
};

using FbxCloneMap = FbxOrderedMap<FbxObject*, FbxCloneRecord>;

class FbxObjectGraphCloner {
public:
    FbxObjectGraphCloner() = default;
    FbxObjectGraphCloner(const FbxObjectGraphCloner&) = delete;
    FbxObjectGraphCloner& operator=(const FbxObjectGraphCloner&) = delete;
    virtual ~FbxObjectGraphCloner() = default;

    // The clone of the object with its sources; null for a null object and when any clone or
    // connection failed (never the original). Without a map a temporary one is used.
    static FbxObject* CloneGraph(FbxObject* object, FbxCloneMap* map = nullptr, FbxObject* container = nullptr);
    static FbxObject* CloneWithTemporaryMap(FbxObject* object, FbxObject* container);

    // Clones every entry without a clone into the container, then rebuilds layer elements and
    // connections of every entry. False when anything failed; the clones this call made are
    // then disposed of and their entries reset.
    virtual bool CloneAll(FbxCloneMap& map, FbxObject* container);
    // Enters, with copies of the record, every object connected to the object as a source (to
    // the depth) that the filter accepts; existing entries stay. Outside the original's
    // document, the layer and stack of a gathered curve node are entered too. The object
    // itself is not entered.
    virtual void AddObject(FbxCloneMap& map, FbxObject* object, const FbxCloneRecord& record,
                           const FbxObjectFilter& filter, int32_t depth);
    void AddObject(FbxCloneMap& map, FbxObject* object, const FbxCloneRecord& record, int32_t depth);
    // Appends to list the characters that use the object (through property links of its root
    // property) and their input objects, unless they are in the map or the list already.
    virtual void AddCharacterDependents(FbxObject* object, const FbxCloneMap& map, FbxDynArray<FbxObject*>& list);
    // Deformers, clusters, shapes and blend-shape channels that belong to a geometry: its own
    // clone operation handles them, so the graph leaves them out.
    virtual bool IsDeformationPart(const FbxObject* object) const;

    // Sets (and returns) whether clones stay in the original's document: no container, the
    // container is one of the object's documents, or shares one with it. Sticky once set.
    bool CheckSameDocument(const FbxObject* object, const FbxObject* container);
    bool SameDocument() const { return sameDocument_; }

    static bool RebuildLayerElements(FbxCloneMap::Node* entry, FbxCloneMap& map);
    bool RebuildConnections(FbxCloneMap::Node* entry, FbxCloneMap& map) const;

private:
    bool sameDocument_ = false;
};
