#pragma once
// FbxAnimStack: one complete animation of a scene (a take): a description, a playing span and a
// reference span, and its layers as members in order (layer 0 is the base layer). The scene's
// current stack is the one evaluation uses; disposing of it clears that choice.

#include "foundation/time.h"
#include "object/property_ref.h"
#include "scene/collection.h"

#include <cstdint>

class FbxAnimEvaluator;
class FbxTakeRecord;

class FbxAnimStack : public FbxCollection {
    FBX_OBJECT_DECLARE(FbxAnimStack, FbxCollection)
public:
    // Null for a null container or one without a manager; the stack becomes its source.
    static FbxAnimStack* CreateInContainer(FbxObject* container, const char* name)
    {
        return Create(container, name);
    }

    void ConstructProperties(bool forTemplate) override;
    // Clears the scene's current stack when it is this one, so no scene keeps a disposed stack.
    void Destruct(bool recursive) override;

    // Description and spans from the record; an empty description and zero spans without one.
    // A span value held as the stack's own stays its own where the record gives it again.
    void Reset(const FbxTakeRecord* record = nullptr);

    FbxTimeRange GetLocalTimeSpan() const;
    void SetLocalTimeSpan(const FbxTimeRange& span);
    FbxTimeRange GetReferenceTimeSpan() const;
    void SetReferenceTimeSpan(const FbxTimeRange& span);

    // Sampling of a bake over [start, stop] every period: times start, start + period, ...
    // while t < stop + period. -1 refuses the sampling: a period under one tick (it would never
    // advance) or more than kMaxBakeSamples samples (spans read from files can be enormous).
    // stop + period saturates at the end of the tick range, so no sample time wraps.
    static constexpr int64_t kMaxBakeSamples = 1000000;
    static int64_t BakeSampleCount(FbxTimeValue start, FbxTimeValue stop, FbxTimeValue period);

    // Merges every layer into the base layer: each property animated outside the base layer
    // alone gets a new base-layer curve node keyed at every sample time with the evaluator's
    // blended value; the old curve nodes and every layer but the first go. The scene's current
    // stack is this one while sampling and the remembered one afterwards. False, with nothing
    // changed, for a stack of exactly one layer, no evaluator, no scene, or a sampling that
    // BakeSampleCount refuses or that has no sample; false too when no property is animated.
    bool BakeLayers(FbxAnimEvaluator* evaluator, FbxTimeValue start, FbxTimeValue stop, FbxTimeValue period);

    FbxPropertyT<FbxText> Description;
    FbxPropertyT<FbxTimeValue> LocalStart;
    FbxPropertyT<FbxTimeValue> LocalStop;
    FbxPropertyT<FbxTimeValue> ReferenceStart;
    FbxPropertyT<FbxTimeValue> ReferenceStop;

protected:
    FbxAnimStack(FbxSdkManager* manager, const char* name) : FbxCollection(manager, name) {}
};
