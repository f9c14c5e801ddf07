// Word's file information block: the dialect and where its command table lies, from heads
// built field by field and from a Word 97 document of the Debian test files.
#include "cfb_builder.h"
#include "ole2/word_fib.h"
#include "support.h"

#include <gtest/gtest.h>

namespace oxa::oletest {
namespace {

namespace ole2 = oxa::unp::ole2;
using ole2::ReadWordFib;
using ole2::WordDialect;

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::byte>(v & 0xFF);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A Word 6/95 head: wIdent, nFib, flags, and the command table at 0x118 / 0x11C.
Bytes Word6Head(std::uint16_t nFib, std::uint32_t fc, std::uint32_t lcb) {
    Bytes b(0x200);
    Put16(b, 0x00, 0xA5EC);
    Put16(b, 0x02, nFib);
    Put32(b, 0x118, fc);
    Put32(b, 0x11C, lcb);
    return b;
}

// A Word 97 head laid out as Word 97 writes it: csw 14, cslw 22, cbRgFcLcb 93, so the command
// table's pair is at 0x15A; 0x118 holds other fields (here a decoy table location).
Bytes Word97Head(std::uint32_t fc, std::uint32_t lcb, std::uint16_t flags = 0x0200) {
    Bytes b(0x400);
    Put16(b, 0x00, 0xA5EC);
    Put16(b, 0x02, 193);
    Put16(b, 0x0A, flags);
    Put16(b, 0x20, 14);
    Put16(b, 0x3E, 22);
    Put16(b, 0x98, 93);
    Put32(b, 0x118, 0x40);
    Put32(b, 0x11C, 0x100);
    Put32(b, 0x15A, fc);
    Put32(b, 0x15E, lcb);
    return b;
}

TEST(WordFib, DialectsAndCommandTableLocation) {
    struct Case {
        const char* name;
        Bytes head;
        WordDialect dialect;
        std::uint32_t fc, lcb;
        std::size_t fcField;
    };
    Bytes template6 = Word6Head(101, 0x900, 0x40);
    Put16(template6, 0, 0xA5DC);
    Bytes wider97 = Word97Head(0, 0);
    // More fibRgW words than Word 97 writes: every later field moves with them.
    Put16(wider97, 0x20, 16);
    Put16(wider97, 0x3E + 4, 22);
    Put16(wider97, 0x98 + 4, 93);
    Put32(wider97, 0x15A + 4, 0x777);
    Put32(wider97, 0x15E + 4, 9);
    const Case cases[] = {
        {"word6", Word6Head(101, 0x1234, 0x56), WordDialect::Word6, 0x1234, 0x56, 0x118},
        {"word95", Word6Head(104, 0x800, 0x10), WordDialect::Word6, 0x800, 0x10, 0x118},
        {"word6_template_ident", template6, WordDialect::Word6, 0x900, 0x40, 0x118},
        {"word97", Word97Head(0x46C, 2), WordDialect::Word97, 0x46C, 2, 0x15A},
        {"word97_wider_fibRgW", wider97, WordDialect::Word97, 0x777, 9, 0x15E},
        {"word2", Word6Head(45, 0x100, 0x10), WordDialect::Unknown, 0, 0, 0},
        {"beta_between", Word6Head(150, 0x100, 0x10), WordDialect::Unknown, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fib = ReadWordFib(c.head);
        ASSERT_TRUE(fib.has_value()) << fib.error();
        EXPECT_EQ(fib->dialect, c.dialect);
        EXPECT_EQ(fib->commandsOffset, c.fc);
        EXPECT_EQ(fib->commandsLength, c.lcb);
        EXPECT_EQ(fib->commandsOffsetField, c.fcField);
        if (c.dialect != WordDialect::Unknown) {
            EXPECT_EQ(fib->commandsLengthField, c.fcField + 4);
        }
    }
}

TEST(WordFib, FlagsTellTheTableStreamAndEncryption) {
    auto one = ReadWordFib(Word97Head(1, 1, 0x0200));
    auto zero = ReadWordFib(Word97Head(1, 1, 0x0000));
    auto enc = ReadWordFib(Word97Head(1, 1, 0x0300));
    ASSERT_TRUE(one && zero && enc);
    EXPECT_TRUE(one->tableStream1);
    EXPECT_FALSE(zero->tableStream1);
    EXPECT_FALSE(one->encrypted);
    EXPECT_TRUE(enc->encrypted);
}

TEST(WordFib, ShortOrForeignHeadsAreErrors) {
    Bytes foreign = Word6Head(101, 1, 1);
    Put16(foreign, 0, 0x5356); // "VS" of a Visio stream
    Bytes short6 = Word6Head(101, 1, 1);
    short6.resize(0x11E);
    Bytes short97 = Word97Head(1, 1);
    short97.resize(0x15C);
    Bytes fewPairs = Word97Head(1, 1);
    Put16(fewPairs, 0x98, 24); // stops before the command table's pair
    Bytes hugeCsw = Word97Head(1, 1);
    Put16(hugeCsw, 0x20, 0xFFFF);
    const std::pair<const char*, Bytes> cases[] = {{"empty", {}},
                                                   {"three_bytes", Bytes(3)},
                                                   {"foreign_ident", foreign},
                                                   {"word6_cut_in_the_table_fields", short6},
                                                   {"word97_cut_in_the_table_fields", short97},
                                                   {"word97_too_few_pairs", fewPairs},
                                                   {"word97_csw_past_the_head", hugeCsw}};
    for (const auto& [name, head] : cases) {
        SCOPED_TRACE(name);
        auto fib = ReadWordFib(head);
        ASSERT_FALSE(fib.has_value());
        EXPECT_NE(fib.error().find("FIB"), std::string::npos) << fib.error();
    }
}

// clam.ole.doc is a Word 97 document: its table is in 1Table at 1132 (2 bytes), while the
// Word 6 fields at 0x118 read 68943872.
TEST(WordFib, DebianWord97DocumentReadsAsWord97) {
    const std::string doc = "/usr/share/clamav-testfiles/clam.ole.doc";
    OXA_REQUIRE(oxa::test::Tool("gsf"));
    OXA_REQUIRE(oxa::test::File(doc, "clamav-testfiles"));
    const auto cat = unptest::Shell("gsf cat " + unptest::Quote(doc) + " WordDocument 2>/dev/null");
    ASSERT_EQ(cat.status, 0);
    ASSERT_GE(cat.output.size(), 0x200u);
    const Bytes stream = ToBytes(cat.output);
    auto fib = ReadWordFib(std::span(stream).first(ole2::kWordFibHeadBytes));
    ASSERT_TRUE(fib.has_value()) << fib.error();
    EXPECT_EQ(fib->dialect, WordDialect::Word97);
    EXPECT_EQ(fib->nFib, 193);
    EXPECT_TRUE(fib->tableStream1);
    EXPECT_EQ(fib->commandsOffset, 1132u);
    EXPECT_EQ(fib->commandsLength, 2u);
}

} // namespace
} // namespace oxa::oletest
