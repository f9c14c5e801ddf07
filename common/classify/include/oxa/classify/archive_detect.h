// Container detection: the container type code and the offset where the container starts.
#pragma once

#include "oxa/classify/archive_types.h"
#include "oxa/classify/byte_view.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace oxa::classify {

struct ArchiveMatch {
    ArchiveType type = ArchiveType::kNone;
    std::uint32_t offset = 0; // fits ArchOffset (at most limits::kMaxArchiveOffset)
};

// A container that starts at the first byte of the object (ISO and UDF images: descriptors at
// sector 16 to 18, so `head` should hold at least 0x9007 bytes). Executables answer nothing.
[[nodiscard]] std::optional<ArchiveMatch> DetectArchiveAtStart(ByteView head);

// The whole decision: a container at the start; or, for a PE image, the earliest of a
// self-extractor archive (ZIP, RAR, 7z, Microsoft cabinet, ARJ, ACE), a Nullsoft installer or
// a second executable in the first limits::kOverlaySearchBytes of its overlay, each header
// validated before it is believed.
[[nodiscard]] std::optional<ArchiveMatch> DetectArchive(const ByteSource& source);

// Executables appended to a PE image, in file order: each a fully valid PE image whose
// sections fit the file, searched for from the end of the previous image.
struct EmbeddedImage {
    std::uint64_t offset = 0;     // where its MZ header starts
    std::uint64_t image_size = 0; // its headers and section data
    std::uint64_t extent = 0;     // bytes up to the next embedded image or the end of the file
};
[[nodiscard]] std::vector<EmbeddedImage> FindEmbeddedExecutables(const ByteSource& source);

// The cpio probe. Candidate: "070701", "070702" or "070707" at the start of window1, or the
// binary magic 0x71C7 in either byte order. Archive: a candidate whose trailer name
// "TRAILER!!!" lies in the 512 bytes of window2 that start 65,023 bytes into it; window2 is
// the tail window laid out as PlanWindows says (the object's last bytes end at its end).
[[nodiscard]] bool IsCpioCandidate(ByteView window1);
[[nodiscard]] bool IsCpioArchive(ByteView window1, ByteView window2);

} // namespace oxa::classify
