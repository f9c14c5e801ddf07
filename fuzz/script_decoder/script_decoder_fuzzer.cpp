// Fuzzes the encoded-script decoder: one input is the object's head. It is placed against a
// guard page, so a read one byte past it faults, and decoded into a block of the engine's
// size and into a small one, which must never be overrun.
#include "textscan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kMaxInput = 2 * 65536; // ObjectWindow1 and 2
constexpr std::size_t kBlock = 65536;

class GuardedCopy {
  public:
    explicit GuardedCopy(std::span<const std::uint8_t> data) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return -1;
    const GuardedCopy input({data, size});
    if (!input.ok()) return 0;
    static std::vector<std::uint8_t> block(kBlock);
    std::int32_t length = 0;
    oxa::engine::DecodeScriptEncoded(input.bytes(), block, length);
    if (length < 1 || static_cast<std::size_t>(length) > kBlock + 1) __builtin_trap();
    std::vector<std::uint8_t> small(16);
    oxa::engine::DecodeScriptEncoded(input.bytes(), small, length);
    if (length < 1 || length > 17) __builtin_trap();
    return 0;
}
