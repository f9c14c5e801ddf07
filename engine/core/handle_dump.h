// Error dumps from the engine's exception frames: the frame names its unit and routine and
// a message, and the dump records the handle's top object (never a container item).
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>
#include <string_view>

namespace oxa::engine {

// Writes the dump for `object`, the handle's top object. Never throws.
void WriteDump(std::int32_t handle, const TScanObject& object, std::string_view source,
               std::string_view message) noexcept;
// The same for the top object of a handle in use (the cure interpreter's and the script
// scan's frames, which hold only an item); nothing for any other handle.
void WriteDump(std::int32_t handle, std::string_view source, std::string_view message) noexcept;

} // namespace oxa::engine
