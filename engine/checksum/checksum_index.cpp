#include "checksum_index.h"

#include "bases/detection_names.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace oxa::engine::checksum {

template <class Record>
ChecksumIndex::Buckets ChecksumIndex::Build(const bases::ChecksumBuckets<Record>& buckets) {
    Buckets index;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        std::vector<Entry>& out = index[b];
        out.reserve(buckets[b].size());
        for (std::size_t slot = 0; slot < buckets[b].size(); ++slot)
            out.push_back({buckets[b][slot].Check1(), buckets[b][slot].Check2(),
                           static_cast<std::uint32_t>(slot)});
        std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
            return std::tie(a.check1, a.check2, a.slot) < std::tie(b.check1, b.check2, b.slot);
        });
    }
    return index;
}

ChecksumIndex::ChecksumIndex(const bases::BaseTables& tables)
    : tables_(tables), noWin_(Build(tables.AutoNoWin())), win32_(Build(tables.AutoWin32())),
      win64_(Build(tables.AutoWin64())) {}

std::span<const ChecksumIndex::Entry> ChecksumIndex::Equal(const std::vector<Entry>& bucket,
                                                           CheckValues sums) {
    const auto [first, last] =
        std::equal_range(bucket.begin(), bucket.end(), Entry{sums.sum1, sums.sum2, 0},
                         [](const Entry& a, const Entry& b) {
                             return std::tie(a.check1, a.check2) < std::tie(b.check1, b.check2);
                         });
    return {first, last};
}

std::optional<std::string> ChecksumIndex::Find(ChecksumTable table, CheckValues sums,
                                               std::span<const std::uint8_t, 8> head,
                                               TCompareMemNew compare) const {
    const std::size_t bucket = sums.sum1 & (bases::kChecksumBuckets - 1);
    switch (table) {
    case ChecksumTable::NoWin: {
        const auto& records = tables_.AutoNoWin()[bucket];
        for (const Entry& entry : Equal(noWin_[bucket], sums)) {
            const bases::AutoRecNoWin& record = records[entry.slot];
            if (compare != nullptr && compare(record.Head8().data(), head.data(), 8))
                return bases::ChecksumDetectionName(record);
        }
        return std::nullopt;
    }
    case ChecksumTable::Win32:
    case ChecksumTable::Win64: {
        const Buckets& index = table == ChecksumTable::Win32 ? win32_ : win64_;
        const auto& records =
            (table == ChecksumTable::Win32 ? tables_.AutoWin32() : tables_.AutoWin64())[bucket];
        const auto equal = Equal(index[bucket], sums);
        if (equal.empty()) return std::nullopt;
        return bases::ChecksumDetectionName(records[equal.front().slot]);
    }
    }
    return std::nullopt;
}

namespace {

using Fingerprint = std::array<std::size_t, 3 * bases::kChecksumBuckets>;

Fingerprint FingerprintOf(const bases::BaseTables& tables) {
    Fingerprint sizes{};
    for (std::size_t b = 0; b < bases::kChecksumBuckets; ++b) {
        sizes[b] = tables.AutoNoWin()[b].size();
        sizes[bases::kChecksumBuckets + b] = tables.AutoWin32()[b].size();
        sizes[2 * bases::kChecksumBuckets + b] = tables.AutoWin64()[b].size();
    }
    return sizes;
}

} // namespace

std::shared_ptr<const ChecksumIndex> EngineChecksumIndex() {
    static std::mutex mutex;
    static std::shared_ptr<const ChecksumIndex> cached;
    static Fingerprint cachedFingerprint{};
    const bases::BaseTables& tables = bases::EngineTables();
    const Fingerprint now = FingerprintOf(tables);
    std::lock_guard lock(mutex);
    if (cached == nullptr || cachedFingerprint != now) {
        cached = std::make_shared<const ChecksumIndex>(tables);
        cachedFingerprint = now;
    }
    return cached;
}

} // namespace oxa::engine::checksum
