/*
 * Exercises how a cache channel stores its sample times, either as a regular grid (start, end,
 * rate) or as an explicit sorted list. Times go in one by one through AddTime, which keeps the
 * grid while it can and otherwise switches to the list. The tests then read the times back by
 * index and by neighbour. The remaining cases set the grid fields directly, to reach states that
 * AddTime does not build.
 */
#include "cache/vertex/vertex_cache_channel.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Reads samples by index until SampleTime reports no more, so a grid and a list come out in the
// same form. The loop has no other bound, so do not use it on a huge grid.
std::vector<int32_t> Times(const VertexCacheChannel& c)
{
    std::vector<int32_t> out;
    int32_t t = 0;
    for (int n = 0; c.SampleTime(n, t); ++n)
        out.push_back(t);
    return out;
}

// Each AddTime must succeed, and that includes repeated times: adding one already present counts
// as success and changes nothing.
std::unique_ptr<VertexCacheChannel> Added(std::initializer_list<int32_t> times)
{
    auto c = std::make_unique<VertexCacheChannel>(u"c", u"Points", kCacheFloatVectorArray);
    for (int32_t t : times)
        EXPECT_TRUE(c->AddTime(t));
    return c;
}

} // namespace

TEST(VertexCacheChannelTest, NewChannelIsEmptyAndInterpolationFollowsType)
{
    struct Case {
        int32_t type;
        int32_t mode;
    } cases[] = {{1, 3}, {2, 3}, {3, 3}, {4, 1}, {5, 3}, {6, 3}, {0, 1}, {9, 1}};
    for (const Case& k : cases) {
        VertexCacheChannel c(u"c", u"Points", k.type);
        EXPECT_EQ(c.InterpolationMode(), k.mode) << k.type;
        EXPECT_TRUE(c.IsEmpty());
        EXPECT_EQ(c.SampleCount(), 0);
        EXPECT_TRUE(c.IsRegular());
    }
}

TEST(VertexCacheChannelTest, AddTimeKeepsGridOrTurnsIrregular)
{
    // In the irregular rows the rate is not compared, so its value there has no effect.
    struct Case {
        std::initializer_list<int32_t> added;
        bool regular;
        int32_t start, end, rate;
        std::vector<int32_t> times;
    } cases[] = {
        {{0, 250, 500}, true, 0, 500, 250, {0, 250, 500}},
        {{500, 0}, true, 0, 500, 500, {0, 500}},
        {{0, 250, 600}, false, 0, 600, 250, {0, 250, 600}},
        {{0, 250, 500, 750, 100}, false, 0, 750, 250, {0, 100, 250, 500, 750}},
        {{0, 250, 250, 0, 500}, true, 0, 500, 250, {0, 250, 500}},
        {{250, 500, 0}, true, 0, 500, 250, {0, 250, 500}},
        {{7}, true, 7, 7, 0, {7}},
        {{0, 500, 250}, false, 0, 500, 0, {0, 250, 500}},
        {{0, 600, 250, 250}, false, 0, 600, 600, {0, 250, 600}},
    };
    // For {250, 500, 0}, the first two times give rate 250, and 0 is one step before the start, so
    // the grid grows backwards. For {0, 250, 600}, the next step would be 500, so 600 forces a
    // list. {0, 500, 250} also turns irregular: 250 halves the step of 500, and the grid is not
    // refined to fit.
    for (const auto& k : cases) {
        const auto owner = Added(k.added);
        const VertexCacheChannel& c = *owner;
        EXPECT_EQ(c.IsRegular(), k.regular);
        EXPECT_EQ(c.StartTime(), k.start);
        EXPECT_EQ(c.EndTime(), k.end);
        if (k.regular) {
            EXPECT_EQ(c.SamplingRate(), k.rate);
        }
        EXPECT_EQ(Times(c), k.times);
    }
}

TEST(VertexCacheChannelTest, PreviousAndNextOnGridAndList)
{
    const auto gridOwner = Added({0, 250, 500});
    const auto listOwner = Added({0, 250, 600});
    const VertexCacheChannel& grid = *gridOwner;
    const VertexCacheChannel& list = *listOwner;
    // Both searches are strict, so a time that is itself a sample is skipped: on the grid, 250
    // gives 0 and 500. A time outside the range still finds the nearest end, as 600 gives 500 and
    // -10 gives 0.
    struct Case {
        const VertexCacheChannel* c;
        int32_t t;
        bool hasPrev;
        int32_t prev;
        bool hasNext;
        int32_t next;
    } cases[] = {
        {&grid, 250, true, 0, true, 500},   {&grid, 251, true, 250, true, 500},
        {&grid, 600, true, 500, false, 0},  {&grid, -10, false, 0, true, 0},
        {&grid, 500, true, 250, false, 0},  {&grid, 0, false, 0, true, 250},
        {&list, 300, true, 250, true, 600}, {&list, 250, true, 0, true, 600},
        {&list, 601, true, 600, false, 0},  {&list, -1, false, 0, true, 0},
    };
    for (const Case& k : cases) {
        // The output is compared only when a neighbour is expected; on a false return nothing is
        // assumed about it.
        int32_t t = -99;
        EXPECT_EQ(k.c->PreviousTime(k.t, t), k.hasPrev) << k.t;
        if (k.hasPrev) {
            EXPECT_EQ(t, k.prev) << k.t;
        }
        EXPECT_EQ(k.c->NextTime(k.t, t), k.hasNext) << k.t;
        if (k.hasNext) {
            EXPECT_EQ(t, k.next) << k.t;
        }
    }
    EXPECT_TRUE(grid.HasTime(250));
    EXPECT_FALSE(grid.HasTime(251));
    EXPECT_FALSE(grid.HasTime(750));
    EXPECT_TRUE(list.HasTime(600));
    EXPECT_FALSE(list.HasTime(500));
}

TEST(VertexCacheChannelTest, GridWithoutPositiveRateAnswersNothingInside)
{
    // Possible only through the setters (a description with such a grid is refused).
    VertexCacheChannel c(u"c", u"Points", kCacheDoubleArray);
    c.SetStartTime(0);
    c.SetEndTime(500);
    c.SetSamplingRate(0);
    int32_t t = 0;
    EXPECT_EQ(c.SampleCount(), 0);
    EXPECT_FALSE(c.PreviousTime(250, t));
    EXPECT_FALSE(c.NextTime(250, t));
    EXPECT_FALSE(c.HasTime(250));
    // A time off the unusable grid turns it into a list that keeps both ends, hence 0, 100, 500.
    ASSERT_TRUE(c.AddTime(100));
    EXPECT_EQ(Times(c), (std::vector<int32_t>{0, 100, 500}));
}

TEST(VertexCacheChannelTest, HugeGridIsNotListed)
{
    VertexCacheChannel c(u"c", u"Points", kCacheDoubleArray);
    c.SetStartTime(0);
    c.SetEndTime(INT32_MAX - 1);
    c.SetSamplingRate(2);
    EXPECT_EQ(c.SampleCount(), 1073741824); // (2^31 - 2) / 2 + 1
    EXPECT_FALSE(c.AddTime(1)); // off the grid: a list of a billion times is refused
    EXPECT_TRUE(c.IsRegular());
}

TEST(VertexCacheChannelTest, SamplingTypeAndTimeListCopies)
{
    const auto owner = Added({0, 250, 600});
    VertexCacheChannel& a = *owner;
    VertexCacheChannel b(u"b", u"Points", kCacheFloatVectorArray);
    FbxDynArray<int32_t> out;
    EXPECT_FALSE(b.CopyTimesFrom(a)); // b is regular
    EXPECT_FALSE(b.CopyTimesTo(out));
    // Copying in or out needs the channel itself to be irregular; an irregular source is not
    // enough.
    b.SetSamplingType(VertexCacheChannel::kIrregular);
    ASSERT_TRUE(b.CopyTimesFrom(a));
    ASSERT_TRUE(b.CopyTimesTo(out));
    EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), (std::vector<int32_t>{0, 250, 600}));
    a.SetSamplingType(VertexCacheChannel::kRegular); // empties the list
    // Going back to irregular does not bring the earlier times back.
    a.SetSamplingType(VertexCacheChannel::kIrregular);
    EXPECT_EQ(a.SampleCount(), 0);
    EXPECT_TRUE(a.IsEmpty());
}
