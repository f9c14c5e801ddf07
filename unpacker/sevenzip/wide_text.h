// The library's wide strings are wchar_t (UTF-32 on Linux); ours are UTF-16.
#pragma once

#include "sevenzip/abi.h"
#include "sevenzip/library.h"

#include <string>
#include <string_view>

namespace oxa::unp::sevenzip {

std::u16string ToUtf16(std::wstring_view text);
// A name as the handler decoded it, turned back into the archive's bytes and then into our
// text by the platform's byte-preserving conversion: valid UTF-8 as itself, any other byte as
// its escape (shown as \xNN), whichever way the handler had mapped the bytes.
std::u16string NameToUtf16(std::wstring_view text, NameText form);
std::wstring ToWide(std::u16string_view text);

} // namespace oxa::unp::sevenzip
