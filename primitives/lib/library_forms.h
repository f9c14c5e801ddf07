// The library's process-wide dispatch table and the forms it is filled from.
#pragma once

#include "dispatch_table.h"

namespace oxa::hal {

// Every form of every routed operation that this library carries.
FormCatalogue LibraryForms() noexcept;

// Written only by the library constructor, before any export can be reached; read-only after.
extern DispatchTable gDispatchTable;

} // namespace oxa::hal
