/*
 * Keeps the open containers in one map from slot address to owned slot, guarded by a mutex. Each
 * function holds the lock just for its lookup or change, so a pointer from FindSlot is used
 * unlocked and must not race with TakeSlot on the same handle.
 */
#include "core/handle_registry.h"

#include <mutex>
#include <unordered_map>

namespace oxa::unp {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::unique_ptr<Slot>> slots;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

std::uintptr_t RegisterSlot(std::unique_ptr<Slot> slot) {
    // Read before the move below, which leaves slot null.
    const auto handle = reinterpret_cast<std::uintptr_t>(slot.get());
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    r.slots.emplace(handle, std::move(slot));
    return handle;
}

Slot* FindSlot(std::uintptr_t handle, const Family& family) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it = r.slots.find(handle);
    if (it == r.slots.end() || it->second->family != &family) return nullptr;
    return it->second.get();
}

Slot* FindSlot(std::uintptr_t handle) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it = r.slots.find(handle);
    return it == r.slots.end() ? nullptr : it->second.get();
}

std::unique_ptr<Slot> TakeSlot(std::uintptr_t handle, const Family& family) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.lock);
    auto it = r.slots.find(handle);
    if (it == r.slots.end() || it->second->family != &family) return nullptr;
    // Ownership leaves the map here, so the caller destroys the slot after the lock is released.
    auto slot = std::move(it->second);
    r.slots.erase(it);
    return slot;
}

} // namespace oxa::unp
