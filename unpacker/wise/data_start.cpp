#include "wise/data_start.h"

#include "wise/wise_format.h"

#include <algorithm>

namespace oxa::unp::wise {
namespace {

// Bytes past the head read as non-zero, so no scan below walks off it.
class Head {
  public:
    explicit Head(bytes::ByteView bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint8_t At(std::uint64_t i) const { return bytes_.U8(i).value_or(0xFF); }
    [[nodiscard]] bool Zero(std::uint64_t i) const { return At(i) == 0; }
    [[nodiscard]] bool ZeroPair(std::uint64_t i) const { return Zero(i) && Zero(i + 1); }
    [[nodiscard]] bool Signature(std::uint64_t i) const { return bytes_.Matches(i, "PK\x03\x04"); }
    [[nodiscard]] std::uint64_t size() const { return bytes_.size(); }

  private:
    bytes::ByteView bytes_;
};

// From p back to the end of the header's zero padding.
std::uint64_t EndOfPadding(const Head& head, std::uint64_t p) {
    for (;;) {
        if (head.ZeroPair(p)) return p;
        bool pair = false;
        while (p > kPaddingWindow) {
            --p;
            if (head.ZeroPair(p)) {
                pair = true;
                break;
            }
        }
        if (!pair) return p;
        std::uint32_t zeros = 0;
        for (std::uint64_t i = p - kPaddingWindow; i < p; ++i)
            zeros += head.Zero(i) ? 1 : 0;
        if (zeros >= kPaddingZeros) return p;
        p -= 2; // a few zeros inside the header: look further back
    }
}

// A length byte of at most 32, a count n - 2, then n - 2 bytes that are mostly below 128.
std::uint64_t PastTextRecord(const Head& head, std::uint64_t p) {
    const std::uint8_t lead = head.At(p);
    const std::uint8_t count = head.At(p + 1);
    if (lead > kTextRecordMaxLead || count == 0 || p + count + 3 >= head.size()) return p;
    const std::uint32_t n = count + 2u;
    std::uint32_t high = 0;
    for (std::uint64_t i = p + 2; i < p + n; ++i)
        high += head.At(i) >= 0x80 ? 1 : 0;
    return high * 256 / n < kTextRecordHighShare ? p + n : p;
}

} // namespace

std::optional<DataStart> EstimateDataStart(bytes::ByteView bytes, std::uint64_t headerOffset) {
    const Head head(bytes);
    if (head.size() < 4) return std::nullopt;
    std::uint64_t p = std::min<std::uint64_t>(headerOffset + kHeaderReach, head.size() - 4);
    p = EndOfPadding(head, p) + 2;
    while (p + 4 < head.size() && head.Zero(p + 3))
        p += 4;
    p = PastTextRecord(head, p);

    // A local header just before the estimate, or a look-back that ran off the head, sends
    // the search for the first local header to the start of the source.
    bool lookForward = false;
    for (std::uint32_t back = 2; back < 2 + kLocalHeaderLookBack; ++back) {
        if (p < back || p - back + 4 > head.size()) {
            lookForward = true;
            break;
        }
        if (head.Signature(p - back)) {
            lookForward = true;
            break;
        }
    }
    DataStart start;
    if (!lookForward) {
        start.offset = static_cast<std::uint32_t>(p);
    } else {
        start.offset = static_cast<std::uint32_t>(p - 1);
        for (std::uint64_t q = 0; q < p && q + 4 <= head.size(); ++q) {
            if (head.Signature(q)) {
                start = {true, static_cast<std::uint32_t>(q)};
                break;
            }
        }
    }
    if (start.offset == 0) return std::nullopt;
    return start;
}

} // namespace oxa::unp::wise
