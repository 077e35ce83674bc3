/*
 * Checks that the animation curve object passes its work on to the keyframe curve it owns, and
 * what it answers when it cannot. Tables pair each wrapper call with the matching engine call;
 * getters are compared by result, setters by running both on identical curves and comparing
 * snapshots of the keys. The setter table is used again with bad indices and with no keyframe
 * curve at all. The remaining tests cover what the object adds itself: key handles, channel
 * values, copying, ownership, and extrapolation settings kept both in the object and in the
 * engine, which have to agree after copying and loading.
 */
#include "scene/animation/anim_curve_kf_curve.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/memory_byte_stream.h"
#include "manager/status.h"
#include "object/property_type.h"
#include "scene/animation/anim_curve_key.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/kfcurve_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests make as many curves as they like through NewAnimCurve, and the fixture disposes of them.
// Any other object a test creates must be added to made_ as well.
class AnimCurveKFCurveTest : public KFCurveTest {
protected:
    // Disposes of the objects in the order they were made, while the manager is still there. The
    // base class TearDown is not called from here.
    void TearDown() override
    {
        for (FbxObject* o : made_)
            o->Dispose();
        made_.clear();
    }

    FbxAnimCurve* NewAnimCurve(const char* name = "curve")
    {
        FbxAnimCurve* c = FbxAnimCurve::Create(manager_, name);
        EXPECT_NE(c, nullptr);
        made_.push_back(c);
        return c;
    }

    // Keys of assorted kinds: weighted, broken, TCB, constant, linear, clamped.
    FbxAnimCurve* MixedAnimCurve()
    {
        // Keys are added in rising time, so each new key takes the next index and the indices used
        // below stay valid. Keys 0 to 6 are half a second apart, which lets the tables use Sec(0.5
        // * i) as the time of key i. Key 7 breaks the pattern at 4 seconds.
        FbxAnimCurve* c = NewAnimCurve("mixed");
        KFCurve* k = c->GetKFCurve();
        // A default value other than 0 shows whether an operation scales, copies or leaves it
        // alone.
        k->SetDefaultValue(0.75f);
        k->KeyAdd(Sec(0), KeyOf(Sec(0), 1.5f));
        k->KeyAdd(Sec(0.5), KeyOf(Sec(0.5), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 2.5f, -1.5f));
        k->KeyAdd(Sec(1), KeyOf(Sec(1), 3, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_BREAK, 4, 0.25f));
        // Key 2 is both broken and weighted, so the setters also run on a key whose two sides
        // differ.
        k->KeySetRightWeight(2, 0.2f);
        k->KeySetLeftWeight(3, 0.7f);
        k->KeyAdd(Sec(1.5), KeyOf(Sec(1.5), -2, KFCURVE_INTERPOLATION_CONSTANT, KFCURVE_CONSTANT_NEXT));
        k->KeyAdd(Sec(2), KeyOf(Sec(2), 0.1f, KFCURVE_INTERPOLATION_LINEAR, 0));
        k->KeyAdd(Sec(2.5), KeyOf(Sec(2.5), 7));
        // KeyOf gives the key at 2.5 seconds ordinary data first, then KeySetTCB turns it into a
        // TCB key in place at the same time. Index 5 is therefore the TCB key in the tests that
        // pick single indices.
        k->KeySetTCB(5, Sec(2.5), 7, 0.25f, -0.5f, 0.75f);
        k->KeyAdd(Sec(3), KeyOf(Sec(3), 1, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_AUTO | KFCURVE_GENERIC_CLAMP));
        k->KeyAdd(Sec(4), KeyOf(Sec(4), 2));
        return c;
    }

    std::vector<FbxObject*> made_;
};

// Every key's full record and the default value: what an operation may have changed.
std::vector<KFCurveKeyData> Snapshot(KFCurve& k)
{
    std::vector<KFCurveKeyData> out;
    for (int32_t i = 0; i < k.GetKeyCount(); ++i)
        out.push_back(k.KeyGet(i));
    // The default value has no key of its own, so it travels in one extra record at the end, with
    // the key count in its time field. An empty curve thus still gives one record, and tests can
    // reach the default value through back().
    KFCurveKeyData d;
    d.value = k.GetDefaultValue();
    d.time = k.GetKeyCount();
    out.push_back(d);
    return out;
}

void ExpectSame(const std::vector<KFCurveKeyData>& a, const std::vector<KFCurveKeyData>& b)
{
    // Stops here if the sizes differ, since the loop would otherwise read past the end of b.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].time, b[i].time);
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_EQ(a[i].flags, b[i].flags);
        // The data words are compared as bits, because depending on the key they hold floats or
        // packed halves, and reading them as either would be wrong for some keys.
        EXPECT_EQ(std::memcmp(a[i].data, b[i].data, sizeof a[i].data), 0);
    }
}

using CurveGetter = std::function<double(FbxAnimCurve&, int32_t)>;
using EngineGetter = std::function<double(KFCurve&, int32_t)>;
using CurveSetter = std::function<void(FbxAnimCurve&, int32_t)>;
using EngineSetter = std::function<void(KFCurve&, int32_t)>;

// One getter through the wrapper and the same one through the engine. Returning double lets times,
// integers, flags, booleans and floats share one table, as both sides go through the same
// conversion.
struct GetterRow {
    const char* name;
    CurveGetter curve;
    EngineGetter engine;
};

// One change made through the wrapper and the same change made on the engine. Results are dropped;
// what counts is the state of the curve afterwards.
struct SetterRow {
    const char* name;
    CurveSetter curve;
    EngineSetter engine;
};

// Shared by the left and right tangent rows, so the wrapper and the engine get the very same
// input.
const KFCurveTangentInfo kInfo{1.5f, 0.25f, 0.0f, 0.0f, true, false};

// The engine has no separate getters for modes here, so those rows cut them from the flags. With
// flags 0x2108, mask 0xE gives 8, 0xF00 gives 0x100, 0x7F00 gives 0x2100 and 0x800 gives no break.
// Calls that leave out an optional argument also check that both sides have the same default. The
// sampled rows reach past the keys: Evaluate starts at -0.3 seconds, before the first key, and
// EvaluateIndex ends at 7.4, after the last.
const GetterRow kGetters[] = {
    {"KeyGetTime", [](FbxAnimCurve& c, int32_t i) { return double(c.KeyGetTime(i).Get()); },
     [](KFCurve& k, int32_t i) { return double(k.KeyGetTime(i)); }},
    {"KeyGetValue", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetValue(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetValue(i); }},
    {"KeyGetInterpolation", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetInterpolation(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetFlags(i) & 0xE; }},
    {"KeyGetConstantMode", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetConstantMode(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetFlags(i) & 0x100; }},
    {"KeyGetTangentMode", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetTangentMode(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetFlags(i) & 0xF00; }},
    {"KeyGetTangentMode with overrides", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetTangentMode(i, true); },
     [](KFCurve& k, int32_t i) { return k.KeyGetFlags(i) & 0x7F00; }},
    {"KeyGetBreak", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetBreak(i); },
     [](KFCurve& k, int32_t i) { return (k.KeyGetFlags(i) & 0x800) != 0; }},
    {"KeyGetLeftDerivative", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetLeftDerivative(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetLeftDerivative(i); }},
    {"KeyGetRightDerivative", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetRightDerivative(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetRightDerivative(i); }},
    {"KeyGetLeftAuto", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetLeftAuto(i, true); },
     [](KFCurve& k, int32_t i) { return k.KeyGetLeftAuto(i, true); }},
    {"KeyGetRightAuto", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetRightAuto(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetRightAuto(i); }},
    {"KeyGetLeftTangentInfo", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetLeftTangentInfo(i).weight; },
     [](KFCurve& k, int32_t i) { return k.KeyGetLeftTangentInfo(i).weight; }},
    {"KeyGetRightTangentInfo", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetRightTangentInfo(i).derivative; },
     [](KFCurve& k, int32_t i) { return k.KeyGetRightTangentInfo(i).derivative; }},
    {"KeyIsLeftWeighted", [](FbxAnimCurve& c, int32_t i) { return c.KeyIsLeftWeighted(i); },
     [](KFCurve& k, int32_t i) { return k.KeyIsLeftWeighted(i); }},
    {"KeyIsRightWeighted", [](FbxAnimCurve& c, int32_t i) { return c.KeyIsRightWeighted(i); },
     [](KFCurve& k, int32_t i) { return k.KeyIsRightWeighted(i); }},
    {"KeyGetLeftWeight", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetLeftWeight(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetLeftWeight(i); }},
    {"KeyGetRightWeight", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetRightWeight(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetRightWeight(i); }},
    {"KeyGetLeftVelocity", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetLeftVelocity(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetLeftVelocity(i); }},
    {"KeyGetRightVelocity", [](FbxAnimCurve& c, int32_t i) { return c.KeyGetRightVelocity(i); },
     [](KFCurve& k, int32_t i) { return k.KeyGetRightVelocity(i); }},
    // Curve-wide operations, sampled around key i.
    {"Evaluate", [](FbxAnimCurve& c, int32_t i) { return c.Evaluate(FbxTimeValue(Sec(0.5 * i - 0.3))); },
     [](KFCurve& k, int32_t i) { return k.Evaluate(Sec(0.5 * i - 0.3)); }},
    {"EvaluateIndex", [](FbxAnimCurve& c, int32_t i) { return c.EvaluateIndex(i + 0.4); },
     [](KFCurve& k, int32_t i) { return k.EvaluateIndex(i + 0.4); }},
    {"EvaluateLeftDerivative",
     [](FbxAnimCurve& c, int32_t i) { return c.EvaluateLeftDerivative(FbxTimeValue(Sec(0.5 * i + 0.1))); },
     [](KFCurve& k, int32_t i) { return k.EvaluateLeftDerivative(Sec(0.5 * i + 0.1)); }},
    {"EvaluateRightDerivative",
     [](FbxAnimCurve& c, int32_t i) { return c.EvaluateRightDerivative(FbxTimeValue(Sec(0.5 * i))); },
     [](KFCurve& k, int32_t i) { return k.EvaluateRightDerivative(Sec(0.5 * i)); }},
    {"FindKey", [](FbxAnimCurve& c, int32_t i) { return c.FindKey(FbxTimeValue(Sec(0.5 * i + 0.2))); },
     [](KFCurve& k, int32_t i) { return k.FindKey(Sec(0.5 * i + 0.2)); }},
};

// Some engine calls are not a plain copy of the wrapper call. KeyIncValue and KeyMultValue are a
// read followed by a write, KeySetTangentMode passes an explicit false, and the two curve-wide
// scalings pass false first so that the selection does not matter. KeySetTime moves a key by just
// 0.01 seconds, so it keeps its place among keys half a second apart. KeyRemoveRange spans i - 1
// to i + 1, which runs over the front for index 0 and over the end for index 8.
const SetterRow kSetters[] = {
    {"KeySetTime", [](FbxAnimCurve& c, int32_t i) { c.KeySetTime(i, FbxTimeValue(Sec(0.5 * i + 0.01))); },
     [](KFCurve& k, int32_t i) { k.KeySetTime(i, Sec(0.5 * i + 0.01)); }},
    {"KeySetValue", [](FbxAnimCurve& c, int32_t i) { c.KeySetValue(i, -9.5f); },
     [](KFCurve& k, int32_t i) { k.KeySetValue(i, -9.5f); }},
    {"KeyIncValue", [](FbxAnimCurve& c, int32_t i) { c.KeyIncValue(i, 0.5f); },
     [](KFCurve& k, int32_t i) { k.KeySetValue(i, k.KeyGetValue(i) + 0.5f); }},
    {"KeyMultValue", [](FbxAnimCurve& c, int32_t i) { c.KeyMultValue(i, -3.0f); },
     [](KFCurve& k, int32_t i) { k.KeySetValue(i, k.KeyGetValue(i) * -3.0f); }},
    {"KeySetInterpolation", [](FbxAnimCurve& c, int32_t i) { c.KeySetInterpolation(i, KFCURVE_INTERPOLATION_LINEAR); },
     [](KFCurve& k, int32_t i) { k.KeySetInterpolation(i, KFCURVE_INTERPOLATION_LINEAR); }},
    {"KeySetConstantMode", [](FbxAnimCurve& c, int32_t i) { c.KeySetConstantMode(i, KFCURVE_CONSTANT_NEXT); },
     [](KFCurve& k, int32_t i) { k.KeySetConstantMode(i, KFCURVE_CONSTANT_NEXT); }},
    {"KeySetTangentMode gets time independence",
     [](FbxAnimCurve& c, int32_t i) { c.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO); },
     [](KFCurve& k, int32_t i) { k.KeySetTangentMode(i, KFCURVE_TANGENT_AUTO, false); }},
    {"KeyScaleTangentAt", [](FbxAnimCurve& c, int32_t i) { c.KeyScaleTangentAt(i, 2.0f); },
     [](KFCurve& k, int32_t i) { k.KeyScaleTangentAt(i, 2.0f); }},
    {"KeySetBreak", [](FbxAnimCurve& c, int32_t i) { c.KeySetBreak(i, true); },
     [](KFCurve& k, int32_t i) { k.KeySetBreak(i, true); }},
    {"KeySetLeftDerivative", [](FbxAnimCurve& c, int32_t i) { c.KeySetLeftDerivative(i, 3.0f); },
     [](KFCurve& k, int32_t i) { k.KeySetLeftDerivative(i, 3.0f); }},
    {"KeySetRightDerivative", [](FbxAnimCurve& c, int32_t i) { c.KeySetRightDerivative(i, -2.0f); },
     [](KFCurve& k, int32_t i) { k.KeySetRightDerivative(i, -2.0f); }},
    {"KeySetLeftTangentInfo", [](FbxAnimCurve& c, int32_t i) { c.KeySetLeftTangentInfo(i, kInfo, true); },
     [](KFCurve& k, int32_t i) { k.KeySetLeftTangentInfo(i, kInfo, true); }},
    {"KeySetRightTangentInfo", [](FbxAnimCurve& c, int32_t i) { c.KeySetRightTangentInfo(i, kInfo); },
     [](KFCurve& k, int32_t i) { k.KeySetRightTangentInfo(i, kInfo); }},
    {"KeySetLeftWeight", [](FbxAnimCurve& c, int32_t i) { c.KeySetLeftWeight(i, 0.6f, true); },
     [](KFCurve& k, int32_t i) { k.KeySetLeftWeight(i, 0.6f, true); }},
    {"KeySetRightWeight", [](FbxAnimCurve& c, int32_t i) { c.KeySetRightWeight(i, 0.1f); },
     [](KFCurve& k, int32_t i) { k.KeySetRightWeight(i, 0.1f); }},
    {"KeyRemove", [](FbxAnimCurve& c, int32_t i) { c.KeyRemove(i); },
     [](KFCurve& k, int32_t i) { k.KeyRemove(i); }},
    {"KeySetTCB", [](FbxAnimCurve& c, int32_t i) { c.KeySetTCB(i, FbxTimeValue(Sec(0.5 * i)), 4, 0.1f, 0.2f, 0.3f); },
     [](KFCurve& k, int32_t i) { k.KeySetTCB(i, Sec(0.5 * i), 4, 0.1f, 0.2f, 0.3f); }},
    {"KeySetAll",
     [](FbxAnimCurve& c, int32_t i) {
         // The time is that of key i itself for the early keys, so the call rewrites the key in
         // place. The weights and velocities differ from each other, so a swapped argument would
         // show in the packed words.
         c.KeySetAll(i, FbxTimeValue(Sec(0.5 * i)), 5, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1, 2,
                     KFCURVE_WEIGHTED_RIGHT, 0.2f, 0.4f, 0.5f, 0.6f);
     },
     [](KFCurve& k, int32_t i) {
         // The arguments must stay equal to those of the wrapper call above, or the snapshots
         // differ for the wrong reason.
         k.KeySetAll(i, Sec(0.5 * i), 5, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER, 1, 2,
                     KFCURVE_WEIGHTED_RIGHT, 0.2f, 0.4f, 0.5f, 0.6f);
     }},
    {"KeyRemoveRange", [](FbxAnimCurve& c, int32_t i) { c.KeyRemoveRange(i - 1, i + 1); },
     [](KFCurve& k, int32_t i) { k.KeyRemoveRange(i - 1, i + 1); }},
    {"KeyInsert", [](FbxAnimCurve& c, int32_t i) { c.KeyInsert(FbxTimeValue(Sec(0.5 * i + 0.25))); },
     [](KFCurve& k, int32_t i) { k.KeyInsert(Sec(0.5 * i + 0.25)); }},
    {"KeyScaleValue", [](FbxAnimCurve& c, int32_t) { c.KeyScaleValue(2.0f); },
     [](KFCurve& k, int32_t) { k.KeyScaleValue(false, 2.0f); }},
    {"KeyScaleValueAndTangent", [](FbxAnimCurve& c, int32_t) { c.KeyScaleValueAndTangent(-0.5f); },
     [](KFCurve& k, int32_t) { k.KeyScaleValueAndTangent(false, -0.5f); }},
    {"KeyClear", [](FbxAnimCurve& c, int32_t) { c.KeyClear(); }, [](KFCurve& k, int32_t) { k.KeyClear(); }},
};

} // namespace

// Compares every getter on every key of the mixed curve. Exact equality is right even for floats,
// since the wrapper should return what the engine computes, without rounding of its own.
TEST_F(AnimCurveKFCurveTest, GettersForwardToTheKeyframeCurve)
{
    FbxAnimCurve* c = MixedAnimCurve();
    KFCurve& k = *c->GetKFCurve();
    ASSERT_EQ(c->KeyGetCount(), 8);
    for (const GetterRow& row : kGetters) {
        SCOPED_TRACE(row.name);
        for (int32_t i = 0; i < k.GetKeyCount(); ++i)
            EXPECT_EQ(row.curve(*c, i), row.engine(k, i)) << "key " << i;
    }
}

TEST_F(AnimCurveKFCurveTest, SettersForwardToTheKeyframeCurve)
{
    for (const SetterRow& row : kSetters) {
        SCOPED_TRACE(row.name);
        // Index 0 is the first key, 2 the broken weighted one, 5 the TCB one, and 8 equals the key
        // count, so it lies one past the end.
        for (int32_t i : {0, 2, 5, 8}) {
            // Both curves are built anew for each case, because a setter changes its curve and the
            // next comparison needs two equal starting points.
            FbxAnimCurve* viaCurve = MixedAnimCurve();
            FbxAnimCurve* direct = MixedAnimCurve();
            row.curve(*viaCurve, i);
            row.engine(*direct->GetKFCurve(), i);
            // The whole curve is compared, not just key i, as a setter may also touch a neighbour,
            // the number of keys or the default value.
            ExpectSame(Snapshot(*viaCurve->GetKFCurve()), Snapshot(*direct->GetKFCurve()));
        }
    }
}

TEST_F(AnimCurveKFCurveTest, IndexOutsideTheKeysIsRefused)
{
    FbxAnimCurve* c = MixedAnimCurve();
    const std::vector<KFCurveKeyData> before = Snapshot(*c->GetKFCurve());
    const int32_t n = c->KeyGetCount();
    struct Fallback {
        const char* name;
        std::function<double(FbxAnimCurve&, int32_t)> get;
        double expected;
    };
    // The answers for a key that does not exist. Interpolation and tangent mode look like an
    // automatic cubic key, 8 and 0x100, and the override bit is missing even though overrides are
    // asked for. The time is infinite, the tangent info carries the default weight, but the plain
    // weight getter gives 0.
    const Fallback fallbacks[] = {
        {"KeyGetTime", [](FbxAnimCurve& a, int32_t i) { return double(a.KeyGetTime(i).Get()); },
         double(FbxTimeValue::kInfiniteTicks)},
        {"KeyGetValue", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetValue(i); }, 0},
        {"KeyGetInterpolation", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetInterpolation(i); }, 8},
        {"KeyGetTangentMode", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetTangentMode(i, true); }, 0x100},
        {"KeyGetBreak", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetBreak(i); }, 0},
        {"KeyGetRightDerivative", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetRightDerivative(i); }, 0},
        {"KeyGetRightWeight", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetRightWeight(i); }, 0},
        {"KeyGetLeftTangentInfo", [](FbxAnimCurve& a, int32_t i) { return a.KeyGetLeftTangentInfo(i).weight; },
         kKFCurveDefaultWeight},
        {"KeyRemove", [](FbxAnimCurve& a, int32_t i) { return a.KeyRemove(i); }, 0},
        {"KeyGet", [](FbxAnimCurve& a, int32_t i) { return double(a.KeyGet(i).GetTime().Get()); }, 0},
    };
    // Both sides of the range are tried, right at the edge and far away. The key count n is itself
    // invalid, since the last key is n - 1.
    for (int32_t i : {-1, -1000, n, n + 1000}) {
        SCOPED_TRACE(i);
        for (const Fallback& f : fallbacks)
            EXPECT_EQ(f.get(*c, i), f.expected) << f.name;
        for (const SetterRow& row : kSetters) {
            // The rfind call at position 0 is a test for a prefix, so it skips KeyScaleTangentAt
            // along with the two curve-wide scalings. A new row that adds or rewrites keys at any
            // index must be listed here too, or the final snapshot will differ.
            const std::string name = row.name;
            // These write a key at any index by design, or do not take one.
            if (name == "KeySetTCB" || name == "KeySetAll" || name == "KeyRemoveRange" || name == "KeyInsert" ||
                name.rfind("KeyScale", 0) == 0 || name == "KeyClear")
                continue;
            row.curve(*c, i);
        }
    }
    // Compared once after all the calls, so a refused KeyRemove and every refused setter are
    // covered together.
    ExpectSame(Snapshot(*c->GetKFCurve()), before);
}

// With no keyframe curve behind it, the object must still answer every call with a fixed result
// instead of failing.
TEST_F(AnimCurveKFCurveTest, WithoutKeyframeCurveEveryOperationHasItsResult)
{
    auto* c = static_cast<FbxAnimCurveKFCurve*>(NewAnimCurve());
    // Passing null drops the keyframe curve that was made with the object, and the object stays
    // usable and can be disposed of as usual.
    c->SetKFCurve(nullptr);
    AnimCurveKeyHandle handle;
    AnimCurveKeyImplDefault key;
    FbxTimeRange span(FbxTimeValue(3), FbxTimeValue(4));
    struct Row {
        const char* name;
        std::function<double()> run;
        double expected;
    };
    // Most results are 0, which for KeyAdd, KeyAddDefault and KeyInsert looks the same as a key
    // placed at index 0, so a caller cannot tell them apart. KeyAdd gives -1 for a null handle
    // even here, so the handle is checked before the curve. FindKey gives -1, and KeyGet returns a
    // handle with a default key, never an empty one.
    const Row rows[] = {
        {"KeyGetCount", [&] { return c->KeyGetCount(); }, 0},
        {"KeyAdd", [&] { return c->KeyAdd(FbxTimeValue(1), &handle); }, 0},
        {"KeyAdd null handle", [&] { return c->KeyAdd(FbxTimeValue(1), nullptr); }, -1},
        {"KeySet", [&] { return c->KeySet(0, &handle); }, 0},
        {"KeyRemoveRange", [&] { return c->KeyRemoveRange(0, 3); }, 0},
        {"KeyRemove", [&] { return c->KeyRemove(0); }, 0},
        {"KeyGetTime", [&] { return double(c->KeyGetTime(0).Get()); }, double(FbxTimeValue::kInfiniteTicks)},
        {"Evaluate", [&] { return c->Evaluate(FbxTimeValue(5)); }, 0},
        {"EvaluateIndex", [&] { return c->EvaluateIndex(0.5); }, 0},
        {"GetTimeInterval", [&] { return c->GetTimeInterval(span); }, 0},
        {"KeyAddDefault", [&] { return c->KeyAddDefault(FbxTimeValue(5)); }, 0},
        {"KeyInsert", [&] { return c->KeyInsert(FbxTimeValue(5)); }, 0},
        {"FindKey", [&] { return c->FindKey(FbxTimeValue(5)); }, -1},
        {"KeyScaleValue", [&] { return c->KeyScaleValue(2); }, 0},
        {"KeyScaleValueAndTangent", [&] { return c->KeyScaleValueAndTangent(2); }, 0},
        {"KeyGetInterpolation", [&] { return c->KeyGetInterpolation(0); }, 8},
        {"KeyGetConstantMode", [&] { return c->KeyGetConstantMode(0); }, 0},
        {"KeyGetTangentMode", [&] { return c->KeyGetTangentMode(0); }, 0x100},
        {"KeyGetValue", [&] { return c->KeyGetValue(0); }, 0},
        {"KeyGetBreak", [&] { return c->KeyGetBreak(0); }, 0},
        {"KeyGetLeftDerivative", [&] { return c->KeyGetLeftDerivative(0); }, 0},
        {"KeyGetRightAuto", [&] { return c->KeyGetRightAuto(0); }, 0},
        {"KeyGetLeftTangentInfo weight", [&] { return c->KeyGetLeftTangentInfo(0).weight; }, kKFCurveDefaultWeight},
        {"KeyIsRightWeighted", [&] { return c->KeyIsRightWeighted(0); }, 0},
        {"KeyGetLeftWeight", [&] { return c->KeyGetLeftWeight(0); }, 0},
        {"KeyGetRightVelocity", [&] { return c->KeyGetRightVelocity(0); }, 0},
        {"EvaluateLeftDerivative", [&] { return c->EvaluateLeftDerivative(FbxTimeValue(5)); }, 0},
        {"GetValue", [&] { return c->GetValue(); }, 0},
        {"GetKFCurve", [&] { return c->GetKFCurve() != nullptr; }, 0},
        {"KeyAddData", [&] { return c->KeyAddData(FbxTimeValue(5), &key); }, 0},
        {"KeySetData", [&] { return c->KeySetData(0, &key); }, 0},
        {"KeyGet time", [&] { return double(c->KeyGet(3).GetTime().Get()); }, 0},
        {"KeyGet wraps a default key",
         [&] { return AnimCurveKeyRecord(c->KeyGet(3).GetKey())->flags; }, kKFCurveDefaultFlags},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.run(), r.expected) << r.name;
    // A failed GetTimeInterval must leave the caller's range as it was.
    EXPECT_EQ(span.start.Get(), 3);
    EXPECT_EQ(span.stop.Get(), 4);
    // Operations without a result only must not fail.
    for (const SetterRow& row : kSetters)
        row.curve(*c, 0);
    c->ReserveKeys(10);
    c->BeginEdit();
    c->EndEdit();
    c->SetValue(3);
    c->SyncExtrapolation();
    // The object keeps the extrapolation settings itself, so they can be set and read back without
    // a keyframe curve.
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    EXPECT_EQ(c->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_REPETITION);
    // The fives show that a failed GetColor does not write to the output.
    float rgb[3] = {5, 5, 5};
    EXPECT_FALSE(c->GetColor(rgb));
    EXPECT_EQ(rgb[0], 5);
}

TEST_F(AnimCurveKFCurveTest, KeyAddDefaultMakesAnAutomaticCubicKey)
{
    FbxAnimCurve* c = NewAnimCurve();
    int32_t last = -1;
    EXPECT_EQ(c->KeyAddDefault(FbxTimeValue(Sec(2)), &last), 0);
    // Keys are kept in order of time, so the key at 1 second goes in front of the one at 2 and
    // again gets index 0. The index left in last by the first call is passed in as the starting
    // hint.
    EXPECT_EQ(c->KeyAddDefault(FbxTimeValue(Sec(1)), &last), 0);
    EXPECT_EQ(last, 0);
    ASSERT_EQ(c->KeyGetCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const KFCurveKeyData d = c->GetKFCurve()->KeyGet(i);
        EXPECT_EQ(d.flags, 0x2108u);
        EXPECT_EQ(d.value, 0.0f);
        EXPECT_EQ(d.data[0], 0u);
        EXPECT_EQ(d.data[1], 0u);
        // Word 2 carries the packed default weights although no weight mode is on. The slopes in
        // words 0 and 1 and the velocities in word 3 start at zero.
        EXPECT_EQ(d.data[2], kKFCurveDefaultWeightWord);
        EXPECT_EQ(d.data[3], 0u);
    }
    EXPECT_EQ(c->KeyGetTime(0).Get(), Sec(1));
}

TEST_F(AnimCurveKFCurveTest, KeyHandlesCarryKeysBetweenCurves)
{
    FbxAnimCurve* from = MixedAnimCurve();
    FbxAnimCurve* to = NewAnimCurve();
    for (int32_t i = 0; i < from->KeyGetCount(); ++i) {
        // The handle holds a key of its own: changing its time below does not move the key in the
        // source curve, as the comparison after the loop confirms.
        AnimCurveKeyHandle key = from->KeyGet(i);
        EXPECT_EQ(key.GetTime(), from->KeyGetTime(i));
        // The time argument places the key, not the handle's time.
        key.SetTime(FbxTimeValue(-5));
        EXPECT_EQ(to->KeyAdd(from->KeyGetTime(i), &key), i);
    }
    // The lambda patches the expected snapshot in place. The source has default value 0.75, while
    // the target was never given one and still has 0.
    ExpectSame(Snapshot(*to->GetKFCurve()), [&] {
        std::vector<KFCurveKeyData> s = Snapshot(*from->GetKFCurve());
        s.back().value = 0; // default value is not a key
        return s;
    }());

    // KeySet writes through a handle; a null or empty handle changes nothing.
    AnimCurveKeyHandle key;
    // Key 0 already sits at time 0, so writing key 1 there must fail. At 0.25 seconds it lies
    // between key 0 and key 2 at 1 second, so the same call succeeds.
    key.GetKey()->Set(FbxTimeValue(0), 11);
    EXPECT_TRUE(to->KeySet(1, &key) == false) << "time 0 would break the order";
    key.GetKey()->Set(FbxTimeValue(Sec(0.25)), 11);
    EXPECT_TRUE(to->KeySet(1, &key));
    EXPECT_EQ(to->KeyGetValue(1), 11);
    AnimCurveKeyHandle empty(nullptr);
    // The count is taken before the bad calls, so a key added by any of them would show in the
    // last check.
    const int32_t n = to->KeyGetCount();
    EXPECT_EQ(to->KeyAdd(FbxTimeValue(Sec(9)), nullptr), -1);
    EXPECT_EQ(to->KeyAdd(FbxTimeValue(Sec(9)), &empty), -1);
    EXPECT_FALSE(to->KeySet(1, nullptr));
    EXPECT_FALSE(to->KeySet(1, &empty));
    EXPECT_EQ(to->KeyAddData(FbxTimeValue(Sec(9)), nullptr), -1);
    EXPECT_FALSE(to->KeySetData(1, nullptr));
    EXPECT_EQ(to->KeyGetCount(), n);
}

TEST_F(AnimCurveKFCurveTest, TimeIntervalSpansTheKeys)
{
    FbxAnimCurve* c = NewAnimCurve();
    // Repeating extrapolation makes the curve go on beyond its keys. It is set here to show that
    // the interval still ends at the first and last key.
    c->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_REPETITION);
    c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    const FbxTimeRange untouched(FbxTimeValue(7), FbxTimeValue(8));
    FbxTimeRange span = untouched;
    EXPECT_FALSE(c->GetTimeInterval(span));
    c->KeyAddDefault(FbxTimeValue(Sec(1)));
    // An interval needs two keys. With one key, as with none, the call returns false and leaves
    // span as it was.
    EXPECT_FALSE(c->GetTimeInterval(span)) << "one key";
    EXPECT_EQ(span.start, untouched.start);
    EXPECT_EQ(span.stop, untouched.stop);
    // Added out of order on purpose: -2 goes in front of 1, so the start must come from the first
    // key by time, not the first one added.
    c->KeyAddDefault(FbxTimeValue(Sec(-2)));
    c->KeyAddDefault(FbxTimeValue(Sec(3)));
    EXPECT_TRUE(c->GetTimeInterval(span));
    EXPECT_EQ(span.start.Get(), Sec(-2));
    EXPECT_EQ(span.stop.Get(), Sec(3));
}

TEST_F(AnimCurveKFCurveTest, ScaleValueScalesKeysAndDefault)
{
    FbxAnimCurve* c = MixedAnimCurve();
    std::vector<float> values;
    for (int32_t i = 0; i < c->KeyGetCount(); ++i)
        values.push_back(c->KeyGetValue(i));
    // Clearing the selection would leave nothing to scale if the wrapper asked the engine for
    // selected keys only.
    c->GetKFCurve()->UnselectAllKeys(); // every key, selected or not
    EXPECT_TRUE(c->KeyScaleValue(2));
    for (int32_t i = 0; i < c->KeyGetCount(); ++i)
        EXPECT_EQ(c->KeyGetValue(i), 2 * values[i]);
    // The default value is scaled along with the keys: 0.75 * 2 = 1.5.
    EXPECT_EQ(c->GetKFCurve()->GetDefaultValue(), 1.5f);
}

TEST_F(AnimCurveKFCurveTest, ValueComesFromTheChannelPropertyElseTheDefault)
{
    FbxAnimCurve* c = NewAnimCurve();
    c->GetKFCurve()->SetDefaultValue(2.5f);
    EXPECT_EQ(c->GetValue(), 2.5f);
    // With no channel linked, setting the value changes the default value of the keyframe curve.
    c->SetValue(4.0f);
    EXPECT_EQ(c->GetKFCurve()->GetDefaultValue(), 4.0f);

    // The holder gives the channel property an owner, and goes into made_ so that TearDown
    // disposes of it too.
    FbxObject* holder = FbxObject::CreateInManager(manager_, "holder");
    ASSERT_NE(holder, nullptr);
    made_.push_back(holder);
    FbxPropertyRef channel =
        FbxPropertyRef::CreateOnObject(holder, FbxBuiltinDataType(FbxDataTypeIndex::Number), "X");
    ASSERT_TRUE(channel.IsValid());
    channel.Set(7.0);
    // Once the curve is the source of a property, GetValue reads that property, 7, instead of the
    // default value, which is still 4.
    ASSERT_TRUE(channel.LinkSource(c));
    EXPECT_EQ(c->GetValue(0), 7.0f);
    EXPECT_EQ(c->GetValue(1), 4.0f) << "no second channel: the default value";
    // The write now goes to the channel, and the default value stays at 4. The number -1.5 is
    // exact in both float and double, so plain equality works.
    c->SetValue(-1.5f);
    EXPECT_EQ(channel.Get<double>(), -1.5);
    EXPECT_EQ(c->GetKFCurve()->GetDefaultValue(), 4.0f);
}

TEST_F(AnimCurveKFCurveTest, CopyTakesKeysAndExtrapolationFromTheSameClassOnly)
{
    FbxAnimCurve* source = MixedAnimCurve();
    source->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    source->SetPostExtrapolationCount(4);
    FbxAnimCurve* target = NewAnimCurve();
    // This key at 10 seconds must be gone after the copy: Copy replaces the keys, it does not
    // merge them.
    target->KeyAddDefault(FbxTimeValue(Sec(10)));
    target->Copy(*source);
    ExpectSame(Snapshot(*target->GetKFCurve()), Snapshot(*source->GetKFCurve()));
    EXPECT_EQ(target->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);
    EXPECT_EQ(target->GetPostExtrapolationCount(), 4);
    // The setting exists in the object and in its keyframe curve, and the copy has to update both.
    EXPECT_EQ(target->GetKFCurve()->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_KEEP_SLOPE);

    // Without keys: the default value and settings only.
    FbxAnimCurve* bare = NewAnimCurve();
    bare->KeyAddDefault(FbxTimeValue(Sec(10)));
    // The false leaves the keys out, but the count of 4 and the default value 0.75 still come
    // across.
    bare->CopyFrom(*source, false);
    EXPECT_EQ(bare->GetPostExtrapolationCount(), 4);
    EXPECT_EQ(bare->GetKFCurve()->GetDefaultValue(), 0.75f);

    FbxAnimCurveNode* other = FbxAnimCurveNode::Create(manager_, "node");
    ASSERT_NE(other, nullptr);
    made_.push_back(other);
    // Two copies that must do nothing: from an object of another class, and from the curve itself.
    // The second would lose the keys if the target were cleared before the source is read.
    const std::vector<KFCurveKeyData> before = Snapshot(*target->GetKFCurve());
    target->Copy(*other);
    target->Copy(*target);
    ExpectSame(Snapshot(*target->GetKFCurve()), before);
}

TEST_F(AnimCurveKFCurveTest, ReplacingTheKeyframeCurve)
{
    auto* c = static_cast<FbxAnimCurveKFCurve*>(NewAnimCurve());
    KFCurve* own = c->GetKFCurve();
    // Setting the curve that is already owned must not destroy it, or the object would be left
    // with a dangling pointer.
    c->SetKFCurve(own); // the same curve stays alive
    EXPECT_EQ(c->GetKFCurve(), own);
    KFCurve* fresh = KFCurve::Create();
    fresh->KeyAdd(Sec(1), KeyOf(Sec(1), 6));
    // Ownership of fresh passes to the object, so the test does not destroy it, and own must not
    // be used after this call.
    c->SetKFCurve(fresh); // the old one is destroyed, the new one owned
    EXPECT_EQ(c->KeyGetValue(0), 6);
    const float red[3] = {1, 0, 0};
    c->SetColor(red);
    float rgb[3] = {};
    EXPECT_TRUE(c->GetColor(rgb));
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[1], 0);
}

namespace {

// Writes the curve to memory as a small file with one field, Curve, whose block holds what Store
// produces. The calls have to nest: header, section body, field, block, and then the ends in
// reverse. The bytes are taken after FileClose, when the stream has finished writing.
std::string StoreAnimCurve(FbxAnimCurve& c, bool binary, bool olderKeyVersion)
{
    FbxReturnStatus status;
    MemoryByteStream out;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    EXPECT_TRUE(s.OpenStreamForWriting(&out, nullptr, nullptr, 7500, binary, false));
    EXPECT_TRUE(s.WriteFileHeader());
    EXPECT_TRUE(s.BeginSectionBody());
    s.BeginWriteField("Curve");
    s.BeginWriteBlock();
    EXPECT_TRUE(c.Store(s, olderKeyVersion));
    s.EndWriteBlock();
    s.EndWriteField();
    EXPECT_TRUE(s.FileClose());
    return out.data;
}

// Reads a curve back from such a file. The string is taken by value because the stream wants a
// writable buffer, and that buffer has to outlive the stream reading from it. The result is false
// if the memory cannot be opened, the Curve field or its block is not found, or Retrieve itself
// fails.
bool RetrieveAnimCurve(FbxAnimCurve& c, std::string bytes)
{
    FbxReturnStatus status;
    FbxFieldStream s(true, &status);
    s.SetVersion7Mode(true);
    if (!s.OpenMemoryForAppend(bytes.data(), static_cast<int64_t>(bytes.size()), nullptr, false, true, nullptr))
        return false;
    bool ok = false;
    if (s.FindField("Curve") && s.EnterBlock()) {
        ok = c.Retrieve(s);
        // Called only when EnterBlock succeeded, and even if Retrieve failed, so that entering and
        // leaving stay paired.
        s.LeaveBlock();
    }
    return ok;
}

} // namespace

TEST_F(AnimCurveKFCurveTest, StoreAndRetrieveKeepTheExtrapolationInStep)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        FbxAnimCurve* c = MixedAnimCurve();
        c->SetPreExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
        c->SetPreExtrapolationCount(3);
        c->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
        c->SetPostExtrapolationCount(-1);
        // The keyframe curve drifted on its own: Store writes the object's settings.
        KFCurve* k = static_cast<FbxAnimCurveKFCurve*>(c)->GetKFCurve();
        // The object says -1 and the engine now says 99. Reading -1 back below shows that Store
        // brings the engine in line with the object before writing.
        k->SetPostExtrapolationCount(99);
        const std::string bytes = StoreAnimCurve(*c, binary, false);
        // The key version can be searched for as text only in the ascii form. The same curve is
        // stored twice, with the flag for the older key version choosing 4007 over 4009.
        if (!binary) {
            EXPECT_NE(bytes.find("KeyVer: 4009"), std::string::npos);
            EXPECT_NE(StoreAnimCurve(*c, false, true).find("KeyVer: 4007"), std::string::npos);
        }

        FbxAnimCurve* back = NewAnimCurve();
        ASSERT_TRUE(RetrieveAnimCurve(*back, bytes));
        EXPECT_EQ(back->GetPreExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
        EXPECT_EQ(back->GetPreExtrapolationCount(), 3);
        EXPECT_EQ(back->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_RELATIVE_REPETITION);
        EXPECT_EQ(back->GetPostExtrapolationCount(), -1);
        KFCurve* bk = back->GetKFCurve();
        // The first group of checks reads the object, this one the engine. Retrieve fills both,
        // and they must agree for evaluation to follow the loaded settings.
        EXPECT_EQ(bk->GetPreExtrapolation(), back->GetPreExtrapolation());
        EXPECT_EQ(bk->GetPreExtrapolationCount(), back->GetPreExtrapolationCount());
        EXPECT_EQ(bk->GetPostExtrapolation(), back->GetPostExtrapolation());
        EXPECT_EQ(bk->GetPostExtrapolationCount(), back->GetPostExtrapolationCount());
        EXPECT_EQ(back->KeyGetCount(), c->KeyGetCount());
        // The values must match exactly, so the ascii form has to write enough digits to restore a
        // float such as 0.1f, the value of key 4.
        for (int32_t i = 0; i < c->KeyGetCount(); ++i)
            EXPECT_EQ(back->KeyGetValue(i), c->KeyGetValue(i));
    }
}
