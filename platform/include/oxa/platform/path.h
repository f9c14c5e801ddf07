// Paths accept '\' and '/' as separators; joins use '/'.
#pragma once

#include <string>
#include <string_view>

#include "oxa/platform/error.h"

namespace oxa::platform {

std::string NormalizeSeparators(std::string_view path);        // every '\' becomes '/'
std::string JoinPath(std::string_view folder, std::string_view name);
std::string_view FileName(std::string_view path);              // after the last separator
std::string_view Extension(std::string_view path);             // "exe" of "a/b.exe", "" if none
std::string_view ParentFolder(std::string_view path);          // "" when there is none
Result<std::string> ProgramFolder();                           // folder of /proc/self/exe
// "\oxahal.dll" (any case, either separator) -> "<folder>/oxahal.so".
std::string LibraryPath(std::string_view folder, std::string_view windowsName);

} // namespace oxa::platform
