// FindMemory: Horspool's variant of Boyer-Moore.
//
// The shift table maps a byte value to the distance from its rightmost occurrence in the
// pattern to the pattern's end (the pattern length when it does not occur); the pattern's last
// byte maps to 0, which doubles as the "compare here" signal. Position p is the buffer byte
// aligned with the pattern's last byte: a non-zero shift moves the window without comparing, a
// zero shift compares the rest of the window and then moves one byte on. A byte that does not
// occur in the pattern (the common case) moves the window by the whole pattern length.
//
// The table lives on the caller's stack, so concurrent searches never disturb each other. It
// holds bytes: shifts above 255 are capped, which only moves the window less far and never past
// a match. The forms differ only in how they fill it (4, 8 or 16 bytes per store). Ranges with
// few window positions skip the table and test each position directly, as filling 256 bytes
// would cost more than the search.
#include "forms_search.h"

#include <cstring>
#include <emmintrin.h>
#include <mmintrin.h>

namespace oxa::hal {
namespace {

// Up to this many window positions the direct test beats building the table.
constexpr std::int32_t kDirectSearchPositions = 64;
constexpr std::int32_t kMaxShift = 255;

struct alignas(16) ShiftTable {
    std::uint8_t shift[256];
};

using FillFn = void (*)(ShiftTable& table, std::uint8_t value);

void FillGeneric(ShiftTable& table, std::uint8_t value) {
    const std::uint32_t word = value * 0x01010101u;
    for (int i = 0; i < 256; i += 4)
        std::memcpy(table.shift + i, &word, 4);
}

void FillMmx(ShiftTable& table, std::uint8_t value) {
    const __m64 block = _mm_set1_pi8(static_cast<char>(value));
    for (int i = 0; i < 256; i += 8)
        std::memcpy(table.shift + i, &block, 8);
    _mm_empty();
}

void FillSse2(ShiftTable& table, std::uint8_t value) {
    const __m128i block = _mm_set1_epi8(static_cast<char>(value));
    for (int i = 0; i < 256; i += 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(table.shift + i), block);
    }
}

// The window ending at p (its last byte already known equal) matches the pattern's first
// m - 1 bytes, compared from the back as a mismatch near the end is likelier in text.
bool RestMatches(const std::uint8_t* window, const std::uint8_t* pattern, std::int32_t m) {
    for (std::int32_t i = m - 2; i >= 0; --i) {
        if (window[i] != pattern[i]) return false;
    }
    return true;
}

std::int32_t DirectSearch(const std::uint8_t* buffer, const std::uint8_t* pattern, std::int32_t n,
                          std::int32_t m) {
    const std::uint8_t last = pattern[m - 1];
    for (std::int32_t start = 0; start <= n - m; ++start) {
        if (buffer[start + m - 1] == last && RestMatches(buffer + start, pattern, m)) return start;
    }
    return -1;
}

template <FillFn Fill>
std::int32_t Search(const void* bufferAddress, const void* patternAddress, std::int32_t n,
                    std::int32_t m) {
    if (m < 0 || m > n) return -1;
    if (m == 0) return 0;
    const auto* buffer = static_cast<const std::uint8_t*>(bufferAddress);
    const auto* pattern = static_cast<const std::uint8_t*>(patternAddress);
    if (n - m < kDirectSearchPositions) return DirectSearch(buffer, pattern, n, m);

    ShiftTable table;
    const std::uint8_t skip = static_cast<std::uint8_t>(m < kMaxShift ? m : kMaxShift);
    Fill(table, skip);
    for (std::int32_t i = 0; i < m; ++i) {
        const std::int32_t distance = m - 1 - i;
        table.shift[pattern[i]] =
            static_cast<std::uint8_t>(distance < kMaxShift ? distance : kMaxShift);
    }

    // 64-bit so that p + shift cannot overflow next to the largest buffer length.
    const std::int64_t end = n;
    std::int64_t p = m - 1;
    while (p < end) {
        // Bytes that do not occur in the pattern move the window by the whole pattern. The next
        // position then does not depend on the loaded value, so with the branch predicted the
        // loads of successive positions overlap instead of waiting for each other.
        while (table.shift[buffer[p]] == skip) {
            p += skip;
            if (p >= end) return -1;
        }
        const std::uint8_t shift = table.shift[buffer[p]];
        if (shift != 0) {
            p += shift;
            continue;
        }
        const std::int64_t start = p - m + 1;
        if (RestMatches(buffer + start, pattern, m)) return static_cast<std::int32_t>(start);
        ++p;
    }
    return -1;
}

} // namespace

std::int32_t FindMemoryGeneric(const void* buffer, const void* pattern, std::int32_t bufferLength,
                               std::int32_t patternLength) {
    return Search<FillGeneric>(buffer, pattern, bufferLength, patternLength);
}

std::int32_t FindMemoryMmx(const void* buffer, const void* pattern, std::int32_t bufferLength,
                           std::int32_t patternLength) {
    return Search<FillMmx>(buffer, pattern, bufferLength, patternLength);
}

std::int32_t FindMemorySse2(const void* buffer, const void* pattern, std::int32_t bufferLength,
                            std::int32_t patternLength) {
    return Search<FillSse2>(buffer, pattern, bufferLength, patternLength);
}

} // namespace oxa::hal
