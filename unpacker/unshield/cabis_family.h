// InstallShield cabinets over libunshield: the CABIS family.
//
// libunshield opens cabinets by file name only (the header file and the numbered volumes are
// found beside it by name pattern), so a cabinet in memory, or one at a start offset inside
// another file, is not opened. Items: the cabinet's usable file descriptors in index order
// (present, not marked invalid, with a name, data and a non-zero size); the name is
// "directory/name" (the bare name when the file has no directory), UTF-8 in cabinets that
// store wide names, else in the ANSI code page. Names are display names only: libunshield
// writes each item into an anonymous memory file of ours, never to a path made from a name.
#pragma once

#include "core/container.h"

#include <memory>
#include <span>

namespace oxa::unp {

// "ISc(" at the first byte (the cabinet and its header file both begin so).
bool SniffCabIs(std::span<const std::byte> head);
std::unique_ptr<Container> OpenCabIs(const OpenRequest& request);

} // namespace oxa::unp
