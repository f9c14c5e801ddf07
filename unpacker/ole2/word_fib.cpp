/*
 * Decodes the fields at the head of a Word stream and finds where the offset and length of its
 * command table are stored. ReadWordFib checks the identity, picks a dialect from nFib, then takes
 * that dialect's route to the pair of fields, which ReadCommands reads for both. The values are
 * reported as stored; whether the table fits its stream is not decided here.
 */
#include "ole2/word_fib.h"

#include "oxa/bytes/cursor.h"

namespace oxa::unp::ole2 {
namespace {

constexpr std::uint16_t kWordIdent = 0xA5EC;
constexpr std::uint16_t kWordTemplateIdent = 0xA5DC;
constexpr std::uint16_t kWord6 = 101;
constexpr std::uint16_t kWord95 = 104;
// Word 97's own value is 193; 192 and 194 come from a few writers of the same layout. Later
// versions keep 193 here and put their own number further on.
constexpr std::uint16_t kWord97First = 192;
constexpr std::uint16_t kWord97Last = 194;
constexpr std::uint16_t kEncrypted = 0x0100;
constexpr std::uint16_t kTableStream1 = 0x0200;

constexpr std::size_t kFlags = 0x0A;
constexpr std::size_t kWord6Commands = 0x118;
constexpr std::size_t kWord97Counts = 0x20;
constexpr std::size_t kCommandsPair = 24;

WordDialect DialectOf(std::uint16_t nFib) {
    // Both tests are ranges, so 102 and 103 count as Word6 too, while 105 to 191 come out as
    // Unknown.
    if (nFib >= kWord6 && nFib <= kWord95) return WordDialect::Word6;
    if (nFib >= kWord97First && nFib <= kWord97Last) return WordDialect::Word97;
    return WordDialect::Unknown;
}

std::expected<void, std::string> ReadCommands(bytes::Cursor& c, WordFib& fib) {
    // Each position is taken before its read, because the read moves the cursor past the field.
    fib.commandsOffsetField = c.position();
    fib.commandsOffset = c.U32le("command table offset");
    fib.commandsLengthField = c.position();
    fib.commandsLength = c.U32le("command table length");
    if (!c.ok()) return std::unexpected("FIB: " + c.Message());
    return {};
}

} // namespace

std::expected<WordFib, std::string> ReadWordFib(std::span<const std::byte> head) {
    bytes::Cursor c{bytes::ByteView(head)};
    WordFib fib;
    fib.ident = c.U16le("wIdent");
    fib.nFib = c.U16le("nFib");
    c.Seek(kFlags);
    const std::uint16_t flags = c.U16le("flags");
    if (!c.ok()) return std::unexpected("FIB: " + c.Message());
    if (fib.ident != kWordIdent && fib.ident != kWordTemplateIdent)
        return std::unexpected("FIB: wIdent " + std::to_string(fib.ident) + " is no Word one");
    fib.encrypted = (flags & kEncrypted) != 0;
    fib.dialect = DialectOf(fib.nFib);
    switch (fib.dialect) {
    case WordDialect::Word6: {
        c.Seek(kWord6Commands, "command table offset");
        if (auto read = ReadCommands(c, fib); !read) return std::unexpected(read.error());
        break;
    }
    case WordDialect::Word97: {
        fib.tableStream1 = (flags & kTableStream1) != 0;
        c.Seek(kWord97Counts, "csw");
        // With csw 14 and cslw 22 the arrays fill 0x22 to 0x3E and 0x40 to 0x98, the pairs start
        // at 0x9A, and 24 × 8 bytes more lead to 0x15A.
        c.Skip(std::uint64_t{c.U16le("csw")} * 2, "fibRgW");
        c.Skip(std::uint64_t{c.U16le("cslw")} * 4, "fibRgLw");
        const std::uint16_t pairs = c.U16le("cbRgFcLcb");
        if (!c.ok()) return std::unexpected("FIB: " + c.Message());
        // Pairs are numbered from 0, so reaching pair 24 takes at least 25 of them.
        if (!c.Check(pairs > kCommandsPair, "cbRgFcLcb", pairs,
                     "too few to hold the command table"))
            return std::unexpected("FIB: " + c.Message());
        c.Skip(kCommandsPair * 8, "fibRgFcLcb");
        if (auto read = ReadCommands(c, fib); !read) return std::unexpected(read.error());
        break;
    }
    case WordDialect::Unknown:
        break;
    }
    return fib;
}

} // namespace oxa::unp::ole2
