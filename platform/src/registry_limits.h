// Bounds for everything the registry reads from a store file or a hive file.
#pragma once

#include <cstddef>

namespace oxa::platform::registry_limits {

// Windows caps key names at 255 characters and nesting at 512 levels; deeper or longer
// paths cannot name a real key.
inline constexpr std::size_t kMaxKeyNameUnits = 255;
inline constexpr std::size_t kMaxPathDepth = 512;
// Value names are capped at 16,383 characters by Windows.
inline constexpr std::size_t kMaxValueNameUnits = 16383;

// A program store holds a few hundred small values; anything near these sizes is damage.
inline constexpr std::size_t kMaxStoreFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxStoreValueBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxStoreKeys = 1'000'000;

// Real SOFTWARE hives reach a few hundred MB; hivex maps the whole file.
inline constexpr std::size_t kMaxHiveFileBytes = std::size_t{2} << 30;
// hivex itself refuses values above 8,000,000 bytes; keep our own bound too.
inline constexpr std::size_t kMaxHiveValueBytes = std::size_t{8} << 20;
// Subkeys or values listed for one key before the list is called damaged.
inline constexpr std::size_t kMaxEntriesPerKey = std::size_t{1} << 20;
// Select\Current names ControlSet001..ControlSet999.
inline constexpr unsigned kMaxControlSet = 999;

} // namespace oxa::platform::registry_limits
