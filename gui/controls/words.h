// Word extraction for stored position lists such as "12, 34,56,78".
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>

namespace oxa::gui {

// A set of 8-bit delimiter characters.
class Delimiters {
  public:
    constexpr Delimiters() = default;
    explicit Delimiters(std::string_view chars) {
        for (const char c : chars)
            set_.set(static_cast<unsigned char>(c));
    }
    bool contains(char c) const { return set_.test(static_cast<unsigned char>(c)); }

  private:
    std::bitset<256> set_;
};

// 1-based position of the n-th word (a maximal run of non-delimiters), 0 when there is none
// (n <= 0 included).
std::size_t WordStart(int n, std::string_view text, const Delimiters& delimiters);
// The n-th word; empty when there is none.
std::string NthWord(int n, std::string_view text, const Delimiters& delimiters);

} // namespace oxa::gui
