// The fast exchange-sort order against the literal quadratic sort, on random keys.
#include "text_sort.h"

#include <gtest/gtest.h>
#include <random>

namespace oxa::engine::bases {
namespace {

// The exchange sort exactly as written: for each i, every later smaller key is exchanged in.
std::vector<std::int32_t> LiteralExchangeSort(std::vector<std::uint16_t> keys) {
    std::vector<std::int32_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[j] < keys[i]) {
                std::swap(keys[i], keys[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

TEST(ExchangeSortOracle, MatchesOnRandomKeys) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = random() % 40;
        const std::uint16_t range = std::array<std::uint16_t, 4>{1, 3, 8, 65535}[round % 4];
        std::vector<std::uint16_t> keys(n);
        for (auto& key : keys)
            key = static_cast<std::uint16_t>(random() % (range + 1u));
        ASSERT_EQ(ExchangeSortOrder(keys), LiteralExchangeSort(keys)) << "round " << round;
    }
}

TEST(ExchangeSortOracle, MatchesOnLargeSkewedKeys) {
    std::mt19937 random(7);
    for (const std::size_t n : {500u, 2000u}) {
        std::vector<std::uint16_t> keys(n);
        for (auto& key : keys)
            key = static_cast<std::uint16_t>(random() % 5 == 0 ? random() % 4 : random() % 50);
        EXPECT_EQ(ExchangeSortOrder(keys), LiteralExchangeSort(keys));
        std::vector<std::uint16_t> descending(n);
        for (std::size_t i = 0; i < n; ++i)
            descending[i] = static_cast<std::uint16_t>((n - i) / 3);
        EXPECT_EQ(ExchangeSortOrder(descending), LiteralExchangeSort(descending));
    }
}

} // namespace
} // namespace oxa::engine::bases
