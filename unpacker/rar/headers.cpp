/*
 * Parses RAR 4 and RAR5 block headers straight from the input, to find the archive's start and the
 * facts of single entries. LocateArchive finds the marker and reads the main header, which gives
 * the first block's offset; NextFileHeader then goes from block to block by each one's computed
 * end until a file header turns up. Both formats are reduced to one Block, whose header bytes have
 * passed their checksum and start at the type field, so the per-type parsers use offsets into that
 * copy. No state is kept between calls.
 */
#include "rar/headers.h"

#include "oxa/bytes/crc32.h"
#include "oxa/bytes/cursor.h"
#include "rar/rar_format.h"

#include <array>

namespace oxa::unp::rar {
namespace {

// A RAR5 variable-length integer; a value wider than 64 bits fails the cursor.
std::uint64_t Vint(bytes::Cursor& c, std::string_view field) {
    // Seven bits per byte, lowest first, with the top bit set while more follow: 0xAC 0x02 gives
    // 0x2C + (2 << 7) = 300.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < v5::kMaxVintBytes; ++i) {
        const std::uint8_t byte = c.U8(field);
        if (!c.ok()) return 0;
        const unsigned shift = static_cast<unsigned>(7 * i);
        const std::uint64_t bits = byte & 0x7fu;
        // The tenth byte has room for bit 63 alone; a larger value would lose bits in the shift.
        if (shift == 63 && bits > 1) break;
        value |= bits << shift;
        if ((byte & 0x80u) == 0) return value;
    }
    c.Fail(field, std::nullopt, "variable-length integer wider than 64 bits");
    return 0;
}

// One header's checked bytes and where the block after it starts.
struct Block {
    std::vector<std::byte> header; // v4: from the type on; v5: from the type on
    std::uint64_t type = 0;
    std::uint64_t flags = 0;
    std::uint64_t next = 0;     // the next block: past the header and its data
    std::uint64_t extraAt = 0;  // v5: where the extra area starts within `header`
    std::uint64_t fieldsAt = 0; // where the type's own fields start within `header`
};

std::optional<Block> ReadRar4Block(const Input& input, std::uint64_t at) {
    std::array<std::byte, v4::kBlockFields + 4> head{};
    const auto got = input.Read(at, head.size());
    // Fewer bytes than asked for are accepted, since a block without an added size may end the
    // input after kBlockFields.
    if (!got || got->size() < v4::kBlockFields) return std::nullopt;
    bytes::Cursor c{bytes::ByteView(*got)};
    const std::uint16_t crc = c.U16le("header CRC");
    Block b;
    b.type = c.U8("block type");
    b.flags = c.U16le("block flags");
    const std::uint16_t size = c.U16le("header size");
    std::uint64_t added = 0;
    if ((b.flags & v4::kLongBlock) != 0 || b.type == v4::kFileBlock) added = c.U32le("added size");
    // The size counts the whole header from its CRC on, so it must cover at least what was just
    // read. The successful read shows that `at` lies inside the input, which keeps the subtraction
    // from wrapping.
    if (!c.ok() || size < c.position() || input.size() - at < size) return std::nullopt;
    auto whole = input.Read(at, size);
    if (!whole || whole->size() != size) return std::nullopt;
    const bytes::ByteView checked = bytes::ByteView(*whole).From(2);
    if ((bytes::Crc32(checked) & 0xffffu) != crc) return std::nullopt;
    b.header.assign(checked.span().begin(), checked.span().end());
    // The copy lacks the two CRC bytes, so offsets in it are two less than in the block.
    b.fieldsAt = v4::kBlockFields - 2;
    if (b.type == v4::kFileBlock) {
        // The added size of a file is its packed size, whose high half follows later.
        bytes::Cursor f{bytes::ByteView(b.header), b.fieldsAt};
        f.Skip(v4::kFileFields - v4::kBlockFields, "file fields");
        const std::uint64_t high = (b.flags & v4::kLargeFile) != 0 ? f.U32le("high packed") : 0;
        if (!f.ok()) return std::nullopt;
        // A low half of 0x10 with a high half of 1 makes 0x100000010 bytes.
        added |= high << 32;
    }
    // The data itself is not looked for: in a cut-off archive this can lie past the input, so a
    // walk must compare it with the input's size.
    b.next = at + size + added;
    if (b.next < at + size) return std::nullopt; // wrapped: no archive is that long
    return b;
}

std::optional<Block> ReadRar5Block(const Input& input, std::uint64_t at) {
    // Four CRC bytes and at most three for the size; a size integer that needs a fourth runs the
    // cursor out and fails the block.
    const auto head = input.Read(at, 4 + 3);
    if (!head) return std::nullopt;
    bytes::Cursor c{bytes::ByteView(*head)};
    const std::uint32_t crc = c.U32le("header CRC");
    const std::uint64_t size = Vint(c, "header size");
    const std::uint64_t sizeBytes = c.position() - 4;
    if (!c.ok() || size == 0 || size > v5::kMaxHeaderSize) return std::nullopt;
    if (input.size() - at < 4 + sizeBytes + size) return std::nullopt;
    auto whole = input.Read(at + 4, static_cast<std::size_t>(sizeBytes + size));
    if (!whole || whole->size() != sizeBytes + size) return std::nullopt;
    // The checksum covers the size field too, so that field is read again here and dropped only
    // when the header is copied.
    if (bytes::Crc32(bytes::ByteView(*whole)) != crc) return std::nullopt;
    Block b;
    b.header.assign(whole->begin() + static_cast<std::ptrdiff_t>(sizeBytes), whole->end());
    bytes::Cursor h{bytes::ByteView(b.header)};
    b.type = Vint(h, "block type");
    b.flags = Vint(h, "block flags");
    const std::uint64_t extra = (b.flags & v5::kHasExtra) != 0 ? Vint(h, "extra size") : 0;
    const std::uint64_t data = (b.flags & v5::kHasData) != 0 ? Vint(h, "data size") : 0;
    if (!h.ok() || extra > size - h.position()) return std::nullopt;
    b.fieldsAt = h.position();
    // The extra area sits at the header's end: a 40-byte header with 10 extra bytes has extraAt
    // 30, and one without any has 40, which leaves the area empty.
    b.extraAt = size - extra;
    const std::uint64_t headerEnd = at + 4 + sizeBytes + size;
    b.next = headerEnd + data;
    if (b.next < headerEnd) return std::nullopt;
    return b;
}

// True when the extra area holds a file-encryption record.
bool HasEncryptionRecord(bytes::ByteView extra) {
    bytes::Cursor c{extra};
    while (c.ok() && c.remaining() > 0) {
        const std::uint64_t size = Vint(c, "record size");
        const std::uint64_t start = c.position();
        const std::uint64_t type = Vint(c, "record type");
        if (!c.ok()) return false;
        if (type == v5::kEncryptionRecord) return true;
        if (size > c.view().size() - start) return false;
        // The size counts from the type field. Even a size of 0 moves on, since the size's own
        // byte has been consumed, so the loop ends.
        c.Seek(start + size, "record");
    }
    return false;
}

std::optional<FileFacts> Rar5File(const Block& b) {
    bytes::Cursor c{bytes::ByteView(b.header), b.fieldsAt};
    FileFacts facts;
    const std::uint64_t fileFlags = Vint(c, "file flags");
    facts.unpackedSize = Vint(c, "unpacked size");
    Vint(c, "attributes");
    if ((fileFlags & v5::kHasTime) != 0) c.Skip(4, "time");
    if ((fileFlags & v5::kHasCrc) != 0) c.Skip(4, "data CRC");
    Vint(c, "compression");
    Vint(c, "host");
    const std::uint64_t nameLength = Vint(c, "name length");
    facts.name = std::string(c.Bytes(nameLength, "name").text());
    // The name must end before the extra area; a length that reaches into it makes the header
    // invalid.
    if (!c.ok() || c.position() > b.extraAt) return std::nullopt;
    facts.directory = (fileFlags & v5::kDirectory) != 0;
    facts.enciphered = HasEncryptionRecord(bytes::ByteView(b.header).From(b.extraAt));
    return facts;
}

std::optional<FileFacts> Rar4File(const Block& b) {
    bytes::Cursor c{bytes::ByteView(b.header), b.fieldsAt};
    c.Skip(4, "packed size");
    const std::uint32_t low = c.U32le("unpacked size");
    const std::uint8_t host = c.U8("host");
    c.Skip(8, "CRC, time");
    c.Skip(2, "version, method");
    const std::uint16_t nameSize = c.U16le("name size");
    c.Skip(4, "attributes");
    std::uint64_t high = 0;
    if ((b.flags & v4::kLargeFile) != 0) {
        c.Skip(4, "high packed size");
        high = c.U32le("high unpacked size");
    }
    const std::string_view name = c.Bytes(nameSize, "name").text();
    if (!c.ok()) return std::nullopt;
    FileFacts facts;
    facts.unpackedSize = high << 32 | low;
    facts.enciphered = (b.flags & v4::kEnciphered) != 0;
    // The mask covers several bits that together hold one value, and only all of them set means a
    // folder; a non-zero test would take some files for folders.
    facts.directory = (b.flags & v4::kDirectoryMask) == v4::kDirectoryMask;
    // A Unicode name follows the 8-bit one after a zero byte; without one the name is UTF-8.
    facts.unicodeName = (b.flags & v4::kUnicodeName) != 0;
    facts.oemName = !facts.unicodeName && host <= v4::kHostWin32;
    facts.name = std::string(name.substr(0, name.find('\0')));
    return facts;
}

std::optional<ArchiveStart> ReadMainHeader(const Input& input, Version version,
                                           std::uint64_t marker) {
    ArchiveStart start;
    start.version = version;
    start.marker = marker;
    if (version == Version::Rar4) {
        const auto main = ReadRar4Block(input, marker + kRar4Marker.size());
        if (!main || main->type != v4::kMainBlock) return std::nullopt;
        // RAR 4 keeps the solid flag in the block's flags, RAR5 in the first of the main header's
        // own fields.
        start.solid = (main->flags & v4::kSolidArchive) != 0;
        start.firstBlock = main->next;
        return start;
    }
    const auto main = ReadRar5Block(input, marker + kRar5Marker.size());
    if (!main || main->type != v5::kMainBlock) return std::nullopt;
    bytes::Cursor c{bytes::ByteView(main->header), main->fieldsAt};
    start.solid = (Vint(c, "archive flags") & v5::kSolidArchive) != 0;
    if (!c.ok()) return std::nullopt;
    start.firstBlock = main->next;
    return start;
}

// The first marker of `marker` at a 16-byte boundary within the first `limit` bytes.
std::optional<std::uint64_t> FindBehindStub(const Input& input, std::string_view marker,
                                            std::size_t limit) {
    const auto head = input.Read(0, limit);
    if (!head) return std::nullopt;
    const bytes::ByteView view(*head);
    for (std::size_t at = 0; at + marker.size() <= view.size(); at += kStubAlignment) {
        if (view.Matches(at, marker)) return at;
    }
    return std::nullopt;
}

} // namespace

std::optional<ArchiveStart> LocateArchive(const Input& input) {
    const auto head = input.Read(0, kRar5Marker.size());
    if (!head) return std::nullopt;
    const bytes::ByteView view(*head);
    if (view.Matches(0, kRar5Marker)) return ReadMainHeader(input, Version::Rar5, 0);
    if (view.Matches(0, kRar4Marker)) return ReadMainHeader(input, Version::Rar4, 0);
    if (!view.Matches(0, "MZ") && !view.Matches(0, "\x7f"
                                                   "ELF"))
        return std::nullopt;
    // RAR 4 is searched first, and the first marker found decides: if its main header cannot be
    // read, the answer is empty and the RAR5 search does not run.
    if (auto at = FindBehindStub(input, kRar4Marker, kRar4StubSearch))
        return ReadMainHeader(input, Version::Rar4, *at);
    if (auto at = FindBehindStub(input, kRar5Marker, kRar5StubSearch))
        return ReadMainHeader(input, Version::Rar5, *at);
    return std::nullopt;
}

// Gives a walk just enough to go on; on success next is greater than `at`, as both readers refuse
// a header of size 0.
std::optional<BlockExtent> BlockAt(const Input& input, Version version, std::uint64_t at) {
    const auto block =
        version == Version::Rar4 ? ReadRar4Block(input, at) : ReadRar5Block(input, at);
    if (!block) return std::nullopt;
    return BlockExtent{block->type, block->next};
}

// Stops at the first file block, even if its own fields then fail to parse. A refusing budget
// gives the same empty answer as the archive's end, so a caller that must tell them apart has to
// ask the budget.
std::optional<FileFacts> NextFileHeader(const Input& input, const ArchiveStart& start,
                                        std::uint64_t position, Budget& budget) {
    std::uint64_t at = position < start.firstBlock ? start.firstBlock : position;
    while (at < input.size() && budget.Poll()) {
        const auto block =
            start.version == Version::Rar4 ? ReadRar4Block(input, at) : ReadRar5Block(input, at);
        if (!block || block->next <= at) return std::nullopt;
        if (start.version == Version::Rar4) {
            if (block->type == v4::kFileBlock) return Rar4File(*block);
            if (block->type == v4::kEndBlock) return std::nullopt;
        } else {
            if (block->type == v5::kFileBlock) return Rar5File(*block);
            if (block->type == v5::kEndBlock) return std::nullopt;
        }
        at = block->next;
    }
    return std::nullopt;
}

} // namespace oxa::unp::rar
