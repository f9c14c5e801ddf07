// The command table of a Word 6/95 document (in its "WordDocument" stream, where the FIB
// says): typed records of which one lists the document's macros, each with the position,
// length and one-byte XOR key of its body in the stream.
//
// The table: one start byte, then records (a type byte and its body) until the table's end:
//   0x01 macro list      u16 count, count × 24-byte entries (below); the last list counts
//   0x03 (skipped)       u8 a, a × 14 bytes; then u8 b: b > 0: b × 4 + 1 bytes; b = 0: u8 c,
//                        c = 2: b is read again, else the record ends before c
//   0x05 menu list       u16 count, count × 12 bytes
//   0x10 external names  u16 size (0xFFFF: 16-bit names, a second u16 size follows); the
//                        record ends at the first size field + size (signed): entries of u8
//                        length, a pad byte for 16-bit names, the name, u16 reference count
//   0x11 internal names  u16 count, count × (u16 id, u8 length, name, u8)
//   any other            ends the table
// Macro entry: u8 version, u8 key, u16 internal name, u16 external name, u16 extra name,
// u32 (unused), u32 body length, u32 state, u32 body offset (from the stream's start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::ole2 {

struct WordMacro {
    std::uint8_t version = 0;
    std::uint8_t key = 0; // every body byte is XORed with it (0: stored plain)
    std::uint16_t internalName = 0;
    std::uint16_t externalName = 0;
    std::uint16_t extraName = 0;
    std::uint32_t length = 0;
    std::uint32_t state = 0;
    std::uint32_t offset = 0; // from the start of the WordDocument stream
};

// The macros listed in a command table; `table` holds the table's bytes from its start byte on
// (the table's length, or fewer when the stream ends first). A record cut short ends the table
// with what was read before it. An error when the table has no macro list.
[[nodiscard]] std::expected<std::vector<WordMacro>, std::string>
ReadCommandTable(std::span<const std::byte> table);

// Reads `length` bytes of the stream at `offset`; fewer or an error when they are not there.
using StreamRange = std::function<std::expected<std::vector<std::byte>, std::string>(
    std::uint64_t offset, std::uint64_t length)>;

// The macro bodies decoded (XOR key) one after the other, each followed by a zero byte. A
// body that does not lie wholly in the stream (`streamSize` bytes) is left out before anything
// is read for it; the text stops before a body that would take it past `cap` bytes.
struct WordMacroText {
    std::string text;
    std::size_t bodies = 0;        // bodies in the text
    std::vector<std::string> left; // one line per body left out, with why
};
[[nodiscard]] WordMacroText ReadWordMacroText(std::span<const WordMacro> macros,
                                              std::uint64_t streamSize, const StreamRange& read,
                                              std::size_t cap);

} // namespace oxa::unp::ole2
