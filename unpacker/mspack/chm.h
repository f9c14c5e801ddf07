// Compiled help files (CHM) over libmspack: the CHM family.
//
// Items: the ordinary entries of the help file's directory, in directory order, uncompressed
// and LZX-compressed. Entries of length 0 and the help system's own entries (names beginning
// "/#" or "/$") are passed over, and so is the file system's internal area. Names are the
// directory's, which the format stores as UTF-8 (bytes that are not UTF-8 are kept through
// the platform's byte-preserving conversion); they are display names only.
#pragma once

#include "core/container.h"

#include <memory>
#include <span>

namespace oxa::unp {

// "ITSF" at the first byte.
bool SniffChm(std::span<const std::byte> head);
// The family's open; a help file has no start offset of its own, so the request's input
// (start offset applied by the frame) is read from its first byte.
std::unique_ptr<Container> OpenChm(const OpenRequest& request);

} // namespace oxa::unp
