// Container type codes, as the scan record's ArchType carries them: the classifier uses the
// one table of oxa/container_types.hpp under its own names.
#pragma once

#include "oxa/container_types.hpp"

#include <string_view>

namespace oxa::classify {

using ArchiveType = ContainerType;
using oxa::Code;

// The type's shown name; "none" for kNone and "unknown" for a code without a row.
[[nodiscard]] std::string_view NameOf(ArchiveType type);

} // namespace oxa::classify
