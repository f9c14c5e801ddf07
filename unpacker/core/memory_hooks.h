// The library's memory: working blocks charged to the engine handle of the calling thread
// (HookedAlloc) and item buffers from the engine's item allocator (ItemBufferAlloc).
//
// Every block remembers where it came from (the engine's allocator for a given handle, its
// item allocator, or the C heap), so that a release goes back to the heap that owns it,
// whichever thread releases it. Decoder threads of a third-party library have no context
// and would otherwise send blocks to the wrong heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "oxa/unpacker.h"

namespace oxa::unp {

struct MemoryCallbacks {
    OxaUnpAllocate allocate = nullptr;
    OxaUnpReallocate reallocate = nullptr;
    OxaUnpRelease release = nullptr;
    OxaUnpOwns owns = nullptr;
    OxaUnpAllocate itemAllocate = nullptr;
    OxaUnpReallocate itemReallocate = nullptr;
    OxaUnpRelease itemRelease = nullptr;
};

void SetMemoryCallbacks(const MemoryCallbacks& callbacks);

// A block from the engine for the calling thread's context, or from the C heap when no
// allocate callback is set. Null when refused.
void* HookedAlloc(std::size_t size);
void HookedFree(void* block);

// An item buffer for engine handle `ctx`; null for size 0 or when the allocator refuses.
void* ItemBufferAlloc(int32_t ctx, std::size_t size);
void ItemBufferFree(void* block);

// An owned item buffer.
class ItemBuffer {
  public:
    ItemBuffer() = default;
    static ItemBuffer Allocate(int32_t ctx, std::size_t size) {
        return ItemBuffer(static_cast<std::byte*>(ItemBufferAlloc(ctx, size)), size);
    }
    ItemBuffer(ItemBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ItemBuffer& operator=(ItemBuffer&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~ItemBuffer() { reset(); }
    void reset() {
        if (data_ != nullptr) ItemBufferFree(data_);
        data_ = nullptr;
        size_ = 0;
    }
    // The bytes actually written, when fewer than were granted.
    void Truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
    std::byte* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    ItemBuffer(std::byte* data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace oxa::unp
