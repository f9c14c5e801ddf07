#include "oxa/platform/large_memory.h"

#include <cstdint>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace oxa::platform {
namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

void* AllocateLarge(std::size_t bytes) noexcept {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePageBytes) return nullptr;
    const std::size_t size = RoundUp(bytes, kPageBytes);
    // Map a huge page more than needed and keep the aligned part: only whole aligned 2 MiB
    // ranges can take huge pages. The tail past `size` keeps small pages, so a block never
    // holds more memory than it is asked for.
    const std::size_t mapped = size + kHugePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = RoundUp(begin, kHugePageBytes);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + mapped;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    void* block = reinterpret_cast<void*>(aligned);
    (void)::madvise(block, size, MADV_HUGEPAGE); // advice only: small pages work the same
    // Under the address sanitizer a write past the block but inside its last page is caught
    // as it would be in a heap block (no effect otherwise).
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + bytes, size - bytes);
    return block;
}

void ReleaseLarge(void* at, std::size_t bytes) noexcept {
    if (at == nullptr || bytes == 0) return;
    ASAN_UNPOISON_MEMORY_REGION(at, RoundUp(bytes, kPageBytes));
    ::munmap(at, RoundUp(bytes, kPageBytes));
}

void AdviseHugePages(void* at, std::size_t bytes) noexcept {
    const auto begin = reinterpret_cast<std::uintptr_t>(at);
    if (at == nullptr || bytes < kHugePageBytes || begin > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = RoundUp(begin, kHugePageBytes);
    const std::uintptr_t last = (begin + bytes) / kHugePageBytes * kHugePageBytes;
    if (first < last) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace oxa::platform
