// FilterText: the normalisation rules, the line and length limits, the capacity, the
// empty result when the scratch block cannot be had, and agreement of the three forms.
#include "filter_text.h"
#include "oxa/oxamm.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using oxa::hal::FilterTextFn;
using oxa::hal::kFilterLineSlots;

constexpr int32_t kEngineCapacity = 65536;
constexpr uint8_t kStale = 0xEE;
constexpr int32_t kStaleNumber = -7;

// The engine's text work block: flat text, 500 line strings with a 4-byte length before
// each, 500 line starts, the count and the flat length; all filled with stale values.
struct TextWork {
    explicit TextWork(int32_t capacity = kEngineCapacity)
        : flat(static_cast<std::size_t>(std::max(capacity, 1)), kStale),
          storage(kFilterLineSlots * kSlot, kStale) {
        for (int32_t k = 0; k < kFilterLineSlots; ++k)
            lines[k] = storage.data() + k * kSlot + 4;
        starts.fill(kStaleNumber);
    }

    void Run(FilterTextFn form, std::string_view text, int32_t capacity = kEngineCapacity) {
        form(flat.data(), reinterpret_cast<const uint8_t*>(text.data()), starts.data(),
             lines.data(), &count, &flatLength, static_cast<uint32_t>(text.size()), capacity);
    }

    int32_t LineLength(int32_t k) const {
        int32_t n;
        std::memcpy(&n, lines[k] - 4, 4);
        return n;
    }
    std::string Line(int32_t k) const {
        return {reinterpret_cast<const char*>(lines[k]), static_cast<std::size_t>(LineLength(k))};
    }
    std::string Flat() const {
        return {reinterpret_cast<const char*>(flat.data()), static_cast<std::size_t>(flatLength)};
    }
    bool FlatClearedFrom(std::size_t from) const {
        return std::all_of(flat.begin() + static_cast<std::ptrdiff_t>(from), flat.end(),
                           [](uint8_t b) { return b == 0; });
    }
    bool Equals(const TextWork& o) const {
        return flat == o.flat && storage == o.storage && starts == o.starts && count == o.count &&
               flatLength == o.flatLength;
    }

    static constexpr std::size_t kSlot = 4 + 256;
    std::vector<uint8_t> flat;
    std::vector<uint8_t> storage;
    std::array<uint8_t*, kFilterLineSlots> lines{};
    std::array<int32_t, kFilterLineSlots> starts{};
    int32_t count = kStaleNumber;
    int32_t flatLength = kStaleNumber;
};

struct NamedForm {
    const char* name;
    FilterTextFn fn;
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

class FilterTextForm : public ::testing::TestWithParam<NamedForm> {
  protected:
    void Run(std::string_view text, int32_t capacity = kEngineCapacity) {
        work.Run(GetParam().fn, text, capacity);
    }
    void TearDown() override {
        EXPECT_EQ(OxaMMTestOwnerBlocks(0), 0u) << "the scratch block was not given back";
    }
    TextWork work;
};

TEST_P(FilterTextForm, CarriageReturnLineFeed) {
    Run("ab\r\nc");
    EXPECT_EQ(work.Flat(), "ABC");
    EXPECT_EQ(work.count, 2);
    EXPECT_EQ(work.Line(0), "AB");
    EXPECT_EQ(work.Line(1), "C");
    EXPECT_EQ(work.starts[0], 1);
    EXPECT_EQ(work.starts[1], 3);
    EXPECT_EQ(work.starts[2], 3);
    EXPECT_EQ(work.LineLength(2), 0);
    EXPECT_TRUE(work.FlatClearedFrom(3));
}

TEST_P(FilterTextForm, EmptyLinesAreNotCounted) {
    Run("\n\n  a\n\n\n\tb\n");
    EXPECT_EQ(work.count, 2);
    EXPECT_EQ(work.Line(0), "A");
    EXPECT_EQ(work.Line(1), "B");
    EXPECT_EQ(work.starts[1], 2);
    EXPECT_EQ(work.starts[2], 2);
    EXPECT_EQ(work.starts[3], 0);
}

TEST_P(FilterTextForm, DropsBlanksControlsHighBytesAndApostrophes) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\n') all.push_back(static_cast<char>(b));
    Run(all);
    std::string expected;
    for (int b = 0x21; b <= 0x7E; ++b)
        if (b != '\'') expected.push_back(static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b));
    EXPECT_EQ(work.Flat(), expected);
    EXPECT_EQ(work.count, 1);
    EXPECT_EQ(work.Line(0), expected);
    Run("x\t'y\" z\x7F\xFF");
    EXPECT_EQ(work.Flat(), "XY\"Z");
}

TEST_P(FilterTextForm, LongLineWrapsAt255) {
    Run(std::string(300, 'q'));
    EXPECT_EQ(work.count, 2);
    EXPECT_EQ(work.Line(0), std::string(255, 'Q'));
    EXPECT_EQ(work.Line(1), std::string(45, 'Q'));
    EXPECT_EQ(work.starts[1], 256);
    EXPECT_EQ(work.starts[2], 300);
    EXPECT_EQ(work.flatLength, 300);
}

TEST_P(FilterTextForm, SixHundredLinesAreCutAt499) {
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += std::string(1, static_cast<char>('a' + i % 26)) + "\n";
    Run(text);
    EXPECT_EQ(work.count, 499);
    EXPECT_EQ(work.flatLength, 499);
    EXPECT_EQ(work.Line(498), std::string(1, static_cast<char>('A' + 498 % 26)));
    EXPECT_EQ(work.starts[498], 499);
    EXPECT_EQ(work.starts[499], 499);
    EXPECT_EQ(work.LineLength(499), 0);
    EXPECT_TRUE(work.FlatClearedFrom(499));
}

TEST_P(FilterTextForm, FullLastLineStopsThePass) {
    std::string text;
    for (int i = 0; i < 498; ++i)
        text += "x\n";
    text += std::string(300, 'y') + "\nz";
    Run(text);
    EXPECT_EQ(work.count, 499);
    EXPECT_EQ(work.Line(498), std::string(255, 'Y'));
    EXPECT_EQ(work.flatLength, 498 + 255);
    EXPECT_EQ(work.starts[499], 498 + 255);
}

TEST_P(FilterTextForm, ReadsOnlyUpToTheCapacity) {
    work = TextWork(5);
    Run("a b c d e f", 5);
    EXPECT_EQ(work.Flat(), "ABC");
    EXPECT_EQ(work.count, 1);
    work = TextWork(4);
    Run("abcdefgh", 4);
    EXPECT_EQ(work.Flat(), "ABCD");
    EXPECT_EQ(work.starts[1], 4);
}

TEST_P(FilterTextForm, EmptySourceGivesNoLines) {
    Run("");
    EXPECT_EQ(work.count, 0);
    EXPECT_EQ(work.flatLength, 0);
    EXPECT_EQ(work.starts[0], 0);
    EXPECT_EQ(work.LineLength(0), 0);
    EXPECT_TRUE(work.FlatClearedFrom(0));
}

TEST_P(FilterTextForm, ZeroOrNegativeCapacityWritesNothing) {
    for (int32_t capacity : {0, -1, -65536}) {
        TextWork untouched;
        work = TextWork();
        Run("abc", capacity);
        EXPECT_TRUE(work.Equals(untouched)) << capacity;
    }
}

TEST_P(FilterTextForm, ShorterTextClearsTheEarlierLines) {
    Run("one\ntwo\nthree\n");
    ASSERT_EQ(work.count, 3);
    Run("x");
    EXPECT_EQ(work.count, 1);
    EXPECT_EQ(work.Line(0), "X");
    EXPECT_EQ(work.LineLength(1), 0);
    EXPECT_EQ(work.LineLength(2), 0);
    EXPECT_EQ(work.starts[1], 1);
    EXPECT_EQ(work.starts[2], 0);
    EXPECT_TRUE(work.FlatClearedFrom(1));
}

INSTANTIATE_TEST_SUITE_P(Forms, FilterTextForm,
                         ::testing::Values(NamedForm{"generic", &oxa::hal::FilterTextGeneric},
                                           NamedForm{"mmx", &oxa::hal::FilterTextMmx},
                                           NamedForm{"sse2", &oxa::hal::FilterTextSse2}),
                         [](const auto& info) { return info.param.name; });

TEST(FilterText, FormsAgreeOnRandomText) {
    std::mt19937 random(42);
    const std::string alphabet = "abcXYZ019 \t\r\n\n\n'\"\x7F\x80\xFF()=";
    for (int round = 0; round < 50; ++round) {
        std::string text(random() % 70000, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const int32_t capacity =
            (round % 5 == 0) ? static_cast<int32_t>(random() % 1000 + 1) : kEngineCapacity;
        TextWork generic(capacity), mmx(capacity), sse2(capacity);
        generic.Run(&oxa::hal::FilterTextGeneric, text, capacity);
        mmx.Run(&oxa::hal::FilterTextMmx, text, capacity);
        sse2.Run(&oxa::hal::FilterTextSse2, text, capacity);
        ASSERT_TRUE(generic.Equals(mmx)) << "round " << round;
        ASSERT_TRUE(generic.Equals(sse2)) << "round " << round;
    }
}

void ExpectEmptyResult(const TextWork& work) {
    EXPECT_EQ(work.count, 0);
    EXPECT_EQ(work.flatLength, 0);
    EXPECT_TRUE(work.FlatClearedFrom(0));
    for (int32_t k = 0; k < kFilterLineSlots; ++k) {
        EXPECT_EQ(work.LineLength(k), 0) << k;
        EXPECT_EQ(work.starts[static_cast<std::size_t>(k)], 0) << k;
    }
}

// The memory library fails the second request: the second call must produce an empty
// result instead of leaving the first call's lines for the next object to match.
void SecondRequestFailsChecks() {
    TextWork work;
    work.Run(&oxa::hal::FilterTextSse2, "first\nobject");
    ASSERT_EQ(work.count, 2);
    work.Run(&oxa::hal::FilterTextSse2, "second");
    ExpectEmptyResult(work);
    work.Run(&oxa::hal::FilterTextSse2, "third");
    EXPECT_EQ(work.Flat(), "THIRD");
    EXPECT_EQ(OxaMMTestOwnerBlocks(0), 0u);
}

// Every request of owner 0 fails: each form empties stale outputs.
void EveryRequestFailsChecks() {
    for (FilterTextFn form :
         {&oxa::hal::FilterTextGeneric, &oxa::hal::FilterTextMmx, &oxa::hal::FilterTextSse2}) {
        TextWork work;
        work.Run(form, "abc");
        ExpectEmptyResult(work);
    }
}

void ExpectUnderControl(const char* name, const char* value, void (*checks)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv(name, value, 1);
    EXPECT_EXIT(
        {
            checks();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv(name);
}

TEST(FilterText, FailedScratchAllocationGivesAnEmptyResult) {
    ExpectUnderControl("OXA_TEST_MM_FAIL_NTH", "2", SecondRequestFailsChecks);
    ExpectUnderControl("OXA_TEST_MM_FAIL_OWNER", "0", EveryRequestFailsChecks);
}

} // namespace
