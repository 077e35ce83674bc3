/*
 * Keeps track of the times at which a channel has samples and answers questions about them. A
 * channel starts regular and empty, with its end before its start, and AddTime grows it into a
 * grid of start, end and rate for as long as the times stay evenly spaced. The first time that
 * does not fit turns the grid into an ascending list, which the lookups search by bisection.
 * Differences between times are computed in 64 bits, because two 32-bit times can lie further
 * apart than 32 bits hold.
 */
#include "cache/vertex/vertex_cache_channel.h"

#include <algorithm>

VertexCacheChannel::VertexCacheChannel(const WideString& name, const WideString& interpretation, int32_t dataType)
    : name_(name), interpretation_(interpretation), dataType_(dataType),
      interpolation_(dataType == kCacheInt32Array || dataType < kCacheDouble || dataType > kCacheFloatVectorArray
                         ? kInterpolationPrevious
                         : kInterpolationLinear)
{
}

void VertexCacheChannel::SetSamplingType(int32_t type)
{
    samplingType_ = type;
    if (type == kRegular)
        times_.Clear();
}

bool VertexCacheChannel::IsEmpty() const
{
    return IsRegular() ? end_ < start_ : times_.IsEmpty();
}

int VertexCacheChannel::SampleCount() const
{
    if (!IsRegular())
        return times_.GetCount();
    if (end_ < start_)
        return 0;
    // A single sample is counted before the rate is looked at, since AddTime leaves the rate at 0
    // until a second time arrives.
    if (end_ == start_)
        return 1;
    if (rate_ <= 0)
        return 0;
    // From 0 to 1000 at rate 250 this is 4 + 1 = 5 samples.
    const int64_t n = (int64_t(end_) - start_) / rate_ + 1;
    return n > INT32_MAX ? INT32_MAX : int(n);
}

bool VertexCacheChannel::SampleTime(int n, int32_t& time) const
{
    const int count = SampleCount();
    if (n < 0 || n >= count)
        return false;
    if (count == 1 && IsRegular()) {
        time = start_;
        return true;
    }
    if (!IsRegular()) {
        time = times_[n];
        return true;
    }
    time = int32_t(int64_t(start_) + int64_t(n) * rate_);
    return true;
}

// Finds the last time strictly before t; any t past the end yields the end itself.
bool VertexCacheChannel::PreviousTime(int32_t t, int32_t& time) const
{
    if (t <= start_)
        return false;
    if (t > end_) {
        time = end_;
        return true;
    }
    if (!IsRegular()) {
        const int32_t* first = times_.begin();
        // Points to the first listed time not below t, so the entry just before it is the answer.
        const int32_t* it = std::lower_bound(first, times_.end(), t);
        if (it == first)
            return false;
        time = *(it - 1);
        return true;
    }
    if (!HasGrid())
        return false;
    const int64_t d = int64_t(t) - start_;
    // Steps back one tick when t is on the grid, so that t itself is not returned. With start 0
    // and rate 250, t = 600 gives 500, while t = 500 gives 499 / 250 = 1 and so 250.
    const int64_t s = d % rate_ == 0 ? 1 : 0;
    time = int32_t(start_ + rate_ * ((d - s) / rate_));
    return true;
}

bool VertexCacheChannel::NextTime(int32_t t, int32_t& time) const
{
    if (t < start_) {
        time = start_;
        return true;
    }
    if (t >= end_)
        return false;
    if (!IsRegular()) {
        const int32_t* it = std::upper_bound(times_.begin(), times_.end(), t);
        if (it == times_.end())
            return false;
        time = *it;
        return true;
    }
    if (!HasGrid())
        return false;
    // With start 0 and rate 250, t = 600 gives 250 * (2 + 1) = 750, and t = 500 also gives 750, as
    // the result must lie after t.
    const int64_t next = start_ + int64_t(rate_) * ((int64_t(t) - start_) / rate_ + 1);
    // The grid's last point may fall short of the end; the end is the last time then.
    time = int32_t(std::min<int64_t>(next, end_));
    return true;
}

bool VertexCacheChannel::HasTime(int32_t t) const
{
    if (!IsRegular())
        return std::binary_search(times_.begin(), times_.end(), t);
    // A lone sample has no usable rate, so HasGrid is false for it and it needs its own test.
    if (start_ == end_ && t == start_)
        return true;
    return HasGrid() && t >= start_ && t <= end_ && (int64_t(t) - start_) % rate_ == 0;
}

// Keeps the list ascending and free of duplicates, which the binary searches rely on. A time
// already present counts as success.
bool VertexCacheChannel::InsertListed(int32_t t)
{
    const int32_t* first = times_.begin();
    const int32_t* it = std::lower_bound(first, static_cast<const int32_t*>(times_.end()), t);
    if (it != times_.end() && *it == t)
        return true;
    return times_.InsertAt(int(it - first), t) >= 0;
}

// Adding 100, 350 and 600 gives a grid with rate 250. A following 850 or -150 just extends it, 350
// changes nothing, and 700 turns it into the list 100, 350, 600, 700.
bool VertexCacheChannel::AddTime(int32_t t)
{
    if (!IsRegular()) {
        if (times_.IsEmpty()) {
            start_ = end_ = t;
        } else {
            start_ = std::min(start_, t);
            end_ = std::max(end_, t);
        }
        return InsertListed(t);
    }
    if (end_ < start_) {
        start_ = end_ = t;
        rate_ = 0;
        return true;
    }
    if (end_ == start_) {
        if (t > end_) {
            // The second distinct time fixes the rate, whichever side of the first it falls on; a
            // gap wider than 32 bits is refused with the channel unchanged.
            const int64_t rate = int64_t(t) - start_;
            if (rate > INT32_MAX)
                return false;
            end_ = t;
            rate_ = int32_t(rate);
        } else if (t < start_) {
            const int64_t rate = int64_t(end_) - t;
            if (rate > INT32_MAX)
                return false;
            start_ = t;
            rate_ = int32_t(rate);
        }
        return true;
    }
    if (HasGrid()) {
        if (int64_t(t) == int64_t(end_) + rate_) {
            end_ = t;
            return true;
        }
        if (int64_t(t) == int64_t(start_) - rate_) {
            start_ = t;
            return true;
        }
        if (HasTime(t))
            return true;
    }
    // Off the grid: the grid becomes a list, then t joins it.
    const int64_t count = HasGrid() ? (int64_t(end_) - start_) / rate_ + 1 : 2;
    // Size and memory are checked while the channel is still regular, so a refusal leaves the grid
    // intact.
    if (count + 1 > kMaxListedTimes || !times_.Reserve(int(count + 1)))
        return false;
    const int32_t start = start_, end = end_, rate = rate_;
    samplingType_ = kIrregular;
    times_.Clear();
    if (rate > 0) {
        // The 64-bit counter can step past an end near the 32-bit limit without wrapping, so the
        // loop terminates.
        for (int64_t time = start; time <= end; time += rate)
            times_.Add(int32_t(time));
    } else {
        times_.Add(start);
        times_.Add(end);
    }
    // The channel is irregular now, so this second call takes the list branch, which also widens
    // start and end.
    return AddTime(t);
}

bool VertexCacheChannel::CopyTimesFrom(const VertexCacheChannel& other)
{
    if (IsRegular() || other.IsRegular())
        return false;
    // The copy is made aside and its length compared, so an incomplete copy is noticed while the
    // old list is still whole. Only the list is taken over; start and end stay as they are.
    FbxDynArray<int32_t> copy(other.times_);
    if (copy.GetCount() != other.times_.GetCount())
        return false;
    times_ = static_cast<FbxDynArray<int32_t>&&>(copy);
    return true;
}

bool VertexCacheChannel::CopyTimesTo(FbxDynArray<int32_t>& times) const
{
    if (IsRegular())
        return false;
    FbxDynArray<int32_t> copy(times_);
    if (copy.GetCount() != times_.GetCount())
        return false;
    times = static_cast<FbxDynArray<int32_t>&&>(copy);
    return true;
}
