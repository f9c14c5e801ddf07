// The detection methods plug in here; until they do, the dispatcher only counts the object.
#include "dispatcher.h"

#include "handle_table.h"

namespace oxa::engine {

void DispatchObject(std::int32_t handle, TScanObject& object, TScanWork& work,
                    const TScanOptions* options, std::int32_t depth) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return;
    TScanObject& top = *slot->object.load(std::memory_order_acquire);
    records::SetObjectsScanned(top, records::GetObjectsScanned(top) + 1);
}

} // namespace oxa::engine
