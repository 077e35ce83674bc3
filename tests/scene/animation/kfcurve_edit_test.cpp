/*
 * Exercises edits of an animation curve: change reports, copying, inserting, replacing, scaling
 * and shifting keys, and the candidate value kept beside the keys. Results are checked against
 * small numbers worked by hand, and where an edit must not alter the shape, an untouched copy is
 * sampled next to the edited curve. Comparing the pointers from KeyGetAttr tells whether two keys
 * share one attribute record, which equal data alone would not show. The last tests work at the
 * ends of the 64-bit tick range, where sums and differences of key times no longer fit in int64_t.
 */
#include "scene/animation/kfcurve_fixture.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace {

using EditTest = KFCurveTest;

// The callback is a plain function, so it finds its collector through the untyped data pointer
// given at registration. That pointer has to be a Recorder that is still alive at any later
// report, so a Recorder is declared before the curve that reports to it.
struct Recorder {
    std::vector<KFCurveChange> calls;
    static int32_t Callback(KFCurve*, KFCurveChange* change, void* data)
    {
        // The record is stored by value, so a test can read it after the callback has returned.
        static_cast<Recorder*>(data)->calls.push_back(*change);
        return 0;
    }
};

} // namespace

TEST_F(EditTest, EditBlocksBatchNotifications)
{
    Recorder rec; // outlives the curve, which reports its destruction
    CurvePtr curve = NewCurve();
    ASSERT_TRUE(curve->AddChangeCallback(&Recorder::Callback, &rec));
    // Blocks nest by depth. Three begins are open at the deepest point, so the first two ends only
    // lower the depth and the third one sends the report.
    curve->BeginEdit();
    curve->KeyAdd(Sec(1), KeyOf(Sec(1), 0));
    curve->BeginEdit();
    curve->KeyAdd(Sec(2), KeyOf(Sec(2), 0));
    curve->BeginEdit();
    curve->KeyAdd(Sec(0), KeyOf(Sec(0), 0));
    curve->EndEdit();
    curve->EndEdit();
    EXPECT_TRUE(rec.calls.empty());
    curve->EndEdit();
    // Three additions give a single report. The key at 0 s was added last but sorts to index 0,
    // and the count is the number of keys held when the outermost block closes.
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].flags, 0x810u);
    EXPECT_EQ(rec.calls[0].first, 0);
    EXPECT_EQ(rec.calls[0].last, 1);
    EXPECT_EQ(rec.calls[0].count, 3);

    rec.calls.clear();
    curve->KeySetValue(1, 5);
    ASSERT_EQ(rec.calls.size(), 1u) << "outside a block: at once";
    EXPECT_EQ(rec.calls[0].flags, 0x2010u);
    // Nothing stays pending once the report has gone out; flags left over here would be mixed into
    // the next report.
    EXPECT_EQ(curve->GetChangeFlags(), 0u);

    // An end without a begin changes nothing: later changes are still reported.
    rec.calls.clear();
    // The depth must stop at 0. At -1 the next BeginEdit would only bring it back to 0, and the
    // block below would not hold back its report.
    curve->EndEdit();
    EXPECT_EQ(curve->GetEditDepth(), 0);
    curve->BeginEdit();
    curve->KeySetValue(1, 6);
    curve->EndEdit();
    curve->KeySetValue(1, 7);
    // One report comes from the closed block and one from the direct edit after it.
    EXPECT_EQ(rec.calls.size(), 2u);
}

// The same function and data may be registered twice, and each registration is called on its own.
// One removal takes out one of the two, so a still hears of the new default value once; had both
// gone, a would have no calls.
TEST_F(EditTest, RemovingACallbackRemovesTheLaterRegistration)
{
    Recorder a, b;
    CurvePtr curve = NewCurve();
    curve->AddChangeCallback(&Recorder::Callback, &a);
    curve->AddChangeCallback(&Recorder::Callback, &b);
    curve->AddChangeCallback(&Recorder::Callback, &a);
    curve->RemoveChangeCallback(&Recorder::Callback, &a);
    curve->SetDefaultValue(1);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(b.calls[0].flags, 0x1u);
}

// Keys 3 and 4 are given records of their own, then set back to the mode of their neighbours
// inside a block. Whether the closing EndEdit lets them share the neighbours' records again
// depends on the key count: 16 keys stay as they are, 17 are merged.
TEST_F(EditTest, EndOfBlockMergesEqualRecordsAboveTheThreshold)
{
    for (int keys : {16, 17}) {
        SCOPED_TRACE(keys);
        CurvePtr curve = NewCurve();
        for (int i = 0; i < keys; ++i)
            curve->KeyAppend(Sec(i), 0);
        curve->KeySetTangentMode(3, KFCURVE_TANGENT_USER);
        curve->KeySetTangentMode(4, KFCURVE_TANGENT_USER);
        // Without distinct records at this point the check at the end could pass with nothing
        // merged.
        ASSERT_NE(curve->KeyGetAttr(3), curve->KeyGetAttr(4));
        curve->BeginEdit();
        curve->KeySetTangentMode(3, KFCURVE_TANGENT_AUTO);
        curve->KeySetTangentMode(4, KFCURVE_TANGENT_AUTO);
        curve->EndEdit();
        // Pointers are compared, not data: keys 2 and 5 were never edited, so sharing with them
        // means the separate records were given up.
        const bool shared = curve->KeyGetAttr(3) == curve->KeyGetAttr(2) && curve->KeyGetAttr(4) == curve->KeyGetAttr(5);
        EXPECT_EQ(shared, keys > 16);
    }
}

TEST_F(EditTest, CopyTakesKeysColourAndExtrapolation)
{
    CurvePtr source = CurveOf({{0, 1}, {1, 3}, {2, 2}});
    source->KeySetTangentMode(1, KFCURVE_TANGENT_USER);
    const float red[3] = {1, 0, 0};
    source->SetColor(red);
    source->SetPostExtrapolation(KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    // A count of -1 repeats without limit, so the sample at 3.7 s below lies in a mirrored cycle:
    // 1.7 s past the last key at 2 s reads the curve at 0.3 s.
    source->SetPostExtrapolationCount(-1);
    CurvePtr copy(source->Copy());
    ASSERT_EQ(copy->GetKeyCount(), 3);
    float rgb[3];
    copy->GetColor(rgb);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(copy->GetPostExtrapolation(), KFCURVE_EXTRAPOLATION_MIRROR_REPETITION);
    // The samples fall before the first key, inside both intervals and after the last key, so
    // keys, tangents and extrapolation all have to match.
    for (double t : {-1.0, 0.5, 1.5, 3.7})
        EXPECT_EQ(copy->Evaluate(Sec(t)), source->Evaluate(Sec(t))) << t;
    // Shared records separate on write.
    copy->KeySetAttrData(1, 0, 9);
    EXPECT_NE(copy->KeyGetRightDerivative(1), source->KeyGetRightDerivative(1));
}

TEST_F(EditTest, KeyInsertKeepsTheShapeOfUserKeys)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 4}, {3, -2}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    curve->KeySetRightDerivative(0, 8);
    curve->KeySetLeftDerivative(1, -5); // unbroken: both sides
    curve->KeySetLeftDerivative(2, 2);
    CurvePtr before = NewCurve();
    before->CopyFrom(*curve);
    // The times are out of order on purpose: 2.2 s splits an interval that 1.9 s has already
    // split, and 0.71 s one that 0.3 s has split, so errors in the derived slopes would add up.
    for (double t : {0.3, 1.9, 2.2, 0.71}) {
        const int32_t at = curve->KeyInsert(Sec(t));
        ASSERT_GE(at, 0);
        EXPECT_EQ(curve->KeyGetTime(at), Sec(t));
    }
    EXPECT_EQ(curve->GetKeyCount(), 7);
    for (int i = 0; i <= 300; ++i) {
        const double t = i * 0.01;
        EXPECT_NEAR(curve->Evaluate(Sec(t)), before->Evaluate(Sec(t)), 2e-4) << t;
    }
    int32_t index = -1;
    // The keys now lie at 0, 0.3, 0.71, 1, 1.9, 2.2 and 3 s, so the key at 1 s has index 3.
    // Inserting at a taken time returns that index and adds nothing.
    EXPECT_EQ(curve->KeyInsert(Sec(1), &index), 3) << "an existing key";
    EXPECT_EQ(index, 3);
    EXPECT_EQ(curve->GetKeyCount(), 7);
}

TEST_F(EditTest, KeyInsertBetweenAutoKeysGivesAnUnbiasedAutoKey)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 4}, {2, 0}, {3, 5}});
    const int32_t at = curve->KeyInsert(Sec(1.5));
    // The new key goes between 1 s and 2 s. It makes five keys, so the one appended at 5 s below
    // gets index 5.
    ASSERT_EQ(at, 2);
    EXPECT_TRUE(curve->KeyIsUnbiasedAuto(at));
    EXPECT_EQ(curve->KeyInsert(Sec(5)), 5) << "after the last key: appended";
}

// The source has no keys, so its default value 5 fills the span from 1 s to 2 s. The old line
// survives outside through two extra keys one tick beyond the span, which confine the change of
// value to a single tick on either side.
TEST_F(EditTest, ReplacingWithAnEmptySpanMakesAFlatStep)
{
    CurvePtr curve = CurveOf({{0, 0}, {3, 9}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr source = NewCurve();
    source->SetDefaultValue(5);
    curve->Replace(*source, Sec(1), Sec(2), true, true, 0);
    ASSERT_EQ(curve->GetKeyCount(), 6);
    const int64_t times[] = {Sec(0), Sec(1) - 1, Sec(1), Sec(2), Sec(2) + 1, Sec(3)};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(curve->KeyGetTime(i), times[i]) << i;
    EXPECT_EQ(curve->KeyGetValue(2), 5.0f);
    EXPECT_EQ(curve->KeyGetValue(3), 5.0f);
    EXPECT_NEAR(curve->Evaluate(Sec(1.5)), 5.0f, 1e-5);
    // The old line rises 3 per second, so the key one tick before 1 s holds 3 and the curve up to
    // it is unchanged.
    EXPECT_NEAR(curve->KeyGetValue(1), 3.0f, 1e-4);
}

TEST_F(EditTest, ReplacingCopiesTheSourceKeysIntoTheSpan)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr source = CurveOf({{10, 7}, {10.5, 8}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    // The infinite limits take in the whole source, and the offset of -9 s moves its keys from 10
    // s and 10.5 s to 1 s and 1.5 s. Only the old key at 1 s gives way; those at 0, 2 and 3 s
    // remain, which makes five.
    curve->Replace(*source, FbxTimeValue::kMinusInfiniteTicks, FbxTimeValue::kInfiniteTicks, false, false,
                   Sec(1) - Sec(10));
    ASSERT_EQ(curve->GetKeyCount(), 5);
    EXPECT_EQ(curve->KeyGetValue(1), 7.0f);
    EXPECT_EQ(curve->KeyGetTime(2), Sec(1.5));

    // A zero-length source span scales by the start factor, never NaN.
    CurvePtr scaled = CurveOf({{0, 0}, {3, 3}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr point = CurveOf({{1, 4}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    // The factor runs from 2 to 3 over the source span, but this span has length 0 and a position
    // within it would be 0 / 0. The start factor applies: 4 * 2 = 8.
    scaled->ReplaceScaled(*point, Sec(1), Sec(1), 2, 3, true, false, 0);
    ASSERT_EQ(scaled->GetKeyCount(), 3);
    EXPECT_EQ(scaled->KeyGetValue(1), 8.0f);
}

TEST_F(EditTest, BulkEdits)
{
    Recorder rec;
    CurvePtr curve = CurveOf({{0, 1}, {1, 2}, {2, 3}}, KFCURVE_INTERPOLATION_CUBIC, KFCURVE_TANGENT_USER);
    curve->KeySetRightDerivative(1, 2);
    curve->AddChangeCallback(&Recorder::Callback, &rec);
    // The first argument limits the edit to selected keys; false takes them all. Values and slopes
    // are scaled together, so the shape is stretched: the last value goes from 3 to 6, the slope
    // from 2 to 4.
    curve->KeyScaleValueAndTangent(false, 2);
    EXPECT_EQ(rec.calls.size(), 1u) << "one block";
    EXPECT_EQ(curve->KeyGetValue(2), 6.0f);
    EXPECT_EQ(curve->KeyGetRightDerivative(1), 4.0f);
    curve->KeyOffset(false, Sec(1), 1);
    EXPECT_EQ(curve->KeyGetTime(0), Sec(1));
    // The first value was 1, doubled to 2 by the scaling, then raised by 1.
    EXPECT_EQ(curve->KeyGetValue(0), 3.0f);
    curve->KeySetValueAll(false, 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(curve->KeyGetValue(i), 0.0f);
}

// Splitting a weighted interval has to give the new key weights on both sides. Weights of 0.2 and
// 0.7 are far from one third, so an unweighted key would change the curve visibly.
TEST_F(EditTest, WeightedSplitKeepsTheWeightedInterval)
{
    for (uint32_t mode : {KFCURVE_TANGENT_USER, KFCURVE_TANGENT_BREAK}) {
        SCOPED_TRACE(mode);
        CurvePtr curve = CurveOf({{0, 0}, {2, 4}, {3, 1}}, KFCURVE_INTERPOLATION_CUBIC, mode);
        curve->KeySetRightDerivative(0, 6);
        curve->KeySetLeftDerivative(1, -2);
        curve->KeySetRightWeight(0, 0.2f);
        curve->KeySetLeftWeight(1, 0.7f);
        CurvePtr before = NewCurve();
        before->CopyFrom(*curve);
        const int64_t t = Sec(0.7);
        // KeyInsertKeepingShape is given no time; the split is made at the time held in the cache,
        // so SetCache has to come first.
        curve->SetCache(t, curve->Evaluate(t));
        int32_t at = -1;
        ASSERT_TRUE(curve->KeyInsertKeepingShape(&at, KFCURVE_INTERPOLATION_CUBIC, mode, KFCURVE_INSERT_WEIGHTED_SPLIT,
                                                 true));
        ASSERT_EQ(at, 1);
        EXPECT_TRUE(curve->KeyIsLeftWeighted(1));
        EXPECT_TRUE(curve->KeyIsRightWeighted(1));
        for (int i = 0; i <= 300; ++i)
            EXPECT_NEAR(curve->Evaluate(Sec(i * 0.01)), before->Evaluate(Sec(i * 0.01)), 2e-3) << i * 0.01;
        // An existing key refuses the split.
        curve->SetCache(t, 0);
        EXPECT_FALSE(curve->KeyInsertKeepingShape(&at, KFCURVE_INTERPOLATION_CUBIC, mode, KFCURVE_INSERT_WEIGHTED_SPLIT,
                                                  true));
    }
}

TEST_F(EditTest, OffsetMirrorAndCurveInsertion)
{
    CurvePtr curve = CurveOf({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    CurvePtr source = CurveOf({{1, 2}, {2, 3}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    // Mirroring subtracts the source values from the offset 10: 10 - 2 = 8 and 10 - 3 = 7. The key
    // after the span gets the second offset instead, 1 + 5 = 6, and the key before it is
    // untouched.
    curve->ReplaceOffset(*source, Sec(1), Sec(2), 10, 5, true, false, true, false, 0);
    ASSERT_EQ(curve->GetKeyCount(), 4);
    EXPECT_EQ(curve->KeyGetValue(0), 1.0f);
    EXPECT_EQ(curve->KeyGetValue(1), 8.0f) << "mirrored about the offset";
    EXPECT_EQ(curve->KeyGetValue(2), 7.0f);
    EXPECT_EQ(curve->KeyGetValue(3), 6.0f) << "keys after the span offset";

    CurvePtr target = CurveOf({{0, 0}}, KFCURVE_INTERPOLATION_LINEAR, 0);
    // The first source key lands on the given time and the others keep their distance to it, so
    // keys at 1 s and 2 s arrive at 5 s and 6 s.
    target->InsertCurve(*source, Sec(5), KFCurveTangentInfo());
    ASSERT_EQ(target->GetKeyCount(), 3);
    EXPECT_EQ(target->KeyGetTime(1), Sec(5));
    EXPECT_EQ(target->KeyGetTime(2), Sec(6));
    EXPECT_EQ(target->KeyGetValue(2), 3.0f);

    // A buffer of keys is taken in with records of this process's store.
    CurvePtr copy = NewCurve();
    // The block borrows record pointers from target, whose accessor returns them as const; the
    // cast only fits them to the key struct.
    const KFCurveKey block[3] = {{Sec(0), const_cast<KFCurveKeyAttr*>(target->KeyGetAttr(0)), 1},
                                 {Sec(1), const_cast<KFCurveKeyAttr*>(target->KeyGetAttr(1)), 2},
                                 {Sec(2), const_cast<KFCurveKeyAttr*>(target->KeyGetAttr(2)), 3}};
    const KFCurveKey* blocks[1] = {block};
    copy->KeySetBuffer(blocks, 3);
    ASSERT_EQ(copy->GetKeyCount(), 3);
    EXPECT_EQ(copy->KeyGetAttr(0), copy->KeyGetAttr(2)) << "equal records are shared";
    EXPECT_NE(copy->KeyGetAttr(0), target->KeyGetAttr(0));
    EXPECT_EQ(copy->Evaluate(Sec(1.5)), 2.5f);
    EXPECT_TRUE(copy->IsStorageValid());
}

TEST_F(EditTest, CandidateIsAnsweredAtItsTimeAndKeyedOnRequest)
{
    CurvePtr c = CurveOf({{0, 0.0f}, {2, 10.0f}}, KFCURVE_INTERPOLATION_LINEAR);
    EXPECT_FALSE(c->HasCandidate());
    int32_t index = -1;
    // With no candidate set there is nothing to key, and the call reports failure.
    EXPECT_FALSE(c->CandidateKey(&index, KFCURVE_INTERPOLATION_LINEAR, 0));

    c->CandidateSet(Sec(1), 42.0f);
    EXPECT_FLOAT_EQ(c->CandidateEvaluate(Sec(1)), 42.0f);
    // Away from its own time the candidate has no effect: the line from 0 to 10 over 2 s gives 2.5
    // at 0.5 s.
    EXPECT_FLOAT_EQ(c->CandidateEvaluate(Sec(0.5)), 2.5f);
    EXPECT_FLOAT_EQ(c->Evaluate(Sec(1)), 5.0f); // plain evaluation ignores it
    // Key edits elsewhere keep the candidate.
    c->KeySetValue(0, 1.0f);
    EXPECT_FLOAT_EQ(c->CandidateEvaluate(Sec(1)), 42.0f);

    ASSERT_TRUE(c->CandidateKey(&index, KFCURVE_INTERPOLATION_LINEAR, 0));
    EXPECT_EQ(index, 1);
    ASSERT_EQ(c->GetKeyCount(), 3);
    EXPECT_EQ(c->KeyGetTime(1), Sec(1));
    EXPECT_FLOAT_EQ(c->KeyGetValue(1), 42.0f);

    // Keying again at an existing key replaces its value.
    c->CandidateSet(Sec(1), 7.0f);
    ASSERT_TRUE(c->CandidateKey(&index, KFCURVE_INTERPOLATION_LINEAR, 0));
    EXPECT_EQ(c->GetKeyCount(), 3);
    EXPECT_FLOAT_EQ(c->KeyGetValue(1), 7.0f);

    c->CandidateClear();
    EXPECT_FALSE(c->HasCandidate());
    // With the candidate gone the answer comes from the curve itself, which now has a key of value
    // 7 there.
    EXPECT_FLOAT_EQ(c->CandidateEvaluate(Sec(1)), 7.0f);
}

// Spans from one end of the time range to the other are longer than 64 bits can hold.
TEST_F(EditTest, SpansAcrossTheWholeTimeRange)
{
    // Both ends lie inside the infinite times, which leaves room for the shifts by one tick
    // further down.
    const int64_t lo = kNearMinusInfinite, hi = kNearInfinite;
    auto keyed = [&](std::initializer_list<std::pair<int64_t, float>> keys) {
        CurvePtr c = NewCurve();
        for (const auto& [t, v] : keys)
            c->KeyAdd(t, KeyOf(t, v, KFCURVE_INTERPOLATION_LINEAR, 0));
        return c;
    };
    auto times = [](const KFCurve& c) {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < c.GetKeyCount(); ++i)
            out.push_back(c.KeyGetTime(i));
        return out;
    };
    auto values = [](const KFCurve& c) {
        std::vector<float> out;
        for (int32_t i = 0; i < c.GetKeyCount(); ++i)
            out.push_back(c.KeyGetValue(i));
        return out;
    };
    CurvePtr source = keyed({{lo, 2}, {0, 2}, {hi, 2}});
    {
        CurvePtr c = keyed({{lo, 1}, {0, 1}, {hi, 1}});
        c->Replace(*source, lo, hi, false, true, 0);
        EXPECT_EQ(times(*c), (std::vector<int64_t>{lo, 0, hi}));
        EXPECT_EQ(values(*c), (std::vector<float>{2, 2, 2}));
    }
    {
        // The ramp from 1 to 3 over the span: 0 lies halfway ((2^63 - 2) / (2^64 - 4)).
        CurvePtr c = keyed({{lo, 1}, {0, 1}, {hi, 1}});
        c->ReplaceScaled(*source, lo, hi, 1, 3, true, true, 0);
        // The factors are 1, 2 and 3 at the three keys, each applied to a source value of 2. A
        // span that wrapped around in 64 bits would spoil the middle one.
        EXPECT_EQ(values(*c), (std::vector<float>{2, 4, 6}));
        CurvePtr d = keyed({{lo, 1}, {0, 1}, {hi, 1}});
        d->ReplaceOffset(*source, lo, hi, 10, 0, true, false, false, true, 0);
        EXPECT_EQ(values(*d), (std::vector<float>{8, 8, 8}));
    }
    {
        // Inserted keys keep their distances from the first, saturated at the end of the range.
        CurvePtr c = NewCurve();
        CurvePtr late = keyed({{0, 5}, {hi, 6}});
        c->InsertCurve(*late, lo, KFCurveTangentInfo());
        // The keys are hi apart, so the second lands at lo + hi, which is in range and needs no
        // saturation. In the next case hi - lo is added to hi, which passes the end and stops at
        // the infinite time.
        EXPECT_EQ(times(*c), (std::vector<int64_t>{lo, lo + hi}));
        CurvePtr d = NewCurve();
        CurvePtr early = keyed({{lo, 5}, {0, 6}});
        d->InsertCurve(*early, hi, KFCurveTangentInfo());
        EXPECT_EQ(times(*d), (std::vector<int64_t>{hi, FbxTimeValue::kInfiniteTicks}));
    }
    for (const int64_t shift : {int64_t(1), int64_t(-1)}) {
        // Selected keys a range apart are shifted without meeting their neighbours.
        CurvePtr c = keyed({{lo, 1}, {hi, 3}});
        c->SelectAllKeys();
        EXPECT_TRUE(c->KeyOffset(true, shift, 0));
        EXPECT_EQ(times(*c), (std::vector<int64_t>{lo + shift, hi + shift}));
    }
    for (const uint32_t mode : {KFCURVE_TANGENT_USER, KFCURVE_TANGENT_BREAK}) {
        // A weighted interval across the range, split at 0, keeps its shape.
        SCOPED_TRACE(mode);
        CurvePtr c = NewCurve();
        c->KeyAdd(lo, KeyOf(lo, 0, KFCURVE_INTERPOLATION_CUBIC, mode));
        c->KeyAdd(hi, KeyOf(hi, 10, KFCURVE_INTERPOLATION_CUBIC, mode));
        // A slope acts over the length of the interval, which is enormous here, so it has to be
        // tiny to stay in proportion to a rise of 10.
        c->KeySetRightDerivative(0, 1e-9f);
        c->KeySetLeftDerivative(1, -1e-9f);
        c->KeySetRightWeight(0, 0.2f);
        c->KeySetLeftWeight(1, 0.7f);
        CurvePtr before = NewCurve();
        before->CopyFrom(*c);
        c->SetCache(0, c->Evaluate(0));
        int32_t at = -1;
        ASSERT_TRUE(
            c->KeyInsertKeepingShape(&at, KFCURVE_INTERPOLATION_CUBIC, mode, KFCURVE_INSERT_WEIGHTED_SPLIT, true));
        ASSERT_EQ(at, 1);
        EXPECT_TRUE(c->KeyIsLeftWeighted(1));
        for (int i = -4; i <= 4; ++i) {
            // Dividing before multiplying keeps the product within 64 bits; hi * 4 would overflow.
            // The nine samples run from about lo through 0 to about hi.
            const int64_t t = i < 0 ? lo / 4 * -i : hi / 4 * i;
            EXPECT_NEAR(c->Evaluate(t), before->Evaluate(t), 2e-3) << i;
        }
    }
}

// Shifts and insertions that reach an end of the time range: keys stay strictly ascending.
// Whole-curve shifts that would make two keys meet there are refused and change nothing;
// inserted keys that meet there merge, the later taking the time.
TEST_F(EditTest, EditsAtTheEndsOfTheRangeKeepKeysApart)
{
    const int64_t lo = FbxTimeValue::kMinusInfiniteTicks, hi = FbxTimeValue::kInfiniteTicks;
    // Neighbouring ticks at both ends and around 0 make collisions after a shift likely, which
    // evenly spread random times would hardly ever give.
    const int64_t pool[] = {lo, lo + 1, lo + 2, -Sec(1), -1, 0, 1, Sec(1), hi - 2, hi - 1, hi};
    std::mt19937 rng(5);
    auto keySet = [&] {
        std::vector<int64_t> times;
        const int count = 1 + int(rng() % 5);
        for (int i = 0; i < count; ++i)
            times.push_back(pool[rng() % std::size(pool)]);
        std::sort(times.begin(), times.end());
        // Drawn times may repeat; duplicates are dropped so that a curve starts out strictly
        // ascending and each value is the index of its key.
        times.erase(std::unique(times.begin(), times.end()), times.end());
        CurvePtr c = NewCurve();
        for (size_t i = 0; i < times.size(); ++i)
            c->KeyAdd(times[i], KeyOf(times[i], float(i), KFCURVE_INTERPOLATION_LINEAR, 0));
        return c;
    };
    auto times = [](const KFCurve& c) {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < c.GetKeyCount(); ++i)
            out.push_back(c.KeyGetTime(i));
        return out;
    };
    auto apart = [&](const KFCurve& c) {
        const std::vector<int64_t> t = times(c);
        // Searches for a neighbouring pair in which the first time is not less than the second, so
        // equal times fail as well.
        return std::adjacent_find(t.begin(), t.end(), std::greater_equal<int64_t>()) == t.end();
    };
    const int64_t shifts[] = {hi, lo, hi - 1, lo + 1, 2, -2};
    const int64_t insertions[] = {hi - 1, hi, lo, lo + 1, 0};
    for (int set = 0; set < 120; ++set) {
        SCOPED_TRACE(set);
        for (const int64_t dt : shifts)
            for (const bool selected : {false, true}) {
                CurvePtr c = keySet();
                if (selected)
                    c->SelectAllKeys();
                const std::vector<int64_t> before = times(*c);
                // Two keys meet when the second-to-last (or the second) passes the end.
                const __int128 moved = selected || before.size() < 2 ? 0
                                       : dt > 0 ? __int128(before[before.size() - 2]) + dt
                                                : __int128(before[1]) + dt;
                const bool meet = !selected && (moved >= hi || (moved <= lo && dt < 0));
                EXPECT_EQ(c->KeyOffset(selected, dt, 1), !meet) << dt;
                EXPECT_TRUE(apart(*c)) << dt << (selected ? " selected" : "");
                if (meet) {
                    EXPECT_EQ(times(*c), before) << dt;
                }
            }
        for (const int64_t at : insertions) {
            CurvePtr c = keySet();
            CurvePtr source = keySet();
            // Existing and inserted keys may fall on the same ticks here, so only the strict order
            // is checked, not the exact times.
            c->InsertCurve(*source, at, KFCurveTangentInfo());
            EXPECT_TRUE(apart(*c)) << at;
        }
    }
    // By hand: three keys one tick apart, inserted one tick below the end, keep the first
    // key's time and merge the other two at the end, the last one's value winning.
    CurvePtr empty = NewCurve();
    CurvePtr three = NewCurve();
    for (int k = 0; k < 3; ++k)
        three->KeyAdd(k, KeyOf(k, float(10 + k), KFCURVE_INTERPOLATION_LINEAR, 0));
    empty->InsertCurve(*three, hi - 1, KFCurveTangentInfo());
    EXPECT_EQ(times(*empty), (std::vector<int64_t>{hi - 1, hi}));
    ASSERT_EQ(empty->GetKeyCount(), 2);
    EXPECT_EQ(empty->KeyGetValue(0), 10.0f);
    EXPECT_EQ(empty->KeyGetValue(1), 12.0f);
    // One key alone meets nothing: it saturates at the end and takes the value offset.
    CurvePtr one = NewCurve();
    one->KeyAdd(5, KeyOf(5, 1, KFCURVE_INTERPOLATION_LINEAR, 0));
    EXPECT_TRUE(one->KeyOffset(false, hi, 1));
    EXPECT_EQ(times(*one), (std::vector<int64_t>{hi}));
    EXPECT_EQ(one->KeyGetValue(0), 2.0f);
}
