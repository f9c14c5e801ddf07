// One unpacked layer of a packed executable: fresh records from OxaMM, a copy of the
// parent's, the unpacker that PackerCode names, the dispatch of what it delivered one level
// deeper, and the release of everything the layer made on every way out.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"
#include "scanners.h"

#include <cstdint>
#include <string>

namespace oxa::engine {

// The layer's temporary file: the engine's per-process temporary folder, '/', the handle
// and "UNP" and the depth in decimal, ".tmp" ("<folder>/1UNP1.tmp"). Empty when the engine
// has no temporary folder or the name would not fit a FileName.
[[nodiscard]] std::u16string LayerTempName(std::int32_t handle, std::int32_t depth);

// FUnpackLayer (scanners.h): unpacks `object` (PackerCode 1..8 in `work`) and dispatches the
// result at depth + 1; a detection in the layer is copied into `object` (Detection, Curable,
// VirusName). A layer whose scan failed fails its parent's too (it throws to the dispatcher's
// frame once the layer is released).

} // namespace oxa::engine
