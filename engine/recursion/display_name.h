// Display names of inner objects: the parent's name, the container decoration (when the
// client asks for it with bit 0 of Flags) and the item's own name.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::engine::recursion {

// The parent's DisplayName when it is not empty, else its FileName.
std::u16string_view ParentName(const TScanObject& parent);

bool DecorationsWanted(const TScanOptions* options);

// " <SFX ZIP> " style: the shown name of the parent's container type (oxa/container_types.hpp),
// after "SFX " when the parent is an archive that starts inside a PE file. Empty for a type
// without a row.
std::u16string ArchiveDecoration(const TScanObject& parent);
inline constexpr std::u16string_view kOle2Decoration = u" <MSI> ";
// " < PE-file 2 > ": the embedded-executable row's shown name and the item number.
std::u16string EmbeddedDecoration(std::int32_t itemNumber);

// parent name + decoration (only when wanted) + item name, cut to the field with its zero.
void WriteDisplayName(TScanObject& item, std::u16string_view parentName,
                      std::u16string_view decoration, std::u16string_view itemName);

} // namespace oxa::engine::recursion
