// The 64 handle slots: each slot's four OxaMM blocks, its callbacks and its lock.
//
// A slot is free when none of its four blocks is held and in use when its scan object is.
// AVEInit and AVEUnLoad change slots under the engine lock; scans read their own slot
// without it (callers never release a handle that is scanning), so the scan object's
// reference is published last and read with acquire ordering.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace oxa::engine {

struct HandleSlot {
    THandleControl* control = nullptr;
    std::atomic<TScanObject*> object{nullptr};
    TScanWork* work = nullptr;
    TTextWork* text = nullptr;
    TItemCallback itemCallback = nullptr;
    TRegistryCallback registryCallback = nullptr;
    // The 500 line strings the text work block refers to: each a 4-byte length, 255 bytes
    // and a zero.
    std::vector<std::uint8_t> lineStorage;
    // The handle's lock. It lives here rather than in THandleControl.Lock: that field sits at
    // an odd offset, where no lock object may be placed.
    std::recursive_mutex lock;
    // The thread that runs a scan on this handle now; an item callback that scans the same
    // handle again would overwrite the running scan object.
    std::atomic<std::thread::id> scanningThread{};

    bool free() const {
        return control == nullptr && object.load(std::memory_order_acquire) == nullptr &&
               work == nullptr && text == nullptr;
    }
};

// The slot of handle 1..64; null for any other number.
HandleSlot* SlotOf(std::int32_t handle);

// The slot of a handle whose slot is in use; null otherwise.
HandleSlot* SlotInUse(std::int32_t handle);

// The lowest free handle, 0 when all 64 are in use. Under the engine lock.
std::int32_t LowestFreeHandle();

// Registers the handle with OxaMM and obtains its four blocks; on any failure gives back
// what it obtained, ends the registration and leaves the slot free. Under the engine lock.
[[nodiscard]] bool AcquireHandleMemory(std::int32_t handle, TItemCallback itemCallback,
                                       TRegistryCallback registryCallback);

// Gives back the four blocks and the registration; the slot is free afterwards.
void ReleaseHandleMemory(std::int32_t handle);

// Sets or reads the handle's break byte; it may be set from any thread during a scan.
void SetBreak(const HandleSlot& slot, bool on);
bool BreakRequested(const HandleSlot& slot);

} // namespace oxa::engine
