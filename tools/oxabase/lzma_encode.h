// LZMA-alone streams with the real uncompressed size in their 13-byte header. liblzma's own
// alone encoder always writes "unknown"; the raw LZMA1 encoder is used and the header written
// here.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::oxabase {

// `unknownSize` writes all ones as the size (what other producers do), for negative tests.
std::expected<std::vector<std::uint8_t>, std::string>
EncodeLzmaAlone(std::span<const std::uint8_t> payload, bool unknownSize = false);

} // namespace oxa::oxabase
