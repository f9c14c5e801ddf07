/*
 * Finds and parses the directory structures of a ZIP archive, and presents a gzip stream as a
 * single entry. LocateCentralDirectory searches backwards for the end record and turns it, or the
 * ZIP64 record in front of it, into an ArchiveLayout. CentralDirectoryWalker then reads one
 * central record per Next call, and EntryDataOffset uses the same layout to get from an entry to
 * its data. Stored offsets count from the archive's own beginning, so layout.bytesBefore must be
 * added to them before reading from the source.
 */
#include "zip/directory.h"

#include "zip/zip_limits.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace oxa::unp::zip {
namespace {

constexpr std::string_view kEndSignatureBytes{"PK\x05\x06", 4};

// Positions and sizes of untrusted origin are summed only through this check.
bool AddFits(std::uint64_t a, std::uint64_t b, std::uint64_t* sum) {
    // On overflow the sum still receives the wrapped value, so callers must test the result before
    // they use it.
    return !__builtin_add_overflow(a, b, sum);
}

// The cursor must already stand past the 4-byte signature. The reads follow the order of the
// fields on disk, so they cannot be rearranged.
EndOfCentralDir ReadEndRecord(Cursor& c) {
    EndOfCentralDir r;
    r.numberOfThisDisk = c.U16le();
    r.diskWithCentralDir = c.U16le();
    r.entriesOnThisDisk = c.U16le();
    r.totalEntries = c.U16le();
    r.centralDirSize = c.U32le();
    r.centralDirOffset = c.U32le();
    r.commentLength = c.U16le();
    return r;
}

Zip64Locator ReadLocator(Cursor& c) {
    Zip64Locator r;
    r.diskWithZip64End = c.U32le();
    r.zip64EndOffset = c.U64le();
    r.totalDisks = c.U32le();
    return r;
}

Zip64EndOfCentralDir ReadZip64End(Cursor& c) {
    Zip64EndOfCentralDir r;
    r.recordSize = c.U64le();
    r.versionMadeBy = c.U16le();
    r.versionNeeded = c.U16le();
    r.numberOfThisDisk = c.U32le();
    r.diskWithCentralDir = c.U32le();
    r.entriesOnThisDisk = c.U64le();
    r.totalEntries = c.U64le();
    r.centralDirSize = c.U64le();
    r.centralDirOffset = c.U64le();
    return r;
}

// The position of the end record nearest the end of the image, searching at most
// kEndRecordSearchBytes back.
std::optional<std::uint64_t> FindEndRecord(const Input& source, std::uint64_t size) {
    const std::uint64_t limit = std::min<std::uint64_t>(size, kEndRecordSearchBytes);
    // limit is at most size, so this cannot go below zero; an image shorter than the search range
    // is searched down to its first byte.
    const std::uint64_t floor = size - limit;
    // No larger than the part searched: a small archive does not clear a whole window.
    std::vector<std::byte> window(
        static_cast<std::size_t>(std::min<std::uint64_t>(kEndSearchWindow, limit)) +
        kEndSignatureBytes.size() - 1);
    std::uint64_t end = size;
    while (end > floor) {
        const std::uint64_t start =
            std::max<std::uint64_t>(floor, end > kEndSearchWindow ? end - kEndSearchWindow : 0);
        // Each window reads up to 3 bytes beyond its end, so that a signature that straddles two
        // windows is still seen whole. The buffer above has the same 3 bytes to spare.
        const std::uint64_t readEnd =
            std::min<std::uint64_t>(size, end + kEndSignatureBytes.size() - 1);
        const std::size_t length = static_cast<std::size_t>(readEnd - start);
        if (!source.ReadExact(start, std::span(window).first(length))) return std::nullopt;
        const ByteView view = ByteView::Of(window.data(), length);
        // Counting down makes the match nearest the end win. Only starts below end are tried,
        // since the 3 extra bytes belong to the previous window, where they were already tried as
        // starts.
        for (std::uint64_t at = end - start; at-- > 0;) {
            if (view.Matches(at, kEndSignatureBytes)) return start + at;
        }
        end = start;
    }
    return std::nullopt;
}

Result<ArchiveLayout> LayoutFromEndRecord(const EndOfCentralDir& r, std::uint64_t endPos) {
    if (r.numberOfThisDisk != 0 || r.diskWithCentralDir != 0) {
        return Fail(Fault::Unsupported,
                    Say("end record at ", endPos, ": disk ", r.numberOfThisDisk,
                        " of a multi-disk archive (directory on disk ", r.diskWithCentralDir, ")"));
    }
    if (r.entriesOnThisDisk != r.totalEntries) {
        return Fail(Fault::Damaged, Say("end record at ", endPos, ": ", r.entriesOnThisDisk,
                                        " entries on this disk, ", r.totalEntries, " in all"));
    }
    // One operand is widened first, so the sum of two 32-bit values cannot wrap.
    const std::uint64_t directoryEnd = std::uint64_t{r.centralDirOffset} + r.centralDirSize;
    if (directoryEnd > endPos) {
        return Fail(Fault::Damaged,
                    Say("end record at ", endPos, ": central directory offset ", r.centralDirOffset,
                        " + size ", r.centralDirSize, " runs past it"));
    }
    ArchiveLayout layout;
    // The directory is taken to end right where the end record begins, and any surplus is data in
    // front of the archive. With the end record at 5000, offset 3000 and size 1000, the directory
    // should end at 4000, so bytesBefore is 1000 and the directory starts at 4000 in the source.
    layout.bytesBefore = endPos - directoryEnd;
    layout.centralDirStart = layout.bytesBefore + r.centralDirOffset;
    layout.centralDirSize = r.centralDirSize;
    layout.entryCount = r.totalEntries;
    return layout;
}

// The ZIP64 end record lies where the locator says, or, when a stub was prepended without
// adjusting the offsets, right in front of the locator.
Result<ArchiveLayout> LayoutFromZip64(const Input& source, std::uint64_t locatorPos) {
    std::array<std::byte, kZip64LocatorSize> locatorBytes{};
    if (!source.ReadExact(locatorPos, locatorBytes)) {
        return Fail(Fault::ReadError, Say("ZIP64 locator at ", locatorPos, ": unreadable"));
    }
    // Starts past the signature, which LocateCentralDirectory has already matched.
    Cursor lc(ByteView(locatorBytes), 4);
    const Zip64Locator locator = ReadLocator(lc);
    // A total of 0 disks is accepted as well as 1.
    if (locator.diskWithZip64End != 0 || locator.totalDisks > 1) {
        return Fail(Fault::Unsupported,
                    Say("ZIP64 locator at ", locatorPos, ": ", locator.totalDisks, " disks"));
    }
    std::array<std::byte, kZip64EndOfCentralDirSize> recordBytes{};
    std::optional<std::uint64_t> recordPos;
    // The place right in front of the locator is tried first, then the stored offset. The first
    // one suits a record of the fixed size even when the offsets are off; the second reaches a
    // record that lies further away. UINT64_MAX stands for no room in front of the locator and is
    // dropped by the range test below.
    for (std::uint64_t candidate :
         {locatorPos >= kZip64EndOfCentralDirSize ? locatorPos - kZip64EndOfCentralDirSize
                                                  : std::uint64_t{UINT64_MAX},
          locator.zip64EndOffset}) {
        // The record must fit completely before the locator. The first comparison also keeps the
        // subtraction in the second from wrapping.
        if (candidate > locatorPos || locatorPos - candidate < kZip64EndOfCentralDirSize) continue;
        if (!source.ReadExact(candidate, recordBytes)) continue;
        if (ByteView(recordBytes).U32le(0) == kZip64EndOfCentralDirSignature) {
            recordPos = candidate;
            break;
        }
    }
    if (!recordPos) {
        return Fail(Fault::Damaged, Say("ZIP64 locator at ", locatorPos,
                                        ": no ZIP64 end record at ", locator.zip64EndOffset));
    }
    Cursor rc(ByteView(recordBytes), 4);
    const Zip64EndOfCentralDir r = ReadZip64End(rc);
    if (r.numberOfThisDisk != 0 || r.diskWithCentralDir != 0) {
        return Fail(Fault::Unsupported,
                    Say("ZIP64 end record at ", *recordPos, ": multi-disk archive"));
    }
    if (r.entriesOnThisDisk != r.totalEntries) {
        return Fail(Fault::Damaged,
                    Say("ZIP64 end record at ", *recordPos, ": ", r.entriesOnThisDisk,
                        " entries on this disk, ", r.totalEntries, " in all"));
    }
    std::uint64_t directoryEnd = 0;
    // These are 64-bit values from the archive, so unlike in LayoutFromEndRecord the sum itself
    // can wrap and needs the check.
    if (!AddFits(r.centralDirOffset, r.centralDirSize, &directoryEnd) ||
        directoryEnd > *recordPos) {
        return Fail(Fault::Damaged,
                    Say("ZIP64 end record at ", *recordPos, ": central directory offset ",
                        r.centralDirOffset, " + size ", r.centralDirSize, " runs past it"));
    }
    ArchiveLayout layout;
    // The directory ends where the ZIP64 record begins, not at the ordinary end record, so the
    // surplus is measured from recordPos.
    layout.bytesBefore = *recordPos - directoryEnd;
    layout.centralDirStart = layout.bytesBefore + r.centralDirOffset;
    layout.centralDirSize = r.centralDirSize;
    layout.entryCount = r.totalEntries;
    layout.zip64 = true;
    return layout;
}

} // namespace

Result<ArchiveLayout> LocateCentralDirectory(const Input& source) {
    const std::uint64_t size = source.size();
    const std::optional<std::uint64_t> endPos = FindEndRecord(source, size);
    if (!endPos) return Fail(Fault::NotZip, "no end-of-central-directory record");
    std::array<std::byte, kEndOfCentralDirSize> bytes{};
    // The signature alone was found so far; a match too close to the end of the image has no full
    // record behind it and fails here.
    if (!source.ReadExact(*endPos, bytes)) {
        return Fail(Fault::Damaged,
                    Say("end record at ", *endPos, ": cut off by the end of the image"));
    }
    Cursor c(ByteView(bytes), 4);
    const EndOfCentralDir record = ReadEndRecord(c);
    // The locator, when there is one, sits directly in front of the end record. The size test
    // keeps the subtraction from wrapping in a tiny image.
    if (*endPos >= kZip64LocatorSize) {
        std::array<std::byte, 4> signature{};
        const std::uint64_t locatorPos = *endPos - kZip64LocatorSize;
        if (source.ReadExact(locatorPos, signature) &&
            ByteView(signature).U32le(0) == kZip64LocatorSignature) {
            // Once the locator's signature matches, the ZIP64 values decide alone: a failure there
            // is returned, with no fallback to the 32-bit record.
            return LayoutFromZip64(source, locatorPos);
        }
    }
    return LayoutFromEndRecord(record, *endPos);
}

// Replaces the entry's sizes and offset with 64-bit values where the header holds the marker. The
// caller must have copied the 32-bit values into the entry first, since unmarked fields are left
// untouched.
Result<void> ApplyZip64Extra(ByteView extra, Entry& entry) {
    Cursor blocks(extra);
    // A block needs 4 bytes for its id and size; a shorter remainder is ignored as padding.
    while (blocks.ok() && extra.size() - blocks.position() >= 4) {
        const std::uint16_t id = blocks.U16le();
        const std::uint16_t size = blocks.U16le();
        const std::uint64_t dataAt = blocks.position();
        // A block that claims more than the field holds ends the walk: the rest is not ours
        // to interpret, and the 32-bit values stay as they are.
        if (extra.size() - dataAt < size) break;
        if (id == kExtraZip64) {
            Cursor field(*extra.Sub(dataAt, size));
            CentralHeader& h = entry.header;
            // The block holds values just for the marked fields, in this fixed order, so a read
            // must be skipped when its field is not marked. If only the offset is marked, the
            // first 8 bytes are the offset, not a size.
            if (h.uncompressedSize == kZip64Marker32) entry.uncompressedSize = field.U64le();
            if (h.compressedSize == kZip64Marker32) entry.compressedSize = field.U64le();
            if (h.localHeaderOffset == kZip64Marker32) entry.localHeaderOffset = field.U64le();
            // One check covers the three reads above. The first ZIP64 block settles the matter,
            // and later ones are not looked at.
            if (!field.ok()) {
                return Fail(Fault::Damaged, Say("entry ", entry.index, ": ZIP64 extra block of ",
                                                size, " bytes lacks a marked field"));
            }
            return {};
        }
        blocks.Skip(size);
    }
    return {};
}

Result<ParsedRecord> ParseCentralRecord(ByteView available, std::uint64_t position) {
    Cursor c(available);
    const std::uint32_t signature = c.U32le();
    ParsedRecord parsed;
    CentralHeader& h = parsed.entry.header;
    h.versionMadeBy = c.U16le();
    h.versionNeeded = c.U16le();
    h.flags = c.U16le();
    h.method = c.U16le();
    h.lastModTime = c.U16le();
    h.lastModDate = c.U16le();
    h.crc32 = c.U32le();
    h.compressedSize = c.U32le();
    h.uncompressedSize = c.U32le();
    h.fileNameLength = c.U16le();
    h.extraFieldLength = c.U16le();
    h.fileCommentLength = c.U16le();
    h.diskNumberStart = c.U16le();
    h.internalAttributes = c.U16le();
    h.externalAttributes = c.U32le();
    h.localHeaderOffset = c.U32le();
    // Tested before the signature, so that a short record is reported as cut off and not as one
    // with a bad signature.
    if (!c.ok()) {
        return Fail(Fault::Damaged, Say("central record at ", position, ": cut off after ",
                                        available.size(), " bytes"));
    }
    if (signature != kCentralHeaderSignature) {
        return Fail(Fault::Damaged,
                    Say("central record at ", position, ": signature ", Hex(signature)));
    }
    // Summed in 64 bits from three 16-bit lengths. The full length counts here even when the name
    // is shortened below, because the walker advances by it.
    parsed.length = std::uint64_t{kCentralHeaderSize} + h.fileNameLength + h.extraFieldLength +
                    h.fileCommentLength;
    if (available.size() < parsed.length) {
        return Fail(Fault::Damaged,
                    Say("central record at ", position, ": name, extra and comment lengths ",
                        h.fileNameLength, "+", h.extraFieldLength, "+", h.fileCommentLength,
                        " run past the directory"));
    }
    Entry& e = parsed.entry;
    // The stored name is cut to kMaxNameBytes, but the extra field is still located by the full
    // fileNameLength.
    const ByteView name =
        *available.Sub(kCentralHeaderSize, std::min<std::size_t>(h.fileNameLength, kMaxNameBytes));
    e.rawName.assign(reinterpret_cast<const char*>(name.span().data()), name.size());
    // The entry starts from the 32-bit values and ApplyZip64Extra overwrites the marked ones. The
    // header keeps the raw values, which that function needs to see the markers.
    e.compressedSize = h.compressedSize;
    e.uncompressedSize = h.uncompressedSize;
    e.localHeaderOffset = h.localHeaderOffset;
    if (auto applied = ApplyZip64Extra(
            *available.Sub(kCentralHeaderSize + h.fileNameLength, h.extraFieldLength), e);
        !applied) {
        return std::unexpected(applied.error());
    }
    return parsed;
}

CentralDirectoryWalker::CentralDirectoryWalker(const Input& source, const ArchiveLayout& layout)
    : layout_(layout), window_(source, layout.centralDirStart) {}

// Returns the next entry, or an empty optional once entryCount records have been read. The window
// and index_ move on only after a record has parsed, so a failed call does not step past the bad
// record.
Result<std::optional<Entry>> CentralDirectoryWalker::Next() {
    if (index_ >= layout_.entryCount) return std::optional<Entry>{};
    const std::uint64_t position = window_.position();
    const auto fixed = window_.Peek(kCentralHeaderSize);
    if (!fixed) return Fail(Fault::ReadError, Say("entry ", index_, ": unreadable at ", position));
    if (fixed->size() < kCentralHeaderSize) {
        return Fail(Fault::Damaged, Say("entry ", index_, ": central record at ", position,
                                        " lies past the end of the image"));
    }
    // The record's length is known only from its fixed part, hence two peeks. Offsets 28, 30 and
    // 32 hold the name, extra and comment lengths; a name of 9 and an extra field of 24 bytes
    // without comment give 46 + 9 + 24 = 79.
    const std::uint64_t length = std::uint64_t{kCentralHeaderSize} + *fixed->U16le(28) +
                                 *fixed->U16le(30) + *fixed->U16le(32);
    const auto whole = window_.Peek(static_cast<std::size_t>(length));
    if (!whole) return Fail(Fault::ReadError, Say("entry ", index_, ": unreadable at ", position));
    // The second peek may come back short at the end of the image; ParseCentralRecord compares its
    // size with the length and reports that.
    auto parsed = ParseCentralRecord(*whole, position);
    if (!parsed) {
        parsed.error().message = Say("entry ", index_, ": ", parsed.error().message);
        return std::unexpected(parsed.error());
    }
    parsed->entry.index = index_;
    window_.Consume(parsed->length);
    ++index_;
    return std::optional<Entry>(std::move(parsed->entry));
}

Result<std::uint64_t> EntryDataOffset(const Input& source, const ArchiveLayout& layout,
                                      const Entry& entry) {
    std::uint64_t at = 0;
    std::array<std::byte, kLocalHeaderSize> bytes{};
    if (!AddFits(layout.bytesBefore, entry.localHeaderOffset, &at) ||
        !source.ReadExact(at, bytes)) {
        return Fail(Fault::Damaged,
                    Say("entry ", entry.index, ": local header offset ", entry.localHeaderOffset,
                        " lies past the end of the image"));
    }
    const ByteView header(bytes);
    const bool signed_ = header.U32le(0) == kLocalHeaderSignature;
    // The local lengths are used because the extra field often differs from the one in the central
    // record. Without a local signature the name length comes from the central header, while the
    // extra length is still read here.
    const std::uint16_t nameLength =
        signed_ ? *header.U16le(kLocalNameLengthOffset) : entry.header.fileNameLength;
    const std::uint16_t extraLength = *header.U16le(kLocalExtraLengthOffset);
    // With the header at 1000, a name of 9 and an extra field of 28 bytes, the data starts at 1000
    // + 30 + 9 + 28 = 1067.
    const std::uint64_t data = at + kLocalHeaderSize + nameLength + extraLength;
    // Equality is allowed, since an empty entry may start exactly at the end.
    if (data > source.size()) {
        return Fail(Fault::Damaged, Say("entry ", entry.index, ": local header at ", at, " names ",
                                        nameLength, "+", extraLength, " bytes past the end"));
    }
    return data;
}

std::uint8_t EncryptionCheckByte(const CentralHeader& header) {
    // Traditional ZIP encryption ends its 12-byte header with a byte that lets a password be
    // checked early. An entry with a data descriptor has its CRC written after the data, so the
    // high byte of the time serves instead: time 0x6B2A gives 0x6B, CRC 0x9A112233 gives 0x9A.
    if ((header.flags & kFlagDataDescriptor) != 0)
        return static_cast<std::uint8_t>(header.lastModTime >> 8);
    return static_cast<std::uint8_t>(header.crc32 >> 24);
}

std::uint32_t DosAttributes(const CentralHeader& header) {
    // The high byte of versionMadeBy names the host system, which decides how externalAttributes
    // is laid out.
    const auto host = static_cast<std::uint8_t>(header.versionMadeBy >> 8);
    if (std::ranges::find(kDosAttributeHosts, host) != std::end(kDosAttributeHosts)) {
        // The mask keeps read-only, hidden, system, directory and archive, and drops the volume
        // label bit and everything above.
        return header.externalAttributes & 0x37;
    }
    // Unix modes are mapped to the nearest DOS bits: a directory that its owner cannot write
    // becomes 0x30 | 0x01 = 0x31, a writable file 0x20.
    std::uint32_t attributes = (header.externalAttributes & kUnixDirectoryBit) != 0 ? 0x30 : 0x20;
    if ((header.externalAttributes & kUnixOwnerWriteBit) == 0) attributes |= 0x01;
    return attributes;
}

Result<GzipMember> ParseGzipStream(const Input& source) {
    const std::uint64_t size = source.size();
    const auto read =
        source.Read(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kGzipHeaderBytes)));
    if (!read) return Fail(Fault::ReadError, "gzip header: unreadable");
    const std::vector<std::byte>& head = *read;
    const ByteView view(head);
    Cursor c(view);
    const std::uint8_t id1 = c.U8();
    const std::uint8_t id2 = c.U8();
    const std::uint8_t method = c.U8();
    // Up to here the input may be some other format, hence NotZip; once these three bytes match,
    // later failures count as damage.
    if (!c.ok() || id1 != kGzipId1 || id2 != kGzipId2 || method != kGzipMethodDeflate) {
        return Fail(Fault::NotZip, "no end-of-central-directory record and no gzip header");
    }
    const std::uint8_t flags = c.U8();
    c.Skip(6, "MTIME, XFL and OS");
    // The optional parts follow one another in this order without an index, so each one present
    // must be passed over to reach the next and, at last, the data.
    if ((flags & kGzipFlagExtra) != 0) c.Skip(c.U16le("XLEN"), "extra field");
    GzipMember member;
    if ((flags & kGzipFlagName) != 0) {
        const std::string_view name = c.ZeroTerminated(kGzipHeaderBytes, "FNAME");
        member.entry.rawName.assign(name.substr(0, kMaxNameBytes));
    }
    if ((flags & kGzipFlagComment) != 0) (void)c.ZeroTerminated(kGzipHeaderBytes, "FCOMMENT");
    if ((flags & kGzipFlagHeaderCrc) != 0) c.Skip(2, "CRC16");
    if (!c.ok()) return Fail(Fault::Damaged, "gzip header: " + c.Message());
    member.dataStart = c.position();
    // dataStart lies within the bytes read, which are no more than size, so the subtraction cannot
    // wrap.
    if (size - member.dataStart < kGzipTrailerSize) {
        return Fail(Fault::Damaged, Say("gzip stream of ", size, " bytes has no trailer"));
    }
    std::array<std::byte, kGzipTrailerSize> trailer{};
    // The trailer is taken from the last 8 bytes of the source, so the whole source is treated as
    // one member.
    if (!source.ReadExact(size - kGzipTrailerSize, trailer)) {
        return Fail(Fault::ReadError, "gzip trailer: unreadable");
    }
    Entry& e = member.entry;
    e.header.method = kMethodDeflated;
    e.header.crc32 = *ByteView(trailer).U32le(0);
    // gzip stores the unpacked length modulo 2^32, so 5 GiB of data is recorded as 1 GiB.
    e.header.uncompressedSize = *ByteView(trailer).U32le(4);
    e.uncompressedSize = e.header.uncompressedSize;
    // What lies between header and trailer is the deflate stream: 1000 bytes in all with the data
    // at 20 leave 1000 - 20 - 8 = 972. The 32-bit header field below is capped, not wrapped, when
    // this is larger.
    e.compressedSize = size - member.dataStart - kGzipTrailerSize;
    e.header.compressedSize =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(e.compressedSize, UINT32_MAX));
    return member;
}

} // namespace oxa::unp::zip
