// Wide text is UTF-16 in char16_t. File names are bytes: converting them to UTF-16 and back
// round-trips every byte string, because a byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC00+byte and turns back into that byte.
//
// Valid UTF-8 here is strict: overlong forms, surrogates encoded in UTF-8, code points above
// U+10FFFF and truncated sequences are invalid, and each of their bytes is escaped on its own.
// Escapes are U+DC80..U+DCFF only (ASCII bytes are always valid).
//
// UTF-16 that did not come from bytes may hold a lone surrogate that is no escape (a high
// surrogate without its low half, or U+DC00..U+DC7F): it becomes U+FFFD (EF BF BD). A run of
// escapes whose bytes happen to form valid UTF-8 becomes those bytes, so UTF-16 -> bytes ->
// UTF-16 is not the identity, but UTF-16 -> bytes is stable after one trip.
#pragma once

#include <string>
#include <string_view>

namespace oxa::platform {

std::u16string Utf8ToUtf16(std::string_view bytes); // never fails
std::string Utf16ToUtf8(std::u16string_view text);  // never fails; escapes turn back to bytes

// 8-bit code pages of the bases and archives: ANSI (default CP1252, $OXA_ANSI_CP) and OEM
// (default CP437, $OXA_OEM_CP), converted with iconv. A variable holds an iconv name
// ("CP1251", "KOI8-R") or a bare number ("866" means "CP866"); a name iconv does not know
// falls back to the default. Each thread reads the variables when it first converts.
// Unmappable input becomes U+FFFD.
enum class CodePage { Ansi, Oem };
std::u16string CodePageToUtf16(std::string_view bytes, CodePage page);
std::string Utf16ToCodePage(std::u16string_view text, CodePage page); // unmappable -> '?'
// The iconv name in use by this thread for `page`.
std::string CodePageName(CodePage page);

// Upper-casing of ASCII letters only (what the Windows file APIs' comparisons need here).
std::u16string AsciiUpper(std::u16string_view text);

} // namespace oxa::platform
