#include "anchor_filter.h"

#include <algorithm>

namespace oxa::engine::signatures {
namespace {

// About 32 bitmap bits per anchor (three set per anchor: a chance pass on 0.1-0.3% of
// positions), between 4 KiB and 1 MiB of bitmap; one confirmation bucket per anchor. Half the
// bitmap of two bits in 64 for the same passes: a hundred thousand anchors take 512 KiB, which
// stays in a core's second-level cache from one window to the next.
constexpr unsigned kBitsPerAnchorLog = 5;
constexpr unsigned kMinBitsLog = 15;
constexpr unsigned kMaxBitsLog = 23;

unsigned CeilLog2(std::size_t n) {
    return n <= 1 ? 0 : static_cast<unsigned>(std::bit_width(n - 1));
}

} // namespace

void AnchorFilter::Add(std::uint32_t anchor, std::uint32_t value) {
    pending_.push_back({anchor, value});
}

void AnchorFilter::Build() {
    if (pending_.empty()) return;
    const std::size_t n = pending_.size();
    const unsigned bitsLog = std::clamp(CeilLog2(n) + kBitsPerAnchorLog, kMinBitsLog, kMaxBitsLog);
    const unsigned blocksLog = bitsLog - 5;
    const unsigned bucketsLog = std::min(CeilLog2(n), blocksLog);
    blockShift_ = 32 - blocksLog;
    bucketShift_ = blocksLog - bucketsLog;
    blocks_.assign(std::size_t{1} << blocksLog, 0);
    // Grouped by bucket in one counting pass (the bucket is all that a lookup needs; within
    // one the anchors keep the order they were added in).
    const std::size_t buckets = std::size_t{1} << bucketsLog;
    bucketBegin_.assign(buckets + 1, 0);
    for (const Pending& p : pending_) {
        const BitmapPlace place = PlaceOf(p.anchor, blockShift_);
        blocks_[place.block] |= place.bits;
        ++bucketBegin_[place.block >> bucketShift_];
    }
    for (std::size_t b = 1; b <= buckets; ++b) // each entry now ends its bucket
        bucketBegin_[b] += bucketBegin_[b - 1];
    keys_.resize(n);
    values_.resize(n);
    for (std::size_t i = n; i-- > 0;) { // backwards, so each end moves down to its begin
        const Pending& p = pending_[i];
        const std::uint32_t k =
            --bucketBegin_[PlaceOf(p.anchor, blockShift_).block >> bucketShift_];
        keys_[k] = p.anchor;
        values_[k] = p.value;
    }
    pending_.clear();
    pending_.shrink_to_fit();
}

std::size_t AnchorFilter::memoryBytes() const {
    return (blocks_.capacity() + bucketBegin_.capacity() + keys_.capacity() + values_.capacity()) *
           sizeof(std::uint32_t);
}

} // namespace oxa::engine::signatures
