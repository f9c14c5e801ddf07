/*
 * Checks the conversions between calendar fields, a day count held as a floating-point number, and
 * two text forms, one for settings and one for display. Day 0 is 30 December 1899 and doubles as
 * "no date", so bad setting text and an out-of-range clock reading both come out as 0. The first
 * test pins the encoder to literal day counts, which lets later tests build their expected values
 * with it.
 */
#include "core/date_time.h"

#include <clocale>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

// value() throws when the fields name no real date, so a mistyped date stops the test instead of
// giving a wrong number to compare with.
DateTime At(int y, int m, int d, int h = 0, int n = 0) {
    return EncodeDateTime({y, m, d, h, n, 0, 0}).value();
}

TEST(DateTime, DayCountsOfKnownDates) {
    EXPECT_EQ(At(1899, 12, 30), 0);
    EXPECT_EQ(At(1900, 1, 1), 2);
    EXPECT_EQ(At(2008, 6, 19), 39618);
    // 22:05 is minute 1325 of the day's 1440, a fraction of about 0.92.
    EXPECT_DOUBLE_EQ(At(2008, 6, 19, 22, 5), 39618 + (22 * 60 + 5) / 1440.0);
    EXPECT_EQ(At(1899, 12, 29), -1);
    // Before day 0 the fraction counts the time forward from the (negative) day.
    EXPECT_EQ(DecodeDateTime(-1.25), (DateParts{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_EQ(DecodeDateTime(At(2000, 2, 29, 23, 59)), (DateParts{2000, 2, 29, 23, 59, 0, 0}));
    EXPECT_EQ(EncodeDateTime({2007, 2, 29, 0, 0, 0, 0}), std::nullopt);
    // 1900 divides by 100 but not by 400, so it is no leap year, while 2000 above is one.
    EXPECT_EQ(EncodeDateTime({1900, 2, 29, 0, 0, 0, 0}), std::nullopt);
}

TEST(DateTime, RoundingAtMidnightCarriesToTheNextDay) {
    // The missing 1e-10 of a day is about 0.009 milliseconds, too little for the smallest field,
    // so the rounding has to carry through the time and into the date.
    EXPECT_EQ(DecodeDateTime(39618.9999999999), (DateParts{2008, 6, 20, 0, 0, 0, 0}));
}

struct TextCase {
    const char* text;
    DateTime expected;
};

TEST(DateTime, SettingTextToDate) {
    const TextCase cases[] = {
        {"2008:06:19:22:05", At(2008, 6, 19, 22, 5)},
        {"2008:6:19:22:5", At(2008, 6, 19, 22, 5)},
        {"0001:01:01:00:00", At(1, 1, 1)},
        {"2000:02:29:00:00", At(2000, 2, 29)},
        {"", 0},
        {"2008:06:19", 0},              // three fields
        {"2008:06:19:22", 0},           // four fields
        {"2008:06:19:22:05:07", 0},     // six fields
        {"2008::19:22:05", 0},          // empty field
        {"2008:06:19:22:", 0},          // empty last field
        {"2008:13:19:22:05", 0},        // month 13
        {"2008:00:19:22:05", 0},        // month 0
        {"2007:02:29:00:00", 0},        // no such day
        {"2008:06:31:00:00", 0},        // no such day
        {"2008:06:19:24:00", 0},        // hour 24
        {"2008:06:19:22:60", 0},        // minute 60
        {"0000:01:01:00:00", 0},        // year 0
        {"x008:06:19:22:05", 0},        // a letter
        {" 2008:06:19:22:05", 0},       // a blank
        {"-2008:06:19:22:05", 0},       // a sign
        {"+2008:06:19:22:05", 0},       // a sign
        {"99999999999:06:19:22:05", 0}, // beyond 32 bits
        {"2008:06:19:22:05\r", 0},      // a stray line end
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingTextToDate(c.text), c.expected) << c.text;
}

TEST(DateTime, SettingTextRoundTrips) {
    for (const char* text : {"2008:06:19:22:05", "1999:12:31:23:59", "2026:01:01:00:00"}) {
        EXPECT_EQ(DateToSettingText(SettingTextToDate(text)), text);
    }
    EXPECT_EQ(DateToSettingText(0), "1899:12:30:00:00");
}

TEST(DateTime, DisplayTextUsesTheLocaleMonth) {
    // Month names depend on the process-wide C library locale; "C" fixes them to English.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(DateToDisplayText(At(2008, 6, 19, 22, 5)), "22:05, 19 June 2008");
    EXPECT_EQ(DateToDisplayText(At(2026, 1, 2, 3, 4)), "03:04, 02 January 2026");
}

TEST(DateTime, LocalClockConverts) {
    const platform::LocalTime now = platform::LocalNow();
    const DateParts parts = DecodeDateTime(ToDateTime(now));
    EXPECT_EQ(parts, (DateParts{now.year, now.month, now.day, now.hour, now.minute, now.second,
                                now.millisecond}));
    EXPECT_EQ(ToDateTime(platform::LocalTime{}), 0); // out of range reads as no date
}

} // namespace
} // namespace oxa::gui
