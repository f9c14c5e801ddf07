// The fuzz input copied so that it ends right before a PROT_NONE page: a read one byte past
// the input faults at once, also in code the sanitizers do not instrument.
//
// One mapping serves every input of the process (one copy alive at a time): mapping, guarding
// and unmapping per input cost more than most harnesses' own work on this machine (each unmap
// flushes the TLBs of every core the process ran on). It grows when a larger input comes, and
// the bytes before each input read as zeros, as in a fresh mapping, so that a read before the
// start sees the same bytes whatever inputs came before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

namespace oxa::fuzz {

class GuardedArea {
  public:
    GuardedArea() = default;
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;
    ~GuardedArea() { Unmap(); }

    // Room for `size` bytes ending at the guard page, the bytes before them zero; nothing when
    // the mapping cannot be made.
    std::uint8_t* Place(std::size_t size) {
        if (base_ == nullptr || size > dataPages_) {
            if (!Map(size)) return nullptr;
        }
        std::uint8_t* const start = base_ + dataPages_ - size;
        if (start > used_) std::memset(used_, 0, static_cast<std::size_t>(start - used_));
        used_ = start;
        return start;
    }
    bool inUse = false;

  private:
    bool Map(std::size_t size) {
        Unmap();
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        constexpr std::size_t kLeast = 64 * 1024; // most inputs fit: few remappings
        dataPages_ = (std::max(size, kLeast) + page - 1) / page * page;
        length_ = dataPages_ + page;
        void* map =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return false;
        base_ = static_cast<std::uint8_t*>(map);
        if (mprotect(base_ + dataPages_, page, PROT_NONE) != 0) {
            Unmap();
            return false;
        }
        used_ = base_ + dataPages_;
        return true;
    }
    void Unmap() {
        if (base_ != nullptr) munmap(base_, length_);
        base_ = nullptr;
    }

    std::uint8_t* base_ = nullptr;
    std::size_t dataPages_ = 0;
    std::size_t length_ = 0;
    std::uint8_t* used_ = nullptr; // the lowest byte an input may have written since mapping
};

inline GuardedArea& TheGuardedArea() {
    static GuardedArea area;
    return area;
}

class GuardedCopy {
  public:
    explicit GuardedCopy(std::span<const std::uint8_t> data) : area_(TheGuardedArea()) {
        if (area_.inUse) std::abort(); // one copy at a time
        std::uint8_t* const at = area_.Place(data.size());
        if (at == nullptr) return;
        area_.inUse = true;
        if (!data.empty()) std::memcpy(at, data.data(), data.size());
        bytes_ = {at, data.size()};
    }
    ~GuardedCopy() {
        if (ok()) area_.inUse = false;
    }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    bool ok() const { return bytes_.data() != nullptr; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    GuardedArea& area_;
    std::span<const std::uint8_t> bytes_;
};

} // namespace oxa::fuzz
