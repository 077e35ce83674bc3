#pragma once
// FbxAnimEvaluator: answers "what is this node's transform at a time" and "what is this
// property's value at a time" from a cache of per-node and per-property records kept for one
// time. The subclass fills a record that is missing, invalid or forced; the base decides when.
//
// A parent is evaluated once per time and its children reuse its record. When a node's record
// is invalidated, every valid record becomes suspect (an epoch counter moves on); a suspect
// record is re-checked once against its parent's evaluation serial and recomputed only when the
// parent was recomputed since, so a parent's change reaches its descendants without walking the
// tree at invalidation time.
//
// Records are keyed by address; each keeps the owner's unique id, so a record left behind by a
// destroyed object is never read for a new object at the same address.

#include "foundation/matrix.h"
#include "foundation/ordered_map.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "object/object.h"
#include "object/property_ref.h"

#include <cstdint>

class FbxAnimCurveNode;
class FbxAnimLayer;
class FbxNode;
class FbxTransform;
class FbxValueHolder;

struct AnimEvalNodeRecord {
    uint8_t valid = 0;
    FbxVec4 localTranslation{0.0, 0.0, 0.0, 0.0};
    FbxVec4 localRotation{0.0, 0.0, 0.0, 0.0};
    FbxVec4 localScaling{0.0, 0.0, 0.0, 0.0};
    FbxAffineMatrix44 localMatrix;
    FbxAffineMatrix44 globalMatrix;
    const FbxTransform* transform = nullptr;

    // Bookkeeping of the cache: the node's unique id, the serial of the last fill, the parent's
    // serial that fill used (0: no parent), the epoch at which the record was last confirmed,
    // and a mark for nodes on the chain being evaluated (a loop in the parents stops there).
    int64_t ownerId = 0;
    uint64_t serial = 0;
    uint64_t parentSerial = 0;
    uint64_t epoch = 0;
    uint8_t pending = 0;
};

class AnimEvalPropertyRecord {
public:
    AnimEvalPropertyRecord() = default;
    AnimEvalPropertyRecord(const AnimEvalPropertyRecord&) = delete;
    AnimEvalPropertyRecord& operator=(const AnimEvalPropertyRecord&) = delete;
    virtual ~AnimEvalPropertyRecord();

    uint8_t valid = 0;
    // Of the property's value type; null when it could not be allocated.
    FbxValueHolder* value = nullptr;
    int64_t ownerId = 0;
};

class AnimEvalStateCache {
public:
    AnimEvalStateCache() = default;
    AnimEvalStateCache(const AnimEvalStateCache&) = delete;
    AnimEvalStateCache& operator=(const AnimEvalStateCache&) = delete;
    virtual ~AnimEvalStateCache();

    FbxTimeValue GetTime() const { return time_; }
    // A different time clears every valid flag; records stay allocated.
    void SetTime(const FbxTimeValue& time);
    // Time back to the absent time; every record and look-up freed.
    void Reset();
    // Found or made (null only when allocation fails). A record of another object that lived
    // at the same address starts afresh.
    AnimEvalNodeRecord* GetNodeRecord(FbxNode* node);
    AnimEvalNodeRecord* FindNodeRecord(const FbxNode* node) const;
    AnimEvalPropertyRecord* GetPropertyRecord(const FbxPropertyRef& property);
    void InvalidateNode(const FbxNode* node);
    void InvalidateProperty(const FbxPropertyRef& property);
    // The curve node of the property in the layer; only non-null answers are remembered.
    FbxAnimCurveNode* FindCurveNode(const FbxPropertyRef& property, FbxAnimLayer* layer);

    uint64_t Epoch() const { return epoch_; }
    uint64_t NextSerial() { return ++serial_; }
    int32_t NodeRecordCount() const { return nodes_.GetCount(); }
    int32_t PropertyRecordCount() const { return properties_.GetCount(); }
    int32_t CurveNodeLookupCount() const { return curveNodes_.GetCount(); }

private:
    using LayerMap = FbxOrderedMap<FbxAnimLayer*, FbxAnimCurveNode*>;

    FbxTimeValue time_ = FbxTimeValue::Infinite();
    FbxOrderedMap<const FbxNode*, AnimEvalNodeRecord*> nodes_;
    FbxOrderedMap<FbxPropertyRef, AnimEvalPropertyRecord*> properties_;
    FbxOrderedMap<FbxPropertyRef, LayerMap*> curveNodes_;
    uint64_t epoch_ = 1;
    uint64_t serial_ = 0;
};

class FbxAnimEvaluator : public FbxObject {
    FBX_OBJECT_DECLARE_ABSTRACT(FbxAnimEvaluator, FbxObject)
public:
    const FbxAffineMatrix44& GetNodeGlobalTransform(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                                    bool applyTarget = false, bool force = false);
    const FbxAffineMatrix44& GetNodeLocalTransform(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                                   bool applyTarget = false, bool force = false);
    const FbxVec4& GetNodeLocalTranslation(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                           bool applyTarget = false, bool force = false);
    const FbxVec4& GetNodeLocalRotation(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                        bool applyTarget = false, bool force = false);
    const FbxVec4& GetNodeLocalScaling(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                       bool applyTarget = false, bool force = false);
    // Null for a property type without numeric components (or when nothing could be allocated).
    const FbxValueHolder* GetPropertyValue(const FbxPropertyRef& property, const FbxTimeValue& time,
                                           bool force = false);
    FbxAnimCurveNode* GetPropertyCurveNode(const FbxPropertyRef& property, FbxAnimLayer* layer);

    // Null for a null node or when the record cannot be allocated.
    AnimEvalNodeRecord* GetNodeEvaluationState(FbxNode* node, const FbxTimeValue& time, int32_t set = 0,
                                               bool applyTarget = false, bool force = false);
    AnimEvalPropertyRecord* GetPropertyEvaluationState(const FbxPropertyRef& property, const FbxTimeValue& time,
                                                       bool force = false);
    AnimEvalStateCache* GetEvaluationState(const FbxTimeValue& time);
    // time clamped into the current stack's local span; 0 without a scene or a stack.
    void ValidateTime(FbxTimeValue& out, const FbxTimeValue& time) const;
    // This cache, then the manager's default evaluator's when that is another one.
    void ResetEvaluationState();
    void InvalidateNode(const FbxNode* node);
    void InvalidateProperty(const FbxPropertyRef& property);
    void ComputeLocalTRSFromGlobal(FbxVec4& translation, FbxVec4& rotation, FbxVec4& scaling, FbxNode* node,
                                   const FbxAffineMatrix44& global, const FbxTimeValue& time, int32_t set = 0,
                                   bool applyTarget = false, bool force = false);

    // The scene this evaluator serves (null for the manager's default one).
    FbxScene* EvaluatedScene() const;
    AnimEvalStateCache* Cache() const { return cache_; }

    void Construct(const FbxObject* source) override;
    void Destruct(bool recursive) override;

protected:
    FbxAnimEvaluator(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

    virtual void EvaluateNodeTransform(AnimEvalNodeRecord& record, FbxNode* node, const FbxTimeValue& time,
                                       int32_t set, bool applyTarget) = 0;
    virtual void EvaluatePropertyValue(AnimEvalPropertyRecord& record, const FbxPropertyRef& property,
                                       const FbxTimeValue& time) = 0;

    // For the subclass while it fills a node record: the parent's record, filled for the time,
    // or null without a parent (a parent on a looping chain counts as none).
    AnimEvalNodeRecord* ParentRecord(FbxNode* node, const FbxTimeValue& time, int32_t set, bool applyTarget);

private:
    // Fills the record of node and of every ancestor that needs it, top down, without recursion.
    void Refresh(FbxNode* node, AnimEvalNodeRecord* record, const FbxTimeValue& time, int32_t set, bool applyTarget,
                 bool force);
    void Fill(FbxNode* node, AnimEvalNodeRecord& record, const FbxTimeValue& time, int32_t set, bool applyTarget);

    AnimEvalStateCache* cache_ = nullptr;
};

// Drops the evaluated state of the property (its record and its curve-node look-ups) in every
// evaluator that may hold it: the scene evaluators of its owner and of extra (may be null),
// and the manager's default one when it exists. A node owner's transform record goes too.
void FbxInvalidateEvaluatedProperty(const FbxPropertyRef& property, const FbxObject* extra);
