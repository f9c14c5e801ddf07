#include "cpu_features.h"
#include "forms_search.h"
#include "search_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::hal {
namespace {

using testing_support::GuardedRegion;

using MoveFn = void (*)(const void*, void*, std::int32_t);

struct NamedForm {
    const char* name;
    MoveFn fn;
    bool (*runs)(const CpuFeatures&); // whether this processor has the form's instructions
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

bool Always(const CpuFeatures&) {
    return true;
}
bool HasAvx2(const CpuFeatures& cpu) {
    return cpu.avx2;
}

const NamedForm kForms[] = {{"Generic", MoveNewGeneric, Always},
                            {"Mmx", MoveNewMmx, Always},
                            {"Sse2", MoveNewSse2, Always},
                            {"Avx2", MoveNewAvx2, HasAvx2}};

class MoveNewTest : public testing::TestWithParam<NamedForm> {
  protected:
    void SetUp() override {
        static const CpuFeatures cpu = ProbeCpu();
        if (!GetParam().runs(cpu)) GTEST_SKIP() << "the processor lacks this form's instructions";
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, MoveNewTest, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Every count from -1 to 200, every destination offset from -40 to +40 relative to the source
// and eight source alignments, inside a padded buffer: the whole buffer must equal what memmove
// makes of a copy, so a stray write anywhere shows.
TEST_P(MoveNewTest, AgreesWithMemmoveForEveryOverlap) {
    std::mt19937 rng(7);
    constexpr std::ptrdiff_t kMargin = 64;
    const auto original = testing_support::RandomBytes(rng, 200 + 40 + 2 * kMargin + 16);
    for (int count = -1; count <= 200; ++count) {
        for (std::ptrdiff_t delta = -40; delta <= 40; ++delta) {
            for (std::ptrdiff_t align = 0; align < 8; ++align) {
                auto got = original;
                auto expected = original;
                const std::ptrdiff_t source = kMargin + 40 + align;
                GetParam().fn(got.data() + source, got.data() + source + delta, count);
                if (count > 0) {
                    std::memmove(expected.data() + source + delta, expected.data() + source,
                                 static_cast<std::size_t>(count));
                }
                ASSERT_EQ(got, expected)
                    << "count " << count << " delta " << delta << " align " << align;
            }
        }
    }
}

TEST_P(MoveNewTest, LargeOverlappingMovesBothWays) {
    std::mt19937 rng(8);
    const auto original = testing_support::RandomBytes(rng, 80000);
    for (std::ptrdiff_t delta : {-4097, -64, -17, -8, -1, 1, 3, 8, 16, 63, 4099}) {
        for (int count : {129, 255, 1000, 4096, 65536, 65537}) {
            auto got = original;
            auto expected = original;
            GetParam().fn(got.data() + 5000, got.data() + 5000 + delta, count);
            std::memmove(expected.data() + 5000 + delta, expected.data() + 5000,
                         static_cast<std::size_t>(count));
            ASSERT_EQ(got, expected) << "count " << count << " delta " << delta;
        }
    }
}

// The ranges fill a guarded window exactly, flush against either guard, so any read or write
// past the count or before the start faults. Overlapping and separate placements alike.
TEST_P(MoveNewTest, StaysInsideGuardedRanges) {
    std::mt19937 rng(9);
    GuardedRegion region(8192);
    std::vector<int> counts;
    for (int count = 1; count <= 300; ++count)
        counts.push_back(count);
    // Past the threshold at which long forward copies take the string move.
    for (int count : {511, 512, 513, 4095, 4096, 4097, 5003})
        counts.push_back(count);
    for (int count : counts) {
        for (std::ptrdiff_t delta : {-301, -40, -9, -1, 1, 7, 40, 301}) {
            const auto span = static_cast<std::size_t>(count + std::abs(delta));
            const auto content = testing_support::RandomBytes(rng, span);
            for (bool atEnd : {true, false}) {
                auto window = testing_support::PlaceCopy(region, content, atEnd);
                auto expected = content;
                const std::size_t source = delta < 0 ? static_cast<std::size_t>(-delta) : 0;
                const std::size_t destination = delta < 0 ? 0 : static_cast<std::size_t>(delta);
                GetParam().fn(window.data() + source, window.data() + destination, count);
                std::memmove(expected.data() + destination, expected.data() + source,
                             static_cast<std::size_t>(count));
                ASSERT_TRUE(std::equal(window.begin(), window.end(), expected.begin()))
                    << "count " << count << " delta " << delta;
            }
        }
    }
}

TEST_P(MoveNewTest, NonPositiveCountsAndSameAddressChangeNothing) {
    std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto before = bytes;
    for (int count : {0, -1, INT32_MIN})
        GetParam().fn(bytes.data(), bytes.data() + 1, count);
    GetParam().fn(bytes.data(), bytes.data(), 8);
    EXPECT_EQ(bytes, before);
}

} // namespace
} // namespace oxa::hal
