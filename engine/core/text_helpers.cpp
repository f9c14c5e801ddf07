#include "text_helpers.h"

#include "oxa/platform/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace oxa::engine {

std::string DecimalText(std::int32_t value) {
    return std::to_string(value);
}

std::string HexText(std::uint32_t value, std::int32_t minDigits) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    std::string_view text(digits, 8);
    while (static_cast<std::int64_t>(text.size()) > minDigits && text.front() == '0')
        text.remove_prefix(1);
    return std::string(text);
}

std::string PathBytes(std::u16string_view path) {
    return platform::Utf16ToUtf8(path);
}

void CopyDetectionName(std::span<const char> source, std::span<char> destination) {
    if (destination.empty()) return;
    const std::size_t limit = std::min(source.size(), destination.size() - 1);
    const std::size_t length = static_cast<std::size_t>(
        std::find(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(limit), '\0') -
        source.begin());
    std::memcpy(destination.data(), source.data(), length);
    destination[length] = '\0';
}

} // namespace oxa::engine
