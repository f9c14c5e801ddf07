/*
 * Builds a RAR 4.x archive in memory, with entry data stored uncompressed. Write emits the
 * signature and a main block, then for each entry a file block followed by its raw data, and last
 * an end block. Every block goes through PutBlock, which needs the finished fields because their
 * length and CRC are written ahead of them, so each header is first gathered in a ByteWriter of
 * its own.
 */
#include "rar4_writer.h"

#include "oxa/bytes/crc32.h"
#include "oxa/test/byte_writer.h"

namespace oxa::unptest::rar4 {
namespace {

using oxa::test::ByteWriter;

constexpr std::uint8_t kMainBlock = 0x73;
constexpr std::uint8_t kFileBlock = 0x74;
constexpr std::uint8_t kEndBlock = 0x7b;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kLargeFile = 0x0100;
constexpr std::uint16_t kUnicodeName = 0x0200;
constexpr std::uint16_t kDirectory = 0x00e0;
constexpr std::uint8_t kHostWin32 = 2;
constexpr std::uint8_t kVersion20 = 20;
constexpr std::uint8_t kStored = 0x30;
constexpr std::uint32_t kDosTime = 0x5a210000; // 2025-01-01

// A block: CRC of everything after the CRC field, low 16 bits.
void PutBlock(ByteWriter& out, std::uint8_t type, std::uint16_t flags,
              std::span<const std::byte> fields, bool badCrc = false) {
    ByteWriter b;
    // The 7 counts the CRC (2), type (1), flags (2) and this size (2), although the CRC is not in
    // `b` yet: the main block's 6 field bytes give 13.
    b.U8(type).Le16(flags).Le16(static_cast<std::uint16_t>(7 + fields.size())).Bytes(fields);
    std::uint16_t crc = static_cast<std::uint16_t>(bytes::Crc32(bytes::ByteView(b.bytes())));
    if (badCrc) crc ^= 0x5a5a;
    out.Le16(crc).Bytes(b.bytes());
}

// The Unicode name as RAR stores it after the 8-bit name and a zero byte: a high byte, then
// per four characters a flag byte (2 bits each; 2 = both bytes follow) and their bytes.
std::vector<std::byte> UnicodeField(const std::string& name8, std::u16string_view name) {
    ByteWriter w;
    w.Text(name8).U8(0).U8(0);
    for (std::size_t i = 0; i < name.size(); i += 4) {
        const std::size_t group = std::min<std::size_t>(4, name.size() - i);
        std::uint8_t flags = 0;
        // Character k takes the bit pair at 6 - 2k, from the top down: a full group gives 0xAA, a
        // last group of two 0xA0.
        for (std::size_t k = 0; k < group; ++k)
            flags |= static_cast<std::uint8_t>(2u << (6 - 2 * k));
        w.U8(flags);
        for (std::size_t k = 0; k < group; ++k)
            w.Le16(static_cast<std::uint16_t>(name[i + k]));
    }
    return w.Take();
}

} // namespace

std::vector<std::byte> Write(std::span<const Entry> entries) {
    ByteWriter out;
    // The explicit length keeps the signature's final zero byte, at which a plain C string would
    // end.
    out.Text(std::string_view("Rar!\x1a\x07\x00", 7));
    ByteWriter main;
    main.Le16(0).Le32(0); // reserved
    PutBlock(out, kMainBlock, 0, main.bytes());
    bool cut = false;
    for (const Entry& e : entries) {
        const std::uint64_t size = e.declaredSize.value_or(e.data.size());
        const bool large = size > 0xffffffffu;
        std::uint16_t flags = kLongBlock;
        if (large) flags |= kLargeFile;
        if (!e.unicode.empty()) flags |= kUnicodeName;
        if (e.directory) flags |= kDirectory;
        const std::vector<std::byte> name =
            e.unicode.empty() ? Bytes(e.name) : UnicodeField(e.name, e.unicode);
        ByteWriter f;
        f.Le32(static_cast<std::uint32_t>(size));        // packed size, low half
        f.Le32(static_cast<std::uint32_t>(size));        // unpacked size, low half
        f.U8(kHostWin32);                                // host
        f.Le32(bytes::Crc32(bytes::ByteView(e.data)));   // data CRC
        f.Le32(kDosTime);                                // time
        f.U8(kVersion20).U8(kStored);                    // version, method
        f.Le16(static_cast<std::uint16_t>(name.size())); // name size
        f.Le32(e.directory ? 0x10 : 0x20);               // attributes
        // The high halves must stand before the name. For 4 GiB + 5 the low halves hold 5 and
        // these hold 1.
        if (large)
            f.Le32(static_cast<std::uint32_t>(size >> 32))
                .Le32(static_cast<std::uint32_t>(size >> 32));
        f.Bytes(name);
        PutBlock(out, kFileBlock, flags, f.bytes(), e.badHeaderCrc);
        out.Bytes(e.data);
        // Any mismatch ends the archive here, without later entries or an end block; after a
        // larger declared size, a reader would take them for this entry's data.
        if (size != e.data.size()) {
            cut = true;
            break;
        }
    }
    if (!cut) PutBlock(out, kEndBlock, 0x4000, {});
    return out.Take();
}

std::vector<std::byte> WithStub(std::span<const std::byte> archive, std::size_t size) {
    ByteWriter w;
    // `size` includes the "MZ", so the archive starts exactly at offset `size`, which must be at
    // least 2 or the subtraction wraps.
    w.Text("MZ").Fill(size - 2, 0);
    w.Bytes(archive);
    return w.Take();
}

} // namespace oxa::unptest::rar4
