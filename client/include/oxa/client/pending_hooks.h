// Hooks for operations that a later stage completes. The callers read true as "arranged"
// (action state 4 quarantined, 3 deleted at the next boot).
#pragma once

#include "oxa/platform/pending.h"

#include <string_view>

namespace oxa::client {

// There is no quarantine: always false, so no caller reports a file as quarantined.
bool QuarantineHook(std::u16string_view fileName);

// Records the file for deletion at the next boot in `store` (the product's own list when
// null), by its identity and SHA-256; with `scanned`, only when it is still that file. True
// when recorded.
bool DeleteAtRebootHook(std::u16string_view fileName, platform::PendingStore* store = nullptr,
                        const platform::FileState* scanned = nullptr);

} // namespace oxa::client
