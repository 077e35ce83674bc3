#pragma once
// Layer algebra of legacy curve nodes (how layer values combine, invert and solve) and the layer
// plot that turns a layered node into plain curves sampled over time, merged into one layer or
// handed to a target node. With key reduction the plot keeps keys only at layer key times and
// refines them against the dense plot; layers made only of constant keys plot as stepped curves.
//
// Loops are bounded: the period is at least one tick, time sums saturate, and a plot whose
// sample count would pass kLegacyMaxSamples is refused before anything changes. Refinement
// inserts at most kLegacyMaxSamples keys per call.

#include "foundation/dyn_array.h"
#include "foundation/time.h"

#include <cstdint>

class CurveNode;
class KFCurve;

// Plot flags.
inline constexpr uint32_t kLayerPlotNeutraliseLayers = 0x4;
inline constexpr uint32_t kLayerPlotRemoveLayers = 0x2;
inline constexpr uint32_t kLayerPlotReplaceWindow = 0x8;
inline constexpr uint32_t kLayerPlotReplaceCurves = 0x10;

struct LayerPlotOptions {
    bool reduceKeys = false;
    bool fixTangents = true;
    double tangentThreshold = 1.0;
    int64_t minInterval = FbxTimeValue::kTicksPerSecond / 120;
    bool refine = true;
    double refineTolerance = 0.25;
    bool refineFixesTangents = true;
    int32_t refineSubdivisions = 2;
    bool unused = true; // read by no operation
    bool keepDensePlot = false;

    LayerPlotOptions& Init() { return *this = LayerPlotOptions(); }
};

struct LayerPlotRequest {
    int64_t start = FbxTimeValue::kMinusInfiniteTicks;
    int64_t stop = FbxTimeValue::kInfiniteTicks;
    int64_t period = FbxTimeValue::kTicksPerSecond / 30;
    LayerPlotOptions options;

    LayerPlotRequest& Init() { return *this = LayerPlotRequest(); }
};

// Layer ids in ascending order.
struct CurveNodeLayerIdList {
    int32_t count = 0;
    const int32_t* ids = nullptr;
};

// Per layer: one (curve, next key index) slot per channel (a layer without children uses its
// own curve in slot 0).
struct LayerKeyCursor {
    static constexpr int32_t kSlots = 4;
    KFCurve* curve[kSlots] = {nullptr, nullptr, nullptr, nullptr};
    int32_t next[kSlots] = {0, 0, 0, 0};
};

// Channels that have a key at the time LayerCursorsNextKeyTime found.
struct LayerChannelList {
    int32_t count = 0;
    int32_t channels[LayerKeyCursor::kSlots] = {0, 0, 0, 0};
};

// out := a combined with b by the node's layer type (out may be a). Vectors hold one value per
// channel (own curve first), at most the node's value count.
void CurveNodeLayerCombine(const CurveNode* node, double* out, const double* a, const double* b);
void CurveNodeLayerInverse(const CurveNode* node, double* out, const double* a);
// Combines into v the values at t of the node's layers (those of the list, or all).
void CurveNodeEvaluateLayers(CurveNode* node, double* v, int64_t time, const CurveNodeLayerIdList* list,
                             int32_t position, int32_t* hint);
void CurveNodeSplitLayers(CurveNode* node, const CurveNodeLayerIdList* list, int32_t layerId,
                          FbxDynArray<CurveNode*>* before, FbxDynArray<CurveNode*>* after);
// out := the value of the layer between before and after that makes the result equal target.
void CurveNodeSolveLayer(CurveNode* node, double* out, const double* target, int64_t time,
                         const FbxDynArray<CurveNode*>& before, const FbxDynArray<CurveNode*>& after, int32_t* hint,
                         const double* previous);
// False when refused (no node, period below one tick, too many samples); nothing changed then.
bool CurveNodePlotLayers(CurveNode* node, const CurveNodeLayerIdList* list, int32_t layerId, uint32_t flags,
                         int64_t start, int64_t stop, int64_t period, CurveNode* target, CurveNode* source,
                         bool useTimeWarp, const LayerPlotOptions* options);
void CurveNodePlotSteppedLayers(CurveNode* result, CurveNode* layered, int64_t start, int64_t stop);
int64_t LayerCursorsNextKeyTime(int64_t* out, int64_t time, LayerKeyCursor* cursors, int32_t layerCount,
                                LayerChannelList* channels);
void CurveNodeFixTangents(CurveNode* reduced, CurveNode* dense, int64_t step, double threshold);
void KFCurveFixKeyTangents(int32_t index, KFCurve* curve, KFCurve* reference, int64_t step, double threshold);
void CurveNodeRefine(CurveNode* reduced, CurveNode* dense, double tolerance, int32_t subdivisions, bool fix,
                     int64_t step, double threshold, bool propagate, FbxDynArray<KFCurve*>* siblings,
                     FbxDynArray<KFCurve*>* siblingReferences);
void KFCurveRefineSpan(int64_t t0, int64_t t1, KFCurve* curve, KFCurve* reference, double tolerance,
                       int32_t subdivisions, bool fix, int64_t step, double threshold, bool propagate,
                       FbxDynArray<KFCurve*>* siblings, FbxDynArray<KFCurve*>* siblingReferences);
void KFCurveSetKeyValueAt(int64_t time, double value, KFCurve* curve, KFCurve* reference, bool fix, int64_t step,
                          double threshold);
