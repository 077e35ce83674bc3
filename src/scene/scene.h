#pragma once
// FbxScene: the document the tool loads, changes and saves. It keeps a root node ("RootNode")
// from which the node tree hangs, a "GlobalSettings" member, the evaluator member
// "FbxSdkSceneEvaluator" and a cached current animation stack; everything else it holds is a
// member (a source of its root property), listed per class by the typed member operations.

#include "foundation/dyn_array.h"
#include "foundation/ordered_map.h"
#include "foundation/sorted_map.h"
#include "scene/document.h"

class FbxNode;
class FbxGenericNode;
class FbxGlobalSettings;
class FbxAnimEvaluator;
class FbxAnimStack;
class FbxPose;
class FbxSurfaceMaterial;
class FbxTexture;
class FbxGeometry;
class FbxVideo;
class FbxSceneLightSettings;
class FbxSceneCameraSettings;
class FbxCharacter;
class FbxControlSetPlug;
class FbxCharacterPose;
struct FbxCloneRecord;
class FbxIOSettings;
class FbxTimeValue;
class FbxVec4;

// A record shared between the scenes that hold it under a name (the FBX 6 time warps): its
// content belongs to the reader and writer that use it; each holding scene counts once.
struct FbxTimeWarpSet {
    FBX_HANDLER_ALLOCATED
    FbxSortedPtrMap map{20};
    int32_t referenceCount = 0;
};

class FbxScene : public FbxDocument {
    FBX_OBJECT_DECLARE(FbxScene, FbxDocument)
public:
    // Keeps the root node (without children) and the evaluator, disposes of every other member
    // and of the document information and take records, and makes a fresh "GlobalSettings".
    void Clear() override;
    FbxObject& Copy(const FbxObject& source) override;
    // A new scene with clones of every member (the global settings are copied) and always a
    // root node; null, with nothing left behind, when any clone fails. The new scene joins the
    // container when one is given. A caller's map (FbxCloneMap) keeps original -> clone.
    FbxObject* Clone(int32_t cloneType, FbxObject* container = nullptr) const override;
    FbxScene* Clone(int32_t cloneType, FbxObject* container, FbxOrderedMap<FbxObject*, FbxCloneRecord>* map) const;
    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;
    // Forgets the current stack when it stops being a member (it may be disposed of later).
    bool ConnectNotify(const FbxConnectEvent& event) override;

    FbxNode* RootNode() const { return rootNode_; }
    FbxGlobalSettings* GlobalSettings() const;
    const FbxGlobalSettings* GlobalSettingsConst() const { return GlobalSettings(); }
    FbxAnimEvaluator* Evaluator() const { return evaluator_; }
    void SetEvaluator(FbxAnimEvaluator* evaluator) { evaluator_ = evaluator; }
    // The scene's own light and camera settings records (null only when memory ran out).
    FbxSceneLightSettings* LightSettings() const { return lightSettings_; }
    FbxSceneCameraSettings* CameraSettings() const { return cameraSettings_; }

    // The cached stack; else the stack named by "ActiveAnimStackName" when there are several,
    // else the first (null when none). The answer is cached.
    FbxAnimStack* CurrentAnimStack();
    void SetCurrentAnimStack(FbxAnimStack* stack);

    // Typed member lists: counts, members in connection order (null out of range), first
    // member matched by the property layer's name search, membership changes.
    int32_t GenericNodeCount() const;
    FbxGenericNode* GenericNodeAt(int32_t index) const;
    FbxGenericNode* GenericNodeByName(const char* name) const;
    bool AddGenericNode(FbxGenericNode* node);
    bool RemoveGenericNode(FbxGenericNode* node);

    int32_t PoseCount() const;
    FbxPose* PoseAt(int32_t index) const;
    bool AddPose(FbxPose* pose);
    bool RemovePose(FbxPose* pose);
    bool RemovePoseAt(int32_t index);
    void FillPoseArray(FbxDynArray<FbxPose*>& out) const;

    int32_t MaterialCount() const;
    FbxSurfaceMaterial* MaterialAt(int32_t index) const;
    FbxSurfaceMaterial* MaterialByName(const char* name) const;
    bool AddMaterial(FbxSurfaceMaterial* material);
    bool RemoveMaterial(FbxSurfaceMaterial* material);
    void FillMaterialArray(FbxDynArray<FbxSurfaceMaterial*>& out) const;

    int32_t TextureCount() const;
    FbxTexture* TextureAt(int32_t index) const;
    FbxTexture* TextureByName(const char* name) const;
    bool AddTexture(FbxTexture* texture);
    bool RemoveTexture(FbxTexture* texture);
    void FillTextureArray(FbxDynArray<FbxTexture*>& out) const;

    int32_t NodeCount() const;
    FbxNode* NodeAt(int32_t index) const;
    // The first node whose whole current name is byte-wise equal to name.
    FbxNode* FindNodeByExactName(const char* name) const;
    bool AddNode(FbxNode* node);
    bool RemoveNode(FbxNode* node);

    int32_t GeometryCount() const;
    FbxGeometry* GeometryAt(int32_t index) const;
    bool AddGeometry(FbxGeometry* geometry);
    bool RemoveGeometry(FbxGeometry* geometry);

    int32_t CharacterCount() const;
    FbxCharacter* CharacterAt(int32_t index) const;
    // Creates the member; its index.
    int32_t AddCharacter(const char* name);
    void DestroyCharacter(int32_t index);
    int32_t ControlSetPlugCount() const;
    FbxControlSetPlug* ControlSetPlugAt(int32_t index) const;
    int32_t AddControlSetPlug(const char* name);
    void DestroyControlSetPlug(int32_t index);
    int32_t CharacterPoseCount() const;
    FbxCharacterPose* CharacterPoseAt(int32_t index) const;
    int32_t AddCharacterPose(const char* name);
    void DestroyCharacterPose(int32_t index);

    // Over the NURBS surface members: the nodes connected to each as sources.
    int32_t CurveOnSurfaceCount() const;

    // Time-warp records by name. A new record is held once; copies of the scene share it.
    FbxTimeWarpSet* CreateTimeWarpSet(const char* name);
    FbxTimeWarpSet* FindTimeWarpSet(const char* name);
    // Drops this scene's holding of every record; records nobody holds are freed.
    void ReleaseTimeWarpSets();
    int32_t TimeWarpSetCount() const { return timeWarpSets_.GetCount(); }

    // Disposes of the scene together with every object that only the scene (and what it holds)
    // keeps: members, and sources whose every destination goes away too. Objects also used
    // from outside survive, their connections into the scene cut. The pointer is dead after.
    void DestroyWithContents();

    int32_t VideoCount() const;
    FbxVideo* VideoAt(int32_t index) const;
    bool AddVideo(FbxVideo* video);
    bool RemoveVideo(FbxVideo* video);

    // --- Layer-element material and texture links (scene_passes.cpp) -------------------------
    // Before writing: the materials and textures that material and texture elements refer to
    // become connections of every node of their geometry, and the elements index-to-direct
    // over their own direct arrays. Materials carrying an asset reference are replaced by
    // plain substitute objects (in the nodes and in every material element) and disposed of.
    // A geometry used by no node loses those elements.
    void ConnectLayerElementMaterials();
    void ConnectTextureLayerElements();
    // After reading files whose element indexes point into the node's connected materials or
    // textures: those indexes become indexes into the element's own direct array, filled with
    // the objects used. The indexed form converts Index-mode material elements only.
    void ResolveMaterialLayerElements();
    void ResolveIndexedMaterialLayerElements();
    void ResolveTextureLayerElements();
    // Every material element's direct array becomes its geometry's first node's materials.
    void FillLayerElementMaterials();

    // --- Maintenance passes (scene_maintenance.cpp) ------------------------------------------
    // Nodes sharing one attribute all end with "Show" true only when every one of them had it.
    void SyncShowOfSharedAttributes();
    // Box over the shown nodes (the selected ones only when asked); false, outputs untouched,
    // when no node gives one. Nodes give the box of their meshes' stored bounds.
    bool ComputeBoundingBox(FbxVec4& minimum, FbxVec4& maximum, FbxVec4& centre, bool selectedOnly,
                            const FbxTimeValue& time);
    // Meshes whose layer-0 normals are by polygon vertex get normals regenerated by control point.
    void RegeneratePolygonVertexNormals();
    // Every node whose default attribute is a NURBS surface gets an FbxNurbs made from it in
    // its place (on every node sharing it); the surface is disposed of.
    void ConvertNurbsSurfacesToNurbs();
    // Nodes holding a NURBS curve lose their attributes; the curve stays a member.
    void DetachNurbsCurveAttributes();
    // "Rrs" scaling inheritance at and below node becomes "RSrs", descendants first: "Lcl
    // Scaling" is divided by the parent's (by the units scale too where the parent inherits
    // scale). Animation curves are not compensated.
    void CompensateRrsScaling(FbxNode* node, FbxIOSettings* settings);
    // The class of a node attribute type code; FbxNodeAttribute outside 0 to 21.
    static FbxClassId ClassOfAttributeType(int32_t type);

protected:
    FbxScene(FbxSdkManager* manager, const char* name) : FbxDocument(manager, name) {}

private:
    template <class T>
    void FillArray(FbxDynArray<T*>& out) const;

    void CreateSettings();
    void DestroySettings();
    void AssignSettings(const FbxScene& source);

    FbxNode* rootNode_ = nullptr;
    FbxSceneLightSettings* lightSettings_ = nullptr;
    FbxSceneCameraSettings* cameraSettings_ = nullptr;
    FbxAnimEvaluator* evaluator_ = nullptr;
    FbxAnimStack* currentAnimStack_ = nullptr;
    FbxSortedNameMap timeWarpSets_{20};
};

// Skeleton roots read from old model records (legacy-version flag) with "InheritType" "Rrs"
// under a parent without skeleton get "RSrs". Walks every descendant of node (the scene's root
// node when node is null).
void FixSkeletonRootInheritType(FbxScene* scene, FbxNode* node);
