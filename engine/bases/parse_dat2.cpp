// "DAT2": checksum records in three tables of 16 buckets each.
#include "payload_cursor.h"
#include "payload_parsers.h"

#include <algorithm>
#include <vector>

namespace oxa::engine::bases {
namespace {

constexpr std::size_t kTables = 3; // AutoNoWin, AutoWin32, AutoWin64
constexpr std::array<std::size_t, kTables> kRecordBytes = {kNoWinRecordBytes, kWinRecordBytes,
                                                           kWinRecordBytes};
constexpr std::array<const char*, kTables> kTableNames = {"AutoNoWin", "AutoWin32", "AutoWin64"};

struct Header {
    std::array<std::uint32_t, kTables> counts{};
    std::array<std::array<std::uint32_t, kChecksumBuckets>, kTables> buckets{};
};

// A record's bucket: its second byte (the low byte of Check1) and 15; zero when absent.
std::size_t BucketOf(std::span<const std::uint8_t> record) {
    return record.size() >= 2 ? (record[1] & 15u) : 0;
}

template <class Record>
void Append(ChecksumBuckets<Record>& table, std::span<const std::span<const std::uint8_t>> records,
            const std::array<std::uint32_t, kChecksumBuckets>& bucketCounts) {
    for (std::size_t b = 0; b < kChecksumBuckets; ++b)
        table[b].reserve(table[b].size() + bucketCounts[b]);
    for (const auto bytes : records) {
        Record record; // zeroed; bytes past the record's length stay zero
        std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
        table[BucketOf(bytes)].push_back(record);
    }
}

} // namespace

ParseResult ParseDat2(std::span<const std::uint8_t> payload, BaseTables& tables) {
    PayloadCursor in(payload);
    if (KindOfPayload(in.Bytes(4)) != PayloadKind::Dat2)
        return std::unexpected(std::string("DAT2: wrong tag"));
    Header header;
    for (auto& count : header.counts)
        count = in.U32();
    for (auto& table : header.buckets)
        for (auto& count : table)
            count = in.U32();
    if (!in.ok())
        return std::unexpected(Describe("DAT2: header needs %zu bytes, payload has %zu",
                                        kDat2HeaderBytes, payload.size()));
    std::uint64_t total = 0;
    for (std::size_t t = 0; t < kTables; ++t) {
        std::uint64_t sum = 0;
        for (const std::uint32_t count : header.buckets[t])
            sum += count;
        if (sum != header.counts[t])
            return std::unexpected(Describe("DAT2: %s bucket counts add up to %llu, not %u",
                                            kTableNames[t], static_cast<unsigned long long>(sum),
                                            header.counts[t]));
        total += header.counts[t];
    }
    if (!in.CanHold(total, kMinDat2RecordBytes) || total > kMaxRecordTotal)
        return std::unexpected(Describe("DAT2: %llu records exceed what %zu bytes hold",
                                        static_cast<unsigned long long>(total), payload.size()));

    std::array<std::vector<std::span<const std::uint8_t>>, kTables> records;
    for (std::size_t t = 0; t < kTables; ++t) {
        records[t].reserve(header.counts[t]);
        std::array<std::uint32_t, kChecksumBuckets> fill{};
        for (std::uint32_t r = 0; r < header.counts[t]; ++r) {
            const std::size_t at = in.position();
            const std::uint8_t length = in.U8();
            if (length > kRecordBytes[t])
                return std::unexpected(Describe("DAT2: %s record %u at offset %zu: length %u "
                                                "exceeds %zu",
                                                kTableNames[t], r, at, length, kRecordBytes[t]));
            const auto bytes = in.Bytes(length);
            if (!in.ok())
                return std::unexpected(Describe("DAT2: %s record %u at offset %zu runs past the "
                                                "end",
                                                kTableNames[t], r, at));
            ++fill[BucketOf(bytes)];
            records[t].push_back(bytes);
        }
        // The header's bucket counts size the buckets; records that disagree with them would
        // land in slots the header never announced.
        if (fill != header.buckets[t])
            return std::unexpected(Describe("DAT2: %s records disagree with the header's bucket "
                                            "counts",
                                            kTableNames[t]));
    }
    Append(tables.MutableAutoNoWin(), records[0], header.buckets[0]);
    Append(tables.MutableAutoWin32(), records[1], header.buckets[1]);
    Append(tables.MutableAutoWin64(), records[2], header.buckets[2]);
    return static_cast<std::int32_t>(total);
}

} // namespace oxa::engine::bases
