// The library's process-wide dispatch table and the forms it is filled from.
#pragma once

#include "cpu_features.h"
#include "dispatch_table.h"

namespace oxa::hal {

// Every form of every routed operation that this library carries, for this processor: the SSE2
// copy form at the widest vector unit it runs.
FormCatalogue LibraryForms(const CpuFeatures& cpu) noexcept;

// Written only by the library constructor, before any export can be reached; read-only after.
extern DispatchTable gDispatchTable;

} // namespace oxa::hal
