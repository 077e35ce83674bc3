/*
 * Checks that an animation curve holds four extrapolation settings, a mode and a count for each
 * side, and keeps them in step with the keyframe curve it wraps. Settings are read from the curve
 * itself and from its keyframe curve into the same struct, so both can be held against one
 * expected set. The tests cover the defaults, the push done by a setter and the copy between
 * objects.
 */
#include "scene/animation/anim_curve_base.h"

#include "scene/animation/anim_curve.h"
#include "scene/animation/kfcurve_fixture.h"

#include <functional>

namespace {

class AnimCurveBaseTest : public KFCurveTest {
protected:
    // Call this once per test: a second call would overwrite curve_, and TearDown disposes just
    // the curve stored last.
    FbxAnimCurve* NewAnimCurve()
    {
        curve_ = FbxAnimCurve::Create(manager_, "curve");
        EXPECT_NE(curve_, nullptr);
        return curve_;
    }
    void TearDown() override
    {
        if (curve_)
            curve_->Dispose();
    }
    FbxAnimCurve* curve_ = nullptr;
};

struct Settings {
    int32_t preMode, preCount, postMode, postCount;
};

Settings OwnSettings(const FbxAnimCurveBase& c)
{
    return {c.GetPreExtrapolation(), c.GetPreExtrapolationCount(), c.GetPostExtrapolation(),
            c.GetPostExtrapolationCount()};
}

Settings EngineSettings(const KFCurve* k)
{
    return {k->GetPreExtrapolation(), k->GetPreExtrapolationCount(), k->GetPostExtrapolation(),
            k->GetPostExtrapolationCount()};
}

void ExpectSettings(const Settings& s, int32_t preMode, int32_t preCount, int32_t postMode, int32_t postCount)
{
    EXPECT_EQ(s.preMode, preMode);
    EXPECT_EQ(s.preCount, preCount);
    EXPECT_EQ(s.postMode, postMode);
    EXPECT_EQ(s.postCount, postCount);
}

// data points to the caller's int32_t counter, which must outlive the registration.
int32_t CountChanges(KFCurve*, KFCurveChange* change, void* data)
{
    if (change->flags & KFCURVE_CHANGE_KEY_ATTR)
        ++*static_cast<int32_t*>(data);
    return 0;
}

} // namespace

TEST_F(AnimCurveBaseTest, TheBaseCannotBeCreated)
{
    EXPECT_EQ(FbxAnimCurveBase::Create(manager_, "base"), nullptr);
    EXPECT_EQ(manager_->CreateObjectOfClass(FbxAnimCurveBase::ClassId, "base"), nullptr);
}

TEST_F(AnimCurveBaseTest, NewCurveExtrapolatesConstantBothWays)
{
    FbxAnimCurve* c = NewAnimCurve();
    ExpectSettings(OwnSettings(*c), 1, 0, 1, 0);
    ExpectSettings(EngineSettings(c->GetKFCurve()), 1, 0, 1, 0);
}

TEST_F(AnimCurveBaseTest, EverySetterPushesAllFourSettings)
{
    struct Case {
        const char* what;
        std::function<void(FbxAnimCurveBase&)> set;
        Settings expected;
    };
    // The expected sets start from the defaults 1, 0, 1, 0 and differ in the one setting changed,
    // so 77 and -3 must be stored as given, without clamping.
    const Case cases[] = {
        {"pre mode", [](FbxAnimCurveBase& c) { c.SetPreExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION); }, {2, 0, 1, 0}},
        {"pre count", [](FbxAnimCurveBase& c) { c.SetPreExtrapolationCount(5); }, {1, 5, 1, 0}},
        {"post mode outside the defined ones", [](FbxAnimCurveBase& c) { c.SetPostExtrapolation(77); }, {1, 0, 77, 0}},
        {"negative post count", [](FbxAnimCurveBase& c) { c.SetPostExtrapolationCount(-3); }, {1, 0, 1, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FbxAnimCurve* curve = FbxAnimCurve::Create(manager_, "c");
        ASSERT_NE(curve, nullptr);
        KFCurve* k = curve->GetKFCurve();
        // The keyframe curve drifted: the next setter brings all four back in step.
        k->SetPreExtrapolationCount(40);
        k->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
        int32_t changes = 0;
        // Registered after the drift, so the two direct writes above are not counted. In the first
        // case the setter then pushes 2, 0, 1, 0; the post count is reported as a change although
        // it was 0 already, which makes four.
        ASSERT_TRUE(k->AddChangeCallback(&CountChanges, &changes));
        c.set(*curve);
        const Settings& e = c.expected;
        ExpectSettings(OwnSettings(*curve), e.preMode, e.preCount, e.postMode, e.postCount);
        ExpectSettings(EngineSettings(k), e.preMode, e.preCount, e.postMode, e.postCount);
        EXPECT_EQ(changes, 4) << "one attribute change per copied setting";
        k->RemoveChangeCallback(&CountChanges, &changes);
        curve->Dispose();
    }
}

TEST_F(AnimCurveBaseTest, CopyTakesTheSettingsOfTheSameClassOnly)
{
    FbxAnimCurve* a = NewAnimCurve();
    FbxAnimCurve* b = FbxAnimCurve::Create(manager_, "b");
    ASSERT_NE(b, nullptr);
    b->SetPreExtrapolation(3);
    b->SetPostExtrapolationCount(9);
    // The qualified call runs the base class copy even if FbxAnimCurve overrides it.
    a->FbxAnimCurveBase::Copy(*b);
    ExpectSettings(OwnSettings(*a), 3, 0, 1, 9);
    FbxObject* plain = FbxObject::CreateInManager(manager_, "plain");
    ASSERT_NE(plain, nullptr);
    // The 4 differs from b's 3, so a reset or a leftover of the first copy would show. A source of
    // another class and the curve itself must both leave 4, 0, 1, 9.
    a->SetPreExtrapolation(4);
    a->FbxAnimCurveBase::Copy(*plain);
    a->FbxAnimCurveBase::Copy(*a);
    ExpectSettings(OwnSettings(*a), 4, 0, 1, 9);
    plain->Dispose();
    b->Dispose();
}
