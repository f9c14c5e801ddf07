// Strict UTF-8 decoding of one sequence: shortest form only, no surrogates, nothing above
// U+10FFFF. Whatever this rejects is escaped byte by byte by the callers.
#pragma once

#include <cstddef>
#include <string_view>

namespace oxa::platform::utf8 {

struct Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0; // 0: the byte at the position does not start a valid sequence
};

inline Sequence Decode(std::string_view s, std::size_t pos) {
    const std::size_t avail = s.size() - pos;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    const auto cont = [&](std::size_t i) { return i < avail && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (!cont(1)) return {};
        return {char32_t(lead & 0x1F) << 6 | (b(1) & 0x3F), 2};
    }
    // The second byte's range is what excludes overlong forms (E0, F0), surrogates (ED) and
    // code points above U+10FFFF (F4).
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
        if (avail < 2 || b(1) < lo || b(1) > hi || !cont(2)) return {};
        return {char32_t(lead & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
        if (avail < 2 || b(1) < lo || b(1) > hi || !cont(2) || !cont(3)) return {};
        return {char32_t(lead & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                    char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F),
                4};
    }
    return {};
}

} // namespace oxa::platform::utf8
