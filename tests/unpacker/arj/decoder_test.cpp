// The ARJ decoders over streams built bit by bit: fixed one-symbol codes, the code-length
// code's forms, window edges, method 4's prefix codes, and every bound that damaged data can
// cross (counts, zero runs, lengths above 16, over-subscribed codes, distances, overruns,
// truncation). Real streams from the archiver are checked through the reader's tests.
#include "arj/decoder.h"

#include <array>
#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::arjtest {
namespace {

namespace arj = oxa::unp::arj;
using arj::DecodeError;

// Writes bits most significant first; the last byte is padded with zeros.
class BitWriter {
  public:
    BitWriter& Put(std::uint32_t value, unsigned width) {
        for (unsigned i = width; i-- > 0;) {
            current_ = static_cast<std::uint8_t>(current_ << 1 | ((value >> i) & 1));
            if (++used_ == 8) {
                bytes_.push_back(static_cast<std::byte>(current_));
                used_ = 0;
                current_ = 0;
            }
        }
        return *this;
    }
    BitWriter& Bits(std::string_view ones_and_zeros) {
        for (char c : ones_and_zeros)
            Put(c == '1' ? 1 : 0, 1);
        return *this;
    }
    std::vector<std::byte> Take() {
        if (used_ != 0) Put(0, 8 - used_);
        return std::move(bytes_);
    }

  private:
    std::vector<std::byte> bytes_;
    std::uint8_t current_ = 0;
    unsigned used_ = 0;
};

struct Collect final : arj::WindowSink {
    bool Take(std::span<const std::byte> piece) override {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        calls.push_back(piece.size());
        return true;
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<std::byte> bytes;
    std::vector<std::size_t> calls;
};

struct Decoded {
    std::expected<void, DecodeError> result;
    Collect out;
};

Decoded Decode(std::uint8_t method, std::uint32_t size, std::span<const std::byte> packed) {
    arj::Decoder decoder;
    arj::SpanInput input(packed);
    Decoded run;
    run.result = decoder.Decode(method, size, input, run.out);
    return run;
}

// Method 1 block pieces. A code sent with count 0 is one fixed symbol taking no bits.
void FixedT(BitWriter& w, std::uint32_t symbol) {
    w.Put(0, 5).Put(symbol, 5);
}
void FixedC(BitWriter& w, std::uint32_t symbol) {
    w.Put(0, 9).Put(symbol, 9);
}
void FixedP(BitWriter& w, std::uint32_t symbol) {
    w.Put(0, 5).Put(symbol, 5);
}

// A block whose C code has two symbols of length 1: the literal 'a' (bit 0) and the match
// of 256 bytes, symbol 509 (bit 1); every distance is the fixed P symbol.
std::vector<std::byte> TwoSymbolBlock(std::string_view symbolBits, std::uint32_t pSymbol) {
    BitWriter w;
    w.Put(0, 16); // block size: 65,536 symbols
    // T code, 4 lengths: symbol 0 (one zero length) 2 bits, symbol 1 unused, symbol 2 (a run
    // of 20 + 9 bits zero lengths) 2 bits, then 2 bits of zero run (none), symbol 3 (C length
    // 1) 1 bit. Canonical codes: 3 -> 0, 0 -> 10, 2 -> 11.
    w.Put(4, 5).Put(2, 3).Put(0, 3).Put(2, 3).Put(0, 2).Put(1, 3);
    w.Put(510, 9);                 // C lengths sent: all 510
    w.Bits("11").Put(97 - 20, 9);  // symbols 0..96 unused
    w.Bits("0");                   // 'a' (97): length 1
    w.Bits("11").Put(411 - 20, 9); // symbols 98..508 unused
    w.Bits("0");                   // 509: length 1
    FixedP(w, pSymbol);
    w.Bits(symbolBits);
    return w.Take();
}

TEST(ArjDecoder, AFixedLiteralFillsWindowsExactly) {
    struct Case {
        std::uint32_t size;
        std::vector<std::size_t> calls;
    };
    const Case cases[] = {
        {26'624, {26'624}},
        {26'625, {26'624, 1}},
        {2 * 26'624 + 7, {26'624, 26'624, 7}}, // within one block of 65,536 symbols
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Put(0, 16);
        FixedT(w, 0);
        FixedC(w, 'x');
        FixedP(w, 0);
        const auto packed = w.Take();
        const Decoded run = Decode(1, c.size, packed);
        ASSERT_TRUE(run.result) << c.size;
        EXPECT_EQ(run.out.calls, c.calls);
        EXPECT_EQ(run.out.text(), std::string(c.size, 'x'));
    }
}

// With the T count 0, every C length read is the fixed T symbol's, taking no bits.
TEST(ArjDecoder, AFixedTSymbolGivesEveryCLengthWithoutBits) {
    BitWriter w;
    w.Put(3, 16);
    FixedT(w, 5); // C length 3
    w.Put(8, 9);  // eight C lengths: symbols 0..7, 3 bits each (codes equal the symbols)
    FixedP(w, 0);
    w.Put(3, 3).Put(7, 3).Put(0, 3);
    const auto packed = w.Take();
    const Decoded run = Decode(2, 3, packed);
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.out.bytes ==
                (std::vector<std::byte>{std::byte{3}, std::byte{7}, std::byte{0}}));
}

TEST(ArjDecoder, MatchesRepeatTheBytesBefore) {
    // 'a', then 256 copies from distance 0 (the byte just written).
    const auto packed = TwoSymbolBlock("01", 0);
    const Decoded run = Decode(3, 257, packed);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.out.text(), std::string(257, 'a'));
}

TEST(ArjDecoder, BlocksBeginAgainAfterTheirSymbolCount) {
    BitWriter w;
    for (char c : {'p', 'q'}) {
        w.Put(2, 16); // two symbols per block
        FixedT(w, 0);
        FixedC(w, static_cast<std::uint32_t>(c));
        FixedP(w, 0);
    }
    const auto packed = w.Take();
    const Decoded run = Decode(1, 4, packed);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.out.text(), "ppqq");
}

// Damaged data may send a new block for every symbol, each costing a table build: the
// decoder asks its sink every 256 blocks, so a stop is seen long before a window fills.
TEST(ArjDecoder, BlockAfterBlockTheSinkIsPolled) {
    BitWriter w;
    for (int i = 0; i < 1000; ++i) {
        w.Put(1, 16); // one symbol per block
        FixedT(w, 0);
        FixedC(w, 'k');
        FixedP(w, 0);
    }
    const auto packed = w.Take();
    const Decoded all = Decode(1, 1000, packed);
    ASSERT_TRUE(all.result);
    EXPECT_EQ(all.out.text(), std::string(1000, 'k'));

    struct Stopping final : arj::WindowSink {
        bool Take(std::span<const std::byte> piece) override {
            taken += piece.size();
            return true;
        }
        bool Poll() override {
            ++polls;
            return false;
        }
        std::size_t taken = 0;
        int polls = 0;
    } stopping;
    arj::Decoder decoder;
    arj::SpanInput input(packed);
    const auto stopped = decoder.Decode(1, 1000, input, stopping);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), DecodeError::kStopped);
    EXPECT_EQ(stopping.polls, 1);
    EXPECT_EQ(stopping.taken, 0u); // nothing flushed: the stop came before the window filled
}

// What damaged data can say, each refused before anything is read or written outside the
// decoder's arrays or the window.
TEST(ArjDecoder, DamagedStreamsAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::byte> packed;
        std::uint32_t size;
        DecodeError error;
    };
    std::vector<Case> cases;
    {
        BitWriter w; // T count 20 of 19
        w.Put(1, 16).Put(20, 5);
        cases.push_back({"t_count", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // P count 18 of 17
        w.Put(1, 16);
        FixedT(w, 0);
        FixedC(w, 'a');
        w.Put(18, 5);
        cases.push_back({"p_count", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // C count 511 of 510
        w.Put(1, 16);
        FixedT(w, 0);
        w.Put(511, 9);
        cases.push_back({"c_count", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // a zero run of 20 + 511 C lengths
        w.Put(1, 16);
        FixedT(w, 2);
        w.Put(510, 9).Put(511, 9);
        cases.push_back({"c_zero_run", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // a T length of 7 + 13 = 20
        w.Put(1, 16).Put(1, 5).Bits("111"
                                    "1111111111111"
                                    "0");
        cases.push_back({"length_20", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // three T lengths of 1: over-subscribed
        w.Put(1, 16).Put(3, 5).Put(1, 3).Put(1, 3).Put(1, 3);
        cases.push_back({"over_subscribed", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // the fixed C symbol 510 does not exist
        w.Put(1, 16);
        FixedT(w, 0);
        FixedC(w, 510);
        FixedP(w, 0);
        cases.push_back({"fixed_c_out_of_range", w.Take(), 1, DecodeError::kBadCode});
    }
    {
        BitWriter w; // one C code of length 1: the bit 1 reaches no symbol
        w.Put(1, 16);
        FixedT(w, 3); // C length 1
        w.Put(1, 9);  // one C length: symbol 0
        FixedP(w, 0);
        w.Bits("1");
        cases.push_back({"incomplete_code", w.Take(), 1, DecodeError::kBadCode});
    }
    // A match first: nothing lies before it.
    cases.push_back(
        {"distance_before_start", TwoSymbolBlock("1", 0), 256, DecodeError::kBadDistance});
    // 'a', then a distance of 2^15 + 0 (P symbol 16, 15 zero bits).
    cases.push_back({"distance_past_window",
                     TwoSymbolBlock("01"
                                    "000000000000000",
                                    16),
                     257, DecodeError::kBadDistance});
    // 'a', then 256 bytes where 9 remain.
    cases.push_back({"overrun", TwoSymbolBlock("01", 0), 10, DecodeError::kOverrun});
    {
        BitWriter w; // method 4: one literal, then the data ends
        w.Bits("0").Put('z', 8);
        cases.push_back({"truncated", w.Take(), 100, DecodeError::kTruncated});
    }
    for (const Case& c : cases) {
        const std::uint8_t method = std::string_view(c.name) == "truncated" ? 4 : 1;
        const Decoded run = Decode(method, c.size, c.packed);
        ASSERT_FALSE(run.result) << c.name;
        EXPECT_EQ(run.result.error(), c.error)
            << c.name << ": " << arj::Describe(run.result.error());
        EXPECT_LE(run.out.bytes.size(), c.size) << c.name;
    }
}

TEST(ArjDecoder, NoDataDecodesNothingButAnEmptyItem) {
    EXPECT_TRUE(Decode(1, 0, {}).result);
    const Decoded run = Decode(1, 5, {});
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error(), DecodeError::kTruncated);
    EXPECT_FALSE(Decode(0, 5, {}).result);
    EXPECT_FALSE(Decode(5, 5, {}).result);
}

// Method 4: "0" + 8 bits is a literal; "1 0 b" is a match of 3 + b, then "0" + 9 bits of
// distance.
TEST(ArjDecoder, FastMethodLiteralsAndMatches) {
    for (std::uint32_t b : {0u, 1u}) {
        BitWriter w;
        w.Bits("0").Put('A', 8).Bits("0").Put('B', 8);
        w.Bits("10").Put(b, 1).Bits("0").Put(1, 9); // from distance 1: two bytes back
        const auto packed = w.Take();
        const Decoded run = Decode(4, 5 + b, packed);
        ASSERT_TRUE(run.result) << b;
        EXPECT_EQ(run.out.text(), b == 0 ? "ABABA" : "ABABAB");
    }
}

// Longest prefixes: 7 ones select 7 length bits (lengths up to 256), 4 ones 13 distance bits.
TEST(ArjDecoder, FastMethodLongestCodesAndWindowWrap) {
    const std::uint32_t size = 40'000;
    BitWriter w;
    w.Bits("0").Put('A', 8).Bits("0").Put('B', 8).Bits("0").Put('C', 8);
    std::uint32_t produced = 3;
    while (produced < size) {
        const std::uint32_t length = std::min<std::uint32_t>(256, size - produced);
        const std::uint32_t code = length - 2;
        if (code >= 127) {
            w.Bits("1111111").Put(code - 127, 7);
        } else {
            const unsigned width = std::bit_width(code + 1) - 1; // code = 2^width - 1 + raw
            w.Put((1u << width) - 1, width).Put(0, 1).Put(code - ((1u << width) - 1), width);
        }
        w.Bits("0").Put(2, 9); // from distance 2: three bytes back
        produced += length;
    }
    const auto packed = w.Take();
    const Decoded run = Decode(4, size, packed);
    ASSERT_TRUE(run.result) << arj::Describe(run.result.error());
    ASSERT_EQ(run.out.bytes.size(), size);
    EXPECT_EQ(run.out.calls.front(), arj::kWindowSize);
    std::string expected;
    while (expected.size() < size)
        expected += "ABC";
    expected.resize(size);
    EXPECT_EQ(run.out.text(), expected);

    BitWriter far; // distance 7,680 + 13 bits, far before the first byte
    far.Bits("0").Put('A', 8).Bits("10").Put(0, 1).Bits("1111").Put(0, 13);
    const auto farPacked = far.Take();
    const Decoded farRun = Decode(4, 4, farPacked);
    ASSERT_FALSE(farRun.result);
    EXPECT_EQ(farRun.result.error(), DecodeError::kBadDistance);
}

// Codes longer than the one-step table are decoded canonically: lengths 1, 2, ..., 15, 16, 16.
TEST(ArjDecoder, CodesLongerThanTheTableDecode) {
    std::array<std::uint8_t, 17> lengths{};
    for (unsigned s = 0; s < 16; ++s)
        lengths[s] = static_cast<std::uint8_t>(s + 1);
    lengths[16] = 16;
    arj::HuffmanCode<17, 8> code;
    ASSERT_TRUE(code.Build(lengths));
    BitWriter w;
    for (unsigned s = 0; s < 17; ++s) { // symbol s < 16: s ones and a zero; 16: sixteen ones
        w.Put((1u << std::min(s, 15u)) - 1, std::min(s, 15u));
        w.Put(s == 16 ? 1 : 0, 1);
    }
    const auto packed = w.Take();
    arj::SpanInput input(packed);
    arj::BitReader bits;
    bits.Reset(&input);
    for (unsigned s = 0; s < 17; ++s) {
        bits.Fill();
        const auto got = code.Decode(bits);
        ASSERT_TRUE(got) << s;
        EXPECT_EQ(*got, s);
    }
    EXPECT_FALSE(bits.Overread());
}

} // namespace
} // namespace oxa::arjtest
