#include "forms_search.h"
#include "search_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace oxa::hal {
namespace {

using testing_support::GuardedRegion;

// A length-prefixed string placed in a guarded region: the length's four bytes, then the
// characters, ending at the back guard (or, atEnd false, with the prefix right after the
// front guard).
class PrefixedString {
  public:
    PrefixedString(std::span<const std::uint8_t> text, bool atEnd) {
        auto window = region_.Place(text.size() + 4, atEnd);
        const auto length = static_cast<std::int32_t>(text.size());
        std::memcpy(window.data(), &length, 4);
        std::copy(text.begin(), text.end(), window.begin() + 4);
        chars_ = window.data() + 4;
    }
    const std::uint8_t* chars() const { return chars_; }

  private:
    GuardedRegion region_{4096};
    const std::uint8_t* chars_ = nullptr;
};

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::int32_t NaivePos(std::span<const std::uint8_t> sub, std::span<const std::uint8_t> text) {
    if (sub.empty() || sub.size() > text.size()) return 0;
    for (std::size_t start = 0; start + sub.size() <= text.size(); ++start) {
        if (std::equal(sub.begin(), sub.end(), text.begin() + start))
            return static_cast<std::int32_t>(start) + 1;
    }
    return 0;
}

std::int32_t Pos(std::span<const std::uint8_t> sub, std::span<const std::uint8_t> text,
                 bool atEnd) {
    const PrefixedString s(sub, atEnd);
    const PrefixedString t(text, atEnd);
    return AVEPosImpl(s.chars(), t.chars());
}

TEST(AVEPosTest, EdgeCases) {
    struct Case {
        std::string_view sub;
        std::string_view text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"", "abc", 0},         {"a", "", 0},         {"abc", "abc", 1}, {"B", "ABAB", 2},
        {"BA", "ABAB", 2},      {"ABABA", "ABAB", 0}, {"b", "aB", 0}, // case matters
        {"abc", "xxabxabc", 6}, {"aab", "aaab", 2},
    };
    for (const auto& c : cases) {
        for (bool atEnd : {true, false}) {
            EXPECT_EQ(Pos(Bytes(c.sub), Bytes(c.text), atEnd), c.expected)
                << "'" << c.sub << "' in '" << c.text << "'";
        }
    }
    const PrefixedString text(Bytes("abc"), true);
    EXPECT_EQ(AVEPosImpl(nullptr, text.chars()), 0);
    EXPECT_EQ(AVEPosImpl(text.chars(), nullptr), 0);
}

TEST(AVEPosTest, NegativeLengthsAnswerZero) {
    std::vector<std::uint8_t> storage = {0xFF, 0xFF, 0xFF, 0xFF, 'a'}; // length -1
    const std::uint8_t* negative = storage.data() + 4;
    const PrefixedString text(Bytes("aaa"), true);
    EXPECT_EQ(AVEPosImpl(negative, text.chars()), 0);
    EXPECT_EQ(AVEPosImpl(text.chars(), negative), 0);
}

// Odd substring lengths against the guard catch a comparison in byte pairs that reads one
// byte past the substring or the string.
TEST(AVEPosTest, AgreesWithNaiveOnNearMatchesAgainstGuards) {
    std::mt19937 rng(10);
    for (int round = 0; round < 5000; ++round) {
        const std::size_t n = rng() % 80;
        const auto text = testing_support::TwoLetterBytes(rng, n);
        const std::size_t k = 1 + rng() % 9;
        auto sub = testing_support::TwoLetterBytes(rng, k);
        if (rng() % 2 == 0 && k <= n) {
            const std::size_t at = rng() % (n - k + 1);
            std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), k, sub.begin());
        }
        ASSERT_EQ(Pos(sub, text, round % 2 == 0), NaivePos(sub, text)) << round;
    }
}

} // namespace
} // namespace oxa::hal
