// The ZIP7 family: every container the 7-Zip handlers of the nine formats understand.
//
// The library extracts a list of item indices in one call and cannot resume inside a solid
// block, so one call decodes every wanted item from the first one asked for to the end, on a
// thread of its own (sevenzip/pipeline.h), a few items ahead of the calls that hand them out
// in archive order. Each item is written into its own item buffer or its own temporary file
// (named with the item's own index) as it decodes. Items that would be skipped anyway
// (folders, empty items, items above the size limit) are answered without decoding and are
// not asked for.
#pragma once

#include "core/container.h"

#include <memory>

namespace oxa::unp {

std::unique_ptr<Container> OpenSevenZip(const OpenRequest& request);

// True when `head` starts with the signature of a format this family opens: 7z, gzip, bzip2,
// rpm, ar, cpio (new ASCII, old ASCII and binary), LHA, or a tar header. NSIS installers sit
// behind a stub and are found by searching, not by this.
bool SniffSevenZip(std::span<const std::byte> head);

} // namespace oxa::unp
