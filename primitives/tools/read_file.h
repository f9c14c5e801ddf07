#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace oxa::hal::tool {

// Reads a whole regular file of at most maxBytes; the error is a one-line message.
std::expected<std::vector<std::uint8_t>, std::string> ReadWholeFile(const std::string& path,
                                                                    std::uint64_t maxBytes);

} // namespace oxa::hal::tool
