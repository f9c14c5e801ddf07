// The unpacker family and the shown name of each archive type code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxa::engine::recursion {

struct ArchiveFamily {
    std::string_view prefix;   // of the unpacker's exports: prefix + "_Open" ...
    std::u16string_view shown; // in display names
};

// Nothing for a code without a family.
std::optional<ArchiveFamily> FamilyOf(std::int32_t archType);

} // namespace oxa::engine::recursion
