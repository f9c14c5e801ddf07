/*
 * A table of inputs checks which word a delimited text holds at a given number and where that word
 * starts, with one set of delimiters for all rows.
 */
#include "controls/words.h"

#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

TEST(Words, NthWordAndStart) {
    const Delimiters blankComma(" ,");
    struct Case {
        int n;
        std::string_view text;
        std::string_view word;
        // Counted from 1, so that 0 can mean no such word: in "12, 34,56" the word "34" starts at
        // 5.
        std::size_t start;
    };
    const Case cases[] = {
        {1, "12, 34,56", "12", 1}, {2, "12, 34,56", "34", 5},
        {3, "12, 34,56", "56", 8}, {4, "12, 34,56", "", 0},
        {0, "12, 34,56", "", 0},   {-1, "12", "", 0},
        {1, "  ,,x", "x", 5},      {1, "", "", 0},
        {1, ", ,", "", 0},         {2, "a,,b", "b", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NthWord(c.n, c.text, blankComma), c.word) << c.n << " " << c.text;
        EXPECT_EQ(WordStart(c.n, c.text, blankComma), c.start) << c.n << " " << c.text;
    }
    // 8-bit delimiters work above 0x7F too.
    EXPECT_EQ(NthWord(2,
                      "a\xA0"
                      "b",
                      Delimiters("\xA0")),
              "b");
}

} // namespace
} // namespace oxa::gui
