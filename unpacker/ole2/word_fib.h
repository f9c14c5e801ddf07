// The file information block (FIB) at the start of a Word document's "WordDocument" stream:
// which dialect wrote it and where its command table (the macro list, menus and key
// bindings) lies.
//
//   0x00  u16 wIdent: 0xA5EC (0xA5DC from a few early writers)
//   0x02  u16 nFib: 101 Word 6, 104 Word 95, 193 Word 97 and later (192, 194 from a few writers)
//   0x0A  u16 flags: 0x0100 encrypted, 0x0200 the table stream is "1Table" (Word 97 and later)
// Word 6/95: the command table lies in the WordDocument stream itself, offset at 0x118 and
// length at 0x11C. Word 97 and later: it lies in the table stream; 0x118 there is in the
// middle of other fields, and the location follows three counted arrays:
//   0x20  u16 csw, then csw u16; u16 cslw, then cslw u32; u16 cbRgFcLcb, then cbRgFcLcb
//         (offset u32, length u32) pairs of which pair 24 is the command table's (0x15A and
//         0x15E in every Word 97 file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace oxa::unp::ole2 {

enum class WordDialect : std::uint8_t {
    Word6,   // Word 6 and Word 95: macros in the WordDocument stream's command table
    Word97,  // Word 97 and later: macros in the VBA project; the command table has no bodies
    Unknown, // a FIB of another version (Word 2 and earlier, betas): neither is read
};

struct WordFib {
    WordDialect dialect = WordDialect::Unknown;
    std::uint16_t ident = 0;
    std::uint16_t nFib = 0;
    bool encrypted = false;
    bool tableStream1 = false; // Word 97: the table stream is "1Table" (else "0Table")
    // Word 6/95: in the WordDocument stream; Word 97: in the table stream. Offset and length
    // are as stored (0 length: no table); the position of the offset field is kept for the
    // writers that empty the table.
    std::uint32_t commandsOffset = 0;
    std::uint32_t commandsLength = 0;
    std::size_t commandsOffsetField = 0;
    std::size_t commandsLengthField = 0;
};

// Bytes of the stream's head that ReadWordFib needs for every dialect of a well-formed file.
inline constexpr std::size_t kWordFibHeadBytes = 0x200;

// Reads the FIB from the stream's first bytes. An error when the head is too short for the
// fields of its dialect or wIdent is no Word one; an unknown nFib answers dialect Unknown.
[[nodiscard]] std::expected<WordFib, std::string> ReadWordFib(std::span<const std::byte> head);

} // namespace oxa::unp::ole2
