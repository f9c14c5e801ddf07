/*
 * Serves reads from a memory block, cutting each request to the bytes that exist and answering the
 * count copied.
 */
#include "oxa/classify/byte_view.h"

#include <algorithm>

namespace oxa::classify {

std::size_t SpanSource::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
    const ByteView piece = bytes_.Clamp(offset, out.size());
    std::copy(piece.span().begin(), piece.span().end(), out.begin());
    return piece.size();
}

} // namespace oxa::classify
