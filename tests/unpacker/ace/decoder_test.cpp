// The ACE item decoder: the code construction's exact order, round trips through the
// test writer for every symbol form, solid dictionaries, and damaged streams.
#include "ace/code_tables.h"
#include "ace/decoder.h"
#include "ace_writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

namespace oxa::acetest {
namespace {

namespace ace = oxa::unp::ace;

// Hands out one byte per read, so that every buffer edge of the bit reader is crossed.
class StingyInput final : public ace::PackedInput {
  public:
    explicit StingyInput(std::span<const std::byte> bytes) : rest_(bytes) {}
    std::size_t Read(std::span<std::byte> into) override {
        if (rest_.empty() || into.empty()) return 0;
        into[0] = rest_[0];
        rest_ = rest_.subspan(1);
        return 1;
    }

  private:
    std::span<const std::byte> rest_;
};

struct Outcome {
    Bytes bytes;
    std::optional<ace::DecodeError> error;
};

Outcome Drain(ace::Decoder& decoder, std::size_t step) {
    Outcome o;
    Bytes chunk(step);
    for (;;) {
        auto r = decoder.Read(chunk);
        if (!r) {
            o.error = r.error();
            return o;
        }
        if (*r == 0) return o;
        o.bytes.insert(o.bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(*r));
    }
}

Outcome DecodeLz(std::span<const std::byte> packed, std::uint32_t size, std::size_t step = 65536,
                 unsigned dictionaryBits = 20) {
    ace::Decoder decoder;
    ace::SpanInput input(packed);
    auto started =
        decoder.StartItem({1, static_cast<std::uint8_t>(dictionaryBits), size, false}, input);
    if (!started) return {{}, started.error()};
    return Drain(decoder, step);
}

// --- code construction ----------------------------------------------------------------------

// With every length zero, the symbol the sort leaves in front fills the table with length 1.
TEST(AceCodeTables, AllZeroLengthsPickTheSortsFirstSymbol) {
    const struct {
        unsigned last;
        std::uint16_t symbol;
    } cases[] = {{0, 0}, {15, 11}, {255, 171}, {282, 187}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> lengths(ace::kMainSymbols, 0);
        std::vector<std::uint16_t> table(ace::kTableEntries, 0xFFFF);
        ace::SortScratch scratch;
        ASSERT_TRUE(ace::MakeCode(ace::kTableBits, c.last, lengths, table, scratch)) << c.last;
        EXPECT_TRUE(
            std::all_of(table.begin(), table.end(), [&](std::uint16_t s) { return s == c.symbol; }))
            << "last " << c.last << " first entry " << table[0];
        EXPECT_EQ(lengths[c.symbol], 1) << c.last;
    }
}

TEST(AceCodeTables, SingleSymbolOfLengthThreeFillsAnEighthAndConsumesOneBit) {
    std::vector<std::uint8_t> lengths(20, 0);
    lengths[7] = 3;
    std::vector<std::uint16_t> table(ace::kTableEntries, 0xBEEF);
    ace::SortScratch scratch;
    ASSERT_TRUE(ace::MakeCode(ace::kTableBits, 19, lengths, table, scratch));
    EXPECT_TRUE(std::all_of(table.begin(), table.begin() + 256, [](auto s) { return s == 7; }));
    // Entries the code does not reach keep what they held.
    EXPECT_TRUE(std::all_of(table.begin() + 256, table.end(), [](auto s) { return s == 0xBEEF; }));
    EXPECT_EQ(lengths[7], 1);
}

// Among equal lengths the sort's order, not the symbol order, decides the codes.
TEST(AceCodeTables, EqualLengthsTakeCodesInTheSortsOrder) {
    std::vector<std::uint8_t> lengths = {2, 2, 2, 2};
    std::vector<std::uint16_t> table(ace::kTableEntries);
    ace::SortScratch scratch;
    ASSERT_TRUE(ace::MakeCode(ace::kTableBits, 3, lengths, table, scratch));
    std::vector<std::uint16_t> firstOfEachQuarter;
    for (std::size_t q = 0; q < 4; ++q)
        firstOfEachQuarter.push_back(table[q * 512]);
    // The table is filled from the sorted array's end backwards.
    std::vector<std::uint16_t> expected(4);
    for (int i = 0; i < 4; ++i)
        expected[static_cast<std::size_t>(3 - i)] = scratch.symbol[static_cast<std::size_t>(i)];
    EXPECT_EQ(firstOfEachQuarter, expected);
    std::vector<std::uint16_t> sorted = firstOfEachQuarter;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint16_t>{0, 1, 2, 3}));
}

TEST(AceCodeTables, SortLengthsOrdersDescendingAndKeepsPairs) {
    ace::SortScratch s;
    const std::uint8_t values[] = {3, 0, 7, 3, 1, 7, 0, 2, 11, 3};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        s.frequency[i] = values[i];
        s.symbol[i] = static_cast<std::uint16_t>(i);
    }
    ace::SortLengths(s, 0, static_cast<int>(std::size(values)) - 1);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(s.frequency[i], values[s.symbol[i]]) << i;
        if (i > 0) {
            EXPECT_GE(s.frequency[i - 1], s.frequency[i]) << i;
        }
    }
}

// Codes are placed shortest first, so a table can only overflow through a length above
// the table's width; surplus symbols of an oversubscribed code are simply never reached.
TEST(AceCodeTables, OnlyLengthsAboveTheWidthFail) {
    ace::SortScratch scratch;
    std::vector<std::uint16_t> table(ace::kTableEntries);
    std::vector<std::uint8_t> oversubscribed = {1, 1, 1};
    EXPECT_TRUE(ace::MakeCode(ace::kTableBits, 2, oversubscribed, table, scratch));
    std::vector<std::uint8_t> tooLong = {12, 12, 1};
    EXPECT_FALSE(ace::MakeCode(ace::kTableBits, 2, tooLong, table, scratch));
    std::vector<std::uint8_t> unreachedTooLong = {1, 1, 12};
    EXPECT_TRUE(ace::MakeCode(ace::kTableBits, 2, unreachedTooLong, table, scratch));
    std::vector<std::uint8_t> incomplete = {2, 3, 0, 0};
    EXPECT_TRUE(ace::MakeCode(ace::kTableBits, 3, incomplete, table, scratch));
}

// --- round trips ---------------------------------------------------------------------------

Bytes Seeded(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<std::byte>(seed >> 16);
    }
    return b;
}

struct TokenCase {
    const char* name;
    std::vector<Token> tokens;
    EncodeOptions options;
};

std::vector<TokenCase> TokenCases() {
    std::vector<TokenCase> cases;
    // A match with distance 1 and length 10 repeats the last byte ten times... distance 0.
    cases.push_back({"run of one byte", {Literal{'x'}, Match{0, 10}}, {}});
    cases.push_back({"distance one", {Literal{'a'}, Literal{'b'}, Match{1, 9}}, {}});
    {
        // Every distance class 2..20 at its lowest and highest value, shortest and longest.
        TokenCase c{"every distance class", Literals(Seeded(1u << 20, 7)), {}};
        for (unsigned k = 2; k <= 20; ++k) {
            const std::uint32_t lo = 1u << (k - 1);
            const std::uint32_t hi = std::min((1u << k) - 1, (1u << 20) - 1);
            for (std::uint32_t d : {lo, hi}) {
                const Token probe = Match{d, 0};
                c.tokens.push_back(Match{d, MinLength(probe)});
                c.tokens.push_back(Match{d, MinLength(probe) + 255});
            }
        }
        cases.push_back(std::move(c));
    }
    {
        // Four distances in the ring, then each repeat slot; the output depends on the
        // rotation, so a wrong move-to-front shows.
        TokenCase c{"repeat rotation", Literals(Seeded(4000, 3)), {}};
        for (std::uint32_t d : {100u, 1000u, 2000u, 3000u})
            c.tokens.push_back(Match{d, 5});
        for (unsigned k : {3u, 2u, 1u, 0u, 3u, 3u, 2u, 1u})
            c.tokens.push_back(Repeat{k, 3 + k});
        c.tokens.push_back(Repeat{0, 2 + 255});
        c.tokens.push_back(Repeat{3, 3 + 255});
        cases.push_back(std::move(c));
    }
    {
        // Blocks past 32,767 symbols, and a 65,536-symbol block written with a count of 0.
        const Bytes data = MixedData(1200000, 11);
        TokenCase c{"many blocks", FindTokens(data, {}), {}};
        c.options.blockSymbols = 1000;
        cases.push_back(c);
        c.name = "65536-symbol blocks";
        c.options.blockSymbols = 65536;
        cases.push_back(c);
        c.name = "32767-symbol blocks";
        c.options.blockSymbols = 32767;
        cases.push_back(std::move(c));
    }
    cases.push_back({"one literal", {Literal{0}}, {}});
    cases.push_back({"one symbol value in a block", Literals(Bytes(5000, std::byte{0xAA})), {}});
    return cases;
}

TEST(AceDecoder, TokenRoundTrips) {
    for (const TokenCase& c : TokenCases()) {
        const Bytes expected = ExpandTokens(c.tokens);
        const Bytes packed = EncodeTokens(c.tokens, c.options);
        const auto size = static_cast<std::uint32_t>(expected.size());
        for (std::size_t step : {std::size_t{65536}, std::size_t{1}, std::size_t{1789}}) {
            if (step == 1 && expected.size() > 100000) continue;
            const Outcome o = DecodeLz(packed, size, step);
            ASSERT_FALSE(o.error) << c.name << ": " << ace::Describe(*o.error);
            ASSERT_EQ(o.bytes.size(), expected.size()) << c.name;
            EXPECT_TRUE(o.bytes == expected) << c.name << " step " << step;
        }
    }
}

TEST(AceDecoder, StingyInputGivesTheSameBytes) {
    const Bytes data = MixedData(300000, 5);
    const Bytes packed = Compress(data);
    ace::Decoder decoder;
    StingyInput input(packed);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(data.size()), false}, input));
    const Outcome o = Drain(decoder, 4096);
    ASSERT_FALSE(o.error);
    EXPECT_TRUE(o.bytes == data);
}

TEST(AceDecoder, MatchesNearTheRingEndTakeTheWrappingPath) {
    // 1.5 MiB of data: positions wrap around the 1 MiB ring, and matches at the largest
    // distance read the byte about to be overwritten.
    Bytes data = Seeded(1u << 20, 9);
    const Bytes more = MixedData(1u << 19, 4);
    data.insert(data.end(), more.begin(), more.end());
    std::vector<Token> tokens = Literals(data);
    tokens.push_back(Match{(1u << 20) - 1, 259});
    tokens.push_back(Match{(1u << 20) - 2, 100});
    tokens.push_back(Match{17, 257});
    const Bytes expected = ExpandTokens(tokens);
    const Outcome o = DecodeLz(EncodeTokens(tokens), static_cast<std::uint32_t>(expected.size()));
    ASSERT_FALSE(o.error);
    EXPECT_TRUE(o.bytes == expected);
}

TEST(AceDecoder, SolidItemsReachIntoThePreviousItem) {
    const Bytes first = MixedData(200000, 21);
    Bytes second = MixedData(50000, 22);
    second.insert(second.end(), first.begin() + 1000, first.begin() + 60000);
    const Bytes packedFirst = Compress(first);
    const auto tokens = FindTokens(second, first);
    ASSERT_TRUE(std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
        const auto* m = std::get_if<Match>(&t);
        return m && m->distance > 60000;
    })) << "the second item should refer into the first";
    const Bytes packedSecond = EncodeTokens(tokens);

    ace::Decoder decoder;
    ace::SpanInput in1(packedFirst);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(first.size()), true}, in1));
    ASSERT_TRUE(Drain(decoder, 8192).bytes == first);
    ace::SpanInput in2(packedSecond);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(second.size()), true}, in2));
    const Outcome o = Drain(decoder, 8192);
    ASSERT_FALSE(o.error);
    EXPECT_TRUE(o.bytes == second);

    // Not solid: the second item starts at position 0 and its far matches miss.
    ace::SpanInput in3(packedFirst);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(first.size()), false}, in3));
    (void)Drain(decoder, 8192);
    ace::SpanInput in4(packedSecond);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(second.size()), false}, in4));
    EXPECT_FALSE(Drain(decoder, 8192).bytes == second);
}

// The ring starts small and grows as a solid run needs more of it. Each item, decoded after
// the ones before it, equals the reference expansion over everything decoded so far: growth
// keeps what the ring held, and distances reaching before the first byte or wrapping to just
// ahead of the write position read the zeros of never-written bytes.
TEST(AceDecoder, SolidRunsGrowTheRingWithoutLosingOrInventingBytes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
    };
    for (const Case& c : {Case{"within the smallest ring", {1000, 2000}},
                          Case{"growing on the heap", {3000, 6000, 20000}},
                          Case{"from the heap to the whole ring", {40000, 100000, 3000}},
                          Case{"the whole ring from the first item", {300000, 5000}}}) {
        ace::Decoder decoder;
        Bytes history;
        std::uint32_t seed = 1;
        for (const std::size_t size : c.sizes) {
            // New bytes, then earlier ones the item refers back to.
            Bytes data = MixedData(size / 2, seed++);
            const std::size_t again = std::min(size - size / 2, history.size());
            data.insert(data.end(), history.end() - static_cast<std::ptrdiff_t>(again),
                        history.end());
            std::vector<Token> tokens = FindTokens(data, history);
            const auto before = static_cast<std::uint32_t>(history.size() + data.size() + 100);
            tokens.push_back(Match{before, 20});
            tokens.push_back(Match{(1u << 20) - 3, 30});
            const Bytes expected = ExpandTokens(tokens, history);
            const Bytes packed = EncodeTokens(tokens);
            ace::SpanInput input(packed);
            ASSERT_TRUE(decoder.StartItem(
                {1, 20, static_cast<std::uint32_t>(expected.size()), true}, input))
                << c.name;
            const Outcome o = Drain(decoder, 4096);
            ASSERT_FALSE(o.error) << c.name << " item of " << size;
            EXPECT_TRUE(o.bytes == expected) << c.name << " item of " << size;
            history.insert(history.end(), expected.begin(), expected.end());
        }
    }
}

TEST(AceDecoder, StoredItemsFeedASolidDictionary) {
    const Bytes stored = Seeded(30000, 2);
    Bytes next = MixedData(1000, 3);
    next.insert(next.end(), stored.begin(), stored.end());
    const Bytes packedNext = Compress(next, stored);
    ace::Decoder decoder;
    ace::SpanInput in1(stored);
    ASSERT_TRUE(decoder.StartItem({0, 10, static_cast<std::uint32_t>(stored.size()), true}, in1));
    ASSERT_TRUE(Drain(decoder, 777).bytes == stored);
    ace::SpanInput in2(packedNext);
    ASSERT_TRUE(decoder.StartItem({1, 20, static_cast<std::uint32_t>(next.size()), true}, in2));
    EXPECT_TRUE(Drain(decoder, 65536).bytes == next);
}

// --- damaged streams -----------------------------------------------------------------------

TEST(AceDecoder, TruncatedDataEndsEarlyInsteadOfDecodingZeros) {
    const Bytes data = MixedData(500000, 8);
    const Bytes packed = Compress(data);
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{100}, packed.size() / 2}) {
        const Outcome o =
            DecodeLz(std::span(packed).first(keep), static_cast<std::uint32_t>(data.size()));
        ASSERT_TRUE(o.error) << keep;
        EXPECT_EQ(*o.error, ace::DecodeError::kTruncated) << keep;
        // At most one chunk past the real data.
        EXPECT_LT(o.bytes.size(), keep * 8 + 4096) << keep;
        EXPECT_TRUE(std::equal(o.bytes.begin(), o.bytes.end(), data.begin())) << keep;
    }
    // A stored item that ends early is truncated too.
    ace::Decoder decoder;
    ace::SpanInput in{std::span<const std::byte>(data).first(10)};
    ASSERT_TRUE(decoder.StartItem({0, 10, 11, false}, in));
    EXPECT_EQ(Drain(decoder, 100).error, ace::DecodeError::kTruncated);
}

TEST(AceDecoder, RefusedItemsLeaveTheDictionaryAlone) {
    const Bytes first = MixedData(10000, 1);
    Bytes second = first;
    const Bytes packedFirst = Compress(first);
    const Bytes packedSecond = Compress(second, first);
    ace::Decoder decoder;
    ace::SpanInput in1(packedFirst);
    ASSERT_TRUE(decoder.StartItem({1, 20, 10000, true}, in1));
    ASSERT_TRUE(Drain(decoder, 4096).bytes == first);
    ace::SpanInput bad(packedSecond);
    const auto tooLarge = decoder.StartItem({1, 21, 10000, true}, bad);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), ace::DecodeError::kDictionaryTooLarge);
    const auto unknown = decoder.StartItem({2, 20, 10000, true}, bad);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), ace::DecodeError::kUnknownMethod);
    ace::SpanInput in2(packedSecond);
    ASSERT_TRUE(decoder.StartItem({1, 20, 10000, true}, in2));
    EXPECT_TRUE(Drain(decoder, 4096).bytes == second);
}

TEST(AceDecoder, MatchPastTheDeclaredSizeIsAnOverrun) {
    const std::vector<Token> tokens = {Literal{'a'}, Match{0, 50}};
    const Bytes packed = EncodeTokens(tokens);
    const Outcome o = DecodeLz(packed, 20);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, ace::DecodeError::kOverrun);
    EXPECT_TRUE(DecodeLz(packed, 51).bytes == ExpandTokens(tokens));
}

TEST(AceDecoder, CodeLengthAboveElevenInTheStreamIsRefused) {
    // Main table: last symbol 1, lengths offset 11, modulus 2, prefix code lengths 1, 1 and
    // 0 (the run code unused); then the differences 1, 1 give lengths 12 and 0.
    std::vector<std::uint8_t> pre = {1, 1, 0};
    std::vector<std::uint16_t> preTable(128);
    ace::SortScratch scratch;
    ASSERT_TRUE(ace::MakeCode(ace::kPreTableBits, 2, pre, preTable, scratch));
    const auto one = static_cast<std::uint32_t>(std::find(preTable.begin(), preTable.end(), 1) -
                                                preTable.begin()) >>
                     6;
    std::uint64_t acc = 0;
    unsigned n = 0;
    auto put = [&](std::uint32_t v, unsigned bits) {
        acc = (acc << bits) | v;
        n += bits;
    };
    put(1, 9);
    put(11, 4);
    put(2, 4);
    for (auto l : {1u, 1u, 0u})
        put(l, 3);
    put(one, 1);
    put(one, 1);
    acc <<= (64 - n);
    Bytes packed;
    for (int w = 0; w < 2; ++w) {
        const auto word = static_cast<std::uint32_t>(acc >> (32 - 32 * w));
        for (int i = 0; i < 4; ++i)
            packed.push_back(static_cast<std::byte>(word >> (8 * i)));
    }
    const Outcome o = DecodeLz(packed, 100);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error, ace::DecodeError::kBadTable);
}

} // namespace
} // namespace oxa::acetest
