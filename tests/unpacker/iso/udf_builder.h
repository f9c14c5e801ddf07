// UDF images built field by field for the tests: the recognition sequence, the anchor, the
// volume descriptors, the file set, file entries with embedded data or allocation
// descriptors, and file identifiers. Tag checksums are left at zero (the reader trusts tags by
// their identifier); every other field is written where the standard puts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace oxa::isotest {

class UdfBuilder {
  public:
    explicit UdfBuilder(std::size_t sectors) : bytes_(sectors * 2048, std::byte{0}) {}

    // "BEA01", "NSR02", "TEA01" (or others) in sectors 16 onwards.
    void Recognition(const std::vector<std::string_view>& ids);
    // The anchor at sector 256 pointing at the main sequence.
    void Anchor(std::uint32_t sequence, std::uint32_t sectors);
    void Partition(std::size_t sector, std::uint16_t number, std::uint32_t start,
                   std::uint32_t length);
    // A logical volume whose file set lies at `fileSet` of partition reference `fileSetPart`;
    // with `metadataFile` set, a second map makes partition reference 1 the metadata partition
    // whose file entry is that block of partition 0.
    void LogicalVolume(std::size_t sector, std::uint32_t fileSet, std::uint16_t fileSetPart,
                       std::int64_t metadataFile = -1);
    void Terminator(std::size_t sector);
    void FileSet(std::size_t sector, std::uint32_t rootBlock, std::uint16_t rootPart);

    enum class Form : std::uint16_t { Short = 0, Long = 1, Embedded = 3 };
    // A file entry (extended when asked) of `size` bytes at absolute `sector`; `body` is
    // the descriptors or the embedded data, after `eaLength` bytes of extended attributes.
    void Entry(std::size_t sector, bool extended, Form form, std::uint64_t size,
               std::uint32_t eaLength, const std::vector<std::byte>& body);
    // An allocation extent descriptor holding `ads` at absolute `sector`.
    void AllocationExtent(std::size_t sector, const std::vector<std::byte>& ads);
    // `data` at absolute `sector`.
    void Data(std::size_t sector, std::string_view data);

    // Descriptor pieces.
    static std::vector<std::byte> ShortAd(std::uint32_t length, std::uint32_t block,
                                          std::uint32_t type = 0);
    static std::vector<std::byte> LongAd(std::uint32_t length, std::uint32_t block,
                                         std::uint16_t partition);
    // A file identifier; `name` in 8-bit compressed Unicode unless `wide`.
    static std::vector<std::byte> Fid(std::uint8_t characteristics, std::uint32_t block,
                                      std::uint16_t partition, std::u16string_view name,
                                      bool wide = false, std::uint16_t iuLength = 0);

    [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }
    std::vector<std::byte>& bytes() { return bytes_; }

  private:
    void Tag(std::size_t sector, std::uint16_t id);
    void Le16(std::size_t at, std::uint16_t v);
    void Le32(std::size_t at, std::uint32_t v);
    void Text(std::size_t at, std::string_view text);

    std::vector<std::byte> bytes_;
};

// Concatenation for descriptor lists.
std::vector<std::byte> operator+(std::vector<std::byte> a, const std::vector<std::byte>& b);

} // namespace oxa::isotest
