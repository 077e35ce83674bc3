#pragma once
// Calendar date and time (UTC when it comes from the clock). The all-zero value is the invalid
// date that stands for "no date"; setters that would leave an invalid value clear it instead.
// Days per month are not checked: 31/02 is a valid date.

#include <cstdint>

class FbxText;

class FbxDateTime {
public:
    // Room for the longest text (a five-digit year) and the terminator.
    static constexpr int kTextCapacity = 25;

    FbxDateTime() = default;

    void Clear() { *this = FbxDateTime(); }

    // Every setter validates the whole value on the numbers as given (no narrowing first);
    // an invalid result clears all fields. SetDate and SetTime report whether it is valid.
    void Set(int day, int month, int year, int hour, int minute, int second, int millisecond);
    bool SetDate(int day, int month, int year);
    bool SetTime(int hour, int minute, int second, int millisecond);

    // The current UTC date and time.
    static FbxDateTime Now();
    // The UTC date and time of a count of milliseconds since 1970-01-01 00:00:00.
    static FbxDateTime FromUnixMilliseconds(int64_t milliseconds);

    bool IsValid() const;
    bool Equals(const FbxDateTime& other) const;
    bool operator==(const FbxDateTime& other) const { return Equals(other); }
    bool operator!=(const FbxDateTime& other) const { return !Equals(other); }

    // "DD/MM/YYYY hh:mm:ss.mmm" (day first). An invalid value writes "" and gives 0; otherwise
    // the text length. buffer holds at least kTextCapacity bytes.
    int ToString(char* buffer) const;
    FbxText ToString() const;
    // Reads seven numbers in the text form above: each may have leading white space and a
    // sign, the blank matches any run of white space, trailing text is ignored. Out-of-range
    // numbers and texts with fewer than seven numbers give false and leave the value unchanged.
    bool FromString(const char* text);

    int Day() const { return day_; }
    int Month() const { return month_; }
    int Year() const { return year_; }
    int Hour() const { return hour_; }
    int Minute() const { return minute_; }
    int Second() const { return second_; }
    int Millisecond() const { return millisecond_; }

private:
    static bool FieldsValid(int64_t day, int64_t month, int64_t year, int64_t hour, int64_t minute, int64_t second,
                            int64_t millisecond);
    void Store(int day, int month, int year, int hour, int minute, int second, int millisecond);

    uint16_t millisecond_ = 0;
    int16_t year_ = 0;
    uint8_t month_ = 0;
    uint8_t day_ = 0;
    uint8_t hour_ = 0;
    uint8_t minute_ = 0;
    uint8_t second_ = 0;
};

static_assert(sizeof(FbxDateTime) == 10);
