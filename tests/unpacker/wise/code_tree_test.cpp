// The code builder's verdicts (over-subscribed, incomplete, whole) against a model of its
// insertion rule: each symbol, in (length, symbol) order, takes the leftmost free slot of its
// length in the code space, and the completeness probe looks for one more slot of its depth.
// Random codes, whole ones among them, cover every verdict; a probe shallower than the longest
// code follows a rule of its own, which the last cases show.
#include "wise/code_tree.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace oxa::wisetest {
namespace {

using oxa::unp::wise::CodeTree;
using Build = CodeTree::Build;

constexpr std::uint32_t kWhole = 1u << CodeTree::kMaxLength;

class CodeSpace {
  public:
    // Takes the leftmost free slot of `length`; false when none is left.
    bool Take(unsigned length) {
        const auto at = Leftmost(length);
        if (!at) return false;
        const std::uint32_t size = kWhole >> length;
        used_.insert(std::ranges::lower_bound(used_, std::pair{*at, 0u}), {*at, *at + size});
        return true;
    }
    [[nodiscard]] std::optional<std::uint32_t> Leftmost(unsigned length) const {
        const std::uint32_t size = kWhole >> length;
        std::uint32_t at = 0;
        for (const auto& [start, end] : used_) {
            if (end <= at) continue;
            if (start >= at + size) break;
            at = (end + size - 1) / size * size;
        }
        if (at + size > kWhole) return std::nullopt;
        return at;
    }

  private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> used_; // [start, end), in order
};

Build Model(const std::vector<std::uint8_t>& lengths, unsigned probeDepth) {
    std::vector<std::pair<unsigned, unsigned>> order; // (length, symbol)
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0) order.emplace_back(lengths[symbol], symbol);
    std::ranges::sort(order);
    CodeSpace space;
    bool lastPlaced = true;
    for (const auto& [length, symbol] : order)
        lastPlaced = space.Take(length);
    if (!order.empty() && !lastPlaced) return Build::LastFoundNoPlace;
    const unsigned depth = std::min(probeDepth, CodeTree::kMaxLength);
    if (probeDepth > 0 && space.Leftmost(depth)) return Build::Incomplete;
    return Build::Ok;
}

// A whole code of `count` lengths of at most `maxLength`, made by splitting leaves.
std::vector<std::uint8_t> WholeCode(std::mt19937& random, std::size_t count, unsigned maxLength) {
    std::vector<std::uint8_t> leaves{1, 1};
    while (leaves.size() < count) {
        const std::size_t i = random() % leaves.size();
        if (leaves[i] >= maxLength) {
            if (std::ranges::all_of(leaves, [&](auto l) { return l >= maxLength; })) break;
            continue;
        }
        ++leaves[i];
        leaves.push_back(leaves[i]);
    }
    return leaves;
}

TEST(WiseCodeTree, VerdictsFollowTheLeftmostFreeSlotRule) {
    std::mt19937 random(20261214);
    const std::pair<std::size_t, unsigned> shapes[] = {{19, 7}, {30, 15}, {286, 15}};
    int whole = 0, overfull = 0, incomplete = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto [symbols, maxLength] = shapes[round % 3];
        std::vector<std::uint8_t> lengths(symbols, 0);
        const auto code = WholeCode(random, 2 + random() % (symbols - 1), maxLength);
        for (std::size_t i = 0; i < code.size(); ++i)
            lengths[i] = code[i];
        switch (random() % 4) {
        case 0:
            break; // whole
        case 1:    // one code fewer: incomplete
            lengths[random() % code.size()] = 0;
            break;
        case 2: // one code more: over-subscribed
            lengths[std::min(code.size(), symbols - 1)] =
                static_cast<std::uint8_t>(1 + random() % maxLength);
            break;
        default: // one length changed
            lengths[random() % code.size()] = static_cast<std::uint8_t>(1 + random() % maxLength);
        }
        std::ranges::shuffle(lengths, random);
        const unsigned longest = *std::ranges::max_element(lengths);
        const unsigned probes[] = {0, std::max(1u, longest),
                                   longest + static_cast<unsigned>(random() % 18)};
        for (const unsigned probe : probes) {
            if (probe != 0 && probe < longest) continue;
            CodeTree tree;
            const Build built = tree.Assign(lengths, probe);
            ASSERT_EQ(built, Model(lengths, probe)) << "round " << round << ", probe " << probe;
            whole += built == Build::Ok;
            overfull += built == Build::LastFoundNoPlace;
            incomplete += built == Build::Incomplete;
        }
    }
    // Every verdict was reached many times.
    EXPECT_GT(whole, 500);
    EXPECT_GT(overfull, 500);
    EXPECT_GT(incomplete, 500);
}

// A probe shallower than the longest code stops at the first node of its depth not yet marked
// full, inner or not: a whole code can then be refused as incomplete.
TEST(WiseCodeTree, AShallowProbeTakesAnInnerNodeNotYetMarkedFull) {
    struct Case {
        std::vector<std::uint8_t> lengths;
        unsigned probe;
        Build expected;
    };
    const Case cases[] = {
        {{1, 1}, 1, Build::Ok},
        {{1, 2}, 1, Build::Incomplete},
        {{2, 2, 3, 3, 3}, 2, Build::Incomplete},
        {{1, 2, 2}, 1, Build::Incomplete},
        {std::vector<std::uint8_t>(32, 5), 1, Build::Incomplete},
        {std::vector<std::uint8_t>(32, 5), 4, Build::Incomplete},
        {std::vector<std::uint8_t>(32, 5), 5, Build::Ok},
    };
    for (const Case& c : cases) {
        CodeTree tree;
        EXPECT_EQ(tree.Assign(c.lengths, c.probe), c.expected)
            << c.lengths.size() << " codes, probe " << c.probe;
    }
}

} // namespace
} // namespace oxa::wisetest
