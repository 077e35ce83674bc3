/*
 * Exercises the key storage of a curve: time order, key blocks, search by time, attribute records
 * shared between keys, and moving keys. The tests change a curve through its public calls and
 * compare the result with literal lists or with a plain vector given the same edits, reading times
 * back through one helper. Where blocks are split or emptied, the curve's own consistency check is
 * asked as well. Random data comes from fixed seeds, so a failure repeats on the next run. Curves
 * rely on the manager made by the shared fixture, which owns the key pools.
 */
#include "scene/animation/kfcurve_fixture.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

using KeyStorageTest = KFCurveTest;

std::vector<int64_t> Times(const KFCurve& c)
{
    std::vector<int64_t> t;
    for (int32_t i = 0; i < c.GetKeyCount(); ++i)
        t.push_back(c.KeyGetTime(i));
    return t;
}

} // namespace

TEST_F(KeyStorageTest, AddingKeepsTimeOrderAndReplacesAtAnExistingTime)
{
    struct Case {
        const char* name;
        std::vector<int64_t> adds;
        std::vector<int64_t> order;
    };
    // The last row adds 5, 1, 5, 9, 1: the second 5 and the second 1 hit occupied times, so three
    // keys remain out of five calls.
    const Case cases[] = {
        {"increasing", {1, 2, 3}, {1, 2, 3}},
        {"decreasing", {3, 2, 1}, {1, 2, 3}},
        {"middle", {1, 3, 2}, {1, 2, 3}},
        {"same time replaces", {5, 1, 5, 9, 1}, {1, 5, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurvePtr curve = NewCurve();
        for (int64_t t : c.adds)
            curve->KeyAdd(t, KeyOf(t, static_cast<float>(t)));
        EXPECT_EQ(Times(*curve), c.order);
        EXPECT_TRUE(curve->IsStorageValid());
    }
    CurvePtr curve = CurveOf({{0, 1}, {1, 2}});
    int32_t index = -1;
    // KeyAdd returns the index and also writes it through the pointer. On an occupied time the
    // count stays at 2 and only the key's content changes.
    EXPECT_EQ(curve->KeyAdd(Sec(1), KeyOf(Sec(1), 7), &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(curve->GetKeyCount(), 2);
    EXPECT_EQ(curve->KeyGetValue(1), 7.0f);
}

TEST_F(KeyStorageTest, InsertionsAndRemovalsAcrossBlocksKeepEveryKey)
{
    // Keys go in at the front, the middle and the back of a curve that spans several blocks.
    CurvePtr curve = NewCurve();
    std::vector<int64_t> expected;
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        const int64_t t = static_cast<int64_t>(rng() % 100000) * 10;
        // A repeated time would replace a key in the curve but add a second entry to the vector,
        // so repeats are skipped to keep both the same length.
        if (std::find(expected.begin(), expected.end(), t) != expected.end())
            continue;
        expected.push_back(t);
        curve->KeyAdd(t, KeyOf(t, static_cast<float>(t)));
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Times(*curve), expected);
    for (int32_t i = 0; i < curve->GetKeyCount(); ++i)
        ASSERT_EQ(curve->KeyGetValue(i), static_cast<float>(curve->KeyGetTime(i)));
    // Each index refers to the curve as already shortened by the removals before it, and the
    // vector is erased in step. A block holds 42 keys, so 41 and 42 lie on either side of a block
    // border.
    for (int32_t i : {150, 0, 41, 42, 100}) {
        ASSERT_TRUE(curve->KeyRemove(i));
        expected.erase(expected.begin() + i);
    }
    EXPECT_EQ(Times(*curve), expected);
    // Both ends of the range are included: 10 to 120 removes 111 keys, hence the exclusive end of
    // 121 in the vector.
    ASSERT_TRUE(curve->KeyRemoveRange(10, 120));
    expected.erase(expected.begin() + 10, expected.begin() + 121);
    EXPECT_EQ(Times(*curve), expected);
    EXPECT_TRUE(curve->IsStorageValid());
    EXPECT_FALSE(curve->KeyRemove(-1));
    EXPECT_FALSE(curve->KeyRemove(curve->GetKeyCount()));
}

TEST_F(KeyStorageTest, BlocksAndTableGrowInSteps)
{
    CurvePtr curve = NewCurve();
    // The byte count covers the whole pool, not this curve, so only the change from here on means
    // anything.
    const uint32_t before = KFCurveKeyBlockPool::GetByteCount();
    for (int i = 0; i < 42; ++i)
        curve->KeyAppend(i, 0);
    EXPECT_EQ(curve->GetAllocatedBlockCount(), 1);
    EXPECT_EQ(curve->GetBlockTableSize(), 32);
    curve->KeyAppend(42, 0);
    EXPECT_EQ(curve->GetAllocatedBlockCount(), 2);
    curve->KeyRemove(42);
    EXPECT_EQ(curve->GetAllocatedBlockCount(), 2) << "a single removal keeps the block";
    // Key 42 was removed above, so appending resumes at 42. The table's 32 entries of 42 keys hold
    // 1344 keys; the 1345th needs a 33rd block and makes the table grow to 64.
    for (int i = 42; i < 1345; ++i)
        curve->KeyAppend(i, 0);
    EXPECT_EQ(curve->GetBlockTableSize(), 64);
    EXPECT_TRUE(curve->IsStorageValid());
    curve->KeyClear();
    EXPECT_EQ(curve->GetAllocatedBlockCount(), 0);
    EXPECT_LE(KFCurveKeyBlockPool::GetByteCount(), before + kKFCurveBlockSize) << "at most one spare is kept";
}

TEST_F(KeyStorageTest, FindKeyGivesFractionalIndexesAndMovesItsHint)
{
    CurvePtr empty = NewCurve();
    EXPECT_EQ(empty->FindKey(5), -1.0);
    CurvePtr curve = CurveOf({{1, 0}, {2, 0}, {4, 0}});
    struct Case {
        double seconds;
        double index;
    };
    // The whole part is the key at or before the time, the fraction the share of the span passed:
    // 3 s lies halfway between keys at 2 s and 4 s, giving 1.5. Times outside the keys give fixed
    // values, -0.5 before the first and the count less 0.5 after the last.
    const Case cases[] = {{0.5, -0.5}, {1, 0}, {1.5, 0.5}, {3, 1.5}, {4, 2}, {9, 2.5}};
    for (const Case& c : cases) {
        for (int32_t start : {0, 1, 2, 3, -4, 99}) {
            int32_t hint = start;
            EXPECT_DOUBLE_EQ(curve->FindKey(Sec(c.seconds), &hint), c.index) << c.seconds << " from " << start;
            // The hint ends on the key reached: the right one walking up, the left one walking down.
            const int32_t from = std::clamp(start, 0, 2);
            // A start outside the keys counts as the nearest key. For 1.5 s (index 0.5), a start
            // of 0 walks up and ends on 1, while 99 counts as 2, walks down and ends on 0.
            int32_t expected = static_cast<int32_t>(c.index);
            if (c.index == -0.5)
                expected = 0;
            else if (c.index == 2.5)
                expected = 3;
            else if (c.index != std::floor(c.index))
                expected = from <= std::floor(c.index) ? static_cast<int32_t>(std::ceil(c.index))
                                                       : static_cast<int32_t>(std::floor(c.index));
            EXPECT_EQ(hint, expected) << c.seconds << " from " << start;
        }
    }
}

TEST_F(KeyStorageTest, FindKeyIsMonotoneInTime)
{
    CurvePtr curve = NewCurve();
    std::mt19937_64 rng(3);
    int64_t t = 0;
    std::vector<int64_t> keys;
    for (int i = 0; i < 500; ++i) {
        // Uneven spacing: runs of close keys between long gaps.
        t += 1 + static_cast<int64_t>(rng() % (i % 50 < 40 ? 1000 : 10000000));
        curve->KeyAppend(t, 0);
        keys.push_back(t);
    }
    std::vector<int64_t> queries;
    // Queries run from 1000000 ticks before zero to nearly as far past the last key, so both outer
    // results occur.
    for (int i = 0; i < 2000; ++i)
        queries.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(t + 2000000)) - 1000000);
    std::sort(queries.begin(), queries.end());
    int32_t hint = 0;
    double previous = -1;
    for (int64_t q : queries) {
        const double withHint = curve->FindKey(q, &hint);
        // Hints up to 599 exceed the 500 keys on purpose: a bad hint may cost time but must not
        // change the result.
        int32_t fresh = static_cast<int32_t>(rng() % 600);
        EXPECT_DOUBLE_EQ(curve->FindKey(q, &fresh), withHint) << "independent of the hint";
        EXPECT_GE(withHint, previous);
        const auto after = std::upper_bound(keys.begin(), keys.end(), q);
        const int64_t k = after - keys.begin() - 1; // last key at or before q
        if (k < 0)
            EXPECT_EQ(withHint, -0.5);
        else if (k == 499)
            EXPECT_EQ(withHint, keys[499] == q ? 499.0 : 499.5);
        else
            EXPECT_DOUBLE_EQ(withHint, k + static_cast<double>(q - keys[k]) / static_cast<double>(keys[k + 1] - keys[k]));
        previous = withHint;
    }
}

TEST_F(KeyStorageTest, RefusalsAndRemovalEdges)
{
    CurvePtr curve = CurveOf({{0, 1}, {1, 2}, {2, 3}});
    EXPECT_FALSE(curve->KeySet(1, KeyOf(Sec(2), 9))) << "time of the next key";
    EXPECT_FALSE(curve->KeySet(1, KeyOf(Sec(0), 9))) << "time of the previous key";
    EXPECT_EQ(curve->KeyGetValue(1), 2.0f);
    EXPECT_EQ(curve->KeyAppend(Sec(1), 0), -1) << "earlier than the last key";

    CurvePtr range = CurveOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // With false the keys exactly at 1 s and 3 s stay and only the one at 2 s goes; with true both
    // ends go too.
    range->KeyRemoveTimeRange(Sec(1), Sec(3), false);
    EXPECT_EQ(Times(*range), (std::vector<int64_t>{Sec(0), Sec(1), Sec(3), Sec(4)}));
    range->KeyRemoveTimeRange(Sec(1), Sec(3), true);
    EXPECT_EQ(Times(*range), (std::vector<int64_t>{Sec(0), Sec(4)}));

    CurvePtr single = CurveOf({{1, 42}});
    // Removing the only key hands its value to the default, so the emptied curve still yields 42.
    single->KeyRemove(0);
    EXPECT_EQ(single->GetKeyCount(), 0);
    EXPECT_EQ(single->GetDefaultValue(), 42.0f);
}

TEST_F(KeyStorageTest, SharedRecordsAreCopiedOnWrite)
{
    CurvePtr curve = NewCurve();
    for (int i = 0; i < 5; ++i)
        curve->KeyAppend(Sec(i), static_cast<float>(i * i));
    // Equal pointers prove that the keys start on one shared record; without this the checks on
    // the other keys below would prove nothing.
    ASSERT_EQ(curve->KeyGetAttr(1), curve->KeyGetAttr(3));
    curve->KeySetTangentMode(2, KFCURVE_TANGENT_USER);
    curve->KeySetAttrData(2, 0, 5.0f);
    EXPECT_EQ(curve->KeyGetTangentMode(2), static_cast<uint32_t>(KFCURVE_TANGENT_USER));
    EXPECT_EQ(curve->KeyGetRightDerivative(2), 5.0f);
    for (int32_t i : {0, 1, 3, 4})
        EXPECT_EQ(curve->KeyGetFlags(i), kKFCurveDefaultFlags) << i;
    EXPECT_EQ(KFCurveKeyAttrStore::Default()->flags, kKFCurveDefaultFlags);
}

TEST_F(KeyStorageTest, MovingAKeyPastItsNeighbourReinsertsIt)
{
    CurvePtr curve = CurveOf({{0, 0}, {1, 10}, {2, 20}});
    EXPECT_EQ(curve->KeyMove(1, Sec(0.5)), 1);
    EXPECT_EQ(curve->KeyGetTime(1), Sec(0.5));
    // The key's index changes with its time: it passes the keys at 0.5 s and 2 s, going from 0 to
    // 2, and takes its value 0 along. Callers must go on with the returned index.
    const int32_t at = curve->KeyMove(0, Sec(3));
    EXPECT_EQ(at, 2);
    EXPECT_EQ(curve->KeyGetValue(2), 0.0f);
    EXPECT_EQ(Times(*curve), (std::vector<int64_t>{Sec(0.5), Sec(2), Sec(3)}));
    // Onto an occupied time: the next free time by the tolerance.
    const int32_t onto = curve->KeyMove(0, Sec(2));
    EXPECT_EQ(curve->KeyGetTime(onto), Sec(2) + KFCurve::GetKeyTimeTolerance());
    EXPECT_TRUE(curve->IsStorageValid());
}

TEST_F(KeyStorageTest, KeysMoveAcrossTheWholeTimeRange)
{
    const int64_t lo = kNearMinusInfinite, hi = kNearInfinite;
    CurvePtr c = NewCurve();
    for (const int64_t t : {lo, int64_t(0), hi})
        c->KeyAdd(t, KeyOf(t, 1));
    // Near the last key, then near the first: the key travels most of the range.
    const int64_t second = Sec(1);
    // The second move goes from one second before the last key to one second after the first, a
    // distance that overflows a signed 64-bit difference.
    EXPECT_EQ(c->KeyMove(1, hi - second), 1);
    EXPECT_EQ(c->KeyMove(1, lo + second), 1);
    ASSERT_EQ(c->GetKeyCount(), 3);
    EXPECT_EQ(c->KeyGetTime(0), lo);
    EXPECT_EQ(c->KeyGetTime(1), lo + second);
    EXPECT_EQ(c->KeyGetTime(2), hi);
}
