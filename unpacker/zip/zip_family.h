// The ZIP family: the frame's container over the ZIP reader.
#pragma once

#include "core/container.h"

#include <memory>

namespace oxa::unp {

// Opens the whole image (memory or file), so that archives whose offsets count from the
// start of a self-extractor (adjusted with `zip -A`) and those that do not are both found;
// a start offset at or past the end is refused. Without an end record, a gzip stream at the
// start offset is one entry.
std::unique_ptr<Container> OpenZip(const OpenRequest& request);

} // namespace oxa::unp
