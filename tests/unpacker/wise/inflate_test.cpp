// The Wise deflate decoder: zlib's streams of every level and strategy decode to the same
// bytes and end at the same input byte; hand-made streams show the decoder's own rules for
// stored, fixed, dynamic and type-3 blocks, for incomplete codes and for input that ends
// early; damaged copies of zlib streams agree with zlib wherever zlib accepts them.
#include "deflate_streams.h"
#include "wise/inflate.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <zlib.h>

namespace oxa::wisetest {
namespace {

namespace wise = oxa::unp::wise;

class Recorder final : public wise::InflateOutput {
  public:
    bool Put(std::span<const std::byte> bytes) override {
        puts.push_back(bytes.size());
        this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
        return puts.size() < stopAfter;
    }
    Bytes bytes;
    std::vector<std::size_t> puts;
    std::size_t stopAfter = SIZE_MAX;
};

struct Decoded {
    Bytes bytes;
    std::vector<std::size_t> puts;
    wise::InflateResult result;
};

Decoded Decode(std::span<const std::byte> stream, std::size_t piece = SIZE_MAX) {
    wise::SpanInflateInput input(stream, piece);
    Recorder out;
    const auto result = wise::Inflate(input, out);
    return {std::move(out.bytes), std::move(out.puts), result};
}

Bytes Concat(Bytes a, std::span<const std::byte> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- valid streams: zlib is the oracle ------------------------------------------------------

TEST(WiseInflate, DecodesZlibStreamsOfEveryLevelAndStrategyAndStopsAtTheirEnd) {
    const Bytes trailer = ToBytes("\x12\x34\x56\x78PK\x03\x04"); // a CRC, then the next item
    const std::size_t sizes[] = {0, 1, 300, 32767, 32768, 40000, 150000};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (std::size_t size : sizes) {
        const Bytes data = SampleData(size, static_cast<std::uint32_t>(size));
        for (int level : {0, 1, 6, 9}) {
            for (int strategy : strategies) {
                const Bytes stream = ZlibDeflate(data, level, strategy);
                const Bytes withTrailer = Concat(stream, trailer);
                for (std::size_t piece : {SIZE_MAX, std::size_t{1}, std::size_t{16384}}) {
                    if (piece == 1 && size > 40000) continue; // the edges are crossed already
                    const Decoded d = Decode(withTrailer, piece);
                    SCOPED_TRACE(testing::Message()
                                 << "size " << size << " level " << level << " strategy "
                                 << strategy << " piece " << piece);
                    EXPECT_EQ(d.result.status, 0);
                    EXPECT_EQ(d.result.consumed, stream.size());
                    EXPECT_FALSE(d.result.aborted);
                    ASSERT_EQ(d.bytes.size(), data.size());
                    EXPECT_TRUE(d.bytes == data);
                }
            }
        }
    }
}

TEST(WiseInflate, OutputLeavesInWholeWindowsAndALastPartialOne) {
    const Bytes data = SampleData(100000, 7);
    const Decoded d = Decode(ZlibDeflate(data));
    EXPECT_EQ(d.puts, (std::vector<std::size_t>{32768, 32768, 32768, 1696}));
}

TEST(WiseInflate, AnOutputThatRefusesStopsDecodingAtOnce) {
    const Bytes stream = ZlibDeflate(SampleData(200000, 3));
    wise::SpanInflateInput input(stream, SIZE_MAX);
    Recorder out;
    out.stopAfter = 2;
    const auto result = wise::Inflate(input, out);
    EXPECT_TRUE(result.aborted);
    EXPECT_EQ(out.puts.size(), 2u);
    EXPECT_LT(result.consumed, stream.size());
}

// --- the decoder's own rules, on hand-made streams ------------------------------------------

struct RuleCase {
    const char* what;
    Bytes stream;
    Bytes expected;
    std::uint16_t status;
    std::size_t consumed;
};

// A dynamic block header with a code-length code of four 2-bit codes.
BitWriter& DynamicHeader(BitWriter& w, bool final, unsigned hlit, unsigned hdist) {
    // Code-length code: symbols 1, 2, 16 and 17 get 2 bits (a complete code of four).
    // Order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15: HCLEN = 19.
    w.Header(final, 2).Bits(hlit - 257, 5).Bits(hdist - 1, 5).Bits(19 - 4, 4);
    constexpr unsigned kOrder[] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (unsigned symbol : kOrder)
        w.Bits(symbol == 1 || symbol == 2 || symbol == 16 || symbol == 17 ? 2 : 0, 3);
    return w;
}
// Canonical codes of that code-length code: 1 -> 00, 2 -> 01 (unused), 16 -> 10, 17 -> 11.
void Cl1(BitWriter& w) {
    w.Code(0, 2);
}
void Cl16(BitWriter& w, unsigned repeat) {
    w.Code(2, 2).Bits(repeat - 3, 2);
}
void Cl17(BitWriter& w, unsigned zeros) {
    w.Code(3, 2).Bits(zeros - 3, 3);
}
// n >= 3 zero lengths, in runs of 3..10 (code 17).
void Zeros(BitWriter& w, unsigned n) {
    while (n > 0) {
        unsigned k = std::min(n, 10u);
        if (n - k > 0 && n - k < 3) k = n - 3; // leave a run of at least 3
        Cl17(w, k);
        n -= k;
    }
}

std::vector<RuleCase> RuleCases() {
    std::vector<RuleCase> cases;
    {
        BitWriter w;
        w.Stored(true, {});
        cases.push_back({"a final empty stored block puts out nothing", w.Take(), {}, 0, 5});
    }
    {
        BitWriter w;
        w.Header(false, 3).Stored(true, ToBytes("after"));
        cases.push_back({"a block of type 3 is passed over", w.Take(), ToBytes("after"), 0, 10});
    }
    {
        BitWriter w;
        w.Header(false, 1);
        for (int i = 0; i < 10; ++i)
            w.FixedLiteral('a' + i);
        w.FixedMatch(258, 32768).FixedLiteral(256).Header(true, 1).FixedLiteral(256);
        Bytes expect = ToBytes("abcdefghij");
        expect.insert(expect.end(), 258, std::byte{0}); // before the output: zeros
        const Bytes s = w.Take();
        cases.push_back({"a distance before the first byte copies zeros", s, expect, 0, s.size()});
    }
    {
        BitWriter w;
        w.Header(true, 1).FixedLiteral('x').FixedLiteral(257).Code(31, 5).FixedLiteral(256);
        const Bytes s = w.Take();
        cases.push_back({"fixed distance code 11111 has no leaf and decodes as distance 1", s,
                         ToBytes("xxxx"), 0, s.size()});
    }
    {
        BitWriter w;
        w.Header(true, 1).FixedLiteral('x').FixedLiteral(257).Code(30, 5).FixedLiteral(256);
        cases.push_back({"fixed distance symbol 30 is refused", w.Take(), {}, wise::kBadSymbol, 3});
    }
    {
        BitWriter w;
        w.Header(true, 1).FixedLiteral('x').FixedLiteral(286);
        cases.push_back(
            {"literal/length symbol 286 is refused", w.Take(), {}, wise::kBadSymbol, 3});
    }
    {
        BitWriter w;
        w.Header(true, 0).AlignToByte().Bits(5, 16).Bits(5, 16);
        cases.push_back(
            {"a stored length whose complement disagrees", w.Take(), {}, wise::kStoredLength, 5});
    }
    {
        BitWriter w;
        w.Header(true, 1);
        for (char c : std::string_view("abcdef"))
            w.FixedLiteral(static_cast<unsigned>(c));
        Bytes s = w.Take();
        s.pop_back(); // ends inside the code of 'f' (or just before it)
        cases.push_back({"input that ends inside a literal keeps the last window back",
                         s,
                         {},
                         wise::kInputRanOut,
                         s.size()});
    }
    {
        // Literal/length code: 'a' and 256 with length 1, everything else 0. Distance code:
        // one code of length 1, which RFC 1951 allows and this decoder refuses.
        BitWriter w;
        w.Stored(false, ToBytes("kept"));
        DynamicHeader(w, false, 257, 1);
        Zeros(w, 97);
        Cl1(w); // 'a'
        Zeros(w, 158);
        Cl1(w); // 256
        Cl1(w); // the one distance code
        w.Stored(true, ToBytes("lost"));
        const Bytes s = w.Take();
        cases.push_back({"a single distance code of length 1 is refused, nothing after it put out",
                         s,
                         {},
                         wise::kDistancesIncomplete,
                         s.size() - 4});
    }
    {
        // Code 16 as the very first code length repeats 0: 'a' and 256 then get length 1 as
        // before, and the block decodes.
        BitWriter w;
        DynamicHeader(w, true, 257, 2);
        Cl16(w, 6); // six zeros
        Zeros(w, 91);
        Cl1(w); // 'a'
        Zeros(w, 158);
        Cl1(w); // 256
        Cl1(w); // distance 0: length 1
        Cl1(w); // distance 1: length 1
        w.Code(0, 1).Code(0, 1).Code(1, 1);
        const Bytes s = w.Take();
        cases.push_back({"code 16 first repeats length 0", s, ToBytes("aa"), 0, s.size()});
    }
    {
        BitWriter w;
        w.Header(true, 2).Bits(30, 5).Bits(0, 5).Bits(15, 4); // HLIT 287
        cases.push_back({"HLIT 287 is refused", w.Take(), {}, wise::kTooManyLiterals, 3});
    }
    {
        // Code-length code: one symbol of length 1 (incomplete).
        BitWriter w;
        w.Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(1, 3).Bits(0, 3).Bits(0, 3).Bits(0,
                                                                                                 3);
        cases.push_back({"an incomplete code-length code is refused",
                         w.Take(),
                         {},
                         wise::kCodeLengthsIncomplete,
                         4});
    }
    {
        // Code-length code: three symbols of length 1: the last finds no place.
        BitWriter w;
        w.Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(0, 4).Bits(1, 3).Bits(1, 3).Bits(1, 3).Bits(0,
                                                                                                 3);
        cases.push_back({"an over-subscribed code-length code is refused",
                         w.Take(),
                         {},
                         wise::kCodeLengthsOverfull,
                         4});
    }
    return cases;
}

TEST(WiseInflate, FollowsItsOwnRulesOnHandMadeStreams) {
    for (const RuleCase& c : RuleCases()) {
        for (std::size_t piece : {SIZE_MAX, std::size_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.what << ", piece " << piece);
            const Decoded d = Decode(c.stream, piece);
            EXPECT_EQ(d.result.status, c.status);
            EXPECT_EQ(d.result.consumed, c.consumed);
            EXPECT_TRUE(d.bytes == c.expected) << d.bytes.size() << " bytes";
        }
    }
}

// The window is not cleared for each stream: what an earlier decoder left in the same memory
// must not show through where a distance reaches before the stream's first byte.
TEST(WiseInflate, ADistanceBeforeTheFirstByteReadsZerosAfterAnEarlierStream) {
    const auto cases = RuleCases();
    const auto far = std::find_if(cases.begin(), cases.end(), [](const RuleCase& c) {
        return std::string_view(c.what) == "a distance before the first byte copies zeros";
    });
    ASSERT_NE(far, cases.end());
    const Bytes filler(32768, std::byte{0xA5});
    BitWriter w;
    w.Header(true, 0).AlignToByte().Bits(32768, 16).Bits(static_cast<std::uint16_t>(~32768u), 16);
    for (std::byte b : filler)
        w.Bits(std::to_integer<std::uint32_t>(b), 8);
    const Bytes dirty = w.Take();
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(Decode(dirty).bytes == filler);
        const Decoded d = Decode(far->stream);
        EXPECT_TRUE(d.bytes == far->expected) << "round " << round;
    }
}

// An installer's search decodes hundreds of trial streams with one decoder: each decodes as a
// fresh decoder decodes it, whatever the streams before it left in the window and the trees
// (a dynamic block that failed half-way, a fixed block, a full window of other bytes).
TEST(WiseInflate, OneDecoderReusedAcrossStreamsDecodesEachAsAFreshOne) {
    std::vector<Bytes> streams;
    BitWriter filler;
    filler.Header(true, 0).AlignToByte().Bits(32768, 16).Bits(static_cast<std::uint16_t>(~32768u),
                                                              16);
    for (int i = 0; i < 32768; ++i)
        filler.Bits(0xA5, 8);
    streams.push_back(filler.Take());
    for (const RuleCase& c : RuleCases()) {
        streams.push_back(c.stream);
        streams.push_back(streams.front()); // the window full of other bytes again
    }
    std::mt19937 rng(41);
    for (int round = 0; round < 300; ++round) {
        Bytes s =
            ZlibDeflate(SampleData(100 + rng() % 40000, rng()), 1 + static_cast<int>(rng() % 9),
                        round % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        if (round % 2 == 1) s[rng() % s.size()] ^= std::byte(1u << (rng() % 8));
        streams.push_back(std::move(s));
    }
    wise::Inflater reused;
    int i = 0;
    for (const Bytes& s : streams) {
        SCOPED_TRACE(i);
        const wise::InflateOptions options{.stopAtError = i++ % 2 == 0};
        wise::SpanInflateInput freshInput(s, 1000);
        Recorder fresh;
        const auto expected = wise::Inflate(freshInput, fresh, options);
        wise::SpanInflateInput reusedInput(s, 1000);
        Recorder out;
        const auto got = reused.Run(reusedInput, out, options);
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.consumed, expected.consumed);
        EXPECT_EQ(got.aborted, expected.aborted);
        EXPECT_EQ(out.puts, fresh.puts);
        EXPECT_TRUE(out.bytes == fresh.bytes);
    }
}

// A final stored block stating `length` bytes, followed by `data` (which may be fewer).
Bytes FinalStoredBlock(std::uint16_t length, std::span<const std::byte> data) {
    BitWriter w;
    w.Header(true, 0).AlignToByte().Bits(length, 16).Bits(static_cast<std::uint16_t>(~length), 16);
    for (std::byte b : data)
        w.Bits(std::to_integer<std::uint32_t>(b), 8);
    return w.Take();
}

TEST(WiseInflate, AStoredBlockOf40000BytesLeavesAsAWholeWindowThenTheRest) {
    const Bytes data = SampleData(40000, 9);
    const Decoded d = Decode(FinalStoredBlock(40000, data), 1000);
    EXPECT_EQ(d.puts, (std::vector<std::size_t>{32768, 7232}));
    EXPECT_TRUE(d.bytes == data);
}

TEST(WiseInflate, AFixedDistanceOf32768CopiesAcrossTheWindowsWrap) {
    const Bytes data = SampleData(32768, 11);
    BitWriter w;
    w.Stored(false, std::span(data).first(32768 / 2)).Stored(false, std::span(data).subspan(16384));
    w.Header(true, 1).FixedMatch(3, 32768).FixedLiteral(256);
    const Decoded d = Decode(w.Take());
    ASSERT_EQ(d.bytes.size(), 32771u);
    EXPECT_TRUE(std::equal(d.bytes.begin() + 32768, d.bytes.end(), data.begin()));
}

TEST(WiseInflate, StoredBytesPastTheEndComeAsZerosAndNoMoreBlocksAreRead) {
    BitWriter w;
    w.Header(false, 0).AlignToByte().Bits(6, 16).Bits(static_cast<std::uint16_t>(~6u), 16);
    Bytes s = w.Take();
    for (char c : std::string_view("abc"))
        s.push_back(std::byte(c));
    const Decoded d = Decode(s);
    EXPECT_EQ(d.result.status, 0);
    EXPECT_EQ(d.result.consumed, s.size());
    EXPECT_TRUE(d.bytes == Concat(ToBytes("abc"), Bytes(3, std::byte{0})));
}

// A stored length that runs far past the input: the zeros fill whole windows, whatever pieces
// the input came in, and none of them counts as consumed.
TEST(WiseInflate, AStoredBlockLongerThanTheInputEndsInWindowsOfZeros) {
    const Bytes data = SampleData(100, 5);
    const Bytes s = FinalStoredBlock(40000, data);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
        SCOPED_TRACE(piece);
        const Decoded d = Decode(s, piece);
        EXPECT_EQ(d.result.status, 0);
        EXPECT_EQ(d.result.consumed, s.size());
        EXPECT_EQ(d.puts, (std::vector<std::size_t>{32768, 7232}));
        EXPECT_TRUE(d.bytes == Concat(data, Bytes(40000 - data.size(), std::byte{0})));
    }
}

TEST(WiseInflate, AfterAnErrorLaterBlocksAreReadButPutOutNothing) {
    BitWriter w;
    w.Header(false, 1).FixedLiteral('x').FixedLiteral(286); // error
    w.Header(false, 1);                                     // skipped: nothing decoded
    w.Stored(true, ToBytes("never"));                       // read, not copied
    const Bytes s = w.Take();
    const Decoded d = Decode(s);
    EXPECT_EQ(d.result.status, wise::kBadSymbol);
    EXPECT_TRUE(d.bytes.empty());
    // The stored block's length was read; its bytes were not.
    EXPECT_EQ(d.result.consumed, s.size() - 5);

    // Told to stop at the error, the decoder reads nothing after the bad symbol.
    wise::SpanInflateInput input(s, SIZE_MAX);
    Recorder out;
    const auto stopped = wise::Inflate(input, out, {.stopAtError = true});
    EXPECT_EQ(stopped.status, wise::kBadSymbol);
    EXPECT_EQ(stopped.consumed, 3u); // header, 'x' and symbol 286: 19 bits
    EXPECT_TRUE(out.bytes.empty());
}

// --- damaged streams: zlib agrees wherever it accepts ---------------------------------------

TEST(WiseInflate, DamagedStreamsThatZlibAcceptsDecodeAsZlibDecodesThem) {
    std::mt19937 rng(5);
    int agreed = 0;
    for (int round = 0; round < 1500; ++round) {
        const Bytes data = SampleData(200 + rng() % 3000, rng());
        Bytes s = ZlibDeflate(data, 1 + static_cast<int>(rng() % 9),
                              round % 3 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f)
            s[rng() % s.size()] ^= std::byte(1u << (rng() % 8));
        const auto oracle = ZlibInflate(s);
        const Decoded d = Decode(s, round % 2 == 0 ? SIZE_MAX : 7);
        if (!oracle) continue;
        SCOPED_TRACE(round);
        if (d.result.status == 0) {
            ++agreed;
            EXPECT_EQ(d.result.consumed, oracle->consumed);
            EXPECT_TRUE(d.bytes == oracle->bytes);
        } else {
            // zlib accepts incomplete single-symbol distance codes; this decoder does not.
            EXPECT_TRUE(d.result.status == wise::kDistancesIncomplete ||
                        d.result.status == wise::kLiteralsIncomplete)
                << std::hex << d.result.status;
        }
    }
    EXPECT_GT(agreed, 10); // the sweep reached streams zlib still accepts
}

} // namespace
} // namespace oxa::wisetest
