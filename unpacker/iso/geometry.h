// Where the file system of a disc image starts and how its sectors are stored: plain images
// of 2,048-byte sectors, images behind a header, raw images of 2,352 (or other) bytes per
// sector with a header in each, and raw images that begin with a pregap.
//
// The primary descriptor is the anchor: it is found by its "CD001" within the first MiB past
// byte 32,768, the stored sector size (stride) is the distance to the next descriptor's
// "CD001", and since the primary descriptor is sector 16, sector n's user data lies at
//   base + n x stride,  base = (position of the primary descriptor) - 16 x stride.
// That one rule covers headers of any length, the 16 header bytes of a raw Mode 1 sector and a
// pregap of any number of sectors.
#pragma once

#include "core/budget.h"
#include "core/input.h"
#include "oxa/bytes/byte_view.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::iso {

struct Geometry {
    std::uint64_t base = 0;    // byte offset of sector 0's user data
    std::uint32_t stride = 0;  // bytes between two stored sectors
    std::uint64_t sectors = 0; // sectors whose user data lies wholly inside the input
};

// Executables, ZIP and RAR archives are never read as disc images, whatever they embed.
[[nodiscard]] bool HasForeignMagic(std::span<const std::byte> head);

// The geometry, or why the input is not a disc image.
[[nodiscard]] std::expected<Geometry, std::string> FindGeometry(const Input& input, Budget& budget);

// Reads the user data of consecutive sectors (2,048 bytes each) in runs, whatever the stride.
class SectorReader {
  public:
    SectorReader(const Input& input, Geometry geometry) : input_(input), geometry_(geometry) {}

    // Fills `out` with user data starting at `sector` (a last partial sector is allowed);
    // false when any of it lies past the end of the input or cannot be read.
    [[nodiscard]] bool Read(std::uint64_t sector, std::span<std::byte> out);
    // The user data of one sector; nothing past the end.
    [[nodiscard]] std::optional<std::vector<std::byte>> Sector(std::uint64_t sector);
    // The user data of `count` whole sectors from `sector`: in place when the image lies in
    // memory and the sectors' data is adjacent there (2,048-byte strides, or one sector), else
    // copied into a buffer kept for the next call (valid until then). Nothing when any of it
    // lies past the end or cannot be read.
    [[nodiscard]] std::optional<bytes::ByteView> View(std::uint64_t sector, std::uint64_t count);
    // Sectors to View at once when going through many: a run, or one where that is what an
    // image in memory shows in place.
    [[nodiscard]] std::uint64_t ScanRun() const;

    [[nodiscard]] const Geometry& geometry() const { return geometry_; }
    [[nodiscard]] const Input& input() const { return input_; }

  private:
    const Input& input_;
    Geometry geometry_;
    std::vector<std::byte> raw_;  // one run of stored sectors (strides other than 2,048)
    std::vector<std::byte> view_; // what View copied
};

} // namespace oxa::unp::iso
