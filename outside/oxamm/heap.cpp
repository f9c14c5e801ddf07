#include "heap.h"

#include "oxa/oxamm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace oxa::mm {
namespace {

bool Cacheable(uint32_t size, BlockKind kind) {
    return size >= kCacheMinBlock &&
           size <= (kind == BlockKind::Item ? kItemCacheMaxBlock : kCacheMaxBlock);
}

uint32_t CapacityFor(uint32_t size, BlockKind kind) {
    if (!Cacheable(size, kind)) return std::max<uint32_t>(size, 1);
    // Items come in every size: rounded to a quarter of their power of two, so that the next
    // item of about the same size finds a block (a little slack costs less than fresh pages).
    const uint32_t granule =
        kind == BlockKind::Item ? std::max(kCacheGranule, std::bit_floor(size) / 4) : kCacheGranule;
    return (size + (granule - 1)) / granule * granule;
}

} // namespace

bool Heap::RefusedByControls(int32_t owner, uint32_t size, BlockKind kind) {
    const uint64_t ordinal = requests_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (controls_.failNth && *controls_.failNth == ordinal) return true;
    if (controls_.failOwner && *controls_.failOwner == owner) return true;
    if (kind == BlockKind::Item && controls_.itemCap && size > *controls_.itemCap) return true;
    return false;
}

bool Heap::RefusedByCaps(const Owner& owner, uint32_t size, BlockKind kind) const {
    if (controls_.ownerCap && owner.usage.bytes + size > *controls_.ownerCap) return true;
    if (kind == BlockKind::Item && controls_.itemLive && owner.items >= *controls_.itemLive)
        return true;
    return false;
}

void Heap::Charge(const Record& record, int direction) {
    Owner& owner = OwnerOf(record.owner);
    if (direction > 0) {
        owner.usage.bytes += record.size;
        owner.usage.blocks += 1;
        if (record.kind == BlockKind::Item) owner.items += 1;
    } else {
        owner.usage.bytes -= record.size;
        owner.usage.blocks -= 1;
        if (record.kind == BlockKind::Item) owner.items -= 1;
    }
}

// The smallest cached block of at least `capacity` and at most half as much again; `capacity`
// becomes the block's own.
Heap::Memory Heap::TakeCached(uint32_t& capacity) {
    auto it = cache_.lower_bound(capacity);
    if (it == cache_.end() || it->first - capacity > capacity / 2) return nullptr;
    capacity = it->first;
    Memory memory = std::move(it->second);
    cache_.erase(it);
    cacheBytes_ -= capacity;
    return memory;
}

int32_t Heap::Allocate(int32_t owner, void** block, uint32_t size, BlockKind kind) {
    if (block == nullptr || !ValidOwner(owner)) return OXAMM_E_ARGUMENT;
    if (RefusedByControls(owner, size, kind)) return OXAMM_E_NO_MEMORY;

    Record record;
    record.size = size;
    record.capacity = CapacityFor(size, kind);
    record.owner = owner;
    record.kind = kind;
    {
        // Charged before the memory exists so that concurrent requests see the caps.
        std::lock_guard lock(mutex_);
        if (RefusedByCaps(OwnerOf(owner), size, kind)) return OXAMM_E_NO_MEMORY;
        Charge(record, +1);
        if (Cacheable(size, kind)) record.memory = TakeCached(record.capacity);
    }
    // Item blocks are written whole by the unpacker (and handed out cut to what was written),
    // so they are not zero-filled; the engine's own blocks are.
    if (kind == BlockKind::Item) {
        if (!record.memory)
            record.memory.reset(static_cast<std::byte*>(std::malloc(record.capacity)));
    } else if (record.memory) {
        std::memset(record.memory.get(), 0, size);
    } else {
        record.memory.reset(static_cast<std::byte*>(std::calloc(record.capacity, 1)));
    }

    std::lock_guard lock(mutex_);
    if (!record.memory) {
        Charge(record, -1);
        return OXAMM_E_NO_MEMORY;
    }
    void* address = record.memory.get();
    try {
        blocks_.emplace(address, std::move(record));
    } catch (const std::bad_alloc&) {
        Charge(record, -1); // emplace leaves its argument intact when it throws
        return OXAMM_E_NO_MEMORY;
    }
    *block = address;
    return OXAMM_OK;
}

void Heap::Free(void* block) {
    if (block == nullptr) return;
    Memory released; // freed after the lock is dropped
    std::lock_guard lock(mutex_);
    auto node = blocks_.extract(block);
    if (node.empty()) return;
    Record& record = node.mapped();
    Charge(record, -1);
    if (Cacheable(record.size, record.kind) && cacheBytes_ + record.capacity <= kCacheMaxBytes) {
        try {
            cache_.emplace(record.capacity, std::move(record.memory));
            cacheBytes_ += record.capacity;
            return;
        } catch (const std::bad_alloc&) {
            // fall through: the block simply goes back to the system
        }
    }
    released = std::move(record.memory);
}

int32_t Heap::Reallocate(int32_t owner, void** block, uint32_t size, BlockKind kind) {
    if (block == nullptr) return OXAMM_E_ARGUMENT;
    void* old = *block;
    if (old == nullptr) return Allocate(owner, block, size, kind);
    const uint32_t oldSize = SizeOf(old);
    if (!Owns(old)) return OXAMM_E_ARGUMENT;

    void* fresh = nullptr;
    if (int32_t code = Allocate(owner, &fresh, size, kind); code != OXAMM_OK) return code;
    std::memcpy(fresh, old, std::min(oldSize, size));
    Free(old);
    *block = fresh;
    return OXAMM_OK;
}

bool Heap::Owns(const void* block) const {
    std::lock_guard lock(mutex_);
    return blocks_.contains(block);
}

uint32_t Heap::SizeOf(const void* block) const {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(block);
    return it == blocks_.end() ? 0 : it->second.size;
}

bool Heap::Register(int32_t owner) {
    // Only the engine and its handles register; -1 is a thread without a handle.
    if (owner < 0 || owner > kMaxOwner) return false;
    std::lock_guard lock(mutex_);
    OwnerOf(owner).registered = true;
    return true;
}

void Heap::Unregister(int32_t owner) {
    if (!ValidOwner(owner)) return;
    std::lock_guard lock(mutex_);
    OwnerOf(owner).registered = false;
}

int32_t Heap::RegisteredCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(
        std::count_if(owners_.begin(), owners_.end(), [](const Owner& o) { return o.registered; }));
}

OwnerUsage Heap::Usage(int32_t owner) const {
    if (!ValidOwner(owner)) return {};
    std::lock_guard lock(mutex_);
    return OwnerOf(owner).usage;
}

Heap& TheHeap() {
    // Placement into static storage keeps the heap alive through every exit-time destructor.
    alignas(Heap) static std::byte storage[sizeof(Heap)];
    static Heap* heap = ::new (storage) Heap(LoadedTestControls());
    return *heap;
}

} // namespace oxa::mm
