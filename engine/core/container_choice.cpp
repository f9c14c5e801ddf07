#include "container_choice.h"

#include "oxa/container_types.hpp"

namespace oxa::engine {

ContainerWalk ContainerWalkFor(std::int32_t archType, const TScanOptions* options) {
    const ContainerTypeRow* row = ContainerTypeOf(archType);
    if (row == nullptr || !Enabled(*row, options)) return ContainerWalk::None;
    return row->kind == ContainerKind::Embedded ? ContainerWalk::Embedded : ContainerWalk::Archive;
}

} // namespace oxa::engine
