#pragma once
// CurveNode: the older tree of animated values used by the FBX 5 and 6 formats and by the
// legacy curve filters. A node holds one keyframe curve for a single value, groups channel
// children ("X", "Y", "Z"), or both; it may point to a time-warp node (whose value replaces the
// evaluation time) and heads a chain of layer nodes that add, multiply or compose values.
//
// Split by concern: curve_node.cpp (tree, names, curves, flags, notification, keys over the
// tree), curve_node_eval.cpp (evaluation, rotation interpolation, quaternion helpers) and
// curve_node_layers.cpp (layer chain, copying between chains, candidate values) and
// curve_node_records.cpp ("Channel" records through the field stream).
//
// Ownership: a node owns its children (unless flag 0x8), its curve and its callback record.
// Time-warp and layer nodes are shared through the use count: the last release deletes them.
// Nodes are made by the creation functions and destroyed by CurveNode::Delete (or by their
// parent); they are never copied by value.
//
// Output arrays: evaluation writes doubles in tree order (own curve first, then each child's
// values) and returns the position after the last value written. GetValueCount tells how many
// that is, so callers can size their arrays.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "object/curve_node_data_types.h"

#include <cstdint>

class KFCurve;
class CurveNode;
class FbxFieldStream;

// Deepest "Channel"/"LayerChannel" nesting a reader may build from a file; deeper records are
// refused rather than recursed into.
inline constexpr int32_t kCurveNodeMaxDepth = 64;

// Layer types.
inline constexpr int32_t kCurveNodeLayerValue = 0;
inline constexpr int32_t kCurveNodeLayerTranslation = 1;
inline constexpr int32_t kCurveNodeLayerEulerRotation = 2;
inline constexpr int32_t kCurveNodeLayerScaling = 3;
inline constexpr int32_t kCurveNodeLayerQuaternion = 4;

// Change flags of CurveNode::NotifyChange.
inline constexpr uint32_t kCurveNodeChangeFlag = 1;
inline constexpr uint32_t kCurveNodeChangeDestroyed = 2;
inline constexpr uint32_t kCurveNodeChangeCurve = 4;
inline constexpr uint32_t kCurveNodeChangeTimeWarp = 8;
inline constexpr uint32_t kCurveNodeChangeLayers = 16;

// Candidate and cache states.
inline constexpr int32_t kCurveNodeCandidateNone = 1;
inline constexpr int32_t kCurveNodeCandidateSet = 2;
inline constexpr int32_t kCurveNodeCandidateKeyed = 3;
inline constexpr int32_t kCurveNodeCacheNone = 1;
inline constexpr int32_t kCurveNodeCacheValid = 2;

// Name, user name and type shared by the nodes of one layer chain.
struct CurveNodeNameRecord {
    FbxText name;
    FbxText userName;
    const CurveNodeType* type = nullptr;
    int32_t refCount = 0;
};

struct CurveNodeCallbackRecord;
using CurveNodeCallback = void (*)(CurveNode* node, CurveNodeCallbackRecord* record, void* data);

struct CurveNodeCallbackRecord {
    uint32_t pendingFlags = 0;
    int32_t pendingCount = 0;
    uint64_t pendingWord = 0;
    FbxDynArray<CurveNodeCallback> callbacks;
    FbxDynArray<void*> data;
    bool enabled = true;
};

// Saved values of a node and its layer chain (CurveNode::TakeSnapshot): states, cache, curve
// candidate and default, up to four channels and the next layer.
struct CurveNodeSnapshot {
    static constexpr int32_t kMaxChildren = 4;
    int32_t layerId = 0;
    int32_t candidateState = 1;
    int32_t cacheState = 1;
    double cachedValues[4] = {0, 0, 0, 0};
    int64_t cachedTime = 0;
    bool hasCurve = false;
    float candidateValue = 0;
    int64_t candidateTime = 0;
    float defaultValue = 0;
    int32_t childCount = 0;
    CurveNodeSnapshot* children[kMaxChildren] = {nullptr, nullptr, nullptr, nullptr};
    CurveNodeSnapshot* nextLayer = nullptr;
};

// How a candidate becomes a key (KFCurve::CandidateKey).
struct CurveNodeKeyParams {
    uint32_t interpolation = 0x8;  // cubic
    uint32_t tangentMode = 0x100;  // automatic
    int32_t option = 0;
};

class CurveNode {
public:
    // Flag bits.
    static constexpr uint32_t kFlag1 = 0x1;
    static constexpr uint32_t kFlag2 = 0x2;
    static constexpr uint32_t kFlagChildrenNotOwned = 0x8;
    static constexpr uint32_t kFlag10 = 0x10;
    static constexpr uint32_t kFlag20 = 0x20;
    static constexpr uint32_t kFlagLayered = 0x40;
    static constexpr uint32_t kFlagCacheAnyTime = 0x80;
    static constexpr uint32_t kNewNodeFlags = 0x60;

    // ---- Creation and destruction (curve_node.cpp) ----
    // Null when memory runs out.
    static CurveNode* Create(const char* name, const CurveNodeType* type, int32_t layerType, int32_t layerId);
    static CurveNode* CreateByTypeName(const char* name, const char* userName, const char* typeName,
                                       int32_t layerType, int32_t layerId);
    // Layer type from the type; one child per component ("X", "Y", "Z", then " ").
    static CurveNode* CreateTyped(const CurveNodeType* type, const char* name);
    // Layer copy sharing the name record; no children, curve, layers or time warp.
    static CurveNode* Clone(const CurveNode* node);
    static CurveNode* Copy(CurveNode* node, bool cloneForm, bool copyCurves, bool newEmptyCurves, int32_t layerId);
    static CurveNode* DeepCopy(CurveNode* node, bool cloneForm) { return Copy(node, cloneForm, true, false, -1); }
    static void Delete(CurveNode* node);

    virtual ~CurveNode();
    CurveNode(const CurveNode&) = delete;
    CurveNode& operator=(const CurveNode&) = delete;

    // ---- Children ----
    virtual void Clear();
    virtual int32_t AddChild(CurveNode* child);
    // Out-of-range indexes leave the node unchanged.
    virtual void RemoveChild(int32_t index);
    virtual void DeleteChild(int32_t index);
    virtual int32_t GetChildCount() const { return children_.GetCount(); }
    virtual CurveNode* GetChild(int32_t index) const;
    virtual bool ContainsChild(const CurveNode* node, bool recursive) const;
    virtual CurveNode* FindChildByType(const CurveNodeType* type) const;
    virtual int32_t IndexOfChild(const CurveNode* node) const;
    virtual int32_t IndexOfChildName(const char* name) const;
    virtual void SetParent(CurveNode* node) { parent_ = node; }
    virtual CurveNode* GetParent() const { return parent_; }
    virtual int32_t InsertChildSorted(CurveNode* child);
    void RemoveChildNode(CurveNode* node);
    // Depth first; "T", "R", "S" also match the local transform types.
    CurveNode* Find(const char* name) const;
    CurveNode* FindByType(const CurveNodeType* type) const;
    CurveNode* FindOrCreateChild(const char* name, bool withCurve);
    // Curves X, Y, Z of the T, R and S nodes; false unless all nine exist.
    bool GetTRSCurves(KFCurve* translation[3], KFCurve* rotation[3], KFCurve* scaling[3]) const;

    // ---- Names and types ----
    const char* GetName() const { return names_->name.CStr(); }
    const char* GetUserName() const { return names_->userName.CStr(); }
    void SetUserName(const char* name) { names_->userName = name ? name : ""; }
    const CurveNodeType* GetType() const { return names_->type; }
    const char* GetTypeName() const { return names_->type && names_->type->name ? names_->type->name : ""; }
    CurveNodeNameRecord* GetNameRecord() const { return names_; }
    void ShareNameRecord(CurveNodeNameRecord* record);
    void SetNameSource(CurveNode* node);
    CurveNode* GetNameSource() const { return nameSource_; }
    void SetLink(CurveNode* node, bool recursive);
    CurveNode* GetLink() const { return link_; }
    CurveNode* GetLinkEnd();

    // ---- Curve ----
    KFCurve* GetCurve() const { return curve_; }
    // The previous curve (null when deleted or unchanged).
    KFCurve* SetCurve(KFCurve* curve, bool deleteOld);
    void ReplaceCurve(KFCurve* curve) { SetCurve(curve, true); }
    void CreateMissingCurves();
    bool AllLeavesHaveCurves() const;
    bool GetColor(float* rgb) const;
    void SetColor(const float* rgb);
    bool SetPreExtrapolationMode(int32_t mode, bool respectLock);
    bool SetPreExtrapolationCount(int32_t count, bool respectLock);
    bool SetPostExtrapolationMode(int32_t mode, bool respectLock);
    bool SetPostExtrapolationCount(int32_t count, bool respectLock);

    // ---- Kind, mode, rotation order, flags ----
    int32_t GetLayerType() const { return layerType_; }
    void SetLayerType(int32_t type, CurveNode* topNodeForNewChannel = nullptr);
    // Sets the value without adding or removing channels (used by the record reader).
    void SetLayerTypeValue(int32_t type) { layerType_ = type; }
    int32_t GetLayerId() const { return layerId_; }
    void SetLayerId(int32_t id) { layerId_ = id; }
    uint16_t GetRotationInterpolationMode() const { return mode_; }
    void SetRotationInterpolationMode(uint16_t mode);
    int32_t GetRotationOrder() const { return rotationOrder_; }
    void SetRotationOrder(int32_t order);
    uint32_t GetFlags() const { return flags_; }
    bool GetFlag(uint32_t bit) const { return (flags_ & bit) != 0; }
    void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
    bool IsLayered() const { return GetFlag(kFlagLayered); }
    void SetLayered(bool on);
    void SetFlag2(bool on, bool recursiveChildren, bool includeLayers, int32_t childIndex);
    void Lock() { AddLock(1); }
    void Unlock() { AddLock(-1); }
    bool IsLocked() const { return lockCount_ != 0; }
    int32_t GetLockCount() const { return lockCount_; }
    uint32_t GetHighFlagQuery() const;
    int32_t GetUseCount() const { return useCount_; }
    // One more counted reference, for a holder that deletes the node itself (time-warp nodes
    // of the FBX 6 writer): releases by the nodes that use it then never delete it.
    void AddUse() { ++useCount_; }

    // ---- Change notification ----
    void RegisterCallback(CurveNodeCallback callback, void* data);
    void UnregisterCallback(CurveNodeCallback callback, void* data);
    void NotifyChange(uint32_t flags);
    bool SetCallbacksEnabled(bool on);
    bool AreCallbacksEnabled() const { return !callbacks_ || callbacks_->enabled; }
    void ClearPendingChanges();
    int32_t GetChangeCount() const { return changeCount_; }

    // ---- Time warp ----
    // False, and nothing changed, when the warp would make the node's evaluation reach itself
    // (the node, one of its ancestors, or a node whose evaluation leads back here).
    bool SetTimeWarp(CurveNode* node);
    CurveNode* GetTimeWarp() const { return timeWarp_; }

    // ---- Keys and values over the tree ----
    int32_t GetKeyCount(bool withLayers) const;
    int32_t GetChildKeyCount(int32_t index) const;
    void GetKeyStatistics(int32_t* curveCount, int32_t* totalKeys, int32_t* smallest, int32_t* largest) const;
    int64_t GetFirstKeyTime(const uint8_t* mask, bool withLayers) const;
    int64_t GetLastKeyTime(const uint8_t* mask, bool withLayers) const;
    bool GetAnimationInterval(int64_t* start, int64_t* stop) const;
    int64_t GetNextKeyTime(int64_t time, const uint8_t* mask, bool withLayers) const;
    int64_t GetPreviousKeyTime(int64_t time, const uint8_t* mask) const;
    double* GetDefaultValues(double* values) const;
    const double* SetDefaultValues(const double* values);
    const double* AddKeys(int64_t time, const double* values);
    const double* AppendKeys(int64_t time, const double* values, bool keepContinuity);
    bool DeleteKeyAt(int64_t time, const uint8_t* mask, double tolerance);
    void DeleteKeysInSpan(int64_t start, int64_t stop);
    // 0 no selected curve has a key at the time (within the tolerance, value in [low, high]),
    // 1 some do, 2 all do.
    int32_t CountKeysAt(int64_t time, const uint8_t* mask, double tolerance, float low, float high) const;
    // Replaces the keys in [start, stop] by the source's (shifted by the offset), keeping
    // rotations continuous and quaternion lengths.
    void ReplaceWindow(CurveNode* source, int64_t start, int64_t stop, bool exactSpan, bool keysOnEmpty,
                       int64_t offset);
    bool IsRegularlySampled(int64_t period) const;
    int32_t GetUpdateCount() const;
    uint16_t GetUpdateCount16() const;

    // ---- Snapshots (curve_node_layers.cpp) ----
    // Fills the snapshot (its old sub-records freed first); channels beyond four are not saved.
    static void TakeSnapshot(CurveNode* node, CurveNodeSnapshot* snapshot);
    static void RestoreSnapshot(CurveNode* node, const CurveNodeSnapshot* snapshot, bool dropExtraLayers);
    // Frees the sub-records and the record itself (made by FbxNew).
    static void FreeSnapshot(CurveNodeSnapshot* snapshot);

    // ---- Evaluation (curve_node_eval.cpp) ----
    // How many doubles Evaluate writes.
    int32_t GetValueCount() const;
    double* Evaluate(double* out, int64_t time, int32_t* hint = nullptr, bool useCache = false);
    double* EvaluateCached(double* out, int64_t time, int32_t* hint = nullptr) { return Evaluate(out, time, hint, true); }
    double* EvaluateCurves(double* out, int64_t time, int32_t* hint = nullptr) const;
    double* EvaluateLayer(double* out, int64_t time, int32_t layerId, int32_t* hint = nullptr);
    double* EvaluateLayerCached(double* out, int64_t time, int32_t layerId, int32_t* hint = nullptr);
    double* EvaluateRotation(double* out, int64_t time, int32_t* hint, bool useCache);
    double* GetNeutralValues(double* out) const;
    // Cubic control quaternions (x, y, z, w each) of the key interval around the time; false when
    // nothing was written.
    bool GetRotationControlPoints(int64_t time, double* q1, double* c1, double* c2, double* q2);
    // Per-axis offset carrying the angles onto the reference by whole turns; true when flipped.
    bool GetEulerOffset(double* offset, const double* angles, const double* reference) const;
    void MakeContinuous(double* result, const double* angles, int64_t time) const;
    // The time after the time warp (the warp's first value, in seconds; clamped to the tick range).
    int64_t WarpTime(int64_t time, bool useCache);

    // ---- Layers (curve_node_layers.cpp) ----
    CurveNode* GetNextLayer() const { return nextLayer_; }
    void SetNextLayer(CurveNode* node, bool deleteOld);
    CurveNode* GetTopNode() const { return topNode_; }
    void SetTopNode(CurveNode* node) { topNode_ = node ? node : this; }
    CurveNode* GetLayer(int32_t layerId);
    CurveNode* GetLayerById(int32_t layerId);
    int32_t EffectiveLayerId(int32_t layerId) const { return IsLayered() ? layerId : 0; }
    CurveNode* FindLayerPredecessor(int32_t layerId);
    CurveNode* DetachLayer(int32_t layerId, bool deleteIt);
    CurveNode* CreateLayer(int32_t layerId, bool deleteOld);
    void EnsureLayer(int32_t layerId);
    CurveNode* GetLayerNode(int32_t layerId, bool create);
    CurveNode* SetLayerFrom(int32_t layerId, CurveNode* source);
    static void CopyState(CurveNode* destination, CurveNode* source, bool takeCurves);
    static void CopyFrom(CurveNode* destination, CurveNode* source, bool takeCurves);
    static void CopyLayers(CurveNode* destination, CurveNode* source, bool takeCurves);
    static CurveNode* CopySpan(CurveNode* node, int64_t start, int64_t stop);
    static CurveNode* CopySpanWithLayers(CurveNode* node, int64_t start, int64_t stop);
    void GetLayerOwnValues(double* result, const double* total, int64_t time, int32_t layerId, int32_t* hint = nullptr);

    // ---- Candidates and cache ----
    const double* SetCandidate(int64_t time, const double* values, int32_t layerId);
    const double* SetLayerCandidate(int64_t time, const double* values, int32_t layerId);
    void CommitCandidate(int32_t layerId);
    double* GetLayerCandidate(double* values, int64_t* time, int32_t layerId);
    void ResetCandidates(int32_t layerId, bool wholeChain);
    bool KeyCandidate(int32_t* keyIndex, int32_t layerId, const uint8_t* mask, const CurveNodeKeyParams& params,
                      int64_t time);
    bool KeyCandidateOnLayer(int32_t* keyIndex, int32_t layerId, const uint8_t* mask,
                             const CurveNodeKeyParams& params, int64_t time);
    double* GetCurveCandidates(double* values, int64_t* time) const;
    // Values in output order when the cache is valid (at most four); null otherwise.
    double* GetCachedValues(double* out) const;
    void GetCache(double* values, int64_t* time) const;
    bool HasCachedValue() const { return cacheState_ == kCurveNodeCacheValid; }
    int32_t GetCandidateState() const { return candidateState_; }
    void SetCandidateState(int32_t state) { candidateState_ = state; }
    int32_t GetCacheState() const { return cacheState_; }
    void SetCacheState(int32_t state) { cacheState_ = state; }
    int64_t GetCachedTime() const { return cachedTime_; }
    void SetCachedTime(int64_t time) { cachedTime_ = time; }
    void SetCachedValues(const double* values);

    // ---- Records (curve_node_records.cpp) ----
    // Curve option A is the curve reader's defaults-only flag, option B its colour flag. Reading
    // refuses records nested deeper than kCurveNodeMaxDepth and time warps that would make a node
    // warp itself or an ancestor ("Corrupted animation data.", failure location kept).
    static bool Store(const CurveNode* node, FbxFieldStream& stream, bool onlyDefaults, bool shortNames,
                      bool noUserName, const char* fieldName, bool writeColor, int32_t keyVersion);
    [[nodiscard]] static bool Retrieve(CurveNode* node, FbxFieldStream& stream, bool curveOptionA,
                                       bool createMissingChannels, bool curveOptionB);
    static CurveNode* ReadChannel(FbxFieldStream& stream, CurveNode* parent, bool curveOptionA,
                                  bool createMissingChannels, bool curveOptionB);
    static CurveNode* ReadNewChannel(FbxFieldStream& stream, bool curveOptionA, bool curveOptionB);
    static CurveNode* ReadLayerChannel(FbxFieldStream& stream, CurveNode* node, bool curveOptionA);
    [[nodiscard]] static bool RetrieveChannel(CurveNode* node, FbxFieldStream& stream, bool curveOptionA,
                                              bool createMissingChannels, bool curveOptionB);
    static bool RetrieveUserName(CurveNode* node, FbxFieldStream& stream);
    static bool RetrieveLayerInfo(CurveNode* node, FbxFieldStream& stream, bool curveOptionA);

private:
    // Layer values, the cached form reading curve candidates and rotation caches.
    double* EvaluateLayerValues(double* out, int64_t time, int32_t layerId, int32_t* hint, bool cached);
    CurveNode(CurveNodeNameRecord* names, int32_t layerType, int32_t layerId);
    static CurveNode* Allocate(CurveNodeNameRecord* names, int32_t layerType, int32_t layerId);
    static CurveNodeNameRecord* NewNameRecord(const char* name, const char* userName, const CurveNodeType* type);
    static void ReleaseNameRecord(CurveNodeNameRecord* record);
    // Drops one counted reference; deletes the node when nothing holds it any more.
    static void Release(CurveNode* node);
    void AddLock(int32_t amount);
    bool EvaluationReaches(const CurveNode* target, int32_t depth) const;
    int32_t ChildCountForType(int32_t type) const;
    int32_t CopyChildrenFrom(const CurveNode* source, bool cloneForm, bool copyCurves, bool newEmptyCurves,
                             int32_t layerId);
    // Evaluation pieces.
    void CombineLayer(double* values, int32_t count, const double* layer, int32_t layerCount, double* quat) const;
    bool RotationIntervalReady(int64_t time, int32_t* hint, double* d, int32_t* k0, int32_t* k1) const;
    void IntervalTimes(int32_t k0, int32_t k1, int64_t* t) const;
    // Candidate pieces.
    void ResetOwnCandidates();
    double* WriteCurveCandidates(double* values, int64_t* time) const;
    void SetCurveCandidates(const double*& values, int64_t time);
    void KeyMaskedCurves(const uint8_t* mask, const CurveNodeKeyParams& params, int32_t* keyIndex);

    uint16_t mode_ = 0;
    CurveNodeNameRecord* names_ = nullptr;
    uint32_t flags_ = kNewNodeFlags;
    int32_t useCount_ = 0;
    FbxDynArray<CurveNode*> children_;
    KFCurve* curve_ = nullptr;
    CurveNode* timeWarp_ = nullptr;
    CurveNode* nextLayer_ = nullptr;
    CurveNode* topNode_ = nullptr;
    CurveNode* nameSource_ = nullptr;
    CurveNode* link_ = nullptr;
    CurveNode* parent_ = nullptr;
    int32_t layerType_ = 0;
    int32_t layerId_ = 0;
    int32_t changeCount_ = 0;
    int32_t rotationOrder_ = 0;
    int32_t candidateState_ = kCurveNodeCandidateNone;
    int32_t cacheState_ = kCurveNodeCacheNone;
    double cachedValues_[4] = {0, 0, 0, 0};
    int64_t cachedTime_ = FbxTimeValue::kInfiniteTicks;
    CurveNodeCallbackRecord* callbacks_ = nullptr;
    int32_t lockCount_ = 0;
};

// Quaternion and vector helpers of the rotation interpolation (quaternions are x, y, z, w).
void QuatSlerp(double* result, const double* a, const double* b, double t);
void QuatDouble(double* result, const double* a, const double* b);
void QuatShoemakeControl(double* result, const double* a, const double* b, const double* c, bool after);
void QuatLerpBezier(double* result, const double* c0, const double* c1, const double* c2, const double* c3, double t,
                    int32_t n);
double VecDot(const double* a, const double* b, int32_t n);
void VecAdd(double* result, const double* a, const double* b, int32_t n);
void VecScale(double* result, const double* a, double s, int32_t n);
