// Wide text is UTF-16 in char16_t. File names are bytes: converting them to UTF-16 and back
// round-trips every byte string, because a byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC00+byte and turns back into that byte.
#pragma once

#include <string>
#include <string_view>

namespace oxa::platform {

std::u16string Utf8ToUtf16(std::string_view bytes);  // never fails
std::string Utf16ToUtf8(std::u16string_view text);   // never fails; escapes turn back to bytes

// 8-bit code pages of the bases and archives: ANSI (default CP1252, $OXA_ANSI_CP) and OEM
// (default CP437, $OXA_OEM_CP), converted with iconv. Unmappable input becomes U+FFFD.
enum class CodePage { Ansi, Oem };
std::u16string CodePageToUtf16(std::string_view bytes, CodePage page);
std::string Utf16ToCodePage(std::u16string_view text, CodePage page); // unmappable -> '?'

// Upper-casing of ASCII letters only (what the Windows file APIs' comparisons need here).
std::u16string AsciiUpper(std::u16string_view text);

} // namespace oxa::platform
