#pragma once
// AlembicCacheReader: an Alembic archive seen as cache channels. A channel is one animated
// property of a collected object, named "<object full name>[<property name>]"; channel indexes
// are handed out in the order channels are first asked for. The reader also keeps what the
// import of a whole archive into a scene works on (object records, scene hooks, cache).
//
// Archives come from the installed AlembicArchiveFactory; this build's own back end reads none.

#include "cache/alembic/alembic_archive.h"
#include "cache/alembic/scene_support.h"
#include "cache/alembic/schema_reader.h"
#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/text.h"
#include "foundation/time.h"

#include <cstdint>

class FbxCache;
class FbxMesh;
class FbxNode;
class FbxObject;
class FbxReturnStatus;
class FbxScene;
class FbxSurfaceMaterial;

// Channel kinds by property name.
inline constexpr int32_t kAlembicChannelPositions = 0; // array "P"
inline constexpr int32_t kAlembicChannelNormals = 1;   // array "N"
inline constexpr int32_t kAlembicChannelUValues = 2;   // array "U"
inline constexpr int32_t kAlembicChannelOther = 5;

class AlembicCacheReader {
public:
    struct ObjectRecord {
        AlembicSchemaReader* schema = nullptr; // null when no schema applies
        FbxObject* node = nullptr;             // set by a scene import: a node, or a material
    };

    struct Channel {
        int32_t propertyIndex = 0;
        int32_t isArray = 0;
        FbxText name;
        int32_t valueSize = 0;
        int32_t extent = 0;
        int32_t elementCount = 0;
        int32_t floating = 0;
        int32_t kind = kAlembicChannelOther;
    };

    struct ChannelList {
        AlembicCacheReader* reader = nullptr;
        FbxDynArray<Channel*> channels;
        ObjectRecord* record = nullptr;
    };

    // A hierarchy flag other than 0 collects transforms and reads untransformed values; 0
    // skips transforms and reads values in world space. A null factory means the installed one.
    explicit AlembicCacheReader(int32_t hierarchy, AlembicArchiveFactory* factory = nullptr);
    ~AlembicCacheReader();
    AlembicCacheReader(const AlembicCacheReader&) = delete;
    AlembicCacheReader& operator=(const AlembicCacheReader&) = delete;

    // Opens a regular file and collects its objects and channels. Opening the open archive's
    // file again does nothing; a reader holds one archive, so another file is refused. A
    // failure sets code 1 with "Cache file not opened" and the reason.
    [[nodiscard]] bool Open(const char* fileName, int32_t streamCount, FbxReturnStatus* status = nullptr);
    bool IsOpen() const;
    // The back end that opened the archive (kAlembicBackEnd*; none before an open).
    int32_t GetBackEnd() const { return backEnd_; }
    bool GetArchiveInfo(FbxText& application, FbxText& libraryVersionText, int32_t& libraryVersion,
                        FbxText& dateWritten, FbxText& description) const;

    [[nodiscard]] bool GetChannelIndex(const char* channelName, int32_t& index);
    int32_t GetChannelCount() const;
    int32_t GetChannelSampleCount(int32_t index);
    [[nodiscard]] bool GetChannelName(int32_t index, FbxText& name);
    void GetAnimationRange(int32_t index, FbxTimeValue& start, FbxTimeValue& stop);
    int32_t GetChannelValueSize(int32_t index);
    int32_t GetChannelExtent(int32_t index);
    int32_t GetChannelElementCount(int32_t index);
    int32_t IsChannelFloating(int32_t index);
    // Reads elementCount elements of a positions, normals or "U" channel at a time.
    [[nodiscard]] bool Read(int32_t index, float* buffer, int32_t elementCount, FbxTimeValue time);

    // ---- What a scene import works on ----
    int32_t GetHierarchy() const { return hierarchy_; }
    const FbxText& GetFileName() const { return fileName_; }
    AlembicObject* GetTop() const { return archive_ ? archive_->GetTop() : nullptr; }
    int32_t GetObjectCount() const { return objects_.GetCount(); }
    ObjectRecord* GetObjectRecord(int32_t index) const;
    // The record of a collected object; null for objects that were not collected.
    ObjectRecord* FindObjectRecord(const AlembicObject* object) const;
    int32_t GetCurrentObject() const { return currentObject_; }

    FbxNode* sceneRoot = nullptr;
    FbxCache* cache = nullptr;
    int32_t noDeformer = 1;
    // Nodes made for records while keeping the hierarchy.
    FbxOrderedMap<const ObjectRecord*, FbxNode*> objectNodes;
    // Set by whoever builds scenes from archives; the reader owns them (FbxNew them).
    void SetSceneSupport(AlembicMeshBuilder* meshBuilder, AlembicMaterialTable* materialTable,
                         AlembicTransformBuilder* transformBuilder);
    AlembicMeshBuilder* GetMeshBuilder() const { return meshBuilder_; }
    AlembicMaterialTable* GetMaterialTable() const { return materialTable_; }
    AlembicTransformBuilder* GetTransformBuilder() const { return transformBuilder_; }

    // ---- Scene import (scene_import.cpp) ----
    // Builds the open archive's objects into the scene: nodes, meshes, a cache with one
    // vertex-cache deformer per animated geometry property, an animation stack over the
    // objects' time range (none when no object was collected), transform animation and
    // materials. Hooks not given through SetSceneSupport are the built-in ones. False only
    // without a scene or an open archive. Objects that cannot be converted are left out and the
    // rest is imported: the result stays true and the status (when given) takes InvalidFile
    // with the first of them, "Alembic object <full name> left out: <reason>".
    bool Import(FbxScene* scene, FbxReturnStatus* status = nullptr);
    bool ImportObject(AlembicObject* object, FbxNode* parent, FbxScene* scene);
    // The node made for a collected object, the material for a material object, or null.
    FbxObject* CreateNode(AlembicObject* object, FbxNode* parent, FbxScene* scene);
    FbxMesh* CreateGeometry(FbxNode* node, AlembicObject* object, FbxScene* scene);
    void AssignMaterial(ObjectRecord& record);

private:
    struct Resolved {
        ChannelList* list = nullptr;
        int32_t slot = -1;
        Channel* channel = nullptr;
    };

    [[nodiscard]] bool CollectObjects();
    [[nodiscard]] bool CollectObject(AlembicObject* object);
    [[nodiscard]] bool BuildChannelLists();
    [[nodiscard]] bool FillChannelList(ChannelList& list);
    // False without a current object; otherwise the current object's list, slot and channel.
    bool Resolve(int32_t index, Resolved& resolved);
    void Reset();

    AlembicArchiveFactory* factory_;
    AlembicArchive* archive_ = nullptr;
    int32_t backEnd_ = kAlembicBackEndNone;
    FbxText fileName_;
    int32_t hierarchy_;
    int32_t currentObject_ = -1;
    AlembicArchiveInfo info_;
    AlembicMeshBuilder* meshBuilder_ = nullptr;
    AlembicMaterialTable* materialTable_ = nullptr;
    AlembicTransformBuilder* transformBuilder_ = nullptr;

    FbxDynArray<ObjectRecord*> objects_;
    FbxTextIntMap nameIndex_;
    FbxOrderedMap<int32_t, FbxText> indexNames_;
    FbxOrderedMap<const AlembicObject*, int32_t> objectIndex_;
    FbxDynArray<ChannelList*> channelLists_;
    // Channel index → {object index, property slot}; the map finds a pair's index.
    struct ChannelPair {
        int32_t object;
        int32_t slot;
    };
    FbxDynArray<ChannelPair> channelPairs_;
    FbxOrderedMap<uint64_t, int32_t> pairIndex_;

    // The first object an import left out, and why.
    FbxText skippedObject_;
    FbxText skippedReason_;
    void NoteSkipped(const AlembicObject& object, const char* reason);
    bool AssignFaceSetMaterials(FbxNode& node, const AlembicObject& object, FbxSurfaceMaterial* ownMaterial);
};
