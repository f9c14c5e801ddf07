// Paths accept '\' and '/' as separators; joins use '/'.
//
// A name on disk may itself hold '\' (it is an ordinary byte on Linux): JoinPath keeps it,
// but FileName, Extension and ParentFolder split there, as for any input path.
#pragma once

#include "oxa/platform/error.h"

#include <string>
#include <string_view>

namespace oxa::platform {

bool IsSeparator(char c);                               // '/' or '\'
std::string NormalizeSeparators(std::string_view path); // every '\' becomes '/'
// folder + '/' + name, without doubling a separator; either part may be empty.
std::string JoinPath(std::string_view folder, std::string_view name);
std::string_view FileName(std::string_view path);  // after the last separator
std::string_view Extension(std::string_view path); // "exe" of "a/b.exe", "" if none
// "a/b" of "a/b/c" and of "a/b/c/"; "/" of "/a"; "" when there is none ("a", "/", "").
std::string_view ParentFolder(std::string_view path);
Result<std::string> ProgramFolder(); // folder of /proc/self/exe
// "\oxahal.dll" (any case, either separator) -> "<folder>/oxahal.so". Only the last
// component of `windowsName` counts, so "..\x.dll" cannot leave `folder`. The name is
// lower-cased; ".dll" becomes ".so", a name without extension gains ".so", any other
// extension (".avl", ".so") is kept.
// An empty name gives "".
std::string LibraryPath(std::string_view folder, std::string_view windowsName);

} // namespace oxa::platform
