// Case-insensitive names: each UTF-16 unit is upper-cased on its own, as Windows compares key
// and value names (full Unicode simple mappings for the Basic Multilingual Plane; surrogate
// units are left alone).
#pragma once

#include <string>
#include <string_view>

namespace oxa::platform {

char16_t FoldRegistryUnit(char16_t unit);
std::u16string FoldRegistryName(std::u16string_view name);
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);

} // namespace oxa::platform
