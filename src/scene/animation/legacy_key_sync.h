#pragma once
// KFCurveKeySyncFilter: gives a set of keyframe curves keys at the same times inside the window,
// each new key valued on its curve as it was, so the motion does not change.

#include "foundation/dyn_array.h"
#include "scene/animation/legacy_curve_filters.h"

class KFCurveKeySyncFilter : public KFCurveFilter {
public:
    KFCurveKeySyncFilter();

    // One curve is always in step with itself.
    bool NeedsApplyToCurve(KFCurve& curve) override;
    bool NeedsApplyToCurves(KFCurve** curves, int32_t count) override;
    bool NeedsApplyToNode(CurveNode* node, bool recursive) override;
    bool ApplyToCurve(KFCurve& curve) override;
    bool ApplyToCurves(KFCurve** curves, int32_t count) override;
    bool ApplyToNode(CurveNode* node, bool recursive) override;

private:
    // The children's curves in index order (children without a curve are left out); false when
    // the list cannot be made.
    bool ChildCurves(CurveNode* node, FbxDynArray<KFCurve*>& out);
};
