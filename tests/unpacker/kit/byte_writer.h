// Builds hostile inputs field by field, each write commented at its call site:
//   ByteWriter w;
//   w.Text("TOY1");      // magic
//   w.Le32(0xFFFFFFFF);  // item count: far more than the data holds
// Patch* rewrites a field already written (a size known only later, a checksum).
#pragma once

#include "oxa/bytes/endian.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace oxa::unp::kit {

class ByteWriter {
  public:
    ByteWriter& U8(std::uint8_t v) { return Put(v, false); }
    ByteWriter& Le16(std::uint16_t v) { return Put(v, false); }
    ByteWriter& Le32(std::uint32_t v) { return Put(v, false); }
    ByteWriter& Le64(std::uint64_t v) { return Put(v, false); }
    ByteWriter& Be16(std::uint16_t v) { return Put(v, true); }
    ByteWriter& Be32(std::uint32_t v) { return Put(v, true); }
    ByteWriter& Be64(std::uint64_t v) { return Put(v, true); }
    // Little-endian then big-endian copy (ISO 9660).
    ByteWriter& Both16(std::uint16_t v) { return Le16(v).Be16(v); }
    ByteWriter& Both32(std::uint32_t v) { return Le32(v).Be32(v); }
    ByteWriter& Text(std::string_view text) {
        for (char c : text)
            bytes_.push_back(static_cast<std::byte>(c));
        return *this;
    }
    // `text` padded with zero bytes (or cut) to exactly `width` bytes.
    ByteWriter& Fixed(std::string_view text, std::size_t width) {
        return Text(text.substr(0, width)).Fill(width - std::min(width, text.size()), 0);
    }
    ByteWriter& Fill(std::size_t count, std::uint8_t value) {
        bytes_.insert(bytes_.end(), count, static_cast<std::byte>(value));
        return *this;
    }
    ByteWriter& Bytes(std::span<const std::byte> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Pads with zero bytes to a multiple of `alignment`.
    ByteWriter& Align(std::size_t alignment) {
        return Fill((alignment - bytes_.size() % alignment) % alignment, 0);
    }

    void PatchLe16(std::size_t at, std::uint16_t v) { bytes::StoreLe(bytes_.data() + at, v); }
    void PatchLe32(std::size_t at, std::uint32_t v) { bytes::StoreLe(bytes_.data() + at, v); }
    void PatchBe32(std::size_t at, std::uint32_t v) { bytes::StoreBe(bytes_.data() + at, v); }

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }
    [[nodiscard]] std::vector<std::byte> Take() { return std::move(bytes_); }

  private:
    template <typename T> ByteWriter& Put(T value, bool bigEndian) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        if (bigEndian)
            bytes::StoreBe(bytes_.data() + at, value);
        else
            bytes::StoreLe(bytes_.data() + at, value);
        return *this;
    }

    std::vector<std::byte> bytes_;
};

} // namespace oxa::unp::kit
