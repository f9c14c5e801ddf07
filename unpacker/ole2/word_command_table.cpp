/*
 * Turns a command table into decoded macro text in two steps. ReadCommandTable walks the records
 * and keeps just the macro list; the other known records are still parsed, because their length
 * can only be learned from their own counts and the next type byte follows directly.
 * ReadWordMacroText then takes those entries, checks each position against the stream and the cap,
 * fetches the body through the caller's function and removes the XOR key.
 */
#include "ole2/word_command_table.h"

#include "oxa/bytes/cursor.h"

namespace oxa::unp::ole2 {
namespace {

enum Record : std::uint8_t {
    kMacroList = 0x01,
    kSkipped = 0x03,
    kMenuList = 0x05,
    kExternalNames = 0x10,
    kInternalNames = 0x11,
};
constexpr std::size_t kMacroEntryBytes = 24;
constexpr std::size_t kMenuEntryBytes = 12;
constexpr std::uint16_t kWideNames = 0xFFFF;

bool ReadMacroList(bytes::Cursor& c, std::vector<WordMacro>& out) {
    const std::uint16_t count = c.U16le("macro count");
    // The count is checked against the table before the vector is sized, so a large count in a
    // short table allocates nothing.
    if (!c.CanHold(count, kMacroEntryBytes, "macro list")) return false;
    std::vector<WordMacro> list(count);
    for (WordMacro& m : list) {
        m.version = c.U8();
        m.key = c.U8();
        m.internalName = c.U16le();
        m.externalName = c.U16le();
        m.extraName = c.U16le();
        c.Skip(4);
        m.length = c.U32le();
        m.state = c.U32le();
        m.offset = c.U32le();
    }
    // The caller's list is replaced only after every entry was read; a later list that is cut
    // short leaves the earlier one in place.
    if (!c.ok()) return false;
    out = std::move(list);
    return true;
}

bool SkipRecord03(bytes::Cursor& c) {
    c.Skip(std::uint64_t{c.U8("record 3 count")} * 14);
    for (;;) {
        const std::uint8_t second = c.U8("record 3 second count");
        if (!c.ok()) return false;
        if (second > 0) {
            c.Skip(std::uint64_t{second} * 4 + 1);
            return c.ok();
        }
        // After a zero count, bytes 02 00 05 read as: 2, go round again; count 0; then 5, which is
        // put back and becomes the next record's type.
        const std::uint8_t next = c.U8();
        if (!c.ok()) return false;
        if (next != 2) {
            c.Seek(c.position() - 1); // that byte belongs to what follows
            return true;
        }
    }
}

bool SkipExternalNames(bytes::Cursor& c) {
    const std::uint64_t start = c.position();
    std::uint16_t size = c.U16le("external names size");
    const bool wide = size == kWideNames;
    if (wide) size = c.U16le("external names size");
    if (!c.ok()) return false;
    // The size counts from its own first byte, or from the 0xFFFF mark for wide names: start 100
    // and size 20 end at 120. A size of 0xFFFE is -2, so the end is 98 and no entry is read.
    const std::int64_t end = static_cast<std::int64_t>(start) + static_cast<std::int16_t>(size);
    while (c.ok() && static_cast<std::int64_t>(c.position()) < end) {
        const std::uint8_t length = c.U8("external name length");
        if (wide) c.Skip(1);
        c.Skip(wide ? std::uint64_t{length} * 2 : length, "external name");
        c.Skip(2);
    }
    return c.ok();
}

bool SkipInternalNames(bytes::Cursor& c) {
    const std::uint16_t count = c.U16le("internal names count");
    for (std::uint16_t i = 0; i < count && c.ok(); ++i) {
        c.Skip(2);
        c.Skip(c.U8("internal name length"), "internal name");
        c.Skip(1);
    }
    return c.ok();
}

} // namespace

std::expected<std::vector<WordMacro>, std::string>
ReadCommandTable(std::span<const std::byte> table) {
    bytes::Cursor c{bytes::ByteView(table)};
    c.U8("start byte");
    if (!c.ok()) return std::unexpected("command table: " + c.Message());
    std::vector<WordMacro> macros;
    // Kept apart from `macros` being empty: a list with count 0 is a valid answer, not an error.
    bool listed = false;
    // Each record consumes at least its type byte, so the loop ends with the table.
    while (c.remaining() > 0) {
        const std::uint8_t type = c.U8();
        bool read = false;
        switch (type) {
        case kMacroList:
            read = ReadMacroList(c, macros);
            listed = listed || read;
            break;
        case kSkipped:
            read = SkipRecord03(c);
            break;
        case kMenuList: {
            const std::uint16_t count = c.U16le("menu count");
            read = c.CanHold(count, kMenuEntryBytes, "menu list");
            // When the count does not fit, `read` is already false and the loop ends, so where
            // this skip leaves the cursor does not matter.
            c.Skip(std::uint64_t{count} * kMenuEntryBytes);
            break;
        }
        case kExternalNames:
            read = SkipExternalNames(c);
            break;
        case kInternalNames:
            read = SkipInternalNames(c);
            break;
        default:
            break;
        }
        if (!read) break; // an unknown type or a record cut short ends the table
    }
    if (!listed) return std::unexpected("command table: no macro list");
    return macros;
}

WordMacroText ReadWordMacroText(std::span<const WordMacro> macros, std::uint64_t streamSize,
                                const StreamRange& read, std::size_t cap) {
    WordMacroText out;
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const WordMacro& m = macros[i];
        const std::string which = "macro " + std::to_string(i) + " at " + std::to_string(m.offset) +
                                  " (" + std::to_string(m.length) + " bytes)";
        // The offset is tested first so that the subtraction cannot wrap. In a stream of 1,000
        // bytes, offset 900 allows a length of 100 but not 101.
        if (m.offset > streamSize || streamSize - m.offset < m.length) {
            out.left.push_back(which + ": past the end of the stream");
            continue;
        }
        // The extra 1 is the closing zero byte, added in 64 bits so the largest length does not
        // wrap to 0. With a cap of 100 and 60 bytes written, a body of 39 fits and one of 40 ends
        // the loop, even if a later body would fit.
        if (out.text.size() > cap || cap - out.text.size() < std::uint64_t{m.length} + 1) {
            out.left.push_back(which + ": the macro text reaches its cap of " +
                               std::to_string(cap) + " bytes");
            break;
        }
        auto body = read(m.offset, m.length);
        if (!body || body->size() != m.length) {
            out.left.push_back(which + ": " + (body ? "cut short" : body.error()));
            continue;
        }
        // With key 0x5A, a stored 0x1B becomes 0x41, 'A'. The zero byte added afterwards is not
        // XORed.
        for (const std::byte b : *body)
            out.text.push_back(static_cast<char>(static_cast<std::uint8_t>(b) ^ m.key));
        out.text.push_back('\0');
        ++out.bodies;
    }
    return out;
}

} // namespace oxa::unp::ole2
