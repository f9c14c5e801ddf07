// Text as the console shows it. Names on disk are bytes; what reaches the terminal is valid
// UTF-8 without control characters: a control character becomes an escape ("\n", "\t", "\r",
// else "\xNN"), and so does each byte that is not part of valid UTF-8 ("\xFF"). Escaped
// text passes through unchanged a second time.
//
// Lengths and cuts count characters (code points), which is what the console's columns are
// measured in for the texts it shows.
#pragma once

#include <string>
#include <string_view>

namespace oxa::console {

std::u32string DisplayChars(std::string_view bytes);
// Wide text from the engine: a lone surrogate U+DC80..U+DCFF carries an undecodable byte.
std::u32string DisplayChars(std::u16string_view wide);
std::string DisplayText(std::string_view bytes);
std::string ToUtf8(std::u32string_view chars);
std::string DisplayText(std::u16string_view wide);

} // namespace oxa::console
