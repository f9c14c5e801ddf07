// The check value the loop guards compare: OxaHal's CRC32Update from 0 over all of an
// object's bytes.
#pragma once

#include "oxa/scan_records.h"
#include "oxa/services.h"

#include <cstdint>
#include <optional>
#include <span>

namespace oxa::engine::recursion {

std::uint32_t CheckValueOf(const TEngineFunctions& services, std::span<const std::uint8_t> bytes);

// Of an opened object (memory block or open file); nothing when it cannot be read whole.
std::optional<std::uint32_t> CheckValueOf(const TEngineFunctions& services,
                                          const TScanObject& object);

} // namespace oxa::engine::recursion
