// Shared by the base subcommands (compile, update): a payload packed with a key file.
#pragma once

#include "container_writer.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::oxabase {

std::expected<std::vector<std::uint8_t>, std::string>
PackBase(std::span<const std::uint8_t> payload, const std::string& keyPath, Kind kind);

} // namespace oxa::oxabase
