#include "oxa/platform/clock.h"

#include <algorithm>
#include <ctime>

namespace oxa::platform {

LocalTime LocalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return {};
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     std::min(local.tm_sec, 59),
                     static_cast<int>(now.tv_nsec / 1'000'000)};
}

std::string LocalMonthName(int month) {
    if (month < 1 || month > 12) return {};
    tm date{};
    date.tm_mon = month - 1;
    date.tm_mday = 1;
    date.tm_year = 100;
    char text[128];
    const std::size_t length = std::strftime(text, sizeof text, "%B", &date);
    return std::string(text, length);
}

} // namespace oxa::platform
