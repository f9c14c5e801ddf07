/*
 * Converts between calendar fields, the fractional day number and its text forms. Dates pass
 * through a day count from 1970, which kEpochOffset shifts to the date-time type's own day 0.
 * EncodeDateTime does the range checks for both the clock and the settings text, and those two
 * callers turn its refusal into 0. Both text writers start from DecodeDateTime.
 */
#include "core/date_time.h"

#include "oxa/platform/clock.h"
#include "text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace oxa::gui {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Days from 1970-01-01 to a civil date (proleptic Gregorian), Howard Hinnant's algorithm.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted first: year -1 falls in era
    // -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, year of era 369 and day of year 306, so doe is
    // 135080; 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day of year 306 gives mp 10, so January, and day 1; the year
    // is then raised by one to undo the March start.
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// 1899-12-30, day 0 of the date-time type, counted from 1970-01-01.
const std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Digits only: no sign, no blank, no empty text, nothing that overflows.
std::optional<int> PlainDecimal(std::string_view text) {
    int value = 0;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<DateTime> EncodeDateTime(const DateParts& p) {
    // The month is checked before DaysInMonth runs, as that function indexes its table with it.
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
        p.minute > 59 || p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
        return std::nullopt;
    const auto days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpochOffset);
    const std::int64_t ms =
        ((p.hour * 60 + p.minute) * 60 + p.second) * std::int64_t{1000} + p.millisecond;
    const double time = static_cast<double>(ms) / static_cast<double>(kMillisecondsPerDay);
    // Before day 0 the time is subtracted, so that the fraction's magnitude remains the time of
    // day: 06:00 on 1899-12-29 is -1.25.
    return days >= 0 ? days + time : days - time;
}

DateParts DecodeDateTime(DateTime value) {
    // NaN and infinities have no integer form, so they decode as day 0.
    if (!std::isfinite(value)) return DecodeDateTime(0);
    const double whole = std::trunc(value);
    std::int64_t ms = std::llround(std::fabs(value - whole) * kMillisecondsPerDay);
    std::int64_t days = static_cast<std::int64_t>(whole);
    if (ms >= kMillisecondsPerDay) { // rounding reached midnight of the next day
        ms -= kMillisecondsPerDay;
        days += value < 0 ? -1 : 1;
    }
    DateParts parts;
    CivilFromDays(days + kEpochOffset, parts.year, parts.month, parts.day);
    parts.millisecond = static_cast<int>(ms % 1000);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.minute = static_cast<int>(ms / 60'000 % 60);
    parts.hour = static_cast<int>(ms / 3'600'000);
    return parts;
}

DateTime ToDateTime(const platform::LocalTime& t) {
    return EncodeDateTime({t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond})
        .value_or(0);
}

// Seconds and milliseconds are not written, so reading the text back gives the start of that
// minute.
std::string DateToSettingText(DateTime value) {
    const DateParts p = DecodeDateTime(value);
    return Digits(p.year, 4) + ':' + Digits(p.month, 2) + ':' + Digits(p.day, 2) + ':' +
           Digits(p.hour, 2) + ':' + Digits(p.minute, 2);
}

DateTime SettingTextToDate(std::string_view text) {
    std::array<int, 5> fields{};
    std::size_t count = 0;
    while (true) {
        const auto colon = text.find(':');
        // Tested before the field is stored, so a sixth field can't write past the array.
        if (count == fields.size()) return 0;
        const auto field = PlainDecimal(text.substr(0, colon));
        if (!field) return 0;
        fields[count++] = *field;
        if (colon == std::string_view::npos) break;
        // A trailing ':' leaves empty text for the next round, which PlainDecimal refuses.
        text.remove_prefix(colon + 1);
    }
    if (count != fields.size()) return 0;
    return EncodeDateTime({fields[0], fields[1], fields[2], fields[3], fields[4], 0, 0})
        .value_or(0);
}

std::string DateToDisplayText(DateTime value) {
    const DateParts p = DecodeDateTime(value);
    return Digits(p.hour, 2) + ':' + Digits(p.minute, 2) + ", " + Digits(p.day, 2) + ' ' +
           platform::LocalMonthName(p.month) + ' ' + Digits(p.year, 4);
}

} // namespace oxa::gui
