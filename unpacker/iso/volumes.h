// The volumes of a disc image: every ISO 9660 primary descriptor (replaced by its Joliet
// partner when there is one) and Xbox descriptor found by scanning the sectors, session after
// session, and the El Torito boot images of each ISO 9660 volume.
#pragma once

#include "core/budget.h"
#include "iso/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxa::unp::iso {

struct BootImage {
    std::u16string name; // "floppy_1.44.00.ima", "no_emul.01", ...
    std::uint32_t loadSector = 0;
    std::uint64_t size = 0;
};

struct Volume {
    enum class Kind : std::uint8_t { Iso, Xbox };
    Kind kind = Kind::Iso;
    bool joliet = false;          // names are UCS-2 (the supplementary descriptor's tree)
    std::uint32_t sector = 0;     // of the descriptor found
    std::uint32_t spaceSize = 0;  // logical blocks (ISO 9660)
    std::uint32_t rootExtent = 0; // the root directory: extent (Xbox: sector)
    std::uint32_t rootLength = 0; //   and its length in bytes
    std::vector<BootImage> boot;
};

// Scans from sector 0: each scan takes the first primary or Xbox descriptor at or after its
// start, a primary or Xbox descriptor 16 sectors after that one (the Xbox layout), and starts
// again past the volume found, at least one sector on, until the end of the image or
// kMaxVolumes.
[[nodiscard]] std::vector<Volume> ScanVolumes(SectorReader& reader, Budget& budget);

// The boot images of the El Torito boot record in `sector`; empty when there is none or its
// checks fail.
[[nodiscard]] std::vector<BootImage> ReadBootImages(SectorReader& reader, std::uint64_t sector);

} // namespace oxa::unp::iso
