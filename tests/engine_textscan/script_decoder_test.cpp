// The encoded-script decoder: round trips through the test encoder, the escapes, blocks cut
// off at every length, the decoded-length cap, and text outside blocks.
#include "script_encoder.h"
#include "textscan.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace oxa::engine::textscan::testing {
namespace {

struct Decoded {
    bool met = false;
    std::int32_t length = 0; // one more than the bytes written
    std::string text;
};

Decoded Decode(std::string_view source, std::size_t capacity = 65536) {
    std::vector<std::uint8_t> out(capacity, 0);
    Decoded d;
    d.met = DecodeScriptEncoded(
        std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()), out,
        d.length);
    d.text.assign(reinterpret_cast<const char*>(out.data()),
                  static_cast<std::size_t>(std::max(d.length - 1, 0)));
    return d;
}

// The check field after the body decodes too; these tests compare the body.
std::string Body(const Decoded& d, std::size_t plainLength) {
    return d.text.substr(0, plainLength);
}

TEST(ScriptDecoder, RoundTripsEveryPrintableCharacterAndTheEscapes) {
    std::string plain;
    for (int c = 0x20; c < 0x7F; ++c)
        plain.push_back(static_cast<char>(c));
    plain += "\r\n\t<tag attr=\"@x\">'quoted'</tag>\r\n";
    for (int i = 0; i < 3; ++i)
        plain += plain; // longer than one 64-entry pick cycle
    const Decoded d = Decode(EncodeBlock(plain));
    EXPECT_TRUE(d.met);
    EXPECT_EQ(Body(d, plain.size()), plain);
    EXPECT_EQ(d.length, static_cast<std::int32_t>(plain.size() + 8 + 1));
}

TEST(ScriptDecoder, RandomScriptsRoundTrip) {
    std::mt19937 random(7);
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \t\r\n<>@\"'=().,;&_";
    for (int round = 0; round < 200; ++round) {
        std::string plain(random() % 300, ' ');
        for (char& c : plain)
            c = alphabet[random() % alphabet.size()];
        const Decoded d = Decode(EncodeBlock(plain));
        ASSERT_EQ(Body(d, plain.size()), plain) << "round " << round;
    }
}

TEST(ScriptDecoder, EscapeWithAmpersandGivesALineFeed) {
    // '@' decodes to the escape in every table; the byte after it picks the character.
    const Decoded d = Decode("#@~^AAAAAA==@&@#@!@*@$@z^#~@");
    EXPECT_TRUE(d.met);
    EXPECT_EQ(d.text, std::string("\n\r<>@z"));
}

TEST(ScriptDecoder, BytesFromHexEightyOnAreKeptAndAdvanceThePattern) {
    const std::string plain = "ab";
    const std::string body = EncodeBody("xab"); // 'x' stands where the high byte goes
    std::string source = "#@~^AAAAAA==";
    source.push_back(static_cast<char>(0xE9));
    source += body.substr(1);
    source += "^#~@";
    const Decoded d = Decode(source);
    EXPECT_EQ(d.text, std::string("\xE9") + plain);
}

TEST(ScriptDecoder, TextOutsideBlocksIsNotCopiedAndBlocksFollowEachOther) {
    const std::string source =
        "plain text " + EncodeBlock("ONE") + " between " + EncodeBlock("TWO") + " after";
    const Decoded d = Decode(source);
    EXPECT_TRUE(d.met);
    ASSERT_EQ(d.text.size(), 2 * (3 + 8));
    EXPECT_EQ(d.text.substr(0, 3), "ONE");
    EXPECT_EQ(d.text.substr(11, 3), "TWO");
}

TEST(ScriptDecoder, NoBlockMeansNothingWritten) {
    for (const std::string_view source : {"", "#", "#@", "#@~", "#@~x^", "no marker here"}) {
        const Decoded d = Decode(source);
        EXPECT_FALSE(d.met) << source;
        EXPECT_EQ(d.length, 1) << source;
    }
}

// Every prefix of an encoded block: a marker, escape or length field cut off by the end is
// never read past it, and a block that has started counts as met.
TEST(ScriptDecoder, BlocksCutOffAtEveryLengthStayInTheSource) {
    const std::string whole = EncodeBlock("Dim x\r\nx = \"<@>\"\r\n");
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // An exact-size heap copy, so the sanitizer sees a read past the end.
        const std::vector<std::uint8_t> source(whole.begin(),
                                               whole.begin() + static_cast<std::ptrdiff_t>(cut));
        std::vector<std::uint8_t> out(65536);
        std::int32_t length = 0;
        const bool met = DecodeScriptEncoded(source, out, length);
        EXPECT_EQ(met, cut >= 4) << cut;
        EXPECT_GE(length, 1);
        EXPECT_LE(length, static_cast<std::int32_t>(cut) + 1);
    }
}

TEST(ScriptDecoder, EscapeAtTheSourceEndEndsTheBlock) {
    const Decoded d = Decode("#@~^AAAAAA==@");
    EXPECT_TRUE(d.met);
    EXPECT_EQ(d.length, 1);
}

TEST(ScriptDecoder, DecodedTextIsCutAtTheBlockSize) {
    const std::string plain(70000, 'a');
    const Decoded d = Decode(EncodeBlock(plain));
    EXPECT_EQ(d.length, 65537);
    EXPECT_EQ(d.text, std::string(65536, 'a'));
    EXPECT_FALSE(d.met); // the block did not end before the block was full
}

TEST(ScriptDecoder, SmallerDestinationIsNeverOverrun) {
    const Decoded d = Decode(EncodeBlock("abcdefghij"), 4);
    EXPECT_EQ(d.length, 5);
    EXPECT_EQ(d.text, "abcd");
}

TEST(ScriptDecoder, PointerFormTakesTheFixedBlock) {
    const std::string source = EncodeBlock("MsgBox 1");
    std::vector<std::uint8_t> out(65536);
    std::int32_t length = 0;
    EXPECT_TRUE(DecodeScriptEncoded(reinterpret_cast<const std::uint8_t*>(source.data()),
                                    static_cast<std::uint32_t>(source.size()), out.data(), length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), 8), "MsgBox 1");
    EXPECT_FALSE(DecodeScriptEncoded(nullptr, 100, out.data(), length));
    EXPECT_EQ(length, 1);
}

} // namespace
} // namespace oxa::engine::textscan::testing
