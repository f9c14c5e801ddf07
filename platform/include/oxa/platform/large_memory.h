// Room for large, long-lived tables (the base tables, the signature prefilter, a decoder's
// dictionary): blocks of 1 MiB and more are mapped on their own, aligned to 2 MiB and marked
// for huge pages, so that filling them costs a few page faults and TLB entries instead of one
// per 4 KiB page (most of the time of a large base load went there). Smaller blocks come from
// the ordinary heap. The kernel may still back a block with small pages; only speed differs.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace oxa::platform {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;

// A zero-filled block of `bytes` (at least 1) or null; release it with the same size.
[[nodiscard]] void* AllocateLarge(std::size_t bytes) noexcept;
void ReleaseLarge(void* at, std::size_t bytes) noexcept;

// Asks for huge pages over the whole aligned 2 MiB ranges inside [at, at + bytes): for a large
// block from elsewhere (the heap, a library's allocation) before it is first filled.
void AdviseHugePages(void* at, std::size_t bytes) noexcept;

// One zero-filled block from AllocateLarge, released with it. Its pages are mapped when first
// touched, so a large window of which an input uses little costs only what it uses.
class LargeBlock {
  public:
    LargeBlock() = default;
    // Throws std::bad_alloc when the block cannot be mapped.
    explicit LargeBlock(std::size_t bytes) : at_(AllocateLarge(bytes)), bytes_(bytes) {
        if (at_ == nullptr) throw std::bad_alloc();
    }
    LargeBlock(LargeBlock&& other) noexcept : at_(other.at_), bytes_(other.bytes_) {
        other.at_ = nullptr;
    }
    LargeBlock& operator=(LargeBlock&& other) noexcept {
        std::swap(at_, other.at_);
        std::swap(bytes_, other.bytes_);
        return *this;
    }
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock() { ReleaseLarge(at_, bytes_); }

    [[nodiscard]] std::byte* data() const { return static_cast<std::byte*>(at_); }
    [[nodiscard]] std::size_t size() const { return at_ == nullptr ? 0 : bytes_; }
    explicit operator bool() const { return at_ != nullptr; }

  private:
    void* at_ = nullptr;
    std::size_t bytes_ = 0;
};

// An allocator for containers that may grow large: blocks of kLargeBlockBytes and more go to
// AllocateLarge, the rest to the heap.
template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kLargeBlockBytes) return std::allocator<T>().allocate(n);
        void* at = AllocateLarge(n * sizeof(T));
        if (at == nullptr) throw std::bad_alloc();
        return static_cast<T*>(at);
    }
    void deallocate(T* at, std::size_t n) noexcept {
        if (n * sizeof(T) < kLargeBlockBytes)
            std::allocator<T>().deallocate(at, n);
        else
            ReleaseLarge(at, n * sizeof(T));
    }
    template <class U> bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

} // namespace oxa::platform
