// The program's fixed texts: banner, help screen, result lines with their path shortening,
// and the detection-name list.
#pragma once

#include "io.h"
#include "oxa/engine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::client {
class Engine;
}

namespace oxa::console {

void PrintBanner(Console& console, const TEngineInfo& info);
void PrintHelp(Console& console);
// The heading, then every name the engine lists, each on a line of console and log.
void PrintVirusList(Console& console, const client::Engine& engine);

// The status that follows an object's text: " - Ok", " - Infected <name>" ... with the
// action tag of `actionState`; empty for a code that has none.
// The console's own tag beside the engine's action states (OXA_ACTION_STATE_*): a cure was
// asked for and the detection has none.
inline constexpr int kActionStateIncurable = -1;

std::string ResultStatus(int code, std::string_view virusName, int actionState);
Colour ResultColour(int code);

// `text` shortened to leave room for `statusLength` characters in `width` columns (see the
// file's comment on the method). Text that fits is returned unchanged.
std::u32string ShortenToFit(std::u32string_view text, int width, std::size_t statusLength);

// One object's result. `progress`: a clean object is shown on a line that the next result
// overwrites, and is not logged. Without `progress` every result is a finished line.
void PrintScanResult(Console& console, std::string_view text, int code, std::string_view virusName,
                     bool progress, int actionState);

} // namespace oxa::console
