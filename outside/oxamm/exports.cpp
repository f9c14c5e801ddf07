// The exported C face of the memory library. Nothing thrown ever leaves an export: a
// failure becomes the export's documented failure answer.
#pragma GCC visibility push(default)
#include "oxa/oxamm.h"
#pragma GCC visibility pop

#include "heap.h"

#include <atomic>
#include <limits>

using oxa::mm::BlockKind;
using oxa::mm::TheHeap;

namespace {

// Kept for the engine's sake; nothing here calls back into it.
std::atomic<const void*> gServiceTable{nullptr};

template <class F> int32_t Guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return OXAMM_E_NO_MEMORY;
    }
}

} // namespace

extern "C" {

void SaveFunctions(const void* table) {
    gServiceTable.store(table, std::memory_order_release);
}

bool RegisterCopy(int32_t owner) {
    try {
        return TheHeap().Register(owner);
    } catch (...) {
        return false;
    }
}

void UnregisterCopy(int32_t owner) {
    try {
        TheHeap().Unregister(owner);
    } catch (...) {
    }
}

int32_t GetHandlesCount(void) {
    try {
        return TheHeap().RegisteredCount();
    } catch (...) {
        return 0;
    }
}

int32_t AllocateMemory(int32_t owner, void** block, uint32_t size) {
    return Guarded([&] { return TheHeap().Allocate(owner, block, size, BlockKind::Plain); });
}

void FreeMemory(int32_t /*owner*/, void* block) {
    try {
        TheHeap().Free(block);
    } catch (...) {
    }
}

int32_t ReAllocateMemory(int32_t owner, void** block, uint32_t size) {
    return Guarded([&] { return TheHeap().Reallocate(owner, block, size, BlockKind::Plain); });
}

bool IsOurHandle(int32_t /*owner*/, const void* block) {
    try {
        return TheHeap().Owns(block);
    } catch (...) {
        return false;
    }
}

uint32_t GetMemorySize(int32_t /*owner*/, const void* block) {
    try {
        return TheHeap().SizeOf(block);
    } catch (...) {
        return 0;
    }
}

int32_t ArcAllocateMemory(int32_t owner, void** block, uint32_t size) {
    return Guarded([&] { return TheHeap().Allocate(owner, block, size, BlockKind::Item); });
}

void ArcFreeMemory(int32_t owner, void* block) {
    FreeMemory(owner, block);
}

int32_t ArcReAllocateMemory(int32_t owner, void** block, uint32_t size) {
    return Guarded([&] { return TheHeap().Reallocate(owner, block, size, BlockKind::Item); });
}

uint64_t OxaMMTestOwnerBytes(int32_t owner) {
    try {
        return TheHeap().Usage(owner).bytes;
    } catch (...) {
        return std::numeric_limits<uint64_t>::max();
    }
}

uint32_t OxaMMTestOwnerBlocks(int32_t owner) {
    try {
        return TheHeap().Usage(owner).blocks;
    } catch (...) {
        return std::numeric_limits<uint32_t>::max();
    }
}

} // extern "C"
