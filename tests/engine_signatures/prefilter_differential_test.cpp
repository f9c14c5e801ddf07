// The prefiltered walk against the linear walk over generated bases and objects: the same
// record must be reported and the decode buffer must end in the same state.
#include "record_walk.h"
#include "signature_fixture.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace oxa::engine::signatures::test {
namespace {

class Generator {
  public:
    // longSearches: every first segment searches an 8..24-byte pattern, the anchor filter's
    // share of the index, so that the planted patterns decide which record matches first.
    explicit Generator(std::uint32_t seed, bool longSearches = false)
        : rng_(seed), longSearches_(longSearches) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Int(0, 3)); } // a small alphabet

    std::vector<std::uint8_t> Pattern(int low, int high) {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(Int(low, high)));
        for (auto& b : p) b = Byte();
        return p;
    }

    // Positions crowd the windows' edges and a few hot spots.
    std::int32_t Offset() {
        switch (Int(0, 5)) {
        case 0: return Int(0, 3);
        case 1: return Int(65530, 65535);
        case 2: return Int(0, 64);
        case 3: return Int(INT32_MIN / 2, INT32_MAX / 2);
        default: return Int(0, 300);
        }
    }

    std::uint8_t Area() { return static_cast<std::uint8_t>(Int(0, 10) == 0 ? Int(0, 12) : Int(1, 9)); }

    Seg Segment(bool first) {
        Seg s;
        const int pick = Int(0, 99);
        s.area = Area();
        s.offset = Offset();
        s.range = static_cast<std::uint16_t>(Int(0, 3) == 0 ? Int(0, 65535) : Int(0, 400));
        s.link = first || Int(0, 2) == 0 ? 0 : static_cast<std::uint32_t>(Int(0, 6));
        if (longSearches_ && first) {
            s.kind = kSearch;
            s.pattern = Pattern(8, 24);
            s.range = static_cast<std::uint16_t>(Int(0, 1) == 0 ? 65535 : Int(0, 3000));
        } else if (pick < 35) {
            s.kind = kCompare;
            s.pattern = Pattern(0, 6);
        } else if (pick < 65) {
            s.kind = kSearch;
            s.pattern = Pattern(0, 8);
        } else if (pick < 72) {
            s.kind = kCompareMasked;
            s.pattern = Pattern(1, 9);
        } else if (pick < 82) {
            s.kind = static_cast<std::uint8_t>(Int(kRead32, kRead8));
        } else if (pick < 90) {
            s.kind = kDecode;
            s.pattern = Pattern(16, 16);
            const std::uint32_t mode = static_cast<std::uint32_t>(Int(1, 9)) << 16 | (1u << Int(0, 3));
            const std::uint32_t count = static_cast<std::uint32_t>(Int(0, 3) == 0 ? Int(0, INT32_MAX) : Int(0, 600));
            std::memcpy(s.pattern.data() + 8, &mode, 4);
            std::memcpy(s.pattern.data() + 12, &count, 4);
            if (Int(0, 2) == 0) s.link = static_cast<std::uint32_t>(Int(0, 6));
        } else {
            s.kind = static_cast<std::uint8_t>(Int(0, 13));
            s.pattern = Pattern(0, 4);
        }
        return s;
    }

    void Base(TableBuilder& builder, int records) {
        for (int r = 0; r < records; ++r) {
            std::vector<Seg> segments;
            const int count = Int(0, 20) == 0 ? 0 : Int(1, 5);
            for (int j = 0; j < count; ++j) segments.push_back(Segment(j == 0));
            builder.Add(Table::Win32, "R" + std::to_string(r), segments);
        }
    }

    // Windows of small-alphabet bytes, so that short patterns occur; the rest zero.
    void Object(Records& records, const bases::BaseTables& tables) {
        for (std::uint8_t area = 1; area <= 8; ++area) {
            std::uint8_t* window = records.Window(area);
            const int fill = Int(0, 2) == 0 ? 65536 : Int(0, 2000);
            for (int i = 0; i < fill; ++i) window[i] = Byte();
        }
        // Plant a few records' first patterns where they look.
        const auto& segments = tables.Segments();
        const int plants = longSearches_ ? 40 : 12;
        for (int k = 0; k < plants && !segments.empty(); ++k) {
            const auto& s = segments[static_cast<std::size_t>(Int(0, static_cast<int>(segments.size()) - 1))];
            if (s.area < 1 || s.area > 8 || s.patternLength == 0) continue;
            const std::uint8_t* p = tables.PatternOf(s);
            std::size_t at = (static_cast<std::uint32_t>(s.offset) & 0xFFFF) + static_cast<std::size_t>(Int(0, 3));
            // Searches also at the very end of their range, and one byte past it.
            if (s.kind == kSearch && Int(0, 1) == 0 && s.range >= s.patternLength)
                at = (static_cast<std::uint32_t>(s.offset) & 0xFFFF) + s.range - s.patternLength +
                     static_cast<std::size_t>(Int(0, 1));
            // And one byte before their range.
            else if (longSearches_ && s.kind == kSearch && Int(0, 2) == 0)
                at = (static_cast<std::uint32_t>(s.offset) & 0xFFFF) - 1;
            if (p == nullptr || at < 1 || at - 1 + s.patternLength > 65536) continue;
            std::memcpy(records.Window(s.area) + at - 1, p, s.patternLength);
        }
    }

  private:
    std::mt19937 rng_;
    bool longSearches_ = false;
};

struct DifferentialRun {
    int matches = 0;
    int filteredOut = 0;
};

// Seeds first..last, each a base of `low`..`high` records and six objects.
DifferentialRun CompareWalks(std::uint32_t first, std::uint32_t last, int low, int high,
                             bool longSearches) {
    const TEngineFunctions services = RealServices();
    DifferentialRun run;
    for (std::uint32_t seed = first; seed <= last; ++seed) {
        Generator gen(seed, longSearches);
        TableBuilder builder;
        gen.Base(builder, gen.Int(low, high));
        const auto& records = builder.tables().Win32Records();
        const SignatureIndex index(builder.tables(), records);
        for (int object = 0; object < 6; ++object) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " object " << object);
            Records r;
            gen.Object(r, builder.tables());
            std::vector<std::uint8_t> linearBuffer(kWindowBytes, 0xA5);
            std::vector<std::uint8_t> filteredBuffer(kWindowBytes, 0xA5);
            const ScanAreas linearAreas = AreasOf(*r.object, *r.work, linearBuffer.data());
            const ScanAreas filteredAreas = AreasOf(*r.object, *r.work, filteredBuffer.data());
            const SegmentContext linear{builder.tables(), services, linearAreas, linearBuffer.data()};
            const SegmentContext filtered{builder.tables(), services, filteredAreas, filteredBuffer.data()};
            const auto expected = FirstMatch(linear, records, {});
            WalkOptions options;
            options.index = &index;
            const auto got = FirstMatch(filtered, records, options);
            EXPECT_EQ(expected, got);
            EXPECT_EQ(linearBuffer, filteredBuffer);
            if (expected != got || linearBuffer != filteredBuffer) return run;
            run.matches += expected.has_value();
            std::vector<std::uint32_t> candidates;
            index.Candidates(filteredAreas, candidates);
            run.filteredOut += static_cast<int>(records.size() - candidates.size());
        }
    }
    return run;
}

TEST(PrefilterDifferentialTest, SameRecordAndDecodeBufferAsTheLinearWalk) {
    const DifferentialRun run = CompareWalks(1, 60, 1, 400, false);
    // The generator must exercise both outcomes and the filter must actually filter.
    EXPECT_GT(run.matches, 30);
    EXPECT_GT(run.filteredOut, 1000);
}

// Larger bases where every record starts with a long search: the anchor filter finds
// their patterns, planted at range ends and one byte past them, among small-alphabet bytes
// where every anchor occurs often and most occurrences fail the whole-pattern compare.
TEST(PrefilterDifferentialTest, LongSearchesAtScale) {
    const DifferentialRun run = CompareWalks(101, 112, 1500, 3000, true);
    EXPECT_GT(run.matches, 20);
    EXPECT_GT(run.filteredOut, 20000);
}

TEST(LiteralMatcherTest, ReportsEveryOccurrenceOfEveryLiteral) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        LiteralMatcher matcher;
        std::vector<std::vector<std::uint8_t>> literals;
        for (int i = 0; i < 30; ++i) {
            std::vector<std::uint8_t> l(1 + rng() % 4);
            for (auto& b : l) b = static_cast<std::uint8_t>(rng() % 3);
            literals.push_back(l);
        }
        std::vector<std::uint32_t> ids;
        for (const auto& l : literals) ids.push_back(matcher.Add(l));
        matcher.Build();
        std::vector<std::uint8_t> text(500);
        for (auto& b : text) b = static_cast<std::uint8_t>(rng() % 3);
        std::set<std::pair<std::uint32_t, std::size_t>> found;
        matcher.Scan(text, [&](std::uint32_t id, std::size_t at) { found.insert({id, at}); });
        std::set<std::pair<std::uint32_t, std::size_t>> expected;
        for (std::size_t i = 0; i < literals.size(); ++i)
            for (std::size_t at = 0; at + literals[i].size() <= text.size(); ++at)
                if (std::equal(literals[i].begin(), literals[i].end(), text.begin() + static_cast<std::ptrdiff_t>(at)))
                    expected.insert({ids[i], at});
        ASSERT_EQ(found, expected);
    }
}

} // namespace
} // namespace oxa::engine::signatures::test
