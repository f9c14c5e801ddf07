// The live open containers. A handle is the address of its slot; the frame accepts only
// handles found here, so a null, stale or foreign handle is answered -4 instead of being
// dereferenced.
#pragma once

#include "core/container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace oxa::unp {

struct Family {
    std::string_view prefix;
    std::string_view tag;
    OpenFunction open;
    SniffFunction sniff = &NoSniffer;
};

struct Slot {
    const Family* family = nullptr;
    std::unique_ptr<Container> container;
    ItemBuffer current; // the item buffer handed out last
    int32_t nextIndex = 0;
    std::string diagnostic; // why the last answer was not an item ("" when it was, or unknown)
};

// Registers a slot; its address is the handle.
std::uintptr_t RegisterSlot(std::unique_ptr<Slot> slot);
// The slot of a live handle of `family`, or null. Valid until the handle is closed.
Slot* FindSlot(std::uintptr_t handle, const Family& family);
// The slot of a live handle of any family, or null. Valid until the handle is closed.
Slot* FindSlot(std::uintptr_t handle);
// Unregisters and returns the slot, or null for an unknown handle.
std::unique_ptr<Slot> TakeSlot(std::uintptr_t handle, const Family& family);

} // namespace oxa::unp
