/*
 * Turns time codes into ticks and back, and prints and parses times as text. Each mode with a time
 * code has a pair of functions in kTimeCodeModes: a join that adds up the fields and a split that
 * takes a tick count apart. FbxTimeValue resolves mode 0 first, looks up the function and changes
 * its own ticks only after a join succeeded. Time-code text is printed from GetTime, and both
 * kinds of text are read through a Scanner into SetTimeResidual, so text and numbers share the
 * same joins and splits. In a negative time the hours are negative and the smaller fields still
 * count forward.
 */
#include "foundation/time_code.h"

#include "foundation/text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Joins are computed in 128 bits: every product of 32-bit time-code fields, 64-bit frames and
// tick units fits, so a result beyond the 64-bit range is detected instead of wrapping.
using Wide = __int128;

constexpr int64_t kSecond = FbxTimeValue::kTicksPerSecond;
constexpr int64_t kMinute = FbxTimeValue::kTicksPerMinute;
constexpr int64_t kHour = FbxTimeValue::kTicksPerHour;

// NTSC time-code units: seconds of 30 frames of 1541078138 ticks.
constexpr int64_t kNtscFrame = 1541078138;
constexpr int64_t kNtscField = 770539069;
constexpr int64_t kNtscSecond = 46232344140;
constexpr int64_t kNtscMinute = 2773940648400;
constexpr int64_t kNtscHour = 166436438904000;

// 23.976 time-code units: seconds of 24 frames of 1926347673 ticks.
constexpr int64_t kFilmFrame = 1926347673;
constexpr int64_t kFilmField = 963173836;
constexpr int64_t kFilmSecond = 46232344152;
constexpr int64_t kFilmMinute = 2773940649120;
constexpr int64_t kFilmHour = 166436438947200;

// Drop frame: blocks of ten minutes (17982 frames, 35964 fields) and hours of six blocks.
constexpr int64_t kDropBlock = 27711667077516;
// A block has 1800 + 9 * 1798 = 17982 frames, because its first minute skips no numbers; an hour
// is six such blocks.
constexpr int64_t kDropHour = 166270002465096;
constexpr int64_t kDropBlockFields = 35964;
constexpr int64_t kDroppedTicks = 2 * kNtscFrame;        // the two frame numbers a minute skips
constexpr int64_t kDroppedMinute = 1798 * kNtscFrame;    // a minute that skipped them

constexpr int64_t kPlusInfinity = FbxTimeValue::kInfiniteTicks;
// The two values below this limit are INT64_MIN and INT64_MIN + 1, so both print as minus
// infinity.
constexpr int64_t kMinusInfinityLimit = -0x7FFFFFFFFFFFFFFE;

constexpr size_t kMaxTimeStringLength = 18;

bool Narrow(Wide value, int64_t& out)
{
    // On failure out stays untouched, which lets SetTimeResidual pass its own ticks_ as the
    // target.
    if (value < INT64_MIN || value > INT64_MAX)
        return false;
    out = static_cast<int64_t>(value);
    return true;
}

Wide TotalSeconds(const FbxTimeCode& c)
{
    // Fields need not lie in 0..59: 90 minutes simply add 5400 seconds, and negative hours combine
    // with positive minutes. Widening comes before the multiplication, which could overflow an
    // int.
    return Wide(c.hours) * 3600 + Wide(c.minutes) * 60 + c.seconds;
}

// Units of a split: hour, minute and second, then the frame and field sizes. A frame of 0 means
// the mode's frame duration, a field of 0 a mode without fields. The residual is the leftover in
// hundredths of residualFrame (0: the frame).
struct SplitUnits {
    int64_t hour;
    int64_t minute;
    int64_t second;
    int64_t frame;
    int64_t field;
    int64_t residualFrame;
    bool residualModulo;
};

constexpr SplitUnits kUnits30 = {kHour, kMinute, kSecond, 1539538600, 769769300, 1539538600, false};
constexpr SplitUnits kUnitsNtscFull = {kNtscHour, kNtscMinute, kNtscSecond,
                                       kNtscFrame, kNtscField, kNtscFrame, false};
// 60 frames of 770539069 ticks make the same second of 46232344140 ticks as 30 NTSC frames, so the
// larger units are shared.
constexpr SplitUnits kUnits5994 = {kNtscHour, kNtscMinute, kNtscSecond,
                                   770539069, 385269534, 770539069, false};
constexpr SplitUnits kUnits25 = {kHour, kMinute, kSecond, 1847446320, 923723160, 1847446320, true};
// With a field size of 0, SplitWithUnits measures the residual over the whole frame.
constexpr SplitUnits kUnits24 = {kHour, kMinute, kSecond, 1924423250, 0, 0, false};
constexpr SplitUnits kUnits23976 = {kFilmHour, kFilmMinute, kFilmSecond,
                                    kFilmFrame, kFilmField, kFilmFrame, false};

// Floor division for a positive divisor, without overflow.
int64_t FloorDivide(int64_t value, int64_t divisor, int64_t& remainder)
{
    int64_t quotient = value / divisor;
    remainder = value % divisor;
    // C++ division truncates toward zero, so a negative remainder is moved up by one divisor: -1
    // divided by kHour gives quotient -1 and remainder kHour - 1.
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
    return quotient;
}

// Splits the field part of a frame. The odd-length frames of 23.976 and 59.94 leave one tick
// beyond two fields; it stays in the second field.
void SplitField(int64_t inFrame, const SplitUnits& u, FbxTimeCode& c)
{
    int64_t field = inFrame / u.field;
    // At 23.976 the last tick of a frame is 1926347672, and divided by the field size 963173836 it
    // gives 2, hence the cap.
    if (field > 1)
        field = 1;
    int64_t leftover = inFrame - field * u.field;
    int64_t residual = leftover * 100 / u.residualFrame;
    if (u.residualModulo)
        residual %= 100;
    c.field = static_cast<int>(field);
    // The leftover is less than half a frame's worth of hundredths, 0..49. The second field adds
    // 50, so the residual runs over 0..99 across the frame.
    c.residual = static_cast<int>(residual + 50 * field);
}

// Each step divides what the one before left over, and only the hours use floor division. At 30
// fps, -1 tick splits into hour -1, 59 minutes, 59 seconds, frame 29, field 1 and residual 99. The
// frame size is a separate argument because TimeCodeSplitGeneric gets it from the mode.
bool SplitWithUnits(int64_t ticks, const SplitUnits& u, int64_t frame, FbxTimeCode& c)
{
    // A duration of 0 marks a mode without frames and would divide by zero below.
    if (frame <= 0)
        return false;
    int64_t rest = 0;
    c.hours = static_cast<int>(FloorDivide(ticks, u.hour, rest));
    c.minutes = static_cast<int>(rest / u.minute);
    int64_t inMinute = rest % u.minute;
    c.seconds = static_cast<int>(inMinute / u.second);
    int64_t inSecond = inMinute % u.second;
    c.frames = inSecond / frame;
    int64_t inFrame = inSecond % frame;
    if (u.field > 0) {
        SplitField(inFrame, u, c);
    } else {
        c.field = 0;
        c.residual = static_cast<int>((inFrame * 100 / frame) % 100);
    }
    return true;
}

struct TimeCodeMode {
    TimeCodeJoinProc join;
    TimeCodeSplitProc split;
};

// Indexed by mode, so the order must match the time-mode table. Modes 15 and 16 have joins of
// their own to restore the truncated fraction of a tick but share the generic split.
constexpr TimeCodeMode kTimeCodeModes[FbxTimeModeTable::kModeCount] = {
    {nullptr, nullptr},                               // 0
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 1: 120
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 2: 100
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 3: 60
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 4: 50
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 5: 48
    {TimeCodeJoin30, TimeCodeSplit30},                // 6: 30
    {nullptr, nullptr},                               // 7
    {TimeCodeJoinNtscDrop, TimeCodeSplitNtscDrop},    // 8: 29.97 drop
    {TimeCodeJoinNtscFull, TimeCodeSplitNtscFull},    // 9: 29.97 full
    {TimeCodeJoin25, TimeCodeSplit25},                // 10: 25
    {TimeCodeJoin24, TimeCodeSplit24},                // 11: 24
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 12: 1000
    {TimeCodeJoin23976, TimeCodeSplit23976},          // 13: 23.976
    {TimeCodeJoinGeneric, TimeCodeSplitGeneric},      // 14: custom
    {TimeCodeJoin96, TimeCodeSplitGeneric},           // 15: 96
    {TimeCodeJoin72, TimeCodeSplitGeneric},           // 16: 72
    {TimeCodeJoin5994, TimeCodeSplit5994},            // 17: 59.94
};

// printf-style building of short texts into a fixed buffer, independent of the locale.
class TextBuilder {
public:
    void Char(char c)
    {
        // One byte stays free for the terminator; characters that no longer fit are dropped.
        if (length_ + 1 < sizeof buffer_)
            buffer_[length_++] = c;
        buffer_[length_] = '\0';
    }
    void Str(const char* s)
    {
        while (*s)
            Char(*s++);
    }
    // "%0<width>d": the sign counts in the width.
    void Int(int64_t value, int width = 0)
    {
        // Negating in unsigned arithmetic also works for INT64_MIN. As the sign takes one place,
        // -1 at width 3 prints as "-01".
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (value < 0) {
            Char('-');
            --width;
        }
        UInt(magnitude, width);
    }
    void UInt(uint64_t value, int width = 0)
    {
        // A 64-bit value has at most 20 digits, so std::to_chars cannot run out of room.
        char digits[24];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        int count = static_cast<int>(result.ptr - digits);
        for (int i = count; i < width; ++i)
            Char('0');
        for (int i = 0; i < count; ++i)
            Char(digits[i]);
    }
    const char* CStr() const { return buffer_; }
    size_t Length() const { return length_; }
    bool Empty() const { return length_ == 0; }

private:
    char buffer_[96] = {};
    size_t length_ = 0;
};

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scanf conversions the time texts use, bounded by the end of the text. A number beyond the
// range of its conversion is an error (scanf leaves that undefined).
class Scanner {
public:
    // kNone means that no number begins here, and the value is left alone. kError means a number
    // is there but out of range; the readers below then refuse the whole text.
    enum Result { kRead, kNone, kError };

    Scanner(const char* begin, const char* end) : p_(begin), end_(end) {}

    void SkipSpace()
    {
        while (p_ < end_ && IsCSpace(*p_))
            ++p_;
    }
    bool Literal(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    // "%lf"
    Result Double(double& value)
    {
        SkipSpace();
        // Works on a copy of the position, so a sign without a number after it is not consumed.
        const char* p = p_;
        bool negative = false;
        if (p < end_ && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        // std::from_chars accepts a minus sign itself, so a second sign has to be refused here.
        if (p == end_ || *p == '+' || *p == '-')
            return kNone;
        double v = 0.0;
        auto [next, ec] = std::from_chars(p, end_, v, std::chars_format::general);
        if (ec == std::errc::result_out_of_range)
            return kError;
        if (ec != std::errc() || next == p)
            return kNone;
        p_ = next;
        value = negative ? -v : v;
        return kRead;
    }
    // "%d"
    Result Int(int64_t& value)
    {
        SkipSpace();
        const char* p = p_;
        bool negative = false;
        if (p < end_ && (*p == '+' || *p == '-'))
            negative = *p++ == '-';
        // With a digit assured, the only failure left for std::from_chars is a number too large
        // for 64 bits.
        if (p == end_ || !IsDigit(*p))
            return kNone;
        uint64_t magnitude = 0;
        auto [next, ec] = std::from_chars(p, end_, magnitude);
        // These are the limits of a 32-bit int, so ReadTimeCodeText can narrow hours, minutes and
        // seconds to int without loss.
        if (ec != std::errc() || magnitude > (negative ? 2147483648u : 2147483647u))
            return kError;
        p_ = next;
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return kRead;
    }

private:
    const char* p_;
    const char* end_;
};

// The two string operations treat each form other than kTimeCodeForm as a frame count, while
// GetTimeText prints nothing for a form that is neither of the two.
int EffectiveForm(int form)
{
    return form == FbxTimeValue::kGlobalForm ? FbxTimeValue::GetGlobalTimeFormat() : form;
}

// Reads a number with an optional residual in parentheses, or a residual alone. "12 (05)" and
// "12.05" both give frame 12 and 5 hundredths; "(25)" gives 25 hundredths of frame 0. Whatever
// follows the recognised part is ignored, so "12*" reads as 12.
bool ReadFrameCountText(const char* text, size_t length, int mode, FbxTimeValue& time)
{
    Scanner scan(text, text + length);
    double number = 0.0;
    int64_t second = 0;
    int count = 0;
    Scanner::Result r = scan.Double(number);
    if (r == Scanner::kError)
        return false;
    if (r == Scanner::kRead) {
        count = 1;
        scan.SkipSpace();
        if (scan.Literal('(')) {
            r = scan.Int(second);
            if (r == Scanner::kError)
                return false;
            if (r == Scanner::kRead)
                count = 2;
        }
    }

    int64_t frames = 0;
    int64_t residual = 0;
    if (count > 0) {
        // std::from_chars also reads words such as "inf", and the cast below would be undefined
        // for them or for a magnitude beyond 64 bits.
        if (!std::isfinite(number) || std::fabs(number) >= 0x1p63)
            return false;
        double whole = 0.0;
        double fraction = std::modf(number, &whole);
        frames = static_cast<int64_t>(whole);
        if (count == 2) {
            // For "-5 (30)" the residual becomes -30 and then 30 - 100 = -70. Together with frame
            // -5 that is -5.70 frames, or 30 hundredths after frame -6.
            residual = text[0] == '-' ? -second : second;
            // The residual of a negative time counts forward from the next lower frame.
            if (residual < 0)
                residual = -residual - 100;
        } else if (number >= 0.0) {
            // 0.999 rounds to 100 hundredths, which SetTimeResidual adds as one whole frame.
            residual = static_cast<int64_t>(std::floor(fraction * 100.0 + 0.5));
        } else {
            // A negative fraction keeps its own sign: -5.3 is 5.3 frames before 0.
            residual = -static_cast<int64_t>(std::floor(-fraction * 100.0 + 0.5));
        }
    } else {
        // No leading number was found, so only a parenthesised residual can follow. With a minus
        // sign it counts forward from frame -1: "-(25)" gives 25 - 100 = -75.
        bool negative = text[0] == '-';
        Scanner rest(text + (negative ? 1 : 0), text + length);
        if (!rest.Literal('(') || rest.Int(residual) != Scanner::kRead)
            return false;
        if (negative)
            residual = residual < 1 ? residual + 100 : residual - 100;
    }
    return time.SetTimeResidual(0, 0, 0, frames, 0, residual, mode);
}

// Maps the separators to colons in a copy, then reads up to five numbers: hours, minutes, seconds,
// frames and residual. The caller limits the length to 18, which the copy's 25 bytes hold.
bool ReadTimeCodeText(const char* text, size_t length, int mode, FbxTimeValue& time)
{
    char buffer[25] = {};
    bool decimal = false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == '(' || c == ';') {
            c = ':';
        } else if (c == '.') {
            c = ':';
            decimal = true;
        } else if (c != ' ' && c != ')' && c != '-' && c != ':' && !IsDigit(c)) {
            return false;
        }
        buffer[i] = c;
    }
    Scanner scan(buffer, buffer + length);
    int64_t values[5] = {};
    int count = 0;
    // Fields fill from the left, so "1:30" is 1 hour 30 minutes and the rest stay 0. In
    // "001:02:03;04 (50)" the opening parenthesis is now a colon, which makes 50 the fifth number;
    // the closing one is left unread.
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            scan.SkipSpace();
            if (!scan.Literal(':'))
                break;
        }
        Scanner::Result r = scan.Int(values[i]);
        if (r == Scanner::kError)
            return false;
        if (r == Scanner::kNone)
            break;
        ++count;
    }
    if (count == 0)
        return false;
    int64_t residual = values[4];
    // "04.5" means five tenths of a frame.
    if (decimal && residual < 10)
        residual *= 10;
    // A leading minus belongs to the hours alone, as the splits print it: "-01:59:59:29" joins to
    // -3600 + 3599 seconds and 29 frames, which at 30 fps is one frame before 0.
    return time.SetTimeResidual(static_cast<int>(values[0]), static_cast<int>(values[1]),
                                static_cast<int>(values[2]), values[3], 0, residual, mode);
}

} // namespace

// ---- Joins ----

bool TimeCodeJoinGeneric(const FbxTimeCode& c, int mode, int64_t& ticks)
{
    // Needs no correction for modes 1 to 5 and 12, whose frame durations divide a second evenly.
    // The field is not used.
    Wide d = FbxTimeValue::GetFrameDuration(mode).Get();
    return Narrow(TotalSeconds(c) * kSecond + Wide(c.frames) * d, ticks);
}

bool TimeCodeJoin96(const FbxTimeCode& c, int, int64_t& ticks)
{
    Wide f = c.frames;
    // A frame really lasts 481105812.5 ticks, and f / 2 adds the missing halves: 96 frames come to
    // exactly 46186158000 ticks, one second.
    return Narrow(TotalSeconds(c) * kSecond + f * 481105812 + f / 2, ticks);
}

bool TimeCodeJoin72(const FbxTimeCode& c, int, int64_t& ticks)
{
    Wide f = c.frames;
    // A frame really lasts two thirds of a tick more than 641474416; for 72 frames the term adds
    // 48 ticks and completes the second.
    return Narrow(TotalSeconds(c) * kSecond + f * 641474416 + (2 * f) / 3, ticks);
}

bool TimeCodeJoin30(const FbxTimeCode& c, int, int64_t& ticks)
{
    // Counts in fields, 60 to a second, so frames and field go into one sum.
    return Narrow((TotalSeconds(c) * 60 + 2 * Wide(c.frames) + c.field) * 769769300, ticks);
}

bool TimeCodeJoinNtscFull(const FbxTimeCode& c, int, int64_t& ticks)
{
    Wide f = c.frames;
    // A frame lasts 1541078138.6 ticks. The last term restores the 0.6 for the frames argument
    // only, 6 ticks for 10 frames; the seconds use the truncated size, in step with kNtscSecond in
    // the split.
    return Narrow((TotalSeconds(c) * 60 + 2 * f + c.field) * kNtscField + (6 * f) / 10, ticks);
}

bool TimeCodeJoin5994(const FbxTimeCode& c, int, int64_t& ticks)
{
    Wide f = c.frames;
    // A frame lasts 770539069.3 ticks, so 10 frames add 3 ticks. A field is half of kNtscField,
    // truncated.
    Wide t = TotalSeconds(c) * kNtscSecond + (Wide(c.field) * kNtscField) / 2 + (6 * f) / 20 +
             (f * kNtscFrame) / 2;
    return Narrow(t, ticks);
}

bool TimeCodeJoinNtscDrop(const FbxTimeCode& c, int, int64_t& ticks)
{
    // Minutes split into ten-minute blocks (q) and the minute within the block (u). Only minutes
    // with u != 0 skip frame numbers 0 and 1, so the two cases count their frames differently.
    Wide q = c.minutes / 10;
    Wide u = c.minutes % 10;
    Wide s = c.seconds;
    Wide f = c.frames;
    Wide x = 0;
    if (u != 0) {
        // At second 0 of such a minute the numbers 0 and 1 do not exist; both are taken as frame
        // 2, the first one there.
        Wide shifted = s == 0 ? f - 2 : f;
        // Frames since the start of the minute. From second 1 on, the part after the plus equals
        // 30 * s - 2: second 1, frame 0 gives 28, because second 0 had only 28 frames.
        Wide frame = (shifted > 0 ? shifted : 0) + 2 * ((s - 1 > 0 ? s - 1 : 0) + 14 * s);
        // Adds 1800 frames for the block's first minute and 1798 for each full minute after it.
        // 00:01:00;02 has frame 0 and so lands on 1800, right after 00:00:59;29 at 1799.
        x = (frame + 1798 * (u - 1) + 1800) * kNtscFrame + (6 * frame) / 10;
    } else {
        x = (30 * s + f) * kNtscFrame + (6 * f) / 10;
    }
    // Minutes above 59 carry over through q, since an hour is just six more blocks.
    Wide fields = (6 * Wide(c.hours) + q) * kDropBlockFields + c.field;
    return Narrow(fields * kNtscField + x, ticks);
}

bool TimeCodeJoin25(const FbxTimeCode& c, int, int64_t& ticks)
{
    return Narrow((TotalSeconds(c) * 50 + 2 * Wide(c.frames) + c.field) * 923723160, ticks);
}

bool TimeCodeJoin24(const FbxTimeCode& c, int, int64_t& ticks)
{
    // 24 frames of 1924423250 ticks make exactly one second, so no correction is needed. The field
    // is not used.
    return Narrow((TotalSeconds(c) * 24 + c.frames) * 1924423250, ticks);
}

bool TimeCodeJoin23976(const FbxTimeCode& c, int, int64_t& ticks)
{
    Wide f = c.frames;
    // A frame lasts 1926347673.25 ticks, so every fourth frame adds one tick.
    return Narrow((TotalSeconds(c) * 24 + f) * kFilmFrame + Wide(c.field) * kFilmField + f / 4,
                  ticks);
}

// ---- Splits ----

bool TimeCodeSplitGeneric(int64_t ticks, int mode, FbxTimeCode& c)
{
    // The frame size in the units stays 0; the mode's duration is passed on its own, and a mode
    // without one makes the split return false.
    constexpr SplitUnits kTickUnits = {kHour, kMinute, kSecond, 0, 0, 0, false};
    return SplitWithUnits(ticks, kTickUnits, FbxTimeValue::GetFrameDuration(mode).Get(), c);
}

bool TimeCodeSplit30(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnits30, kUnits30.frame, c);
}

bool TimeCodeSplitNtscFull(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnitsNtscFull, kUnitsNtscFull.frame, c);
}

bool TimeCodeSplit5994(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnits5994, kUnits5994.frame, c);
}

bool TimeCodeSplit25(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnits25, kUnits25.frame, c);
}

bool TimeCodeSplit24(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnits24, kUnits24.frame, c);
}

bool TimeCodeSplit23976(int64_t ticks, int, FbxTimeCode& c)
{
    return SplitWithUnits(ticks, kUnits23976, kUnits23976.frame, c);
}

bool TimeCodeSplitNtscDrop(int64_t ticks, int, FbxTimeCode& c)
{
    int64_t rest = 0;
    c.hours = static_cast<int>(FloorDivide(ticks, kDropHour, rest));
    // Position within the ten-minute block. The step below works like a frame count: 1799 stays,
    // as (1799 - 2) / 1798 is 0, while 1800 gives 1 and becomes 1802. Positions under two frames
    // truncate to 0 and stay as well.
    int64_t k = rest % kDropBlock;
    // Two frames back for every minute of the block after its first.
    k += ((k - kDroppedTicks) / kDroppedMinute) * kDroppedTicks;
    // With the skipped numbers put back, each minute is 1800 numbers long and plain division
    // works: 1802 reads as minute 1, second 0, frame 2.
    c.minutes = static_cast<int>((rest / kDropBlock) * 10 + k / kNtscMinute);
    int64_t inMinute = k % kNtscMinute;
    c.seconds = static_cast<int>(inMinute / kNtscSecond);
    int64_t inSecond = inMinute % kNtscSecond;
    c.frames = inSecond / kNtscFrame;
    SplitField(inSecond % kNtscFrame, kUnitsNtscFull, c);
    return true;
}

// Also null for modes 0 and 7, so callers must resolve mode 0 first and test the result.
TimeCodeJoinProc GetTimeCodeJoin(int mode)
{
    if (mode < 0 || mode >= FbxTimeModeTable::kModeCount)
        return nullptr;
    return kTimeCodeModes[mode].join;
}

TimeCodeSplitProc GetTimeCodeSplit(int mode)
{
    if (mode < 0 || mode >= FbxTimeModeTable::kModeCount)
        return nullptr;
    return kTimeCodeModes[mode].split;
}

// Seconds of the tick clock, truncated toward zero, not the slightly longer time-code seconds of
// the NTSC modes.
int64_t TicksToWholeSeconds(int64_t ticks) { return ticks / kSecond; }
int64_t TicksToWholeMinutes(int64_t ticks) { return ticks / kMinute; }

// ---- FbxTimeValue: time codes ----

bool FbxTimeValue::ComposeTimeCode(int hours, int minutes, int seconds, int64_t frames, int field,
                                   int mode)
{
    mode = ResolveMode(mode);
    TimeCodeJoinProc join = GetTimeCodeJoin(mode);
    FbxTimeCode code;
    code.hours = hours;
    code.minutes = minutes;
    code.seconds = seconds;
    code.frames = frames;
    code.field = field;
    int64_t ticks = 0;
    // The join writes to a local variable, so a failure leaves ticks_ as it was.
    if (join == nullptr || !join(code, mode, ticks))
        return false;
    ticks_ = ticks;
    return true;
}

bool FbxTimeValue::SetTime(int hours, int minutes, int seconds, int64_t frames, int field, int mode)
{
    return ComposeTimeCode(hours, minutes, seconds, frames, field, mode);
}

bool FbxTimeValue::SetTimeResidual(int hours, int minutes, int seconds, int64_t frames, int field,
                                   int64_t residual, int mode)
{
    if (residual == 0)
        return ComposeTimeCode(hours, minutes, seconds, frames, field, mode);
    FbxTimeValue residualFrames;
    FbxTimeValue time;
    // The residual is composed as that many whole frames and divided by 100 afterwards, which
    // keeps the precision of the join.
    if (!residualFrames.ComposeTimeCode(0, 0, 0, residual, 0, mode) ||
        !time.ComposeTimeCode(hours, minutes, seconds, frames, field, mode))
        return false;
    // A positive residual is rounded up so that the split, which rounds down, reads it back. At 24
    // fps one hundredth is 19244232.5 ticks: 19244233 reads as residual 1, 19244232 would read as
    // 0.
    return Narrow(Wide(time.ticks_) + (Wide(residualFrames.ticks_) + 99) / 100, ticks_);
}

bool FbxTimeValue::SetFrame(int64_t frames, int mode)
{
    // With minute 0 even the drop-frame join counts plainly: 1800 frames in mode 8 give the time
    // that reads 00:01:00;02.
    return ComposeTimeCode(0, 0, 0, frames, 0, mode);
}

bool FbxTimeValue::GetTime(int& hours, int& minutes, int& seconds, int64_t& frames, int& field,
                           int& residual, int mode) const
{
    mode = ResolveMode(mode);
    TimeCodeSplitProc split = GetTimeCodeSplit(mode);
    FbxTimeCode code;
    bool ok = split != nullptr && split(ticks_, mode, code);
    if (!ok)
        code = FbxTimeCode();
    // The outputs are written on failure too, which is why GetResidual can ignore the result and
    // return 0.
    hours = code.hours;
    minutes = code.minutes;
    seconds = code.seconds;
    frames = code.frames;
    field = code.field;
    residual = code.residual;
    return ok;
}

int FbxTimeValue::GetResidual(int mode) const
{
    int h, m, s, field, residual;
    int64_t f;
    GetTime(h, m, s, f, field, residual, mode);
    return residual;
}

bool FbxTimeValue::IsDropFrame(int mode)
{
    return ResolveMode(mode) == FbxTimeModeTable::kNtscDropMode;
}

char FbxTimeValue::GetFrameSeparator(int mode) { return IsDropFrame(mode) ? ';' : ':'; }

FbxTimeValue FbxTimeValue::GetFramedTime(bool nearest) const
{
    int64_t d = GetFrameDuration(0).Get();
    int64_t n = d == 0 ? 0 : ticks_ / d;
    FbxTimeValue t;
    // A whole number of frames always fits, only the compensation of a truncated duration
    // can carry it past the end of the range.
    if (!t.SetFrame(n, 0))
        t.ticks_ = n * d;
    if (!nearest)
        return t;
    // For times from 0 up these are the distances to the frame's start and to the next frame; a
    // tie goes to the next one. If that lies beyond the 64-bit range, the frame's own start is
    // kept.
    Wide below = Wide(ticks_) - t.ticks_;
    Wide above = Wide(t.ticks_) + d - ticks_;
    int64_t next = 0;
    if (below < above || !Narrow(Wide(t.ticks_) + d, next))
        return t;
    return FbxTimeValue(next);
}

// ---- FbxTimeValue: time text ----

char* FbxTimeValue::GetTimeString(char* buffer, size_t size, int detail, int mode, int form) const
{
    if (buffer == nullptr || size == 0)
        return buffer;
    TextBuilder out;
    bool plusInfinity = ticks_ == kPlusInfinity;
    bool minusInfinity = ticks_ < kMinusInfinityLimit;
    mode = ResolveMode(mode);

    if (EffectiveForm(form) != kTimeCodeForm) {
        int64_t d = GetFrameDuration(mode).Get();
        int64_t n = d == 0 ? 0 : ticks_ / d;
        // The sign comes from the ticks because the frame number may have truncated to 0: -1 tick
        // prints as "- 0".
        auto number = [&] {
            if (ticks_ < 0)
                out.Str("- ");
            out.Int(TimeAbs(FbxTimeValue(n)).Get());
        };
        // Details 1 to 4 print alike. Detail 5 marks a residual with an asterisk and detail 6
        // prints it; a detail outside 1..6 leaves the text empty.
        if (detail >= 1 && detail <= 4) {
            if (plusInfinity || minusInfinity)
                out.Str("---");
            else
                number();
        } else if (detail == 5) {
            if (plusInfinity) {
                out.Str("  ---");
            } else if (minusInfinity) {
                out.Str("- ---");
            } else {
                number();
                if (GetResidual(mode) != 0)
                    out.Char('*');
            }
        } else if (detail == 6) {
            if (plusInfinity) {
                out.Str("  --- (--)");
            } else if (minusInfinity) {
                out.Str("- --- (--)");
            } else {
                number();
                out.Str(" (");
                out.Int(GetResidual(mode), 2);
                out.Char(')');
            }
        }
    } else {
        int h, m, s, field, residual;
        int64_t f;
        if (GetTime(h, m, s, f, field, residual, mode) && detail >= 1 && detail <= 6) {
            char separator = GetFrameSeparator(mode);
            // Only details 5 and 6 show dashes for the infinities; the shorter ones print the
            // digits of the split.
            bool infinite = (detail == 5 || detail == 6) && (plusInfinity || minusInfinity);
            if (infinite) {
                out.Str(minusInfinity ? "- ---:--:--" : "---:--:--");
                out.Char(separator);
                out.Str(detail == 6 ? "-- (--)" : "--");
            } else {
                out.Int(h, 3);
                if (detail >= 2) {
                    out.Char(':');
                    out.Int(m, 2);
                }
                if (detail >= 3) {
                    out.Char(':');
                    out.Int(s, 2);
                }
                if (detail >= 4) {
                    out.Char(separator);
                    out.Int(f, 2);
                }
                if (detail == 5 && residual != 0)
                    out.Char('*');
                if (detail == 6) {
                    out.Str(" (");
                    out.Int(residual, 2);
                    out.Char(')');
                }
            }
        }
    }

    // size is at least 1 here, so size - 1 cannot wrap.
    size_t n = out.Length() < size - 1 ? out.Length() : size - 1;
    std::memcpy(buffer, out.CStr(), n);
    buffer[n] = '\0';
    return buffer;
}

void FbxTimeValue::GetTimeText(FbxText& text, int first, int last, int mode, int form) const
{
    TextBuilder out;
    if (last < first)
        last = first;
    mode = ResolveMode(mode);
    int effectiveForm = EffectiveForm(form);

    if (effectiveForm == kTimeCodeForm) {
        int h, m, s, field, residual;
        int64_t f;
        if (GetTime(h, m, s, f, field, residual, mode)) {
            // Separators appear only after earlier output, so a span may start at any piece:
            // pieces 2..3 of 001:02:03:04 give "03:04".
            for (int piece = first < 0 ? 0 : first; piece <= last && piece <= 5; ++piece) {
                switch (piece) {
                case 0:
                    out.Int(h, 3);
                    break;
                case 1:
                case 2:
                    if (!out.Empty())
                        out.Char(':');
                    out.Int(piece == 1 ? m : s, 2);
                    break;
                case 3:
                    if (!out.Empty())
                        out.Char(GetFrameSeparator(mode));
                    out.Int(f, 2);
                    break;
                case 4:
                    if (residual != 0)
                        out.Char('*');
                    break;
                default:
                    if (!out.Empty())
                        out.Char(' ');
                    out.Char('(');
                    out.Int(residual, 2);
                    out.Char(')');
                    break;
                }
            }
        }
    } else if (effectiveForm == kFrameCountForm) {
        int64_t d = GetFrameDuration(mode).Get();
        double frames = d == 0 ? 0.0 : static_cast<double>(ticks_) / static_cast<double>(d);
        double whole = 0.0;
        // Only the magnitude is printed here; the sign is added at the end of the method.
        double fraction = std::modf(std::fabs(frames), &whole);
        // |ticks| / d never exceeds 2^63, which an unsigned 64-bit value holds.
        out.UInt(static_cast<uint64_t>(whole));
        if (fraction != 0.0)
            out.Char('*');
    }

    // The hours of a negative time already carry the sign.
    if (ticks_ < 0 && !out.Empty() && out.CStr()[0] != '-') {
        // Reached for frame counts and for spans without the hours: at 30 fps, pieces 2..3 of -1
        // tick give "-59:29".
        text.AssignCString("-");
        text.AppendCString(out.CStr());
    } else {
        text.AssignCString(out.CStr());
    }
}

bool FbxTimeValue::SetTimeString(const char* text, int mode, int form)
{
    if (text == nullptr)
        return false;
    // Looks at 19 characters at most, enough to recognise a text that is too long.
    size_t length = strnlen(text, kMaxTimeStringLength + 1);
    if (length == 0 || length > kMaxTimeStringLength)
        return false;
    mode = ResolveMode(mode);
    // The readers work on a copy, so a refused text leaves this time alone.
    FbxTimeValue time(ticks_);
    bool read = EffectiveForm(form) == kTimeCodeForm ? ReadTimeCodeText(text, length, mode, time)
                                                     : ReadFrameCountText(text, length, mode, time);
    if (read)
        ticks_ = time.ticks_;
    return read;
}

// ---- Mode names (here because they need FbxText) ----

void FbxTimeModeTable::GetNameList(int form, FbxText& out)
{
    out.Clear();
    if (form != 0 && form != 1)
        return;
    int flag = form == 0 ? FbxTimeModeEntry::kOfferedAsTimeCode : FbxTimeModeEntry::kOfferedAsFrameCount;
    for (int mode = 0; mode < kModeCount; ++mode) {
        const FbxTimeModeEntry* e = GetEntry(mode);
        // Rows 0 and 7 have no flags, so their null names are never appended; mode 12 is left out
        // of both lists as well.
        if ((e->flags & flag) == 0)
            continue;
        out.AppendCString(e->longName);
        // The list ends without a separator because the last row, 17, is offered in both forms. If
        // it lost a flag, the list would end in "~".
        if (mode != kModeCount - 1)
            out.AppendCString("~");
    }
}
