/*
 * Finds the n-th word by skipping delimiter runs and counting word starts; NthWord builds on
 * WordStart and extends to the next delimiter.
 */
#include "controls/words.h"

namespace oxa::gui {

std::size_t WordStart(int n, std::string_view text, const Delimiters& delimiters) {
    if (n <= 0) return 0;
    int count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.contains(text[i]))
            ++i;
        if (i == text.size()) break;
        // `i` is 0-based, the result 1-based: word 2 of "12, 34", split at commas and blanks,
        // starts at index 4 and gives 5.
        if (++count == n) return i + 1;
        while (i < text.size() && !delimiters.contains(text[i]))
            ++i;
    }
    return 0;
}

std::string NthWord(int n, std::string_view text, const Delimiters& delimiters) {
    const std::size_t start = WordStart(n, text, delimiters);
    if (start == 0) return {};
    std::size_t end = start - 1;
    while (end < text.size() && !delimiters.contains(text[end]))
        ++end;
    return std::string(text.substr(start - 1, end - (start - 1)));
}

} // namespace oxa::gui
