#include "forms_search.h"
#include "search_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::hal {
namespace {

using testing_support::GuardedRegion;
using testing_support::PlaceCopy;

using CompareFn = bool (*)(const void*, const void*, std::uint32_t);

struct NamedForm {
    const char* name;
    CompareFn fn;
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

const NamedForm kForms[] = {
    {"Generic", CompareMemNewGeneric}, {"Mmx", CompareMemNewMmx}, {"Sse2", CompareMemNewSse2}};

class CompareMemNewTest : public testing::TestWithParam<NamedForm> {
  protected:
    bool Compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, bool atEnd) {
        const auto x = PlaceCopy(first_, a, atEnd);
        const auto y = PlaceCopy(second_, b, atEnd);
        return GetParam().fn(x.data(), y.data(), static_cast<std::uint32_t>(x.size()));
    }

    GuardedRegion first_{4096};
    GuardedRegion second_{4096};
};

INSTANTIATE_TEST_SUITE_P(Forms, CompareMemNewTest, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CompareMemNewTest, LengthZeroIsFalse) {
    const char text[] = "same";
    EXPECT_FALSE(GetParam().fn(text, text, 0));
}

// Every length up to 200 with the ranges against either guard, equal and then differing at
// each single position in turn; memcmp is the reference.
TEST_P(CompareMemNewTest, AgreesWithMemcmpAtEveryDifferencePosition) {
    std::mt19937 rng(4);
    for (std::size_t n = 1; n <= 200; ++n) {
        const auto a = testing_support::TwoLetterBytes(rng, n);
        for (bool atEnd : {true, false}) {
            ASSERT_TRUE(Compare(a, a, atEnd)) << n;
            for (std::size_t at = 0; at < n; ++at) {
                auto b = a;
                b[at] ^= 0x80;
                ASSERT_NE(std::memcmp(a.data(), b.data(), n), 0);
                ASSERT_FALSE(Compare(a, b, atEnd)) << "length " << n << " difference at " << at;
            }
        }
    }
}

TEST_P(CompareMemNewTest, RandomNearMatchesAgreeWithMemcmp) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t n = 1 + rng() % 40;
        const auto a = testing_support::TwoLetterBytes(rng, n);
        const auto b = testing_support::TwoLetterBytes(rng, n);
        ASSERT_EQ(Compare(a, b, round % 2 == 0), std::memcmp(a.data(), b.data(), n) == 0) << round;
    }
}

std::int32_t NaiveMaskCompare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                              std::span<const std::uint8_t> mask) {
    std::int32_t answer = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if ((mask[i / 8] >> (i % 8) & 1) == 0) continue;
        if (a[i] != b[i]) return 0;
        answer = 1;
    }
    return answer;
}

class CompareMemMaskTest : public testing::Test {
  protected:
    // The two ranges and the mask (exactly ceil(length / 8) bytes) all against guard pages.
    std::int32_t Compare(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                         std::span<const std::uint8_t> mask, bool atEnd) {
        const auto x = PlaceCopy(first_, a, atEnd);
        const auto y = PlaceCopy(second_, b, atEnd);
        const auto m = PlaceCopy(mask_, mask, atEnd);
        return CompareMemMaskImpl(x.data(), y.data(), static_cast<std::uint32_t>(x.size()),
                                  m.data());
    }

    GuardedRegion first_{4096};
    GuardedRegion second_{4096};
    GuardedRegion mask_{4096};
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST_F(CompareMemMaskTest, EdgeCases) {
    const auto a = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto b = Bytes({1, 0, 3, 4, 5, 6, 7, 8, 0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> mask;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"no bit set", Bytes({0x00, 0x00}), 0},
        {"difference at a clear bit is ignored", Bytes({0xFD, 0x00}), 1},
        {"difference at a selected bit", Bytes({0x03, 0x00}), 0},
        {"first selected differs, later equal", Bytes({0xFE, 0x00}), 0},
        {"only the last position, which differs", Bytes({0x00, 0x01}), 0},
        {"bits past the length are not consulted", Bytes({0x01, 0xFE}), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compare(a, b, c.mask, true), c.expected) << c.what;
        EXPECT_EQ(Compare(a, b, c.mask, false), c.expected) << c.what;
    }
    EXPECT_EQ(CompareMemMaskImpl(a.data(), a.data(), 0, nullptr), 0) << "length 0";
}

TEST_F(CompareMemMaskTest, AgreesWithNaiveOnRandomMasks) {
    std::mt19937 rng(6);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t n = 1 + rng() % 70;
        const auto a = testing_support::TwoLetterBytes(rng, n);
        auto b = a;
        if (rng() % 2 == 0) b[rng() % n] ^= 1;
        std::vector<std::uint8_t> mask((n + 7) / 8);
        // Sparse masks as often as dense ones, and now and then none.
        const unsigned density = rng() % 4;
        for (auto& byte : mask) {
            byte = static_cast<std::uint8_t>(
                density == 0 ? 0 : rng() & (density == 1 ? rng() & rng() : 0xFF));
        }
        ASSERT_EQ(Compare(a, b, mask, round % 2 == 0), NaiveMaskCompare(a, b, mask)) << round;
    }
}

} // namespace
} // namespace oxa::hal
