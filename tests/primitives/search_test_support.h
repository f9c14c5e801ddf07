// Test support for the search, comparison, copy and position primitives: memory fenced by
// inaccessible pages, so that any read or write outside a range faults at once, and random
// data over a small alphabet, which produces many near-matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace oxa::hal::testing_support {

// `capacity` usable bytes between two PROT_NONE pages. Ranges are handed out flush against
// either guard: AtEnd(n) ends right before the back guard, AtStart(n) begins right after the
// front guard.
class GuardedRegion {
  public:
    explicit GuardedRegion(std::size_t capacity) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usable_ = (capacity + page - 1) / page * page;
        mapped_ = usable_ + 2 * page;
        void* base =
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            mapped_ = 0;
            return;
        }
        base_ = static_cast<std::uint8_t*>(base);
        if (mprotect(base_, page, PROT_NONE) != 0 ||
            mprotect(base_ + page + usable_, page, PROT_NONE) != 0) {
            ADD_FAILURE() << "mprotect failed";
        }
        first_ = base_ + page;
    }
    ~GuardedRegion() {
        if (base_ != nullptr) munmap(base_, mapped_);
    }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    std::span<std::uint8_t> AtStart(std::size_t n) { return {first_, n}; }
    std::span<std::uint8_t> AtEnd(std::size_t n) { return {first_ + usable_ - n, n}; }
    std::span<std::uint8_t> Place(std::size_t n, bool atEnd) {
        return atEnd ? AtEnd(n) : AtStart(n);
    }

  private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* first_ = nullptr;
    std::size_t usable_ = 0;
    std::size_t mapped_ = 0;
};

// Bytes drawn from {'a', 'b'}.
inline std::vector<std::uint8_t> TwoLetterBytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>('a' + (rng() & 1));
    return bytes;
}

inline std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Copies `bytes` into a guarded range and returns that range.
inline std::span<std::uint8_t> PlaceCopy(GuardedRegion& region, std::span<const std::uint8_t> bytes,
                                         bool atEnd) {
    auto range = region.Place(bytes.size(), atEnd);
    std::copy(bytes.begin(), bytes.end(), range.begin());
    return range;
}

} // namespace oxa::hal::testing_support
