// Builds base payloads field by field for the tests, independently of oxabase's encoder.
#pragma once

#include "base_tables.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace oxa::engine::bases::testing {

class PayloadBuilder {
  public:
    explicit PayloadBuilder(std::string_view tag) { Text(tag); }

    PayloadBuilder& U8(std::uint8_t v) { return Raw(&v, 1); }
    PayloadBuilder& U16(std::uint16_t v) { return Raw(&v, 2); }
    PayloadBuilder& U32(std::uint32_t v) { return Raw(&v, 4); }
    PayloadBuilder& I32(std::int32_t v) { return Raw(&v, 4); }
    PayloadBuilder& Text(std::string_view text) { return Raw(text.data(), text.size()); }
    PayloadBuilder& Bytes(const std::vector<std::uint8_t>& bytes) {
        return Raw(bytes.data(), bytes.size());
    }
    PayloadBuilder& Short(std::string_view text) {
        U8(static_cast<std::uint8_t>(text.size()));
        return Text(text);
    }
    PayloadBuilder& ShortBytes(const std::vector<std::uint8_t>& bytes) {
        U8(static_cast<std::uint8_t>(bytes.size()));
        return Bytes(bytes);
    }

    // A BIN1 segment: kind, area, pattern length, offset, range, link flags, pattern.
    PayloadBuilder& Segment(std::uint8_t kind, std::uint8_t area, std::int32_t offset,
                            std::uint16_t range, std::uint32_t linkFlags,
                            const std::vector<std::uint8_t>& pattern) {
        U8(kind).U8(area).U8(static_cast<std::uint8_t>(pattern.size()));
        I32(offset).U16(range).U32(linkFlags);
        return Bytes(pattern);
    }
    // A BIN1 cure item as the payload lays it out: Link comes last.
    PayloadBuilder& Cure(std::uint8_t area, std::uint8_t operation, std::int32_t a, std::int32_t b,
                         std::int32_t c, std::int32_t d, std::int32_t e, std::uint16_t link) {
        U8(area).U8(operation).I32(a).I32(b).I32(c).I32(d).I32(e);
        return U16(link);
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> Truncated(std::size_t drop) const {
        return {bytes_.begin(), bytes_.end() - static_cast<std::ptrdiff_t>(drop)};
    }

  private:
    // resize and memcpy rather than insert: g++ 12 at -O3 warns falsely (stringop-overflow)
    // about inserting a few bytes into a vector.
    PayloadBuilder& Raw(const void* data, std::size_t size) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + size);
        if (size > 0) std::memcpy(bytes_.data() + at, data, size);
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> Repeat(std::uint8_t byte, std::size_t count) {
    return std::vector<std::uint8_t>(count, byte);
}

// Sizes of every table, to show that a rejected payload left them unchanged.
inline std::vector<std::size_t> TableSizes(const BaseTables& t) {
    std::vector<std::size_t> sizes = {t.DetectionNames().size(),
                                      t.Patterns16().size(),
                                      t.Patterns32().size(),
                                      t.Patterns64().size(),
                                      t.Segments().size(),
                                      t.CureItems().size(),
                                      t.DosRecords().size(),
                                      t.Win32Records().size(),
                                      t.Scripts().records.size(),
                                      t.Macros().records.size(),
                                      t.TextStrings().strings().size(),
                                      t.RegRecords().size(),
                                      static_cast<std::size_t>(t.RegKeys().size()),
                                      static_cast<std::size_t>(t.RegData().size())};
    for (const auto& bucket : t.AutoNoWin())
        sizes.push_back(bucket.size());
    for (const auto& bucket : t.AutoWin32())
        sizes.push_back(bucket.size());
    return sizes;
}

} // namespace oxa::engine::bases::testing
