// What an initialisation loads while the outside libraries are not yet loaded: OxaHal,
// OxaMM, the four module libraries and, for the first handle, the unpacker, the base
// libraries and the base files. Runs under the engine lock.
#pragma once

#include <string_view>

namespace oxa::engine {

// Binds OxaHal, OxaMM and the modules and hands the table over; true when all of it worked.
// Each call starts from an empty table, so a failed run can be repeated.
[[nodiscard]] bool LoadOutsideLibraries(std::string_view engineFolder);

// The first handle's part: folders, unpacker, base libraries, base files; sets RecordTotal.
void LoadFirstHandleData(std::string_view engineFolder, std::string_view basesFolder);

} // namespace oxa::engine
