#include "anchor_filter.h"

#include <algorithm>

namespace oxa::engine::signatures {
namespace {

// About 64 bitmap bits per anchor (two set per anchor: a chance pass on ~0.1% of positions),
// between 4 KiB and 1 MiB of bitmap; one confirmation bucket per anchor.
constexpr unsigned kBitsPerAnchorLog = 6;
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
    // Grouped by bucket, then by anchor and value: one sort of 64-bit keys beside the values.
    std::vector<std::pair<std::uint64_t, std::uint32_t>,
                platform::LargeAllocator<std::pair<std::uint64_t, std::uint32_t>>>
        order;
    order.reserve(n);
    for (const Pending& p : pending_) {
        const std::uint64_t bucket = PlaceOf(p.anchor, blockShift_).block >> bucketShift_;
        order.push_back({bucket << 32 | p.anchor, p.value});
    }
    pending_.clear();
    pending_.shrink_to_fit();
    std::sort(order.begin(), order.end());
    bucketBegin_.assign((std::size_t{1} << bucketsLog) + 1, 0);
    keys_.reserve(n);
    values_.reserve(n);
    for (const auto& [key, value] : order) {
        const auto anchor = static_cast<std::uint32_t>(key);
        const BitmapPlace place = PlaceOf(anchor, blockShift_);
        blocks_[place.block] |= place.bits;
        ++bucketBegin_[(place.block >> bucketShift_) + 1];
        keys_.push_back(anchor);
        values_.push_back(value);
    }
    for (std::size_t b = 1; b < bucketBegin_.size(); ++b)
        bucketBegin_[b] += bucketBegin_[b - 1];
}

std::size_t AnchorFilter::memoryBytes() const {
    return (blocks_.capacity() + bucketBegin_.capacity() + keys_.capacity() + values_.capacity()) *
           sizeof(std::uint32_t);
}

} // namespace oxa::engine::signatures
