#include "net/statistics_sender.h"

namespace oxa::gui {
namespace {

std::string PercentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~';
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string_view FirstLine(std::string_view body) {
    const std::size_t end = body.find_first_of("\r\n");
    return body.substr(0, end);
}

} // namespace

std::string StatisticsUrl(std::string_view endpoint, const VirStat& entry, std::int32_t osCode,
                          std::int32_t countryCode) {
    return std::string(endpoint) + "/virusreport.php?vir=" + PercentEncoded(entry.name) +
           "&os=" + std::to_string(osCode) + "&country=" + std::to_string(countryCode) +
           "&count=" + std::to_string(entry.count);
}

std::size_t SendVirStat(HttpClient& client, std::string_view endpoint,
                        std::span<const VirStat> entries, std::int32_t osCode,
                        std::int32_t countryCode) {
    std::size_t accepted = 0;
    for (const VirStat& entry : entries) {
        const HttpReply reply = client.Get(StatisticsUrl(endpoint, entry, osCode, countryCode));
        if (!reply.ok || reply.body.empty() || FirstLine(reply.body) != "OK") break;
        ++accepted;
    }
    return accepted;
}

} // namespace oxa::gui
