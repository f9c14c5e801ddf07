#include "cpu_features.h"
#include "crc32_two_lane.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"
#include "search_test_support.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::hal {
namespace {

using CrcForm = void (*)(std::uint32_t*, const void*, std::uint32_t);

struct NamedForm {
    const char* name;
    CrcForm fn;
    bool (*runs)(const CpuFeatures&); // whether this processor has the form's instructions
};

void PrintTo(const NamedForm& form, std::ostream* os) {
    *os << form.name;
}

bool Always(const CpuFeatures&) {
    return true;
}
bool HasClmul(const CpuFeatures& cpu) {
    return cpu.clmul;
}
bool HasAvx2Clmul(const CpuFeatures& cpu) {
    return cpu.avx2Clmul;
}
bool HasWideClmul(const CpuFeatures& cpu) {
    return cpu.wideClmul;
}

const NamedForm kForms[] = {{"Bytewise", CRC32UpdateBytewise, Always},
                            {"Sliced", CRC32UpdateSliced, Always},
                            {"Clmul", CRC32UpdateClmul, HasClmul},
                            {"ClmulAvx2", CRC32UpdateClmulAvx2, HasAvx2Clmul},
                            {"ClmulWide", CRC32UpdateClmulWide, HasWideClmul}};

bool Runs(const NamedForm& form) {
    static const CpuFeatures cpu = ProbeCpu();
    return form.runs(cpu);
}

class Crc32FormTest : public testing::TestWithParam<NamedForm> {
  protected:
    void SetUp() override {
        if (!Runs(GetParam())) GTEST_SKIP() << "the processor lacks this form's instructions";
    }
    std::uint32_t Crc(std::uint32_t state, std::string_view text) const {
        GetParam().fn(&state, text.data(), static_cast<std::uint32_t>(text.size()));
        return state;
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, Crc32FormTest, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Crc32FormTest, WorkedValuesFromZero) {
    struct Case {
        std::string_view text;
        std::uint32_t expected;
    };
    const Case cases[] = {{"a", 0xA864DB20}, {"ab", 0x0D4326D9}, {"abc", 0xB73D8601}};
    for (const auto& c : cases) {
        EXPECT_EQ(Crc(0, c.text), c.expected) << c.text;
    }
}

TEST_P(Crc32FormTest, ChainedCallsRestartBothLanesFromTheCombinedValue) {
    EXPECT_EQ(Crc(Crc(0, "ab"), "c"), 0xDE4E9944u);
    EXPECT_NE(Crc(Crc(0, "ab"), "c"), Crc(0, "abc"));
}

TEST_P(Crc32FormTest, LengthZeroLeavesAnyStateAlone) {
    for (std::uint32_t state : {0u, 1u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(Crc(state, ""), state);
    }
}

TEST_P(Crc32FormTest, TwoBytesFromZeroAreTwoTableEntries) {
    for (int b0 = 0; b0 < 256; b0 += 17) {
        for (int b1 = 0; b1 < 256; b1 += 13) {
            const char pair[] = {static_cast<char>(b0), static_cast<char>(b1)};
            EXPECT_EQ(Crc(0, std::string_view(pair, 2)), kCrc32Table[b0] ^ kCrc32Table[b1]);
        }
    }
}

TEST_P(Crc32FormTest, OneByteIsOneStepXorTheUntouchedLane) {
    const std::uint32_t state = 0x12345678;
    const std::uint32_t step = kCrc32Table[(state >> 24) ^ 0x61] ^ (state << 8);
    EXPECT_EQ(Crc(state, "a"), step ^ state);
}

// Every length up to 1,024 at every alignment within a cache line, and every length up to
// 4,096 at a few, each from a random chaining value: this crosses every boundary of the folding
// rounds (32, 128 and 256 input bytes) and of the table tail, at every parity.
TEST_P(Crc32FormTest, MatchesBytewiseOnEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    constexpr std::uint32_t kLongest = 4096;
    const auto data = testing_support::RandomBytes(rng, kLongest + 64);
    auto check = [&](std::uint32_t start, std::uint32_t length) {
        const auto seed = static_cast<std::uint32_t>(rng());
        std::uint32_t expected = seed;
        std::uint32_t got = seed;
        CRC32UpdateBytewise(&expected, data.data() + start, length);
        GetParam().fn(&got, data.data() + start, length);
        return testing::AssertionResult(got == expected)
               << "start " << start << " length " << length << " seed " << seed;
    };
    for (std::uint32_t start = 0; start < 64; ++start) {
        for (std::uint32_t length = 0; length <= 1024; ++length)
            ASSERT_TRUE(check(start, length));
    }
    for (std::uint32_t start : {0u, 1u, 7u, 33u}) {
        for (std::uint32_t length = 1025; length <= kLongest; ++length)
            ASSERT_TRUE(check(start, length));
    }
}

// Data of one repeated byte value (all zero, all ones) is where a wrong folding constant or a
// lost carry-less half cancels least; chained in pieces of odd sizes as the engine sums
// segments.
TEST_P(Crc32FormTest, UniformAndChainedDataMatchBytewise) {
    for (const std::uint8_t fill : {0x00, 0xFF, 0x80, 0x01}) {
        const std::vector<std::uint8_t> data(70001, fill);
        std::uint32_t expected = 0x89ABCDEF;
        std::uint32_t got = expected;
        std::size_t at = 0;
        for (std::uint32_t piece : {1u, 255u, 256u, 257u, 4097u, 65001u, 0u, 2134u}) {
            const auto length =
                static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - at));
            CRC32UpdateBytewise(&expected, data.data() + at, length);
            GetParam().fn(&got, data.data() + at, length);
            ASSERT_EQ(got, expected) << "fill " << int(fill) << " at " << at << " piece " << piece;
            at += length;
        }
        EXPECT_EQ(at, data.size());
    }
}

// Data flush against an inaccessible page on either side: a read past the length or before
// the start faults.
TEST_P(Crc32FormTest, ReadsOnlyTheGivenBytes) {
    std::mt19937 rng(13);
    testing_support::GuardedRegion region(4096);
    for (std::size_t length = 0; length <= 700; ++length) {
        const auto bytes = testing_support::RandomBytes(rng, length);
        std::uint32_t expected = 0;
        CRC32UpdateBytewise(&expected, bytes.data(), static_cast<std::uint32_t>(length));
        for (bool atEnd : {true, false}) {
            const auto placed = testing_support::PlaceCopy(region, bytes, atEnd);
            std::uint32_t state = 0;
            GetParam().fn(&state, placed.data(), static_cast<std::uint32_t>(length));
            ASSERT_EQ(state, expected) << length;
        }
    }
}

struct OracleCase {
    std::uint32_t state;
    std::vector<std::uint8_t> data;
};

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Runs the crcmod-based oracle over all cases at once; one hex value per case.
std::vector<std::uint32_t> RunOracle(const std::vector<OracleCase>& cases) {
    std::vector<std::uint8_t> blob;
    for (const auto& c : cases) {
        PutU32(blob, c.state);
        PutU32(blob, static_cast<std::uint32_t>(c.data.size()));
        blob.insert(blob.end(), c.data.begin(), c.data.end());
    }
    const oxa::test::ScratchFolder folder("oxa-crc");
    const oxa::test::CommandRun run = oxa::test::RunTool(
        {"/usr/bin/python3", std::string(OXA_SOURCE_DIR) + "/tests/primitives/crc_oracle.py",
         "cases", folder.File("cases", blob)});
    std::vector<std::uint32_t> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        values.push_back(static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 16)));
    return values;
}

TEST(Crc32OracleTest, EveryFormAgreesWithCrcmodLanes) {
    std::mt19937 rng(11);
    std::vector<OracleCase> cases;
    auto add = [&](std::uint32_t state, std::size_t length) {
        OracleCase c{state, std::vector<std::uint8_t>(length)};
        for (auto& b : c.data)
            b = static_cast<std::uint8_t>(rng());
        cases.push_back(std::move(c));
    };
    for (std::size_t length : {0, 1, 2, 3, 4, 15, 16, 17, 31, 32, 33, 255, 256, 4097}) {
        add(0, length);
        add(static_cast<std::uint32_t>(rng()), length);
    }
    for (int i = 0; i < 40; ++i)
        add(static_cast<std::uint32_t>(rng()), rng() % 2000);
    add(0, (1u << 20) + 7);

    const std::vector<std::uint32_t> expected = RunOracle(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "the crcmod oracle did not run";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (const auto& form : kForms) {
            if (!Runs(form)) continue;
            std::uint32_t state = cases[i].state;
            form.fn(&state, cases[i].data.data(), static_cast<std::uint32_t>(cases[i].data.size()));
            EXPECT_EQ(state, expected[i])
                << form.name << " case " << i << " length " << cases[i].data.size();
        }
    }
}

} // namespace
} // namespace oxa::hal
