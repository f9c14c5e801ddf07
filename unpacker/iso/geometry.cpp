#include "iso/geometry.h"

#include "iso/iso_format.h"
#include "iso/iso_limits.h"
#include "oxa/bytes/byte_view.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

namespace oxa::unp::iso {

namespace {

// Search windows for the primary descriptor overlap by the magic's length less one.
constexpr std::size_t kSearchWindow = 64u << 10;
constexpr std::uint64_t kFirstDescriptor = std::uint64_t{kDescriptorSector} * kSectorBytes;

bool StartsWithIgnoringCase(std::span<const std::byte> head, std::string_view magic) {
    if (head.size() < magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (std::tolower(c) != std::tolower(static_cast<unsigned char>(magic[i]))) return false;
    }
    return true;
}

// The stride measured from the primary descriptor at `descriptor`: the distance to the next
// descriptor's magic, at least one sector of user data; else the logical block size when
// that is a whole sector. Nothing when neither gives a usable stride.
std::optional<std::uint32_t> MeasureStride(const Input& input, std::uint64_t descriptor) {
    InputWindow window(input, descriptor);
    const auto bytes = window.Peek(kStrideWindow + kStandardId.size() + 1);
    if (!bytes) return std::nullopt;
    const bytes::ByteView view(*bytes);
    if (const auto next = view.Find(kStandardId, kVdStandardId + kSectorBytes);
        next && *next - kVdStandardId <= kStrideWindow) {
        return static_cast<std::uint32_t>(*next - kVdStandardId);
    }
    if (view.U16le(kVdLogicalBlockSize) == kSectorBytes) return kSectorBytes;
    return std::nullopt;
}

std::optional<Geometry> GeometryAt(const Input& input, std::uint64_t descriptor) {
    const auto stride = MeasureStride(input, descriptor);
    if (!stride) return std::nullopt;
    const std::uint64_t before = std::uint64_t{kDescriptorSector} * *stride;
    if (descriptor < before) return std::nullopt; // sector 0 would lie before the input
    Geometry g;
    g.base = descriptor - before;
    g.stride = *stride;
    const std::uint64_t size = input.size();
    g.sectors = size - g.base >= kSectorBytes ? (size - g.base - kSectorBytes) / g.stride + 1 : 0;
    return g;
}

} // namespace

bool HasForeignMagic(std::span<const std::byte> head) {
    return StartsWithIgnoringCase(head, "MZ") || StartsWithIgnoringCase(head, "PK") ||
           StartsWithIgnoringCase(head, "RAR");
}

std::expected<Geometry, std::string> FindGeometry(const Input& input, Budget& budget) {
    std::array<std::byte, 32> head{};
    if (!input.ReadExact(0, head)) return std::unexpected("shorter than 32 bytes");
    if (HasForeignMagic(head)) return std::unexpected("an executable or archive, not a disc image");
    // A descriptor must begin before this (its type byte precedes the magic).
    const std::uint64_t end = kFirstDescriptor + kMaxHeaderBytes;
    // A memory image is searched in place; a file through the window's buffer.
    InputWindow window(input);
    for (std::uint64_t at = kFirstDescriptor; at < end && at < input.size(); at += kSearchWindow) {
        if (!budget.Poll()) return std::unexpected(budget.why());
        window.Seek(at);
        const auto bytes = window.Peek(kSearchWindow + kStandardId.size());
        if (!bytes) return std::unexpected("read error while looking for the primary descriptor");
        const bytes::ByteView view(*bytes);
        for (auto hit = view.Find(kStandardId); hit && *hit < kSearchWindow;
             hit = view.Find(kStandardId, *hit + 1)) {
            const std::uint64_t descriptor = at + *hit - kVdStandardId;
            if (*hit < kVdStandardId || descriptor >= end) continue;
            // Type 1, version 1: a primary descriptor, not text that happens to hold the magic.
            const auto type = view.U8(*hit - kVdStandardId);
            const auto version = view.U8(*hit + kStandardId.size());
            if (type != kVdPrimary || version != 1) continue;
            if (auto g = GeometryAt(input, descriptor)) return *g;
        }
    }
    return std::unexpected("no primary volume descriptor within the first MiB");
}

bool SectorReader::Read(std::uint64_t sector, std::span<std::byte> out) {
    const std::uint64_t stride = geometry_.stride;
    const std::uint64_t count = (out.size() + kSectorBytes - 1) / kSectorBytes;
    if (sector > geometry_.sectors || geometry_.sectors - sector < count) return false;
    if (stride == kSectorBytes) return input_.ReadExact(geometry_.base + sector * stride, out);
    if (const auto image = input_.memory()) {
        // Sector by sector from the image: no run of stored sectors to copy twice.
        for (; !out.empty(); ++sector) {
            const std::size_t n = std::min<std::size_t>(kSectorBytes, out.size());
            const auto data = image->Sub(geometry_.base + sector * stride, n);
            if (!data) return false;
            std::ranges::copy(data->span(), out.begin());
            out = out.subspan(n);
        }
        return true;
    }
    // Stored sectors carry headers and trailers: read runs of them and keep the user data.
    while (!out.empty()) {
        const std::uint64_t run =
            std::min<std::uint64_t>(kRunSectors, (out.size() + kSectorBytes - 1) / kSectorBytes);
        const std::size_t lastBytes =
            std::min<std::size_t>(kSectorBytes, out.size() - (run - 1) * kSectorBytes);
        raw_.resize(static_cast<std::size_t>((run - 1) * stride + lastBytes));
        if (!input_.ReadExact(geometry_.base + sector * stride, raw_)) return false;
        for (std::uint64_t i = 0; i < run; ++i) {
            const std::size_t n = std::min<std::size_t>(kSectorBytes, out.size());
            std::copy_n(raw_.begin() + static_cast<std::ptrdiff_t>(i * stride), n, out.begin());
            out = out.subspan(n);
        }
        sector += run;
    }
    return true;
}

std::optional<bytes::ByteView> SectorReader::View(std::uint64_t sector, std::uint64_t count) {
    if (sector > geometry_.sectors || geometry_.sectors - sector < count) return std::nullopt;
    const std::uint64_t bytes = count * kSectorBytes;
    if (const auto image = input_.memory();
        image && (geometry_.stride == kSectorBytes || count == 1))
        return image->Sub(geometry_.base + sector * geometry_.stride, bytes);
    // Grown, never shrunk: a scan over a small image does not clear a whole run per call.
    if (view_.size() < bytes) view_.resize(static_cast<std::size_t>(bytes));
    const auto out = std::span(view_).first(static_cast<std::size_t>(bytes));
    if (!Read(sector, out)) return std::nullopt;
    return bytes::ByteView(out);
}

std::uint64_t SectorReader::ScanRun() const {
    return input_.memory() && geometry_.stride != kSectorBytes ? 1 : kRunSectors;
}

std::optional<std::vector<std::byte>> SectorReader::Sector(std::uint64_t sector) {
    std::vector<std::byte> data(kSectorBytes);
    if (!Read(sector, data)) return std::nullopt;
    return data;
}

} // namespace oxa::unp::iso
