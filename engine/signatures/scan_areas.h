// The byte windows that segment and cure offsets refer to (area codes 1..9).
//
// A window lies inside a record that holds it: windows 1..4 inside the scan object, 5..8
// inside the work record, 9 is the 64 KiB decode (or cure) buffer itself. Segment reads are
// clipped to that record: a compare at position 0 reads one byte before ObjectWindow1 (the
// object's Opened byte) exactly as the original did, while the same compare on WorkWindow1,
// which starts the work record, fails instead of reading before it. Cure operations are held
// to the window itself (area 1: both contiguous object windows).
#pragma once

#include "oxa/scan_records.h"
#include "signature_limits.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxa::engine::signatures {

class AreaView {
  public:
    AreaView() = default;
    AreaView(std::uint8_t* region, std::size_t regionSize, std::size_t windowAt,
             std::size_t windowSize)
        : region_(region), regionSize_(regionSize), windowAt_(windowAt), windowSize_(windowSize) {}

    [[nodiscard]] bool valid() const { return region_ != nullptr; }
    [[nodiscard]] std::uint8_t* window() const { return region_ + windowAt_; }
    // Offsets (from the window's first byte) of the holding record's first byte and end.
    [[nodiscard]] std::int64_t RecordBegin() const { return -static_cast<std::int64_t>(windowAt_); }
    [[nodiscard]] std::int64_t RecordEnd() const {
        return static_cast<std::int64_t>(regionSize_ - windowAt_);
    }

    // `length` bytes starting `offset` bytes from the window's first byte (offset may be
    // negative), when all of them lie inside the holding record; null otherwise.
    [[nodiscard]] std::uint8_t* RecordBytes(std::int64_t offset, std::uint64_t length) const;
    // Bytes of the holding record from `offset` on; 0 when offset lies outside it.
    [[nodiscard]] std::uint64_t RecordBytesFrom(std::int64_t offset) const;
    // The same, held to the window itself.
    [[nodiscard]] std::uint8_t* WindowBytes(std::int64_t offset, std::uint64_t length) const;
    [[nodiscard]] std::uint64_t WindowBytesFrom(std::int64_t offset) const;

  private:
    std::uint8_t* region_ = nullptr;
    std::size_t regionSize_ = 0;
    std::size_t windowAt_ = 0;
    std::size_t windowSize_ = 0;
};

using ScanAreas = std::array<AreaView, kAreaCount>;

// Views of windows 1..8 of the records and of the 64 KiB buffer for area 9; area 0 and
// codes above 9 have no view.
[[nodiscard]] ScanAreas AreasOf(TScanObject& object, TScanWork& work, std::uint8_t* buffer9);

[[nodiscard]] inline const AreaView* AreaOf(const ScanAreas& areas, std::uint8_t code) {
    if (code == kAreaNone || code >= kAreaCount) return nullptr;
    const AreaView& view = areas[code];
    return view.valid() ? &view : nullptr;
}

} // namespace oxa::engine::signatures
