// The library's wide strings are wchar_t (UTF-32 on Linux); ours are UTF-16.
#pragma once

#include "sevenzip/abi.h"

#include <string>
#include <string_view>

namespace oxa::unp::sevenzip {

std::u16string ToUtf16(std::wstring_view text);
std::wstring ToWide(std::u16string_view text);

} // namespace oxa::unp::sevenzip
