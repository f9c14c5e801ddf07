/*
 * Decides by a handful of field checks whether a Wise installer header lies behind a known stub
 * length. SniffWise asks FindWiseHeader, which wants "MZ" in front and runs WiseStubLength at the
 * stub lengths inside the head, in table order, until one passes.
 */
#include "wise/wise_probe.h"

#include "oxa/bytes/byte_view.h"
#include "wise/wise_format.h"

#include <algorithm>
#include <limits>

namespace oxa::unp {

std::optional<std::uint32_t> WiseStubLength(std::span<const std::byte> bytes,
                                            std::uint32_t fileSize, std::uint32_t stubLength) {
    using namespace wise;
    if (bytes.size() < kProbeMinimumBytes) return std::nullopt;
    if (std::ranges::find(kStubLengths, stubLength) == kStubLengths.end()) return std::nullopt;
    const bytes::ByteView view(bytes);
    const std::uint32_t first = *view.U8(0);
    const std::size_t skip = first == 0 ? 0 : first + 4;
    // skip can reach 255 + 4 = 259, so the 91 header bytes may end at 350, past the 256 bytes
    // required above; this bounds check is what permits the unconditional reads below.
    const auto header = view.Sub(skip, kProbeHeaderBytes);
    if (!header) return std::nullopt;
    if (*header->U8(1) == 0) return std::nullopt;
    if (*header->U32le(29) >= fileSize) return std::nullopt;
    const std::uint32_t at77 = *header->U32le(77);
    if (at77 != fileSize && at77 != 0) return std::nullopt;
    // The explicit length 3 is needed because the literal begins with zero bytes.
    if (*header->U32le(81) <= fileSize && !header->Matches(88, std::string_view("\0\0\x08", 3)))
        return std::nullopt;
    return stubLength + static_cast<std::uint32_t>(skip);
}

std::optional<std::uint32_t> FindWiseHeader(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    if (!view.Matches(0, "MZ") || head.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const auto size = static_cast<std::uint32_t>(head.size());
    for (std::uint32_t stub : wise::kStubLengths) {
        if (stub >= size) continue;
        if (auto offset = WiseStubLength(head.subspan(stub), size, stub)) return offset;
    }
    return std::nullopt;
}

bool SniffWise(std::span<const std::byte> head) {
    return FindWiseHeader(head).has_value();
}

} // namespace oxa::unp
