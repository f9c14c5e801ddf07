#include "oxa/platform/text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace oxa::platform {
namespace {

// An independent encoder for the property tests: code point -> UTF-8 and UTF-16.
void Encode(char32_t cp, std::string& utf8, std::u16string& utf16) {
    if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
        utf8 += {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
        utf8 += {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
        utf8 += {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
                 static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    if (cp < 0x10000) {
        utf16 += static_cast<char16_t>(cp);
    } else {
        utf16 += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        utf16 += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

struct Conversion {
    const char* what;
    std::string bytes;
    std::u16string text;
};

TEST(Utf8ToUtf16, KnownConversionsBothWays) {
    const Conversion cases[] = {
        {"empty", "", u""},
        {"ascii", "A~", u"A~"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"DEL", "\x7F", u"\x7F"},
        {"2-byte lowest", "\xC2\x80", u"\u0080"},
        {"e acute", "\xC3\xA9", u"\u00E9"},
        {"2-byte highest", "\xDF\xBF", u"\u07FF"},
        {"3-byte lowest", "\xE0\xA0\x80", u"\u0800"},
        {"euro", "\xE2\x82\xAC", u"\u20AC"},
        {"below surrogates", "\xED\x9F\xBF", u"\uD7FF"},
        {"above surrogates", "\xEE\x80\x80", u"\uE000"},
        {"replacement char", "\xEF\xBF\xBD", u"\uFFFD"},
        {"4-byte lowest", "\xF0\x90\x80\x80", u"\U00010000"},
        {"grinning face", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text) << c.what;
        EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes) << c.what;
    }
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

std::u16string Escapes(std::initializer_list<unsigned> bytes) {
    std::u16string out;
    for (unsigned b : bytes)
        out += static_cast<char16_t>(0xDC00 + b);
    return out;
}

TEST(Utf8ToUtf16, InvalidSequencesBecomeByteEscapes) {
    const Conversion cases[] = {
        {"lone continuation byte", "\x80", Escapes({0x80})},
        {"lead byte at end", "\xC3", Escapes({0xC3})},
        {"lead byte before ASCII",
         "\xC3"
         "A",
         Escapes({0xC3}) + u"A"},
        {"overlong NUL", "\xC0\x80", Escapes({0xC0, 0x80})},
        {"overlong 2-byte", "\xC1\xBF", Escapes({0xC1, 0xBF})},
        {"overlong 3-byte", "\xE0\x80\x80", Escapes({0xE0, 0x80, 0x80})},
        {"overlong 3-byte high", "\xE0\x9F\xBF", Escapes({0xE0, 0x9F, 0xBF})},
        {"overlong 4-byte", "\xF0\x8F\xBF\xBF", Escapes({0xF0, 0x8F, 0xBF, 0xBF})},
        {"UTF-8 high surrogate", "\xED\xA0\x80", Escapes({0xED, 0xA0, 0x80})},
        {"UTF-8 low surrogate that looks like an escape", "\xED\xB2\x80",
         Escapes({0xED, 0xB2, 0x80})},
        {"CESU-8 pair", "\xED\xA0\xBD\xED\xB8\x80", Escapes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
        {"above U+10FFFF", "\xF4\x90\x80\x80", Escapes({0xF4, 0x90, 0x80, 0x80})},
        {"5-byte lead", "\xF8\x88\x80\x80\x80", Escapes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {"F5 lead", "\xF5\x80\x80\x80", Escapes({0xF5, 0x80, 0x80, 0x80})},
        {"FE and FF", "\xFE\xFF", Escapes({0xFE, 0xFF})},
        {"truncated 3-byte", "\xE2\x82", Escapes({0xE2, 0x82})},
        {"truncated 3-byte before ASCII", "\xE2\x82Z", Escapes({0xE2, 0x82}) + u"Z"},
        {"truncated 4-byte", "\xF0\x9F\x98", Escapes({0xF0, 0x9F, 0x98})},
        {"Latin-1 name", "caf\xE9.txt", u"caf" + Escapes({0xE9}) + u".txt"},
        {"valid after invalid", "\x80\xE2\x82\xAC", Escapes({0x80}) + u"\u20AC"},
        {"control characters stay", "a\nb\x01", u"a\nb\x01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.text) << c.what;
        EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes) << c.what;
    }
}

TEST(Utf16ToUtf8, LoneSurrogatesThatAreNoEscapesBecomeReplacementCharacters) {
    const struct {
        const char* what;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"high surrogate alone", {0xD800}, "\xEF\xBF\xBD"},
        {"high surrogate before ASCII",
         {0xD83D, u'A'},
         "\xEF\xBF\xBD"
         "A"},
        {"two high surrogates", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"low surrogate below the escapes", {0xDC00}, "\xEF\xBF\xBD"},
        {"escape of an ASCII byte is no escape", {0xDC41}, "\xEF\xBF\xBD"},
        {"low surrogate above the escapes", {0xDE00}, "\xEF\xBF\xBD"},
        {"escape of 0x80", {0xDC80}, "\x80"},
        {"escape of 0xFF", {0xDCFF}, "\xFF"},
        // A high surrogate followed by an escape forms a pair: the pair wins.
        {"high surrogate before an escape", {0xD83D, 0xDC80}, "\xF0\x9F\x92\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.text), c.bytes) << c.what;
}

TEST(Utf8ToUtf16, RandomByteStringsRoundTrip) {
    std::mt19937 rng(20240611);
    // Bytes are drawn mostly from the ranges that matter to the decoder (leads, continuations)
    // so that nearly-valid sequences are common, not just random noise.
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                         0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(rng() % 48, '\0');
        for (char& b : bytes) {
            b = static_cast<char>(rng() % 2 ? rng() % 256
                                            : interesting[rng() % std::size(interesting)]);
        }
        const std::u16string text = Utf8ToUtf16(bytes);
        ASSERT_EQ(Utf16ToUtf8(text), bytes) << "case " << i;
        // Every surrogate in the result is either half of a pair or an escape of a byte >= 0x80.
        for (std::size_t k = 0; k < text.size(); ++k) {
            const char16_t u = text[k];
            if (u >= 0xD800 && u <= 0xDBFF) {
                ASSERT_LT(k + 1, text.size());
                ASSERT_TRUE(text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF);
                ++k;
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                ASSERT_TRUE(u >= 0xDC80 && u <= 0xDCFF) << "case " << i;
            }
        }
    }
}

TEST(Utf8ToUtf16, RandomValidTextMatchesAnIndependentEncoder) {
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        std::string utf8;
        std::u16string utf16;
        for (int n = rng() % 24; n > 0; --n) {
            const unsigned range[] = {0x80, 0x800, 0x10000, 0x110000};
            char32_t cp = rng() % range[rng() % 4];
            if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800; // not a character
            Encode(cp, utf8, utf16);
        }
        ASSERT_EQ(Utf8ToUtf16(utf8), utf16) << "case " << i;
        ASSERT_EQ(Utf16ToUtf8(utf16), utf8) << "case " << i;
    }
}

TEST(Utf16ToUtf8, RandomUnitsAreStableAfterOneTrip) {
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::u16string text(rng() % 24, u'\0');
        for (char16_t& u : text) {
            // Half of the units are surrogates, escapes included.
            u = static_cast<char16_t>(rng() % 2 ? 0xD800 + rng() % 0x800 : rng() % 0x10000);
        }
        const std::string once = Utf16ToUtf8(text);
        ASSERT_EQ(Utf16ToUtf8(Utf8ToUtf16(once)), once) << "case " << i;
    }
}

// The code-page tests rely on the defaults, so the variables must not leak in.
class CodePages : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("OXA_ANSI_CP");
        ::unsetenv("OXA_OEM_CP");
    }
    void TearDown() override { SetUp(); }

    // A new thread reads the variables afresh.
    template <class F> static auto InNewThread(F f) {
        decltype(f()) result;
        std::thread([&] { result = f(); }).join();
        return result;
    }
};

TEST_F(CodePages, AnsiDefaultsToCp1252) {
    EXPECT_EQ(InNewThread([] { return CodePageName(CodePage::Ansi); }), "CP1252");
    EXPECT_EQ(CodePageToUtf16("\x80", CodePage::Ansi), u"\u20AC");
    EXPECT_EQ(CodePageToUtf16("A\xE9\x9F", CodePage::Ansi), u"A\u00E9\u0178");
    EXPECT_EQ(CodePageToUtf16("\x81", CodePage::Ansi), u"\uFFFD") << "0x81 is undefined";
    EXPECT_EQ(CodePageToUtf16("a\x81z", CodePage::Ansi), u"a\uFFFDz");
    EXPECT_EQ(Utf16ToCodePage(u"\u20AC\u00E9", CodePage::Ansi), "\x80\xE9");
}

TEST_F(CodePages, OemDefaultsToCp437) {
    EXPECT_EQ(InNewThread([] { return CodePageName(CodePage::Oem); }), "CP437");
    EXPECT_EQ(CodePageToUtf16("\x81", CodePage::Oem), u"\u00FC");
    EXPECT_EQ(CodePageToUtf16("\xB0\xE1", CodePage::Oem), u"\u2591\u00DF");
    EXPECT_EQ(Utf16ToCodePage(u"\u00FC", CodePage::Oem), "\x81");
}

TEST_F(CodePages, UnmappableCharactersBecomeQuestionMarks) {
    EXPECT_EQ(Utf16ToCodePage(u"a\u4E2Db", CodePage::Ansi), "a?b");
    EXPECT_EQ(Utf16ToCodePage(u"\U0001F600", CodePage::Ansi), "?") << "a pair is one character";
    EXPECT_EQ(Utf16ToCodePage(std::u16string{u'x', 0xD800, u'y'}, CodePage::Ansi), "x?y");
    EXPECT_EQ(Utf16ToCodePage(std::u16string{u'x', 0xDC80}, CodePage::Oem), "x?");
    EXPECT_EQ(Utf16ToCodePage(std::u16string{u'x', 0xD83D}, CodePage::Oem), "x?");
}

TEST_F(CodePages, LongInputCrossesBufferBoundaries) {
    const std::string bytes(5000, '\x80');
    const std::u16string text = CodePageToUtf16(bytes, CodePage::Ansi);
    EXPECT_EQ(text, std::u16string(5000, u'\u20AC'));
    EXPECT_EQ(Utf16ToCodePage(text, CodePage::Ansi), bytes);
}

TEST_F(CodePages, EnvironmentOverridesTheCodePage) {
    ::setenv("OXA_ANSI_CP", "1251", 1);
    ::setenv("OXA_OEM_CP", "CP866", 1);
    const auto ansi = InNewThread([] {
        return CodePageName(CodePage::Ansi) + "|" +
               Utf16ToUtf8(CodePageToUtf16("\xC0", CodePage::Ansi));
    });
    EXPECT_EQ(ansi, "CP1251|\xD0\x90"); // U+0410 CYRILLIC CAPITAL A
    const auto oem = InNewThread([] {
        return CodePageName(CodePage::Oem) + "|" +
               Utf16ToUtf8(CodePageToUtf16("\x80", CodePage::Oem));
    });
    EXPECT_EQ(oem, "CP866|\xD0\x90");
}

TEST_F(CodePages, UnknownCodePageFallsBackToTheDefault) {
    ::setenv("OXA_ANSI_CP", "NO-SUCH-CODEPAGE", 1);
    EXPECT_EQ(InNewThread([] { return CodePageName(CodePage::Ansi); }), "CP1252");
}

TEST(AsciiUpper, OnlyAsciiLettersChange) {
    EXPECT_EQ(AsciiUpper(u"abz AZ 09 \u00E9\u00FF"), u"ABZ AZ 09 \u00E9\u00FF");
}

} // namespace
} // namespace oxa::platform
