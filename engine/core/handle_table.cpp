#include "handle_table.h"

#include "engine_limits.h"
#include "outside_call.h"
#include "service_table.h"
#include "unpacker_binding.h"

#include <array>

namespace oxa::engine {

namespace {

std::array<HandleSlot, kMaxHandles> gSlots;

template <class Record> Record* Allocate(std::int32_t owner) {
    void* block = nullptr;
    const std::int32_t answer = CallOutside(Services().AllocateMemory, std::int32_t{-1}, owner,
                                            &block, static_cast<std::uint32_t>(sizeof(Record)));
    return answer == 0 ? static_cast<Record*>(block) : nullptr;
}

template <class Record> void Free(std::int32_t owner, Record*& block) {
    if (block != nullptr) CallOutsideVoid(Services().FreeMemory, owner, static_cast<void*>(block));
    block = nullptr;
}

// Each line string: its signed 32-bit length, kTextLineBytes bytes and a zero.
constexpr std::size_t kLineStride = 4 + kTextLineBytes + 1;

void GiveLines(HandleSlot& slot) {
    slot.lineStorage.assign(kLineStride * OXA_TEXT_LINES, 0);
    for (int i = 0; i < OXA_TEXT_LINES; ++i) {
        std::uint8_t* length = slot.lineStorage.data() + kLineStride * static_cast<std::size_t>(i);
        records::Store(length, kTextLineBytes);
        records::SetLine(*slot.text, i, length + 4);
    }
}

void EmptyLines(HandleSlot& slot) {
    if (slot.text != nullptr)
        for (int i = 0; i < OXA_TEXT_LINES; ++i)
            records::SetLine(*slot.text, i, nullptr);
    slot.lineStorage = {};
}

} // namespace

HandleSlot* SlotOf(std::int32_t handle) {
    // Unsigned comparison: negative handles are outside the range too.
    if (handle == 0 || static_cast<std::uint32_t>(handle) > static_cast<std::uint32_t>(kMaxHandles))
        return nullptr;
    return &gSlots[static_cast<std::size_t>(handle - 1)];
}

HandleSlot* SlotInUse(std::int32_t handle) {
    HandleSlot* slot = SlotOf(handle);
    if (slot == nullptr || slot->object.load(std::memory_order_acquire) == nullptr) return nullptr;
    return slot;
}

// Lets the unpacker's decoders see this handle's break byte (the unpacker may be missing).
static void WatchBreakInUnpacker(std::int32_t handle, const std::uint8_t* flag) {
    if (const auto watch = Unpacker().setBreakFlag)
        CallOutside(watch, std::int32_t{0}, handle, flag);
}

std::int32_t LowestFreeHandle() {
    for (std::int32_t handle = 1; handle <= kMaxHandles; ++handle)
        if (SlotOf(handle)->free()) return handle;
    return 0;
}

bool AcquireHandleMemory(std::int32_t handle, TItemCallback itemCallback,
                         TRegistryCallback registryCallback) {
    HandleSlot* found = SlotOf(handle);
    if (found == nullptr || !found->free()) return false;
    HandleSlot& slot = *found;
    // The line strings come first: a failure there has nothing to give back.
    slot.lineStorage.reserve(kLineStride * OXA_TEXT_LINES);
    if (!CallOutside(Services().RegisterCopy, false, handle)) return false;
    slot.control = Allocate<THandleControl>(handle);
    TScanObject* object = slot.control ? Allocate<TScanObject>(handle) : nullptr;
    slot.work = object ? Allocate<TScanWork>(handle) : nullptr;
    slot.text = slot.work ? Allocate<TTextWork>(handle) : nullptr;
    if (slot.text == nullptr) {
        // A failure must not cost the slot for the rest of the process.
        Free(handle, object);
        Free(handle, slot.control);
        Free(handle, slot.work);
        CallOutsideVoid(Services().UnregisterCopy, handle);
        return false;
    }
    slot.itemCallback = itemCallback;
    slot.registryCallback = registryCallback;
    WatchBreakInUnpacker(handle, &slot.control->BreakFlag);
    GiveLines(slot);
    slot.object.store(object, std::memory_order_release);
    return true;
}

void ReleaseHandleMemory(std::int32_t handle) {
    HandleSlot* found = SlotOf(handle);
    if (found == nullptr) return;
    HandleSlot& slot = *found;
    TScanObject* object = slot.object.exchange(nullptr, std::memory_order_acq_rel);
    WatchBreakInUnpacker(handle, nullptr); // before the byte's memory goes
    EmptyLines(slot);
    Free(handle, object);
    Free(handle, slot.control);
    Free(handle, slot.text);
    Free(handle, slot.work);
    CallOutsideVoid(Services().UnregisterCopy, handle);
    slot.itemCallback = nullptr;
    slot.registryCallback = nullptr;
}

void SetBreak(const HandleSlot& slot, bool on) {
    if (slot.control == nullptr) return;
    std::atomic_ref<std::uint8_t>(slot.control->BreakFlag)
        .store(on ? 1 : 0, std::memory_order_release);
}

bool BreakRequested(const HandleSlot& slot) {
    if (slot.control == nullptr) return false;
    return std::atomic_ref<std::uint8_t>(slot.control->BreakFlag).load(std::memory_order_acquire) !=
           0;
}

} // namespace oxa::engine
