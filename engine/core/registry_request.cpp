// AVEScanRegistry.
#include "handle_table.h"
#include "requests.h"

namespace oxa::engine {

void ScanRegistry(const ScanMethods& methods, std::int32_t handle) {
    const HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr || methods.registry == nullptr || slot->registryCallback == nullptr) return;
    methods.registry(handle, slot->registryCallback);
}

} // namespace oxa::engine
