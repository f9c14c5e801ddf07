#include "oxa/classify/byte_view.h"

#include <algorithm>

namespace oxa::classify {

std::optional<std::size_t> ByteView::Find(std::string_view needle, std::size_t from) const {
    if (needle.empty() || from > bytes_.size()) return std::nullopt;
    const auto* first = reinterpret_cast<const char*>(bytes_.data());
    const std::string_view haystack(first + from, bytes_.size() - from);
    const std::size_t at = haystack.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return from + at;
}

std::size_t SpanSource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
    const ByteView piece = bytes_.Clamp(offset, out.size());
    std::copy(piece.span().begin(), piece.span().end(), out.begin());
    return piece.size();
}

} // namespace oxa::classify
