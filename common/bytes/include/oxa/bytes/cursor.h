// Sequential reads over a ByteView with a sticky failure: a read past the end (or a failed
// check) returns 0 / an empty view, records the first failure (field, offset, value, reason)
// and leaves every later read failing too, so a run of reads is checked once, after the run.
// The first failure becomes a one-line message: "entry name length at offset 46: value 4000:
// past the end of the data".
#pragma once

#include "oxa/bytes/byte_view.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace oxa::bytes {

struct Failure {
    std::string_view field;   // what was being read (a literal), empty when unnamed
    std::uint64_t offset = 0; // where, within the cursor's view
    std::optional<std::uint64_t> value;
    std::string_view reason; // a literal

    [[nodiscard]] std::string Message() const;
};

inline constexpr std::string_view kPastEnd = "past the end of the data";

class Cursor {
  public:
    explicit Cursor(ByteView view, std::uint64_t position = 0) : view_(view) {
        if (position <= view.size())
            pos_ = position;
        else
            Fail("start", position, kPastEnd);
    }

    std::uint8_t U8(std::string_view field = {}) { return Take(view_.U8(pos_), 1, field); }
    std::uint16_t U16le(std::string_view field = {}) { return Take(view_.U16le(pos_), 2, field); }
    std::uint32_t U32le(std::string_view field = {}) { return Take(view_.U32le(pos_), 4, field); }
    std::uint64_t U64le(std::string_view field = {}) { return Take(view_.U64le(pos_), 8, field); }
    std::uint16_t U16be(std::string_view field = {}) { return Take(view_.U16be(pos_), 2, field); }
    std::uint32_t U32be(std::string_view field = {}) { return Take(view_.U32be(pos_), 4, field); }
    std::uint64_t U64be(std::string_view field = {}) { return Take(view_.U64be(pos_), 8, field); }
    // A value stored twice, little-endian then big-endian (ISO 9660 "both-byte order"); the
    // little-endian copy is answered and copies that disagree fail.
    std::uint16_t U16both(std::string_view field = {}) { return Both<std::uint16_t>(field); }
    std::uint32_t U32both(std::string_view field = {}) { return Both<std::uint32_t>(field); }

    // A trivially copyable on-disk layout, copied through memcpy; zero-filled on failure.
    template <typename T> T Struct(std::string_view field = {}) {
        static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);
        return Take(view_.Struct<T>(pos_), sizeof(T), field);
    }

    // The next `length` bytes as a view (empty on failure).
    ByteView Bytes(std::uint64_t length, std::string_view field = {});
    // The next `length` bytes as text, cut at the first zero byte; all `length` are consumed.
    std::string_view FixedString(std::uint64_t length, std::string_view field = {});
    // Text up to a zero byte, which is consumed; fails when none lies within `maxLength`
    // bytes or the view.
    std::string_view ZeroTerminated(std::uint64_t maxLength, std::string_view field = {});
    // Consumes the bytes when they equal `magic`; fails otherwise.
    bool Expect(std::string_view magic, std::string_view field = {});

    void Skip(std::uint64_t count, std::string_view field = {});
    void Seek(std::uint64_t position, std::string_view field = {});

    // Records a failed validation at the current position unless `condition` holds; answers
    // `condition` (false too once the cursor has failed).
    bool Check(bool condition, std::string_view field, std::uint64_t value,
               std::string_view reason);
    // True when `count` records of `size` bytes remain; records a failure otherwise. Use it
    // before multiplying a count read from the data.
    bool CanHold(std::uint64_t count, std::uint64_t size, std::string_view field = {});
    void Fail(std::string_view field, std::optional<std::uint64_t> value, std::string_view reason);

    [[nodiscard]] std::uint64_t position() const { return pos_; }
    [[nodiscard]] std::uint64_t remaining() const { return view_.size() - pos_; }
    [[nodiscard]] ByteView view() const { return view_; }
    [[nodiscard]] ByteView rest() const { return view_.From(pos_); }
    [[nodiscard]] bool ok() const { return !failure_; }
    [[nodiscard]] const std::optional<Failure>& failure() const { return failure_; }
    // The first failure as one line, empty while none.
    [[nodiscard]] std::string Message() const {
        return failure_ ? failure_->Message() : std::string();
    }

  private:
    template <typename T>
    T Take(std::optional<T> value, std::uint64_t width, std::string_view field) {
        if (failure_) return T{};
        if (!value) {
            Fail(field, std::nullopt, kPastEnd);
            return T{};
        }
        pos_ += width;
        return *value;
    }
    template <typename T> T Both(std::string_view field) {
        if (failure_) return T{};
        if (!view_.Fits(pos_, 2 * sizeof(T))) {
            Fail(field, std::nullopt, kPastEnd);
            return T{};
        }
        const T little = LoadLe<T>(view_.data() + pos_);
        const T big = LoadBe<T>(view_.data() + pos_ + sizeof(T));
        if (little != big) {
            Fail(field, little, "the two byte orders disagree");
            return T{};
        }
        pos_ += 2 * sizeof(T);
        return little;
    }

    ByteView view_;
    std::uint64_t pos_ = 0;
    std::optional<Failure> failure_;
};

} // namespace oxa::bytes
