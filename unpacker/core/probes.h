// The tar probe the engine calls while it classifies an object (the Wise probe lives with its
// reader, wise/wise_probe.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace oxa::unp {

// True when the bytes start with a tar header: a name, then mode, owner, group, size, time,
// checksum and type flag written in octal (the checksum's value is not verified), and a
// zero link name.
bool LooksLikeTar(std::span<const std::byte> bytes);

} // namespace oxa::unp
