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

// The walk of a code's row in oxa/container_types.hpp when the row's option bit is set: the
// embedded-executable walk for executables in an executable, the archive walk for every other
// row. A code without a row, a clear bit or no options: None.
[[nodiscard]] ContainerWalk ContainerWalkFor(std::int32_t archType, const TScanOptions* options);

} // namespace oxa::engine
