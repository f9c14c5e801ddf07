/*
 * Pins down how console output is made presentable, from single strings up to a whole write. Name
 * tests feed narrow and UTF-16 text to DisplayText and compare exact bytes, so both the escaping
 * and the text left alone are fixed. Colour and width tests call plain functions on fixed inputs.
 * The last stage drives a real Console over a temporary file, posing as a terminal or not through
 * the TerminalInfo it is given.
 */
#include "display_text.h"
#include "io.h"

#include <gtest/gtest.h>

namespace {

using oxa::console::DisplayText;

TEST(DisplayText, EscapesControlsAndInvalidBytes) {
    struct Case {
        std::string in, out;
    };
    // The NUL case gives its length explicitly, since a plain literal would end at the NUL. C2 9B
    // is well-formed UTF-8 and is still escaped, so validity alone does not let a character
    // through.
    const Case cases[] = {
        {"plain name.exe", "plain name.exe"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},           // valid UTF-8 stays
        {"a\nb\rc\td", "a\\nb\\rc\\td"},          // named escapes
        {std::string("x\0y", 3), "x\\x00y"},      // other controls
        {"\x1b[31mred", "\\x1B[31mred"},          // no terminal sequence gets through
        {"\x7f", "\\x7F"},                        // DEL
        {"bad\xff", "bad\\xFF"},                  // a byte that is no UTF-8
        {"\xc3", "\\xC3"},                        // a truncated sequence
        {"\xc0\xaf", "\\xC0\\xAF"},               // an overlong form
        {"\xc2\x9b", "\\xC2\\x9B"},               // a C1 control (CSI)
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, // outside the basic plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayText(c.in), c.out) << c.out;
        // This holds only because a backslash already in the text is left as it is; doubling it
        // would turn \x1B into \\x1B on the second pass.
        EXPECT_EQ(DisplayText(DisplayText(c.in)), c.out) << "escaping twice changes nothing";
    }
}

TEST(DisplayText, WideNamesCarryTheirBytes) {
    // A lone low half in this range stands for one raw byte: 0xDCFF - 0xDC00 = 0xFF. The literal
    // is split so that b is not read as another hex digit.
    EXPECT_EQ(DisplayText(std::u16string_view(u"a\xdcff"
                                              u"b")),
              "a\\xFFb");
    EXPECT_EQ(DisplayText(std::u16string_view(u"\xd800")), "\xef\xbf\xbd"); // lone high half
    EXPECT_EQ(DisplayText(std::u16string_view(u"\xd83d\xde00")), "\xf0\x9f\x98\x80");
}

TEST(ConsoleColours, AttributesAndSgr) {
    using oxa::console::Colour;
    using oxa::console::ConsoleAttribute;
    using oxa::console::SgrForAttribute;
    struct Case {
        Colour colour;
        bool bright;
        int attribute;
        std::string sgr;
    };
    // The attribute has blue as 1, green as 2, red as 4 and bright as 8, while SGR counts red as 1
    // and blue as 4. Bright red is thus 4 + 8 = 12 but 90 + 1 = 91.
    const Case cases[] = {
        {Colour::Grey, false, 7, "\x1b[37m"}, {Colour::Grey, true, 15, "\x1b[97m"},
        {Colour::Red, true, 12, "\x1b[91m"},  {Colour::Green, false, 2, "\x1b[32m"},
        {Colour::Blue, false, 1, "\x1b[34m"}, {Colour::Yellow, true, 14, "\x1b[93m"},
        {Colour::Cyan, true, 11, "\x1b[96m"}, {Colour::Magenta, false, 5, "\x1b[35m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleAttribute(c.colour, c.bright), c.attribute);
        EXPECT_EQ(SgrForAttribute(c.attribute), c.sgr);
    }
}

TEST(ConsoleWidth, MeasuredOnlyWithColourOnAWideTerminal) {
    using oxa::console::ConsoleWidthFor;
    using oxa::console::TerminalInfo;
    EXPECT_EQ(ConsoleWidthFor(true, TerminalInfo{true, 120}), 119);
    EXPECT_EQ(ConsoleWidthFor(true, TerminalInfo{true, 60}), 59);
    // A width of 50 is too narrow to be used and falls back to 79, whereas 60 above still gives 60
    // - 1.
    EXPECT_EQ(ConsoleWidthFor(true, TerminalInfo{true, 50}), 79);
    EXPECT_EQ(ConsoleWidthFor(true, TerminalInfo{true, 0}), 79);
    EXPECT_EQ(ConsoleWidthFor(true, TerminalInfo{false, 0}), 79);
    EXPECT_EQ(ConsoleWidthFor(false, TerminalInfo{true, 120}), 79);
}

// The cut fits a terminal; written to a file or a pipe the text stays whole.
TEST(ConsoleWrite, CutsAt254CharactersOnATerminalOnly) {
    const auto written = [](bool terminal) {
        std::FILE* out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        const oxa::console::ReportLog log;
        oxa::console::Console console(out, false, {terminal, 100}, log);
        console.Write(std::string(300, 'x'));
        // This is 255 characters in 257 bytes; the cut at 254 keeps the first two-byte character
        // whole, leaving 255 bytes.
        console.Write(std::string(253, 'y') + "\xc3\xa9\xc3\xa9"); // cut between characters
        // Going from writing to reading on one stream needs a flush or a reposition in between;
        // rewind does this.
        std::rewind(out);
        char buffer[1024] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, out);
        std::fclose(out);
        return std::string(buffer, n);
    };
    EXPECT_EQ(written(true), std::string(254, 'x') + std::string(253, 'y') + "\xc3\xa9");
    EXPECT_EQ(written(false), std::string(300, 'x') + std::string(253, 'y') + "\xc3\xa9\xc3\xa9");
}

// Bidirectional controls and zero-width characters would make a name read as another one.
TEST(DisplayText, EscapesInvisibleFormatCharacters) {
    EXPECT_EQ(DisplayText(std::string_view("invoice\xe2\x80\xaetxt.exe")),
              "invoice\\xE2\\x80\\xAEtxt.exe"); // U+202E right-to-left override
    // The pieces are separate literals because b, c and d are hex digits and would extend the
    // escape before them.
    EXPECT_EQ(DisplayText(std::string_view("a\xe2\x81\xa6"
                                           "b\xe2\x80\x8b"
                                           "c\xef\xbb\xbf"
                                           "d")),
              "a\\xE2\\x81\\xA6b\\xE2\\x80\\x8Bc\\xEF\\xBB\\xBFd"); // U+2066, U+200B, U+FEFF
    // The dash shares its first two bytes, E2 80, with U+202E, so the choice must rest on the
    // whole character.
    EXPECT_EQ(DisplayText(std::string_view("r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94")),
              "r\xc3\xa9sum\xc3\xa9 \xe2\x80\x94"); // visible text stays itself
}

} // namespace
