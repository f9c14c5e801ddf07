// Plain disc images built field by field for the hostile cases: descriptors, directory records
// and Xbox nodes written at chosen sectors, each field named at its call site.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace oxa::isotest {

class IsoBuilder {
  public:
    explicit IsoBuilder(std::size_t sectors) : bytes_(sectors * 2048, std::byte{0}) {}

    // A primary descriptor at `sector` whose root directory is `rootLength` bytes at
    // `rootExtent`; volume space size `spaceSize`; followed by a terminator.
    void Primary(std::size_t sector, std::uint32_t spaceSize, std::uint32_t rootExtent,
                 std::uint32_t rootLength, bool terminator = true);
    // A directory record at `offset` of `sector`; answers the offset after it.
    std::size_t Record(std::size_t sector, std::size_t offset, std::uint32_t extent,
                       std::uint32_t length, std::uint8_t flags, std::string_view id);
    // "." and ".." of a directory at `sector`, parent `parent`; answers the offset after them.
    std::size_t SelfAndParent(std::size_t sector, std::uint32_t length, std::uint32_t parent);
    // An Xbox descriptor at `sector` with its root directory.
    void Xbox(std::size_t sector, std::uint32_t rootSector, std::uint32_t rootSize);
    // An Xbox node at byte `offset` of the directory at `sector`.
    void XboxNode(std::size_t sector, std::size_t offset, std::uint16_t left, std::uint16_t right,
                  std::uint32_t start, std::uint32_t size, std::uint8_t attributes,
                  std::string_view name);
    // `text` at the start of `sector`.
    void Data(std::size_t sector, std::string_view text);

    void Byte(std::size_t at, std::uint8_t value) { bytes_.at(at) = std::byte{value}; }
    [[nodiscard]] const std::vector<std::byte>& bytes() const { return bytes_; }

  private:
    void Le16(std::size_t at, std::uint16_t v);
    void Le32(std::size_t at, std::uint32_t v);
    void Both32(std::size_t at, std::uint32_t v);
    void Text(std::size_t at, std::string_view text);

    std::vector<std::byte> bytes_;
};

} // namespace oxa::isotest
