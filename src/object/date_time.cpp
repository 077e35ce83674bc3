/*
 * Keeps a calendar date and time in small integer fields and converts it to and from text and Unix
 * time. Set checks the wide numbers before Store narrows them, and clears the value when the check
 * fails; FromString uses the same check but leaves the value alone on failure. The all-zero state
 * fails the check through its day and month, so no separate validity flag is needed.
 */
#include "object/date_time.h"

#include "foundation/text.h"

#include <chrono>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer with optional leading white space and sign. Values beyond the int64 range
// saturate, which keeps them out of every field's range.
bool ReadNumber(const char*& p, int64_t& out)
{
    // Scanning a copy leaves p and out untouched when no digit is found.
    const char* s = p;
    while (IsBlank(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    if (*s < '0' || *s > '9')
        return false;
    int64_t value = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // The strict comparison leaves room for the multiplication and the added digit, so the
        // step cannot overflow. Once saturated, the value stays at INT64_MAX however many digits
        // follow, and negating that is still in range.
        if (value < INT64_MAX / 10)
            value = value * 10 + (*s - '0');
        else
            value = INT64_MAX;
    }
    out = negative ? -value : value;
    p = s;
    return true;
}

// Writes v in at least width digits, zero-padded; v is never negative here.
char* PutPadded(char* out, int v, int width)
{
    char digits[12];
    int n = 0;
    // Digits come out lowest first and are written back in reverse; the do-while gives zero its
    // one digit. With width 3, 7 becomes "007"; with width 4, the year 12345 keeps all five
    // digits.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i)
        *out++ = '0';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

} // namespace

bool FbxDateTime::FieldsValid(int64_t day, int64_t month, int64_t year, int64_t hour, int64_t minute,
                              int64_t second, int64_t millisecond)
{
    // The year stops at 32767 because year_ is a signed 16-bit field. The parameters are 64-bit so
    // that saturated numbers from ReadNumber are rejected here before any cast.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 0 && year <= INT16_MAX && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && millisecond >= 0 &&
           millisecond <= 999;
}

// Narrows without checking, so FieldsValid must have accepted the same numbers first.
void FbxDateTime::Store(int day, int month, int year, int hour, int minute, int second, int millisecond)
{
    day_ = static_cast<uint8_t>(day);
    month_ = static_cast<uint8_t>(month);
    year_ = static_cast<int16_t>(year);
    hour_ = static_cast<uint8_t>(hour);
    minute_ = static_cast<uint8_t>(minute);
    second_ = static_cast<uint8_t>(second);
    millisecond_ = static_cast<uint16_t>(millisecond);
}

void FbxDateTime::Set(int day, int month, int year, int hour, int minute, int second, int millisecond)
{
    if (FieldsValid(day, month, year, hour, minute, second, millisecond))
        Store(day, month, year, hour, minute, second, millisecond);
    else
        Clear();
}

bool FbxDateTime::SetDate(int day, int month, int year)
{
    // The stored time of day is kept, but a bad date clears it along with the rest.
    Set(day, month, year, hour_, minute_, second_, millisecond_);
    return IsValid();
}

bool FbxDateTime::SetTime(int hour, int minute, int second, int millisecond)
{
    // The stored date takes part in the check, so any time fails on a cleared value: SetDate has
    // to come before SetTime.
    Set(day_, month_, year_, hour, minute, second, millisecond);
    return IsValid();
}

FbxDateTime FbxDateTime::Now()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return FromUnixMilliseconds(ms.count());
}

FbxDateTime FbxDateTime::FromUnixMilliseconds(int64_t milliseconds)
{
    using namespace std::chrono;
    const sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds(milliseconds)};
    // floor goes to the earlier day, which keeps the time of day non-negative before 1970: -1 ms
    // gives 31/12/1969 23:59:59.999. Truncating towards zero would give negative time fields, and
    // Set would clear the result.
    const sys_days day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss<std::chrono::milliseconds> tod(t - day);
    FbxDateTime result;
    result.Set(static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(ymd.year()), static_cast<int>(tod.hours().count()),
               static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
               static_cast<int>(tod.subseconds().count()));
    return result;
}

bool FbxDateTime::IsValid() const
{
    return FieldsValid(day_, month_, year_, hour_, minute_, second_, millisecond_);
}

bool FbxDateTime::Equals(const FbxDateTime& other) const
{
    // Fields are compared one by one because they fill nine of the object's ten bytes, and memcmp
    // would also compare the padding byte.
    return millisecond_ == other.millisecond_ && year_ == other.year_ && month_ == other.month_ &&
           day_ == other.day_ && hour_ == other.hour_ && minute_ == other.minute_ && second_ == other.second_;
}

int FbxDateTime::ToString(char* buffer) const
{
    if (!IsValid()) {
        buffer[0] = '\0';
        return 0;
    }
    char* p = buffer;
    p = PutPadded(p, day_, 2);
    *p++ = '/';
    p = PutPadded(p, month_, 2);
    *p++ = '/';
    p = PutPadded(p, year_, 4);
    *p++ = ' ';
    p = PutPadded(p, hour_, 2);
    *p++ = ':';
    p = PutPadded(p, minute_, 2);
    *p++ = ':';
    p = PutPadded(p, second_, 2);
    *p++ = '.';
    p = PutPadded(p, millisecond_, 3);
    *p = '\0';
    return static_cast<int>(p - buffer);
}

FbxText FbxDateTime::ToString() const
{
    char buffer[kTextCapacity];
    const int n = ToString(buffer);
    return FbxText::FromBuffer(buffer, static_cast<size_t>(n));
}

bool FbxDateTime::FromString(const char* text)
{
    if (!text)
        return false;
    // The separator that follows each number but the last; a blank matches any run of white
    // space, including none.
    static constexpr char kSeparators[] = {'/', '/', ' ', ':', ':', '.'};
    // Numbers gather here first, so the object changes only in Store, after all seven have been
    // read and checked.
    int64_t n[7];
    const char* p = text;
    for (int i = 0; i < 7; ++i) {
        if (!ReadNumber(p, n[i]))
            return false;
        // The last number is a count of milliseconds, not a decimal fraction: ".5" means 5 ms, not
        // 500.
        if (i == 6)
            break;
        const char sep = kSeparators[i];
        if (sep == ' ') {
            // ReadNumber takes every adjoining digit for the year, so if no blank follows it, the
            // hour can only be told apart by a leading sign.
            while (IsBlank(*p))
                ++p;
        } else if (*p == sep) {
            ++p;
        } else {
            return false;
        }
    }
    if (!FieldsValid(n[0], n[1], n[2], n[3], n[4], n[5], n[6]))
        return false;
    Store(static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3]),
          static_cast<int>(n[4]), static_cast<int>(n[5]), static_cast<int>(n[6]));
    return true;
}
