// Pattern sharing through the index against the literal search: the first slot whose first
// L bytes equal the pattern, else a new slot. Small alphabets with many zeros make prefixes,
// zero padding and equal patterns common.
#include "pattern_share_index.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace oxa::engine::bases {
namespace {

template <std::size_t SlotBytes>
std::int32_t LinearFindOrAdd(std::vector<std::array<std::uint8_t, SlotBytes>>& slots,
                             std::span<const std::uint8_t> pattern) {
    for (std::size_t s = 0; s < slots.size(); ++s)
        if (std::memcmp(slots[s].data(), pattern.data(), pattern.size()) == 0)
            return static_cast<std::int32_t>(s);
    std::array<std::uint8_t, SlotBytes> slot{};
    std::memcpy(slot.data(), pattern.data(), pattern.size());
    slots.push_back(slot);
    return static_cast<std::int32_t>(slots.size() - 1);
}

template <std::size_t SlotBytes, std::size_t MinLength> void CompareOnRandomPatterns(int seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        PatternShareIndex<SlotBytes, MinLength> index;
        std::vector<std::array<std::uint8_t, SlotBytes>> slots;
        const unsigned alphabet = 1 + round % 3; // bytes 0..alphabet
        const unsigned zeroTail = round % 4;
        for (int i = 0; i < 400; ++i) {
            std::vector<std::uint8_t> pattern(MinLength + random() % (SlotBytes - MinLength + 1));
            for (auto& byte : pattern)
                byte = static_cast<std::uint8_t>(random() % (alphabet + 1));
            // Trailing zero runs, so that patterns reach into other slots' padding.
            for (unsigned z = 0; z < zeroTail && z < pattern.size(); ++z)
                if (random() % 2) pattern[pattern.size() - 1 - z] = 0;
            const auto expected = LinearFindOrAdd(slots, pattern);
            ASSERT_EQ(index.FindOrAdd(pattern), expected) << "round " << round << " i " << i;
        }
        ASSERT_TRUE(std::ranges::equal(index.slots(), slots));
    }
}

TEST(PatternShareOracle, Slots32) {
    CompareOnRandomPatterns<32, 17>(1);
}
TEST(PatternShareOracle, Slots64) {
    CompareOnRandomPatterns<64, 33>(2);
}

} // namespace
} // namespace oxa::engine::bases
