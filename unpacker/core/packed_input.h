// An item's packed bytes as a decoder pulls them, in order; a short answer means the data has
// ended. Decoders take this interface so that they run alike over an archive's input
// (InputRange in input.h), over bytes in memory (tests, fuzz harnesses, benches) or over
// inputs that hand out a byte at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

namespace oxa::unp {

class PackedInput {
  public:
    virtual ~PackedInput() = default;
    virtual std::size_t Read(std::span<std::byte> into) = 0;
};

// Packed bytes held in memory.
class SpanInput final : public PackedInput {
  public:
    explicit SpanInput(std::span<const std::byte> bytes) : rest_(bytes) {}
    std::size_t Read(std::span<std::byte> into) override {
        const std::size_t n = std::min(into.size(), rest_.size());
        if (n != 0) std::memcpy(into.data(), rest_.data(), n);
        rest_ = rest_.subspan(n);
        return n;
    }

  private:
    std::span<const std::byte> rest_;
};

} // namespace oxa::unp
