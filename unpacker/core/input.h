// The bytes of an open container, as every reader sees them: a memory image or a file, with
// the caller's start offset applied once here (offset 0 of an Input is the container's first
// byte) and its size known. Reads are positional and may come back short (the stingy form
// used by tests hands out one byte per read), so readers use ReadExact or an InputWindow.
#pragma once

#include "core/packed_input.h"
#include "oxa/bytes/byte_view.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {
class File;
}

namespace oxa::unp {

class Input {
  public:
    Input() = default; // empty

    // The image from `startOffset` on; nothing when the offset is at or past its end.
    static std::optional<Input> FromMemory(std::span<const std::byte> image,
                                           std::uint64_t startOffset);
    // The file from `startOffset` on; nothing when it cannot be opened for scanning or the
    // offset is at or past its end.
    static std::optional<Input> FromFile(const std::string& path, std::uint64_t startOffset);

    // The same file or image from its first byte, for formats whose offsets count from the
    // start of the file whatever stub precedes the container (ZIP's central directory).
    [[nodiscard]] Input Whole() const;
    // A copy that hands out at most one byte per read, for tests of buffer edges.
    [[nodiscard]] Input Stingy() const;

    [[nodiscard]] std::uint64_t size() const { return size_; }
    // Copies up to out.size() bytes from `offset`; the count (0 at or past the end), or nothing
    // on a read error. May be short before the end.
    [[nodiscard]] std::optional<std::size_t> ReadAt(std::uint64_t offset,
                                                    std::span<std::byte> out) const;
    // Fills `out` completely or fails.
    [[nodiscard]] bool ReadExact(std::uint64_t offset, std::span<std::byte> out) const;
    // Up to `length` bytes from `offset` (fewer only at the end); nothing on a read error.
    [[nodiscard]] std::optional<std::vector<std::byte>> Read(std::uint64_t offset,
                                                             std::size_t length) const;

    // The bytes themselves when the input lies in memory (not for the stingy form).
    [[nodiscard]] std::optional<bytes::ByteView> memory() const;
    // The file name when the input is a file ("" for memory), and its start offset: a library
    // that only opens paths (libunshield) can use it only when the offset is 0.
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::uint64_t startOffset() const { return base_; }
    // The file name's extension, lower case, without the dot ("" for memory).
    [[nodiscard]] std::string extension() const;

  private:
    std::span<const std::byte> memory_;          // the whole image
    std::shared_ptr<const platform::File> file_; // shared by copies; reads are positional
    std::string path_;
    std::uint64_t base_ = 0;
    std::uint64_t size_ = 0;
    bool stingy_ = false;
};

// Sequential reading with a look-ahead: Peek shows the next bytes without moving, Consume
// moves. Over memory the views point into the image; over a file they point into a buffer
// valid until the next call.
class InputWindow {
  public:
    explicit InputWindow(const Input& input, std::uint64_t position = 0)
        : input_(input), pos_(position < input.size() ? position : input.size()) {}

    // Up to `length` bytes from the position (fewer only at the end of the input); nothing on
    // a read error or when `length` exceeds kMaxWindowBytes.
    [[nodiscard]] std::optional<bytes::ByteView> Peek(std::size_t length);
    // Moves forward, at most to the end.
    void Consume(std::uint64_t count);
    void Seek(std::uint64_t position) {
        pos_ = position < input_.size() ? position : input_.size();
    }
    [[nodiscard]] std::uint64_t position() const { return pos_; }
    [[nodiscard]] std::uint64_t remaining() const { return input_.size() - pos_; }
    [[nodiscard]] bool AtEnd() const { return pos_ == input_.size(); }

  private:
    const Input& input_;
    std::uint64_t pos_;
    std::vector<std::byte> buffer_;
    std::uint64_t bufferStart_ = 0;
};

// `length` bytes of an input from `start` (fewer when the input ends first), pulled in order
// by a decoder; a read error ends them.
class InputRange final : public PackedInput {
  public:
    InputRange(const Input& input, std::uint64_t start, std::uint64_t length);
    std::size_t Read(std::span<std::byte> into) override;
    // Bytes of the range not read yet.
    [[nodiscard]] std::uint64_t left() const { return end_ - at_; }

  private:
    const Input& input_;
    std::uint64_t at_;
    std::uint64_t end_;
};

} // namespace oxa::unp
