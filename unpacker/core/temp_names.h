// The folder of item temporary files and the names within it:
// "<folder>/<TAG>_<container handle>_<item index>.tmp", the handle as a signed 64-bit
// decimal number. The handle keeps concurrent and nested containers apart, the index the
// items of one container.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::unp {

// Stores the folder (UTF-16, at most kTempFolderChars - 1 units); false when too long.
bool SetTempFolder(std::u16string_view folder);

// The name as bytes for the file system (UTF-16 escapes of undecodable bytes turn back into
// those bytes); "" while no folder is set, so that no item file is made elsewhere.
std::string TempFileName(std::string_view tag, std::uintptr_t handle, int32_t index);

} // namespace oxa::unp
