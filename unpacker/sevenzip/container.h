// The ZIP7 family: every container the 7-Zip handlers of the nine formats understand.
//
// The library extracts a list of item indices in one call and cannot resume inside a solid
// block, so one call decodes every wanted item from the first one asked for to the end, on a
// thread of its own (sevenzip/pipeline.h), a few items ahead of the calls that hand them out
// in archive order. Each item is written into its own item buffer or its own temporary file
// (named with the item's own index) as it decodes. Items that would be skipped anyway
// (folders, empty items, items above the size limit) are answered without decoding and are
// not asked for. A gzip stream's one item is inflated by ISA-L instead of the library's
// extraction (sevenzip/gzip_inflate.h); the handler still opens and lists it.
#pragma once

#include "core/container.h"

#include <memory>

namespace oxa::unp {

// How a gzip stream is listed and its item's bytes decoded.
enum class GzipDecoder : uint8_t {
    Isal,    // listed here from its first header, inflated by ISA-L (sevenzip/gzip_inflate.h)
    Handler, // the library's handler lists and extracts, for comparison
};

struct SevenZipOptions {
    GzipDecoder gzip = GzipDecoder::Isal;
};

std::unique_ptr<Container> OpenSevenZip(const OpenRequest& request);
std::unique_ptr<Container> OpenSevenZip(const OpenRequest& request, const SevenZipOptions& options);

// True when `head` starts with the signature of a format this family opens: 7z, gzip, bzip2,
// rpm, ar, cpio (new ASCII, old ASCII and binary), LHA, or a tar header. NSIS installers sit
// behind a stub and are found by searching, not by this.
bool SniffSevenZip(std::span<const std::byte> head);

} // namespace oxa::unp
