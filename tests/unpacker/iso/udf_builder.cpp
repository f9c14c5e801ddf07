/*
 * Builds a disc image in one buffer of 2,048-byte sectors. The methods that take a sector store
 * little-endian fields at fixed offsets in it, while the static ones return loose pieces that
 * callers join with the + operator and pass to Entry or AllocationExtent as a body. Sector
 * arguments count from the start of the image, but block numbers stored in descriptors count from
 * a partition's start: with a partition at 300, block 1 is sector 301. Nothing checks that the
 * structures agree, so tests can also build broken volumes. A later write to a sector replaces
 * just the bytes it touches.
 */
#include "udf_builder.h"

#include "oxa/bytes/endian.h"

#include <algorithm>

namespace oxa::isotest {

namespace {
void PutLe16(std::vector<std::byte>& b, std::size_t at, std::uint16_t v) {
    bytes::StoreLe(b.data() + at, v);
}
void PutLe32(std::vector<std::byte>& b, std::size_t at, std::uint32_t v) {
    bytes::StoreLe(b.data() + at, v);
}
} // namespace

// Taking the left side by value lets a chain of pieces grow one vector instead of copying it at
// each step.
std::vector<std::byte> operator+(std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reading the field's last byte through at() makes a field past the end throw before the unchecked
// store runs.
void UdfBuilder::Le16(std::size_t at, std::uint16_t v) {
    (void)bytes_.at(at + 1);
    PutLe16(bytes_, at, v);
}
void UdfBuilder::Le32(std::size_t at, std::uint32_t v) {
    (void)bytes_.at(at + 3);
    PutLe32(bytes_, at, v);
}
void UdfBuilder::Text(std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes_.at(at + i) = static_cast<std::byte>(text[i]);
}

void UdfBuilder::Tag(std::size_t sector, std::uint16_t id) {
    Le16(sector * 2048, id);                                      // tag identifier
    Le16(sector * 2048 + 2, 2);                                   // descriptor version
    Le32(sector * 2048 + 12, static_cast<std::uint32_t>(sector)); // tag location
}

// A shorter list leaves the later sectors of an earlier call in place, so a test that replaces the
// sequence zeroes those sectors first.
void UdfBuilder::Recognition(const std::vector<std::string_view>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Text((16 + i) * 2048 + 1, ids[i]);             // standard identifier, after the type byte 0
        bytes_.at((16 + i) * 2048 + 6) = std::byte{1}; // version
    }
}

void UdfBuilder::Anchor(std::uint32_t sequence, std::uint32_t sectors) {
    Tag(256, 2);
    Le32(256 * 2048 + 16, sectors * 2048); // main sequence: length in bytes
    Le32(256 * 2048 + 20, sequence);       //   and location
}

void UdfBuilder::Partition(std::size_t sector, std::uint16_t number, std::uint32_t start,
                           std::uint32_t length) {
    Tag(sector, 5);
    Le16(sector * 2048 + 22, number); // partition number
    Le32(sector * 2048 + 188, start); // starting location
    Le32(sector * 2048 + 192, length);
}

// Partition references are indexes into the map table: 0 is the type 1 map, 1 the metadata map. A
// negative metadataFile leaves the second map out. The table starts at byte 440, so the 6-byte
// first map puts the second at 446, and both together take 70 bytes.
void UdfBuilder::LogicalVolume(std::size_t sector, std::uint32_t fileSet, std::uint16_t fileSetPart,
                               std::int64_t metadataFile) {
    const std::size_t at = sector * 2048;
    Tag(sector, 6);
    Le32(at + 212, 2048);        // logical block size
    Le32(at + 248, 2048);        // file set descriptor: length
    Le32(at + 252, fileSet);     //   block
    Le16(at + 256, fileSetPart); //   partition reference
    const bool metadata = metadataFile >= 0;
    Le32(at + 264, metadata ? 6 + 64 : 6); // map table length
    Le32(at + 268, metadata ? 2 : 1);      // number of maps
    bytes_.at(at + 440) = std::byte{1};    // type 1 map: type, length 6,
    bytes_.at(at + 441) = std::byte{6};
    Le16(at + 442, 1); //   volume sequence number
    Le16(at + 444, 0); //   partition number 0
    if (!metadata) return;
    const std::size_t m = at + 446;
    bytes_.at(m) = std::byte{2}; // type 2 map, 64 bytes
    bytes_.at(m + 1) = std::byte{64};
    Text(m + 5, "*UDF Metadata Partition"); // entity identifier after its flags byte
    Le16(m + 36, 1);                        // volume sequence number
    Le16(m + 38, 0);                        // partition number
    Le32(m + 40, static_cast<std::uint32_t>(metadataFile)); // metadata file location
    Le32(m + 44, 0xFFFFFFFF);                               // mirror: none
    Le32(m + 52, 32);                                       // allocation unit size
}

void UdfBuilder::Terminator(std::size_t sector) {
    Tag(sector, 8);
}

void UdfBuilder::FileSet(std::size_t sector, std::uint32_t rootBlock, std::uint16_t rootPart) {
    Tag(sector, 256);
    Le32(sector * 2048 + 400, 2048);      // root ICB: length
    Le32(sector * 2048 + 404, rootBlock); //   block
    Le16(sector * 2048 + 408, rootPart);  //   partition reference
}

// The size is stored as given, apart from the body's length, because a body of descriptors is
// shorter than the file it describes: multi.bin has 4,196 bytes but 24 bytes of descriptors. The
// body follows the fixed part and the attributes, so a plain entry with 20 attribute bytes has it
// at 168 + 8 + 20 = 196.
void UdfBuilder::Entry(std::size_t sector, bool extended, Form form, std::uint64_t size,
                       std::uint32_t eaLength, const std::vector<std::byte>& body) {
    const std::size_t at = sector * 2048;
    Tag(sector, extended ? 266 : 261);
    // The form sits in the low bits; the extra bit catches a reader that compares the whole field.
    Le16(at + 34, static_cast<std::uint16_t>(form) | 0x0200); // ICB flags, with an unrelated bit
    bytes_.at(at + 27) = std::byte{5};                        // file type: regular file
    Le32(at + 56, static_cast<std::uint32_t>(size));          // information length
    Le32(at + 60, static_cast<std::uint32_t>(size >> 32));
    const std::size_t ea = extended ? 208 : 168;
    Le32(at + ea, eaLength);
    Le32(at + ea + 4, static_cast<std::uint32_t>(body.size())); // descriptors' length
    const std::size_t start = at + ea + 8 + eaLength;
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at + ea + 8), eaLength,
                std::byte{0xEA}); // extended attributes: not data
    std::copy(body.begin(), body.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
}

// Reached through a short descriptor of type 3 that names this block.
void UdfBuilder::AllocationExtent(std::size_t sector, const std::vector<std::byte>& ads) {
    Tag(sector, 258);
    Le32(sector * 2048 + 20, static_cast<std::uint32_t>(ads.size()));
    std::copy(ads.begin(), ads.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(sector * 2048 + 24));
}

void UdfBuilder::Data(std::size_t sector, std::string_view data) {
    Text(sector * 2048, data);
}

std::vector<std::byte> UdfBuilder::ShortAd(std::uint32_t length, std::uint32_t block,
                                           std::uint32_t type) {
    // The type takes the top two bits, so the length must stay below 2^30: a 2,048-byte hole, type
    // 1, is stored as 0x40000800.
    std::vector<std::byte> b(8);
    PutLe32(b, 0, length | type << 30);
    PutLe32(b, 4, block);
    return b;
}

// Unlike the short form it names its partition, so an entry in the metadata partition can point at
// data in partition 0.
std::vector<std::byte> UdfBuilder::LongAd(std::uint32_t length, std::uint32_t block,
                                          std::uint16_t partition) {
    std::vector<std::byte> b(16);
    PutLe32(b, 0, length);
    PutLe32(b, 4, block);
    PutLe16(b, 8, partition);
    return b;
}

std::vector<std::byte> UdfBuilder::Fid(std::uint8_t characteristics, std::uint32_t block,
                                       std::uint16_t partition, std::u16string_view name, bool wide,
                                       std::uint16_t iuLength) {
    // An empty name, as the parent entry has, gets no compression byte either, so its length is 0.
    std::vector<std::byte> id;
    if (!name.empty()) {
        id.push_back(std::byte{static_cast<unsigned char>(wide ? 16 : 8)}); // compression
        for (char16_t c : name) {
            // Wide characters go high byte first, unlike the little-endian fields around them;
            // without wide the high byte is dropped.
            if (wide) id.push_back(static_cast<std::byte>(c >> 8));
            id.push_back(static_cast<std::byte>(c & 0xFF));
        }
    }
    // Rounded up to a multiple of four: "Sub" needs 38 + 0 + 4 = 42 bytes and gets 44.
    std::vector<std::byte> b((38 + iuLength + id.size() + 3) & ~std::size_t{3});
    PutLe16(b, 0, 257); // tag
    PutLe16(b, 2, 2);
    b[18] = std::byte{characteristics};
    b[19] = static_cast<std::byte>(id.size());
    PutLe32(b, 20, 2048);      // ICB: length
    PutLe32(b, 24, block);     //   block
    PutLe16(b, 28, partition); //   partition reference
    PutLe16(b, 36, iuLength);
    std::fill_n(b.begin() + 38, iuLength, std::byte{0x49}); // implementation use
    std::copy(id.begin(), id.end(), b.begin() + 38 + iuLength);
    return b;
}

} // namespace oxa::isotest
