/*
 * Writes descriptors, directory records, Xbox nodes and file data into a zero-filled image, one
 * field at a time. A position is sector * 2048 plus an offset, and each write goes through the
 * bounds-checked at(), so a field beyond the image throws. Values are stored as given and not
 * compared with each other, which lets a test describe loops or extents past the end. A later
 * write replaces an earlier one at the same place.
 */
#include "iso_builder.h"

#include "oxa/bytes/endian.h"

namespace oxa::isotest {

void IsoBuilder::Le16(std::size_t at, std::uint16_t v) {
    // Checking the field's last byte and stepping back covers both bytes with one check.
    bytes::StoreLe(&bytes_.at(at + 1) - 1, v);
}
void IsoBuilder::Le32(std::size_t at, std::uint32_t v) {
    bytes::StoreLe(&bytes_.at(at + 3) - 3, v);
}
void IsoBuilder::Both32(std::size_t at, std::uint32_t v) {
    Le32(at, v);
    // The big-endian copy fills at + 4 to at + 7, right behind the little-endian one.
    bytes::StoreBe(&bytes_.at(at + 7) - 3, v);
}
void IsoBuilder::Text(std::size_t at, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes_.at(at + i) = static_cast<std::byte>(text[i]);
}

void IsoBuilder::Primary(std::size_t sector, std::uint32_t spaceSize, std::uint32_t rootExtent,
                         std::uint32_t rootLength, bool terminator) {
    const std::size_t at = sector * 2048;
    Byte(at, 1);           // type: primary
    Text(at + 1, "CD001"); // standard identifier
    Byte(at + 6, 1);       // version
    Both32(at + 80, spaceSize);
    Le16(at + 128, 2048); // logical block size, both byte orders
    bytes::StoreBe(&bytes_.at(at + 131) - 1, std::uint16_t{2048});
    Byte(at + 156, 34); // root record: length
    Both32(at + 158, rootExtent);
    Both32(at + 166, rootLength);
    Byte(at + 181, 2); // root record: directory
    Byte(at + 188, 1); // root record: identifier length, identifier 0
    // The terminator overwrites the start of the next sector, which must exist; false leaves that
    // sector alone.
    if (terminator) {
        Byte(at + 2048, 255); // the next sector: terminator
        Text(at + 2049, "CD001");
        Byte(at + 2054, 1);
    }
}

std::size_t IsoBuilder::Record(std::size_t sector, std::size_t offset, std::uint32_t extent,
                               std::uint32_t length, std::uint8_t flags, std::string_view id) {
    // A 7-character identifier gives (33 + 7 + 1) & ~1 = 40. Beyond 221 characters the size no
    // longer fits its byte.
    const std::size_t size = (33 + id.size() + 1) & ~std::size_t{1}; // padded to even
    const std::size_t at = sector * 2048 + offset;
    Byte(at, static_cast<std::uint8_t>(size)); // record length
    Both32(at + 2, extent);
    Both32(at + 10, length);
    Byte(at + 25, flags);
    Le16(at + 28, 1); // volume sequence number
    Byte(at + 32, static_cast<std::uint8_t>(id.size()));
    Text(at + 33, id);
    return offset + size;
}

std::size_t IsoBuilder::SelfAndParent(std::size_t sector, std::uint32_t length,
                                      std::uint32_t parent) {
    // The explicit length 1 keeps the zero byte as an identifier. Each record takes 34 bytes, so
    // the answer is 68.
    std::size_t at =
        Record(sector, 0, static_cast<std::uint32_t>(sector), length, 2, std::string_view("\0", 1));
    return Record(sector, at, parent, 2048, 2, std::string_view("\1", 1));
}

void IsoBuilder::Xbox(std::size_t sector, std::uint32_t rootSector, std::uint32_t rootSize) {
    const std::size_t at = sector * 2048;
    Text(at, "MICROSOFT*XBOX*MEDIA");        // magic
    Le32(at + 20, rootSector);               // root directory sector
    Le32(at + 24, rootSize);                 // root directory size
    Text(at + 2028, "MICROSOFT*XBOX*MEDIA"); // trailing magic
}

void IsoBuilder::XboxNode(std::size_t sector, std::size_t offset, std::uint16_t left,
                          std::uint16_t right, std::uint32_t start, std::uint32_t size,
                          std::uint8_t attributes, std::string_view name) {
    const std::size_t at = sector * 2048 + offset;
    // Counted from the directory's start: 8 means byte 32.
    Le16(at, left); // left child, 4-byte units
    Le16(at + 2, right);
    Le32(at + 4, start);
    Le32(at + 8, size);
    Byte(at + 12, attributes);
    Byte(at + 13, static_cast<std::uint8_t>(name.size()));
    Text(at + 14, name);
}

void IsoBuilder::Data(std::size_t sector, std::string_view text) {
    Text(sector * 2048, text);
}

} // namespace oxa::isotest
