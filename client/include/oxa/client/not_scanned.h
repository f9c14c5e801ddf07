// Why the engine did not scan an object, from its negative answer, in the words every front
// end shows: an object that was not scanned is never shown as clean.
#pragma once

#include <cstdint>
#include <string>

namespace oxa::client {

// "not scanned: cannot open" and the like; empty for an empty file, which holds nothing to
// scan (the engine answers it as a failed scan).
std::string NotScannedReason(std::int32_t code, const std::string& path);

} // namespace oxa::client
