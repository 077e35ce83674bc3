#pragma once
// Time values (a signed 64-bit count of ticks of a fixed clock), the process-wide table of time
// modes (frame rates), time ranges and calendar stamps. Time codes and the text forms of times
// are declared here as members of FbxTimeValue and implemented in time_code.cpp.

#include <compare>
#include <cstddef>
#include <cstdint>

class FbxText;

// One row of the time-mode table.
struct FbxTimeModeEntry {
    double frameRate = 0.0;
    const char* shortName = nullptr;
    int mode = 0;
    int legacyCode = 0; // numeric frame-rate code of the older file versions
    const char* longName = nullptr;
    int flags = 0; // kOfferedAsTimeCode | kOfferedAsFrameCount

    static constexpr int kOfferedAsTimeCode = 0x1;
    static constexpr int kOfferedAsFrameCount = 0x2;

    void Init(double rate, const char* shortText, int modeValue, int legacy, const char* longText,
              int flagBits);
    // The rate as a fraction; the NTSC-derived rates give their customary truncated decimals.
    void GetRational(int64_t& numerator, int64_t& denominator) const;
};

// The process-wide table of the 18 time modes, indexed by mode. Only the custom row (14) changes
// after start-up: its rate and its short name. Not synchronised.
class FbxTimeModeTable {
public:
    static constexpr int kModeCount = 18;
    static constexpr int kCustomMode = 14;
    static constexpr int kNtscDropMode = 8;
    static constexpr int kShortNameBufferSize = 20;

    // Restores the start-up state (custom rate 12.5, empty custom short name). Runs before main.
    static void Build();

    // Null for a mode outside 0..17.
    static const FbxTimeModeEntry* GetEntry(int mode);

    // Queries without substitution of mode 0; modes outside the table give 0 / "".
    static double GetRate(int mode);
    static const char* GetShortName(int mode);
    static const char* GetLongName(int mode);
    static int GetLegacyCode(int mode);
    // First mode (in mode order) with that code; 6 when none has it.
    static int GetModeFromLegacyCode(int code);
    // A short or long name (exact, case matters); any other text is read as a custom rate, which
    // is taken over when valid; 14 in every case where no name matched.
    static int GetModeFromName(const char* text);
    // Long names of the rows offered in the form (0 time code, 1 frame count), joined by "~".
    static void GetNameList(int form, FbxText& out);

    // True when the rate is at least 1 and gives a whole, non-zero number of ticks per frame.
    static bool IsValidCustomRate(double rate);
    // The first valid custom rate at or above the rate, stepping by whole numbers below 6000.
    static bool GetNearestCustomRate(double rate, double& nearest);

    // Used by the global-mode setters: takes the rate when it is a valid custom rate.
    static bool SetCustomRate(double rate);
};

class FbxTimeValue {
public:
    static constexpr int64_t kTicksPerSecond = 46186158000;
    static constexpr int64_t kTicksPerMinute = 2771169480000;
    static constexpr int64_t kTicksPerHour = 166270168800000;
    static constexpr int64_t kInfiniteTicks = INT64_MAX;
    static constexpr int64_t kMinusInfiniteTicks = INT64_MIN + 1;

    // Time forms of the text operations.
    static constexpr int kTimeCodeForm = 0;
    static constexpr int kFrameCountForm = 1;
    static constexpr int kGlobalForm = 2;

    constexpr FbxTimeValue() = default;
    constexpr explicit FbxTimeValue(int64_t ticks) : ticks_(ticks) {}

    constexpr int64_t Get() const { return ticks_; }
    constexpr void Set(int64_t ticks) { ticks_ = ticks; }

    static constexpr FbxTimeValue Infinite() { return FbxTimeValue(kInfiniteTicks); }
    static constexpr FbxTimeValue MinusInfinite() { return FbxTimeValue(kMinusInfiniteTicks); }

    // ---- Process-wide mode and form (not synchronised) ----
    // Mode 0 passed to any operation below means the current mode.
    static int GetGlobalTimeMode();
    // Does nothing when the mode is already current (a new custom rate is then ignored).
    static void SetGlobalTimeMode(int mode, double customRate = 0.0);
    // Ignores mode 0 and a repeat of the current mode, except 14 (so a new custom rate is taken).
    static void SetGlobalTimeModeGuarded(int mode, double customRate = 0.0);
    static int GetGlobalTimeFormat();
    static void SetGlobalTimeFormat(int form);
    static void InitGlobalTimeMode();

    static double GetFrameRate(int mode);
    // First mode 1..17 whose rate lies within the tolerance of the rate; 0 when none.
    static int GetTimeModeForRate(double rate, double tolerance);
    // Ticks per frame; 0 for mode 7 and modes outside the table.
    static FbxTimeValue GetFrameDuration(int mode = 0);
    // Mode 0 becomes the current mode.
    static int ResolveMode(int mode);

    // ---- Conversions ----
    // Truncated toward zero after a nudge of 0.005 tick away from zero. NaN gives 0; values
    // beyond the 64-bit range give the infinities.
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;
    int64_t GetHourCount() const;
    int64_t GetMinuteCount() const;
    int64_t GetSecondCount() const;

    // The time of that many frames (a time code with only frames). False, and the time
    // unchanged, for a mode without a frame rate or a result beyond the 64-bit range.
    bool SetFrame(int64_t frames, int mode = 0);
    // Frame duration × frames, truncated; clamped like SetSecondDouble.
    void SetFramePrecise(double frames, int mode = 0);
    int64_t GetFrameCount(int mode = 0) const;
    double GetFrameCountPrecise(int mode = 0) const;
    int64_t GetFieldCount(int mode = 0) const;

    // ---- Arithmetic (two's-complement wrap on overflow) ----
    FbxTimeValue Add(FbxTimeValue other) const;
    FbxTimeValue Subtract(FbxTimeValue other) const;
    FbxTimeValue MultiplyInt(int32_t factor) const;
    // Integer quotient of the tick counts; 0 for a zero divisor.
    FbxTimeValue Divide(FbxTimeValue divisor) const;
    FbxTimeValue MultiplyTime(FbxTimeValue other) const;

    FbxTimeValue operator+(FbxTimeValue other) const { return Add(other); }
    FbxTimeValue operator-(FbxTimeValue other) const { return Subtract(other); }
    FbxTimeValue operator*(int32_t factor) const { return MultiplyInt(factor); }
    FbxTimeValue operator/(FbxTimeValue divisor) const { return Divide(divisor); }
    FbxTimeValue& operator+=(FbxTimeValue other) { return *this = Add(other); }
    FbxTimeValue& operator-=(FbxTimeValue other) { return *this = Subtract(other); }
    constexpr bool operator==(const FbxTimeValue&) const = default;
    constexpr auto operator<=>(const FbxTimeValue&) const = default;

    // ---- Time codes (time_code.cpp) ----
    // Sets the time from a time code of the mode. False, with the time unchanged, for a mode
    // without a time code (7, outside the table) or a result beyond the 64-bit range.
    bool ComposeTimeCode(int hours, int minutes, int seconds, int64_t frames, int field = 0,
                         int mode = 0);
    bool SetTime(int hours, int minutes, int seconds, int64_t frames, int field = 0, int mode = 0);
    // As ComposeTimeCode, plus residual hundredths of a frame.
    bool SetTimeResidual(int hours, int minutes, int seconds, int64_t frames, int field,
                         int64_t residual, int mode = 0);
    // Splits the time into a time code; hours count down from the floor, the other fields forward.
    // False with every field 0 for a mode without a time code.
    bool GetTime(int& hours, int& minutes, int& seconds, int64_t& frames, int& field, int& residual,
                 int mode = 0) const;
    int GetResidual(int mode = 0) const;
    static bool IsDropFrame(int mode = 0);
    static char GetFrameSeparator(int mode = 0);
    // The time of its whole frame in the current mode, or of the nearest frame boundary.
    FbxTimeValue GetFramedTime(bool nearest = true) const;

    // ---- Time text (time_code.cpp) ----
    // Detail 1..6 (see time_code.cpp); the text is cut to size - 1 bytes plus NUL. Returns buffer.
    char* GetTimeString(char* buffer, size_t size, int detail, int mode = 0,
                        int form = kGlobalForm) const;
    // Pieces first..last of 0 hours, 1 minutes, 2 seconds, 3 frames, 4 "*", 5 "(residual)".
    void GetTimeText(FbxText& out, int first, int last, int mode = 0, int form = kGlobalForm) const;
    // Reads a text as printed by the two operations above (1 to 18 characters). False, with the
    // time unchanged, when the text is refused.
    bool SetTimeString(const char* text, int mode = 0, int form = kGlobalForm);

private:
    int64_t ticks_ = 0;
};

// Absolute value; the smallest 64-bit value gives the largest one.
FbxTimeValue TimeAbs(FbxTimeValue time);

// A pair of times. A range whose stop is below its start is reversed.
class FbxTimeRange {
public:
    FbxTimeValue start;
    FbxTimeValue stop;

    constexpr FbxTimeRange() = default;
    constexpr FbxTimeRange(FbxTimeValue startTime, FbxTimeValue stopTime)
        : start(startTime), stop(stopTime)
    {
    }

    static constexpr FbxTimeRange Infinite()
    {
        return FbxTimeRange(FbxTimeValue::MinusInfinite(), FbxTimeValue::Infinite());
    }
    // Resets to the infinite range; gives plus infinity.
    FbxTimeValue SetInfinite();

    bool IsReversed() const { return stop < start; }
    // Direction 1: union of the bounds; any other: intersection of the bounds. In place,
    // without a validity check.
    void Combine(const FbxTimeRange& other, int direction);
    // The common part; (0, 0) when there is none or when only one of the two is reversed.
    FbxTimeRange Intersect(const FbxTimeRange& other) const;
    // The smaller bound is inside, the larger one is not.
    bool IsInside(FbxTimeValue time) const;
    bool Equals(const FbxTimeRange& other) const { return start == other.start && stop == other.stop; }
    bool NotEquals(const FbxTimeRange& other) const { return !Equals(other); }
    bool operator==(const FbxTimeRange& other) const { return Equals(other); }
};

// A local calendar time.
struct FbxTimeStamp {
    int32_t year = 0;
    int32_t month = 0; // 1..12
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;

    void Clear() { *this = FbxTimeStamp(); }
    // From the library's clock (FbxSetLocalClock).
    void SetToLocalNow();
    bool operator==(const FbxTimeStamp&) const = default;
};

// The one wall clock of the library: every read of the current local time goes through it, so
// tests can fix it. Null restores the system clock.
using FbxLocalClockProc = void (*)(FbxTimeStamp& now);
void FbxSetLocalClock(FbxLocalClockProc clock);
FbxLocalClockProc FbxGetLocalClock();
void FbxReadLocalClock(FbxTimeStamp& now);
