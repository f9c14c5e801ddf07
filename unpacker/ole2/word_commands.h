// The command table of a Word 6/95 document: one start byte, then typed records until the
// table's length is used up or an unknown type ends it. Only the macro list matters here; the
// other records are walked so that the ones after them are reached.
//
//   0x01 macro list     u16 count, count × 24-byte entries:
//                         u8 version, u8 key, u16 internal-name index, u16 external-name
//                         index, u16 extra-name index, u32 (unused), u32 body length,
//                         u32 state, u32 body offset (from the start of the WordDocument stream)
//   0x03 (skipped)      u8 a, a × 14 bytes, u8 b; b = 0: u8 c, and c = 2 reads b again, any
//                         other c belongs to the next record; then b > 0: b × 4 + 1 bytes
//   0x05 menu list      u16 count, count × 12 bytes
//   0x10 external names u16 size (0xFFFF: 16-bit names, and the size follows); entries until
//                         the first size field + size (signed): u8 length, one byte more for
//                         16-bit names, the name, u16 reference count
//   0x11 internal names u16 count, count × (u16 id, u8 length, the name, one byte)
// A body's bytes are XORed with its key when the key is not 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::ole2 {

struct WordMacro {
    std::uint32_t offset = 0; // of the body, in the WordDocument stream
    std::uint32_t length = 0;
    std::uint8_t key = 0;
};

// The last macro list of the command table at [tableOffset, tableOffset + tableLength) of the
// WordDocument stream `stream`. An error when there is no table or no complete macro list;
// a record that cannot be read (the stream ends first) ends the walk without losing a list
// read before it.
[[nodiscard]] std::expected<std::vector<WordMacro>, std::string>
ReadMacroList(std::span<const std::byte> stream, std::uint32_t tableOffset,
              std::uint32_t tableLength);

} // namespace oxa::unp::ole2
