// The window program's date-time: days since 30 December 1899 with the time of day as the
// fraction (0 means "no date"), and its text forms in settings, the registry and on screen.
#pragma once

#include "oxa/platform/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxa::gui {

using DateTime = double;

struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const DateParts&) const = default;
};

// Nothing when a part is out of range (year 1..9999, a real calendar day, hour 0..23,
// minute and second 0..59, millisecond 0..999).
std::optional<DateTime> EncodeDateTime(const DateParts& parts);
// Negative values count days before 1899-12-30 with the time of day as the magnitude of
// the fraction, as the date-time type defines them.
DateParts DecodeDateTime(DateTime value);
DateTime ToDateTime(const platform::LocalTime& time); // 0 for a clock outside the range

// "yyyy:mm:dd:hh:nn" (16 characters for the years 1000..9999).
std::string DateToSettingText(DateTime value);

// The reverse. Five fields split at ':', each a plain decimal number within its range;
// anything else (an empty field, fewer or more than five fields, a sign, a blank, a letter,
// month 13, 30 February, hour 24) gives 0, never a failure: a damaged stored date must not
// stop the program from starting.
DateTime SettingTextToDate(std::string_view text);

// "hh:nn, dd <month> yyyy" with the locale's full month name.
std::string DateToDisplayText(DateTime value);

} // namespace oxa::gui
