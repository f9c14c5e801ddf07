// The dictionary an LZMA-alone stream states is taken by the library as the size to allocate,
// before a byte is decoded: a 22-byte file stating 4 GiB makes it ask for 4 GiB. A match
// reaches back only into bytes already decoded, and no more is ever decoded than the stream's
// stated size or the item limit, so a dictionary cut to the larger power of two above those
// decodes every stream exactly as the stated one (the stated value is also the bound the
// decoder checks distances against, and no distance past what was decoded is valid under
// either). The handler is shown the header with the cut dictionary.
#pragma once

#include "core/input.h"
#include "sevenzip/in_streams.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace oxa::unp::sevenzip {

// The view of `input` with the dictionary cut to what at most `maxItemSize` decoded bytes can
// use; nothing when the input has no LZMA-alone header, or its stated dictionary is already no
// larger, or is not one the library takes (it then refuses the stream as it would have).
std::optional<std::vector<StreamPiece>> LzmaWithDictionaryCut(const Input& input,
                                                              uint64_t maxItemSize);

} // namespace oxa::unp::sevenzip
