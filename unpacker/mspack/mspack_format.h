// What the mspack readers check themselves before handing a container to libmspack, which
// parses the rest: the signatures at the container's first byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace oxa::unp::mspack {

// A cabinet header opens with "MSCF" and a reserved 32-bit field that is zero.
inline constexpr std::string_view kCabinetSignature{"MSCF\0\0\0\0", 8};
// A compiled help file opens with "ITSF" and its format version (3).
inline constexpr std::string_view kChmSignature{"ITSF"};

// Entries of a help file whose names begin with these are the help system's own (indexes,
// search tables, the file system's directory), not pages.
inline constexpr std::string_view kChmSystemPrefixes[] = {"/#", "/$"};

} // namespace oxa::unp::mspack
