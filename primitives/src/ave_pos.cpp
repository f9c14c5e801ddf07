// AVEPos: 1-based position of a length-prefixed substring in a length-prefixed string.
// Candidates are found by the substring's last byte; the bytes before it are then compared
// exactly, never in pairs, so nothing past either string is read.
#include "forms_search.h"

#include <cstring>

namespace oxa::hal {
namespace {

// The signed 32-bit length stored in the four bytes before the first character.
std::int32_t PrefixedLength(const std::uint8_t* text) {
    std::int32_t length;
    std::memcpy(&length, text - 4, 4);
    return length;
}

} // namespace

std::int32_t AVEPosImpl(const std::uint8_t* substring, const std::uint8_t* string) {
    if (substring == nullptr || string == nullptr) return 0;
    const std::int32_t k = PrefixedLength(substring);
    const std::int32_t n = PrefixedLength(string);
    if (k <= 0 || n < k) return 0;
    const std::uint8_t last = substring[k - 1];
    const std::uint8_t* cursor = string + (k - 1);
    const std::uint8_t* const end = string + n;
    while (cursor < end) {
        const auto* hit = static_cast<const std::uint8_t*>(
            std::memchr(cursor, last, static_cast<std::size_t>(end - cursor)));
        if (hit == nullptr) return 0;
        const std::uint8_t* window = hit - (k - 1);
        if (std::memcmp(window, substring, static_cast<std::size_t>(k - 1)) == 0) {
            return static_cast<std::int32_t>(window - string) + 1;
        }
        cursor = hit + 1;
    }
    return 0;
}

} // namespace oxa::hal
