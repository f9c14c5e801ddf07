// The console scanner's fixed sizes, one constant each with its reason.
#pragma once

#include <chrono>
#include <cstddef>

namespace oxa::console::limits {

// Columns used when the terminal cannot be measured: an 80-column console less the last
// column, which some terminals wrap on.
inline constexpr int kDefaultWidth = 79;
// A measured terminal narrower than this keeps kDefaultWidth: shortened paths in fewer
// columns lose too much to be useful.
inline constexpr int kMinMeasuredWidth = 60;
// The longest text one console write shows, in characters; the rest is dropped, so one
// absurd name cannot flood the terminal.
inline constexpr std::size_t kMaxWriteChars = 254;
// The bytes of one detection name the engine writes, terminating zero included.
inline constexpr std::size_t kVirusNameSize = 64;
// How often the stop watch looks for a stop signal: soon enough that a second Ctrl-C ends the
// program without a felt delay, seldom enough to cost nothing.
inline constexpr std::chrono::milliseconds kStopPollInterval{50};

} // namespace oxa::console::limits
