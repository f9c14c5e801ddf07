// The anchor filter against a plain search for every anchor, in every bitmap-test form the
// processor runs, and the forms against the generic one.
#include "anchor_filter.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace oxa::engine::signatures::test {
namespace {

// The processor-specific forms are null where they cannot be used. The generic one is always in
// the list, so the tests check something on every machine.
std::vector<PassMaskFn> Forms() {
    std::vector<PassMaskFn> forms{&PassMaskGeneric};
    for (const PassMaskFn form : {PassMaskAvx2Form(), PassMaskAvx512Form()})
        if (form != nullptr) forms.push_back(form);
    return forms;
}

using Hits = std::set<std::pair<std::uint32_t, std::size_t>>; // value, position

// The reference result: each position is compared with each anchor, without a bitmap or skipping.
// An anchor added with two values gives two hits at the same position.
Hits Expected(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& anchors,
              const std::vector<std::uint8_t>& text) {
    Hits hits;
    // Written as a sum because size() is unsigned: subtracting the anchor size from the length of
    // a shorter text would wrap to a huge limit.
    for (std::size_t at = 0; at + kAnchorBytes <= text.size(); ++at)
        for (const auto& [anchor, value] : anchors)
            if (AnchorFilter::Load(text.data() + at) == anchor) hits.insert({value, at});
    return hits;
}

struct Case {
    const char* name;
    int anchors;
    int alphabet;     // bytes 0..alphabet-1 (256: any)
    bool zeroAnchor;  // the word 0 is one of the anchors
    int zeroRunEvery; // every this many bytes a zero run of 200 starts (0: none)
};

TEST(AnchorFilterTest, FindsEveryOccurrenceInEveryForm) {
    const Case cases[] = {
        {"few anchors, small alphabet", 20, 3, false, 0},
        {"many anchors, small alphabet", 3000, 4, false, 0},
        {"zero runs skipped", 50, 3, false, 700},
        {"zero runs with the zero word as an anchor", 50, 3, true, 700},
        {"random bytes, planted anchors", 5000, 256, false, 1500},
    };
    // A fixed seed makes a run repeatable on the same machine. The generator continues from form
    // to form, so each form gets different anchors and texts.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        for (const PassMaskFn form : Forms()) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << ", form " << reinterpret_cast<const void*>(form));
            const auto byte = [&] { return static_cast<std::uint8_t>(rng() % c.alphabet); };
            std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors;
            AnchorFilter filter;
            // The form is chosen first, then the anchors are added, then Build is called; Scan
            // comes only after that.
            filter.UseForm(form);
            for (int a = 0; a < c.anchors; ++a) {
                std::uint32_t word = 0;
                // The first byte goes into the lowest bits: bytes 1, 2, 0, 0 give 0x0201.
                for (int b = 0; b < 4; ++b)
                    word |= std::uint32_t{byte()} << (8 * b);
                if (c.zeroAnchor && a == 0) word = 0;
                anchors.push_back({word, static_cast<std::uint32_t>(a)});
                // Some anchors twice, with another value.
                if (a % 7 == 0) anchors.push_back({word, static_cast<std::uint32_t>(a + 100000)});
            }
            for (const auto& [anchor, value] : anchors)
                filter.Add(anchor, value);
            filter.Build();
            // Lengths around the edges: 0 and 3 hold no complete word and 4 holds one. 64
            // positions need 64 + 3 = 67 bytes and 128 need 131, so the neighbours leave partial
            // blocks.
            for (const std::size_t length : {0, 3, 4, 63, 64, 66, 67, 68, 131, 1000, 4099}) {
                std::vector<std::uint8_t> text(length);
                for (auto& b : text)
                    b = byte();
                for (std::size_t at = 0; c.zeroRunEvery != 0 && at < length; at += c.zeroRunEvery)
                    std::fill_n(text.begin() + at, std::min<std::size_t>(200, length - at), 0);
                // Planting makes hits certain even with random bytes. The offset is below length -
                // 3, so the four bytes fit; for length 4 it is 0. A later word may overwrite an
                // earlier one, but the last stays whole.
                for (std::size_t k = 0; k < 8 && length >= 4; ++k) {
                    const std::uint32_t word = anchors[rng() % anchors.size()].first;
                    std::memcpy(text.data() + rng() % (length - 3), &word, 4);
                }
                Hits got;
                // The set would swallow a repeated hit, so the insertion itself is checked. The
                // order of the hits is not.
                filter.Scan(text, [&](std::uint32_t value, std::size_t at) {
                    EXPECT_TRUE(got.insert({value, at}).second) << "reported twice";
                });
                ASSERT_EQ(got, Expected(anchors, text)) << "length " << length;
                if (length >= 1000) {
                    EXPECT_FALSE(got.empty());
                }
            }
        }
    }
}

TEST(AnchorFilterTest, FormsAgreeWithTheGenericForm) {
    std::mt19937 rng(5);
    std::vector<std::uint32_t> blocks(1 << 15);
    // The last position reads four bytes, so the text is three bytes longer than the number of
    // positions.
    std::vector<std::uint8_t> text(kMaskPositions + 3);
    for (const PassMaskFn form : Forms()) {
        for (int round = 0; round < 2000; ++round) {
            // Sparse to dense blocks, so that passes and failures both occur.
            for (auto& b : blocks)
                b = rng() | (round % 2 == 0 ? rng() : 0);
            for (auto& b : text)
                b = static_cast<std::uint8_t>(round % 3 == 0 ? rng() % 4 : rng());
            const unsigned shift = 17 + rng() % 15; // 2^15 blocks down to 2
            const std::uint64_t generic = PassMaskGeneric(text.data(), blocks.data(), shift);
            ASSERT_EQ(form(text.data(), blocks.data(), shift), generic)
                << "round " << round << " shift " << shift;
        }
    }
}

// Every passing position costs a look-up in the exact table, so the bitmap must stay
// selective at every size: random words that are no anchor pass rarely, and the word 0 (zero
// runs fill windows) no more often than any other.
TEST(AnchorFilterTest, ChancePassesStayRareAtEverySize) {
    std::mt19937 rng(23);
    for (const int anchors : {10, 1000, 30000, 100000, 300000}) {
        SCOPED_TRACE(::testing::Message() << anchors << " anchors");
        AnchorFilter filter;
        std::set<std::uint32_t> added;
        for (int a = 0; a < anchors; ++a) {
            // Anchors are odd and the tried words even, so a tried word that passes is always a
            // chance pass.
            const std::uint32_t word = rng() | 1; // never 0
            filter.Add(word, static_cast<std::uint32_t>(a));
            added.insert(word);
        }
        filter.Build();
        // The bitmap may let other words through but must not reject an anchor, or Scan would lose
        // hits.
        for (const std::uint32_t word : added)
            ASSERT_TRUE(filter.Passes(word)) << word;
        int passed = 0;
        constexpr int kTries = 200000;
        for (int t = 0; t < kTries; ++t) {
            const std::uint32_t word = rng() & ~1u; // never an anchor
            passed += filter.Passes(word) ? 1 : 0;
        }
        // The limit is 200000 / 200 = 1000 passes, and the count must stay below it.
        EXPECT_LT(passed, kTries / 200) << "more than 0.5% of other words pass";
    }
    // For one fixed word a single filter answers only yes or no, so the rate is taken over 200
    // filters of 1000 anchors; at most 5 may pass it, which is 2.5%.
    int zeroPassed = 0;
    for (int set = 0; set < 200; ++set) {
        AnchorFilter filter;
        for (int a = 0; a < 1000; ++a)
            filter.Add(rng() | 1, static_cast<std::uint32_t>(a));
        filter.Build();
        zeroPassed += filter.Passes(0) ? 1 : 0;
    }
    EXPECT_LE(zeroPassed, 5) << "the word 0 passes in " << zeroPassed << " of 200 filters";
}

// Build must also work without anchors. The text is all zeros so that an unused entry mistaken for
// the word 0 would show up as a hit.
TEST(AnchorFilterTest, EmptyFilterFindsNothing) {
    AnchorFilter filter;
    filter.Build();
    const std::vector<std::uint8_t> text(500, 0);
    int calls = 0;
    filter.Scan(text, [&](std::uint32_t, std::size_t) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(filter.anchorCount(), 0u);
    EXPECT_FALSE(filter.Passes(0));
}

} // namespace
} // namespace oxa::engine::signatures::test
