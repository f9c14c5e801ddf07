// The scanned object as a classification byte source: reads inside the head window already
// collected come from ObjectWindow1, everything else from the object (file or memory block).
#pragma once

#include "oxa/classify/byte_view.h"
#include "oxasrv_common.h"

#include <algorithm>
#include <span>
#include <string>

namespace oxa::oxasrv {

class ObjectSource final : public classify::ByteSource {
  public:
    explicit ObjectSource(const TScanObject& object)
        : object_(object),
          size_(static_cast<std::uint64_t>(std::max<int64_t>(records::GetFileSize(object), 0))),
          head_(static_cast<std::uint32_t>(
              std::clamp<int32_t>(records::GetHeadLength(object), 0, OXA_WINDOW_SIZE))) {}

    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset >= size_ || out.empty()) return 0;
        if (offset <= head_ && head_ - offset >= out.size()) {
            std::memcpy(out.data(), object_.ObjectWindow1 + offset, out.size());
            return out.size();
        }
        const auto length = static_cast<uint32_t>(std::min<std::size_t>(out.size(), INT32_MAX));
        const int32_t n =
            standin::ReadObject(object_, static_cast<int64_t>(offset), out.data(), length);
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }

  private:
    const TScanObject& object_;
    std::uint64_t size_;
    std::uint32_t head_;
};

// The extension of the object's name (FileName, else DisplayName), lower-case ASCII, without
// the dot; empty when there is none.
std::string NameExtension(const TScanObject& object);

} // namespace oxa::oxasrv
