// A non-owning view of untrusted bytes whose every read is checked against its size.
// Region checks never add to an offset: `offset <= size && size - offset >= length`.
#pragma once

#include "oxa/bytes/endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace oxa::bytes {

class ByteView {
  public:
    constexpr ByteView() = default;
    constexpr explicit ByteView(std::span<const std::byte> bytes) : bytes_(bytes) {}
    static ByteView Of(const void* data, std::size_t size) {
        return ByteView({static_cast<const std::byte*>(data), size});
    }
    static ByteView Of(std::string_view text) { return Of(text.data(), text.size()); }

    [[nodiscard]] constexpr std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] constexpr bool empty() const { return bytes_.empty(); }
    [[nodiscard]] constexpr std::span<const std::byte> span() const { return bytes_; }
    [[nodiscard]] constexpr const std::byte* data() const { return bytes_.data(); }
    [[nodiscard]] std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

    [[nodiscard]] constexpr bool Fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && bytes_.size() - offset >= length;
    }
    // The sub-view, or nothing when it does not lie wholly inside this one.
    [[nodiscard]] std::optional<ByteView> Sub(std::uint64_t offset, std::uint64_t length) const {
        if (!Fits(offset, length)) return std::nullopt;
        return ByteView(bytes_.subspan(offset, length));
    }
    // At most `length` bytes from offset (empty past the end).
    [[nodiscard]] ByteView Clamp(std::uint64_t offset, std::uint64_t length) const {
        if (offset >= bytes_.size()) return {};
        const std::uint64_t rest = bytes_.size() - offset;
        return ByteView(bytes_.subspan(offset, rest < length ? rest : length));
    }
    // Everything from offset on (empty past the end).
    [[nodiscard]] ByteView From(std::uint64_t offset) const { return Clamp(offset, bytes_.size()); }

    [[nodiscard]] std::optional<std::uint8_t> U8(std::uint64_t offset) const {
        if (!Fits(offset, 1)) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[offset]);
    }
    [[nodiscard]] std::optional<std::uint16_t> U16le(std::uint64_t o) const {
        return Le<std::uint16_t>(o);
    }
    [[nodiscard]] std::optional<std::uint32_t> U32le(std::uint64_t o) const {
        return Le<std::uint32_t>(o);
    }
    [[nodiscard]] std::optional<std::uint64_t> U64le(std::uint64_t o) const {
        return Le<std::uint64_t>(o);
    }
    [[nodiscard]] std::optional<std::uint16_t> U16be(std::uint64_t o) const {
        return Be<std::uint16_t>(o);
    }
    [[nodiscard]] std::optional<std::uint32_t> U32be(std::uint64_t o) const {
        return Be<std::uint32_t>(o);
    }
    [[nodiscard]] std::optional<std::uint64_t> U64be(std::uint64_t o) const {
        return Be<std::uint64_t>(o);
    }

    // A trivially copyable layout copied out of the bytes (no alignment needed).
    template <typename T> [[nodiscard]] std::optional<T> Struct(std::uint64_t offset) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!Fits(offset, sizeof(T))) return std::nullopt;
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof(T));
        return value;
    }

    // True when the bytes at offset equal `magic` (false when they do not fit).
    [[nodiscard]] bool Matches(std::uint64_t offset, std::string_view magic) const {
        return Fits(offset, magic.size()) &&
               std::memcmp(bytes_.data() + offset, magic.data(), magic.size()) == 0;
    }
    // First offset >= from where `needle` starts, wholly inside the view.
    [[nodiscard]] std::optional<std::size_t> Find(std::string_view needle,
                                                  std::size_t from = 0) const;

  private:
    template <typename T> [[nodiscard]] std::optional<T> Le(std::uint64_t offset) const {
        if (!Fits(offset, sizeof(T))) return std::nullopt;
        return LoadLe<T>(bytes_.data() + offset);
    }
    template <typename T> [[nodiscard]] std::optional<T> Be(std::uint64_t offset) const {
        if (!Fits(offset, sizeof(T))) return std::nullopt;
        return LoadBe<T>(bytes_.data() + offset);
    }

    std::span<const std::byte> bytes_;
};

// True when `count` records of `size` bytes fit in `available` bytes; checked by division so
// that a hostile count never overflows a multiplication.
[[nodiscard]] constexpr bool CanHold(std::uint64_t available, std::uint64_t count,
                                     std::uint64_t size) {
    return size == 0 || count <= available / size;
}

} // namespace oxa::bytes
