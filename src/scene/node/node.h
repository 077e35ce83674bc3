#pragma once
// FbxNode: the element of a scene's node tree. A node holds no pointers to its relatives: its
// children, attributes, materials and targets are connections of its root property (children
// and attributes are sources, the parent is the first node among the destinations), so
// removing a link never frees an object.
//
// The node's 71 properties are created from one table in a fixed order (the order writers
// meet them). The transform record and the two pivot sets mirror some of them for evaluation;
// UpdatePivotsFromProperties / UpdatePropertiesFromPivots bring the two forms in step.
//
// Every walk over the tree (counts, searches, pivot resets, destruction) uses an explicit stack:
// files decide how deep a tree is. AddChild refuses a link that would close a cycle.

#include "foundation/dyn_array.h"
#include "foundation/matrix.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "object/member_property.h"
#include "object/object.h"
#include "scene/node/pivot_set.h"
#include "scene/node/transform.h"

#include <cstdint>

class FbxReturnStatus;
class FbxNodeAttribute;
class FbxNull;
class FbxMarker;
class FbxSkeleton;
class FbxGeometry;
class FbxMesh;
class FbxNurbs;
class FbxPatch;
class FbxNurbsCurve;
class FbxTrimNurbsSurface;
class FbxNurbsSurface;
class FbxSubDiv;
class FbxLine;
class FbxCamera;
class FbxCameraStereo;
class FbxCameraSwitcher;
class FbxLight;
class FbxOpticalReference;
class FbxLODGroup;
class FbxCachedEffect;
class FbxSurfaceMaterial;
class FbxAnimEvaluator;
class FbxTimeValue;

// Pivot conversion, bounds and animation interval.
class FbxAnimStack;
class FbxAnimLayer;
class FbxPivotConvertedGeometries;

class FbxNode : public FbxObject {
    FBX_OBJECT_DECLARE(FbxNode, FbxObject)
public:
    // Culling modes (the model field "Culling").
    enum CullingMode : int32_t { kCullingOff = 0, kCullingOnCCW = 1, kCullingOnCW = 2 };
    // Pivot set indexes.
    enum PivotSetIndex : int32_t { kSourcePivot = 0, kDestinationPivot = 1 };
    static constexpr int32_t kPropertyCount = 71;

    // --- Properties (the last five of the creation order first) -----------------------------
    FbxMemberPropertyT<FbxDouble3> lclTranslation;
    FbxMemberPropertyT<FbxDouble3> lclRotation;
    FbxMemberPropertyT<FbxDouble3> lclScaling;
    FbxMemberPropertyT<double> visibility;
    FbxMemberPropertyT<bool> visibilityInheritance;
    FbxMemberPropertyT<int32_t> quaternionInterpolate;
    FbxMemberPropertyT<FbxDouble3> rotationOffset;
    FbxMemberPropertyT<FbxDouble3> rotationPivot;
    FbxMemberPropertyT<FbxDouble3> scalingOffset;
    FbxMemberPropertyT<FbxDouble3> scalingPivot;
    FbxMemberPropertyT<bool> translationActive;
    FbxMemberPropertyT<FbxDouble3> translationMin;
    FbxMemberPropertyT<FbxDouble3> translationMax;
    FbxMemberPropertyT<bool> translationMinX;
    FbxMemberPropertyT<bool> translationMinY;
    FbxMemberPropertyT<bool> translationMinZ;
    FbxMemberPropertyT<bool> translationMaxX;
    FbxMemberPropertyT<bool> translationMaxY;
    FbxMemberPropertyT<bool> translationMaxZ;
    FbxMemberPropertyT<int32_t> rotationOrder;
    FbxMemberPropertyT<bool> rotationSpaceForLimitOnly;
    FbxMemberPropertyT<double> rotationStiffnessX;
    FbxMemberPropertyT<double> rotationStiffnessY;
    FbxMemberPropertyT<double> rotationStiffnessZ;
    FbxMemberPropertyT<double> axisLen;
    FbxMemberPropertyT<FbxDouble3> preRotation;
    FbxMemberPropertyT<FbxDouble3> postRotation;
    FbxMemberPropertyT<bool> rotationActive;
    FbxMemberPropertyT<FbxDouble3> rotationMin;
    FbxMemberPropertyT<FbxDouble3> rotationMax;
    FbxMemberPropertyT<bool> rotationMinX;
    FbxMemberPropertyT<bool> rotationMinY;
    FbxMemberPropertyT<bool> rotationMinZ;
    FbxMemberPropertyT<bool> rotationMaxX;
    FbxMemberPropertyT<bool> rotationMaxY;
    FbxMemberPropertyT<bool> rotationMaxZ;
    FbxMemberPropertyT<int32_t> inheritType;
    FbxMemberPropertyT<bool> scalingActive;
    FbxMemberPropertyT<FbxDouble3> scalingMin;
    FbxMemberPropertyT<FbxDouble3> scalingMax;
    FbxMemberPropertyT<bool> scalingMinX;
    FbxMemberPropertyT<bool> scalingMinY;
    FbxMemberPropertyT<bool> scalingMinZ;
    FbxMemberPropertyT<bool> scalingMaxX;
    FbxMemberPropertyT<bool> scalingMaxY;
    FbxMemberPropertyT<bool> scalingMaxZ;
    FbxMemberPropertyT<FbxDouble3> geometricTranslation;
    FbxMemberPropertyT<FbxDouble3> geometricRotation;
    FbxMemberPropertyT<FbxDouble3> geometricScaling;
    FbxMemberPropertyT<double> minDampRangeX;
    FbxMemberPropertyT<double> minDampRangeY;
    FbxMemberPropertyT<double> minDampRangeZ;
    FbxMemberPropertyT<double> maxDampRangeX;
    FbxMemberPropertyT<double> maxDampRangeY;
    FbxMemberPropertyT<double> maxDampRangeZ;
    FbxMemberPropertyT<double> minDampStrengthX;
    FbxMemberPropertyT<double> minDampStrengthY;
    FbxMemberPropertyT<double> minDampStrengthZ;
    FbxMemberPropertyT<double> maxDampStrengthX;
    FbxMemberPropertyT<double> maxDampStrengthY;
    FbxMemberPropertyT<double> maxDampStrengthZ;
    FbxMemberPropertyT<double> preferedAngleX;
    FbxMemberPropertyT<double> preferedAngleY;
    FbxMemberPropertyT<double> preferedAngleZ;
    FbxMemberProperty lookAtProperty;
    FbxMemberProperty upVectorProperty;
    FbxMemberPropertyT<bool> show;
    FbxMemberPropertyT<bool> negativePercentShapeSupport;
    FbxMemberPropertyT<int32_t> defaultAttributeIndex;
    FbxMemberPropertyT<bool> freeze;
    FbxMemberPropertyT<bool> lodBox;

    // --- Object operations ---------------------------------------------------------------------
    ~FbxNode() override;
    FbxObject& Copy(const FbxObject& source) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;
    const char* GetFbxSubTypeName() const override;
    FbxTextList* GetTypeFlags() const override;
    bool PropertyNotify(int32_t kind, const FbxPropertyRef& property) override;
    // A new or lost parent, look-at or up-vector target: the evaluated state of this node is
    // out of date (descendants follow through the evaluator).
    bool ConnectNotify(const FbxConnectEvent& event) override;

    // --- Hierarchy -----------------------------------------------------------------------------
    FbxNode* GetParent() const;
    // With recursive: all descendants.
    int32_t GetChildCount(bool recursive = false) const;
    FbxNode* GetChild(int32_t index) const;
    // Moves the node under this one (to the end when it already is a child). False for null
    // and for a node that is this one or one of its ancestors (the link would close a cycle).
    bool AddChild(FbxNode* node);
    // Returns the argument whether or not it was a child.
    FbxNode* RemoveChild(FbxNode* node);
    // Children in index order; with recursive, each child's subtree right after the child.
    FbxNode* FindChild(const char* name, bool recursive = true, bool initialName = false) const;

    // Pending child names (filled by readers of files that list children by name).
    int32_t AddChildName(const char* name);
    const char* GetChildName(int32_t index) const; // "" out of range
    int32_t GetChildNameCount() const { return pendingChildNames_.GetCount(); }

    // --- Node attributes -----------------------------------------------------------------------
    int32_t GetNodeAttributeCount() const;
    FbxNodeAttribute* GetNodeAttributeByIndex(int32_t index) const;
    int32_t GetDefaultNodeAttributeIndex() const;
    bool SetDefaultNodeAttributeIndex(int32_t index, FbxReturnStatus* status = nullptr);
    FbxNodeAttribute* GetNodeAttribute() const;
    int32_t GetNodeAttributeIndex(const FbxNodeAttribute* attribute, FbxReturnStatus* status = nullptr) const;
    // Replaces every attribute; returns the previous default (now the caller's) or null.
    FbxNodeAttribute* SetNodeAttribute(FbxNodeAttribute* attribute);
    bool AddNodeAttribute(FbxNodeAttribute* attribute, FbxReturnStatus* status = nullptr);
    FbxNodeAttribute* RemoveNodeAttribute(FbxNodeAttribute* attribute);
    FbxNodeAttribute* RemoveNodeAttributeByIndex(int32_t index);

    // The sub-type a file gave the node's model when it differs from its default attribute's
    // (an armature written as "LimbNode" over a "Null" attribute), kept with that attribute:
    // GetFileSubTypeName answers it while the same attribute is the default one, "" otherwise.
    // Keeping a name without a default attribute keeps nothing.
    void KeepFileSubTypeName(const char* name);
    const char* GetFileSubTypeName() const;

    // Typed views of the default attribute (null unless its type code and class match).
    FbxNull* GetNull() const;
    FbxMarker* GetMarker() const;
    FbxSkeleton* GetSkeleton() const;
    FbxGeometry* GetGeometry() const;
    FbxCamera* GetCamera() const;
    FbxCameraStereo* GetCameraStereo() const;
    FbxCameraSwitcher* GetCameraSwitcher() const;
    FbxLight* GetLight() const;
    FbxOpticalReference* GetOpticalReference() const;
    FbxLODGroup* GetLodGroup() const;
    FbxCachedEffect* GetCachedEffect() const;
    // Geometry kinds: the default attribute, else the first attribute of the kind's type code.
    FbxMesh* GetMesh() const;
    FbxNurbs* GetNurbs() const;
    FbxPatch* GetPatch() const;
    FbxNurbsCurve* GetNurbsCurve() const;
    FbxTrimNurbsSurface* GetTrimNurbsSurface() const;
    FbxNurbsSurface* GetNurbsSurface() const;
    FbxSubDiv* GetSubdiv() const;
    FbxLine* GetLine() const;

    // --- Materials -----------------------------------------------------------------------------
    int32_t AddMaterial(FbxSurfaceMaterial* material);
    bool RemoveMaterial(FbxSurfaceMaterial* material);
    int32_t GetMaterialCount() const;
    FbxSurfaceMaterial* GetMaterial(int32_t index) const;
    int32_t GetMaterialIndex(const char* name) const;
    void RemoveAllMaterials();

    // Clone (reference) of the node with clones of its targets and attributes.
    FbxNode* CloneWithTargets() const;

    // --- Property helpers ----------------------------------------------------------------------
    void SetRotationStiffness(double x, double y, double z);
    FbxVec4 GetRotationStiffness() const;
    void SetMinDampRange(double x, double y, double z);
    FbxVec4 GetMinDampRange() const;
    void SetMaxDampRange(double x, double y, double z);
    FbxVec4 GetMaxDampRange() const;
    void SetMinDampStrength(double x, double y, double z);
    FbxVec4 GetMinDampStrength() const;
    void SetMaxDampStrength(double x, double y, double z);
    FbxVec4 GetMaxDampStrength() const;
    void SetPreferedAngle(double x, double y, double z);
    FbxVec4 GetPreferedAngle() const;

    bool SetTransformInheritType(int32_t code);
    int32_t GetTransformInheritType(int32_t& code) const;
    void SetRotationActive(bool on);
    bool GetRotationActive() const;
    bool SetRotationActiveProperty(bool on);

    // --- Pivot sets ----------------------------------------------------------------------------
    const FbxVec4& GetRotationOffset(int32_t set) const;
    void SetRotationOffset(int32_t set, const FbxVec4& v);
    const FbxVec4& GetRotationPivot(int32_t set) const;
    void SetRotationPivot(int32_t set, const FbxVec4& v);
    const FbxVec4& GetPreRotation(int32_t set) const;
    void SetPreRotation(int32_t set, const FbxVec4& v);
    const FbxVec4& GetPostRotation(int32_t set) const;
    void SetPostRotation(int32_t set, const FbxVec4& v);
    const FbxVec4& GetScalingOffset(int32_t set) const;
    void SetScalingOffset(int32_t set, const FbxVec4& v);
    const FbxVec4& GetScalingPivot(int32_t set) const;
    void SetScalingPivot(int32_t set, const FbxVec4& v);
    FbxVec4 GetGeometricTranslation(int32_t set) const;
    void SetGeometricTranslation(int32_t set, const FbxVec4& v);
    FbxVec4 GetGeometricRotation(int32_t set) const;
    void SetGeometricRotation(int32_t set, const FbxVec4& v);
    FbxVec4 GetGeometricScaling(int32_t set) const;
    void SetGeometricScaling(int32_t set, const FbxVec4& v);

    void SetRotationOrder(int32_t set, int32_t order);
    void GetRotationOrder(int32_t set, int32_t& order) const;
    void SetUseRotationSpaceForLimitOnly(int32_t set, bool on);
    bool GetUseRotationSpaceForLimitOnly(int32_t set) const;
    void SetQuaternionInterpolation(int32_t set, int32_t code);
    int32_t GetQuaternionInterpolation(int32_t set) const;
    void SetPivotState(int32_t set, int32_t state);
    void GetPivotState(int32_t set, int32_t& state) const;
    void SetPivotStateRecursive(int32_t set, int32_t state);
    void ResetPivotSets();
    void ResetPivotSetRecursive(int32_t set);

    // The set as evaluation sees it: the node's own set, or the shared default one.
    const FbxPivotSet* GetPivotSet(int32_t set) const;
    const FbxPivotData& GetPivots() const { return pivots_; }

    // The transform record. A node keeps none while it holds only defaults (most nodes): the
    // const form then answers with the default record, the non-const form makes the node's own.
    // Should that allocation fail, the non-const form hands out a scratch record reset on every
    // call, so writes through it are lost rather than crashing.
    FbxTransform& GetTransform();
    const FbxTransform& GetTransform() const;
    FbxLimitsRecord& GetTranslationLimits() { return GetTransform().GetTranslationLimits(); }
    FbxLimitsRecord& GetRotationLimits() { return GetTransform().GetRotationLimits(); }
    FbxLimitsRecord& GetScalingLimits() { return GetTransform().GetScalingLimits(); }

    void UpdatePivotsFromProperties();
    void UpdatePropertiesFromPivots();
    void UpdateTransformFromPivotSet(int32_t set);

    // --- Transform queries ---------------------------------------------------------------------
    // The scene's evaluator, or the manager's default one for a node outside any scene.
    FbxAnimEvaluator* GetAnimEvaluator() const;
    // Through the evaluator above, at the time in the current animation stack. The reference
    // points into the evaluator's cache: it stays valid until the next query at another time.
    const FbxAffineMatrix44& EvaluateGlobalTransform(const FbxTimeValue& time, int32_t set = 0,
                                                     bool applyTarget = false, bool force = false);
    const FbxAffineMatrix44& EvaluateLocalTransform(const FbxTimeValue& time, int32_t set = 0,
                                                    bool applyTarget = false, bool force = false);
    const FbxVec4& EvaluateLocalTranslation(const FbxTimeValue& time, int32_t set = 0, bool applyTarget = false,
                                            bool force = false);
    const FbxVec4& EvaluateLocalRotation(const FbxTimeValue& time, int32_t set = 0, bool applyTarget = false,
                                         bool force = false);
    const FbxVec4& EvaluateLocalScaling(const FbxTimeValue& time, int32_t set = 0, bool applyTarget = false,
                                        bool force = false);

    // The transform record evaluation uses for the pivot set: the node's own for set 0; for set
    // 1 a copy loaded with the destination pivots, made in scratch.
    const FbxTransform& EvaluationTransform(int32_t set, FbxTransform& scratch) const;
    // Drops this node's evaluated state (in its scene's evaluator and in the manager's default
    // one): its values or transform data changed.
    void InvalidateEvaluation() const;

    // --- Pivot conversion ----------------------------------------------------------------------
    // Bakes pivot set 0 of the subtree into its local values, animation curves and geometry, so
    // that every node moves the same with all pivot values at their defaults. Without
    // toNodeCenter the rotation and scaling pivots are first moved to each node's origin. False,
    // with nothing changed, for a frame rate that is not a finite positive number.
    bool ResetPivotSetAndConvertAnimation(double frameRate = 30.0, bool keyReduce = false, bool toNodeCenter = true,
                                          bool resetLimits = false);
    // Converts the subtree from pivot set 1 − destinationSet to destinationSet: in the given stack,
    // or in every stack of the scene (the static values alone when it has none). A geometry that
    // several nodes share is moved once. False for a bad frame rate or set index.
    bool ConvertPivotAnimationRecursive(FbxAnimStack* stack, int32_t destinationSet, double frameRate,
                                        bool keyReduce = true);
    // One node; converted (may be null) records the shared geometries already moved.
    bool ConvertPivotAnimation(FbxAnimStack* stack, int32_t destinationSet, double frameRate, bool keyReduce,
                               FbxPivotConvertedGeometries* converted);
    // Folds the rotation and scaling pivots of set 0 into the rotation offset and the geometric
    // translation, node by node down the subtree; offset is what the parent's change adds here.
    void MovePivotsToOrigin(const FbxVec4& offset = FbxVec4(0.0, 0.0, 0.0, 1.0));
    // Every limit property of the subtree off (minimum and maximum 0, scaling 1), then the
    // record reloaded from them. A null node does nothing.
    static void ResetLimitsRecursive(FbxNode* node);

    // --- Bounds, picking and animation interval -------------------------------------------------
    // Deforms a copy of a mesh's control points at a time: blend shapes first, then the skin.
    // skinned tells that a skin moved them (they are then global). False when the mesh cannot be
    // deformed. The deformation evaluator does it; tests may put another function in its place
    // (null puts the evaluator back).
    using MeshDeformFunction = bool (*)(FbxNode* node, FbxMesh* mesh, const FbxTimeValue& time, FbxVec4* points,
                                        int32_t count, bool& skinned);
    static void SetMeshDeformFunction(MeshDeformFunction function);
    static MeshDeformFunction GetMeshDeformFunction();

    // The global box of the node's meshes (all eight corners of each mesh box transformed), at a
    // time or, with the infinite time, undeformed. False when no mesh contributed: minimum and
    // maximum are then ±DBL_MAX and the centre 0.
    bool EvaluateGlobalBoundingBox(FbxVec4& minimum, FbxVec4& maximum, FbxVec4& centre,
                                   const FbxTimeValue& time = FbxTimeValue::Infinite());
    // Box of the mesh's points deformed at time. 0 when nothing deforms them (outputs untouched);
    // otherwise bit 0 for a skin and bit 1 for blend shapes.
    int32_t ComputeDeformedMeshBounds(FbxVec4& minimum, FbxVec4& maximum, const FbxTimeValue& time, FbxMesh* mesh);
    // The nearest hit of the ray on the node's triangle meshes; hit gets W = 1. Triangles that
    // name a control point the mesh does not have are skipped.
    bool IntersectRay(FbxVec4& hit, const FbxVec4& origin, const FbxVec4& direction, bool backfaceCulling = false,
                      const FbxTimeValue& time = FbxTimeValue::Infinite());
    // The span of the subtree's animation in one layer of the stack (the scene's first stack
    // without one). The interval starts empty (start > stop) and is widened by every curve found.
    bool GetAnimationInterval(FbxTimeRange& interval, FbxAnimStack* stack = nullptr, int32_t layerIndex = 0);
    bool GetAnimationIntervalInLayer(FbxTimeRange& interval, FbxAnimLayer* layer);

    // --- Targets -------------------------------------------------------------------------------
    bool SetLookAtNode(FbxNode* node);
    FbxNode* GetLookAtNode() const;
    bool SetUpVectorNode(FbxNode* node);
    FbxNode* GetUpVectorNode() const;
    void SetPostTargetRotation(const FbxVec4& v) { postTargetRotation_ = v; }
    FbxVec4 GetPostTargetRotation() const { return postTargetRotation_; }
    void SetUpTargetRotation(const FbxVec4& v) { upTargetRotation_ = v; }
    FbxVec4 GetUpTargetRotation() const { return upTargetRotation_; }

    // --- Display state -------------------------------------------------------------------------
    void SetShadingMode(int32_t mode) { shadingMode_ = mode; }
    int32_t GetShadingMode() const { return shadingMode_; }
    bool SetVisibility(bool visible);
    bool GetVisibility() const;
    // The model field "Culling"; readers and writers use it directly.
    int32_t cullingMode = kCullingOff;
    // Set by readers for model records older than version 232.
    bool legacyVersion = false;

    // --- Character links -----------------------------------------------------------------------
    int32_t AddCharacterLink(FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId);
    int32_t RemoveCharacterLink(FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId);
    int32_t GetCharacterLinkCount() const { return characterLinks_.GetCount(); }
    bool GetCharacterLink(int32_t index, FbxObject** character, int32_t* kind, int32_t* nodeId,
                          int32_t* subId) const;
    int32_t FindCharacterLink(const FbxObject* character, int32_t kind, int32_t nodeId, int32_t subId) const;

protected:
    FbxNode(FbxSdkManager* manager, const char* name);

private:
    struct CharacterLink {
        FbxObject* character;
        int32_t kind;
        int32_t nodeId;
        int32_t subId;
    };
    bool IsSelfOrAncestor(const FbxNode* node) const;
    FbxNodeAttribute* TypedAttribute(int32_t code, const FbxClassId& classId) const;
    FbxNodeAttribute* GeometryOfKind(int32_t code, const FbxClassId& classId) const;
    bool SetTargetNode(const FbxPropertyRef& property, FbxNode* node);
    FbxNode* GetTargetNode(const FbxPropertyRef& property) const;
    void StoreSlot(int32_t set, int32_t slot, const FbxVec4& v);
    const FbxVec4& SlotValue(int32_t set, int32_t slot) const;
    void StoreQuaternionInterpolation(int32_t set, int32_t code);
    // Applies edit to the node's record; without one, to a default record that is kept only
    // when the edit changed it.
    template <class Edit>
    void EditTransform(const Edit& edit);

    FbxTransform* transform_ = nullptr;
    FbxPivotData pivots_;
    FbxDynArray<FbxText> pendingChildNames_;
    FbxVec4 postTargetRotation_;
    FbxVec4 upTargetRotation_;
    int32_t shadingMode_ = 0;
    FbxDynArray<CharacterLink> characterLinks_;
    FbxText fileSubType_;
    int64_t fileSubTypeAttributeId_ = 0; // the unique id of the attribute it was kept with
};

// Temporary point arrays: n zero-filled points with their count in front, one allocation.
// Null for a negative count, one too large to allocate, or a failed allocation.
FbxVec4* NewVec4Block(int32_t n);
void FreeVec4Block(FbxVec4* block);
int32_t Vec4BlockCount(const FbxVec4* block);
