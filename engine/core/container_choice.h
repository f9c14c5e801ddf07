// Which container walker, if any, the options allow for a container type code.
#pragma once

#include "oxa/engine.h"

#include <cstdint>

namespace oxa::engine {

enum class ContainerWalk {
    None,
    Archive,  // archives and installers: FUnARCH
    Embedded, // executables embedded in an executable: FUnMULTI
};

// Codes 1..19 by ArchiveTypes bit (code - 1), 102 by ContainerTypes bit 1, 201 and 202 by
// InstallerTypes bits 0 and 1, 301 by ContainerTypes bit 2; only the low 32 bits of each set
// count. Any other code, a clear bit or no options: None.
[[nodiscard]] ContainerWalk ContainerWalkFor(std::int32_t archType, const TScanOptions* options);

} // namespace oxa::engine
