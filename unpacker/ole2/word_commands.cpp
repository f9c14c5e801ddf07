/*
 * Walks the command table of a Word 6/95 document to collect where each macro body lies and its
 * key, without reading the bodies. ReadMacroList steps over the start byte, then hands one shared
 * cursor to a helper per record type. Records carry no common length field, so each helper must
 * leave the cursor exactly on the next type byte, or later records are misread. A failed cursor
 * ends the walk.
 */
#include "ole2/word_commands.h"

#include "oxa/bytes/cursor.h"

#include <optional>

namespace oxa::unp::ole2 {
namespace {

enum Record : std::uint8_t {
    kMacroList = 0x01,
    kSkipped = 0x03,
    kMenuList = 0x05,
    kExternalNames = 0x10,
    kInternalNames = 0x11,
};

constexpr std::uint64_t kMacroEntryBytes = 24;
constexpr std::uint64_t kMenuEntryBytes = 12;
constexpr std::uint16_t kWideNames = 0xFFFF;

std::optional<std::vector<WordMacro>> ReadList(bytes::Cursor& c) {
    const std::uint16_t count = c.U16le("macro count");
    // Tested before the reserve, so a count the stream cannot back costs no allocation: 1000
    // entries need 24000 bytes.
    if (!c.CanHold(count, kMacroEntryBytes, "macro list")) return std::nullopt;
    std::vector<WordMacro> list;
    list.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        WordMacro macro;
        // The reads and skips of one turn must add up to kMacroEntryBytes: 1 + 1 + 10 + 4 + 4 + 4
        // = 24.
        c.Skip(1); // version
        macro.key = c.U8();
        c.Skip(2 + 2 + 2 + 4); // name indices, unused
        macro.length = c.U32le("body length");
        c.Skip(4); // state
        macro.offset = c.U32le("body offset");
        list.push_back(macro);
    }
    if (!c.ok()) return std::nullopt;
    return list;
}

void SkipRecord3(bytes::Cursor& c) {
    const std::uint8_t first = c.U8();
    c.Skip(std::uint64_t{first} * 14);
    std::uint8_t second = c.U8();
    // After the bytes 0, 2, 3 the count is 3, and 3 × 4 + 1 = 13 bytes are skipped; after 0, 16
    // the cursor goes back to the 16, a record type.
    if (second == 0) {
        const std::uint64_t at = c.position();
        if (c.U8() != 2) {
            c.Seek(at); // that byte begins the next record
            return;
        }
        second = c.U8();
    }
    if (second > 0) c.Skip(std::uint64_t{second} * 4 + 1);
}

void SkipExternalNames(bytes::Cursor& c) {
    const std::uint64_t sizeField = c.position();
    std::uint16_t size = c.U16le("external names size");
    const bool wide = size == kWideNames;
    if (wide) size = c.U16le("external names size");
    // Counted from the first size field even when the real size comes two bytes later. With that
    // field at 100, 0x0020 ends at 132 and 0xFFFE at 98, before any entry.
    const std::int64_t end = static_cast<std::int64_t>(sizeField) + static_cast<std::int16_t>(size);
    // Every entry moves forward, so a size that points backwards reads none.
    while (c.ok() && static_cast<std::int64_t>(c.position()) < end) {
        const std::uint8_t length = c.U8();
        if (wide) c.Skip(1);
        c.Skip(wide ? 2 * std::uint64_t{length} : length);
        c.Skip(2);
    }
}

void SkipInternalNames(bytes::Cursor& c) {
    const std::uint16_t count = c.U16le("internal names count");
    for (std::uint16_t i = 0; i < count && c.ok(); ++i) {
        c.Skip(2);
        c.Skip(c.U8());
        c.Skip(1);
    }
}

} // namespace

std::expected<std::vector<WordMacro>, std::string> ReadMacroList(std::span<const std::byte> stream,
                                                                 std::uint32_t tableOffset,
                                                                 std::uint32_t tableLength) {
    // Summed in 64 bits, since two 32-bit values can exceed 32 bits.
    const std::uint64_t end = std::uint64_t{tableOffset} + tableLength;
    bytes::Cursor c{bytes::ByteView(stream), tableOffset};
    c.U8("command table start");
    if (!c.ok())
        return std::unexpected("command table at " + std::to_string(tableOffset) +
                               " lies past the end of the stream");
    std::optional<std::vector<WordMacro>> list;
    while (c.position() < end) {
        // A table whose length runs past the stream ends where the stream does; a macro list
        // read before that still counts.
        const std::uint8_t type = c.U8("record type");
        if (!c.ok()) break;
        switch (type) {
        case kMacroList:
            if (auto read = ReadList(c)) list = std::move(read);
            break;
        case kSkipped:
            SkipRecord3(c);
            break;
        case kMenuList:
            c.Skip(std::uint64_t{c.U16le("menu count")} * kMenuEntryBytes);
            break;
        case kExternalNames:
            SkipExternalNames(c);
            break;
        case kInternalNames:
            SkipInternalNames(c);
            break;
        default:
            // The break leaves only the switch; the failed cursor ends the loop, as an unknown
            // record's length cannot be told.
            c.Fail("record type", type, "ends the table");
            break;
        }
        if (!c.ok()) break; // what was read before the record stays
    }
    if (!list)
        return std::unexpected("command table at " + std::to_string(tableOffset) +
                               " holds no macro list");
    return *list;
}

} // namespace oxa::unp::ole2
