// Entry names as the family hands them out.
#pragma once

#include <string>
#include <string_view>

namespace oxa::unp::zip {

// One pass over the stored name: a drive prefix ("C:") is dropped, every "/" becomes "\",
// and wherever a separator is followed by ".." and another separator, everything gathered so
// far is dropped and the scan goes on after those four characters. So "C:/tmp/../x.exe"
// becomes "x.exe", "a/b/c.txt" becomes "a\b\c.txt", and "../x" (no separator in front of
// its "..") becomes "..\x".
std::string CleanName(std::string_view stored);

// The cleaned name as UTF-16: UTF-8 when the entry says so (general-purpose bit 11, bytes
// that are not valid UTF-8 kept as escapes), otherwise the OEM code page.
std::u16string DisplayName(std::string_view cleaned, bool utf8);

} // namespace oxa::unp::zip
