// Builds test inputs field by field, each write commented at its call site:
//   ByteWriter w;
//   w.Text("TOY1");      // magic
//   w.Le32(0xFFFFFFFF);  // item count: far more than the data holds
// Patch* rewrites a field already written (a size known only later, a checksum); a patch past
// the end throws rather than writing out of bounds.
#pragma once

#include "oxa/bytes/endian.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace oxa::test {

class ByteWriter {
  public:
    ByteWriter() = default;
    // Goes on from (or patches) bytes made elsewhere.
    explicit ByteWriter(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}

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
    // Each byte of `text` as one little-endian UTF-16 unit (ASCII names).
    ByteWriter& Utf16Le(std::string_view text) {
        for (char c : text)
            Le16(static_cast<unsigned char>(c));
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

    void PatchLe16(std::size_t at, std::uint16_t v) { Patch(at, v, false); }
    void PatchLe32(std::size_t at, std::uint32_t v) { Patch(at, v, false); }
    void PatchBe32(std::size_t at, std::uint32_t v) { Patch(at, v, true); }

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }
    [[nodiscard]] std::vector<std::byte> Take() { return std::move(bytes_); }

  private:
    template <typename T> ByteWriter& Put(T value, bool bigEndian) {
        bytes_.resize(bytes_.size() + sizeof(T));
        Patch(bytes_.size() - sizeof(T), value, bigEndian);
        return *this;
    }
    template <typename T> void Patch(std::size_t at, T value, bool bigEndian) {
        if (at > bytes_.size() || bytes_.size() - at < sizeof(T))
            throw std::out_of_range("ByteWriter: patch past the end");
        if (bigEndian)
            bytes::StoreBe(bytes_.data() + at, value);
        else
            bytes::StoreLe(bytes_.data() + at, value);
    }

    std::vector<std::byte> bytes_;
};

} // namespace oxa::test
