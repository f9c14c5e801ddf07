// AVEScanRegistry.
#include "handle_table.h"
#include "requests.h"
#include "scanners.h"

namespace oxa::engine {

void ScanRegistry(std::int32_t handle) {
    if (SlotInUse(handle) != nullptr) FScanReg(handle);
}

} // namespace oxa::engine
