#pragma once
// The animation-curve filter family: filters that change FbxAnimCurve objects in place (key
// reduction, scaling, unrolling, time shift and scale, key synchronisation, resampling, gimbal-flip
// removal). Kept apart from the legacy family (legacy_curve_filters.h) on purpose: the stop key
// rounds up here and truncates there.
//
// anim_curve_filters.cpp holds the base and the constant key reducer; one file per filter after
// that: anim_curve_scale_filters.cpp (scale compensation and scaling), anim_curve_unroll_filter.cpp,
// anim_curve_time_filter.cpp, anim_curve_sync_filters.cpp (key synchroniser and resampler),
// anim_curve_gimbal_filter.cpp, anim_curve_matrix_converter.cpp.
//
// Filters are plain objects. A refusal returns false and, when the caller passes a status,
// leaves code 1 and a fixed message there. Scratch curves are plain keyframe curves, never
// scene objects, so a filter works the same on a curve outside any scene.

#include "foundation/matrix.h"
#include "foundation/time.h"
#include "foundation/vector.h"
#include "scene/node/transform.h"

#include <cstdint>

class FbxAnimCurve;
class FbxAnimCurveNode;
class FbxAnimStack;
class FbxIOSettings;
class FbxObject;
class FbxReturnStatus;
class KFCurve;

class CurveFilter {
public:
    CurveFilter() = default;
    virtual ~CurveFilter() = default;
    CurveFilter(const CurveFilter&) = delete;
    CurveFilter& operator=(const CurveFilter&) = delete;

    virtual const char* GetName() const { return nullptr; }
    virtual bool NeedsApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status);
    virtual bool NeedsApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status);
    virtual bool NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status);
    virtual bool NeedsApplyToObject(FbxObject* object, FbxAnimStack* stack, FbxReturnStatus* status);
    virtual bool NeedsApplyToStack(FbxAnimStack* stack, FbxReturnStatus* status);
    virtual bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) = 0;
    virtual bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status);
    virtual bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status);
    virtual bool ApplyToObject(FbxObject* object, FbxAnimStack* stack, FbxReturnStatus* status);
    virtual bool ApplyToStack(FbxAnimStack* stack, FbxReturnStatus* status);
    virtual void Reset();
    virtual void Idle() {}

    FbxTimeValue GetStartTime() const { return start_; }
    void SetStartTime(FbxTimeValue time) { start_ = time; }
    FbxTimeValue GetStopTime() const { return stop_; }
    void SetStopTime(FbxTimeValue time) { stop_ = time; }

    // Key at or before the window start (at least 0); -1 without keys.
    int32_t GetStartKey(FbxAnimCurve& curve) const;
    // Key at or after the window stop (at most the last); -1 without keys.
    int32_t GetStopKey(FbxAnimCurve& curve) const;
    // The keyframe curves of the non-null curves, in order; *outCount of them written.
    static void GetKFCurves(FbxAnimCurve** curves, int32_t count, KFCurve** out, int32_t* outCount);

protected:
    FbxTimeValue start_ = FbxTimeValue::MinusInfinite();
    FbxTimeValue stop_ = FbxTimeValue::Infinite();
};

// Offsets (multiples of 360, plus 180 each when flipped) that bring v closest to p; true when
// the flipped form (x + 180, 180 - y, z + 180) was used.
bool ClosestEulerOffset(const FbxRotationOrder& order, FbxVec4& offset, const FbxVec4& v, const FbxVec4& p);

class KeyReducerCurveFilter : public CurveFilter {
public:
    KeyReducerCurveFilter() { Defaults(); }

    const char* GetName() const override { return "Constant Key Reducer"; }
    bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) override;
    bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    void Reset() override;

    double GetAuxiliaryPrecision() const { return auxiliaryPrecision_; }
    void SetAuxiliaryPrecision(double v) { auxiliaryPrecision_ = v; }
    double GetValuePrecision() const { return valuePrecision_; }
    void SetValuePrecision(double v) { valuePrecision_ = v; }
    bool GetKeepEndKeys() const { return keepEndKeys_; }
    void SetKeepEndKeys(bool on) { keepEndKeys_ = on; }
    bool GetKeepFirstKey() const { return keepFirstKey_; }
    void SetKeepFirstKey(bool on) { keepFirstKey_ = on; }
    void SetStrictAutoTest(bool on) { strictAutoTest_ = on; }
    void SetTranslationPrecision(double v) { translationPrecision_ = v; }
    void SetRotationPrecision(double v) { rotationPrecision_ = v; }
    void SetScalingPrecision(double v) { scalingPrecision_ = v; }
    void SetDefaultPrecision(double v) { defaultPrecision_ = v; }

    // The four precisions from the export or import key-reducer group (the import group also
    // sets keepFirstKey).
    void ReadOptions(bool exportSide, FbxIOSettings* settings);

    static bool IsKeyRemovable(FbxAnimCurve& curve, int32_t m, int32_t first, int32_t last, double low, double high,
                               bool strict);

private:
    void Defaults();

    double auxiliaryPrecision_ = 0;
    double valuePrecision_ = 0;
    double translationPrecision_ = 0;
    double rotationPrecision_ = 0;
    double scalingPrecision_ = 0;
    double defaultPrecision_ = 0;
    bool keepEndKeys_ = false;
    bool keepFirstKey_ = false;
    bool strictAutoTest_ = true;
};

// Divides a node's scaling curve by its parent's, sample by sample.
class ScaleCompensateCurveFilter : public CurveFilter {
public:
    const char* GetName() const override { return "ScaleCompensate"; }
    // Refused: the filter needs the parent's curve too.
    bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) override;
    // curves[0] is changed, curves[1] (the parent's) divides it; a null curve is refused.
    virtual bool ApplyToCurvePair(FbxAnimCurve** curves, int32_t count, FbxIOSettings* settings,
                                  FbxReturnStatus* status);
};

class ScaleCurveFilter : public CurveFilter {
public:
    const char* GetName() const override { return "Filter Scale"; }
    bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) override;
    // Scales the channel values as well; the node need not be animated.
    bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    void Reset() override
    {
        scale_ = 1.0;
        CurveFilter::Reset();
    }

    double GetScale() const { return scale_; }
    void SetScale(double scale) { scale_ = scale; }

private:
    double scale_ = 1.0;
};

class UnrollCurveFilter : public CurveFilter {
public:
    UnrollCurveFilter() { UnrollCurveFilter::Reset(); }

    const char* GetName() const override { return "Unroll Filter"; }
    bool NeedsApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;
    bool NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    bool NeedsApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;
    bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    bool ApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    void Reset() override;

    double GetQualityThreshold() const { return qualityThreshold_; }
    void SetQualityThreshold(double v) { qualityThreshold_ = v; }
    bool GetCheckPath() const { return checkPath_; }
    void SetCheckPath(bool on) { checkPath_ = on; }
    bool GetFixFlippedTangents() const { return fixFlippedTangents_; }
    void SetFixFlippedTangents(bool on) { fixFlippedTangents_ = on; }
    void SetRotationOrder(int32_t order) { rotationOrder_ = order; }

    // Squared rotation angle over squared Euler distance (degrees); 100 for (nearly) equal triples.
    static double PathQuality(const FbxVec4& a, const FbxVec4& b);

private:
    // The node checks shared by asking and applying; the three first curves on success.
    bool CheckNode(FbxAnimCurveNode* node, FbxReturnStatus* status, bool takeOrder, FbxAnimCurve** curves);

    double qualityThreshold_ = 0.25;
    bool checkPath_ = false;
    bool fixFlippedTangents_ = false;
    int32_t rotationOrder_ = 0;
    int32_t nodeLayerType_ = 0;
};

class TimeShiftScaleCurveFilter : public CurveFilter {
public:
    const char* GetName() const override { return "TimeShiftAndScaleFilter"; }
    bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) override;
    bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus*) override
    {
        return CurveFilter::ApplyToCurves(curves, count, nullptr);
    }
    bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus*) override
    {
        return CurveFilter::ApplyToCurveNode(node, nullptr);
    }
    bool ApplyToObject(FbxObject* object, FbxAnimStack* stack, FbxReturnStatus*) override
    {
        return CurveFilter::ApplyToObject(object, stack, nullptr);
    }
    bool ApplyToStack(FbxAnimStack* stack, FbxReturnStatus*) override
    {
        return CurveFilter::ApplyToStack(stack, nullptr);
    }
    void Reset() override
    {
        shift_ = FbxTimeValue(0);
        timeScale_ = 1.0;
    }

    FbxTimeValue GetShift() const { return shift_; }
    void SetShift(FbxTimeValue shift) { shift_ = shift; }
    double GetScale() const { return timeScale_; }
    void SetScale(double scale) { timeScale_ = scale; }

private:
    FbxTimeValue shift_ = FbxTimeValue(0);
    double timeScale_ = 1.0;
};

class KeySyncCurveFilter : public CurveFilter {
public:
    const char* GetName() const override { return "FCurve Key Synchronizer"; }
    bool NeedsApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;
    bool ApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return true; }
    bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;

    // The same synchronisation on keyframe curves (the filters' scratch curves) over [start, stop].
    // False, with nothing changed, when memory runs out.
    static bool SyncKFCurves(KFCurve** curves, int32_t count, int64_t start, int64_t stop);
    // The same question on keyframe curves.
    static bool KFCurvesNeedSync(KFCurve** curves, int32_t count);
};

class ResampleCurveFilter : public CurveFilter {
public:
    ResampleCurveFilter() { ResampleCurveFilter::Reset(); }

    const char* GetName() const override { return "FCurve Resample"; }
    bool ApplyToCurve(FbxAnimCurve* curve, FbxReturnStatus* status) override;
    void Reset() override;

    bool GetAlignToPeriod() const { return alignToPeriod_; }
    void SetAlignToPeriod(bool on) { alignToPeriod_ = on; }
    FbxTimeValue GetPeriod() const { return period_; }
    void SetPeriod(FbxTimeValue period) { period_ = period; }
    bool GetKeepKeyKinds() const { return keepKeyKinds_; }
    void SetKeepKeyKinds(bool on) { keepKeyKinds_ = on; }

private:
    bool alignToPeriod_ = false;
    FbxTimeValue period_;
    bool keepKeyKinds_ = false;
};

class GimbleKillerCurveFilter : public CurveFilter {
public:
    // Keys the walk may insert into one set of curves; a walk that would need more is refused
    // before any curve changes (key times from a file could otherwise ask for billions).
    static constexpr int32_t kMaxInsertedKeys = 1 << 20;

    const char* GetName() const override { return "Gimble Killer"; }
    bool NeedsApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToCurves(FbxAnimCurve**, int32_t count, FbxReturnStatus*) override { return count == 3; }
    bool NeedsApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    bool NeedsApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;
    bool ApplyToCurveNode(FbxAnimCurveNode* node, FbxReturnStatus* status) override;
    bool ApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    void Reset() override;

    bool GetSyncKeysFirst() const { return syncKeysFirst_; }
    void SetSyncKeysFirst(bool on) { syncKeysFirst_ = on; }
    void SetRotationOrder(int32_t order) { rotationOrder_ = FbxRotationOrder(order); }

private:
    bool CheckNode(FbxAnimCurveNode* node, FbxReturnStatus* status, bool takeOrder);
    // Four quaternion components, or three Euler angles.
    int32_t CurveCount() const;

    FbxRotationOrder rotationOrder_;
    bool syncKeysFirst_ = true;
    int32_t layerType_ = 0;
};

// Thirteen pivot matrices with a flag per matrix telling whether it is the identity.
class PivotMatrixSet {
public:
    static constexpr int kCount = 13;

    PivotMatrixSet();
    const FbxAffineMatrix44& Get(int index) const { return matrices_[index]; }
    // The all-identity flag only ever clears here; ResetFlags sets every flag again.
    void Set(int index, const FbxAffineMatrix44& matrix);
    bool IsIdentity(int index) const { return identity_[index]; }
    bool AllIdentity() const { return allIdentity_; }
    void ResetFlags();

private:
    FbxAffineMatrix44 matrices_[kCount];
    bool identity_[kCount];
    bool allIdentity_ = true;
};

// Rewrites the translation, rotation and scaling curves of a node for another pivot set by
// sampling them at a fixed period.
class MatrixConverterCurveFilter : public CurveFilter {
public:
    MatrixConverterCurveFilter() { MatrixConverterCurveFilter::Reset(); }

    const char* GetName() const override { return "FCurve Matrix Converter"; }
    bool NeedsApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool NeedsApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToCurve(FbxAnimCurve*, FbxReturnStatus*) override { return false; }
    // Translation X, Y, Z, rotation X, Y, Z, scaling X, Y, Z.
    bool ApplyToCurves(FbxAnimCurve** curves, int32_t count, FbxReturnStatus* status) override;
    bool ApplyToObject(FbxObject*, FbxAnimStack*, FbxReturnStatus*) override { return false; }
    bool ApplyToStack(FbxAnimStack*, FbxReturnStatus*) override { return false; }
    void Reset() override;

    virtual bool NeedsApplyToCurveNodes(FbxAnimCurveNode* t, FbxAnimCurveNode* r, FbxAnimCurveNode* s,
                                        FbxReturnStatus* status);
    virtual bool ApplyToCurveNodes(FbxAnimCurveNode* t, FbxAnimCurveNode* r, FbxAnimCurveNode* s,
                                   FbxReturnStatus* status);
    // As ApplyToCurves with the static values given (and updated) by the caller.
    bool ApplyToCurvesWithValues(FbxAnimCurve** curves, int32_t count, FbxVec4& t, FbxVec4& r, FbxVec4& s,
                                 FbxReturnStatus* status);
    // The static part alone, in double precision: (t, r, s) read through the source set, r in
    // the destination order. Curves and channel values are single precision; node properties are not.
    void ConvertValues(FbxVec4& t, FbxVec4& r, FbxVec4& s) { Convert(t, r, s); }

    const FbxAffineMatrix44& GetSourceMatrix(int index) const { return source_.Get(index); }
    void SetSourceMatrix(int index, const FbxAffineMatrix44& m) { source_.Set(index, m); }
    const FbxAffineMatrix44& GetDestinationMatrix(int index) const { return destination_.Get(index); }
    void SetDestinationMatrix(int index, const FbxAffineMatrix44& m) { destination_.Set(index, m); }
    FbxTimeValue GetPeriod() const { return period_; }
    void SetPeriod(FbxTimeValue period) { period_ = period; }
    bool GetAlignStartToPeriod() const { return alignStartToPeriod_; }
    void SetAlignStartToPeriod(bool on) { alignStartToPeriod_ = on; }
    bool GetUnrollRotation() const { return unrollRotation_; }
    void SetUnrollRotation(bool on) { unrollRotation_ = on; }
    bool GetReduceKeys() const { return reduceKeys_; }
    void SetReduceKeys(bool on) { reduceKeys_ = on; }
    bool GetLastKeyAtStop() const { return lastKeyAtStop_; }
    void SetLastKeyAtStop(bool on) { lastKeyAtStop_ = on; }
    bool GetTranslationChanged() const { return translationChanged_; }
    void SetTranslationChanged(bool on) { translationChanged_ = on; }
    bool GetRotationOrderChanged() const { return rotationOrderChanged_; }
    void SetRotationOrderChanged(bool on) { rotationOrderChanged_ = on; }
    void SetSourceRotationOrder(int32_t order) { sourceOrder_ = order >= 0 && order <= 5 ? order : 0; }
    void SetDestinationRotationOrder(int32_t order) { destinationOrder_ = order >= 0 && order <= 5 ? order : 0; }
    void SetTranslationLimits(const FbxLimitsRecord& limits) { translationLimits_.Assign(limits); }
    void SetRotationLimits(const FbxLimitsRecord& limits) { rotationLimits_.Assign(limits); }
    void SetScalingLimits(const FbxLimitsRecord& limits) { scalingLimits_.Assign(limits); }

private:
    bool ConvertCurves(FbxAnimCurve** curves, FbxVec4& t, FbxVec4& r, FbxVec4& s, FbxReturnStatus* status);
    FbxAffineMatrix44 ComposeSourceMatrix(const FbxAffineMatrix44& tm, const FbxAffineMatrix44& rm,
                                          const FbxAffineMatrix44& sm);
    void DecomposeDestinationMatrix(const FbxAffineMatrix44& g, FbxVec4& s, FbxVec4& r, FbxVec4& t) const;
    // Samples (t, r, s) through both sets; r in the destination order.
    void Convert(FbxVec4& t, FbxVec4& r, FbxVec4& s);

    PivotMatrixSet source_;
    PivotMatrixSet destination_;
    FbxTimeValue period_ = FbxTimeValue(0);
    bool alignStartToPeriod_ = true;
    bool unrollRotation_ = true;
    bool reduceKeys_ = true;
    int32_t sourceOrder_ = 0;
    int32_t destinationOrder_ = 0;
    bool lastKeyAtStop_ = true;
    bool translationChanged_ = true;
    bool rotationOrderChanged_ = false;
    FbxLimitsRecord translationLimits_;
    FbxLimitsRecord rotationLimits_;
    FbxLimitsRecord scalingLimits_;
    FbxAnimCurveNode* rotationCurveNode_ = nullptr;
};
