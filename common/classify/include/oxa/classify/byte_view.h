// Classification reads untrusted bytes only through the byte library's view and cursor; a
// byte source adds random access to objects too large to hold.
#pragma once

#include "oxa/bytes/byte_view.h"
#include "oxa/bytes/cursor.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace oxa::classify {

using ByteView = bytes::ByteView;
using Cursor = bytes::Cursor;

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
