// The ISO family's ISO 9660 side: plain, header-prefixed, raw-sector and pregap images,
// multi-session volumes, Joliet names, El Torito boot images and Xbox volumes.
#pragma once

#include "core/container.h"

#include <cstddef>
#include <memory>
#include <span>

namespace oxa::unp {

std::unique_ptr<Container> OpenIso(const OpenRequest& request);

// True when `head` (the first bytes of a file) shows an ISO 9660 descriptor at sector 16 of a
// plain or raw 2,352-byte image. Other layouts (headers, pregaps) are found by the open alone.
[[nodiscard]] bool SniffIso(std::span<const std::byte> head);

} // namespace oxa::unp
