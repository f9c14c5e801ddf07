// Fuzzes the base payload parsers: each input is one payload, parsed into fresh tables, then
// the tables are sorted and every name is listed. The input is placed against a guard page,
// so a read one byte past the payload faults.
#include "detection_names.h"
#include "payload_parsers.h"
#include "text_sort.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    namespace b = oxa::engine::bases;
    const GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    b::BaseTables tables;
    (void)b::ParsePayload(copy.bytes(), tables);
    b::SortTextTables(tables);
    std::size_t total = 0;
    b::ForEachName(tables, [&](std::string_view name) {
        total += name.size();
        return true;
    });
    return 0;
}
