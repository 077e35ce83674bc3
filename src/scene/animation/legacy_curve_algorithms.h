#pragma once
// Free algorithms over keyframe curves and legacy curve nodes (resampling, merging, comparing,
// key-kind summaries), the process-wide settings of the legacy rotation conversion and the
// process-wide time-warp table used while FBX 5 and 6 files are read or written.
//
// Loops that step through time with a period refuse a period below one tick and a sample count
// above kLegacyMaxSamples before changing anything; their time arithmetic saturates.

#include "foundation/time.h"
#include "foundation/vector.h"

#include <cstdint>

class KFCurve;
class CurveNode;
class FbxReturnStatus;
class FbxSortedPtrMap;

inline constexpr int64_t kLegacyMaxSamples = int64_t{1} << 24;

// ---- Process-wide settings (plain globals, no locking) ----
int64_t GetLegacyResamplePeriod();
void SetLegacyResamplePeriod(int64_t period);
int32_t GetRotationConversionMode();
void SetRotationConversionMode(int32_t mode);
bool GetReduceKeysAfterConversion();
void SetReduceKeysAfterConversion(bool on);
double GetUnrollQualityThreshold();
void SetUnrollQualityThreshold(double threshold);
bool GetUnrollCheckPath();
void SetUnrollCheckPath(bool on);
bool GetReducerKeepFirstKey();
void SetReducerKeepFirstKey(bool on);
double GetReducerTranslationPrecision();
void SetReducerTranslationPrecision(double v);
double GetReducerRotationPrecision();
void SetReducerRotationPrecision(double v);
double GetReducerScalingPrecision();
void SetReducerScalingPrecision(double v);
double GetReducerDefaultPrecision();
void SetReducerDefaultPrecision(double v);
int32_t GetInterpolationMixIndicator();

// Seven counters: constant, linear, cubic auto (0x100), auto break (0x900), user (0x400),
// break (0xC00), TCB (0x200).
struct KFCurveKeyKindCounts {
    int32_t counts[7] = {0, 0, 0, 0, 0, 0, 0};
};

// ---- Passes ----
// Gimbal killer (mode 1) or unroll filter (mode 2) over the window, recursively.
void ApplyRotationConversionFilter(CurveNode* node, int64_t start, int64_t stop);
// Constant key reducer with the process-wide precisions, recursively.
void ApplyKeyReducerWithSettings(CurveNode* node, int64_t start, int64_t stop);

// ---- Resampling (false when refused: empty span, period below one tick, too many samples) ----
bool KFCurveResample(KFCurve& src, KFCurve& dst, int64_t start, int64_t stop, int64_t period, uint32_t kind,
                     uint32_t mode, bool includeStop);
bool KFCurveResampleKeepingKinds(KFCurve& src, KFCurve& dst, int64_t start, int64_t stop, int64_t period,
                                 bool includeStop);
bool KFCurveResampleSpan(KFCurve& curve, int64_t period, int64_t start, int64_t stop, bool align);

// B's keys take the place of A's over B's time range; out must be a third curve.
void KFCurveMergeOver(KFCurve& a, KFCurve& b, KFCurve& out);
// dst := src with every key of another kind resampled (or re-tangented) to the kind and mode.
// Null when refused (period below one tick or too many samples); dst is then unchanged.
KFCurve* KFCurveConvertKinds(KFCurve& src, KFCurve& dst, uint32_t kind, uint32_t mode, int64_t period);
bool KFCurveEquals(const KFCurve& a, const KFCurve& b);
bool KFCurveInterpolationMask(int32_t* out, const KFCurve& curve, FbxReturnStatus* status);
bool KFCurveTangentModeMask(int32_t* out, const KFCurve& curve, FbxReturnStatus* status);
bool KFCurveCountKeyKinds(const KFCurve& curve, KFCurveKeyKindCounts* out);
int64_t KFCurveTimeBeforeFirstKey(const KFCurve& curve, int64_t time);
int64_t KFCurveTimeAfterLastKey(const KFCurve& curve, int64_t time);

// ---- Curve-node trees ----
CurveNode* CurveNodeSetKeyKinds(uint32_t kind, uint32_t mode, CurveNode* node);
// True when some key was seen and every key seen has (interpolation & mask) != 0.
bool CurveNodeKeysAllOfKind(const CurveNode* node, uint32_t mask, bool followLayers);

// Euler XYZ degrees of the rotation that turns direction a - o into b - o.
bool DirectionsToEuler(const FbxVec4& o, const FbxVec4& a, const FbxVec4& b, FbxVec4* out);

// ---- Time-warp table: ids (stored as the map's keys) to time-warp nodes; null when unset ----
void TimeWarpTableSet(FbxSortedPtrMap* table);
FbxSortedPtrMap* TimeWarpTableGet();
CurveNode* TimeWarpTableFind(int32_t id);
bool TimeWarpTableFindId(int32_t* out, const CurveNode* node);
