#include "anchor_filter.h"

#include <algorithm>

namespace oxa::engine::signatures {
namespace {

// About 64 bitmap bits per anchor (a chance pass on ~1.5% of positions), between 4 KiB and
// 1 MiB of bitmap; one confirmation bucket per anchor.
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
    const unsigned bucketsLog = std::min(CeilLog2(n), bitsLog);
    shift_ = 32 - bitsLog;
    bucketShift_ = bitsLog - bucketsLog;
    bits_.assign((std::size_t{1} << bitsLog) / 64, 0);
    const auto bucketOf = [&](std::uint32_t anchor) {
        return (Hash(anchor) >> shift_) >> bucketShift_;
    };
    std::sort(pending_.begin(), pending_.end(), [&](const Pending& a, const Pending& b) {
        const std::uint32_t ba = bucketOf(a.anchor), bb = bucketOf(b.anchor);
        return ba != bb ? ba < bb : a.anchor != b.anchor ? a.anchor < b.anchor : a.value < b.value;
    });
    bucketBegin_.assign((std::size_t{1} << bucketsLog) + 1, 0);
    keys_.reserve(n);
    values_.reserve(n);
    for (const Pending& p : pending_) {
        const std::uint32_t bit = Hash(p.anchor) >> shift_;
        bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        ++bucketBegin_[(bit >> bucketShift_) + 1];
        keys_.push_back(p.anchor);
        values_.push_back(p.value);
    }
    for (std::size_t b = 1; b < bucketBegin_.size(); ++b)
        bucketBegin_[b] += bucketBegin_[b - 1];
    pending_.clear();
    pending_.shrink_to_fit();
}

std::size_t AnchorFilter::memoryBytes() const {
    return bits_.capacity() * sizeof(std::uint64_t) +
           (bucketBegin_.capacity() + keys_.capacity() + values_.capacity()) *
               sizeof(std::uint32_t);
}

} // namespace oxa::engine::signatures
