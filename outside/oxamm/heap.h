// The owner-charged heap behind the memory library's exports.
//
// Every block given out is recorded in one map from its address to its owner, size and
// kind, so that ownership questions are exact (a block is ours only while it is live) and
// every owner's live bytes are known at any time. Released blocks of middling size are kept
// in a bounded cache keyed by rounded capacity and zeroed again when handed out as the
// engine's own blocks, since the engine relies on zero-filled memory; item blocks (which the
// unpacker writes whole) are neither zeroed nor taken fresh from calloc. One mutex guards the map, the owners and the cache;
// clearing and copying happen outside it.
#pragma once

#include "mm_limits.h"
#include "test_controls.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace oxa::mm {

enum class BlockKind : uint8_t { Plain, Item };

struct OwnerUsage {
    uint64_t bytes = 0;
    uint32_t blocks = 0;
};

class Heap {
  public:
    explicit Heap(const TestControls& controls) : controls_(controls) {}

    // 0 and the block in *block, or an OXAMM_E_* code and *block untouched.
    [[nodiscard]] int32_t Allocate(int32_t owner, void** block, uint32_t size, BlockKind kind);
    [[nodiscard]] int32_t Reallocate(int32_t owner, void** block, uint32_t size, BlockKind kind);
    void Free(void* block);

    bool Owns(const void* block) const;
    uint32_t SizeOf(const void* block) const;

    bool Register(int32_t owner);
    void Unregister(int32_t owner);
    int32_t RegisteredCount() const;

    OwnerUsage Usage(int32_t owner) const;

    static bool ValidOwner(int32_t owner) { return owner >= kMinOwner && owner <= kMaxOwner; }

  private:
    struct CFree {
        void operator()(std::byte* p) const { std::free(p); }
    };
    using Memory = std::unique_ptr<std::byte, CFree>;

    struct Record {
        Memory memory;
        uint32_t size = 0;
        uint32_t capacity = 0; // bytes actually behind the block
        int32_t owner = 0;
        BlockKind kind = BlockKind::Plain;
    };

    struct Owner {
        OwnerUsage usage;
        uint64_t items = 0;
        bool registered = false;
    };

    bool RefusedByControls(int32_t owner, uint32_t size, BlockKind kind);
    bool RefusedByCaps(const Owner& owner, uint32_t size, BlockKind kind) const;
    Owner& OwnerOf(int32_t owner) { return owners_[static_cast<std::size_t>(owner - kMinOwner)]; }
    const Owner& OwnerOf(int32_t owner) const {
        return owners_[static_cast<std::size_t>(owner - kMinOwner)];
    }
    void Charge(const Record& record, int direction);
    Memory TakeCached(uint32_t& capacity);

    const TestControls& controls_;
    std::atomic<uint64_t> requests_{0};

    mutable std::mutex mutex_;
    std::unordered_map<const void*, Record> blocks_;
    std::array<Owner, kOwnerSlots> owners_{};
    std::multimap<uint32_t, Memory> cache_;
    uint64_t cacheBytes_ = 0;
};

// The process-wide instance; never destroyed, so that releases from other libraries'
// exit-time destructors still find it.
Heap& TheHeap();

} // namespace oxa::mm
