// The VBA source decompressor: the published examples, round trips through the test encoder
// (stored chunks, 256 and 257 chunks), damaged containers, the cap and the budget.
#include "mutation.h"
#include "ole2/ovba_decompress.h"
#include "ovba_encoder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace oxa::oletest {
namespace {

namespace ole2 = oxa::unp::ole2;
using ole2::DecompressOvba;
using ole2::OvbaEnd;

constexpr std::size_t kCap = 16u << 20;

Bytes Hex(std::initializer_list<int> values) {
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<std::byte>(v));
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Text with the character mix of module source, repeating only in the long run.
std::string SourceLike(std::size_t size, unsigned seed) {
    std::string s;
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += "Sub Proc" + std::to_string((x >> 16) % 977) + "()\r\n    MsgBox \"" +
             std::to_string(x % 100000) + "\"\r\nEnd Sub\r\n";
    }
    s.resize(size);
    return s;
}

// Bytes no copy token can shorten: the encoder stores such chunks as they are.
std::string Noise(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed + 7;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return s;
}

std::string Decoded(const Bytes& container, std::size_t cap = kCap) {
    auto r = DecompressOvba(container, cap);
    EXPECT_TRUE(r.has_value()) << r.error();
    if (!r) return {};
    EXPECT_EQ(r->end, OvbaEnd::Complete) << r->why;
    return r->text;
}

// Two worked examples of the published format description.
TEST(OvbaDecompress, PublishedExamplesDecode) {
    EXPECT_EQ(Decoded(Hex({0x01, 0x19, 0xB0, 0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,
                           0x67, 0x68, 0x00, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
                           0x70, 0x00, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x2E})),
              "abcdefghijklmnopqrstuv.");
    EXPECT_EQ(
        Decoded(Hex({0x01, 0x2F, 0xB0, 0x00, 0x23, 0x61, 0x61, 0x61, 0x62, 0x63, 0x64, 0x65, 0x82,
                     0x66, 0x00, 0x70, 0x61, 0x67, 0x68, 0x69, 0x6A, 0x01, 0x38, 0x08, 0x61, 0x6B,
                     0x6C, 0x00, 0x30, 0x6D, 0x6E, 0x6F, 0x70, 0x06, 0x71, 0x02, 0x70, 0x04, 0x10,
                     0x72, 0x73, 0x74, 0x75, 0x76, 0x10, 0x77, 0x78, 0x79, 0x7A, 0x00, 0x3C})),
        "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa");
}

struct RoundTrip {
    const char* name;
    std::string text;
    std::uint64_t chunks;
};

// Through the encoder and back; every case ends Complete with every chunk decoded. Stored
// chunks (noise) sit at the start, the middle and the end of a module.
TEST(OvbaDecompress, EncodedTextComesBackWhole) {
    const RoundTrip cases[] = {
        {"short", "Attribute VB_Name = \"Module1\"\r\n", 1},
        {"one_full_chunk", SourceLike(4096, 1), 1},
        {"one_past_a_chunk", SourceLike(4097, 2), 2},
        {"runs", std::string(20000, 'a') + "X" + std::string(9000, 'b'), 8},
        {"stored_first", Noise(4096, 3) + SourceLike(5000, 3), 3},
        {"stored_middle", SourceLike(4096, 4) + Noise(4096, 4) + "MARKER_AFTER_STORED", 3},
        {"stored_last", SourceLike(4096, 5) + Noise(4096, 5), 2},
        {"stored_every_chunk", Noise(3 * 4096, 6), 3},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = DecompressOvba(CompressOvba(c.text), kCap);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->end, OvbaEnd::Complete) << r->why;
        EXPECT_EQ(r->chunks, c.chunks);
        EXPECT_TRUE(r->text == c.text);
    }
}

// A count kept in 8 bits loses every chunk of a 256-chunk module and all but the first of a
// 257-chunk one; the marker stands in the last chunk.
TEST(OvbaDecompress, ChunkCountsPast255DecodeEveryChunk) {
    for (const std::size_t chunks : {255u, 256u, 257u}) {
        SCOPED_TRACE(chunks);
        std::string text = SourceLike(chunks * 4096 - 32, unsigned(chunks));
        text += "Shell \"LAST_CHUNK_MARKER\" ' tail";
        text.resize(chunks * 4096);
        const Bytes container = CompressOvba(text);
        auto r = DecompressOvba(container, kCap);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->chunks, chunks);
        EXPECT_TRUE(r->text == text);
        EXPECT_NE(r->text.find("LAST_CHUNK_MARKER"), std::string::npos);
    }
}

// A chunk that decodes to less than 4,096 bytes before the last one: the next chunk still
// starts at its own slot, and the gap is zeros, not leftovers of earlier allocations.
TEST(OvbaDecompress, ShortChunkLeavesAZeroFilledGap) {
    const Bytes container =
        Concat({Hex({0x01}), CompressedChunk("first chunk"), CompressedChunk("second")});
    const std::string text = Decoded(container);
    ASSERT_EQ(text.size(), 4096u + 6);
    EXPECT_EQ(text.substr(0, 11), "first chunk");
    EXPECT_EQ(text.substr(11, 4096 - 11), std::string(4096 - 11, '\0'));
    EXPECT_EQ(text.substr(4096), "second");
}

struct Damaged {
    const char* name;
    Bytes container;
    OvbaEnd end;
    std::string text; // what comes out before the damage
};

TEST(OvbaDecompress, DamagedContainersKeepTheChunksBeforeTheDamage) {
    const std::string a = SourceLike(4096, 11);
    const Bytes good = CompressedChunk(a);
    Bytes cut = CompressedChunk("cut short here");
    cut.resize(cut.size() - 5);
    Bytes storedShort = StoredChunk("abc");
    storedShort[0] = std::byte{0x02}; // declares 3 bytes
    storedShort.resize(2 + 3);
    Bytes storedCut = StoredChunk(std::string(4096, 's'));
    storedCut.resize(1000);
    const Damaged cases[] = {
        {"bad_second_header", Concat({Hex({0x01}), good, Hex({0x00, 0x00, 0x41})}),
         OvbaEnd::Damaged, a},
        {"header_without_signature_bits", Concat({Hex({0x01}), good, Hex({0xFF, 0x8F, 0x41})}),
         OvbaEnd::Damaged, a},
        {"second_chunk_cut", Concat({Hex({0x01}), good, cut}), OvbaEnd::Damaged, a + "cut short"},
        {"stored_chunk_of_3_bytes", Concat({Hex({0x01}), good, storedShort}), OvbaEnd::Damaged,
         a + "abc"},
        {"stored_chunk_cut", Concat({Hex({0x01}), good, storedCut}), OvbaEnd::Damaged,
         a + std::string(998, 's')},
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = DecompressOvba(c.container, kCap);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->end, c.end);
        EXPECT_FALSE(r->why.empty());
        EXPECT_TRUE(r->text == c.text) << r->text.size();
    }
}

TEST(OvbaDecompress, NoChunkIsAnError) {
    const Bytes cases[] = {{}, Hex({0x01}), Hex({0x01, 0x00}), Hex({0x01, 0x41, 0x42, 0x43})};
    for (const Bytes& c : cases) {
        auto r = DecompressOvba(c, kCap);
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().empty());
    }
}

// Copy tokens that reach before the output or past the slot are dropped with the rest of
// their flag byte; the next byte is read as a flag byte and decoding goes on.
TEST(OvbaDecompress, CopyTokensOutsideTheOutputAreDropped) {
    // Flag 0x01, then a copy token 00 41 at position 0 (offset 3 reaches before the output):
    // it is dropped, its first byte becomes the next flag byte (0x00: eight literals) and its
    // second byte the first literal.
    const Bytes before =
        Hex({0x01, 0x09, 0xB0, 0x01, 0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
    EXPECT_EQ(Decoded(before), "ABCDEFGH");
    // A full slot (a run of 4,096 'a') followed by one more literal: the literal is dropped.
    Bytes full = CompressedChunk(std::string(4096, 'a'));
    full.push_back(std::byte{0x00});
    full.push_back(std::byte{'Z'});
    const std::size_t data = full.size() - 2;
    full[0] = static_cast<std::byte>((data - 1) & 0xFF);
    full[1] = static_cast<std::byte>(0xB0 | ((data - 1) >> 8));
    EXPECT_EQ(Decoded(Concat({Hex({0x01}), full})), std::string(4096, 'a'));
}

TEST(OvbaDecompress, OutputStopsAtTheCap) {
    const std::string text = SourceLike(5 * 4096 + 100, 21);
    const Bytes container = CompressOvba(text);
    for (const std::size_t cap : {std::size_t{1}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(cap);
        auto r = DecompressOvba(container, cap);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->end, OvbaEnd::OverCap);
        EXPECT_TRUE(r->text == text.substr(0, cap));
    }
    auto exact = DecompressOvba(container, text.size());
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->end, OvbaEnd::Complete);
}

TEST(OvbaDecompress, BudgetRefusalStopsDecoding) {
    const std::string text = SourceLike(40 * 4096, 31);
    const Bytes container = CompressOvba(text);
    std::atomic<bool> stop{true};
    oxa::unp::Budget stopped(oxa::unp::BudgetLimits{.stop = &stop});
    auto r = DecompressOvba(container, kCap, &stopped);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end, OvbaEnd::Refused);
    EXPECT_LT(r->text.size(), text.size());
    EXPECT_FALSE(r->why.empty());

    oxa::unp::Budget small(oxa::unp::BudgetLimits{.maxBytes = 10 * 4096});
    auto capped = DecompressOvba(container, kCap, &small);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->end, OvbaEnd::Refused);
    EXPECT_TRUE(capped->text == text.substr(0, 10 * 4096));
}

TEST(OvbaDecompress, DamagedCopiesNeverOverrunTheCap) {
    const Bytes container =
        CompressOvba(SourceLike(9000, 41) + Noise(4096, 41) + SourceLike(300, 42));
    oxa::unp::kit::ForEachMutation(container, 1000, [&](const oxa::unp::kit::Mutation& m) {
        auto r = DecompressOvba(m.bytes, 3 * 4096);
        if (r) {
            EXPECT_LE(r->text.size(), 3u * 4096) << m.what;
        }
    });
}

} // namespace
} // namespace oxa::oletest
