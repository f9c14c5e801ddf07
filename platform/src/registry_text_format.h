// The REGEDIT4 text the program store keeps, one file per hive:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Oxa]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000abcd
//   "Blob"=hex:01,02,03
//   "Other"=hex(7):6f,00,00,00,00,00       type in hex; long lists continue after ",\"
//
// Files are UTF-8. A REG_SZ value is written as a quoted string only when the text reads
// back to the same bytes (one terminator, no zero units inside, no line breaks, no lone
// surrogates); any other value is written as hex so that every value round-trips exactly.
// Lines starting with ';' are comments; lines may end in CR LF.
#pragma once

#include "oxa/platform/registry.h"
#include "registry_backend.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxa::platform {

struct TextKey {
    RegistryPath path; // full path, the root key's name first, in stored case
    std::vector<std::pair<std::u16string, RegistryValue>> values; // in file order
    bool operator==(const TextKey&) const = default;
};

struct TextDocument {
    // Keyed by the folded full path joined with '\'. A key that is only a parent of others
    // has no entry of its own.
    std::map<std::u16string, TextKey> keys;
    bool operator==(const TextDocument&) const = default;
};

Result<TextDocument> ParseRegedit4(std::string_view text);
std::string WriteRegedit4(const TextDocument& document);

// Names that REGEDIT4 can carry: no zero units, line breaks or lone surrogates.
bool IsWritableRegistryName(std::u16string_view name);

} // namespace oxa::platform
