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

// True when `head` starts with a local header, an empty archive's end record or the split
// marker before a local header. Self-extractors and gzip streams, which the open also finds,
// are recognised elsewhere.
bool SniffZip(std::span<const std::byte> head);

} // namespace oxa::unp
