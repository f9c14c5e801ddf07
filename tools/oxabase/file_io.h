#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::oxabase {

std::expected<std::vector<std::uint8_t>, std::string> ReadFile(const std::string& path);
// Writes through a temporary name in the same folder and renames it over `path`, so that a
// failed run never leaves a half-written container behind.
std::expected<void, std::string> WriteFile(const std::string& path,
                                           std::span<const std::uint8_t> bytes);

} // namespace oxa::oxabase
