// The one reader of base payloads: a bounds-checked little-endian cursor with a sticky
// failure. Every read past the end fails the cursor, answers zero, and leaves the position
// where it was; callers test ok() once after a run of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace oxa::engine::bases {

class PayloadCursor {
  public:
    explicit PayloadCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
    void Fail() { ok_ = false; }

    // True when `count` items of at least `itemBytes` bytes each can still follow.
    bool CanHold(std::uint64_t count, std::size_t itemBytes) const {
        return ok_ && count <= remaining() / itemBytes;
    }

    std::span<const std::uint8_t> Bytes(std::size_t length) {
        if (!ok_ || length > bytes_.size() - position_) {
            ok_ = false;
            return {};
        }
        const auto view = bytes_.subspan(position_, length);
        position_ += length;
        return view;
    }

    template <class T> T Read() {
        const auto view = Bytes(sizeof(T));
        T value{};
        if (!view.empty()) std::memcpy(&value, view.data(), sizeof(T)); // little-endian host
        return value;
    }
    std::uint8_t U8() { return Read<std::uint8_t>(); }
    std::uint16_t U16() { return Read<std::uint16_t>(); }
    std::uint32_t U32() { return Read<std::uint32_t>(); }
    std::int32_t I32() { return Read<std::int32_t>(); }

    // A short string: one length byte, then that many bytes.
    std::span<const std::uint8_t> ShortString() {
        const std::uint8_t length = U8();
        return Bytes(length);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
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
