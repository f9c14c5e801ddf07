// The one way classification code reads untrusted bytes: a non-owning view whose every read
// is checked against its size, and a cursor over it with a sticky failure flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace oxa::classify {

class ByteView {
  public:
    constexpr ByteView() = default;
    constexpr explicit ByteView(std::span<const std::byte> bytes) : bytes_(bytes) {}
    static ByteView Of(const void* data, std::size_t size) {
        return ByteView({static_cast<const std::byte*>(data), size});
    }

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    [[nodiscard]] std::span<const std::byte> span() const { return bytes_; }

    [[nodiscard]] bool Fits(std::uint64_t offset, std::uint64_t length) const {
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

    [[nodiscard]] std::optional<std::uint8_t> U8(std::uint64_t offset) const {
        if (!Fits(offset, 1)) return std::nullopt;
        return static_cast<std::uint8_t>(bytes_[offset]);
    }
    [[nodiscard]] std::optional<std::uint16_t> U16le(std::uint64_t offset) const {
        return Le<std::uint16_t>(offset);
    }
    [[nodiscard]] std::optional<std::uint32_t> U32le(std::uint64_t offset) const {
        return Le<std::uint32_t>(offset);
    }
    [[nodiscard]] std::optional<std::uint64_t> U64le(std::uint64_t offset) const {
        return Le<std::uint64_t>(offset);
    }
    [[nodiscard]] std::optional<std::uint32_t> U32be(std::uint64_t offset) const {
        if (!Fits(offset, 4)) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes_[offset + i]);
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
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= static_cast<T>(static_cast<T>(bytes_[offset + i]) << (8 * i));
        return value;
    }

    std::span<const std::byte> bytes_;
};

// Sequential little-endian reads; a read past the end returns 0 and sets a flag that stays
// set, so a run of reads is checked once.
class Cursor {
  public:
    explicit Cursor(ByteView view, std::uint64_t position = 0) : view_(view), pos_(position) {
        if (position > view.size()) failed_ = true;
    }
    std::uint8_t U8() { return Take(view_.U8(pos_), 1); }
    std::uint16_t U16() { return Take(view_.U16le(pos_), 2); }
    std::uint32_t U32() { return Take(view_.U32le(pos_), 4); }
    std::uint64_t U64() { return Take(view_.U64le(pos_), 8); }
    void Skip(std::uint64_t count) {
        if (!failed_ && view_.Fits(pos_, count))
            pos_ += count;
        else
            failed_ = true;
    }
    [[nodiscard]] std::uint64_t position() const { return pos_; }
    [[nodiscard]] bool ok() const { return !failed_; }

  private:
    template <typename T> T Take(std::optional<T> value, std::uint64_t width) {
        if (failed_ || !value) {
            failed_ = true;
            return 0;
        }
        pos_ += width;
        return *value;
    }

    ByteView view_;
    std::uint64_t pos_ = 0;
    bool failed_ = false;
};

// Random access to an object that may be too large to hold: a file or a memory block.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t Size() const = 0;
    // Copies up to out.size() bytes from offset; answers how many were copied (0 past the end
    // or on a read failure).
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const = 0;
};

class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(ByteView bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override;

  private:
    ByteView bytes_;
};

} // namespace oxa::classify
