#include "core/memory_hooks.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "core/thread_context.h"

namespace oxa::unp {
namespace {

enum class Heap : std::uint8_t { C, Engine, EngineItem };

struct Origin {
    Heap heap;
    int32_t ctx;
    OxaUnpRelease release; // the callback in force when the block was granted
};

// The callbacks are process-wide (MemInit stores them once); blocks are tracked in one map.
struct State {
    std::mutex lock;
    MemoryCallbacks callbacks;
    std::unordered_map<void*, Origin> blocks;
};

State& GlobalState() {
    static State state;
    return state;
}

MemoryCallbacks Callbacks() {
    State& s = GlobalState();
    std::lock_guard lock(s.lock);
    return s.callbacks;
}

void Remember(void* block, Origin origin) {
    State& s = GlobalState();
    std::lock_guard lock(s.lock);
    s.blocks.emplace(block, origin);
}

// Releases through the allocator that granted the block. A block we never handed out is
// left alone rather than passed to a heap that does not own it.
void Release(void* block) {
    if (block == nullptr) return;
    Origin origin{};
    {
        State& s = GlobalState();
        std::lock_guard lock(s.lock);
        auto it = s.blocks.find(block);
        if (it == s.blocks.end()) return;
        origin = it->second;
        s.blocks.erase(it);
    }
    if (origin.heap == Heap::C || origin.release == nullptr) {
        std::free(block);
    } else {
        origin.release(origin.ctx, block);
    }
}

void* Grant(OxaUnpAllocate allocate, OxaUnpRelease release, Heap heap, int32_t ctx,
            std::size_t size) {
    if (allocate != nullptr) {
        if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
        void* block = nullptr;
        if (allocate(ctx, &block, static_cast<uint32_t>(size)) != 0 || block == nullptr) {
            return nullptr;
        }
        Remember(block, {heap, ctx, release});
        return block;
    }
    void* block = std::malloc(size);
    if (block != nullptr) Remember(block, {Heap::C, ctx, nullptr});
    return block;
}

} // namespace

void SetMemoryCallbacks(const MemoryCallbacks& callbacks) {
    State& s = GlobalState();
    std::lock_guard lock(s.lock);
    s.callbacks = callbacks;
}

void* HookedAlloc(std::size_t size) {
    const MemoryCallbacks cb = Callbacks();
    return Grant(cb.allocate, cb.release, Heap::Engine, CurrentContext(), size == 0 ? 1 : size);
}

void HookedFree(void* block) { Release(block); }

void* ItemBufferAlloc(int32_t ctx, std::size_t size) {
    if (size == 0) return nullptr;
    const MemoryCallbacks cb = Callbacks();
    return Grant(cb.itemAllocate, cb.itemRelease, Heap::EngineItem, ctx, size);
}

void ItemBufferFree(void* block) { Release(block); }

} // namespace oxa::unp
