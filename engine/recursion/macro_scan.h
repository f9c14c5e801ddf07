// The macro scan the OLE2 walk calls after it has normalised a document's macro text into the
// handle's text work block; it reports on the document itself.
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>

namespace oxa::engine {

void FScanMacro(std::int32_t handle, TScanObject& object);

} // namespace oxa::engine
