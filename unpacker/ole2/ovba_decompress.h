// The compression of VBA module source (the published MS-OVBA format): a signature byte
// (0x01) and then chunks, each decoding to at most 4,096 bytes.
//
// A chunk starts with a little-endian u16 header: bits 0-11 hold the chunk's data length - 1,
// bits 12-13 are set, bit 15 tells compressed (1) from stored (0). A stored chunk holds 4,096
// bytes as they are; encoders write one whenever compression would not shrink the run. A
// compressed chunk is a flag byte and up to eight tokens, bit 0 of the flag first: a clear
// bit a literal byte, a set bit a u16 copy token whose split between length and offset
// depends on how much of the chunk is already decoded.
#pragma once

#include "core/budget.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace oxa::unp::ole2 {

// Why the decoding stopped.
enum class OvbaEnd : std::uint8_t {
    Complete, // every chunk decoded
    Damaged,  // a chunk header or a stored chunk was broken: the chunks before it are decoded
    OverCap,  // the output reached the cap and was cut there
    Refused,  // the budget refused (break, time, decoded bytes)
};

struct OvbaText {
    std::string text; // the decoded bytes; a slot a damaged chunk did not fill holds zeros
    OvbaEnd end = OvbaEnd::Complete;
    std::string why;          // one line when `end` is not Complete
    std::uint64_t chunks = 0; // chunks decoded (a stored one included)
};

// Decodes a compressed container. Chunk i fills the output from i × 4,096 on. Stored chunks
// are copied and decoding goes on after them; a chunk cut short by the end of the data is
// decoded as far as it goes (Damaged). At most `outputCap` bytes are produced. `budget`,
// when given, is charged per chunk. An error when there is no chunk at all (fewer than three
// bytes, or the first header is not a chunk header).
[[nodiscard]] std::expected<OvbaText, std::string>
DecompressOvba(std::span<const std::byte> container, std::size_t outputCap,
               Budget* budget = nullptr);

} // namespace oxa::unp::ole2
