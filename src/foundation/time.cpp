/*
 * Holds the process-wide table of frame rates and the current mode, and converts tick counts to
 * and from seconds, frames and fields. The conversions pass their mode through ResolveMode, where
 * 0 turns into the current mode, and then take the frame duration from a fixed list or, for mode
 * 14, from the custom row. Both global-mode setters end in SelectMode, which can also change that
 * row, so a new custom rate affects later conversions everywhere. Table, mode and form are plain
 * shared variables without locking; only the clock pointer is atomic.
 */
#include "foundation/time.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

constexpr int kModeCount = FbxTimeModeTable::kModeCount;
constexpr int kCustomMode = FbxTimeModeTable::kCustomMode;
constexpr int kDefaultMode = 6;

// Short name of the custom mode ("%g" of its rate); empty until a rate is set.
constinit char gCustomName[FbxTimeModeTable::kShortNameBufferSize] = {};

// Wraps the array so that Build can restore the whole table with one assignment, which a bare
// array does not allow.
struct ModeRows {
    FbxTimeModeEntry row[kModeCount];
};

constexpr double kNtscRate = 30000.0 / 1001.0;
constexpr double kFilmNtscRate = 24000.0 / 1001.0;
constexpr double kNtsc60Rate = 60000.0 / 1001.0;
constexpr double kCustomStartRate = 12.5;

// rate, short name, mode, legacy code, long name, flags
constexpr ModeRows kStartRows = {{
    {0.0, nullptr, 0, 0, nullptr, 0},
    {120.0, "120", 1, 8, "120 fps", 3},
    {100.0, "100", 2, 7, "100 fps", 3},
    {60.0, "60", 3, 6, "60 fps", 3},
    {50.0, "50", 4, 5, "50 fps", 3},
    {48.0, "48", 5, 0, "48 fps", 3},
    {30.0, "30", 6, 3, "30 fps", 3},
    {0.0, nullptr, 0, 0, nullptr, 0},
    {kNtscRate, "29.97 drop", 8, 4, "NTSC Drop", 3},
    {kNtscRate, "29.97 full", 9, 9, "NTSC Full", 3},
    {25.0, "25", 10, 2, "PAL", 3},
    {24.0, "24", 11, 1, "24 fps", 3},
    {1000.0, "1000", 12, 11, "1000 fps", 0},
    {kFilmNtscRate, "23.976", 13, 0, "23.976 fps", 3},
    {kCustomStartRate, gCustomName, 14, 0, "Custom", 3},
    {96.0, "96", 15, 0, "96 fps", 3},
    {72.0, "72", 16, 0, "72 fps", 3},
    {kNtsc60Rate, "59.94", 17, 0, "59.94 fps", 3},
}};

// Ticks per frame by mode. The custom mode's duration follows its rate; 7 has none. The NTSC,
// 23.976, 96 and 72 durations are truncated: time codes compensate for the fractions.
constexpr int64_t kFrameTicks[kModeCount] = {
    0,          384884650,  461861580,  769769300,  923723160,  962211625,
    1539538600, 0,          1541078138, 1541078138, 1847446320, 1924423250,
    46186158,   1926347673, 0,          481105812,  641474416,  770539069,
};

// Row 14 points at gCustomName, so rewriting that buffer renames the mode without touching the
// row.
constinit ModeRows gTable = kStartRows;

// Current mode row: unset until first read or InitGlobalTimeMode.
constinit int gCurrentRow = -1;
// Last mode given to a setter (the guarded setter compares against it).
constinit int gModeNumber = kDefaultMode;
constinit int gTimeForm = FbxTimeValue::kFrameCountForm;

// Falls back to mode 6 (30 fps) when no setter ran before the first read. The reference is to the
// live row, so a later change of the custom rate shows through it.
const FbxTimeModeEntry& CurrentRow()
{
    if (gCurrentRow < 0)
        gCurrentRow = kDefaultMode;
    return gTable.row[gCurrentRow];
}

// The mode is used as an index here, so callers check its range first. A customRate below 1, such
// as the default 0.0, keeps the present custom rate. A rate that SetCustomRate refuses does not
// stop the switch of mode.
void SelectMode(int mode, double customRate)
{
    gModeNumber = mode;
    gCurrentRow = mode;
    if (mode == kCustomMode && gTable.row[kCustomMode].mode == kCustomMode && customRate >= 1.0)
        FbxTimeModeTable::SetCustomRate(customRate);
}

// Double to ticks, truncated; NaN gives 0 and the range ends give the infinities.
int64_t ClampToTicks(double value)
{
    if (std::isnan(value))
        return 0;
    // INT64_MAX has no exact double, so the test uses 2^63 itself. The next double below it is
    // 2^63 - 1024, which still converts, while converting 2^63 would be undefined.
    if (value >= 0x1p63)
        return FbxTimeValue::kInfiniteTicks;
    if (value <= -0x1p63)
        return FbxTimeValue::kMinusInfiniteTicks;
    return static_cast<int64_t>(value);
}

// Brings the result of unsigned arithmetic back to a signed count: unsigned overflow wraps by
// definition, signed overflow would be undefined.
int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of a text, 0 when there is none (atof without the locale).
double LeadingNumber(const char* text)
{
    const char* p = text;
    while (IsCSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // std::from_chars takes a minus sign itself, so without this test "--5" would read as 5
    // instead of 0.
    if (*p == '+' || *p == '-')
        return 0.0;
    double value = 0.0;
    auto [end, ec] = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (ec != std::errc() || end == p)
        return 0.0;
    return negative ? -value : value;
}

void SystemLocalClock(FbxTimeStamp& now)
{
    // Cleared first, so a failing clock or calendar call leaves an all-zero stamp and no stale
    // fields.
    now.Clear();
    timespec ts {};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return;
    time_t seconds = ts.tv_sec;
    tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        return;
    // struct tm counts years from 1900 and months from 0.
    now.year = local.tm_year + 1900;
    now.month = local.tm_mon + 1;
    now.day = local.tm_mday;
    now.hour = local.tm_hour;
    now.minute = local.tm_min;
    now.second = local.tm_sec;
    now.millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

// Never null: FbxSetLocalClock replaces null with the system clock, so FbxReadLocalClock can call
// it without a test.
std::atomic<FbxLocalClockProc> gLocalClock {&SystemLocalClock};

} // namespace

// ---- FbxTimeModeEntry ----

void FbxTimeModeEntry::Init(double rate, const char* shortText, int modeValue, int legacy,
                            const char* longText, int flagBits)
{
    frameRate = rate;
    // The row keeps the name pointers and does not copy the texts, so they must outlive it.
    shortName = shortText;
    mode = modeValue;
    legacyCode = legacy;
    longName = longText;
    flags = flagBits;
}

void FbxTimeModeEntry::GetRational(int64_t& numerator, int64_t& denominator) const
{
    // Modes 8 and 9 give 29.97002997; mode 17 gives twice that, 59.94005994, by halving the
    // denominator.
    switch (mode) {
    case 8:
    case 9:
        numerator = 2997002997;
        denominator = 100000000;
        return;
    case 13:
        numerator = 2397602397;
        denominator = 100000000;
        return;
    case 17:
        numerator = 2997002997;
        denominator = 50000000;
        return;
    default:
        break;
    }
    // Rates too large for eight decimals in 64 bits have no meaningful fraction.
    if (!std::isfinite(frameRate) || std::fabs(frameRate) >= 9.0e10) {
        numerator = 0;
        denominator = 1;
        return;
    }
    double whole = 0.0;
    // A rate with a fraction is scaled by 10^8 and not reduced: 12.5 gives 1250000000 / 100000000,
    // while 25 gives 25 / 1.
    if (std::modf(frameRate, &whole) != 0.0) {
        numerator = static_cast<int64_t>(frameRate * 100000000.0);
        denominator = 100000000;
    } else {
        numerator = static_cast<int64_t>(whole);
        denominator = 1;
    }
}

// ---- FbxTimeModeTable ----

// The table is constant-initialised, so it is complete before any static constructor runs.
void FbxTimeModeTable::Build()
{
    // The current mode and the time form keep their values. The name buffer is cleared separately
    // because the row holds only a pointer to it.
    gTable = kStartRows;
    std::memset(gCustomName, 0, sizeof gCustomName);
}

const FbxTimeModeEntry* FbxTimeModeTable::GetEntry(int mode)
{
    if (mode < 0 || mode >= kModeCount)
        return nullptr;
    return &gTable.row[mode];
}

double FbxTimeModeTable::GetRate(int mode)
{
    const FbxTimeModeEntry* e = GetEntry(mode);
    return e ? e->frameRate : 0.0;
}

const char* FbxTimeModeTable::GetShortName(int mode)
{
    const FbxTimeModeEntry* e = GetEntry(mode);
    return e && e->shortName ? e->shortName : "";
}

const char* FbxTimeModeTable::GetLongName(int mode)
{
    const FbxTimeModeEntry* e = GetEntry(mode);
    return e && e->longName ? e->longName : "";
}

int FbxTimeModeTable::GetLegacyCode(int mode)
{
    const FbxTimeModeEntry* e = GetEntry(mode);
    return e ? e->legacyCode : 0;
}

int FbxTimeModeTable::GetModeFromLegacyCode(int code)
{
    // Codes are not unique: several rows have 0, and the scan stops at row 0, so code 0 gives mode
    // 0. Code 10 is in no row and gives 6.
    for (const FbxTimeModeEntry& e : gTable.row)
        if (e.legacyCode == code)
            return e.mode;
    return kDefaultMode;
}

int FbxTimeModeTable::GetModeFromName(const char* text)
{
    if (text == nullptr)
        return kCustomMode;
    for (const FbxTimeModeEntry& e : gTable.row) {
        if (e.mode == 0 && e.legacyCode == 0)
            continue;
        if ((e.shortName && std::strcmp(e.shortName, text) == 0) ||
            (e.longName && std::strcmp(e.longName, text) == 0))
            return e.mode;
    }
    // Looking up a name can thus change the shared custom row. "25 fps" matches nothing, since
    // that row is called "25" and "PAL"; its leading 25 becomes the custom rate and the result is
    // 14.
    SetCustomRate(LeadingNumber(text));
    return kCustomMode;
}

bool FbxTimeModeTable::IsValidCustomRate(double rate)
{
    // The negated comparison makes NaN fail as well.
    if (!(rate >= 1.0) || !std::isfinite(rate))
        return false;
    // 46186158 is the number of ticks in a millisecond. A rate of 12.5 gives 80 ms or 3694892640
    // ticks and is valid; 7 leaves a fraction and is refused.
    double ticksPerFrame = (1000.0 / rate) * 46186158.0;
    double whole = 0.0;
    return std::modf(ticksPerFrame, &whole) == 0.0 && whole >= 1.0;
}

bool FbxTimeModeTable::GetNearestCustomRate(double rate, double& nearest)
{
    // No rate below 1 is valid and the integer steps reach 1 from anywhere below it.
    double candidate = rate < 1.0 ? 1.0 : rate;
    // From 7.2, which is refused, the next candidate is trunc(8.2) = 8, which is valid. NaN and
    // rates from 6000 up never enter the loop; nearest is left untouched whenever the result is
    // false.
    while (candidate < 6000.0) {
        if (IsValidCustomRate(candidate)) {
            nearest = candidate;
            return true;
        }
        candidate = std::trunc(candidate + 1.0);
    }
    return false;
}

bool FbxTimeModeTable::SetCustomRate(double rate)
{
    if (!IsValidCustomRate(rate))
        return false;
    gTable.row[kCustomMode].frameRate = rate;
    // One byte is held back because std::to_chars writes no terminator.
    char* end = gCustomName + sizeof gCustomName - 1;
    auto result = std::to_chars(gCustomName, end, rate, std::chars_format::general, 6);
    *(result.ec == std::errc() ? result.ptr : gCustomName) = '\0';
    return true;
}

// ---- FbxTimeValue: process-wide mode ----

int FbxTimeValue::GetGlobalTimeMode() { return CurrentRow().mode; }

void FbxTimeValue::SetGlobalTimeMode(int mode, double customRate)
{
    if (mode < 0 || mode >= kModeCount || mode == CurrentRow().mode)
        return;
    SelectMode(mode, customRate);
}

void FbxTimeValue::SetGlobalTimeModeGuarded(int mode, double customRate)
{
    if (mode <= 0 || mode >= kModeCount)
        return;
    // gModeNumber starts at 6, so asking for 6 before any other mode does nothing; CurrentRow
    // falls back to 6 anyway.
    if (mode == gModeNumber && mode != kCustomMode)
        return;
    SelectMode(mode, customRate);
}

int FbxTimeValue::GetGlobalTimeFormat() { return gTimeForm; }
void FbxTimeValue::SetGlobalTimeFormat(int form) { gTimeForm = form; }
void FbxTimeValue::InitGlobalTimeMode() { CurrentRow(); }

int FbxTimeValue::ResolveMode(int mode) { return mode == 0 ? GetGlobalTimeMode() : mode; }

double FbxTimeValue::GetFrameRate(int mode) { return FbxTimeModeTable::GetRate(ResolveMode(mode)); }

int FbxTimeValue::GetTimeModeForRate(double rate, double tolerance)
{
    // Mode order decides between several matches. With a tolerance of 0.01, 29.97 gives 8 and not
    // 9, which has the same rate; with 0.05 it gives 6, since 30 - 0.05 is already below 29.97.
    for (int mode = 1; mode < kModeCount; ++mode) {
        double r = gTable.row[mode].frameRate;
        if (r - tolerance <= rate && rate <= r + tolerance)
            return mode;
    }
    return 0;
}

FbxTimeValue FbxTimeValue::GetFrameDuration(int mode)
{
    mode = ResolveMode(mode);
    if (mode < 0 || mode >= kModeCount)
        return FbxTimeValue(0);
    // Computed on each call, so a new custom rate applies at once; 12.5 gives 3694892640 ticks.
    if (mode == kCustomMode) {
        double rate = gTable.row[kCustomMode].frameRate;
        if (!(rate >= 1.0) || !std::isfinite(rate))
            return FbxTimeValue(0);
        return FbxTimeValue(static_cast<int64_t>(static_cast<double>(kTicksPerSecond) / rate));
    }
    return FbxTimeValue(kFrameTicks[mode]);
}

// ---- FbxTimeValue: conversions ----

void FbxTimeValue::SetSecondDouble(double seconds)
{
    double ticks = seconds * static_cast<double>(kTicksPerSecond);
    // Makes up for rounding in the product: 1539538599.9999998 would truncate to one tick too few,
    // but with the nudge it gives 1539538600.
    ticks += seconds >= 0.0 ? 0.005 : -0.005;
    ticks_ = ClampToTicks(ticks);
}

double FbxTimeValue::GetSecondDouble() const
{
    return static_cast<double>(ticks_) / static_cast<double>(kTicksPerSecond);
}

// These three counts truncate toward zero: -1 tick is in hour 0 here, while a time code puts it in
// hour -1.
int64_t FbxTimeValue::GetHourCount() const { return ticks_ / kTicksPerHour; }
int64_t FbxTimeValue::GetMinuteCount() const { return ticks_ / kTicksPerMinute; }
int64_t FbxTimeValue::GetSecondCount() const { return ticks_ / kTicksPerSecond; }

void FbxTimeValue::SetFramePrecise(double frames, int mode)
{
    ticks_ = ClampToTicks(static_cast<double>(GetFrameDuration(mode).Get()) * frames);
}

int64_t FbxTimeValue::GetFrameCount(int mode) const
{
    int64_t d = GetFrameDuration(mode).Get();
    // A duration of 0 marks a mode without frames. The quotient truncates toward zero, so times
    // less than one frame before 0 also count as frame 0.
    return d == 0 ? 0 : ticks_ / d;
}

double FbxTimeValue::GetFrameCountPrecise(int mode) const
{
    int64_t d = GetFrameDuration(mode).Get();
    return d == 0 ? 0.0 : static_cast<double>(ticks_) / static_cast<double>(d);
}

int64_t FbxTimeValue::GetFieldCount(int mode) const
{
    int64_t half = GetFrameDuration(mode).Get() / 2;
    return half == 0 ? 0 : ticks_ / half;
}

// ---- FbxTimeValue: arithmetic ----

FbxTimeValue FbxTimeValue::Add(FbxTimeValue other) const
{
    // The infinities are ordinary operands here: Infinite() plus one tick wraps to the smallest
    // 64-bit value.
    return FbxTimeValue(Wrap(static_cast<uint64_t>(ticks_) + static_cast<uint64_t>(other.ticks_)));
}

FbxTimeValue FbxTimeValue::Subtract(FbxTimeValue other) const
{
    return FbxTimeValue(Wrap(static_cast<uint64_t>(ticks_) - static_cast<uint64_t>(other.ticks_)));
}

FbxTimeValue FbxTimeValue::MultiplyInt(int32_t factor) const
{
    // The factor is widened with its sign first, so -1 becomes 2^64 - 1 and the product wraps to
    // the negated count.
    return FbxTimeValue(Wrap(static_cast<uint64_t>(ticks_) *
                             static_cast<uint64_t>(static_cast<int64_t>(factor))));
}

FbxTimeValue FbxTimeValue::Divide(FbxTimeValue divisor) const
{
    if (divisor.ticks_ == 0)
        return FbxTimeValue(0);
    // INT64_MIN / -1 does not fit in 64 bits and would be undefined; the unsigned negation wraps
    // back to INT64_MIN.
    if (divisor.ticks_ == -1)
        return FbxTimeValue(Wrap(0 - static_cast<uint64_t>(ticks_)));
    return FbxTimeValue(ticks_ / divisor.ticks_);
}

FbxTimeValue FbxTimeValue::MultiplyTime(FbxTimeValue other) const
{
    return FbxTimeValue(Wrap(static_cast<uint64_t>(ticks_) * static_cast<uint64_t>(other.ticks_)));
}

FbxTimeValue TimeAbs(FbxTimeValue time)
{
    int64_t t = time.Get();
    if (t >= 0)
        return time;
    return FbxTimeValue(t == INT64_MIN ? INT64_MAX : -t);
}

// ---- FbxTimeRange ----

FbxTimeValue FbxTimeRange::SetInfinite()
{
    *this = Infinite();
    return FbxTimeValue::Infinite();
}

void FbxTimeRange::Combine(const FbxTimeRange& other, int direction)
{
    // Works on the raw bounds, so intersecting (0, 5) with (8, 9) leaves start 8 and stop 5, a
    // reversed range.
    if (direction == 1) {
        start = start < other.start ? start : other.start;
        stop = stop > other.stop ? stop : other.stop;
    } else {
        start = start > other.start ? start : other.start;
        stop = stop < other.stop ? stop : other.stop;
    }
}

FbxTimeRange FbxTimeRange::Intersect(const FbxTimeRange& other) const
{
    bool reversed = IsReversed();
    if (reversed != other.IsReversed())
        return FbxTimeRange();
    // Touching ranges count as overlapping: (0, 5) and (5, 9) give (5, 5), in which IsInside finds
    // no time.
    if (!reversed) {
        FbxTimeValue s = start > other.start ? start : other.start;
        FbxTimeValue e = stop < other.stop ? stop : other.stop;
        return s <= e ? FbxTimeRange(s, e) : FbxTimeRange();
    }
    // In a reversed range start is the upper bound, so the comparisons swap: (10, 0) and (20, 5)
    // give (10, 5).
    FbxTimeValue s = start < other.start ? start : other.start;
    FbxTimeValue e = stop > other.stop ? stop : other.stop;
    return s >= e ? FbxTimeRange(s, e) : FbxTimeRange();
}

bool FbxTimeRange::IsInside(FbxTimeValue time) const
{
    if (IsReversed())
        return stop <= time && time < start;
    return start <= time && time < stop;
}

// ---- FbxTimeStamp and the clock ----

void FbxTimeStamp::SetToLocalNow() { FbxReadLocalClock(*this); }

void FbxSetLocalClock(FbxLocalClockProc clock)
{
    gLocalClock.store(clock ? clock : &SystemLocalClock);
}

FbxLocalClockProc FbxGetLocalClock() { return gLocalClock.load(); }

// The stamp is passed on uncleared, so a replacement clock has to set each field itself.
void FbxReadLocalClock(FbxTimeStamp& now) { gLocalClock.load()(now); }
