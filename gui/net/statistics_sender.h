// Sends one scan's detection statistics: one request per name to the statistics endpoint,
// stopping at the first request that fails or whose reply's first line is not "OK".
#pragma once

#include "core/vir_stat.h"
#include "net/http_client.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oxa::gui {

// endpoint + "/virusreport.php?vir=<name>&os=<os>&country=<country>&count=<count>", the name
// percent-encoded (a name with "&" or "#" cannot add or cut fields).
std::string StatisticsUrl(std::string_view endpoint, const VirStat& entry, std::int32_t osCode,
                          std::int32_t countryCode);

// Answers the number of entries the server accepted.
std::size_t SendVirStat(HttpClient& client, std::string_view endpoint,
                        std::span<const VirStat> entries, std::int32_t osCode,
                        std::int32_t countryCode);

} // namespace oxa::gui
