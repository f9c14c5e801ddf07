// The exact prefilter of the signature walk.
//
// A record's first segment can never use a link (a link must name an earlier segment), so
// its position is fixed by the base alone. That lets the index decide, before the walk and
// from the windows alone, which records can get past their first segment:
//   - a first segment that compares at a fixed position: the records are grouped by (area,
//     start, prefix length) and found through the leading bytes read there;
//   - a first segment that searches: one pass per area over the span the searches cover
//     finds every occurrence of every pattern (patterns of 4 bytes or more through one
//     4-byte anchor each in an anchor filter, then compared whole; shorter ones whole in a
//     small multi-literal matcher), and a record is a candidate when an occurrence lies
//     inside its search range with room for the whole pattern;
//   - every other first segment (masked compares, reads, decodes, detectors), and any first
//     segment on the decode buffer, whose bytes change during the walk: always run.
// Records that cannot match at all (no segments, a broken reference, a compare of length 0,
// no area) are left out. The walk then runs the unchanged matcher on the candidates in table
// order, so its answer and the decode buffer it leaves are those of the full walk.
#pragma once

#include "anchor_filter.h"
#include "base_tables.h"
#include "literal_matcher.h"
#include "scan_areas.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace oxa::engine::signatures {

class SignatureIndex {
  public:
    SignatureIndex(const bases::BaseTables& tables, std::span<const bases::BinRecord> records);

    // Indexes of the records that may match, ascending.
    void Candidates(const ScanAreas& areas, std::vector<std::uint32_t>& out) const;

    [[nodiscard]] std::size_t recordCount() const { return recordCount_; }
    [[nodiscard]] std::size_t alwaysRunCount() const { return alwaysRun_.size(); }

  private:
    struct CompareGroup {
        std::uint8_t area = 0;
        std::uint8_t prefixLength = 0;
        std::int32_t start = 0; // offset from the window's first byte
    };
    struct SearchEntry {
        const std::uint8_t* pattern = nullptr; // the tables' slot (read-only once loaded)
        std::uint32_t record = 0;
        std::int32_t start = 0;  // first byte searched, from the window's first byte
        std::int32_t limit = 0;  // start + range
        std::uint8_t length = 0; // the whole pattern
        std::uint8_t anchorAt = 0;
    };
    // The part of an area's holding record that some search covers.
    struct Span {
        std::int64_t begin = INT64_MAX;
        std::int64_t end = INT64_MIN;
        void Cover(const SearchEntry& e);
    };
    struct SearchArea {
        // Patterns of kAnchorBytes or more: entries by the value the filter reports.
        AnchorFilter anchors;
        std::vector<SearchEntry, platform::LargeAllocator<SearchEntry>> anchored;
        Span anchoredSpan;
        // Shorter patterns: entries by literal id.
        LiteralMatcher shortMatcher;
        std::vector<std::vector<SearchEntry>> byLiteral;
        Span shortSpan;
    };

    void AddCompare(std::uint32_t record, const bases::SegmentRec& segment,
                    const std::uint8_t* pattern);
    void AddSearch(std::uint32_t record, const bases::SegmentRec& segment,
                   const std::uint8_t* pattern);
    void CompareCandidates(const ScanAreas& areas, std::vector<std::uint32_t>& out) const;
    void SearchCandidates(const ScanAreas& areas, std::vector<std::uint32_t>& out) const;
    static void AnchoredCandidates(const SearchArea& search, const AreaView& area,
                                   std::vector<std::uint32_t>& out);
    static void ShortCandidates(const SearchArea& search, const AreaView& area,
                                std::vector<std::uint32_t>& out);

    std::size_t recordCount_ = 0;
    std::vector<std::uint32_t> alwaysRun_;
    std::vector<CompareGroup> groups_;
    std::unordered_map<std::uint64_t, std::uint32_t> groupIds_; // group key -> id
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> compareRecords_; // id, prefix
    std::array<std::unique_ptr<SearchArea>, kAreaCount> searches_{};
};

// The index of a record table, built on first use and kept while the table keeps its size
// (the tables only grow, and only while bases load).
std::shared_ptr<const SignatureIndex> IndexFor(const bases::BaseTables& tables,
                                               std::span<const bases::BinRecord> records);

} // namespace oxa::engine::signatures
