#pragma once
// The legacy filter family: filters that work directly on keyframe curves and on legacy curve
// nodes. Kept apart from the animation-curve filters on purpose: the two families differ in how
// they pick their stop key (truncated here) and only this reducer sets the default value.
//
// legacy_curve_filters.cpp holds the base and the constant key reducer,
// legacy_rotation_filters.cpp the gimbal killer and the unroll filter, legacy_key_sync.cpp the
// key synchroniser (declared in legacy_key_sync.h).
//
// Filters never throw; a refusal stores code 1 and a fixed message in the filter's status and
// leaves the curves untouched.

#include "foundation/time.h"
#include "manager/status.h"

#include <cstdint>

class KFCurve;
class CurveNode;

class KFCurveFilter {
public:
    virtual ~KFCurveFilter() = default;
    KFCurveFilter(const KFCurveFilter&) = delete;
    KFCurveFilter& operator=(const KFCurveFilter&) = delete;

    const char* GetName() const { return name_; }
    int64_t GetStartTime() const { return start_; }
    void SetStartTime(int64_t time) { start_ = time; }
    int64_t GetStopTime() const { return stop_; }
    void SetStopTime(int64_t time) { stop_ = time; }
    // Key at or before the window start (fraction cut toward zero, at least 0); -1 without keys.
    int32_t GetStartKeyIndex(KFCurve& curve) const;
    // Key at or before the window stop (truncated, at most the last); -1 without keys.
    int32_t GetStopKeyIndex(KFCurve& curve) const;
    const FbxReturnStatus& GetStatus() const { return status_; }

    virtual bool NeedsApplyToCurve(KFCurve& curve);
    virtual bool NeedsApplyToCurves(KFCurve** curves, int32_t count);
    virtual bool NeedsApplyToNode(CurveNode* node, bool recursive);
    virtual bool ApplyToCurve(KFCurve& curve) = 0;
    virtual bool ApplyToCurves(KFCurve** curves, int32_t count) = 0;
    virtual bool ApplyToNode(CurveNode* node, bool recursive) = 0;
    // Whole window, cleared status.
    virtual void Reset();

protected:
    explicit KFCurveFilter(const char* name) : name_(name) {}
    bool Fail(const char* message);

    const char* name_;
    int64_t start_ = 0;
    int64_t stop_ = 0;
    FbxReturnStatus status_;
};

class KFCurveKeyReducerFilter : public KFCurveFilter {
public:
    KFCurveKeyReducerFilter();

    bool ApplyToCurve(KFCurve& curve) override;
    bool ApplyToCurves(KFCurve** curves, int32_t count) override;
    // Picks the precision from the node's and its parent's names; each child picks its own.
    bool ApplyToNode(CurveNode* node, bool recursive) override;
    void Reset() override;

    double GetAuxiliaryPrecision() const { return auxiliaryPrecision_; }
    void SetAuxiliaryPrecision(double v) { auxiliaryPrecision_ = v; }
    double GetValuePrecision() const { return valuePrecision_; }
    void SetValuePrecision(double v) { valuePrecision_ = v; }
    double GetTranslationPrecision() const { return translationPrecision_; }
    void SetTranslationPrecision(double v) { translationPrecision_ = v; }
    double GetRotationPrecision() const { return rotationPrecision_; }
    void SetRotationPrecision(double v) { rotationPrecision_ = v; }
    double GetScalingPrecision() const { return scalingPrecision_; }
    void SetScalingPrecision(double v) { scalingPrecision_ = v; }
    double GetDefaultPrecision() const { return defaultPrecision_; }
    void SetDefaultPrecision(double v) { defaultPrecision_ = v; }
    bool GetKeepEndKeys() const { return keepEndKeys_; }
    void SetKeepEndKeys(bool on) { keepEndKeys_ = on; }
    bool GetKeepFirstKey() const { return keepFirstKey_; }
    void SetKeepFirstKey(bool on) { keepFirstKey_ = on; }
    bool GetStrictAutoTest() const { return strictAutoTest_; }
    void SetStrictAutoTest(bool on) { strictAutoTest_ = on; }

private:
    void Defaults();
    bool IsRedundant(const KFCurve& curve, int32_t d, int32_t first, int32_t last, float lo, float hi) const;

    double auxiliaryPrecision_ = 0.009;
    double valuePrecision_ = 0.009;
    double translationPrecision_ = 0.00009;
    double rotationPrecision_ = 0.009;
    double scalingPrecision_ = 0.004;
    double defaultPrecision_ = 0.009;
    bool keepEndKeys_ = false;
    bool keepFirstKey_ = false;
    bool strictAutoTest_ = true;
};

// Removes Euler flips of a rotation node, inserting keys on the shortest path where consecutive
// keys stay far apart.
class KFCurveGimbleKillerFilter : public KFCurveFilter {
public:
    // Keys the walk may add to one node; a walk that would need more is refused before the
    // node changes (key times from a file could otherwise ask for billions).
    static constexpr int32_t kMaxInsertedKeys = 1 << 20;

    KFCurveGimbleKillerFilter();

    bool ApplyToCurve(KFCurve& curve) override;
    bool ApplyToCurves(KFCurve** curves, int32_t count) override;
    bool ApplyToNode(CurveNode* node, bool recursive) override;
    void Reset() override;

    bool GetSyncKeysFirst() const { return syncKeysFirst_; }
    void SetSyncKeysFirst(bool on) { syncKeysFirst_ = on; }

private:
    bool syncKeysFirst_ = true;
};

// Brings each key's Euler triple to the one closest to the previous key.
class KFCurveUnrollFilter : public KFCurveFilter {
public:
    KFCurveUnrollFilter();

    bool ApplyToCurve(KFCurve& curve) override;
    bool ApplyToCurves(KFCurve** curves, int32_t count) override;
    bool ApplyToNode(CurveNode* node, bool recursive) override;
    void Reset() override;

    double GetQualityThreshold() const { return qualityThreshold_; }
    void SetQualityThreshold(double v) { qualityThreshold_ = v; }
    bool GetCheckPath() const { return checkPath_; }
    void SetCheckPath(bool on) { checkPath_ = on; }
    int32_t GetRotationOrder() const { return rotationOrder_; }
    void SetRotationOrder(int32_t order) { rotationOrder_ = order; }

    // Squared rotation angle over squared Euler distance; 100 for (nearly) equal triples.
    static double PathQuality(const double* a, const double* b);

private:
    bool Unroll(CurveNode* node);

    double qualityThreshold_ = 0.25;
    bool checkPath_ = false;
    int32_t rotationOrder_ = 0;
};
