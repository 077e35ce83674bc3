/*
 * Tests the key object of animation curves and the handle that owns one. The setters edit a packed
 * record, and the tests read back both the getters and the raw bits, because a word's meaning
 * depends on the kind of key: words 0 and 1 hold slopes or TCB numbers, word 2 holds two packed
 * weights or a TCB float, and word 3 holds two packed velocities. Packed halves count in steps of
 * 1/9999. The last test replaces the shared create and destroy hooks with counting ones, which
 * must be installed before a handle is made and put back afterwards.
 */
#include "scene/animation/anim_curve_key.h"

#include "scene/animation/kfcurve_fixture.h"

#include <bit>
#include <cstring>

namespace {

using AnimCurveKeyTest = KFCurveTest;

// Reinterprets the bits of one data word as a float, without fixed-point decoding. It shows a
// slope or TCB number exactly as stored, where GetDataFloat would first choose a decoding by the
// kind of key.
float Word(const AnimCurveKeyImplDefault& k, int w)
{
    return std::bit_cast<float>(k.Data().data[w]);
}

// A key with everything Set must clear: break, weights, visibility, TCB data.
AnimCurveKeyImplDefault BusyKey(uint32_t interpolation)
{
    AnimCurveKeyImplDefault k;
    // SetTCB has to come first: it clears the tangent visibility, so a later call would undo part
    // of the setup below.
    k.SetTCB(FbxTimeValue(5), 3, 0.25f, 0.5f, 0.75f);
    k.SetBreak(true);
    k.SetTangentVisibility(KFCURVE_TANGENT_SHOW_BOTH);
    k.SetTangentWeightMode(KFCURVE_WEIGHTED_ALL);
    k.SetTangentVelocityMode(KFCURVE_VELOCITY_ALL);
    // Halves 0 and 3 get values that differ from the defaults of 3333 and 0, so a reset of either
    // one shows. Half 0 lies in the word that held the TCB bias.
    k.SetFixed(0, 100);
    k.SetFixed(3, 77);
    // The interpolation bits are written directly, so the side effects of SetInterpolation, such
    // as resetting the weights on becoming cubic, cannot disturb the busy state.
    k.Data().flags = (k.Data().flags & ~KFCURVE_INTERPOLATION_ALL) | interpolation;
    return k;
}

} // namespace

TEST_F(AnimCurveKeyTest, NewDefaultKey)
{
    AnimCurveKeyImplDefault k;
    // 0x2108 is cubic interpolation (0x8), the automatic tangent (0x100) and the override bit
    // 0x2000. That last bit is why GetTangentMode gives 0x2100 with overrides and 0x100 without.
    EXPECT_EQ(k.Data().flags, 0x2108u);
    EXPECT_EQ(k.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(k.GetTangentMode(true), 0x2100u);
    EXPECT_EQ(k.GetTangentMode(false), 0x100u);
    EXPECT_EQ(k.GetTime().Get(), 0);
    EXPECT_EQ(k.GetValue(), 0.0f);
    EXPECT_EQ(k.GetFixed(0), 3333);
    EXPECT_EQ(k.GetFixed(1), 3333);
    EXPECT_FLOAT_EQ(k.GetDataFloat(2), 3333.0f / 9999.0f);
    EXPECT_FLOAT_EQ(k.GetDataFloat(3), 3333.0f / 9999.0f);
    EXPECT_EQ(k.GetDataFloat(4), 0.0f);
    EXPECT_EQ(k.GetDataFloat(5), 0.0f);
    EXPECT_EQ(k.GetDataFloat(0), 0.0f);
    EXPECT_EQ(k.GetDataFloat(1), 0.0f);
}

TEST_F(AnimCurveKeyTest, SetDataFloatStoresFixedPointOrFloats)
{
    struct Case {
        const char* what;
        bool tcb;
        int32_t index;
        float value;
        int32_t half;      // fixed half that must hold `fixed`, or -1
        int16_t fixed;
        float readBack;    // GetDataFloat(index) afterwards
    };
    // Fixed-point values are cut off towards zero: 0.5 * 9999 = 4999.5 is stored as 4999, and -0.5
    // as -4999. Weights are clamped first, so 1.5 becomes 0.99 and then 9899. Velocities are
    // bounded only by the 16-bit half: 10 * 9999 = 99990 ends as 32767.
    const Case cases[] = {
        {"weight above the range clamps to 0.99", false, 2, 1.5f, 0, 9899, 9899.0f / 9999.0f},
        {"weight 0 clamps to the minimum, one step", false, 2, 0.0f, 0, 1, 1.0f / 9999.0f},
        {"next-left weight", false, 3, 0.5f, 1, 4999, 4999.0f / 9999.0f},
        {"negative velocity is not clamped", false, 4, -0.5f, 2, -4999, -4999.0f / 9999.0f},
        {"velocity beyond the half word saturates", false, 5, 10.0f, 3, 32767, 32767.0f / 9999.0f},
        {"slope as a float", false, 1, -2.5f, -1, 0, -2.5f},
        {"TCB bias is a float", true, 2, 0.5f, -1, 0, 0.5f},
        {"TCB key still keeps its velocities in fixed point", true, 4, 0.25f, 2, 2499, 2499.0f / 9999.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurveKeyImplDefault k;
        if (c.tcb)
            k.SetTCB(FbxTimeValue(0), 0, 0, 0, 0);
        // The flags are saved after the optional SetTCB, since storing a number must not switch on
        // a weight or velocity mode by itself.
        const uint32_t flags = k.Data().flags;
        k.SetDataFloat(c.index, c.value);
        if (c.half >= 0) {
            EXPECT_EQ(k.GetFixed(c.half), c.fixed);
        }
        EXPECT_FLOAT_EQ(k.GetDataFloat(c.index), c.readBack);
        EXPECT_EQ(k.Data().flags, flags);
    }
}

TEST_F(AnimCurveKeyTest, DataIndexOutsideTheSixIsIgnored)
{
    // Both kinds of key are tried because index 2 is decoded differently for each. A bad index
    // must read as 0 and leave every byte of the record alone.
    for (bool tcb : {false, true}) {
        AnimCurveKeyImplDefault k;
        if (tcb)
            k.SetTCB(FbxTimeValue(0), 1, 0.1f, 0.2f, 0.3f);
        const KFCurveKeyData before = k.Data();
        for (int32_t index : {-1, 6, 1000}) {
            k.SetDataFloat(index, 42.0f);
            EXPECT_EQ(k.GetDataFloat(index), 0.0f);
        }
        EXPECT_EQ(std::memcmp(&before, &k.Data(), sizeof before), 0);
    }
}

TEST_F(AnimCurveKeyTest, SetMakesAPlainAutomaticKey)
{
    struct Case {
        const char* what;
        uint32_t interpolation;
        uint32_t velocityBitsAfter;
    };
    // The velocity bits go only when the key was not cubic before.
    const Case cases[] = {
        {"from cubic", KFCURVE_INTERPOLATION_CUBIC, KFCURVE_VELOCITY_ALL},
        {"from linear", KFCURVE_INTERPOLATION_LINEAR, 0},
        {"from constant", KFCURVE_INTERPOLATION_CONSTANT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurveKeyImplDefault k = BusyKey(c.interpolation);
        k.Set(FbxTimeValue(99), 4.5f);
        EXPECT_EQ(k.GetTime().Get(), 99);
        EXPECT_EQ(k.GetValue(), 4.5f);
        EXPECT_EQ(k.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
        EXPECT_EQ(k.GetTangentMode(true), 0x2100u);
        EXPECT_FALSE(k.GetBreak());
        EXPECT_EQ(k.GetTangentVisibility(), 0u);
        EXPECT_EQ(k.GetTangentWeightMode(), 0u);
        EXPECT_EQ(k.GetTangentVelocityMode(), c.velocityBitsAfter);
        EXPECT_EQ(Word(k, 0), 0.0f);
        EXPECT_EQ(Word(k, 1), 0.0f);
        EXPECT_EQ(k.GetFixed(0), 3333);
        EXPECT_EQ(k.GetFixed(1), 3333);
        // The velocity numbers are cleared even in the cubic case, where the velocity mode bits
        // survive.
        EXPECT_EQ(k.GetFixed(2), 0);
        EXPECT_EQ(k.GetFixed(3), 0);
    }
}

TEST_F(AnimCurveKeyTest, SetTcbAndInterpolationChanges)
{
    AnimCurveKeyImplDefault k = BusyKey(KFCURVE_INTERPOLATION_LINEAR);
    // The constant mode shares bit 0x100 with the tangent mode, so SetTCB must replace it for the
    // exact comparison below to hold.
    k.SetConstantMode(KFCURVE_CONSTANT_NEXT);
    k.SetTCB(FbxTimeValue(7), 2, 0.1f, -0.2f, 0.3f);
    EXPECT_EQ(k.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(k.GetTangentMode(true), KFCURVE_TANGENT_TCB);
    EXPECT_EQ(k.GetTangentVisibility(), 0u);
    EXPECT_EQ(k.GetTangentWeightMode(), 0u) << "a key that was not cubic loses its weighting";
    EXPECT_EQ(Word(k, 0), 0.1f);
    EXPECT_EQ(Word(k, 1), -0.2f);
    // The third TCB number takes the whole word that held the two packed weights, so setting TCB
    // data discards those weights.
    EXPECT_EQ(Word(k, 2), 0.3f);
    EXPECT_FLOAT_EQ(k.GetDataFloat(2), 0.3f);

    // Becoming cubic resets the weighting; leaving cubic does not.
    AnimCurveKeyImplDefault w = BusyKey(KFCURVE_INTERPOLATION_CUBIC);
    w.SetInterpolation(KFCURVE_INTERPOLATION_LINEAR | 0x10000);
    EXPECT_EQ(w.GetInterpolation(), KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_EQ(w.GetTangentWeightMode(), KFCURVE_WEIGHTED_ALL);
    EXPECT_EQ(w.GetFixed(0), 100);
    w.SetInterpolation(KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_EQ(w.GetTangentWeightMode(), 0u);
    EXPECT_EQ(w.GetTangentVelocityMode(), 0u);
    EXPECT_EQ(w.GetFixed(0), 3333);
    EXPECT_EQ(w.GetFixed(3), 0);
}

TEST_F(AnimCurveKeyTest, ModeSettersTouchOnlyTheirBits)
{
    AnimCurveKeyImplDefault k;
    // Value and mask both carry low bits that belong to the interpolation. The setter must drop
    // them, leaving just the right-weight bit added to 0x2108.
    k.SetTangentWeightMode(KFCURVE_WEIGHTED_RIGHT | 0xF, KFCURVE_WEIGHTED_RIGHT | 0xF);
    EXPECT_EQ(k.Data().flags, 0x2108u | KFCURVE_WEIGHTED_RIGHT);
    // A zero value clears what the mask names and nothing else, so the right-weight bit stays.
    k.SetTangentWeightMode(0, KFCURVE_WEIGHTED_NEXT_LEFT);
    EXPECT_EQ(k.GetTangentWeightMode(), KFCURVE_WEIGHTED_RIGHT);
    k.SetTangentVelocityMode(KFCURVE_VELOCITY_ALL, KFCURVE_VELOCITY_NEXT_LEFT);
    EXPECT_EQ(k.GetTangentVelocityMode(), KFCURVE_VELOCITY_NEXT_LEFT);
    // Setting the tangent mode replaces the override bits too: the default 0x2000 is gone from the
    // result.
    k.SetTangentMode(KFCURVE_TANGENT_USER | KFCURVE_GENERIC_BREAK | 0x8);
    EXPECT_EQ(k.GetTangentMode(true), KFCURVE_TANGENT_USER | KFCURVE_GENERIC_BREAK);
    EXPECT_EQ(k.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
    EXPECT_TRUE(k.GetBreak());
    k.SetBreak(false);
    EXPECT_EQ(k.GetTangentMode(true), KFCURVE_TANGENT_USER);
    k.SetTangentVisibility(KFCURVE_TANGENT_SHOW_LEFT | 0x1);
    EXPECT_EQ(k.GetTangentVisibility(), KFCURVE_TANGENT_SHOW_LEFT);
    // The stray 0x2 is an interpolation bit. If it got through, the key would read 0xA instead of
    // the cubic 0x8.
    k.SetConstantMode(KFCURVE_CONSTANT_NEXT | 0x2);
    EXPECT_EQ(k.GetConstantMode(), KFCURVE_CONSTANT_NEXT);
    EXPECT_EQ(k.GetInterpolation(), KFCURVE_INTERPOLATION_CUBIC);
}

TEST_F(AnimCurveKeyTest, WeightWithTangentAdjustment)
{
    struct Case {
        const char* what;
        int32_t index;
        double weight;
        int32_t half;
        int16_t stored;
        double slopeFactor; // on the slope of the same side
    };
    // When the weight is too small to store well, the slope is scaled by wanted weight over stored
    // weight. For 0.005 the stored value is 49, so slope 2 becomes 2 * 49.995 / 49, about 2.0406.
    // For -1 the stored value is 1, so -4 becomes 39996. Ordinary and too heavy weights leave the
    // slope alone.
    const Case cases[] = {
        {"ordinary right weight", 2, 0.5, 0, 4999, 1.0},
        {"heavy next-left weight is limited", 3, 2.0, 1, 9899, 1.0},
        {"tiny weight rescales the slope", 2, 0.005, 0, 49, 0.005f * 9999.0 / 49.0},
        {"negative weight stores one step", 3, -1.0, 1, 1, -9999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurveKeyImplDefault k;
        k.SetDataFloat(0, 2.0f);
        k.SetDataFloat(1, -4.0f);
        k.SetTangentWeightAndAdjustTangent(c.index, c.weight);
        EXPECT_EQ(k.GetFixed(c.half), c.stored);
        EXPECT_EQ(k.GetFixed(1 - c.half), 3333);
        const float slope = c.index == 2 ? 2.0f : -4.0f;
        EXPECT_FLOAT_EQ(Word(k, c.index - 2), static_cast<float>(slope * c.slopeFactor));
        // For index 2 the other side's slope is word 1, for index 3 it is word 0, and it must keep
        // its value.
        EXPECT_EQ(Word(k, 3 - c.index), c.index == 2 ? -4.0f : 2.0f);
    }
    AnimCurveKeyImplDefault k;
    const KFCurveKeyData before = k.Data();
    // Only 2 and 3 name a weight, so the slope and velocity indices must be ignored as well as -1.
    for (int32_t index : {0, 1, 4, 5, -1})
        k.SetTangentWeightAndAdjustTangent(index, 0.001);
    EXPECT_EQ(std::memcmp(&before, &k.Data(), sizeof before), 0);
}

TEST_F(AnimCurveKeyTest, AssignAndCloneCopyTheWholeKey)
{
    AnimCurveKeyImplDefault a = BusyKey(KFCURVE_INTERPOLATION_CUBIC);
    a.SetTime(FbxTimeValue(1234));
    AnimCurveKeyImplDefault b;
    b.Assign(a);
    EXPECT_EQ(std::memcmp(&a.Data(), &b.Data(), sizeof(KFCurveKeyData)), 0);

    AnimCurveKeyImplDefault* c = a.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::memcmp(&a.Data(), &c->Data(), sizeof(KFCurveKeyData)), 0);
    // The copy hook returns a separate key, so it is released on its own, like the clone. The
    // destroy hook must also accept null.
    AnimCurveKeyImpl* d = GetCopyKeyHook()(c);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::memcmp(&a.Data(), AnimCurveKeyRecord(d), sizeof(KFCurveKeyData)), 0);
    GetDestroyKeyHook()(c);
    GetDestroyKeyHook()(d);
    GetDestroyKeyHook()(nullptr);
}

namespace {

// The hooks are plain function pointers and cannot carry state, so the counts live in globals.
int gMade = 0;
int gDestroyed = 0;

AnimCurveKeyImpl* CountingCreate()
{
    ++gMade;
    return AnimCurveKeyImplDefault::CreateHook();
}

void CountingDestroy(AnimCurveKeyImpl* key)
{
    if (key)
        ++gDestroyed;
    AnimCurveKeyImplDefault::DestroyHook(key);
}

} // namespace

TEST_F(AnimCurveKeyTest, HandlesOwnOneKeyThroughTheHooks)
{
    ASSERT_EQ(GetCreateKeyHook(), &AnimCurveKeyImplDefault::CreateHook) << "registration installs the defaults";
    SetCreateKeyHook(&CountingCreate);
    SetDestroyKeyHook(&CountingDestroy);
    gMade = gDestroyed = 0;
    {
        AnimCurveKeyHandle a;
        EXPECT_EQ(a.GetTime().Get(), 0);
        ASSERT_FALSE(a.IsEmpty());
        a.SetTime(FbxTimeValue(77));
        AnimCurveKeyHandle b(std::move(a));
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_EQ(b.GetTime().Get(), 77);
        AnimCurveKeyHandle c;
        // Move assignment must destroy c's own key before or while taking over b's, which makes
        // the first of the two destructions.
        c = std::move(b);
        EXPECT_EQ(gDestroyed, 1) << "the key c held before";
        AnimCurveKeyHandle empty(nullptr);
        EXPECT_TRUE(empty.IsEmpty());
    }
    // Only a and c created keys: the move constructor took one over and the null handle made none.
    // At the closing brace just c still owns a key, which gives the second destruction.
    EXPECT_EQ(gMade, 2);
    EXPECT_EQ(gDestroyed, 2);
    // The hooks are shared by the whole process, so later tests would keep counting here without
    // this.
    InstallDefaultKeyHooks();
}
