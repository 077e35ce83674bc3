#pragma once
// Shared set-up of the keyframe-curve tests: a manager (which owns the key pools), tick helpers
// and small curve builders.

#include "manager/manager.h"
#include "scene/animation/kfcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

// Key times one tick inside the ends of the time range: spans between them need more than 64 bits.
inline constexpr int64_t kNearMinusInfinite = FbxTimeValue::kMinusInfiniteTicks + 1;
inline constexpr int64_t kNearInfinite = FbxTimeValue::kInfiniteTicks - 1;

inline int64_t Sec(double s)
{
    return static_cast<int64_t>(std::llround(s * static_cast<double>(FbxTimeValue::kTicksPerSecond)));
}

struct CurveDeleter {
    void operator()(KFCurve* c) const { KFCurve::Destroy(c); }
};
using CurvePtr = std::unique_ptr<KFCurve, CurveDeleter>;

inline CurvePtr NewCurve()
{
    return CurvePtr(KFCurve::Create());
}

inline KFCurveKeyData KeyOf(int64_t time, float value, uint32_t interpolation = KFCURVE_INTERPOLATION_CUBIC,
                            uint32_t mode = KFCURVE_TANGENT_AUTO, float d0 = 0, float d1 = 0)
{
    return KFCurve::MakeKeyData(time, value, interpolation, mode, d0, d1, 0, kKFCurveDefaultWeight,
                                kKFCurveDefaultWeight, 0, 0);
}

// Keys (seconds, value) of one kind.
inline CurvePtr CurveOf(std::initializer_list<std::pair<double, float>> keys,
                        uint32_t interpolation = KFCURVE_INTERPOLATION_CUBIC, uint32_t mode = KFCURVE_TANGENT_AUTO)
{
    CurvePtr c = NewCurve();
    for (const auto& [t, v] : keys)
        c->KeyAdd(Sec(t), KeyOf(Sec(t), v, interpolation, mode));
    return c;
}

class KFCurveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { manager_ = FbxSdkManager::Create(); }
    static void TearDownTestSuite()
    {
        if (manager_)
            manager_->Destroy();
        manager_ = nullptr;
    }
    static inline FbxSdkManager* manager_ = nullptr;
};
