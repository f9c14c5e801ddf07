// Choosing among the measured forms of one operation.
#pragma once

#include <cstdint>
#include <limits>

namespace oxa::hal {

enum class Form : std::uint8_t { Generic, Mmx, Sse2 };

// A form that was not measured; it never wins.
inline constexpr std::int64_t kUnmeasured = std::numeric_limits<std::int64_t>::max();

// Ticks per candidate; the generic form is always measured.
struct FormTimes {
    std::int64_t generic = 0;
    std::int64_t mmx = kUnmeasured;
    std::int64_t sse2 = kUnmeasured;
};

// The fastest form; on equal times generic beats SSE2 and MMX, and SSE2 beats MMX.
Form PickFastest(const FormTimes& times) noexcept;

} // namespace oxa::hal
