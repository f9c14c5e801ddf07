// Writes a base payload field by field: the four-byte tag, then little-endian numbers, byte
// runs and short texts (a length byte, then the bytes). The encoder of oxabase, the tests and
// the benchmarks all write payloads with it, so that they agree on the layout the engine's
// parsers read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace oxa::oxabase {

class PayloadWriter {
  public:
    explicit PayloadWriter(std::string_view tag) { Text(tag); }

    PayloadWriter& U8(std::uint8_t v) { return Le(v, 1); }
    PayloadWriter& U16(std::uint16_t v) { return Le(v, 2); }
    PayloadWriter& U32(std::uint32_t v) { return Le(v, 4); }
    PayloadWriter& I32(std::int32_t v) { return Le(static_cast<std::uint32_t>(v), 4); }
    PayloadWriter& Text(std::string_view text) { return Raw(text.data(), text.size()); }
    PayloadWriter& Bytes(std::span<const std::uint8_t> bytes) {
        return Raw(bytes.data(), bytes.size());
    }
    // A length byte, then the text; the caller keeps it to 255 bytes.
    PayloadWriter& Short(std::string_view text) {
        return U8(static_cast<std::uint8_t>(text.size())).Text(text);
    }
    PayloadWriter& ShortBytes(std::span<const std::uint8_t> bytes) {
        return U8(static_cast<std::uint8_t>(bytes.size())).Bytes(bytes);
    }

    // A BIN1 segment: kind, area, pattern length, offset, range, link flags, pattern.
    PayloadWriter& Segment(std::uint8_t kind, std::uint8_t area, std::int32_t offset,
                           std::uint16_t range, std::uint32_t linkFlags,
                           const std::vector<std::uint8_t>& pattern) {
        U8(kind).U8(area).U8(static_cast<std::uint8_t>(pattern.size()));
        return I32(offset).U16(range).U32(linkFlags).Bytes(pattern);
    }
    // A BIN1 cure item as the payload lays it out: the link comes last.
    PayloadWriter& Cure(std::uint8_t area, std::uint8_t operation,
                        const std::array<std::int32_t, 5>& operands, std::uint16_t link) {
        U8(area).U8(operation);
        for (const std::int32_t operand : operands)
            I32(operand);
        return U16(link);
    }

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    // resize and memcpy rather than insert: g++ 12 at -O3 warns falsely (stringop-overflow)
    // about inserting a few bytes into a vector.
    PayloadWriter& Raw(const void* data, std::size_t size) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        if (size > 0) std::memcpy(bytes_.data() + at, data, size);
        return *this;
    }
    PayloadWriter& Le(std::uint32_t v, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace oxa::oxabase
