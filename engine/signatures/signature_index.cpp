#include "signature_index.h"

#include "segment_interpreter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace oxa::engine::signatures {
namespace {

using bases::SegmentRec;

std::uint64_t GroupKey(std::uint8_t area, std::uint8_t prefixLength, std::int32_t start) {
    return std::uint64_t{area} << 40 | std::uint64_t{prefixLength} << 32 |
           static_cast<std::uint32_t>(start);
}

std::uint32_t Prefix(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

// Bytes that fill program heads (zero runs, 0xFF padding, text) make anchors that pass
// often; the anchor is the pattern's 4 bytes least made of them.
unsigned Commonness(std::uint8_t byte) {
    if (byte == 0x00) return 8;
    if (byte == 0xFF) return 4;
    if (byte >= 0x20 && byte < 0x7F) return 2;
    return 1;
}

std::uint8_t AnchorAt(std::span<const std::uint8_t> pattern) {
    std::size_t best = 0;
    unsigned bestScore = UINT32_MAX;
    for (std::size_t k = 0; k + kAnchorBytes <= pattern.size(); ++k) {
        unsigned score = 0;
        for (std::size_t i = 0; i < kAnchorBytes; ++i)
            score += Commonness(pattern[k + i]);
        if (score < bestScore) {
            bestScore = score;
            best = k;
        }
    }
    return static_cast<std::uint8_t>(best);
}

enum class FirstSegment { kNeverMatches, kAlwaysRun, kCompare, kSearch };

FirstSegment Classify(const SegmentRec& s, const std::uint8_t* pattern) {
    if (pattern == nullptr || s.area == kAreaNone || s.area >= kAreaCount)
        return FirstSegment::kNeverMatches;
    if (s.area == kAreaDecode) return FirstSegment::kAlwaysRun;
    if (s.kind == kCompare)
        return s.patternLength == 0 ? FirstSegment::kNeverMatches : FirstSegment::kCompare;
    if (s.kind == kSearch && s.patternLength > 0) return FirstSegment::kSearch;
    return FirstSegment::kAlwaysRun;
}

} // namespace

SignatureIndex::SignatureIndex(const bases::BaseTables& tables,
                               std::span<const bases::BinRecord> records)
    : recordCount_(records.size()) {
    for (std::uint32_t r = 0; r < records.size(); ++r) {
        const bases::BinRecord& record = records[r];
        if (record.segmentCount == 0 || record.segmentCount > kResultSlots) continue;
        const SegmentRec* first = SegmentOf(tables, record, 0);
        if (first == nullptr) continue;
        const std::uint8_t* pattern = PatternBytes(tables, *first);
        switch (Classify(*first, pattern)) {
        case FirstSegment::kNeverMatches:
            break;
        case FirstSegment::kAlwaysRun:
            alwaysRun_.push_back(r);
            break;
        case FirstSegment::kCompare:
            AddCompare(r, *first, pattern);
            break;
        case FirstSegment::kSearch:
            AddSearch(r, *first, pattern);
            break;
        }
    }
    for (auto& area : searches_) {
        if (!area) continue;
        area->anchors.Build();
        area->shortMatcher.Build();
    }
}

// A first segment's position is Offset mod 65,536; compares start one byte before it.
void SignatureIndex::AddCompare(std::uint32_t record, const SegmentRec& s,
                                const std::uint8_t* pattern) {
    const std::int32_t start = static_cast<std::int32_t>(s.offset & kPositionMask) - 1;
    const auto prefixLength =
        static_cast<std::uint8_t>(std::min<std::size_t>(s.patternLength, kMaxLiteralBytes));
    const std::uint64_t key = GroupKey(s.area, prefixLength, start);
    auto [it, added] = groupIds_.try_emplace(key, static_cast<std::uint32_t>(groups_.size()));
    if (added) groups_.push_back({s.area, prefixLength, start});
    const std::uint64_t recordKey = std::uint64_t{it->second} << 32 | Prefix(pattern, prefixLength);
    compareRecords_[recordKey].push_back(record);
}

void SignatureIndex::Span::Cover(const SearchEntry& e) {
    begin = std::min<std::int64_t>(begin, e.start);
    end = std::max<std::int64_t>(end, e.limit);
}

void SignatureIndex::AddSearch(std::uint32_t record, const SegmentRec& s,
                               const std::uint8_t* pattern) {
    auto& area = searches_[s.area];
    if (!area) {
        // Room for every record at once: growing copies, and only what is used is touched.
        area = std::make_unique<SearchArea>();
        area->anchored.reserve(recordCount_);
        area->anchors.Reserve(recordCount_);
    }
    const std::int32_t start = static_cast<std::int32_t>(s.offset & kPositionMask) - 1;
    SearchEntry entry{pattern, record, start, start + s.range, s.patternLength, 0};
    if (s.patternLength >= kAnchorBytes) {
        entry.anchorAt = AnchorAt({pattern, s.patternLength});
        area->anchors.Add(AnchorFilter::Load(pattern + entry.anchorAt),
                          static_cast<std::uint32_t>(area->anchored.size()));
        area->anchored.push_back(entry);
        area->anchoredSpan.Cover(entry);
        return;
    }
    const std::uint32_t id = area->shortMatcher.Add({pattern, s.patternLength});
    if (id >= area->byLiteral.size()) area->byLiteral.resize(id + 1);
    area->byLiteral[id].push_back(entry);
    area->shortSpan.Cover(entry);
}

void SignatureIndex::CompareCandidates(const ScanAreas& areas,
                                       std::vector<std::uint32_t>& out) const {
    for (std::uint32_t id = 0; id < groups_.size(); ++id) {
        const CompareGroup& group = groups_[id];
        const AreaView* area = AreaOf(areas, group.area);
        if (area == nullptr) continue;
        const std::uint8_t* at = area->RecordBytes(group.start, group.prefixLength);
        if (at == nullptr) continue;
        const auto found =
            compareRecords_.find(std::uint64_t{id} << 32 | Prefix(at, group.prefixLength));
        if (found != compareRecords_.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
}

// Each matcher runs over the part of the holding record that its searches cover; an
// occurrence counts for a record when it starts inside the record's range and the whole
// pattern fits before the range (and the record) end, which is where the search would find
// it.
namespace {

struct Scanned {
    const std::uint8_t* text = nullptr;
    std::int64_t begin = 0; // offset of text[0] from the window's first byte
    std::int64_t end = 0;
    std::int64_t recordEnd = 0;
};

template <class Span> std::optional<Scanned> ScannedPart(const Span& span, const AreaView& area) {
    Scanned part;
    part.begin = std::max(span.begin, area.RecordBegin());
    part.recordEnd = area.RecordEnd();
    part.end = std::min(span.end, part.recordEnd);
    if (part.begin >= part.end) return std::nullopt;
    part.text = area.RecordBytes(part.begin, static_cast<std::uint64_t>(part.end - part.begin));
    if (part.text == nullptr) return std::nullopt;
    return part;
}

template <class Entry> bool InRange(const Entry& e, std::int64_t at, const Scanned& part) {
    return at >= e.start && at >= part.begin &&
           at + e.length <= std::min<std::int64_t>(e.limit, part.recordEnd);
}

} // namespace

void SignatureIndex::AnchoredCandidates(const SearchArea& search, const AreaView& area,
                                        std::vector<std::uint32_t>& out) {
    const auto part = ScannedPart(search.anchoredSpan, area);
    if (!part) return;
    search.anchors.Scan(
        {part->text, static_cast<std::size_t>(part->end - part->begin)},
        [&](std::uint32_t value, std::size_t offset) {
            const SearchEntry& e = search.anchored[value];
            const std::int64_t at = part->begin + static_cast<std::int64_t>(offset) - e.anchorAt;
            if (InRange(e, at, *part) &&
                std::memcmp(part->text + (at - part->begin), e.pattern, e.length) == 0)
                out.push_back(e.record);
        });
}

void SignatureIndex::ShortCandidates(const SearchArea& search, const AreaView& area,
                                     std::vector<std::uint32_t>& out) {
    const auto part = ScannedPart(search.shortSpan, area);
    if (!part) return;
    search.shortMatcher.Scan({part->text, static_cast<std::size_t>(part->end - part->begin)},
                             [&](std::uint32_t id, std::size_t offset) {
                                 const std::int64_t at =
                                     part->begin + static_cast<std::int64_t>(offset);
                                 for (const SearchEntry& e : search.byLiteral[id])
                                     if (InRange(e, at, *part)) out.push_back(e.record);
                             });
}

void SignatureIndex::SearchCandidates(const ScanAreas& areas,
                                      std::vector<std::uint32_t>& out) const {
    for (std::size_t code = 0; code < kAreaCount; ++code) {
        const SearchArea* search = searches_[code].get();
        const AreaView* area = AreaOf(areas, static_cast<std::uint8_t>(code));
        if (search == nullptr || area == nullptr) continue;
        AnchoredCandidates(*search, *area, out);
        ShortCandidates(*search, *area, out);
    }
}

void SignatureIndex::Candidates(const ScanAreas& areas, std::vector<std::uint32_t>& out) const {
    out.clear();
    CompareCandidates(areas, out);
    SearchCandidates(areas, out);
    out.insert(out.end(), alwaysRun_.begin(), alwaysRun_.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::shared_ptr<const SignatureIndex> IndexFor(const bases::BaseTables& tables,
                                               std::span<const bases::BinRecord> records) {
    struct Entry {
        const bases::BinRecord* records = nullptr;
        std::size_t count = 0;
        std::size_t segments = 0;
        std::shared_ptr<const SignatureIndex> index;
    };
    // A cache of what the read-only tables imply, one entry per record table (DOS, Win32).
    static std::mutex lock;
    static std::array<Entry, 4> cache;
    static std::size_t nextSlot = 0;
    const std::scoped_lock guard(lock);
    for (const Entry& entry : cache) {
        if (entry.index && entry.records == records.data() && entry.count == records.size() &&
            entry.segments == tables.Segments().size())
            return entry.index;
    }
    Entry& slot = cache[nextSlot++ % cache.size()];
    slot = {records.data(), records.size(), tables.Segments().size(),
            std::make_shared<const SignatureIndex>(tables, records)};
    return slot.index;
}

} // namespace oxa::engine::signatures
