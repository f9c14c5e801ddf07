// Script and macro record matching on normalised text: consecutive lines, the second group
// anywhere, the last line of the text, the key index edges, the line limits, and the
// normalisation of real script text.
#include "text_fixture.h"
#include "text_match.h"

#include <gtest/gtest.h>

namespace oxa::engine::textscan::testing {
namespace {

struct Case {
    const char* what;
    const char* text;
    bool found;
};

class Matcher {
  public:
    explicit Matcher(std::string_view source) : tables_(TablesFrom(source)), data_(*tables_) {}

    std::string Script(std::string_view text) { return Run(text, false); }
    std::string Macro(std::string_view text) { return Run(text, true); }
    int curable() const { return curable_; }

  private:
    std::string Run(std::string_view text, bool macro) {
        block_.Fill(text);
        auto object = ObjectWith("");
        if (macro)
            MatchMacroRecords(data_, block_.work(), &hal::AVEPosImpl, *object);
        else
            MatchScriptRecords(data_, block_.work(), &hal::AVEPosImpl, *object);
        curable_ = object->Curable;
        return object->Detection == 2 ? NameOf(*object) : "";
    }

    std::unique_ptr<bases::BaseTables> tables_;
    TextMatchData data_;
    TextBlock block_;
    int curable_ = -1;
};

void RunCases(Matcher& matcher, std::initializer_list<Case> cases, const char* name) {
    for (const Case& c : cases)
        EXPECT_EQ(matcher.Script(c.text), c.found ? name : "") << c.what;
}

TEST(TextMatch, NormalisedScriptText) {
    Matcher m("script Test/Set SETX=\"A\" RUNX\n");
    RunCases(m,
             {
                 {"plain lines", "SETX=\"A\"\nRUNX\n", true},
                 {"CRLF, blanks and lower case", "set x = \"a\"\r\n  run x\r\n", true},
                 {"tabs", "\tSet\tX\t=\t\"A\"\r\n\tRun\tX", true},
                 {"apostrophes vanish", "set x = \"a\"' comment\nrun' x\n", true},
                 {"inside longer lines", "if y then setx=\"a\" end\ncall runx()\n", true},
                 {"blank lines do not count", "setx=\"a\"\r\n\r\n\r\nrunx\r\n", true},
                 {"second string on a later line", "setx=\"a\"\nother\nrunx\n", false},
                 {"order reversed", "runx\nsetx=\"a\"\n", false},
                 {"double quotes stay", "setx=a\nrunx\n", false},
             },
             "Test/Set");
}

// A match needs exactly the lines its strings use: a string on the text's last line counts.
TEST(TextMatch, LastLineOfTheText) {
    Matcher one("script Test/One TARGET\n");
    RunCases(one,
             {
                 {"alone on the only line", "target", true},
                 {"on the last line", "first\nsecond\ntarget", true},
                 {"last line with a line feed", "first\ntarget\n", true},
                 {"followed by a line", "target\nmore\n", true},
                 {"absent", "first\nsecond\n", false},
             },
             "Test/One");
    Matcher two("script Test/Two FIRSTX LASTX\n");
    RunCases(two,
             {
                 {"both, second on the last line", "firstx\nlastx", true},
                 {"both, then more", "firstx\nlastx\nmore", true},
                 {"second would be past the end", "other\nfirstx", false},
                 {"first on the last line only", "lastx\nfirstx", false},
             },
             "Test/Two");
}

TEST(TextMatch, SecondGroupAnywhereOnConsecutiveLines) {
    Matcher m("script Test/Groups HEADX | PARTA PARTB\n");
    RunCases(m,
             {
                 {"after group 1", "headx\nparta\npartb\n", true},
                 {"before group 1", "parta\npartb\nheadx\n", true},
                 {"on the last two lines", "headx\nfill\nparta\npartb", true},
                 {"group 2 apart", "headx\nparta\nfill\npartb\n", false},
                 {"group 2 missing", "headx\nparta\n", false},
                 {"group 1 missing", "parta\npartb\n", false},
             },
             "Test/Groups");
}

TEST(TextMatch, EmptyStringsAreSkipped) {
    Matcher m("script Test/Empty ABX \"\" CDX\n");
    RunCases(m,
             {
                 {"any line between", "abx\nwhatever\ncdx\n", true},
                 {"third line missing", "abx\nwhatever\n", false},
             },
             "Test/Empty");
}

TEST(TextMatch, OneCharacterTextIsNotMatched) {
    Matcher m("script Test/A AB\n");
    EXPECT_EQ(m.Script("a"), "");
    EXPECT_EQ(m.Script("ab"), "Test/A");
}

// The first and last records in key order, a key held by one record only, and a table of one.
TEST(TextMatch, KeyIndexEdges) {
    Matcher m("script Test/Middle MMX\n"
              "script Test/First AAX\n"
              "script Test/Last ZZX\n"
              "script Test/Shared MMY\n");
    EXPECT_EQ(m.Script("aax\n"), "Test/First");
    EXPECT_EQ(m.Script("zzx\n"), "Test/Last");
    EXPECT_EQ(m.Script("mmy\n"), "Test/Shared");
    EXPECT_EQ(m.Script("mmx\n"), "Test/Middle");
    Matcher single("script Test/Only ONLYX\n");
    EXPECT_EQ(single.Script("xonlyx\n"), "Test/Only");
}

// The base loader sorts a table of two records as well, so both stay reachable.
TEST(TextMatch, TwoRecordTableReachesBothRecords) {
    Matcher m("script Test/B BBX\nscript Test/A AAX\n");
    EXPECT_EQ(m.Script("bbx\n"), "Test/B");
    EXPECT_EQ(m.Script("aax\n"), "Test/A");
}

TEST(TextMatch, FirstRecordOfAGroupWins) {
    Matcher m("script Test/One KEYA\nscript Test/Two KEYA\nscript Test/Three KEB\n");
    EXPECT_EQ(m.Script("keya\n"), "Test/One");
}

std::string Filler(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "L" + std::to_string(i) + "\n";
    return text;
}

// Scripts stop past line 470; macros search every line the text has.
TEST(TextMatch, ScriptScanStopsPastLine470) {
    Matcher m("script Test/Deep DEEPX\nmacro Macro/Deep DEEPX\n");
    EXPECT_EQ(m.Script(Filler(469) + "deepx\n"), "Test/Deep");
    EXPECT_EQ(m.Script(Filler(470) + "deepx\n"), "");
    EXPECT_EQ(m.Macro(Filler(470) + "deepx\n"), "Macro/Deep");
    EXPECT_EQ(m.Macro(Filler(498) + "deepx\n"), "Macro/Deep");
    EXPECT_EQ(m.Macro(Filler(499) + "deepx\n"), ""); // line 500 is not kept
}

// Tried keys are forgotten when the text moves to a new line.
TEST(TextMatch, ScriptKeyTriedAgainOnTheNextLine) {
    Matcher m("script Test/Pair ABC ABD\n");
    EXPECT_EQ(m.Script("abcxabc\nzzz\n"), "");
    EXPECT_EQ(m.Script("abcxabc\nabd\n"), "Test/Pair");
    EXPECT_EQ(m.Script("abq\nabc\nabd\n"), "Test/Pair");
}

TEST(TextMatch, MacroDetectionsAreCurableScriptDetectionsNot) {
    Matcher m("script Test/S SCRX\nmacro Macro/M AUTOOPEN KILLX\n");
    EXPECT_EQ(m.Script("scrx\n"), "Test/S");
    EXPECT_EQ(m.curable(), 0);
    EXPECT_EQ(m.Macro("sub autoopen()\nkill x\nend sub\n"), "Macro/M");
    EXPECT_EQ(m.curable(), 1);
    EXPECT_EQ(m.Script("autoopen\nkillx\n"), ""); // macro records are not script records
    EXPECT_EQ(m.Macro("scrx\n"), "");
}

TEST(TextMatch, NamesAreCutTo47Characters) {
    const std::string name(47, 'N');
    Matcher m("script " + name + " LONGX\n");
    EXPECT_EQ(m.Script("longx\n"), name);
}

} // namespace
} // namespace oxa::engine::textscan::testing
