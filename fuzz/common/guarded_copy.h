// The fuzz input copied so that it ends right before a PROT_NONE page: a read one byte past
// the input faults at once, also in code the sanitizers do not instrument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

namespace oxa::fuzz {

class GuardedCopy {
  public:
    explicit GuardedCopy(std::span<const std::uint8_t> data) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        dataPages_ = (data.size() + page - 1) / page * page;
        length_ = dataPages_ + page;
        void* map =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return;
        base_ = static_cast<std::uint8_t*>(map);
        mprotect(base_ + dataPages_, page, PROT_NONE);
        bytes_ = {base_ + dataPages_ - data.size(), data.size()};
        if (!data.empty()) std::memcpy(base_ + dataPages_ - data.size(), data.data(), data.size());
    }
    ~GuardedCopy() {
        if (base_) munmap(base_, length_);
    }
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;
    bool ok() const { return base_ != nullptr; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

  private:
    std::uint8_t* base_ = nullptr;
    std::size_t dataPages_ = 0;
    std::size_t length_ = 0;
    std::span<const std::uint8_t> bytes_;
};

} // namespace oxa::fuzz
