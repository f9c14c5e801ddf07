/*
 * Tests whether the bytes at a candidate offset begin with a given container's header. The probes
 * share no state and do not call one another, so their order does not matter here. The lighter
 * ones compare a signature and a few fields. The stricter ones also recompute a stored check value
 * with Crc32 or hold stated lengths against `remaining`, which turns down signature bytes that
 * turn up by chance inside another file. A field beyond the end of the view reads as empty and
 * counts as no match.
 */
#include "oxa/classify/archive_probes.h"

#include "crc32.h"

#include <algorithm>
#include <array>

namespace oxa::classify::probes {
namespace {

// The lengths are explicit because these signatures contain a zero byte, where a plain C string
// would end. RAR 4 and RAR 5 first differ at byte 6, 0x00 against 0x01, so one can never match as
// the other.
constexpr std::string_view kRar4Magic("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Magic("Rar!\x1A\x07\x01\x00", 8);
constexpr std::string_view k7zMagic("7z\xBC\xAF\x27\x1C", 6);

// RAR5 variable-length integer: 7 bits per byte, low first; at most 10 bytes.
struct VInt {
    std::uint64_t value = 0;
    std::uint64_t length = 0;
};
// Stops at the first byte whose top bit is clear: 0x85 0x01 gives 5 + (1 << 7) = 133 with length
// 2. Empty when the view ends first or when ten bytes in a row ask for another.
std::optional<VInt> ReadVInt(ByteView at, std::uint64_t offset) {
    VInt out;
    for (std::uint64_t i = 0; i < 10; ++i) {
        const auto byte = at.U8(offset + i);
        if (!byte) return std::nullopt;
        out.value |= std::uint64_t{*byte & 0x7Fu} << (7 * i);
        if ((*byte & 0x80) == 0) {
            out.length = i + 1;
            return out;
        }
    }
    return std::nullopt;
}

} // namespace

bool IsGzip(ByteView at) {
    // The top three flag bits are reserved in gzip and must be zero, which adds a little proof to
    // a three-byte signature.
    const auto flags = at.U8(3);
    return at.Matches(0, "\x1F\x8B\x08") && flags && (*flags & 0xE0) == 0;
}

bool IsBzip2(ByteView at) {
    // The digit after "BZh" is the block size, '1' to '9' in units of 100 kB.
    const auto level = at.U8(3);
    if (!at.Matches(0, "BZh") || !level || *level < '1' || *level > '9') return false;
    // A block, or the end-of-stream marker of an empty stream.
    return at.Matches(4, "1AY&SY") || at.Matches(4, "\x17\x72\x45\x38\x50\x90");
}

bool IsXz(ByteView at) {
    // The literal is split because '7' is a hex digit and would otherwise be read as part of the
    // \xFD escape. The explicit 6 keeps the final zero byte.
    return at.Matches(0, std::string_view("\xFD"
                                          "7zXZ\0",
                                          6));
}

bool IsZstd(ByteView at) {
    return at.Matches(0, "\x28\xB5\x2F\xFD");
}

bool IsCompress(ByteView at) {
    // Flags: block mode (0x80), two reserved bits clear, 9 to 16 code bits.
    const auto flags = at.U8(2);
    if (!at.Matches(0, "\x1F\x9D") || !flags || (*flags & 0x60) != 0) return false;
    // For example, flags 0x90 mean block mode with 16-bit codes: 0x90 & 0x60 is 0 and 0x90 & 0x1F
    // is 16.
    const unsigned bits = *flags & 0x1Fu;
    return bits >= 9 && bits <= 16;
}

bool IsLzmaAlone(ByteView at) {
    constexpr std::uint8_t kDefaultProperties = 0x5D; // lc 3, lp 0, pb 2
    // All ones means the size was not known when the stream was written, so it must pass although
    // it exceeds the limit below.
    constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
    constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 40;
    const auto properties = at.U8(0);
    const auto dictionary = at.U32le(1);
    const auto size = at.U64le(5);
    if (!properties || !dictionary || !size || *properties != kDefaultProperties) return false;
    bool encoderSize = false;
    // Each n tries two sizes: 16 gives 65,536 and 98,304, and 30 gives 1 GiB and 1.5 GiB, which
    // still fits 32 bits.
    for (unsigned n = 16; n <= 30 && !encoderSize; ++n)
        encoderSize = *dictionary == (1u << n) || *dictionary == (3u << (n - 1));
    return encoderSize && (*size == kUnknownSize || *size < kLargestSize);
}

bool IsRpm(ByteView at) {
    const auto major = at.U8(4);
    return at.Matches(0, "\xED\xAB\xEE\xDB") && major && (*major == 3 || *major == 4);
}

bool IsDeb(ByteView at) {
    // The archive magic takes 8 bytes and "debian-binary" 13, so offset 21 holds the last three
    // bytes of the 16-byte member name. Checking the padding there rejects longer names that
    // merely begin the same way.
    return at.Matches(0, "!<arch>\ndebian-binary") &&
           (at.Matches(21, "   ") || at.Matches(21, "/  "));
}

bool IsLzh(ByteView at) {
    // The method id spans bytes 2 to 6, as in "-lh5-" or "-lzs-"; byte 20 is the header level.
    if (!at.Matches(2, "-l") || !at.Matches(6, "-")) return false;
    const auto kind = at.U8(4), method = at.U8(5), level = at.U8(20);
    if (!kind || !method || !level || *level > 3) return false;
    if (*kind == 'h') return (*method >= '0' && *method <= '7') || *method == 'd';
    if (*kind == 'z') return *method == 's' || *method == '4' || *method == '5';
    return false;
}

bool IsChm(ByteView at) {
    const auto version = at.U32le(4);
    return at.Matches(0, "ITSF") && version && (*version == 2 || *version == 3);
}

bool IsIsCab(ByteView at) {
    return at.Matches(0, "ISc(");
}

bool IsIso(ByteView at) {
    for (const std::uint64_t sector : {0x8000u, 0x8800u, 0x9000u}) {
        // The type byte comes before the identifier and the version byte after it, hence sector +
        // 1 and sector + 6.
        if (at.Matches(sector + 1, "CD001")) {
            const auto type = at.U8(sector);
            const auto version = at.U8(sector + 6);
            if (type && (*type <= 3 || *type == 0xFF) && version == 1) return true;
        }
        if (at.Matches(sector, std::string_view("\0BEA01\x01", 7))) return true;
    }
    return false;
}

bool HasZipMagic(ByteView at) {
    // A split archive's first volume may start with the spanning marker.
    return at.Matches(0, "PK\x03\x04") || at.Matches(0, "PK\x07\x08PK\x03\x04");
}
bool HasRarMagic(ByteView at) {
    return at.Matches(0, kRar4Magic) || at.Matches(0, kRar5Magic);
}
bool Has7zMagic(ByteView at) {
    return at.Matches(0, k7zMagic);
}

bool IsZipLocalHeader(ByteView at, std::uint64_t remaining) {
    Cursor c(at);
    const std::uint32_t signature = c.U32le();
    const std::uint16_t version = c.U16le();
    const std::uint16_t flags = c.U16le();
    const std::uint16_t method = c.U16le();
    c.Skip(16); // time, date, check value, sizes
    const std::uint16_t name_length = c.U16le();
    const std::uint16_t extra_length = c.U16le();
    // The fields above were read without individual checks, so ok() has to be tested before their
    // values count.
    if (!c.ok() || signature != 0x04034B50) return false;
    // Versions run to 6.3; the high byte is the host system. Bits 7-10 and 12-15 of the flags
    // are unused or reserved for PKWARE's strong encryption (bit 13), which we allow.
    static constexpr std::array<std::uint16_t, 18> kMethods{0,  1,  2,  3,  4,  5,  6,  8,  9,
                                                            10, 12, 14, 18, 19, 93, 95, 97, 98};
    // Method 99 is kept apart from the list because it marks AES encryption, not a compression
    // method.
    const bool known_method =
        std::find(kMethods.begin(), kMethods.end(), method) != kMethods.end() || method == 99;
    // The mask 0xC780 covers bits 7 to 10, 14 and 15, so bits 11 to 13 may be set. The 30 is the
    // fixed header size; name and extra field must also fit in the rest of the object.
    return (version & 0xFF) <= 63 && (flags & 0xC780) == 0 && known_method && name_length > 0 &&
           30u + name_length + extra_length <= remaining;
}

bool IsRar4(ByteView at) {
    if (!at.Matches(0, kRar4Magic)) return false;
    const auto type = at.U8(9);
    const auto size = at.U16le(12);
    const auto stored = at.U16le(7);
    if (type != 0x73 || !size || *size < 13 || !stored) return false;
    // The stated size counts from the check value at offset 7, but the CRC starts after it at
    // offset 9, hence the minus 2. With size 13 it covers the 11 bytes from 9 to 19. Only the low
    // 16 bits of the CRC are stored.
    const auto header = at.Sub(9, *size - 2u);
    return header && (Crc32(*header) & 0xFFFF) == *stored;
}

bool IsRar5(ByteView at) {
    if (!at.Matches(0, kRar5Magic)) return false;
    const auto stored = at.U32le(8);
    const auto size = ReadVInt(at, 12);
    if (!stored || !size || size->value == 0) return false;
    const auto type = ReadVInt(at, 12 + size->length);
    // The check value covers the size field itself as well as the bytes it counts, so the range
    // begins at 12 and includes size->length.
    const auto header = at.Sub(12, size->length + size->value);
    return type && type->value == 1 && header && Crc32(*header) == *stored;
}

bool Is7z(ByteView at, std::uint64_t remaining) {
    if (!at.Matches(0, k7zMagic) || at.U8(6) != 0) return false;
    const auto stored = at.U32le(8);
    const auto start_header = at.Sub(12, 20);
    if (!stored || !start_header || Crc32(*start_header) != *stored) return false;
    // These reads cannot be empty, since start_header was cut to exactly 20 bytes.
    const std::uint64_t next_offset = *start_header->U64le(0);
    const std::uint64_t next_size = *start_header->U64le(8);
    // The next header must lie inside the object, after the 32-byte signature header.
    constexpr std::uint64_t kSignatureHeader = 32;
    if (remaining < kSignatureHeader) return false;
    const std::uint64_t room = remaining - kSignatureHeader;
    // Subtracting instead of adding keeps huge 64-bit values from wrapping round. With remaining
    // 100, room is 68: offset 60 with size 8 passes, size 9 does not.
    return next_offset <= room && room - next_offset >= next_size;
}

bool IsMsCab(ByteView at, std::uint64_t remaining) {
    Cursor c(at);
    const std::uint32_t signature = c.U32le();
    const std::uint32_t reserved1 = c.U32le();
    const std::uint32_t cabinet_size = c.U32le();
    const std::uint32_t reserved2 = c.U32le();
    const std::uint32_t files_offset = c.U32le();
    const std::uint32_t reserved3 = c.U32le();
    const std::uint8_t minor = c.U8();
    const std::uint8_t major = c.U8();
    const std::uint16_t folders = c.U16le();
    const std::uint16_t files = c.U16le();
    constexpr std::uint32_t kHeaderSize = 36;
    // The signature is "MSCF" read as a little-endian number. The file table has to start after
    // the fixed header and before the stated end of the cabinet.
    return c.ok() && signature == 0x4643534D && reserved1 == 0 && reserved2 == 0 &&
           reserved3 == 0 && major == 1 && minor == 3 && cabinet_size >= kHeaderSize &&
           cabinet_size <= remaining && files_offset >= kHeaderSize &&
           files_offset < cabinet_size && folders > 0 && files > 0;
}

bool IsArj(ByteView at) {
    constexpr std::uint16_t kMaxBasicHeader = 2600;
    constexpr std::uint8_t kMainHeaderType = 2;
    const auto size = at.U16le(2);
    // A zero size marks the end of an ARJ archive, so it cannot be a main header.
    if (!at.Matches(0, "\x60\xEA") || !size || *size == 0 || *size > kMaxBasicHeader) return false;
    const auto header = at.Sub(4, *size);
    const auto stored = at.U32le(4u + *size);
    const auto first_size = at.U8(4);
    // The first header's own size sits at offset 4, inside the checked bytes, so it may not exceed
    // the basic header size. Offset 10 is the file type field.
    return header && stored && first_size && *first_size >= 30 && *first_size <= *size &&
           at.U8(10) == kMainHeaderType && Crc32(*header) == *stored;
}

bool IsAce(ByteView at) {
    // Main header: check value (2), size (2), type 0, flags (2), "**ACE**", versions, ...
    constexpr std::uint16_t kMinMainHeader = 27;
    const auto stored = at.U16le(0);
    const auto size = at.U16le(2);
    if (!at.Matches(7, "**ACE**") || at.U8(4) != 0 || !stored || !size || *size < kMinMainHeader)
        return false;
    const auto header = at.Sub(4, *size);
    // ACE keeps the CRC register without the final inversion.
    return header && (~Crc32(*header) & 0xFFFF) == *stored;
}

bool IsNsisFirstHeader(ByteView at, std::uint64_t remaining) {
    Cursor c(at);
    const std::uint32_t flags = c.U32le();
    const std::uint32_t signature = c.U32le();
    // Skips the 12 bytes of "NullsoftInst", which the return statement compares through the view
    // at offset 8.
    c.Skip(12);
    const std::uint32_t header_length = c.U32le();
    const std::uint32_t data_length = c.U32le();
    constexpr std::uint32_t kFirstHeaderSize = 28;
    // Flags: uninstaller, silent, no check value, forced check value.
    return c.ok() && signature == 0xDEADBEEF && at.Matches(8, "NullsoftInst") &&
           (flags & ~0xFu) == 0 && header_length > 0 && data_length >= kFirstHeaderSize &&
           data_length <= remaining;
}

} // namespace oxa::classify::probes
