/*
 * Checks an INI-style document that is parsed from bytes, queried by section and key, changed in
 * memory and turned back into text. Reading is a table with one lookup per case. Writing is
 * checked against the whole output text where the layout matters, so lines that a change must
 * leave alone are covered as well. The last test parses the output again to show that stored
 * values survive the trip.
 */
#include "core/profile_document.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace oxa::gui {
namespace {

struct GetCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    // nullopt means that there is no such key, which differs from a key with an empty value.
    std::optional<std::string> expected;
};

class ProfileGet : public ::testing::TestWithParam<GetCase> {};

TEST_P(ProfileGet, ReadsAsTheProfileFunctionsDo) {
    const auto& c = GetParam();
    EXPECT_EQ(ProfileDocument::Parse(c.text).Get(c.section, c.key), c.expected) << c.name;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const GetCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case's name becomes the end of its test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileGet,
    ::testing::Values(GetCase{"plain", "[A]\r\nk=v\r\n", "A", "k", "v"},
                      GetCase{"lf_only", "[A]\nk=v\n", "A", "k", "v"},
                      GetCase{"no_final_newline", "[A]\nk=v", "A", "k", "v"},
                      GetCase{"section_case", "[update PARAMS]\nk=v\n", "Update params", "k", "v"},
                      GetCase{"key_case", "[A]\nproxyport=1\n", "A", "ProxyPort", "1"},
                      GetCase{"blanks_trimmed", "  [ A ]  \n  k  =  v w  \n", "A", "k", "v w"},
                      GetCase{"quotes_removed", "[A]\nk=\" v \"\n", "A", "k", " v "},
                      GetCase{"single_quotes_removed", "[A]\nk='v'\n", "A", "k", "v"},
                      GetCase{"unmatched_quote_kept", "[A]\nk=\"v\n", "A", "k", "\"v"},
                      GetCase{"empty_value", "[A]\nk=\n", "A", "k", ""},
                      GetCase{"value_with_equals", "[A]\nk=a=b\n", "A", "k", "a=b"},
                      GetCase{"comment_not_key", "[A]\n;k=v\n", "A", "k", std::nullopt},
                      GetCase{"line_without_equals", "[A]\nk\n", "A", "k", std::nullopt},
                      GetCase{"key_before_any_section", "k=v\n[A]\n", "A", "k", std::nullopt},
                      GetCase{"other_section", "[A]\nk=v\n[B]\n", "B", "k", std::nullopt},
                      GetCase{"first_duplicate_key", "[A]\nk=1\nk=2\n", "A", "k", "1"},
                      GetCase{"first_duplicate_section", "[A]\nx=1\n[A]\nk=2\n", "A", "k",
                              std::nullopt},
                      GetCase{"missing_section", "", "A", "k", std::nullopt},
                      GetCase{"bom", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
                      GetCase{"unclosed_header", "[A\nk=v\n", "A", "k", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileSet, RewritesInPlaceAndKeepsEverythingElse) {
    const std::string original = "; written by hand\n"
                                 "orphan=1\n"
                                 "[Foreign]\n"
                                 "x = 1\n"
                                 "\n"
                                 "[update params]\n"
                                 "PROXYPORT = 8080\n"
                                 "garbage line\n"
                                 "; note\n"
                                 "\n"
                                 "[Tail]\n"
                                 "y=2";
    // The input has bare LF line ends and none after "y=2". The output has CR LF throughout, also
    // after that line, so the new section starts on a line of its own.
    auto document = ProfileDocument::Parse(original);
    // The blanks round the equals sign go with the old value: "PROXYPORT = 8080" becomes
    // "PROXYPORT=3128", while the untouched "x = 1" keeps its blanks.
    document.Set("Update params", "ProxyPort", "3128"); // in place, stored spelling kept
    // The new key goes above the garbage line, the note and the blank line, not to the very end of
    // the section.
    document.Set("Update params", "UseProxy", "0");     // after the section's last key
    document.Set("Objects", "FileExtList", "exe, com"); // a new section at the end
    EXPECT_EQ(document.Text(), "; written by hand\r\n"
                               "orphan=1\r\n"
                               "[Foreign]\r\n"
                               "x = 1\r\n"
                               "\r\n"
                               "[update params]\r\n"
                               "PROXYPORT=3128\r\n"
                               "UseProxy=0\r\n"
                               "garbage line\r\n"
                               "; note\r\n"
                               "\r\n"
                               "[Tail]\r\n"
                               "y=2\r\n"
                               "[Objects]\r\n"
                               "FileExtList=exe, com\r\n");
}

TEST(ProfileSet, NewKeyInAnEmptySectionFollowsItsHeader) {
    auto document = ProfileDocument::Parse("[A]\n\n[B]\n");
    // Section names match without regard to case, so "a" finds [A] instead of adding a second
    // section.
    document.Set("a", "k", "v");
    EXPECT_EQ(document.Text(), "[A]\r\nk=v\r\n\r\n[B]\r\n");
}

TEST(ProfileSet, KeepsByteOrderMark) {
    auto document = ProfileDocument::Parse("\xEF\xBB\xBF[A]\r\n");
    document.Set("A", "k", "v");
    EXPECT_EQ(document.Text(), "\xEF\xBB\xBF[A]\r\nk=v\r\n");
}

// Values the reader would change (blanks at either end, a quoted pair) are stored quoted, and
// line breaks cannot smuggle a key into the file.
TEST(ProfileSet, EveryValueReadsBackAsWritten) {
    // Trimming would lose the blanks and the tab, and reading strips paired quotes; the lone
    // quote, the inner quote, the equals sign and the non-ASCII bytes must pass unchanged.
    const std::string values[] = {"",     " lead", "trail ", "\"quoted\"", "'q'",
                                  "a\"b", "x=y",   "\t",     "\"",         "p\xC3\xA4ss"};
    for (const auto& value : values) {
        auto document = ProfileDocument::Parse("");
        document.Set("S", "k", value);
        // The value has to go through the text, because asking the same document again would not
        // show what parsing strips.
        const auto reparsed = ProfileDocument::Parse(document.Text());
        EXPECT_EQ(reparsed.Get("S", "k"), value) << value;
    }
    auto document = ProfileDocument::Parse("[S]\n");
    // Each CR and each LF turns into one blank, so two blanks follow "me" and one stands before
    // "[Other]". All of it stays the value of ProxyLogin.
    document.Set("S", "ProxyLogin", "me\r\nProxyPassword=stolen\n[Other]");
    const auto reparsed = ProfileDocument::Parse(document.Text());
    EXPECT_EQ(reparsed.Get("S", "ProxyPassword"), std::nullopt);
    EXPECT_EQ(reparsed.Get("Other", "x"), std::nullopt);
    EXPECT_EQ(document.Text(), "[S]\r\nProxyLogin=me  ProxyPassword=stolen [Other]\r\n");
}

} // namespace
} // namespace oxa::gui
