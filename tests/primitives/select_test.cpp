// The form selection with injected processor features, a clock driven by the forms themselves
// and fake forms: each fake form advances the clock by its own cost per call, so a test sets
// which form is fastest and sees what the selection measured and installed.
#include "select_variants.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using namespace oxa::hal;

// Slots: 0 FindMemory, 1 CompareMemNew, 2 MoveNew, 3 FilterText, 4 + width * 9 + operation.
constexpr std::size_t kSlots = 4 + 4 * kCipherOperations;
constexpr std::size_t kFormsPerSlot = 3;
constexpr std::size_t kTags = kSlots * kFormsPerSlot;

std::uint64_t g_ticks = 0;
std::array<std::int64_t, kTags> g_cost{};
std::array<int, kTags> g_calls{};

constexpr std::size_t Tag(std::size_t slot, Form form) {
    return slot * kFormsPerSlot + static_cast<std::size_t>(form);
}
constexpr std::size_t CipherSlot(std::size_t width, std::size_t operation) {
    return 4 + width * kCipherOperations + operation;
}

template <std::size_t T> void Called() {
    g_ticks += static_cast<std::uint64_t>(g_cost[T]);
    ++g_calls[T];
}
template <std::size_t T>
std::int32_t FakeFind(const void*, const void*, std::int32_t, std::int32_t) {
    Called<T>();
    return -1;
}
template <std::size_t T> bool FakeCompare(const void*, const void*, std::uint32_t) {
    Called<T>();
    return false;
}
template <std::size_t T> void FakeMove(const void*, void*, std::int32_t) {
    Called<T>();
}
template <std::size_t T>
void FakeFilter(std::uint8_t*, const std::uint8_t*, std::int32_t*, std::uint8_t**, std::int32_t*,
                std::int32_t*, std::uint32_t, std::int32_t) {
    Called<T>();
}
template <std::size_t T> void FakeCipher(const void*, void*, const void*, std::uint32_t) {
    Called<T>();
}
void FakeCrc(std::uint32_t*, const void*, std::uint32_t) {}
void FakeCrcClmul(std::uint32_t*, const void*, std::uint32_t) {}
void FakeCrcClmulAvx2(std::uint32_t*, const void*, std::uint32_t) {}
void FakeCrcClmulWide(std::uint32_t*, const void*, std::uint32_t) {}
void FakeModExp(std::uint32_t, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                std::uint8_t*) {}

#define OXA_FAKE_FORMS(fake, Fn, slot)                                                             \
    Forms<Fn> {                                                                                    \
        fake<Tag(slot, Form::Generic)>, fake<Tag(slot, Form::Mmx)>, fake<Tag(slot, Form::Sse2)>    \
    }

template <std::size_t Width, std::size_t... Op>
constexpr std::array<Forms<CipherFn>, kCipherOperations> CipherRowOf(std::index_sequence<Op...>) {
    return {OXA_FAKE_FORMS(FakeCipher, CipherFn, CipherSlot(Width, Op))...};
}

// A catalogue in which every routed entry has all three forms, so that the tests also show
// which forms the selection leaves alone.
FormCatalogue FakeCatalogue() {
    FormCatalogue c;
    c.crc32Update = FakeCrc;
    c.crc32UpdateClmul = FakeCrcClmul;
    c.crc32UpdateClmulAvx2 = FakeCrcClmulAvx2;
    c.crc32UpdateClmulWide = FakeCrcClmulWide;
    c.modExp = FakeModExp;
    c.findMemory = OXA_FAKE_FORMS(FakeFind, FindMemoryFn, 0);
    c.compareMemNew = OXA_FAKE_FORMS(FakeCompare, CompareMemFn, 1);
    c.moveNew = OXA_FAKE_FORMS(FakeMove, MoveFn, 2);
    c.filterText = OXA_FAKE_FORMS(FakeFilter, FilterTextFn, 3);
    const auto ops = std::make_index_sequence<kCipherOperations>{};
    c.cipher = {CipherRowOf<0>(ops), CipherRowOf<1>(ops), CipherRowOf<2>(ops), CipherRowOf<3>(ops)};
    return c;
}

class FormClock final : public Clock {
  public:
    std::uint64_t Ticks() noexcept override { return g_ticks; }
};

// Records how many timed calls had happened when the priority went up and came back down.
class RecordingPriority final : public PriorityControl {
  public:
    void Raise() noexcept override { raisedAfter.push_back(TotalCalls()); }
    void Restore() noexcept override { restoredAfter.push_back(TotalCalls()); }
    static int TotalCalls() {
        int total = 0;
        for (const int c : g_calls)
            total += c;
        return total;
    }
    std::vector<int> raisedAfter;
    std::vector<int> restoredAfter;
};

CpuFeatures Profile(bool cpuid, bool mmx, bool sse2, bool amd3DNow) {
    CpuFeatures cpu;
    cpu.hasCpuid = cpuid;
    cpu.mmx = mmx;
    cpu.sse = sse2;
    cpu.sse2 = sse2;
    cpu.extendedLeafMax = 0x80000008U;
    cpu.amd3DNow = amd3DNow;
    return cpu;
}

class SelectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ticks = 0;
        g_calls.fill(0);
        // Generic forms cost 10 per call; MMX 3 and SSE2 5 unless a test says otherwise.
        for (std::size_t slot = 0; slot < kSlots; ++slot) {
            g_cost[Tag(slot, Form::Generic)] = 10;
            g_cost[Tag(slot, Form::Mmx)] = 3;
            g_cost[Tag(slot, Form::Sse2)] = 5;
        }
    }

    SelectionReport Select(const CpuFeatures& cpu) {
        const SelectionEnvironment env{cpu, clock_, priority_, data_, {}};
        return SelectFastestVariants(table_, catalogue_, env);
    }

    FormCatalogue catalogue_ = FakeCatalogue();
    DispatchTable table_ = GenericTable(catalogue_);
    std::array<std::uint8_t, kTimingDataBytes> data_{};
    FormClock clock_;
    RecordingPriority priority_;
};

std::size_t SlotOf(const TimedChoice& c) {
    switch (c.kind) {
    case TimedChoice::Kind::Find:
        return 0;
    case TimedChoice::Kind::Compare:
        return 1;
    case TimedChoice::Kind::Move:
        return 2;
    case TimedChoice::Kind::Cipher:
        break;
    }
    return CipherSlot(c.width, c.operation);
}

TEST(PickFastestTest, FastestMeasuredFormWinsAndTiesGoToTheSimplerForm) {
    constexpr std::int64_t U = kUnmeasured;
    struct Case {
        FormTimes times;
        Form expected;
    };
    const Case cases[] = {
        {{10, U, U}, Form::Generic}, // nothing else measured
        {{10, 5, U}, Form::Mmx},       {{10, U, 5}, Form::Sse2},
        {{10, 4, 5}, Form::Mmx},       {{10, 6, 5}, Form::Sse2},
        {{10, 5, 5}, Form::Sse2},      // SSE2 beats MMX on a tie
        {{10, 10, 10}, Form::Generic}, // generic beats both on a tie
        {{10, 10, U}, Form::Generic},  {{10, U, 10}, Form::Generic},
        {{5, 4, 10}, Form::Mmx},       {{5, 10, 4}, Form::Sse2},
        {{5, 10, 10}, Form::Generic},  {{U, U, U}, Form::Generic}, // unmeasured never wins
        {{0, U, U}, Form::Generic},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickFastest(c.times), c.expected)
            << c.times.generic << " " << c.times.mmx << " " << c.times.sse2;
    }
}

TEST_F(SelectionTest, ProcessorsBelowTheSse2LevelKeepEveryGenericFormAndTimeNothing) {
    const struct {
        const char* name;
        CpuFeatures cpu;
    } profiles[] = {
        {"no CPUID", Profile(false, true, true, true)},
        {"no MMX", Profile(true, false, true, true)},
        {"MMX without SSE2", Profile(true, true, false, true)},
    };
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.name);
        table_ = GenericTable(catalogue_);
        const SelectionReport report = Select(p.cpu);
        EXPECT_FALSE(report.timed);
        const DispatchTable generic = GenericTable(catalogue_);
        EXPECT_EQ(std::memcmp(&table_, &generic, sizeof table_), 0);
        EXPECT_EQ(RecordingPriority::TotalCalls(), 0);
        EXPECT_TRUE(priority_.raisedAfter.empty());
        EXPECT_EQ(data_, decltype(data_){}) << "test data untouched";
    }
}

// The check value's form follows the processor alone, whatever level the timed forms reach.
TEST_F(SelectionTest, CheckValueTakesTheWidestCarryLessFormTheProcessorRuns) {
    struct Case {
        const char* name;
        bool sse2, clmul, avx2, wide;
        Crc32UpdateFn expected;
    };
    const Case cases[] = {
        {"no carry-less multiply", true, false, false, false, FakeCrc},
        {"PCLMULQDQ", true, true, false, false, FakeCrcClmul},
        {"VPCLMULQDQ with AVX2", true, true, true, false, FakeCrcClmulAvx2},
        {"VPCLMULQDQ with AVX-512", true, true, true, true, FakeCrcClmulWide},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CpuFeatures cpu = Profile(true, true, c.sse2, false);
        cpu.clmul = c.clmul;
        cpu.avx2Clmul = c.avx2;
        cpu.wideClmul = c.wide;
        table_ = GenericTable(catalogue_);
        (void)Select(cpu);
        EXPECT_EQ(table_.crc32Update, c.expected);
        EXPECT_EQ(PickCrcForm(catalogue_, cpu), c.expected);
    }
    // A catalogue without carry-less forms keeps the generic one.
    FormCatalogue bare = catalogue_;
    bare.crc32UpdateClmul = nullptr;
    bare.crc32UpdateClmulAvx2 = nullptr;
    bare.crc32UpdateClmulWide = nullptr;
    CpuFeatures cpu = Profile(true, true, true, false);
    cpu.clmul = cpu.avx2Clmul = cpu.wideClmul = true;
    EXPECT_EQ(PickCrcForm(bare, cpu), FakeCrc);
}

TEST_F(SelectionTest, Sse2WithoutAmd3DNowNeverInstallsMmxForms) {
    const SelectionReport report = Select(Profile(true, true, true, false));
    ASSERT_TRUE(report.timed);
    EXPECT_EQ(table_.filterText, catalogue_.filterText.sse2);
    // SSE2 is cheaper than generic for the three; MMX, cheaper still, is never measured.
    EXPECT_EQ(table_.moveNew, catalogue_.moveNew.sse2);
    EXPECT_EQ(table_.compareMemNew, catalogue_.compareMemNew.sse2);
    EXPECT_EQ(table_.findMemory, catalogue_.findMemory.sse2);
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t op = 0; op < kCipherOperations; ++op) {
            EXPECT_EQ(table_.cipher[w][op], catalogue_.cipher[w][op].generic) << w << " " << op;
        }
    }
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        EXPECT_EQ(g_calls[Tag(slot, Form::Mmx)], 0) << "slot " << slot;
    }
    for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
        EXPECT_EQ(report.times[i].mmx, kUnmeasured);
    }
}

TEST_F(SelectionTest, Sse2WithAmd3DNowInstallsTheFastestMeasuredForm) {
    // Make SSE2 the fastest for MoveNew, generic for FindMemory, and tie MMX with generic
    // for width-2 ADD.
    g_cost[Tag(2, Form::Sse2)] = 1;
    g_cost[Tag(0, Form::Mmx)] = 20;
    g_cost[Tag(0, Form::Sse2)] = 20;
    g_cost[Tag(CipherSlot(1, 1), Form::Mmx)] = 10;

    const SelectionReport report = Select(Profile(true, true, true, true));
    ASSERT_TRUE(report.timed);
    EXPECT_EQ(table_.filterText, catalogue_.filterText.mmx);
    EXPECT_EQ(table_.moveNew, catalogue_.moveNew.sse2);
    EXPECT_EQ(table_.compareMemNew, catalogue_.compareMemNew.mmx);
    EXPECT_EQ(table_.findMemory, catalogue_.findMemory.generic);
    EXPECT_EQ(table_.cipher[1][1], catalogue_.cipher[1][1].generic);

    // XOR, ADD, SUB, INC, DEC at widths 1, 2 and 4 are timed; the rest never change.
    for (std::size_t w = 0; w < 4; ++w) {
        for (std::size_t op = 0; op < kCipherOperations; ++op) {
            const bool timed = w < 3 && (op <= 2 || op >= 7);
            const bool tie = w == 1 && op == 1;
            const auto& forms = catalogue_.cipher[w][op];
            EXPECT_EQ(table_.cipher[w][op], timed && !tie ? forms.mmx : forms.generic)
                << w << " " << op;
            EXPECT_EQ(g_calls[Tag(CipherSlot(w, op), Form::Sse2)], 0);
        }
    }
    EXPECT_EQ(table_.crc32Update, catalogue_.crc32Update);
    EXPECT_EQ(table_.modExp, catalogue_.modExp);
}

TEST_F(SelectionTest, EachCandidateRunsItsSeriesOnceAndIsTimedAroundIt) {
    const SelectionReport report = Select(Profile(true, true, true, true));
    for (std::size_t i = 0; i < kTimedChoiceCount; ++i) {
        const TimedChoice& c = kTimedChoices[i];
        const std::size_t slot = SlotOf(c);
        const int calls = c.kind == TimedChoice::Kind::Move      ? 10
                          : c.kind == TimedChoice::Kind::Compare ? 150
                          : c.kind == TimedChoice::Kind::Find    ? 30
                                                                 : 10;
        SCOPED_TRACE(i);
        EXPECT_EQ(g_calls[Tag(slot, Form::Generic)], calls);
        EXPECT_EQ(g_calls[Tag(slot, Form::Mmx)], calls);
        EXPECT_EQ(g_calls[Tag(slot, Form::Sse2)], c.kind == TimedChoice::Kind::Cipher ? 0 : calls);
        EXPECT_EQ(report.times[i].generic, 10 * calls);
        EXPECT_EQ(report.times[i].mmx, 3 * calls);
        EXPECT_EQ(report.times[i].sse2,
                  c.kind == TimedChoice::Kind::Cipher ? kUnmeasured : 5 * calls);
    }
    // Raised before the first timed call, restored after the last one, once each.
    EXPECT_EQ(priority_.raisedAfter, std::vector<int>{0});
    EXPECT_EQ(priority_.restoredAfter, std::vector<int>{RecordingPriority::TotalCalls()});
}

TEST(TimingDataTest, WordsAreLowPlusHighWithTheCarryAddedIn) {
    class Scripted final : public Clock {
      public:
        std::uint64_t Ticks() noexcept override {
            static constexpr std::uint64_t kValues[] = {
                0x0000000200000003ULL, // 2 + 3
                0x00000001FFFFFFFFULL, // 1 + 0xFFFFFFFF = 0x1'00000000: 0 plus carry 1
                0xFFFFFFFFFFFFFFFFULL, // 0x1'FFFFFFFE: 0xFFFFFFFE plus carry 1
            };
            return kValues[n++ % 3];
        }
        int n = 0;
    } clock;
    std::array<std::uint8_t, kTimingDataBytes> data{};
    data[kTimingTestBytes] = 0xAB;
    FillTestData(data, clock);
    EXPECT_EQ(clock.n, 256);
    const std::uint32_t expected[] = {5, 1, 0xFFFFFFFFU};
    for (std::size_t i = 0; i < 256; ++i) {
        std::uint32_t word;
        std::memcpy(&word, data.data() + 4 * i, 4);
        ASSERT_EQ(word, expected[i % 3]) << i;
    }
    EXPECT_EQ(data[kTimingTestBytes], 0xAB) << "the copy area is left alone";
}

TEST(FormChoiceTest, ParsesTheOverride) {
    const std::pair<const char*, FormChoice> cases[] = {
        {nullptr, FormChoice::Auto},      {"", FormChoice::Auto},   {"auto", FormChoice::Auto},
        {"generic", FormChoice::Generic}, {"mmx", FormChoice::Mmx}, {"sse2", FormChoice::Sse2},
        {"SSE2x", FormChoice::Auto},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseFormChoice(text), expected) << (text ? text : "(null)");
    }
}

TEST(FormChoiceTest, ForcedFormsGoWhereverTheOperationHasThem) {
    FormCatalogue catalogue = FakeCatalogue();
    catalogue.cipher[3][0].mmx = nullptr; // a form that does not exist stays generic
    for (const Form form : {Form::Generic, Form::Mmx, Form::Sse2}) {
        DispatchTable table = GenericTable(catalogue);
        InstallForms(table, catalogue, form);
        const auto pick = [&](const auto& forms) {
            return form == Form::Mmx ? forms.mmx : form == Form::Sse2 ? forms.sse2 : forms.generic;
        };
        EXPECT_EQ(table.moveNew, pick(catalogue.moveNew));
        EXPECT_EQ(table.findMemory, pick(catalogue.findMemory));
        EXPECT_EQ(table.compareMemNew, pick(catalogue.compareMemNew));
        EXPECT_EQ(table.filterText, pick(catalogue.filterText));
        EXPECT_EQ(table.cipher[2][7], pick(catalogue.cipher[2][7]));
        EXPECT_EQ(table.cipher[3][0], form == Form::Sse2 ? catalogue.cipher[3][0].sse2
                                                         : catalogue.cipher[3][0].generic);
    }
}

TEST(CpuProbeTest, EveryX8664ProcessorReachesTheSse2Level) {
    const CpuFeatures cpu = ProbeCpu();
    EXPECT_TRUE(cpu.hasCpuid);
    EXPECT_TRUE(cpu.mmx);
    EXPECT_TRUE(cpu.sse);
    EXPECT_TRUE(cpu.sse2);
    EXPECT_GE(cpu.extendedLeafMax, 0x80000001U);
    EXPECT_TRUE(ReachedLevels(cpu).sse2);
    EXPECT_EQ(ReachedLevels(cpu).mmx, cpu.amd3DNow);
}

} // namespace
