// Wall-clock time in the user's time zone, and the locale's month names, for texts shown to
// the user (dates in settings, reports and the status page).
#pragma once

#include <string>

namespace oxa::platform {

struct LocalTime {
    int year = 0;   // four digits
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    int second = 0; // 0..59 (a leap second reads as 59)
    int millisecond = 0;
    bool operator==(const LocalTime&) const = default;
};

LocalTime LocalNow();

// The full name of `month` (1..12) in the LC_TIME locale the program set ("June" in the C
// locale); empty for a month outside 1..12.
std::string LocalMonthName(int month);

} // namespace oxa::platform
