#include "forms_search.h"
#include "search_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace oxa::hal {
namespace {

using testing_support::GuardedRegion;
using testing_support::PlaceCopy;

using FindFn = std::int32_t (*)(const void*, const void*, std::int32_t, std::int32_t);

struct NamedForm {
    const char* name;
    FindFn fn;
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

const NamedForm kForms[] = {
    {"Generic", FindMemoryGeneric}, {"Mmx", FindMemoryMmx}, {"Sse2", FindMemorySse2}};

// Leftmost occurrence by trying every window.
std::int32_t NaiveFind(std::span<const std::uint8_t> buffer,
                       std::span<const std::uint8_t> pattern) {
    if (pattern.size() > buffer.size()) return -1;
    for (std::size_t start = 0; start + pattern.size() <= buffer.size(); ++start) {
        if (std::equal(pattern.begin(), pattern.end(), buffer.begin() + start)) {
            return static_cast<std::int32_t>(start);
        }
    }
    return -1;
}

std::int32_t MemmemFind(std::span<const std::uint8_t> buffer,
                        std::span<const std::uint8_t> pattern) {
    // memmem wants real addresses; an empty vector has none.
    if (buffer.empty() || pattern.empty()) return pattern.empty() ? 0 : -1;
    const void* hit = memmem(buffer.data(), buffer.size(), pattern.data(), pattern.size());
    return hit == nullptr
               ? -1
               : static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - buffer.data());
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class FindMemoryTest : public testing::TestWithParam<NamedForm> {
  protected:
    // Searches with both ranges flush against guard pages, on both sides in turn.
    std::int32_t Find(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> pattern,
                      bool atEnd = true) {
        const auto b = PlaceCopy(bufferRegion_, buffer, atEnd);
        const auto p = PlaceCopy(patternRegion_, pattern, atEnd);
        return GetParam().fn(b.data(), p.data(), static_cast<std::int32_t>(b.size()),
                             static_cast<std::int32_t>(p.size()));
    }

    GuardedRegion bufferRegion_{1 << 16};
    GuardedRegion patternRegion_{1 << 12};
};

INSTANTIATE_TEST_SUITE_P(Forms, FindMemoryTest, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FindMemoryTest, EdgeCases) {
    struct Case {
        std::string_view buffer;
        std::string_view pattern;
        std::int32_t expected;
    };
    const std::string longBuffer = std::string(100, 'x') + "needle" + std::string(100, 'y');
    const Case cases[] = {
        {"abc", "abcd", -1},         // pattern longer than the buffer
        {"abcd", "abcd", 0},         // pattern equal to the buffer
        {"xxxxabc", "abc", 4},       // at the very end
        {"AAAB", "AAB", 1},          // 41 41 42 in 41 41 41 42
        {"xyzzy", "z", 2},           // one byte: first occurrence
        {"", "", 0},                 // empty pattern in an empty buffer
        {longBuffer, "needle", 100}, // long enough for the shift table
        {longBuffer, "needlf", -1},  // one byte off
        {longBuffer, "yyy", 106},    // repeated bytes: leftmost of overlapping matches
        {longBuffer, longBuffer, 0},
    };
    for (const auto& c : cases) {
        for (bool atEnd : {true, false}) {
            EXPECT_EQ(Find(Bytes(c.buffer), Bytes(c.pattern), atEnd), c.expected)
                << "'" << c.pattern << "' in " << c.buffer.size() << " bytes, atEnd " << atEnd;
        }
    }
}

// Regression: a zero pattern length read the byte before the pattern. Both ranges start right
// after an inaccessible page here, so such a read faults.
TEST_P(FindMemoryTest, ZeroPatternLengthAnswersZeroWithoutReading) {
    const auto buffer = bufferRegion_.AtStart(0);
    const auto pattern = patternRegion_.AtStart(0);
    EXPECT_EQ(GetParam().fn(buffer.data(), pattern.data(), 0, 0), 0);
    const auto filled = PlaceCopy(bufferRegion_, Bytes("abc"), false);
    EXPECT_EQ(GetParam().fn(filled.data(), pattern.data(), 3, 0), 0);
}

TEST_P(FindMemoryTest, NegativeLengthsAnswerMinusOne) {
    const char text[] = "abcabc";
    EXPECT_EQ(GetParam().fn(text, text, 6, -1), -1);
    EXPECT_EQ(GetParam().fn(text, text, -1, 0), -1);
    EXPECT_EQ(GetParam().fn(text, text, -1, 3), -1);
    EXPECT_EQ(GetParam().fn(text, text, INT32_MIN, INT32_MIN), -1);
}

TEST_P(FindMemoryTest, AgreesWithNaiveAndMemmemOnNearMatches) {
    std::mt19937 rng(1);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = round < 2000 ? rng() % 300 : rng() % 5000;
        const auto buffer = testing_support::TwoLetterBytes(rng, n);
        const std::size_t m = 1 + rng() % 24;
        // Half the patterns are cut from the buffer, so that many searches succeed.
        auto pattern = testing_support::TwoLetterBytes(rng, m);
        if (rng() % 2 == 0 && m <= n) {
            const std::size_t at = rng() % (n - m + 1);
            std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), m, pattern.begin());
        }
        const std::int32_t expected = NaiveFind(buffer, pattern);
        ASSERT_EQ(expected, MemmemFind(buffer, pattern));
        ASSERT_EQ(Find(buffer, pattern, round % 2 == 0), expected)
            << "round " << round << " n " << n << " m " << m;
    }
}

TEST_P(FindMemoryTest, LongPatternsWithCappedShifts) {
    std::mt19937 rng(2);
    for (std::size_t m : {255, 256, 257, 300, 1000}) {
        auto buffer = testing_support::RandomBytes(rng, 8000);
        const auto pattern = std::vector<std::uint8_t>(
            buffer.begin() + 6000, buffer.begin() + 6000 + static_cast<std::ptrdiff_t>(m));
        EXPECT_EQ(Find(buffer, pattern), NaiveFind(buffer, pattern)) << m;
        buffer[6000 + m / 2] ^= 1;
        EXPECT_EQ(Find(buffer, pattern), NaiveFind(buffer, pattern)) << m;
    }
}

// Regression: the shift table was one process-wide table, so concurrent searches corrupted
// each other's shifts. Each thread searches its own patterns at once with the others.
TEST_P(FindMemoryTest, ConcurrentSearchesDoNotInterfere) {
    std::mt19937 rng(3);
    const auto buffer = testing_support::RandomBytes(rng, 4096);
    constexpr int kThreads = 4;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                const std::size_t at = static_cast<std::size_t>((t * 997 + i * 131) % 4000);
                const std::size_t m = 4 + static_cast<std::size_t>(t + i) % 40;
                const std::span<const std::uint8_t> pattern(buffer.data() + at, m);
                const std::int32_t got = GetParam().fn(buffer.data(), pattern.data(), 4096,
                                                       static_cast<std::int32_t>(m));
                if (got != NaiveFind(buffer, pattern)) ++failures[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0) << t;
}

} // namespace
} // namespace oxa::hal
