// A POSIX ustar archive of regular-file members, built in memory (update archives).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::oxabase {

struct TarMember {
    std::string name; // at most 100 bytes
    std::vector<std::uint8_t> bytes;
};

std::expected<std::vector<std::uint8_t>, std::string>
WriteUstar(std::span<const TarMember> members);

} // namespace oxa::oxabase
