// The one reader of base payloads: a bounds-checked little-endian cursor with a sticky
// failure. Every read past the end fails the cursor, answers zero, and leaves the position
// where it was; callers test ok() once after a run of reads.
#pragma once

#include "oxa/bytes/cursor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace oxa::engine::bases {

// The payload parsers' vocabulary over the byte library's cursor: unsigned bytes in and out,
// little-endian fields, and a failure that callers only test (their messages name the record).
class PayloadCursor {
  public:
    explicit PayloadCursor(std::span<const std::uint8_t> bytes)
        : cursor_(bytes::ByteView(std::as_bytes(bytes))) {}

    bool ok() const { return cursor_.ok(); }
    std::size_t position() const { return cursor_.position(); }
    std::size_t remaining() const { return ok() ? cursor_.remaining() : 0; }
    void Fail() { cursor_.Fail({}, std::nullopt, "invalid payload"); }

    // True when `count` items of at least `itemBytes` bytes each can still follow.
    bool CanHold(std::uint64_t count, std::size_t itemBytes) const {
        return ok() && count <= remaining() / itemBytes;
    }

    std::span<const std::uint8_t> Bytes(std::size_t length) {
        const bytes::ByteView view = cursor_.Bytes(length);
        return {reinterpret_cast<const std::uint8_t*>(view.data()), view.size()};
    }

    std::uint8_t U8() { return cursor_.U8(); }
    std::uint16_t U16() { return cursor_.U16le(); }
    std::uint32_t U32() { return cursor_.U32le(); }
    std::int32_t I32() { return static_cast<std::int32_t>(cursor_.U32le()); }

    // A short string: one length byte, then that many bytes.
    std::span<const std::uint8_t> ShortString() {
        const std::uint8_t length = U8();
        return Bytes(length);
    }

  private:
    bytes::Cursor cursor_;
};

// The text of a short string as the tables store it: the bytes before the first zero.
inline std::string_view TextOf(std::span<const std::uint8_t> bytes) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const void* zero = bytes.empty() ? nullptr : std::memchr(begin, 0, bytes.size());
    const std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : bytes.size();
    return {begin, length};
}

} // namespace oxa::engine::bases

namespace oxa::engine::bases {

// A one-line validation message, printf-style ("record 3 at offset 120: segment count 9").
[[gnu::format(printf, 1, 2)]] std::string Describe(const char* format, ...);

} // namespace oxa::engine::bases
