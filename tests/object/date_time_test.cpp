/*
 * Checks a date and time value: its range checks, its day-first text form and its conversion from
 * Unix milliseconds. The all-zero value stands for "no date", and the setters fall back to it when
 * they refuse their input. FromString behaves differently and leaves its target untouched on
 * failure. Make and Text build and print the values that the tests compare.
 */
#include "object/date_time.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A refused combination comes back as the cleared value, because Set clears an object it will not
// fill.
FbxDateTime Make(int day, int month, int year, int hour, int minute, int second, int ms)
{
    FbxDateTime d;
    d.Set(day, month, year, hour, minute, second, ms);
    return d;
}

std::string Text(const FbxDateTime& d)
{
    // ToString is given no length, so the buffer must have kTextCapacity bytes. The longest text
    // expected below, with year 32767, takes 24 characters and the terminator.
    char buffer[FbxDateTime::kTextCapacity];
    d.ToString(buffer);
    return buffer;
}

TEST(DateTimeTest, ValidityAndClearing)
{
    const FbxDateTime zero;
    EXPECT_FALSE(zero.IsValid());
    EXPECT_TRUE(Make(31, 2, 2020, 0, 0, 0, 0).IsValid()); // days per month are not checked
    // Year 0 is allowed, unlike day 0 or month 0, so a zero year alone does not mean "no date".
    EXPECT_TRUE(Make(1, 1, 0, 23, 59, 59, 999).IsValid());
    EXPECT_TRUE(Make(1, 1, 32767, 0, 0, 0, 0).IsValid());

    struct Invalid {
        int day, month, year, hour, minute, second, ms;
    };
    const Invalid invalid[] = {
        {0, 1, 2020, 0, 0, 0, 0},  {32, 1, 2020, 0, 0, 0, 0}, {1, 0, 2020, 0, 0, 0, 0},
        {1, 13, 2020, 0, 0, 0, 0}, {1, 1, -1, 0, 0, 0, 0},    {1, 1, 2020, 24, 0, 0, 0},
        {1, 1, 2020, 0, 60, 0, 0}, {1, 1, 2020, 0, 0, 60, 0}, {1, 1, 2020, 0, 0, 0, 1000},
        // Too wide for their fields: refused, not cut (257 would otherwise read as day 1).
        {257, 1, 2020, 0, 0, 0, 0}, {1, 1, 32768, 0, 0, 0, 0}, {1, 1, 2020, 0, 0, 0, 65536},
    };
    for (const Invalid& v : invalid) {
        // Starts from a valid date so that the clearing done by a refused Set can be seen.
        FbxDateTime d = Make(5, 3, 2019, 14, 7, 9, 45);
        d.Set(v.day, v.month, v.year, v.hour, v.minute, v.second, v.ms);
        EXPECT_EQ(d, FbxDateTime()) << v.day << "/" << v.month << "/" << v.year;
    }
}

TEST(DateTimeTest, SetDateAndSetTimeValidateTheWholeValue)
{
    FbxDateTime d;
    EXPECT_FALSE(d.SetTime(10, 0, 0, 0)); // no date yet
    EXPECT_EQ(d, FbxDateTime());
    EXPECT_TRUE(d.SetDate(5, 3, 2019));
    EXPECT_TRUE(d.SetTime(14, 7, 9, 45));
    EXPECT_EQ(d, Make(5, 3, 2019, 14, 7, 9, 45));
    // One bad minute clears the date as well, not just the time.
    EXPECT_FALSE(d.SetTime(14, 61, 9, 45));
    EXPECT_EQ(d, FbxDateTime());
    d = Make(5, 3, 2019, 14, 7, 9, 45);
    d.Clear();
    EXPECT_EQ(d.Year(), 0);
}

TEST(DateTimeTest, ToStringPutsTheDayFirst)
{
    EXPECT_EQ(Text(Make(5, 3, 2019, 14, 7, 9, 45)), "05/03/2019 14:07:09.045");
    EXPECT_EQ(Text(Make(1, 1, 7, 0, 0, 0, 0)), "01/01/0007 00:00:00.000");
    EXPECT_EQ(Text(Make(31, 12, 32767, 23, 59, 59, 999)), "31/12/32767 23:59:59.999");
    EXPECT_EQ(Text(FbxDateTime()), "");
    EXPECT_STREQ(Make(5, 3, 2019, 14, 7, 9, 45).ToString().CStr(), "05/03/2019 14:07:09.045");
    EXPECT_TRUE(FbxDateTime().ToString().IsEmpty());
}

TEST(DateTimeTest, FromStringReadsWhatToStringWrites)
{
    const FbxDateTime samples[] = {Make(5, 3, 2019, 14, 7, 9, 45), Make(31, 2, 2020, 10, 0, 0, 0),
                                   Make(31, 12, 32767, 23, 59, 59, 999), Make(1, 1, 0, 0, 0, 0, 0)};
    for (const FbxDateTime& s : samples) {
        FbxDateTime back;
        ASSERT_TRUE(back.FromString(Text(s).c_str())) << Text(s);
        EXPECT_EQ(back, s);
    }
}

TEST(DateTimeTest, FromStringTable)
{
    // An invalid expected value means the text is refused.
    struct Case {
        const char* text;
        FbxDateTime expected;
    };
    // Blanks may stand before a number but not between a number and its slash. Milliseconds are
    // read as a whole number, so ".45" is 45 and not 450, and text after them is ignored.
    const Case cases[] = {
        {"31/02/2020 10:00:00.000", Make(31, 2, 2020, 10, 0, 0, 0)},
        {" 5/ 3/2019   14:07:09.45 trailing", Make(5, 3, 2019, 14, 7, 9, 45)},
        {"+05/03/2019 14:07:09.045", Make(5, 3, 2019, 14, 7, 9, 45)},
        {"05/03/2019\t\n14:07:09.045", Make(5, 3, 2019, 14, 7, 9, 45)},
        {"05/03/201914:07:09.045", {}}, // the year swallows the hour
        {"01/13/2020 10:00:00.000", {}},
        {"01/01/2020 10:00:00", {}},
        {"257/01/2020 10:00:00.000", {}},
        {"01/01/2020 10:00:00.1000", {}},
        {"01/01/99999999999999999999999 10:00:00.000", {}},
        {"-1/01/2020 10:00:00.000", {}},
        {"01 /01/2020 10:00:00.000", {}},
        {"01-01-2020 10:00:00.000", {}},
        {"01/01/2020T10:00:00.000", {}},
        {"", {}},
    };
    // A valid starting value tells "left alone" apart from "cleared" when a text is refused.
    const FbxDateTime before = Make(9, 9, 1999, 9, 9, 9, 9);
    for (const Case& c : cases) {
        FbxDateTime d = before;
        const bool ok = c.expected.IsValid();
        EXPECT_EQ(d.FromString(c.text), ok) << c.text;
        EXPECT_EQ(d, ok ? c.expected : before) << c.text;
    }
    FbxDateTime d = before;
    EXPECT_FALSE(d.FromString(nullptr));
    EXPECT_EQ(d, before);
}

TEST(DateTimeTest, ClockTimesAreUtc)
{
    EXPECT_EQ(FbxDateTime::FromUnixMilliseconds(0), Make(1, 1, 1970, 0, 0, 0, 0));
    EXPECT_EQ(FbxDateTime::FromUnixMilliseconds(1551794829045), Make(5, 3, 2019, 14, 7, 9, 45));
    // Times before 1970 round down to the earlier day: -1 is the last millisecond of 1969, not a
    // negative part of 1970.
    EXPECT_EQ(FbxDateTime::FromUnixMilliseconds(-1), Make(31, 12, 1969, 23, 59, 59, 999));
    const FbxDateTime now = FbxDateTime::Now();
    EXPECT_TRUE(now.IsValid());
    // Only a lower bound can be checked here, and it relies on the machine's clock being set.
    EXPECT_GE(now.Year(), 2024);
}

} // namespace
