/*
 * Gives readers one view of a container's bytes, whether they lie in memory or in a file. Input
 * checks the start offset once and adds base_ to each read, so callers count from the container's
 * start. On top of it, InputWindow looks ahead with Peek and moves on with Consume, while
 * InputRange hands out a bounded stretch in order. Copies of an Input share one open file, but
 * memory is borrowed, so the image must outlive them.
 */
#include "core/input.h"

#include "core/limits.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace oxa::unp {

std::optional<Input> Input::FromMemory(std::span<const std::byte> image,
                                       std::uint64_t startOffset) {
    // An offset equal to the size is refused as well, so an Input made here has at least one byte.
    if (startOffset >= image.size()) return std::nullopt;
    Input input;
    input.memory_ = image;
    input.base_ = startOffset;
    input.size_ = image.size() - startOffset;
    return input;
}

std::optional<Input> Input::FromFile(const std::string& path, std::uint64_t startOffset) {
    auto file = platform::OpenForScan(path);
    if (!file) return std::nullopt;
    const auto size = file->Size();
    if (!size || startOffset >= *size) return std::nullopt;
    Input input;
    input.file_ = std::make_shared<const platform::File>(std::move(*file));
    input.path_ = path;
    input.base_ = startOffset;
    input.size_ = *size - startOffset;
    return input;
}

Input Input::Whole() const {
    Input whole = *this;
    // size_ has to grow before base_ is cleared: 70 bytes at base 30 become 100 at base 0.
    whole.size_ += base_;
    whole.base_ = 0;
    return whole;
}

Input Input::Stingy() const {
    Input copy = *this;
    copy.stingy_ = true;
    return copy;
}

std::optional<std::size_t> Input::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
    if (offset >= size_ || out.empty()) return 0;
    std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
    // A stingy copy yields one byte per call, so callers must loop over short reads as ReadExact
    // does.
    if (stingy_) length = 1;
    if (file_) {
        auto got = file_->ReadAt(base_ + offset, out.first(length));
        if (!got) return std::nullopt;
        return *got;
    }
    std::memcpy(out.data(), memory_.data() + base_ + offset, length);
    return length;
}

bool Input::ReadExact(std::uint64_t offset, std::span<std::byte> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        if (offset > size_ || size_ - offset < done) return false;
        auto got = ReadAt(offset + done, out.subspan(done));
        if (!got || *got == 0) return false;
        done += *got;
    }
    return true;
}

std::optional<std::vector<std::byte>> Input::Read(std::uint64_t offset, std::size_t length) const {
    // The length is cut to what is left before allocating: asking for 4 bytes at offset 8 of 10
    // gives 2, and an offset past the end gives an empty vector, not a failure.
    const std::uint64_t available = offset < size_ ? size_ - offset : 0;
    std::vector<std::byte> out(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, available)));
    if (!ReadExact(offset, out)) return std::nullopt;
    return out;
}

std::optional<bytes::ByteView> Input::memory() const {
    if (file_ || stingy_) return std::nullopt;
    return bytes::ByteView(memory_.subspan(base_));
}

std::string Input::extension() const {
    std::string text(platform::Extension(path_));
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<bytes::ByteView> InputWindow::Peek(std::size_t length) {
    if (length > kMaxWindowBytes) return std::nullopt;
    const std::uint64_t available = std::min<std::uint64_t>(length, input_.size() - pos_);
    if (auto image = input_.memory()) return image->Sub(pos_, available);
    // The buffer serves the peek if it holds all the available bytes wanted from pos_ on. With 64
    // bytes buffered from 100 and pos_ at 150, 14 remain: a peek of 10 is served, while one of 20
    // refills the buffer and invalidates views given earlier.
    const bool held = pos_ >= bufferStart_ && pos_ - bufferStart_ <= buffer_.size() &&
                      buffer_.size() - (pos_ - bufferStart_) >= available;
    if (!held) {
        // Refill from the position with at least a block, so that small peeks in a row cost
        // one read.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(available, kWindowFillBytes), input_.size() - pos_));
        buffer_.resize(want);
        bufferStart_ = pos_;
        if (!input_.ReadExact(pos_, buffer_)) {
            buffer_.clear();
            return std::nullopt;
        }
    }
    return bytes::ByteView(
        std::span<const std::byte>(buffer_).subspan(pos_ - bufferStart_, available));
}

void InputWindow::Consume(std::uint64_t count) {
    // Stops at the end of the input; Peek subtracts pos_ from the size and would wrap if it went
    // past.
    pos_ += std::min<std::uint64_t>(count, input_.size() - pos_);
}

// Start and length are both clamped: on 100 bytes, start 90 and length 50 cover 90 to 100, and
// start 200 gives an empty range.
InputRange::InputRange(const Input& input, std::uint64_t start, std::uint64_t length)
    : input_(input), at_(std::min(start, input.size())),
      end_(at_ + std::min<std::uint64_t>(length, input.size() - at_)) {}

std::size_t InputRange::Read(std::span<std::byte> into) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), end_ - at_));
    if (want == 0) return 0;
    const auto got = input_.ReadAt(at_, into.first(want));
    if (!got || *got == 0) {
        // A failed read ends the range for good, so later calls answer 0 as at a normal end.
        end_ = at_;
        return 0;
    }
    at_ += *got;
    return *got;
}

} // namespace oxa::unp
