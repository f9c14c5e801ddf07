/*
 * Finds a byte string in a view; an empty needle or a start past the end finds nothing.
 */
#include "oxa/bytes/byte_view.h"

namespace oxa::bytes {

std::optional<std::size_t> ByteView::Find(std::string_view needle, std::size_t from) const {
    if (needle.empty() || from > bytes_.size()) return std::nullopt;
    const std::size_t at = text().substr(from).find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    return from + at;
}

} // namespace oxa::bytes
