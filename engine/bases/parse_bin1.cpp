// "BIN1": binary signature records for DOS and Win32 programs.
#include "payload_cursor.h"
#include "payload_parsers.h"

#include <new>
#include <vector>

namespace oxa::engine::bases {
namespace {

struct StagedSegment {
    SegmentRec segment; // patternIndex is set when committed
    std::span<const std::uint8_t> pattern;
};

struct StagedRecord {
    std::span<const std::uint8_t> name;
    std::uint8_t recordKind = 0;
    std::uint8_t segmentCount = 0;
    std::uint8_t cureCount = 0;
    std::uint32_t maxCureSize = 0;
    std::array<StagedSegment, kMaxSegments> segments{};
    std::array<CureItem, kMaxCureItems> cureItems{};
};

bool IsDosKind(std::uint8_t kind) {
    return kind <= 1;
}
bool IsWin32Kind(std::uint8_t kind) {
    return kind >= 2 && kind <= 5;
}

std::expected<void, std::string> ReadSegment(PayloadCursor& in, StagedSegment& out) {
    SegmentRec& s = out.segment;
    s.kind = in.U8();
    s.area = in.U8();
    s.patternLength = in.U8();
    s.offset = in.I32();
    s.range = in.U16();
    s.linkFlags = in.U32();
    if (s.patternLength > kMaxPatternBytes)
        return std::unexpected(
            Describe("pattern length %u exceeds %zu", s.patternLength, kMaxPatternBytes));
    out.pattern = in.Bytes(s.patternLength);
    return {};
}

void ReadCureItem(PayloadCursor& in, CureItem& item) {
    item.area = in.U8();
    item.operation = in.U8();
    item.a = in.I32();
    item.b = in.I32();
    item.c = in.I32();
    item.d = in.I32();
    item.e = in.I32();
    item.link = in.U16(); // stored last, kept third in memory
}

// Reads into `r`, which is reused from record to record (zeroing and copying five segments
// and five cure items per record was most of the parse): only the first segmentCount
// segments and cureCount items are this record's.
std::expected<void, std::string> ReadRecord(PayloadCursor& in, StagedRecord& r) {
    r.name = in.ShortString();
    r.recordKind = in.U8();
    r.segmentCount = in.U8();
    r.cureCount = in.U8();
    r.maxCureSize = in.U32();
    if (r.segmentCount > kMaxSegments)
        return std::unexpected(
            Describe("segment count %u exceeds %zu", r.segmentCount, kMaxSegments));
    if (r.cureCount > kMaxCureItems)
        return std::unexpected(
            Describe("cure item count %u exceeds %zu", r.cureCount, kMaxCureItems));
    if (!in.CanHold(r.segmentCount, kBin1SegmentHeadBytes))
        return std::unexpected(std::string("segments run past the end"));
    for (std::size_t i = 0; i < r.segmentCount; ++i)
        if (auto read = ReadSegment(in, r.segments[i]); !read)
            return std::unexpected(Describe("segment %zu: %s", i + 1, read.error().c_str()));
    if (!in.CanHold(r.cureCount, kBin1CureItemBytes))
        return std::unexpected(std::string("cure items run past the end"));
    for (std::size_t i = 0; i < r.cureCount; ++i)
        ReadCureItem(in, r.cureItems[i]);
    if (!in.ok()) return std::unexpected(std::string("record runs past the end"));
    return {};
}

// Appends one record; answers whether it is kept (counted).
bool Commit(const StagedRecord& r, BaseTables& tables) {
    BinRecord record;
    record.nameIndex = tables.AddName(TextOf(r.name));
    record.segmentCount = r.segmentCount;
    record.cureCount = r.cureCount;
    record.maxCureSize = r.maxCureSize;
    auto& segments = tables.MutableSegments();
    for (std::size_t i = 0; i < r.segmentCount; ++i) {
        SegmentRec segment = r.segments[i].segment;
        segment.patternIndex = tables.AddPattern(r.segments[i].pattern);
        record.segmentRefs[i] = static_cast<std::int32_t>(segments.size());
        segments.push_back(segment);
    }
    auto& cureItems = tables.MutableCureItems();
    for (std::size_t i = 0; i < r.cureCount; ++i) {
        record.cureRefs[i] = static_cast<std::int32_t>(cureItems.size());
        cureItems.push_back(r.cureItems[i]);
    }
    // Records of other kinds keep their name, segments and items but are not scanned.
    if (IsDosKind(r.recordKind)) {
        tables.MutableDosRecords().push_back(record);
        return true;
    }
    if (IsWin32Kind(r.recordKind)) {
        tables.MutableWin32Records().push_back(record);
        return true;
    }
    return false;
}

// Room for `count` records of one segment each, so that a large base grows its tables once;
// records of several segments grow them further. Only room: untouched pages cost nothing.
void ReserveFor(std::uint32_t count, BaseTables& tables) {
    try {
        tables.ReserveNames(count);
        tables.MutableSegments().reserve(tables.Segments().size() + count);
        tables.ReservePatterns(count, 0, 0);
        tables.MutableDosRecords().reserve(tables.DosRecords().size() + count);
        tables.MutableWin32Records().reserve(tables.Win32Records().size() + count);
    } catch (const std::bad_alloc&) {
        // The tables grow as records come instead.
    }
}

} // namespace

ParseResult ParseBin1(std::span<const std::uint8_t> payload, BaseTables& tables) {
    PayloadCursor in(payload);
    if (KindOfPayload(in.Bytes(4)) != PayloadKind::Bin1)
        return std::unexpected(std::string("BIN1: wrong tag"));
    const std::uint32_t count = in.U32();
    if (!in.CanHold(count, kMinBin1RecordBytes))
        return std::unexpected(
            Describe("BIN1: record count %u exceeds what %zu bytes hold", count, payload.size()));
    // One pass: each record goes in once read whole and checked; a bad one takes back the
    // payload's earlier records, so a malformed payload still leaves the tables as they were.
    const Bin1Mark mark = tables.MarkBin1();
    ReserveFor(count, tables);
    StagedRecord record;
    std::int32_t kept = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        const std::size_t at = in.position();
        if (auto read = ReadRecord(in, record); !read) {
            tables.TruncateBin1(mark);
            return std::unexpected(
                Describe("BIN1: record %u at offset %zu: %s", r, at, read.error().c_str()));
        }
        kept += Commit(record, tables) ? 1 : 0;
    }
    return kept;
}

} // namespace oxa::engine::bases
