// The two probes the engine calls while it classifies an object.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace oxa::unp {

// True when the bytes start with a tar header: a name, then mode, owner, group, size, time,
// checksum and type flag written in octal (the checksum's value is not verified), and a
// zero link name.
bool LooksLikeTar(std::span<const std::byte> bytes);

// The corrected stub length when the bytes hold a Wise installer header after a stub of
// `stubLength` bytes; nothing otherwise. Every byte the test reads lies within `bytes`.
std::optional<uint32_t> WiseStubLength(std::span<const std::byte> bytes, uint32_t fileSize,
                                       uint32_t stubLength);

} // namespace oxa::unp
