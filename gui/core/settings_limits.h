// Limits of the window program's own files, one constant each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::gui::settings_limits {

// The settings file holds 28 short keys; a larger file is not ours to parse whole, and is
// left untouched rather than rewritten from a partial read.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1u << 20;

// Owner only: the proxy password is stored as plain text.
inline constexpr unsigned kSettingsFileMode = 0600;

// "[Ver]" CR LF and a 16-character date CR LF fit many times over; a longer first or second
// line is not the bases date.
inline constexpr std::size_t kBasesDateHeadBytes = 256;
inline constexpr std::size_t kBasesDateLength = 16;

} // namespace oxa::gui::settings_limits
