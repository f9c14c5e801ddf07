// Container detection. Plain containers are recognised by their magic at the start. Inside a
// PE image the overlay is searched: self-extractor stubs carry the archive after their own
// image, and stubs and data can contain magic numbers too, so every candidate's header is
// validated (check values, sizes against the file) before it is believed. The search reads
// the overlay in chunks that overlap by the longest magic, checks candidate magics at each
// position in file order and takes the first valid one.
#include "oxa/classify/archive_detect.h"

#include "oxa/classify/archive_probes.h"
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/pe_image.h"

#include <array>
#include <vector>

namespace oxa::classify {
namespace {

namespace P = probes;

// "**ACE**" ends 14 bytes into an ACE header; no other magic is longer.
constexpr std::size_t kMagicOverlap = 16;
// Offsets tested for an NSIS header are multiples of this, counted from the start of the source
// and not from the overlay.
constexpr std::uint64_t kNsisAlignment = 512;

// Checks the offset before it is narrowed to 32 bits; one over the limit gives no match.
std::optional<ArchiveMatch> Match(ArchiveType type, std::uint64_t offset) {
    if (offset > limits::kMaxArchiveOffset) return std::nullopt;
    return ArchiveMatch{type, static_cast<std::uint32_t>(offset)};
}

// Reads up to `length` bytes at offset into `buffer` (resized); the view of what was read.
// The buffer never grows past the source's end: a small object does not pay for a full window.
ByteView ReadInto(const ByteSource& source, std::uint64_t offset, std::size_t length,
                  std::vector<std::byte>& buffer) {
    // An offset at or past the end gives 0 here, since the unsigned subtraction would otherwise
    // wrap.
    const std::uint64_t available = offset < source.Size() ? source.Size() - offset : 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, available));
    buffer.resize(length);
    const std::size_t got = source.ReadAt(offset, buffer);
    // A short read shortens the view. The view points into `buffer`, so the next read into the
    // same buffer invalidates it.
    return ByteView(std::span<const std::byte>(buffer.data(), std::min(got, length)));
}

// A fully valid PE image starting at offset.
std::optional<PeImage> StrictImageAt(const ByteSource& source, std::uint64_t offset,
                                     std::vector<std::byte>& scratch) {
    // The offset must not lie past the source's end, or this subtraction wraps.
    const std::uint64_t remaining = source.Size() - offset;
    const ByteView dos = ReadInto(source, offset, 64, scratch);
    const auto lfanew = dos.U32le(0x3C);
    if (!IsMz(dos) || !lfanew || *lfanew > limits::kMaxPeHeaderOffset) return std::nullopt;
    // Read just enough for the largest section table the parser accepts.
    const std::size_t want =
        std::min<std::uint64_t>(*lfanew + 4 + 20 + 0xFFFF + 96 * 40, remaining);
    // Room for the 4-byte signature, 20-byte file header, an optional header of up to 0xFFFF bytes
    // and 96 section rows of 40: with *lfanew at 128 that is 69527 bytes, less near the end. This
    // read overwrites the bytes behind `dos`, which is no longer used.
    const ByteView head = ReadInto(source, offset, want, scratch);
    if (!head.Matches(*lfanew, std::string_view("PE\0\0", 4))) return std::nullopt;
    // The parser sees the image as if it began the file, so the positions in its result are
    // relative to `offset`.
    auto image = ParsePe(head, remaining, PeStrictness::kStrict);
    if (!image) return std::nullopt;
    return std::move(*image);
}

// Scans a bounded stretch of the overlay for the first valid archive or executable. It keeps three
// buffers because the chunk view must stay intact while a candidate is probed or parsed. The
// source is held by reference and must outlive the search.
class OverlaySearch {
  public:
    OverlaySearch(const ByteSource& source, std::uint64_t begin)
        : source_(source), begin_(begin),
          end_(begin + std::min(limits::kOverlaySearchBytes, source.Size() - begin)) {}

    std::optional<ArchiveMatch> Run() {
        for (std::uint64_t chunk = begin_; chunk < end_; chunk += limits::kSearchChunkBytes) {
            const std::size_t length =
                std::min<std::uint64_t>(limits::kSearchChunkBytes, end_ - chunk);
            const ByteView bytes = ReadInto(source_, chunk, length + kMagicOverlap, chunk_);
            // Stops at `length`, so a start inside the overlap is left to the next chunk, and at
            // bytes.size() when the read came up short.
            for (std::size_t i = 0; i < length && i < bytes.size(); ++i)
                if (const auto type = CandidateAt(bytes, i, chunk + i))
                    return Match(*type, chunk + i);
        }
        return std::nullopt;
    }

  private:
    // `i` is the position within the chunk and `offset` the same byte within the source. Magics
    // are compared in the chunk first, so the extra read for a probe is paid for likely candidates
    // alone.
    std::optional<ArchiveType> CandidateAt(ByteView chunk, std::size_t i, std::uint64_t offset) {
        const std::uint64_t remaining = source_.Size() - offset;
        // This magic sits 4 bytes into the header, so the switch on the first byte cannot select
        // it.
        if (offset % kNsisAlignment == 0 && chunk.Matches(i + 4, "\xEF\xBE\xAD\xDENullsoftInst") &&
            P::IsNsisFirstHeader(Probe(offset), remaining))
            return ArchiveType::kNsis;
        switch (static_cast<std::uint8_t>(chunk.span()[i])) {
        case 'P':
            if (chunk.Matches(i, "PK\x03\x04") && P::IsZipLocalHeader(Probe(offset), remaining))
                return ArchiveType::kZip;
            break;
        case 'R':
            if (chunk.Matches(i, "Rar!\x1A\x07")) {
                const ByteView at = Probe(offset);
                if (P::IsRar4(at) || P::IsRar5(at)) return ArchiveType::kRar;
            }
            break;
        case '7':
            if (P::Has7zMagic(chunk.Clamp(i, 6)) && P::Is7z(Probe(offset), remaining))
                return ArchiveType::kSevenZip;
            break;
        case 'M':
            if (chunk.Matches(i, "MSCF") && P::IsMsCab(Probe(offset), remaining))
                return ArchiveType::kMsCab;
            // Cabinets and executables share the first letter, so a failed cabinet test falls
            // through to this one.
            if (chunk.Matches(i, "MZ") && StrictImageAt(source_, offset, image_scratch_))
                return ArchiveType::kEmbeddedExe;
            break;
        case 0x60:
            if (chunk.Matches(i, "\x60\xEA") && P::IsArj(Probe(offset))) return ArchiveType::kArj;
            break;
        default:
            break;
        }
        // Tested for any first byte, including those whose case above ended in break, because the
        // ACE magic starts at byte 7.
        if (chunk.Matches(i + 7, "**ACE**") && P::IsAce(Probe(offset))) return ArchiveType::kAce;
        return std::nullopt;
    }

    // Refills the shared probe buffer, so a view from an earlier call must not be used afterwards.
    ByteView Probe(std::uint64_t offset) {
        return ReadInto(source_, offset, limits::kProbeBytes, probe_);
    }

    const ByteSource& source_;
    std::uint64_t begin_;
    std::uint64_t end_;
    std::vector<std::byte> chunk_;
    std::vector<std::byte> probe_;
    std::vector<std::byte> image_scratch_;
};

std::optional<PeImage> HeadImage(const ByteSource& source, std::vector<std::byte>& buffer) {
    const ByteView head = ReadInto(source, 0, limits::kWindowSize, buffer);
    auto image = ParsePe(head, source.Size());
    if (!image) return std::nullopt;
    return std::move(*image);
}

} // namespace

std::string_view NameOf(ArchiveType type) {
    if (type == ArchiveType::kNone) return "none";
    const ContainerTypeRow* row = ContainerTypeOf(Code(type));
    return row != nullptr ? row->shown : "unknown";
}

std::optional<ArchiveMatch> DetectArchiveAtStart(ByteView head) {
    // Executables are left to the overlay search, which starts behind their own image.
    if (IsMz(head)) return std::nullopt;
    // Cheap, distinctive magics first; LZH and ISO look deeper into the head.
    struct Rule {
        bool (*test)(ByteView);
        ArchiveType type;
    };
    // The first matching row wins, so order matters. Keep the array size equal to the number of
    // rows: a size too large leaves null test pointers that the loop would call.
    static constexpr std::array<Rule, 18> kRules{{
        {P::HasZipMagic, ArchiveType::kZip},
        {P::HasRarMagic, ArchiveType::kRar},
        {P::Has7zMagic, ArchiveType::kSevenZip},
        {[](ByteView h) { return h.Matches(0, "MSCF"); }, ArchiveType::kMsCab},
        {P::IsIsCab, ArchiveType::kIsCab},
        {P::IsGzip, ArchiveType::kGzip},
        {P::IsBzip2, ArchiveType::kBzip2},
        {P::IsXz, ArchiveType::kXz},
        {P::IsZstd, ArchiveType::kZstd},
        {P::IsCompress, ArchiveType::kCompress},
        {P::IsRpm, ArchiveType::kRpm},
        {P::IsDeb, ArchiveType::kDeb},
        {P::IsChm, ArchiveType::kChm},
        {P::IsArj, ArchiveType::kArj},
        {[](ByteView h) { return h.Matches(7, "**ACE**"); }, ArchiveType::kAce},
        {P::IsLzh, ArchiveType::kLzh},
        {P::IsIso, ArchiveType::kIso},
        {P::IsLzmaAlone, ArchiveType::kLzma}, // no magic: last
    }};
    for (const Rule& rule : kRules)
        if (rule.test(head)) return ArchiveMatch{rule.type, 0};
    return std::nullopt;
}

std::optional<ArchiveMatch> DetectArchive(const ByteSource& source) {
    std::vector<std::byte> head_buffer;
    const ByteView head = ReadInto(source, 0, limits::kWindowSize, head_buffer);
    // A match at the start ends detection; otherwise the same head window is parsed as an
    // executable.
    if (auto plain = DetectArchiveAtStart(head)) return plain;
    const auto image = ParsePe(head, source.Size());
    if (!image || !image->HasOverlay() || image->image_end > limits::kMaxArchiveOffset)
        return std::nullopt;
    return OverlaySearch(source, image->image_end).Run();
}

// Lists executables stored behind the first image. An extent runs to the next image found, or to
// the end of the source for the last. With images at 300 and 600 in a source of 1000 bytes, the
// extents are 300 and 400.
std::vector<EmbeddedImage> FindEmbeddedExecutables(const ByteSource& source) {
    std::vector<EmbeddedImage> found;
    std::vector<std::byte> buffer;
    const auto first = HeadImage(source, buffer);
    if (!first) return found;
    std::uint64_t from = first->image_end;
    std::vector<std::byte> chunk;
    while (found.size() < limits::kMaxEmbeddedImages && from < source.Size()) {
        // The search allowance starts afresh behind each image found.
        const std::uint64_t end =
            from + std::min(limits::kOverlaySearchBytes, source.Size() - from);
        std::optional<EmbeddedImage> next;
        for (std::uint64_t at = from; at < end && !next; at += limits::kSearchChunkBytes) {
            const std::size_t length = std::min<std::uint64_t>(limits::kSearchChunkBytes, end - at);
            // The extra byte lets an "MZ" be seen whose M is the chunk's last byte and whose Z
            // opens the next.
            const ByteView bytes = ReadInto(source, at, length + 1, chunk);
            for (std::size_t i = 0; i < length && i < bytes.size() && !next; ++i) {
                if (!bytes.Matches(i, "MZ")) continue;
                if (const auto image = StrictImageAt(source, at + i, buffer))
                    next = EmbeddedImage{at + i, image->image_end, 0};
            }
        }
        // A stretch without a valid image ends the listing, even if the source goes on.
        if (!next) break;
        if (!found.empty()) found.back().extent = next->offset - found.back().offset;
        // Resuming behind the image keeps executables nested inside it out of the list.
        from = next->offset + next->image_size;
        found.push_back(*next);
    }
    if (!found.empty()) found.back().extent = source.Size() - found.back().offset;
    return found;
}

// Accepts the three ASCII magics and the binary one, octal 070707 or 0x71C7, in either byte order.
bool IsCpioCandidate(ByteView window1) {
    return window1.Matches(0, "070701") || window1.Matches(0, "070702") ||
           window1.Matches(0, "070707") || window1.Matches(0, "\xC7\x71") ||
           window1.Matches(0, "\x71\xC7");
}

// The magic alone is weak evidence, so the trailer name must also appear in the searched part of
// the second window. A window too short to reach that part gives false.
bool IsCpioArchive(ByteView window1, ByteView window2) {
    if (!IsCpioCandidate(window1)) return false;
    const ByteView searched =
        window2.Clamp(limits::kCpioTrailerSearchStart, limits::kCpioTrailerSearchBytes);
    return searched.Find("TRAILER!!!").has_value();
}

} // namespace oxa::classify
