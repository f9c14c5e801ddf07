// The ZIP7 family: every container the 7-Zip handlers of the nine formats understand.
//
// The library extracts a list of item indices in one call and cannot resume inside a solid
// block, so the walk is planned in batches: the items of one solid block (kpidBlock) always
// go together and are decoded once; non-solid items are grouped up to kBatchBytes. Each
// item of a batch is written into its own item buffer or its own temporary file (named with
// the item's own index), and the calls hand them out in archive order. Items that would be
// skipped anyway (folders, empty items, items above the size limit) are answered without
// decoding and never join a batch.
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
